/*
 * Finds French identifiers and addresses in a text and makes fictitious replacements for them.
 * detecter decodes the text, runs the analysers one after another, the number readers over a view
 * where single line breaks are reduced, then lets the longest of overlapping finds win. For
 * numbers, replacement reduces the surface to a canonical key, seeds a generator with that key and
 * graine, and pours the compact result back into the surface's layout. Draws share a set of used
 * substitutes, so their order can change the outcome. est_substitut recognises the shapes that the
 * draws produce.
 */
#include "regex_fr.hpp"

#include <algorithm>
#include <cstdio>

#include "unicode.hpp"

namespace pseudonymisation::regex_fr {

namespace {

bool chiffre_ascii(char32_t c) { return c >= U'0' && c <= U'9'; }
bool lettre_ascii(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool alnum_ascii(char32_t c) { return chiffre_ascii(c) || lettre_ascii(c); }
char minuscule_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char majuscule_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Un domaine connu tient en huit octets non nuls : il se compare comme un
// entier, ce qui compte quand chaque point d'un texte est examiné.
constexpr std::uint64_t code_tld(std::string_view mot) {
  // Zero means that the word cannot be a known domain. As null bytes are refused, two words share
  // a nonzero code only when they are equal: "fr" gives 0x66, then 0x6672.
  if (mot.empty() || mot.size() > 8) return 0;
  std::uint64_t code = 0;
  for (char x : mot) {
    if (x == '\0') return 0;
    code = (code << 8) | static_cast<unsigned char>(x);
  }
  return code;
}

// Sorted at compile time because the lookups below use binary search. An entry longer than eight
// bytes would be stored as 0 and could not be found, since callers discard the zero code.
template <std::size_t N>
constexpr std::array<std::uint64_t, N> codes_tries(const std::array<std::string_view, N>& liste) {
  std::array<std::uint64_t, N> codes{};
  for (std::size_t i = 0; i < N; ++i) codes[i] = code_tld(liste[i]);
  std::sort(codes.begin(), codes.end());
  return codes;
}

constexpr auto kCodesPrincipaux = codes_tries(TLD_PRINCIPAUX);
constexpr auto kCodesSecondaires = codes_tries(TLD_SECONDAIRES);

bool est_code_principal(std::uint64_t code) {
  return std::binary_search(kCodesPrincipaux.begin(), kCodesPrincipaux.end(), code);
}

bool est_code_connu(std::uint64_t code) {
  return est_code_principal(code) || std::binary_search(kCodesSecondaires.begin(), kCodesSecondaires.end(), code);
}

// Compares exact bytes, so callers lower the word first with minuscules_ascii.
bool est_tld_connu(std::string_view mot) {
  const std::uint64_t code = code_tld(mot);
  return code != 0 && est_code_connu(code);
}

template <std::size_t N>
constexpr std::size_t plus_longue_entree(const std::array<std::string_view, N>& liste) {
  std::size_t m = 0;
  for (auto s : liste) m = std::max(m, s.size());
  return m;
}

constexpr std::size_t kTldPrincipalMax = plus_longue_entree(TLD_PRINCIPAUX);
// Bounds the letter run read by fin_tld_depuis, which shifts one byte per letter into 64 bits; the
// code stays exact as long as this bound is eight or less.
constexpr std::size_t kTldMax = std::max(kTldPrincipalMax, plus_longue_entree(TLD_SECONDAIRES));

// Classes de caractères calculées une fois par texte : les analyseurs les
// consultent sans repasser par ICU.
constexpr std::uint8_t kAlnum = 1;
constexpr std::uint8_t kLettreMot = 2;

struct Texte {
  // Positions in this text, and so the bounds of the motifs found in it, count char32_t characters
  // and not UTF-8 bytes. alnum and lettre_mot index without a bounds check; chiffre, est and
  // libre_apres accept positions past the end.
  std::u32string c;
  std::vector<std::uint8_t> classes;
  std::size_t n = 0;

  explicit Texte(std::string_view utf8) : Texte(unicode::decoder_valide(utf8)) {}

  // c must stay declared before classes and n: members are initialised in declaration order, and
  // both read c.size() after the move.
  explicit Texte(std::u32string caracteres) : c(std::move(caracteres)), classes(c.size()), n(c.size()) {
    for (std::size_t i = 0; i < n; ++i) {
      const char32_t x = c[i];
      std::uint8_t k = 0;
      if (x < 0x80) {
        if (lettre_ascii(x)) k = kAlnum | kLettreMot;
        else if (chiffre_ascii(x)) k = kAlnum;
      } else if (unicode::est_alphabetique(x)) {
        k = kAlnum;
        if (x >= 0xAA) k |= kLettreMot;
      } else if (unicode::est_alphanumerique(x)) {
        k = kAlnum;
      }
      classes[i] = k;
    }
  }

  bool alnum(std::size_t i) const { return (classes[i] & kAlnum) != 0; }
  bool lettre_mot(std::size_t i) const { return (classes[i] & kLettreMot) != 0; }
  bool chiffre(std::size_t i) const { return i < n && chiffre_ascii(c[i]); }
  bool est(std::size_t i, char32_t x) const { return i < n && c[i] == x; }
  // These two edge tests keep a match from starting or ending inside a longer word or number. The
  // ends of the text count as free edges.
  bool libre_avant(std::size_t i) const { return i == 0 || !alnum(i - 1); }
  bool libre_apres(std::size_t j) const { return j >= n || !alnum(j); }
};

using Motifs = std::vector<DetectionMotif>;

// --- Lignes repliées ---------------------------------------------------------

// Une page PDF ou une colonne étroite replie un numéro sur deux lignes
// (« FR14 2004 1010⏎0505 … », « 04 78 42⏎17 93 ») : les analyseurs de
// chiffres lisent une vue du texte où chaque suite de blancs qui ne passe
// qu'une ligne, indentation comprise, se réduit à un seul LF. Ce LF vaut
// alors séparateur entre deux caractères du numéro ; deux fins de ligne (un
// paragraphe) n'en font jamais un.
struct Vue {
  // Held by reference, so the designated Texte must outlive the view.
  const Texte& t;                    // le texte, ou sa version repliée
  std::vector<std::size_t> origine;  // vide : la vue est le texte même

  std::size_t source(std::size_t i) const { return origine.empty() ? i : origine[i]; }
  // Portée de la vue vers le texte : elle commence et finit sur un
  // caractère du numéro, jamais sur un LF réduit.
  DetectionMotif vers_source(std::size_t debut, std::size_t fin, NatureMotif nature) const {
    // The end comes from the last character, not from source(fin), because fin may equal the
    // view's length or lie beyond skipped indentation. With origine 0, 1, 2, 5, 6, the range 0 to
    // 5 maps to 0 to 7.
    return {source(debut), source(fin - 1) + 1, nature};
  }
};

bool fin_de_ligne(char32_t x) {
  return x == U'\n' || x == U'\r' || x == U'\v' || x == U'\f' || x == U'\u0085' || x == U'\u2028' || x == U'\u2029';
}

// Construite en place : `t` désigne le texte ou la version repliée.
void construire_vue(const Texte& t, std::optional<Texte>& repliee, std::vector<std::size_t>& origine) {
  // Without CR or LF there is nothing to reduce: repliee and origine stay empty, which Vue::source
  // reads as identity. The other line ends need no search, since they count as two below and would
  // be copied unchanged.
  if (std::find_if(t.c.begin(), t.c.end(), [](char32_t x) { return x == U'\n' || x == U'\r'; }) == t.c.end()) {
    return;
  }
  std::u32string v;
  v.reserve(t.n);
  origine.reserve(t.n);
  for (std::size_t i = 0; i < t.n;) {
    if (!unicode::est_espace_blanc(t.c[i])) {
      v.push_back(t.c[i]);
      origine.push_back(i);
      ++i;
      continue;
    }
    std::size_t j = i;
    std::size_t fins = 0;
    while (j < t.n && unicode::est_espace_blanc(t.c[j])) {
      const char32_t x = t.c[j];
      if (x == U'\r' && j + 1 < t.n && t.c[j + 1] == U'\n') ++j;  // CR LF : une seule fin de ligne
      if (x == U'\n' || x == U'\r') ++fins;
      else if (fin_de_ligne(x)) fins += 2;
      ++j;
    }
    // A run shrinks when it holds exactly one line end and stands between two non-blank
    // characters. Other runs are copied whole, so a paragraph break or a form feed still stops a
    // number. "04", LF, two spaces, "17" becomes "04", LF, "17" with origine 0, 1, 2, 5, 6.
    if (fins == 1 && i > 0 && j < t.n) {
      v.push_back(U'\n');
      origine.push_back(i);
    } else {
      for (std::size_t k = i; k < j; ++k) {
        v.push_back(t.c[k]);
        origine.push_back(k);
      }
    }
    i = j;
  }
  repliee.emplace(std::move(v));
}

// Lecture de groupes de chiffres qui passe les replis de ligne, avec les
// arrêts où une lecture qui s'arrête à la ligne aurait fini.
struct Arret {
  // Digits and groups read up to this stop, then the position just after the last digit. A shorter
  // reading is thus a prefix of the full one.
  std::size_t chiffres;
  std::size_t groupes;
  std::size_t fin;
};

struct LectureRepliee {
  LectureGroupes lecture;
  std::vector<Arret> arrets;  // un par repli franchi, dans l'ordre

  // Lectures à essayer, de la plus longue à la plus courte ; la première
  // est l'entière, la dernière celle qui s'arrête au premier repli.
  std::size_t nombre() const { return arrets.size() + 1; }
  // r must be below nombre(). With two folds there are three readings: rank 0 is the whole, rank 1
  // is arrets[1] and rank 2 is arrets[0].
  Arret lecture_rang(std::size_t r) const {
    if (r == 0) return {lecture.chiffres.size(), lecture.groupes.size(), lecture.fin};
    return arrets[arrets.size() - r];
  }
  // La lecture de rang r passe-t-elle un repli ?
  bool repliee(std::size_t r) const { return r + 1 < nombre(); }
  // Où reprendre quand aucune lecture ne donne rien : là où la lecture
  // ligne à ligne se serait arrêtée.
  std::size_t fin_premiere_ligne() const { return arrets.empty() ? lecture.fin : arrets.front().fin; }
};

// Séparation entre deux caractères d'un numéro : un séparateur permis, un
// repli de ligne, ou un séparateur collé à un repli (« 06-71-⏎28 »).
// `sorte` vaut 0 pour un repli seul, compatible avec tout séparateur.
struct Separation {
  char32_t sorte;
  // Where the number should go on. lire_separation looks no further, so the caller must check what
  // stands there.
  std::size_t suite;
  bool repli;
};

template <typename Permis>
std::optional<Separation> lire_separation(const Texte& t, std::size_t pos, Permis permis) {
  if (pos >= t.n) return std::nullopt;
  if (t.c[pos] == U'\n') {
    // A separator may also open the new line. It then sets sorte, so a number written with hyphens
    // cannot continue with dots across the fold.
    if (pos + 1 < t.n && permis(t.c[pos + 1])) return Separation{t.c[pos + 1], pos + 2, true};
    return Separation{0, pos + 1, true};
  }
  if (!permis(t.c[pos])) return std::nullopt;
  if (t.est(pos + 1, U'\n')) return Separation{t.c[pos], pos + 2, true};
  return Separation{t.c[pos], pos + 1, false};
}

bool separateur_groupes(char32_t x) { return x == U' ' || x == U'-' || x == U'.'; }

LectureRepliee lire_groupes_replies(const Texte& t, std::size_t debut) {
  LectureRepliee r{{{}, {}, debut}, {}};
  LectureGroupes& l = r.lecture;
  std::size_t pos = debut;
  char32_t separateur = 0;
  while (true) {
    const std::size_t depart = pos;
    while (pos < t.n && chiffre_ascii(t.c[pos])) {
      l.chiffres.push_back(static_cast<char>(t.c[pos]));
      ++pos;
    }
    if (pos == depart) break;
    l.groupes.push_back(pos - depart);
    l.fin = pos;
    const auto s = lire_separation(t, pos, separateur_groupes);
    if (!s) break;
    // A bare fold has sorte 0 and agrees with what came before; two different real separators end
    // the reading.
    if (s->sorte != 0 && separateur != 0 && s->sorte != separateur) break;
    // The separation is crossed only when a digit follows, so fin stays just after a digit and a
    // trailing separator is left out.
    if (!t.chiffre(s->suite)) break;
    if (s->sorte != 0) separateur = s->sorte;
    // Recorded before crossing, so the stop describes the reading that ends with the line. "04 78
    // 42", LF, "17 93" gives ten digits and fin 14, with one stop of 6 digits, 3 groups and fin 8.
    if (s->repli) r.arrets.push_back({l.chiffres.size(), l.groupes.size(), l.fin});
    pos = s->suite;
  }
  return r;
}

// --- Téléphone ---------------------------------------------------------------

void analyser_telephones(const Vue& vue, Motifs& motifs, std::vector<CandidatTronque>& tronques) {
  // Reads an optional international prefix, then groups of digits. A reading that makes ten
  // national digits goes to motifs; a national one cut short, in pairs, goes to tronques. The
  // reported range starts at the prefix, not at the first national digit.
  const Texte& t = vue.t;
  std::size_t i = 0;
  while (i < t.n) {
    if (!t.libre_avant(i)) { ++i; continue; }
    bool international = false;
    std::size_t k = i;
    // Accepts "0033" and "00 33". When 33 does not follow, k goes back to i and the digits are
    // read as national, which tete_valide then refuses because of the second 0.
    if (t.est(i, U'0') && t.est(i + 1, U'0')) {
      k = i + 2;
      if (t.est(k, U' ')) k = i + 3;
      if (t.est(k, U'3') && t.est(k + 1, U'3')) {
        international = true;
        k += 2;
      } else {
        k = i;
      }
    } else if (t.est(i, U'+')) {
      if (t.n - i >= 3 && t.c[i + 1] == U'3' && t.c[i + 2] == U'3') {
        international = true;
        k = i + 3;
      } else {
        ++i;
        continue;
      }
    }
    if (international) {
      if (t.est(k, U' ') || t.est(k, U'\n')) ++k;
      // The bracketed zero is skipped here and nationaux puts a single 0 back, so "+33 (0)6" and
      // "+33 6" give the same digits.
      if (t.est(k, U'(') && t.est(k + 1, U'0') && t.est(k + 2, U')')) {
        k += 3;
        if (t.est(k, U' ') || t.est(k, U'\n')) ++k;
      }
    }
    if (!t.chiffre(k)) { ++i; continue; }

    const LectureRepliee g = lire_groupes_replies(t, k);
    // Chaque lecture, de la plus longue à celle qui s'arrête au premier
    // repli : un numéro entier en fin de ligne reste un numéro quand la
    // ligne suivante commence par des chiffres.
    const auto nationaux = [&](const Arret& a) {
      const std::string_view chiffres = std::string_view(g.lecture.chiffres).substr(0, a.chiffres);
      // "+33 6 12 34 56 78" reads as 612345678 and becomes 0612345678. A 0 already written after
      // the prefix is not doubled.
      if (international && (chiffres.empty() || chiffres[0] != '0')) return "0" + std::string(chiffres);
      return std::string(chiffres);
    };
    const auto tete_valide = [](const std::string& d) { return d.size() >= 2 && d[0] == '0' && d[1] != '0'; };
    std::optional<Arret> trouve;
    // "04 78 42 17 93", LF, "75" has twelve digits at rank 0, which is refused, and the expected
    // ten at rank 1.
    for (std::size_t r = 0; r < g.nombre() && !trouve; ++r) {
      const Arret a = g.lecture_rang(r);
      const std::string d = nationaux(a);
      if (tete_valide(d) && d.size() == 10 && t.libre_apres(a.fin)) trouve = a;
    }
    if (trouve) {
      motifs.push_back(vue.vers_source(i, trouve->fin, NatureMotif::Telephone));
      i = trouve->fin;
      continue;
    }
    // Second attempt, for a number cut short: at least three groups of exactly two digits, so 6 or
    // 8 digits can pass and 7 cannot.
    for (std::size_t r = 0; r < g.nombre() && !trouve && !international; ++r) {
      const Arret a = g.lecture_rang(r);
      const std::string d = nationaux(a);
      const bool groupes_de_deux =
          a.groupes >= 3 && std::all_of(g.lecture.groupes.begin(), g.lecture.groupes.begin() + static_cast<std::ptrdiff_t>(a.groupes),
                                        [](std::size_t l) { return l == 2; });
      if (tete_valide(d) && d.size() >= 6 && d.size() <= 8 && groupes_de_deux && t.libre_apres(a.fin)) trouve = a;
    }
    if (trouve) {
      const DetectionMotif m = vue.vers_source(i, trouve->fin, NatureMotif::Telephone);
      tronques.push_back({m.debut, m.fin});
      i = trouve->fin;
      continue;
    }
    // Skips the groups already read on the first line; otherwise the tail of a longer number could
    // be taken for a telephone number from one of its inner groups. Resuming there, and not at
    // g.lecture.fin, lets the next line's groups be tried on their own.
    i = std::max(i + 1, g.fin_premiere_ligne());
  }
}

// --- Courriel ----------------------------------------------------------------

bool car_local(const Texte& t, std::size_t i) {
  const char32_t x = t.c[i];
  return t.lettre_mot(i) || chiffre_ascii(x) || x == U'%' || x == U'+' || x == U'-' || x == U'.' || x == U'_';
}

bool car_etiquette(const Texte& t, std::size_t i) {
  return i < t.n && (t.lettre_mot(i) || chiffre_ascii(t.c[i]) || t.c[i] == U'-');
}

void analyser_courriels(const Texte& t, Motifs& motifs) {
  // Anchored on the @: the local part is read backwards from it and the domain forwards.
  for (std::size_t p = 0; p < t.n; ++p) {
    if (t.c[p] != U'@') continue;
    std::size_t s = p;
    while (s > 0 && car_local(t, s - 1)) --s;
    if (s == p) continue;

    std::size_t j = p + 1;
    std::size_t etiquettes = 1;
    std::size_t debut_etiquette = j;
    while (true) {
      while (car_etiquette(t, j)) ++j;
      if (t.est(j, U'.') && j > debut_etiquette && car_etiquette(t, j + 1)) {
        ++etiquettes;
        ++j;
        debut_etiquette = j;
        continue;
      }
      break;
    }
    const std::size_t e = j;
    // Tout domaine de premier niveau fait de lettres (« .jp », « .museum ») :
    // la liste fixe ne sert qu'aux hôtes nus, où un nom de fichier pourrait
    // passer pour un hôte.
    if (etiquettes < 2 || e - debut_etiquette < 2) continue;
    bool lettres = true;
    // A digit or hyphen in the last label rejects the address, while the earlier labels may
    // contain both.
    for (std::size_t q = debut_etiquette; q < e && lettres; ++q) lettres = t.lettre_mot(q);
    if (lettres) motifs.push_back({s, e, NatureMotif::Courriel});
  }
}

// --- Hôte --------------------------------------------------------------------

// Fin de la suite de lettres ASCII qui suit un point, et le code de cette
// suite en minuscules ; code nul quand elle est vide ou trop longue pour
// être un domaine connu.
std::pair<std::size_t, std::uint64_t> fin_tld_depuis(const Texte& t, std::size_t debut) {
  std::uint64_t code = 0;
  std::size_t j = debut;
  while (j < t.n && lettre_ascii(t.c[j])) {
    // One more letter after kTldMax means the word is longer than the known domains; the zero code
    // makes the caller drop it.
    if (j - debut == kTldMax) return {j, 0};
    code = (code << 8) | static_cast<unsigned char>(minuscule_ascii(static_cast<char>(t.c[j])));
    ++j;
  }
  return {j, code};
}

// Chaque point est examiné, et la chaîne d'étiquettes qui le précède est
// calculée au fil d'une seule passe : remonter les étiquettes depuis chaque
// point serait quadratique sur « fr.fr.fr… ».
void analyser_hotes(const Texte& t, Motifs& motifs) {
  constexpr std::size_t kRejet = static_cast<std::size_t>(-1);
  std::size_t debut_suite = 0;        // début de la suite de caractères d'étiquette en cours
  bool apres_point = false;           // cette suite suit-elle un point ?
  std::size_t chaine_precedente = kRejet;  // début de chaîne du point qui la précède
  for (std::size_t j = 0; j < t.n; ++j) {
    if (car_etiquette(t, j)) continue;
    if (t.c[j] != U'.') {
      debut_suite = j + 1;
      apres_point = false;
      continue;
    }
    std::size_t chaine = kRejet;
    // An empty label, or one with a hyphen at either end, spoils the chain. kRejet then passes to
    // the following dots through chaine_precedente, until a character that is neither a dot nor
    // part of a label starts afresh.
    const bool etiquette_valide = j > debut_suite && t.c[debut_suite] != U'-' && t.c[j - 1] != U'-';
    if (etiquette_valide) chaine = apres_point ? chaine_precedente : debut_suite;

    if (j + 1 < t.n && chaine != kRejet) {
      const auto [fin, code] = fin_tld_depuis(t, j + 1);
      // A chain right after an @ is the domain of an e-mail address and is left to
      // analyser_courriels. One chain may report several hosts, such as "a.fr" and "a.fr.com" when
      // both endings are known; resoudre_chevauchements keeps the longest.
      if (code != 0 && est_code_connu(code) && t.libre_apres(fin) && !(chaine > 0 && t.c[chaine - 1] == U'@')) {
        motifs.push_back({chaine, fin, NatureMotif::Hote});
      }
    }
    debut_suite = j + 1;
    apres_point = true;
    chaine_precedente = chaine;
  }
}

// --- IPv4 --------------------------------------------------------------------

void analyser_ipv4(const Texte& t, Motifs& motifs) {
  std::size_t i = 0;
  while (i < t.n) {
    if (!chiffre_ascii(t.c[i]) || (i > 0 && (t.alnum(i - 1) || t.c[i - 1] == U'.' || t.c[i - 1] == U'@'))) {
      ++i;
      continue;
    }
    std::size_t j = i;
    bool valide = true;
    for (int octet = 0; octet < 4 && valide; ++octet) {
      if (octet > 0) {
        if (!t.est(j, U'.')) { valide = false; break; }
        ++j;
      }
      unsigned valeur = 0;
      std::size_t longueur = 0;
      // Reads up to four digits so that a fourth is seen and refused below; the bound also keeps
      // valeur under 10000.
      while (t.chiffre(j) && longueur <= 3) {
        valeur = valeur * 10 + static_cast<unsigned>(t.c[j] - U'0');
        ++j;
        ++longueur;
      }
      if (longueur == 0 || longueur > 3 || valeur > 255) valide = false;
    }
    // A further dot and digit show a longer dotted sequence. A dot followed by something else,
    // such as the end of a sentence, does not block the address.
    if (!valide || (t.est(j, U'.') && t.chiffre(j + 1))) { ++i; continue; }
    motifs.push_back({i, j, NatureMotif::Hote});
    i = j;
  }
}

// --- IBAN --------------------------------------------------------------------

bool separateur_iban(char32_t x) { return x == U' ' || x == U'-'; }

void analyser_ibans(const Vue& vue, Motifs& motifs) {
  const Texte& t = vue.t;
  std::size_t i = 0;
  while (i < t.n) {
    if (!t.libre_avant(i) || !(t.est(i, U'F') || t.est(i, U'f')) || !(t.est(i + 1, U'R') || t.est(i + 1, U'r'))) {
      ++i;
      continue;
    }
    std::string canonique;
    char32_t separateur = 0;
    bool apres_separateur = false;
    std::size_t j = i;
    bool valide = true;
    // Collects the 27 characters of a French IBAN and stops right after the last, so j does not
    // rest on a trailing separator. Two separations in a row, a change of separator or another
    // character abandon the candidate.
    while (canonique.size() < 27) {
      if (j >= t.n) { valide = false; break; }
      const char32_t x = t.c[j];
      if (alnum_ascii(x)) {
        canonique.push_back(majuscule_ascii(static_cast<char>(x)));
        apres_separateur = false;
        ++j;
        continue;
      }
      const auto s = apres_separateur ? std::nullopt : lire_separation(t, j, separateur_iban);
      if (!s || (s->sorte != 0 && separateur != 0 && s->sorte != separateur)) {
        valide = false;
        break;
      }
      if (s->sorte != 0) separateur = s->sorte;
      apres_separateur = true;
      j = s->suite;
    }
    // iban_mod97 demands capitals and digits, which the loop above guarantees. After a failure the
    // scan moves on by one character, so a number starting inside the rejected stretch is still
    // tried.
    if (valide && canonique.starts_with("FR") && iban_mod97(canonique) == 1 && t.libre_apres(j)) {
      motifs.push_back(vue.vers_source(i, j, NatureMotif::Iban));
      i = j;
    } else {
      ++i;
    }
  }
}

// --- SIRET et SIREN ------------------------------------------------------------

// Les établissements de La Poste (SIREN 356000000) ne suivent pas la somme
// de Luhn : la somme de leurs 14 chiffres est un multiple de 5.
bool siret_la_poste_valide(std::string_view chiffres) {
  if (chiffres.size() != 14 || !chiffres.starts_with("356000000")) return false;
  // The fixed prefix adds up to 14, so the last five digits must complete a multiple of 5:
  // 35600000000001 sums to 15 and passes.
  unsigned somme = 0;
  for (char x : chiffres) somme += static_cast<unsigned>(x - '0');
  return somme % 5 == 0;
}

}  // namespace

std::string cle_tva(std::string_view siren) {
  // siren must hold digits only; reducing at each step gives the remainder of the whole number.
  // For 000000042 it is 42, then 12 + 3 times 42 is 138, and 138 mod 97 is 41, so the key is "41".
  // A key under 10 keeps its leading zero.
  std::uint64_t v = 0;
  for (char x : siren) v = (v * 10 + static_cast<std::uint64_t>(x - '0')) % 97;
  const std::uint64_t cle = (12 + 3 * v) % 97;
  return std::string{static_cast<char>('0' + cle / 10), static_cast<char>('0' + cle % 10)};
}

namespace {

void analyser_siret_siren(const Vue& vue, Motifs& motifs) {
  const Texte& t = vue.t;
  std::size_t i = 0;
  while (i < t.n) {
    if (!t.libre_avant(i) || !chiffre_ascii(t.c[i])) { ++i; continue; }
    const LectureRepliee g = lire_groupes_replies(t, i);
    std::optional<std::pair<Arret, NatureMotif>> trouve;
    // A SIREN with a five-digit postcode on the next line reads as fourteen digits at rank 0. When
    // the SIRET tests refuse that, rank 1 still finds the nine digits of the first line.
    for (std::size_t r = 0; r < g.nombre() && !trouve; ++r) {
      const Arret a = g.lecture_rang(r);
      if (!t.libre_apres(a.fin)) continue;
      const std::string_view chiffres = std::string_view(g.lecture.chiffres).substr(0, a.chiffres);
      if (a.chiffres == 9 && luhn_valide(chiffres)) {
        trouve = {a, NatureMotif::Siren};
      } else if (a.chiffres == 14) {
        // Les groupes 3, 3, 3 et 5 ne suffisent que sur une ligne : à
        // travers un repli, un SIREN suivi d'un code postal les aurait.
        const bool groupes_siret =
            !g.repliee(r) && std::vector<std::size_t>(g.lecture.groupes.begin(), g.lecture.groupes.begin() +
                                                                                      static_cast<std::ptrdiff_t>(a.groupes)) ==
                                 std::vector<std::size_t>{3, 3, 3, 5};
        if (luhn_valide(chiffres) || groupes_siret || siret_la_poste_valide(chiffres)) trouve = {a, NatureMotif::Siret};
      }
    }
    if (trouve) {
      motifs.push_back(vue.vers_source(i, trouve->first.fin, trouve->second));
      i = trouve->first.fin;
      continue;
    }
    // As for telephones, the inner groups of a rejected number are not tried as a start, but the
    // next line is.
    i = std::max(i + 1, g.fin_premiere_ligne());
  }
}

// Numéro de TVA intracommunautaire français : « FR », une clé de deux
// chiffres, le SIREN. Pris comme un SIREN qui couvre tout le numéro, pour
// que la copie n'en garde rien ; la clé juste ou le SIREN valide suffit.
void analyser_tva(const Vue& vue, Motifs& motifs) {
  const Texte& t = vue.t;
  for (std::size_t i = 0; i + 1 < t.n; ++i) {
    if (!t.libre_avant(i) || !(t.est(i, U'F') || t.est(i, U'f')) || !(t.est(i + 1, U'R') || t.est(i + 1, U'r'))) {
      continue;
    }
    std::size_t k = i + 2;
    if (t.est(k, U' ') || t.est(k, U'\n')) ++k;
    if (!t.chiffre(k)) continue;
    const LectureRepliee g = lire_groupes_replies(t, k);
    for (std::size_t r = 0; r < g.nombre(); ++r) {
      const Arret a = g.lecture_rang(r);
      if (a.chiffres != 11 || !t.libre_apres(a.fin)) continue;
      const std::string_view chiffres = std::string_view(g.lecture.chiffres).substr(0, 11);
      // For 41000000042, the key matches cle_tva("000000042") and the nine digits also pass Luhn.
      // The candidate is dropped only when both tests fail.
      if (!luhn_valide(chiffres.substr(2)) && chiffres.substr(0, 2) != cle_tva(chiffres.substr(2))) continue;
      // analyser_siret_siren may have reported the nine digits alone, as in "FR41 000 000 042";
      // this range is longer and wins in resoudre_chevauchements.
      motifs.push_back(vue.vers_source(i, a.fin, NatureMotif::Siren));
      // The loop's own increment then skips the character at a.fin. Nothing is lost: libre_apres
      // has shown that it is not alphanumeric, so it cannot be the F of another number.
      i = a.fin;
      break;
    }
  }
}

// --- NIR -----------------------------------------------------------------------

bool premier_chiffre_nir(char32_t x) {
  return x == U'1' || x == U'2' || x == U'3' || x == U'4' || x == U'7' || x == U'8';
}

bool jeton_nir(char32_t x) { return chiffre_ascii(x) || x == U'A' || x == U'B' || x == U'a' || x == U'b'; }

// Clé du NIR : ses deux derniers caractères valent 97 − (corps mod 97).
bool cle_nir_valide(std::string_view canonique) {
  const auto corps = nir_corps_13(canonique);
  if (!corps || canonique.size() != 15) return false;
  const char a = canonique[13];
  const char b = canonique[14];
  if (a < '0' || a > '9' || b < '0' || b > '9') return false;
  const std::uint64_t cle = static_cast<std::uint64_t>((a - '0') * 10 + (b - '0'));
  // The key lies between 1 and 97: a body worth 42 needs 55, and a body divisible by 97 needs 97,
  // not 0.
  return cle == 97 - (*corps % 97);
}

void analyser_nirs(const Vue& vue, Motifs& motifs) {
  const Texte& t = vue.t;
  std::size_t i = 0;
  while (i < t.n) {
    if (!t.libre_avant(i) || !premier_chiffre_nir(t.c[i])) { ++i; continue; }
    std::string canonique;
    char32_t separateur = 0;
    bool apres_jeton = false;
    std::size_t j = i;
    bool valide = true;
    // Walks like the IBAN reader, for 15 characters. A and B are accepted at any place after the
    // first here; cle_nir_valide later refuses them unless they follow a 2 within the first
    // thirteen characters.
    while (canonique.size() < 15) {
      if (j >= t.n) { valide = false; break; }
      const char32_t x = t.c[j];
      if (jeton_nir(x)) {
        canonique.push_back(majuscule_ascii(static_cast<char>(x)));
        apres_jeton = true;
        ++j;
        continue;
      }
      const auto s = apres_jeton ? lire_separation(t, j, separateur_groupes) : std::nullopt;
      if (!s || (s->sorte != 0 && separateur != 0 && s->sorte != separateur)) {
        valide = false;
        break;
      }
      if (s->sorte != 0) separateur = s->sorte;
      apres_jeton = false;
      j = s->suite;
    }
    if (valide && cle_nir_valide(canonique) && t.libre_apres(j)) {
      motifs.push_back(vue.vers_source(i, j, NatureMotif::Nir));
      i = j;
    } else {
      ++i;
    }
  }
}

}  // namespace

// --- Détection -------------------------------------------------------------

LectureGroupes lire_groupes(std::u32string_view c, std::size_t debut) {
  // Reads like lire_groupes_replies but stops at a line break. fin equals debut when no digit
  // stands there. "12 34-56" gives the digits 1234, two groups of 2, and fin 5.
  LectureGroupes r{{}, {}, debut};
  std::size_t pos = debut;
  char32_t separateur = 0;
  while (true) {
    const std::size_t depart = pos;
    while (pos < c.size() && chiffre_ascii(c[pos])) {
      r.chiffres.push_back(static_cast<char>(c[pos]));
      ++pos;
    }
    if (pos == depart) break;
    r.groupes.push_back(pos - depart);
    r.fin = pos;
    if (pos >= c.size()) break;
    const char32_t candidat = c[pos];
    if (candidat != U' ' && candidat != U'-' && candidat != U'.') break;
    if (separateur != 0 && candidat != separateur) break;
    if (pos + 1 >= c.size() || !chiffre_ascii(c[pos + 1])) break;
    separateur = candidat;
    ++pos;
  }
  return r;
}

std::vector<DetectionMotif> resoudre_chevauchements(std::vector<DetectionMotif> motifs) {
  // Longest first, then leftmost. Stability matters for identical ranges: the one pushed first
  // wins, so the order of the analysers in detecter decides between natures.
  std::stable_sort(motifs.begin(), motifs.end(), [](const DetectionMotif& a, const DetectionMotif& b) {
    const std::size_t la = a.fin - a.debut;
    const std::size_t lb = b.fin - b.debut;
    if (la != lb) return la > lb;
    return a.debut < b.debut;
  });
  // Un motif gardé est au moins aussi long que le candidat : s'il le
  // chevauche, il en couvre le premier ou le dernier caractère. Marquer les
  // caractères couverts suffit donc, et coûte au plus la longueur du texte
  // puisque les motifs gardés sont disjoints.
  std::size_t etendue = 0;
  for (const auto& m : motifs) {
    // An empty motif would break the test below: it has no last character, and m.fin - 1 would
    // wrap around at zero.
    if (m.fin <= m.debut) faute_de_programmation("resoudre_chevauchements : motif vide");
    etendue = std::max(etendue, m.fin);
  }
  std::vector<bool> couvert(etendue, false);
  std::vector<DetectionMotif> gardes;
  for (const auto& m : motifs) {
    // With ranges 0 to 10, 8 to 20 and 18 to 22, the twelve characters of 8 to 20 are marked
    // first; character 9 then rules out the first range and character 18 the last.
    if (couvert[m.debut] || couvert[m.fin - 1]) continue;
    for (std::size_t p = m.debut; p < m.fin; ++p) couvert[p] = true;
    gardes.push_back(m);
  }
  // Back to text order. Kept ranges are disjoint, so their starts differ and a plain sort leaves
  // no ties.
  std::sort(gardes.begin(), gardes.end(),
            [](const DetectionMotif& a, const DetectionMotif& b) { return a.debut < b.debut; });
  return gardes;
}

std::pair<std::vector<DetectionMotif>, std::vector<CandidatTronque>> detecter(std::string_view texte) {
  std::vector<DetectionMotif> motifs;
  std::vector<CandidatTronque> tronques;
  if (texte.empty()) return {std::move(motifs), std::move(tronques)};
  const Texte t(texte);
  // Les numéros se lisent à travers un repli de ligne ; courriels, hôtes
  // et adresses IPv4 sur le texte même.
  std::optional<Texte> repliee;
  std::vector<std::size_t> origine;
  construire_vue(t, repliee, origine);
  // When repliee was not built, origine is empty too, and the view reads t with unchanged
  // positions. The two must go together, or ranges would be mapped wrongly.
  const Vue vue{repliee ? *repliee : t, std::move(origine)};
  analyser_telephones(vue, motifs, tronques);
  analyser_courriels(t, motifs);
  analyser_hotes(t, motifs);
  analyser_ipv4(t, motifs);
  analyser_ibans(vue, motifs);
  analyser_siret_siren(vue, motifs);
  analyser_tva(vue, motifs);
  analyser_nirs(vue, motifs);
  return {resoudre_chevauchements(std::move(motifs)), std::move(tronques)};
}

bool luhn_valide(std::string_view texte) {
  if (texte.empty()) return false;
  unsigned somme = 0;
  bool doubler = false;
  // Runs from the right because doubling is counted from the check digit. Taking 9 off a doubled
  // value above 9 equals adding its two digits: 7 gives 14, then 5. For "42", 2 + 8 = 10, so it is
  // valid. A separator makes the text invalid.
  for (auto it = texte.rbegin(); it != texte.rend(); ++it) {
    if (*it < '0' || *it > '9') return false;
    unsigned v = static_cast<unsigned>(*it - '0');
    if (doubler) {
      v *= 2;
      if (v > 9) v -= 9;
    }
    somme += v;
    doubler = !doubler;
  }
  return somme % 10 == 0;
}

std::uint32_t iban_mod97(std::string_view texte) {
  // The text must already be compact and in capitals, as iban_canonique and the analyser produce
  // it; other characters count as a programming fault.
  if (texte.size() < 4) faute_de_programmation("iban_mod97 : moins de quatre caractères");
  std::uint32_t reste = 0;
  auto ajouter = [&reste](char x) {
    if (x >= '0' && x <= '9') {
      reste = (reste * 10 + static_cast<std::uint32_t>(x - '0')) % 97;
    } else if (x >= 'A' && x <= 'Z') {
      // Letters run from A as 10 to Z as 35 and enter as two digits: F is 15, so 1 then 5.
      // Reducing at each step keeps the intermediate value below 970.
      const std::uint32_t v = static_cast<std::uint32_t>(x - 'A') + 10;
      reste = (reste * 10 + v / 10) % 97;
      reste = (reste * 10 + v % 10) % 97;
    } else {
      faute_de_programmation("iban_mod97 : caractère hors des capitales et chiffres ASCII");
    }
  };
  // The country code and key go behind the rest, as the IBAN check requires; a valid number leaves
  // 1.
  for (char x : texte.substr(4)) ajouter(x);
  for (char x : texte.substr(0, 4)) ajouter(x);
  return reste;
}

std::optional<std::uint64_t> nir_corps_13(std::string_view texte) {
  if (texte.size() != 15) return std::nullopt;
  // « 2A » se lit « 19 » et « 2B » « 18 » ; aucun remplacement ne peut en
  // faire apparaître un autre, d'où une seule passe.
  std::uint64_t valeur = 0;
  for (std::size_t i = 0; i < 13; ++i) {
    const char x = texte[i];
    // The pair fills two positions and yields two digits, so the value keeps its width: "1992A"
    // reads as 19919. The bound of 13 keeps the key out of the pair.
    if (x == '2' && i + 1 < 13 && (texte[i + 1] == 'A' || texte[i + 1] == 'B')) {
      valeur = valeur * 100 + (texte[i + 1] == 'A' ? 19 : 18);
      ++i;
      continue;
    }
    if (x < '0' || x > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<std::uint64_t>(x - '0');
  }
  return valeur;
}

// --- Formes canoniques -----------------------------------------------------

std::string chiffres_ascii(std::string_view surface) {
  std::string d;
  // Works on bytes: in UTF-8 the bytes of a multibyte character are 0x80 or above and cannot pass
  // for digits.
  for (char x : surface) {
    if (x >= '0' && x <= '9') d.push_back(x);
  }
  return d;
}

bool est_tva(std::string_view surface) {
  std::size_t p = 0;
  while (p < surface.size() && (surface[p] == ' ' || surface[p] == '\t' || surface[p] == '\n')) ++p;
  if (p + 1 >= surface.size() || (surface[p] != 'F' && surface[p] != 'f') || (surface[p + 1] != 'R' && surface[p + 1] != 'r')) {
    return false;
  }
  // Eleven digits are the key and the SIREN. They are counted across separators, and their
  // validity is not judged here.
  return chiffres_ascii(surface).size() == 11;
}

std::string chiffres_nationaux(std::string_view surface) {
  const std::string d = chiffres_ascii(surface);
  std::optional<std::string> r;
  if (d.size() >= 4 && d.starts_with("0033")) {
    r = d.substr(4);
  } else if (d.size() >= 2 && d.starts_with("33")) {
    // A leading 33 is a country code only if the surface opens with a +, blanks aside; otherwise
    // the digits are returned unchanged.
    std::size_t debut = 0;
    while (debut < surface.size()) {
      std::size_t suivant = debut;
      if (!unicode::est_espace_blanc(unicode::lire_scalaire(surface, suivant))) break;
      debut = suivant;
    }
    if (debut < surface.size() && surface[debut] == '+') r = d.substr(2);
  }
  if (!r) return d;
  // « +33 (0)06 … » : le « (0) » et le 0 national n'en font qu'un, comme à
  // la détection ; sinon le substitut d'un tel numéro ne serait pas reconnu.
  const std::size_t chiffre = r->find_first_not_of('0');
  // "+33 (0)6 12 34 56 78" leaves 0612345678 after the 33; its leading zeros go and one comes
  // back, giving the same key as the national writing. Digits that are all zeros give "0".
  return "0" + (chiffre == std::string::npos ? std::string() : r->substr(chiffre));
}

std::string hote_canonique(std::string_view surface) {
  std::string h = unicode::minuscules(surface);
  if (h.size() > 3 && h.starts_with("www.")) h.erase(0, 4);
  return h;
}

std::string iban_canonique(std::string_view surface) {
  std::string k;
  for (char x : surface) {
    if (alnum_ascii(static_cast<unsigned char>(x))) k.push_back(majuscule_ascii(x));
  }
  return k;
}

std::string nir_canonique(std::string_view surface) {
  std::string k;
  for (char x : surface) {
    if (jeton_nir(static_cast<unsigned char>(x))) k.push_back(majuscule_ascii(x));
  }
  return k;
}

std::string forme_canonique(std::string_view surface, NatureMotif nature) {
  switch (nature) {
    case NatureMotif::Telephone: return chiffres_nationaux(surface);
    case NatureMotif::Courriel: return unicode::minuscules(surface);
    case NatureMotif::Hote: return hote_canonique(surface);
    case NatureMotif::Iban: return iban_canonique(surface);
    case NatureMotif::Siret:
    // The FR keeps a VAT number distinct from a bare SIREN or SIRET, whose canonical form holds
    // digits only.
    case NatureMotif::Siren: return est_tva(surface) ? "FR" + chiffres_ascii(surface) : chiffres_ascii(surface);
    case NatureMotif::Nir: return nir_canonique(surface);
  }
  faute_de_programmation("forme_canonique : nature de motif inconnue");
}

std::string cle_de_tirage(std::string_view surface, NatureMotif nature) {
  if ((nature == NatureMotif::Siren || nature == NatureMotif::Siret) && est_tva(surface)) {
    // Drops the two key digits so that a VAT number and its bare SIREN draw with the same key, and
    // get the same substitute when they share a TirageSubstituts.
    return chiffres_ascii(surface).substr(2);
  }
  return forme_canonique(surface, nature);
}

// --- Tests d'hôte ----------------------------------------------------------

namespace {

std::string minuscules_ascii(std::string_view s) {
  std::string r(s);
  for (char& x : r) x = minuscule_ascii(x);
  return r;
}

}  // namespace

bool surface_est_hote(std::string_view surface) {
  const std::size_t point = surface.rfind('.');
  if (point == std::string_view::npos || point == 0) return false;
  return est_tld_connu(minuscules_ascii(surface.substr(point + 1)));
}

bool est_contexte_hote(std::string_view surface, std::string_view texte_suivant) {
  if (texte_suivant.starts_with('.')) {
    // Looks for a domain that the text puts right after the surface: "exemple" followed by ".fr
    // et" is a host if "fr" is known, whereas ".fr2" does not qualify. A whole character is
    // decoded after the suffix, so an accented letter blocks it too.
    std::size_t j = 1;
    while (j < texte_suivant.size() && lettre_ascii(static_cast<unsigned char>(texte_suivant[j]))) ++j;
    const std::string suffixe = minuscules_ascii(texte_suivant.substr(1, j - 1));
    if (!suffixe.empty() && est_tld_connu(suffixe)) {
      if (j >= texte_suivant.size()) return true;
      std::size_t pos = j;
      if (!unicode::est_alphanumerique(unicode::lire_scalaire(texte_suivant, pos))) return true;
    }
  }
  return surface_est_hote(surface);
}

// --- Substituts ------------------------------------------------------------

namespace {

std::uint64_t fnv1a_64(std::string_view octets) {
  // This hash, combined with graine by XOR, is the generator's starting state. Other constants
  // here or in Generateur would draw other substitutes for the same seed and key.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char x : octets) {
    h ^= static_cast<unsigned char>(x);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// SplitMix64, tel que publié.
struct Generateur {
  std::uint64_t etat;

  std::uint64_t tirer() {
    etat += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = etat;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
};

constexpr int kTentatives = 10000;

std::string en_chiffres(std::uint64_t valeur, int largeur) {
  // Fills from the right and pads with zeros: 7 in width 4 gives "0007". Digits beyond the width
  // would be lost, so callers reduce the value first.
  std::string s(static_cast<std::size_t>(largeur), '0');
  for (int i = largeur - 1; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>('0' + valeur % 10);
    valeur /= 10;
  }
  return s;
}

// Plages que le plan de numérotation réserve à la fiction, selon le chiffre
// qui suit le « 0 » national.
std::string_view tranche_fiction(std::string_view nationaux) {
  // The prefix has six digits and tirer_telephone adds four. Keys in 06 and 07 share one range, as
  // do keys too short to have a second digit.
  if (nationaux.size() < 2) return "063998";
  switch (nationaux[1]) {
    case '1': return "019900";
    case '2': return "026191";
    case '3': return "035301";
    case '4': return "046571";
    case '5': return "053649";
    case '6':
    case '7': return "063998";
    default: return "097475";
  }
}

// Must list every prefix that tranche_fiction can return, because est_substitut recognises
// telephone substitutes by this table.
constexpr std::array<std::string_view, 7> kTranchesFiction = {"019900", "026191", "035301", "046571",
                                                              "053649", "063998", "097475"};

// Tentatives successives sur un même flux : la première libre est prise.
template <typename Construire>
Resultat<std::string> tirer_libre(std::string_view cle, std::uint64_t graine, SubstitutsUtilises& utilises,
                                  Construire construire, std::string_view epuise) {
  // The same key and seed replay the same stream, and utilises decides where it stops: a second
  // draw for one key skips the first result. Getting the same substitute again therefore needs
  // tirer_memorise.
  Generateur g{graine ^ fnv1a_64(cle)};
  for (int tentative = 0; tentative < kTentatives; ++tentative) {
    std::string candidat = construire(g);
    if (!utilises.contains(candidat)) {
      utilises.insert(candidat);
      return candidat;
    }
  }
  return echec(Erreur::tirage_impossible(std::string(epuise)));
}

Resultat<std::string> tirer_telephone(std::string_view cle, std::uint64_t graine, SubstitutsUtilises& utilises) {
  const std::string_view prefixe = tranche_fiction(cle);
  Generateur g{graine ^ fnv1a_64(cle)};
  // Starts at a drawn number and walks forward, wrapping from 9999 to 0000. kTentatives equals the
  // 10000 numbers of a range, so failure means that the range is full; lowering it would leave
  // some numbers untried.
  std::uint64_t n = g.tirer() % 10000;
  for (int tentative = 0; tentative < kTentatives; ++tentative) {
    std::string candidat = std::string(prefixe) + en_chiffres(n, 4);
    if (!utilises.contains(candidat)) {
      utilises.insert(candidat);
      return candidat;
    }
    n = (n + 1) % 10000;
  }
  return echec(Erreur::tirage_impossible("espace des substituts téléphone épuisé pour cette tranche fiction"));
}

Resultat<std::string> tirer_nir(std::string_view cle, std::uint64_t graine, SubstitutsUtilises& utilises) {
  return tirer_libre(
      cle, graine, utilises,
      [](Generateur& g) {
        // Three zeros and ten drawn digits make the body, followed by the key that cle_nir_valide
        // expects. est_substitut looks for the 000, and premier_chiffre_nir refuses a leading 0.
        std::string corps = "000";
        for (int k = 0; k < 10; ++k) corps.push_back(static_cast<char>('0' + g.tirer() % 10));
        std::uint64_t v = 0;
        for (char x : corps) v = v * 10 + static_cast<std::uint64_t>(x - '0');
        return corps + en_chiffres(97 - v % 97, 2);
      },
      "espace des substituts NIR épuisé pour ce dossier");
}

Resultat<std::string> tirer_iban(std::string_view cle, std::uint64_t graine, SubstitutsUtilises& utilises) {
  return tirer_libre(
      cle, graine, utilises,
      [](Generateur& g) {
        std::string national = "00000";
        national += en_chiffres(g.tirer() % 100000ULL, 5);
        national += en_chiffres(g.tirer() % 100000000000ULL, 11);
        national += en_chiffres(g.tirer() % 100ULL, 2);
        // The widths 5, 5, 11 and 2 make 23 national digits. The remainder is taken with 00 in the
        // key's place; 98 minus it makes the whole number leave 1. The key runs from 2 to 98,
        // hence the padding.
        const std::uint32_t cle_controle = 98 - iban_mod97("FR00" + national);
        return "FR" + en_chiffres(cle_controle, 2) + national;
      },
      "espace des substituts IBAN épuisé pour ce dossier");
}

Resultat<std::string> tirer_siret_siren(std::string_view cle, std::uint64_t graine, SubstitutsUtilises& utilises) {
  const std::size_t longueur = cle.size();
  return tirer_libre(
      cle, graine, utilises,
      [longueur](Generateur& g) {
        std::string corps = "000";
        // Leaves room for 000 and the check digit: 5 draws for a length of 9, 10 for 14. Writing k
        // + 4 avoids the unsigned wraparound that longueur - 4 could cause.
        for (std::size_t k = 0; k + 4 < longueur; ++k) corps.push_back(static_cast<char>('0' + g.tirer() % 10));
        unsigned somme = 0;
        // Doubling starts at once because the check digit, added last, will take the undoubled
        // place. The body 00000004 sums to 8 and receives 2, giving 000000042.
        bool doubler = true;
        for (auto it = corps.rbegin(); it != corps.rend(); ++it) {
          unsigned v = static_cast<unsigned>(*it - '0');
          if (doubler) {
            v *= 2;
            if (v > 9) v -= 9;
          }
          somme += v;
          doubler = !doubler;
        }
        // The outer modulo turns 10 into 0 when the sum is already a multiple of 10.
        corps.push_back(static_cast<char>('0' + (10 - somme % 10) % 10));
        return corps;
      },
      "espace des substituts SIRET/SIREN épuisé pour ce dossier");
}

// Mises en page : seuls les caractères porteurs de la valeur changent, les
// séparateurs et le préfixe international restent.
std::string disposer_telephone(std::string_view surface, std::string_view candidat) {
  std::size_t m = 0;
  for (char x : surface) m += (x >= '0' && x <= '9');
  // The last nine digits are replaced, from candidat[1] on. "+33 6 12 34 56 78" has eleven and
  // keeps 33; the national writing has ten and keeps its 0; with "(0)" there are twelve and 330
  // stays.
  const std::size_t gardes = m > 9 ? m - 9 : 0;
  std::string sortie(surface);
  std::size_t rang = 0;
  for (char& x : sortie) {
    if (x < '0' || x > '9') continue;
    if (rang >= gardes && 1 + rang - gardes < candidat.size()) x = candidat[1 + rang - gardes];
    ++rang;
  }
  return sortie;
}

std::string disposer_nir(std::string_view surface, std::string_view candidat) {
  std::string sortie(surface);
  std::size_t rang = 0;
  for (char& x : sortie) {
    // The letter of a 2A or 2B is a bearer of the value too and is overwritten by a digit.
    if (!jeton_nir(static_cast<unsigned char>(x))) continue;
    if (rang < candidat.size()) x = candidat[rang];
    ++rang;
  }
  return sortie;
}

std::string disposer_iban(std::string_view surface, std::string_view candidat) {
  std::string sortie(surface);
  std::size_t rang = 0;
  for (char& x : sortie) {
    if (!alnum_ascii(static_cast<unsigned char>(x))) continue;
    if (rang < candidat.size()) {
      const char r = candidat[rang];
      // A candidate letter takes lower case where the surface had a lower-case letter, so "fr"
      // stays "fr"; candidate digits go in unchanged.
      x = (x >= 'a' && x <= 'z' && r >= 'A' && r <= 'Z') ? minuscule_ascii(r) : r;
    }
    ++rang;
  }
  return sortie;
}

std::string disposer_chiffres(std::string_view surface, std::string_view candidat) {
  std::string sortie(surface);
  std::size_t rang = 0;
  for (char& x : sortie) {
    if (x < '0' || x > '9') continue;
    if (rang < candidat.size()) x = candidat[rang];
    ++rang;
  }
  return sortie;
}

// Callers check before drawing, so a surface of the wrong length takes nothing from the set of
// used substitutes.
Resultat<void> verifier_nir(std::string_view cle) {
  if (cle.size() != 15) {
    return echec(Erreur::donnee_invalide("surface NIR de longueur " + std::to_string(cle.size()) + ", attendu 15"));
  }
  return {};
}

Resultat<void> verifier_siret_siren(std::string_view cle) {
  if (cle.size() != 9 && cle.size() != 14) {
    return echec(Erreur::donnee_invalide("surface SIRET/SIREN de longueur " + std::to_string(cle.size()) +
                                         ", attendu 9 ou 14"));
  }
  return {};
}

// Tirage mémorisé : la valeur déjà remplacée reprend son substitut.
template <typename Tirer>
Resultat<std::string> tirer_memorise(const std::string& cle, std::uint64_t graine, TirageSubstituts& tirage,
                                     Tirer tirer) {
  // Stores the compact candidate, not the laid-out text: a value written with spaces in one place
  // and hyphens in another gets the same digits in both layouts. A failed draw is not stored.
  if (auto it = tirage.par_valeur.find(cle); it != tirage.par_valeur.end()) return it->second;
  auto candidat = tirer(cle, graine, tirage.utilises);
  if (!candidat) return candidat;
  tirage.par_valeur.emplace(cle, *candidat);
  return candidat;
}

// Le candidat compact tiré, disposé comme la surface.
Resultat<std::string> mettre_en_page(Resultat<std::string> candidat, std::string_view surface,
                                     std::string (*disposer)(std::string_view, std::string_view)) {
  if (!candidat) return candidat;
  return disposer(surface, *candidat);
}

}  // namespace

std::optional<std::string> TirageSubstituts::substitut_de(std::string_view canonique) const {
  // Expects the key used for the draw, which for a VAT number is that of cle_de_tirage and not
  // forme_canonique. The answer is compact, without the surface's layout.
  if (auto it = par_valeur.find(canonique); it != par_valeur.end()) return it->second;
  return std::nullopt;
}

Resultat<std::string> substituer_telephone(std::string_view surface, std::uint64_t graine,
                                           SubstitutsUtilises& substituts_utilises) {
  return mettre_en_page(tirer_telephone(chiffres_nationaux(surface), graine, substituts_utilises), surface, disposer_telephone);
}

Resultat<std::string> substituer_nir(std::string_view surface, std::uint64_t graine,
                                     SubstitutsUtilises& substituts_utilises) {
  const std::string cle = nir_canonique(surface);
  if (auto v = verifier_nir(cle); !v) return echec(v.error());
  return mettre_en_page(tirer_nir(cle, graine, substituts_utilises), surface, disposer_nir);
}

Resultat<std::string> substituer_iban(std::string_view surface, std::uint64_t graine,
                                      SubstitutsUtilises& substituts_utilises) {
  return mettre_en_page(tirer_iban(iban_canonique(surface), graine, substituts_utilises), surface, disposer_iban);
}

namespace {

// Un numéro de TVA reçoit le substitut de son SIREN, et la clé de ce
// substitut : la copie n'en montre rien de réel.
std::string disposer_tva(std::string_view surface, std::string_view siren) {
  // Two key digits and nine SIREN digits fill the eleven digit places, while FR and the separators
  // stay. The drawn 000000042 is laid out as 41000000042.
  return disposer_chiffres(surface, cle_tva(siren) + std::string(siren));
}

}  // namespace

Resultat<std::string> substituer_siret_ou_siren(std::string_view surface, std::uint64_t graine,
                                                SubstitutsUtilises& substituts_utilises) {
  // Tested first, because verifier_siret_siren would refuse the eleven digits of a VAT number.
  if (est_tva(surface)) {
    return mettre_en_page(tirer_siret_siren(cle_de_tirage(surface, NatureMotif::Siren), graine, substituts_utilises),
                          surface, disposer_tva);
  }
  const std::string cle = chiffres_ascii(surface);
  if (auto v = verifier_siret_siren(cle); !v) return echec(v.error());
  return mettre_en_page(tirer_siret_siren(cle, graine, substituts_utilises), surface, disposer_chiffres);
}

Resultat<std::string> substituer_telephone(std::string_view surface, std::uint64_t graine,
                                           TirageSubstituts& tirage) {
  return mettre_en_page(tirer_memorise(chiffres_nationaux(surface), graine, tirage, tirer_telephone), surface, disposer_telephone);
}

Resultat<std::string> substituer_nir(std::string_view surface, std::uint64_t graine, TirageSubstituts& tirage) {
  const std::string cle = nir_canonique(surface);
  if (auto v = verifier_nir(cle); !v) return echec(v.error());
  return mettre_en_page(tirer_memorise(cle, graine, tirage, tirer_nir), surface, disposer_nir);
}

Resultat<std::string> substituer_iban(std::string_view surface, std::uint64_t graine, TirageSubstituts& tirage) {
  return mettre_en_page(tirer_memorise(iban_canonique(surface), graine, tirage, tirer_iban), surface, disposer_iban);
}

Resultat<std::string> substituer_siret_ou_siren(std::string_view surface, std::uint64_t graine,
                                                TirageSubstituts& tirage) {
  if (est_tva(surface)) {
    return mettre_en_page(tirer_memorise(cle_de_tirage(surface, NatureMotif::Siren), graine, tirage, tirer_siret_siren),
                          surface, disposer_tva);
  }
  const std::string cle = chiffres_ascii(surface);
  if (auto v = verifier_siret_siren(cle); !v) return echec(v.error());
  return mettre_en_page(tirer_memorise(cle, graine, tirage, tirer_siret_siren), surface, disposer_chiffres);
}

std::string courriel_substitut(std::string_view etiquette) {
  std::string local(unicode::rogner(etiquette));
  // car_local does not accept spaces, so "a b" becomes "a.b" to be read back as one local part.
  std::replace(local.begin(), local.end(), ' ', '.');
  return local + "@" + std::string(DOMAINE_COURRIEL_DOCUMENTATION);
}

std::string hote_substitut(std::string_view etiquette, std::string_view surface_remplacee) {
  std::string nom(unicode::rogner(etiquette));
  std::replace(nom.begin(), nom.end(), ' ', '-');
  // Dots would split the name into several labels, and analyser_hotes refuses a hyphen at either
  // end of a label, hence the trimming below. ".a b." gives "a-b"; a name with nothing left
  // becomes "site".
  std::replace(nom.begin(), nom.end(), '.', '-');
  const std::size_t debut = nom.find_first_not_of('-');
  if (debut == std::string::npos) {
    nom = "site";
  } else {
    nom = nom.substr(debut, nom.find_last_not_of('-') + 1 - debut);
  }
  const std::string suffixe = nom + "." + std::string(DOMAINE_HOTE_DOCUMENTATION);
  if (minuscules_ascii(surface_remplacee).starts_with("www.")) return "www." + suffixe;
  return suffixe;
}

bool est_substitut(std::string_view surface, NatureMotif nature) {
  switch (nature) {
    case NatureMotif::Telephone: {
      // Compares the national form, so a substitute laid out with +33 is recognised as well.
      const std::string k = chiffres_nationaux(surface);
      if (k.size() < 6) return false;
      return std::any_of(kTranchesFiction.begin(), kTranchesFiction.end(),
                         [&k](std::string_view p) { return k.starts_with(p); });
    }
    case NatureMotif::Courriel:
      return unicode::minuscules(surface).ends_with("@" + std::string(DOMAINE_COURRIEL_DOCUMENTATION));
    case NatureMotif::Hote: {
      const std::string h = hote_canonique(surface);
      if (h == DOMAINE_HOTE_DOCUMENTATION || h.ends_with("." + std::string(DOMAINE_HOTE_DOCUMENTATION))) return true;
      // Un SIREN écrit en quatre groupes pointés (« 45.645.67.89 ») garde ses
      // points : son substitut, qui commence par 000, se lit comme une
      // adresse IPv4 du réseau 0.0.0.0/8, qu'aucun vrai hôte ne porte.
      const bool forme_ipv4 = !surface.empty() && surface.find_first_not_of("0123456789.") == std::string_view::npos;
      return forme_ipv4 && est_substitut(surface, NatureMotif::Siren);
    }
    case NatureMotif::Iban: {
      const std::string k = iban_canonique(surface);
      return k.size() == 27 && k.starts_with("FR") && k.substr(4, 5) == "00000";
    }
    case NatureMotif::Siret:
    case NatureMotif::Siren: {
      const std::string k = chiffres_ascii(surface);
      if (est_tva(surface)) {
        const std::string siren = k.substr(2);
        return siren.starts_with("000") && luhn_valide(siren) && k.substr(0, 2) == cle_tva(siren);
      }
      // Siret and Siren share this test and accept both lengths; fin_de_substitut_replie relies on
      // that when it passes only Siret.
      return (k.size() == 9 || k.size() == 14) && k.starts_with("000") && luhn_valide(k);
    }
    case NatureMotif::Nir: {
      const std::string k = nir_canonique(surface);
      return k.size() == 15 && k.starts_with("000") && cle_nir_valide(k);
    }
  }
  return false;
}

bool fin_de_substitut_replie(std::string_view texte, std::size_t debut, std::size_t fin) {
  // debut and fin are byte offsets in texte, unlike the character positions given by detecter. The
  // answer is true when the text up to fin completes a substitute begun on the line before.
  const auto blanc = [](char c) { return c == ' ' || c == '\t'; };
  const auto lettre_ou_chiffre = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // Une seule fin de ligne, et l'indentation, avant la portée.
  std::size_t p = debut;
  while (p > 0 && blanc(texte[p - 1])) --p;
  if (p == 0 || texte[p - 1] != '\n') return false;
  --p;
  if (p > 0 && texte[p - 1] == '\r') --p;
  while (p > 0 && blanc(texte[p - 1])) --p;
  // Les groupes qui finissent la ligne précédente, du dernier au premier :
  // un substitut a au plus sept groupes (IBAN).
  for (int groupes = 0; groupes < 8 && p > 0; ++groupes) {
    std::size_t q = p;
    while (q > 0 && lettre_ou_chiffre(texte[q - 1])) --q;
    if (q == p) return false;
    // The candidate runs from the current group across the line break to fin, and the canonical
    // forms drop the break. With "000 000", LF, "042", the six digits 000042 fail first, then
    // 000000042 passes as a SIREN.
    const std::string_view candidat = texte.substr(q, fin - q);
    for (const NatureMotif n : {NatureMotif::Nir, NatureMotif::Siret, NatureMotif::Iban}) {
      if (est_substitut(candidat, n)) return true;
    }
    // Going further back requires a space just before the group; another character, or the start
    // of the text, ends the search.
    if (q == 0 || texte[q - 1] != ' ') return false;
    p = q - 1;
  }
  return false;
}

}  // namespace pseudonymisation::regex_fr
