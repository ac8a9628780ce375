/*
 * Converts between UTF-8, scalar values and ICU's UTF-16 strings, and answers questions about
 * characters on top of that. UTF-8 reading goes through one strict decoder, whose failures become
 * a refusal, an absent value or U+FFFD depending on the caller. Character tests answer ASCII
 * directly and ask ICU for the rest. Normalisation and case changes on whole strings pass through
 * ICU strings and come back as new ones. The two normalisers are the only shared state, created on
 * first use and then only read.
 */
#include "unicode.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <array>
#include <cstdio>
#include <cstdlib>

namespace pseudonymisation::unicode {

namespace {

// Longueur attendue d'une séquence d'après son octet de tête ; 0 si invalide.
inline int longueur_sequence(unsigned char tete) {
  // Continuation bytes (0x80 to 0xBF) cannot start a sequence. 0xC0 and 0xC1 could only start
  // overlong forms, and 0xF5 and above would exceed U+10FFFF, so all of these give 0.
  if (tete < 0x80) return 1;
  if (tete >= 0xC2 && tete <= 0xDF) return 2;
  if (tete >= 0xE0 && tete <= 0xEF) return 3;
  if (tete >= 0xF0 && tete <= 0xF4) return 4;
  return 0;
}

// Décode une séquence complète ; renvoie U+FFFFFFFF si elle est mal formée.
constexpr char32_t kInvalide = 0xFFFFFFFFu;

// Needs pos inside the text. On failure longueur is set to 1, so a caller that goes on skips one
// byte and tries again at the next; it is never 0, which keeps the reading loops moving.
inline char32_t decoder_sequence(std::string_view t, std::size_t pos, int& longueur) {
  const auto tete = static_cast<unsigned char>(t[pos]);
  longueur = longueur_sequence(tete);
  if (longueur == 0) { longueur = 1; return kInvalide; }
  if (longueur == 1) return tete;
  if (pos + static_cast<std::size_t>(longueur) > t.size()) { longueur = 1; return kInvalide; }
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 2, 3 or 4
  // bytes. For "é", C3 A9, this gives 3, then (3 << 6) | 0x29 = 0xE9.
  char32_t c = tete & (0x7F >> longueur);
  for (int i = 1; i < longueur; ++i) {
    const auto suite = static_cast<unsigned char>(t[pos + i]);
    if ((suite & 0xC0) != 0x80) { longueur = 1; return kInvalide; }
    c = (c << 6) | (suite & 0x3F);
  }
  // Two-byte overlong forms were already refused by the lead byte, so only lengths 3 and 4 are
  // tested: E0 80 80 decodes to 0, below 0x800, and is refused.
  const bool surlong = (longueur == 3 && c < 0x800) || (longueur == 4 && c < 0x10000);
  if (surlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) { longueur = 1; return kInvalide; }
  return c;
}

// ICU owns the instance, which must not be deleted. Without it no comparison key could be
// computed, so the process stops instead of going on with text left as it was.
const icu::Normalizer2& normaliseur_nfd() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode statut = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(statut);
    if (U_FAILURE(statut) || n == nullptr) {
      std::fputs("ICU : normaliseur NFD indisponible\n", stderr);
      std::abort();
    }
    return n;
  }();
  return *instance;
}

const icu::Normalizer2& normaliseur_nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode statut = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(statut);
    if (U_FAILURE(statut) || n == nullptr) {
      std::fputs("ICU : normaliseur NFC indisponible\n", stderr);
      std::abort();
    }
    return n;
  }();
  return *instance;
}

icu::UnicodeString vers_icu(std::u32string_view texte) {
  icu::UnicodeString s;
  // Scalars above U+FFFF become two UTF-16 units here, so positions in the ICU string are not
  // scalar positions.
  for (char32_t c : texte) s.append(static_cast<UChar32>(c));
  return s;
}

std::u32string depuis_icu(const icu::UnicodeString& s) {
  std::u32string sortie;
  sortie.reserve(static_cast<std::size_t>(s.length()));
  for (int32_t i = 0; i < s.length();) {
    const UChar32 c = s.char32At(i);
    sortie.push_back(static_cast<char32_t>(c));
    // Moves by one or two units, so that a surrogate pair comes out as a single scalar.
    i += U16_LENGTH(c);
  }
  return sortie;
}

std::string utf8_depuis_icu(const icu::UnicodeString& s) {
  std::string sortie;
  s.toUTF8String(sortie);
  return sortie;
}

}  // namespace

bool est_utf8_valide(std::string_view texte) {
  std::size_t pos = 0;
  while (pos < texte.size()) {
    if (static_cast<unsigned char>(texte[pos]) < 0x80) { ++pos; continue; }
    int longueur = 0;
    if (decoder_sequence(texte, pos, longueur) == kInvalide) return false;
    pos += static_cast<std::size_t>(longueur);
  }
  return true;
}

std::optional<std::u32string> decoder(std::string_view texte) {
  std::u32string sortie;
  sortie.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) {
    int longueur = 0;
    const char32_t c = decoder_sequence(texte, pos, longueur);
    if (c == kInvalide) return std::nullopt;
    sortie.push_back(c);
    pos += static_cast<std::size_t>(longueur);
  }
  return sortie;
}

// Needs pos < texte.size(). A genuine U+FFFD in the text gives the same result as a malformed
// byte; use est_utf8_valide or decoder to tell them apart.
char32_t lire_scalaire(std::string_view texte, std::size_t& pos) {
  const auto tete = static_cast<unsigned char>(texte[pos]);
  if (tete < 0x80) { ++pos; return tete; }
  int longueur = 0;
  const char32_t c = decoder_sequence(texte, pos, longueur);
  pos += static_cast<std::size_t>(longueur);
  return c == kInvalide ? U'\uFFFD' : c;
}

std::u32string decoder_valide(std::string_view texte) {
  std::u32string sortie;
  sortie.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) sortie.push_back(lire_scalaire(texte, pos));
  return sortie;
}

// Expects a Unicode scalar value and does not check it. For "€", U+20AC, the three-byte branch
// writes E2 82 AC.
void ajouter_utf8(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    sortie.push_back(static_cast<char>(0xC0 | (c >> 6)));
    sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    sortie.push_back(static_cast<char>(0xE0 | (c >> 12)));
    sortie.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    sortie.push_back(static_cast<char>(0xF0 | (c >> 18)));
    sortie.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    sortie.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encoder(std::u32string_view scalaires) {
  std::string sortie;
  sortie.reserve(scalaires.size());
  for (char32_t c : scalaires) ajouter_utf8(sortie, c);
  return sortie;
}

std::size_t nombre_scalaires(std::string_view texte) {
  std::size_t n = 0;
  for (char octet : texte) {
    // Counts the bytes that start a sequence: "é" is C3 A9 and A9 is a continuation byte, so it
    // counts once.
    if ((static_cast<unsigned char>(octet) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// Walks from the start, so the cost grows with the index. In "été", index 2 is at byte 3: two
// bytes for "é" and one for "t".
std::size_t octet_du_scalaire(std::string_view texte, std::size_t indice) {
  std::size_t pos = 0;
  for (std::size_t k = 0; k < indice && pos < texte.size(); ++k) lire_scalaire(texte, pos);
  return pos;
}

bool est_alphabetique(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool est_alphanumerique(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  }
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC)) return true;
  // Numbers outside Alphabetic are accepted by category, so "²" counts as alphanumeric although
  // est_chiffre_decimal refuses it.
  const int8_t cat = u_charType(static_cast<UChar32>(c));
  return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool est_chiffre_decimal(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool est_marque_combinante(char32_t c) {
  // No combining mark exists below U+0300, which spares ICU a lookup for ordinary Latin text.
  if (c < 0x300) return false;
  const int8_t cat = u_charType(static_cast<UChar32>(c));
  return cat == U_NON_SPACING_MARK || cat == U_COMBINING_SPACING_MARK || cat == U_ENCLOSING_MARK;
}

bool est_espace_blanc(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  // Takes in the no-break space U+00A0, but not the zero-width space U+200B, which lacks the
  // property.
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool est_lettre(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  // Narrower than est_alphabetique: the Roman numeral "Ⅷ" is Alphabetic, but its category is Nl,
  // so it is not a letter here.
  return u_isalpha(static_cast<UChar32>(c));
}

bool est_minuscule(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

bool est_majuscule(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

bool en_capitales(std::u32string_view texte) {
  std::size_t capitales = 0;
  for (const char32_t c : texte) {
    if (est_minuscule(c)) return false;
    if (est_majuscule(c)) ++capitales;
  }
  // Digits and punctuation neither count nor disqualify: "SGE 12" has three capitals and passes,
  // "A1" has one and fails. Empty text is false.
  return capitales >= 2;
}

bool en_capitales(std::string_view texte) {
  std::size_t capitales = 0;
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const char32_t c = lire_scalaire(texte, pos);
    if (est_minuscule(c)) return false;
    if (est_majuscule(c)) ++capitales;
  }
  return capitales >= 2;
}

std::string_view categorie_generale(char32_t c) {
  // The order is that of ICU's category enumeration, which indexes the table directly; "Me" comes
  // before "Mc" there, and sorting the names would mislabel characters.
  static constexpr std::array<std::string_view, U_CHAR_CATEGORY_COUNT> noms = {
      "Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Me", "Mc", "Nd", "Nl", "No", "Zs", "Zl", "Zp",
      "Cc", "Cf", "Co", "Cs", "Pd", "Ps", "Pe", "Pc", "Po", "Sm", "Sc", "Sk", "So", "Pi", "Pf"};
  const int8_t cat = u_charType(static_cast<UChar32>(c));
  if (cat < 0 || cat >= U_CHAR_CATEGORY_COUNT) return "Cn";
  return noms[static_cast<std::size_t>(cat)];
}

std::u32string nfd(std::u32string_view texte) {
  bool ascii = true;
  for (char32_t c : texte) {
    // The limit is U+00C0, not the end of ASCII: no character below it has a canonical
    // decomposition, so such text is already in NFD and is copied without ICU.
    if (c >= 0xC0) { ascii = false; break; }
  }
  if (ascii) return std::u32string(texte);
  UErrorCode statut = U_ZERO_ERROR;
  const icu::UnicodeString resultat = normaliseur_nfd().normalize(vers_icu(texte), statut);
  if (U_FAILURE(statut)) return std::u32string(texte);
  return depuis_icu(resultat);
}

std::string nfd(std::string_view texte) {
  UErrorCode statut = U_ZERO_ERROR;
  // Malformed bytes become U+FFFD during this conversion, before normalisation.
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  const icu::UnicodeString resultat = normaliseur_nfd().normalize(source, statut);
  if (U_FAILURE(statut)) return std::string(texte);
  return utf8_depuis_icu(resultat);
}

std::string nfc(std::string_view texte) {
  UErrorCode statut = U_ZERO_ERROR;
  const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  const icu::UnicodeString resultat = normaliseur_nfc().normalize(source, statut);
  if (U_FAILURE(statut)) return std::string(texte);
  return utf8_depuis_icu(resultat);
}

std::u32string minuscule_complete(char32_t c) {
  if (c < 0x80) {
    return std::u32string(1, (c >= 'A' && c <= 'Z') ? c + 32 : c);
  }
  // Two units hold any scalar, which matters because U16_APPEND_UNSAFE checks no bounds.
  UChar source[2];
  int32_t longueur = 0;
  U16_APPEND_UNSAFE(source, longueur, static_cast<UChar32>(c));
  UChar cible[8];
  UErrorCode statut = U_ZERO_ERROR;
  // Locale racine : aucune règle propre à une langue ; un caractère seul
  // n'a pas de contexte, donc pas de Final_Sigma.
  const int32_t n = u_strToLower(cible, 8, source, longueur, "", &statut);
  // If ICU fails, the character is kept as it is rather than lost. The result may be longer than
  // one scalar: "İ" gives "i" followed by U+0307.
  if (U_FAILURE(statut) || n <= 0) return std::u32string(1, c);
  return depuis_icu(icu::UnicodeString(cible, n));
}

// ASCII is written straight to the output, without the temporary string minuscule_complete would
// build.
void ajouter_minuscule_complete(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    return;
  }
  for (char32_t m : minuscule_complete(c)) ajouter_utf8(sortie, m);
}

std::string minuscules(std::string_view texte) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  // The root locale keeps the result independent of the machine's language: "I" gives "i" even on
  // a Turkish system. Having the whole string gives ICU the context to end "ΟΔΟΣ" with "ς", where
  // minuscule_complete gives "σ".
  s.toLower(icu::Locale::getRoot());
  return utf8_depuis_icu(s);
}

std::string majuscules(std::string_view texte) {
  auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(texte.data(), static_cast<int32_t>(texte.size())));
  s.toUpper(icu::Locale::getRoot());
  return utf8_depuis_icu(s);
}

std::string sans_accents(std::string_view texte) {
  // The order matters: "é" must first split into "e" and U+0301 for the mark to be removable. The
  // final NFC joins again what NFD split without marks, such as Hangul syllables. A letter with no
  // decomposition, such as "ø", stays unchanged.
  std::u32string lettres = nfd(decoder_valide(texte));
  std::erase_if(lettres, est_marque_combinante);
  return nfc(encoder(lettres));
}

// The result is a view into the given text, which must outlive it; rogne gives a copy. Text made
// only of white space gives an empty view.
std::string_view rogner(std::string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size()) {
    std::size_t pos = debut;
    if (!est_espace_blanc(lire_scalaire(texte, pos))) break;
    debut = pos;
  }
  std::size_t fin = texte.size();
  while (fin > debut) {
    // Steps back over continuation bytes to find where the last character starts. For "a" followed
    // by U+00A0 (C2 A0), fin is 3, tete goes from 2 to 1, the space is recognised and fin becomes
    // 1.
    std::size_t tete = fin - 1;
    while (tete > debut && (static_cast<unsigned char>(texte[tete]) & 0xC0) == 0x80) --tete;
    std::size_t pos = tete;
    if (!est_espace_blanc(lire_scalaire(texte, pos))) break;
    fin = tete;
  }
  return texte.substr(debut, fin - debut);
}

std::u32string_view rogner(std::u32string_view texte) {
  std::size_t debut = 0;
  while (debut < texte.size() && est_espace_blanc(texte[debut])) ++debut;
  std::size_t fin = texte.size();
  while (fin > debut && est_espace_blanc(texte[fin - 1])) --fin;
  return texte.substr(debut, fin - debut);
}

std::string version_unicode() {
  UVersionInfo v;
  // Asks the linked library at run time, so the answer matches the tables the character tests
  // above consult.
  u_getUnicodeVersion(v);
  char tampon[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(v, tampon);
  std::string s(tampon);
  // u_versionToString écrit au moins deux composantes ("15.0").
  return s;
}

}  // namespace pseudonymisation::unicode
