/*
 * Turns a spreadsheet number format code into a list of typed pieces, then writes a serial day
 * number by walking that list. Parsing takes two passes, since the letter m means month or minute
 * depending on its neighbours. Built-in format numbers go through the same parser as written
 * codes. The list is all that links parsing to writing, so one parsed format can serve many cells.
 * An absent result means the code is not a date, or the number has no date that can be written.
 */
#include "ingestion/format_date.hpp"

#include <array>
#include <chrono>
#include <cmath>

namespace pseudonymisation::ingestion {

namespace {

using Genre = FormatDate::Genre;

constexpr std::array<std::string_view, 12> kMois = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                                    "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
constexpr std::array<std::string_view, 12> kMoisAbreges = {"janv.", "févr.", "mars", "avr.", "mai",  "juin",
                                                           "juil.", "août",  "sept.", "oct.", "nov.", "déc."};
// Du dimanche au samedi, comme std::chrono::weekday.
constexpr std::array<std::string_view, 7> kJours = {"dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"};
constexpr std::array<std::string_view, 7> kJoursAbreges = {"dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."};

// 31 décembre 9999 dans le calendrier 1900.
constexpr double kSerieMax = 2958465.0;
// Un code de format est borné à 255 caractères par les tableurs.
constexpr std::size_t kCodeMax = 255;

// Changes ASCII letters alone, so the bytes of accented UTF-8 characters pass through intact.
char minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool commence_sans_casse(std::string_view texte, std::string_view debut) {
  if (texte.size() < debut.size()) return false;
  for (std::size_t i = 0; i < debut.size(); ++i) {
    if (minuscule(texte[i]) != minuscule(debut[i])) return false;
  }
  return true;
}

// Extends the last piece when it is already text, so literals that follow one another in the code
// make a single piece.
void ajouter_texte(FormatDate& f, std::string_view texte) {
  if (!f.morceaux.empty() && f.morceaux.back().genre == Genre::Texte) {
    f.morceaux.back().texte += texte;
  } else {
    f.morceaux.push_back({Genre::Texte, 0, std::string(texte)});
  }
}

bool est_heure(Genre g) { return g == Genre::Heure || g == Genre::HeuresEcoulees; }
bool est_seconde(Genre g) { return g == Genre::Seconde || g == Genre::SecondesEcoulees; }

// Pads to two digits at most and cuts nothing: 7 at width 2 gives "07", 7 at width 1 gives "7",
// and 125 elapsed hours stay "125".
std::string deux_chiffres(std::int64_t v, std::uint8_t largeur) {
  std::string s = std::to_string(v);
  if (largeur >= 2 && s.size() < 2) s.insert(0, 1, '0');
  return s;
}

}  // namespace

// Reads the code from left to right, each branch moving i past what it consumed. Absent if the
// code is too long, has an unclosed quote or bracket, ends on a backslash, holds a number or text
// placeholder, or names no date or time unit.
std::optional<FormatDate> format_date(std::string_view code) {
  // « General » (le format standard) n'écrit que le nombre.
  if (code.size() > kCodeMax || commence_sans_casse(code, "general")) return std::nullopt;
  FormatDate f;
  bool date = false;
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    // A semicolon ends the first section and the rest is ignored: in "dd/mm/yyyy;@" the @, which
    // would reject the code, is not reached.
    if (c == ';') break;
    if (c == '"') {
      const std::size_t fin = code.find('"', i + 1);
      if (fin == std::string_view::npos) return std::nullopt;
      ajouter_texte(f, code.substr(i + 1, fin - i - 1));
      i = fin + 1;
    } else if (c == '\\') {
      if (i + 1 >= code.size()) return std::nullopt;
      // The escaped character may span several bytes; continuation bytes (10xxxxxx) are taken with
      // it so that it is not cut in two.
      std::size_t fin = i + 2;
      while (fin < code.size() && (static_cast<unsigned char>(code[fin]) & 0xC0) == 0x80) ++fin;
      ajouter_texte(f, code.substr(i + 1, fin - i - 1));
      i = fin;
    } else if (c == '_' || c == '*') {
      // Une largeur réservée écrit une espace ; un remplissage, rien.
      if (c == '_') ajouter_texte(f, " ");
      i += 2;
    } else if (c == '[') {
      const std::size_t fin = code.find(']', i + 1);
      if (fin == std::string_view::npos) return std::nullopt;
      const std::string_view dedans = code.substr(i + 1, fin - i - 1);
      // True for the letter once or twice, in either case: [h] and [HH] pass, [hhh] does not and
      // writes nothing.
      const auto seul = [&](char lettre) {
        return !dedans.empty() && dedans.size() <= 2 && dedans.find_first_not_of(std::string(1, lettre) +
                                                                               static_cast<char>(lettre - 'a' + 'A')) ==
                                                            std::string_view::npos;
      };
      if (seul('h')) {
        f.morceaux.push_back({Genre::HeuresEcoulees, static_cast<std::uint8_t>(dedans.size()), {}});
        date = true;
      } else if (seul('m')) {
        f.morceaux.push_back({Genre::MinutesEcoulees, static_cast<std::uint8_t>(dedans.size()), {}});
        date = true;
      } else if (seul('s')) {
        f.morceaux.push_back({Genre::SecondesEcoulees, static_cast<std::uint8_t>(dedans.size()), {}});
        date = true;
      } else if (dedans.starts_with('$')) {
        // [$€-40C] : le symbole ; [$-40C] : la langue seule, rien d'écrit.
        const std::string_view symbole = dedans.substr(1, dedans.find('-') == std::string_view::npos
                                                              ? std::string_view::npos
                                                              : dedans.find('-') - 1);
        ajouter_texte(f, symbole);
      }
      // Couleur, condition : rien d'écrit.
      i = fin + 1;
    } else if (commence_sans_casse(code.substr(i), "am/pm")) {
      // Tested before single letters, otherwise the M of "AM" would be read as a month. This
      // marker does not make the code a date by itself.
      f.morceaux.push_back({Genre::AmPm, 0, "AM/PM"});
      i += 5;
    } else if (commence_sans_casse(code.substr(i), "a/p")) {
      f.morceaux.push_back({Genre::AmPm, 0, "A/P"});
      i += 3;
    } else {
      const char l = minuscule(c);
      if (l == 'y' || l == 'd' || l == 'h' || l == 's' || l == 'm') {
        std::size_t n = 1;
        while (i + n < code.size() && minuscule(code[i + n]) == l) ++n;
        // Capped at 5, the longest form with a meaning of its own (the month's initial), which
        // also keeps it within the piece's small integer.
        const auto largeur = static_cast<std::uint8_t>(std::min<std::size_t>(n, 5));
        switch (l) {
          // One or two letters give a two-digit year, three or more give four digits.
          case 'y': f.morceaux.push_back({Genre::Annee, static_cast<std::uint8_t>(n > 2 ? 4 : 2), {}}); break;
          case 'd': f.morceaux.push_back({Genre::Jour, std::min<std::uint8_t>(largeur, 4), {}}); break;
          case 'h': f.morceaux.push_back({Genre::Heure, std::min<std::uint8_t>(largeur, 2), {}}); break;
          case 's': f.morceaux.push_back({Genre::Seconde, std::min<std::uint8_t>(largeur, 2), {}}); break;
          // Every run of m starts as a month; the second pass turns some into minutes.
          default: f.morceaux.push_back({Genre::Mois, largeur, {}});
        }
        date = true;
        i += n;
        // Les dixièmes de seconde : « ss.0 ».
        if (l == 's' && i + 1 < code.size() && code[i] == '.' && code[i + 1] == '0') {
          // The zeros must be consumed here: left to the main loop, they would reject the code as
          // a number. "ss.000" gives a seconds piece and a fraction of width 3.
          std::size_t z = 0;
          while (i + 1 + z < code.size() && code[i + 1 + z] == '0') ++z;
          f.morceaux.push_back({Genre::Fraction, static_cast<std::uint8_t>(std::min<std::size_t>(z, 3)), {}});
          i += 1 + z;
        }
      } else if (c == '0' || c == '#' || c == '?' || c == '@' || c == '%') {
        return std::nullopt;  // un nombre ou un texte, pas une date
      } else {
        std::size_t fin = i + 1;
        while (fin < code.size() && (static_cast<unsigned char>(code[fin]) & 0xC0) == 0x80) ++fin;
        ajouter_texte(f, code.substr(i, fin - i));
        i = fin;
      }
    }
  }
  if (!date) return std::nullopt;
  // « m » et « mm » sont des minutes après une heure ou devant des secondes.
  for (std::size_t k = 0; k < f.morceaux.size(); ++k) {
    FormatDate::Morceau& m = f.morceaux[k];
    // Three letters or more are a month name or initial, whatever surrounds them.
    if (m.genre != Genre::Mois || m.largeur > 2) continue;
    std::optional<Genre> avant;
    for (std::size_t j = k; j-- > 0;) {
      // Separators are skipped to reach the nearest unit. In "dd/mm/yyyy h:mm" the first mm lies
      // between day and year and stays a month; the second follows an hour and becomes minutes. In
      // "mm:ss" the seconds after it decide.
      if (f.morceaux[j].genre != Genre::Texte) {
        avant = f.morceaux[j].genre;
        break;
      }
    }
    std::optional<Genre> apres;
    for (std::size_t j = k + 1; j < f.morceaux.size(); ++j) {
      if (f.morceaux[j].genre != Genre::Texte) {
        apres = f.morceaux[j].genre;
        break;
      }
    }
    if ((avant && est_heure(*avant)) || (apres && est_seconde(*apres))) m.genre = Genre::Minute;
  }
  return f;
}

std::optional<FormatDate> format_date_predefini(std::uint32_t numero) {
  // Ceux dont la forme suit la langue du poste sont écrits à la française.
  switch (numero) {
    case 14: return format_date("dd/mm/yyyy");
    case 15: return format_date("d-mmm-yy");
    case 16: return format_date("d-mmm");
    case 17: return format_date("mmm-yy");
    case 18: return format_date("h:mm AM/PM");
    case 19: return format_date("h:mm:ss AM/PM");
    case 20: return format_date("h:mm");
    case 21: return format_date("h:mm:ss");
    case 22: return format_date("dd/mm/yyyy h:mm");
    case 45: return format_date("mm:ss");
    case 46: return format_date("[h]:mm:ss");
    case 47: return format_date("mm:ss.0");
    default: return std::nullopt;
  }
}

// Rounds the serial to a whole number of the smallest unit written, splits it into day and time,
// finds the calendar date, then writes each piece.
std::optional<std::string> ecrire_date(double serie, const FormatDate& format, Calendrier calendrier) {
  // Rejects NaN and infinities before llround, whose result would be unspecified. The bound keeps
  // the product exact: about 2.6e14 at most, with milliseconds.
  if (!std::isfinite(serie) || std::fabs(serie) > kSerieMax) return std::nullopt;
  if (serie < 0 && calendrier == Calendrier::Depuis1900) return std::nullopt;
  std::uint8_t decimales = 0;
  bool douze = false;
  // Read ahead of writing, because an AM/PM marker changes the hour even when it comes after it.
  for (const auto& m : format.morceaux) {
    if (m.genre == Genre::Fraction) decimales = std::max(decimales, m.largeur);
    if (m.genre == Genre::AmPm) douze = true;
  }
  std::int64_t unite = 1;
  for (std::uint8_t k = 0; k < decimales; ++k) unite *= 10;
  const std::int64_t par_jour = 86400 * unite;
  // Rounding once, before the split, lets the carry reach the day: 0.999999 in "h:mm:ss" gives
  // 86400 seconds, hence day 1 at 0:00:00 rather than a 60th second. Units larger than those are
  // then cut, not rounded: 23:59:59 in "h:mm" gives 23:59.
  const auto total = static_cast<std::int64_t>(std::llround(serie * static_cast<double>(par_jour)));
  // L'heure d'une date négative compte depuis le début de son jour.
  std::int64_t jours = total / par_jour;
  std::int64_t reste = total % par_jour;
  // C++ division truncates toward zero. With the 1904 calendar, -0.25 gives day 0 and -21600
  // seconds, corrected to day -1 and 64800: 18:00 on 31 December 1903.
  if (reste < 0) {
    reste += par_jour;
    --jours;
  }
  const std::int64_t secondes = reste / unite;
  const std::int64_t fraction = reste % unite;
  const std::int64_t heure = secondes / 3600;
  const std::int64_t minute = secondes / 60 % 60;
  const std::int64_t seconde = secondes % 60;

  using namespace std::chrono;
  // These values stand for day 0 of the 1900 calendar, which no branch below handles: 0.5 is
  // written 00/01/1900 at noon.
  int annee = 1900;
  unsigned mois = 1;
  unsigned jour = 0;
  unsigned jour_semaine = 6;  // le « 0 janvier 1900 » est un samedi
  if (calendrier == Calendrier::Depuis1900 && jours == 60) {
    // Le 29 février 1900 que ce calendrier compte, un mercredi.
    mois = 2;
    jour = 29;
    jour_semaine = 3;
  } else if (calendrier != Calendrier::Depuis1900 || jours > 0) {
    // The 1900 origin shifts by a day around the fictitious 29 February: 1 counts from 31 December
    // 1899 and gives 1 January 1900, 61 counts from 30 December and gives 1 March.
    const sys_days origine = calendrier == Calendrier::Depuis1904 ? sys_days{year{1904} / 1 / 1}
                             : calendrier == Calendrier::Depuis1900 && jours < 60 ? sys_days{year{1899} / 12 / 31}
                                                                                  : sys_days{year{1899} / 12 / 30};
    const sys_days d = origine + days{jours};
    const year_month_day ymd{d};
    annee = static_cast<int>(ymd.year());
    mois = static_cast<unsigned>(ymd.month());
    jour = static_cast<unsigned>(ymd.day());
    jour_semaine = weekday{d}.c_encoding();
  }
  // Negative serials can go back before year 1, which the unsigned four-digit form cannot express.
  if (annee < 1) return std::nullopt;
  // The bound on the serial is set for the 1900 calendar; counted from 1904, the same number falls
  // past 9999.
  if (annee > 9999) return std::nullopt;

  std::string sortie;
  for (const auto& m : format.morceaux) {
    switch (m.genre) {
      case Genre::Texte: sortie += m.texte; break;
      case Genre::Jour:
        if (m.largeur <= 2) sortie += deux_chiffres(jour, m.largeur);
        else sortie += (m.largeur == 3 ? kJoursAbreges : kJours)[jour_semaine];
        break;
      case Genre::Mois:
        // Width 5 keeps the first byte of the name, a whole letter since all twelve begin with an
        // ASCII one.
        if (m.largeur <= 2) sortie += deux_chiffres(mois, m.largeur);
        else if (m.largeur == 3) sortie += kMoisAbreges[mois - 1];
        else if (m.largeur == 4) sortie += kMois[mois - 1];
        else sortie += kMois[mois - 1].substr(0, 1);
        break;
      case Genre::Annee: {
        const std::string a = std::to_string(annee);
        // 1905 gives "05" at width 2; year 987 gives "0987" at width 4.
        sortie += m.largeur == 2 ? deux_chiffres(annee % 100, 2) : std::string(4 - std::min<std::size_t>(4, a.size()), '0') + a;
        break;
      }
      // On twelve hours, 0 and 12 are both written 12, and 13 becomes 1.
      case Genre::Heure: sortie += deux_chiffres(douze ? (heure % 12 == 0 ? 12 : heure % 12) : heure, m.largeur); break;
      case Genre::Minute: sortie += deux_chiffres(minute, m.largeur); break;
      case Genre::Seconde: sortie += deux_chiffres(seconde, m.largeur); break;
      case Genre::Fraction: {
        std::string f = std::to_string(fraction);
        // Restores the leading zeros lost by to_string: 7 thousandths give "007". A piece narrower
        // than the widest one then keeps its first digits.
        f.insert(0, decimales - std::min<std::size_t>(decimales, f.size()), '0');
        sortie += ",";
        sortie += f.substr(0, m.largeur);
        break;
      }
      // Elapsed units count from serial 0, not from midnight: 1.5 in "[h]:mm" gives 36:00.
      case Genre::HeuresEcoulees: sortie += deux_chiffres(jours * 24 + heure, m.largeur); break;
      case Genre::MinutesEcoulees: sortie += deux_chiffres((jours * 24 + heure) * 60 + minute, m.largeur); break;
      case Genre::SecondesEcoulees:
        sortie += deux_chiffres(((jours * 24 + heure) * 60 + minute) * 60 + seconde, m.largeur);
        break;
      case Genre::AmPm:
        sortie += m.texte == "A/P" ? (heure < 12 ? "A" : "P") : (heure < 12 ? "AM" : "PM");
        break;
    }
  }
  return sortie;
}

}  // namespace pseudonymisation::ingestion
