/*
 * Converts bytes of unknown encoding to UTF-8, trying the most explicit evidence first: a byte
 * order mark, then well-formed UTF-8, then UTF-8 with stray bytes, and finally Windows-1252 as a
 * whole. Text behind a mark is held to the encoding it announces, with no fallback. Every
 * successful route ends with the NUL check. The scans share one test for a malformed byte: the
 * scalar reader returned U+FFFD without advancing three bytes.
 */
#include "ingestion/decodage.hpp"

#include <array>

#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Indexed by the byte minus 0x80; a zero entry marks a byte with no character assigned.
constexpr std::array<char32_t, 32> kPlage80a9F = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The do-while gives zero one digit, and padding comes afterwards: 9 with a minimum width of 2
// becomes "09".
std::string hexa(unsigned valeur, bool majuscules, int largeur_min) {
  const char* chiffres = majuscules ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), chiffres[valeur & 0xF]);
    valeur >>= 4;
  } while (valeur != 0);
  while (static_cast<int>(s.size()) < largeur_min) s.insert(s.begin(), '0');
  return s;
}

// Runs on decoded text, not on the input, because valid UTF-16 contains zero bytes for plain ASCII
// characters.
Resultat<std::string> sans_nul(std::string texte) {
  if (texte.find('\0') != std::string::npos)
    return echec(Erreur::lecture_source("caractère NUL dans le texte décodé (fichier binaire ?)"));
  return texte;
}

Erreur octet_sans_interpretation(unsigned char octet) {
  return Erreur::lecture_source("octet 0x" + hexa(octet, true, 2) +
                                " sans interprétation Windows-1252 (fichier binaire ?)");
}

}  // namespace

// Un texte UTF-8 où traînent quelques octets isolés (un copier-coller d'un
// vieux fichier) : lu en Windows-1252 d'un bloc, chaque nom accentué
// deviendrait « JosÃ© » et échapperait à la détection. Quand les séquences
// UTF-8 bien formées y sont plus nombreuses que les octets invalides, seuls
// ceux-ci passent par la page de code ; sinon rien (Windows-1252 d'un bloc).
std::optional<Resultat<std::string>> utf8_aux_octets_isoles(std::string_view octets) {
  std::size_t valides = 0;
  std::size_t invalides = 0;
  for (std::size_t pos = 0; pos < octets.size();) {
    // ASCII reads the same under both hypotheses, so it counts for neither side.
    if (static_cast<unsigned char>(octets[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(octets, pos);
    if (c == 0xFFFD && pos - debut != 3) ++invalides;
    else ++valides;
  }
  // A tie goes to Windows-1252: one valid sequence against one stray byte returns nothing, while
  // three against one continues to the repair below.
  if (valides <= invalides) return std::nullopt;
  std::string texte;
  texte.reserve(octets.size() + invalides);
  for (std::size_t pos = 0; pos < octets.size();) {
    const std::size_t debut = pos;
    const auto octet = static_cast<unsigned char>(octets[pos]);
    const char32_t c = octet < 0x80 ? (++pos, static_cast<char32_t>(octet)) : unicode::lire_scalaire(octets, pos);
    if (c == 0xFFFD && pos - debut != 3) {
      // One stray byte without a character in the code page fails the whole text rather than being
      // dropped.
      const auto repli = caractere_windows_1252(octet);
      if (!repli) return echec(octet_sans_interpretation(octet));
      unicode::ajouter_utf8(texte, *repli);
      // Resumes at the very next byte, so a valid sequence right after the stray one is still
      // recognised.
      pos = debut + 1;
      continue;
    }
    // Well-formed sequences are copied byte for byte, including a U+FFFD that was really written
    // in the source.
    texte.append(octets, debut, pos - debut);
  }
  return texte;
}

// Outside 0x80 to 0x9F the byte value is already the code point; only that range needs the table.
std::optional<char32_t> caractere_windows_1252(unsigned char octet) {
  if (octet < 0x80 || octet >= 0xA0) return static_cast<char32_t>(octet);
  const char32_t c = kPlage80a9F[octet - 0x80];
  if (c == 0) return std::nullopt;
  return c;
}

// Returns the offset where the malformed sequence starts, or nothing if the whole input is well
// formed, which includes empty input.
std::optional<std::size_t> premier_utf8_invalide(std::string_view octets) {
  std::size_t pos = 0;
  while (pos < octets.size()) {
    const auto tete = static_cast<unsigned char>(octets[pos]);
    if (tete < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(octets, pos);
    // lire_scalaire rend U+FFFD sur un octet mal formé et n'avance que d'un
    // octet ; un U+FFFD écrit en clair occupe trois octets.
    if (c == 0xFFFD && pos - debut != 3) return debut;
  }
  return std::nullopt;
}

std::string decrire_utf8_invalide(std::string_view octets, std::size_t position) {
  std::string d = "séquence UTF-8 invalide à l'octet " + std::to_string(position);
  if (position < octets.size())
    d += " (0x" + hexa(static_cast<unsigned char>(octets[position]), true, 2) + ")";
  return d;
}

Resultat<std::string> depuis_utf16(std::string_view octets, OrdreOctets ordre) {
  if (octets.size() % 2 != 0) return echec(Erreur::lecture_source("UTF-16 : nombre d'octets impair"));
  std::string texte;
  // One and a half times the input is enough: a two-byte unit gives at most three bytes of UTF-8,
  // and a four-byte surrogate pair gives four.
  texte.reserve(octets.size() + octets.size() / 2);
  const auto unite = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(octets[i]);
    const auto b = static_cast<unsigned char>(octets[i + 1]);
    return ordre == OrdreOctets::GrandBoutiste ? static_cast<char16_t>((a << 8) | b)
                                               : static_cast<char16_t>((b << 8) | a);
  };
  const auto orphelin = [](char16_t u) {
    return Erreur::lecture_source("UTF-16 invalide : unpaired surrogate found: " + hexa(u, false, 1));
  };
  for (std::size_t i = 0; i < octets.size(); i += 2) {
    const char16_t u = unite(i);
    // A low surrogate is only legal right after a high one, and those are consumed with their pair
    // below, so meeting one here means it is orphaned.
    if (u >= 0xDC00 && u <= 0xDFFF) return echec(orphelin(u));
    if (u >= 0xD800 && u <= 0xDBFF) {
      // The text ends after a high surrogate, so its second half cannot be read.
      if (i + 2 >= octets.size()) return echec(orphelin(u));
      const char16_t bas = unite(i + 2);
      if (bas < 0xDC00 || bas > 0xDFFF) return echec(orphelin(u));
      // Each half carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      unicode::ajouter_utf8(texte, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (bas - 0xDC00));
      // Skips the low half; the loop's own step then moves past the high one.
      i += 2;
      continue;
    }
    unicode::ajouter_utf8(texte, u);
  }
  return texte;
}

Resultat<std::string> depuis_windows_1252(std::string_view octets) {
  std::string texte;
  // Only an estimate for mostly ASCII text; the string grows if accented characters are more
  // frequent.
  texte.reserve(octets.size() + octets.size() / 4);
  for (char o : octets) {
    const auto octet = static_cast<unsigned char>(o);
    const auto c = caractere_windows_1252(octet);
    if (!c) return echec(octet_sans_interpretation(octet));
    unicode::ajouter_utf8(texte, *c);
  }
  return texte;
}

Resultat<std::string> decoder_texte(std::string_view octets) {
  const auto commence_par = [&](std::string_view marque) {
    return octets.size() >= marque.size() && octets.substr(0, marque.size()) == marque;
  };
  if (commence_par("\xEF\xBB\xBF")) {
    const std::string_view reste = octets.substr(3);
    if (const auto pos = premier_utf8_invalide(reste))
      return echec(Erreur::lecture_source("UTF-8 invalide malgré le BOM : " + decrire_utf8_invalide(reste, *pos)));
    return sans_nul(std::string(reste));
  }
  // Tested before the UTF-8 scan: these two bytes are never valid UTF-8, and the text would
  // otherwise fall through to the single-byte readings.
  if (commence_par("\xFE\xFF") || commence_par("\xFF\xFE")) {
    const auto ordre = octets[0] == '\xFE' ? OrdreOctets::GrandBoutiste : OrdreOctets::PetitBoutiste;
    auto texte = depuis_utf16(octets.substr(2), ordre);
    if (!texte) return texte;
    return sans_nul(std::move(*texte));
  }
  if (!premier_utf8_invalide(octets)) return sans_nul(std::string(octets));
  if (auto mixte = utf8_aux_octets_isoles(octets)) {
    // The optional tells whether the mixed reading applies, the inner result whether it succeeded.
    // Its failure is final, since a whole Windows-1252 reading would meet the same unassigned
    // byte.
    if (!*mixte) return echec(std::move(mixte->error()));
    return sans_nul(std::move(**mixte));
  }
  auto texte = depuis_windows_1252(octets);
  if (!texte) return texte;
  return sans_nul(std::move(*texte));
}

}  // namespace pseudonymisation::ingestion
