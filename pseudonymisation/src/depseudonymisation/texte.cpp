/*
 * Classifies and folds characters, cuts surfaces into words and builds sortable keys from codes.
 * Characters below U+10000 are answered from a table filled on first use, and higher ones go to
 * the Unicode layer on each call. UTF-8 input is decoded first, then folded one character for one,
 * so lengths and positions hold between decoded and folded text.
 */
#include "depseudonymisation/texte.hpp"

#include <array>
#include <limits>
#include <memory>

#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {

namespace {

constexpr std::uint8_t kAlnum = 1;
constexpr std::uint8_t kBlanc = 2;

struct Proprietes {
  char32_t repli;
  std::uint8_t drapeaux;
};

char32_t repli_icu(char32_t c) {
  // A full lowercase may be several characters: U+0130 gives "i" plus a combining dot, and only
  // the "i" is kept so that positions don't shift.
  const std::u32string minuscule = unicode::minuscule_complete(c);
  return minuscule.empty() ? c : minuscule.front();
}

bool alnum_icu(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicode::est_alphanumerique(c);
}

// Le texte d'un document passe chaque caractère par ces propriétés : celles
// du plan de base sont lues une fois pour toutes plutôt qu'à chaque appel.
const std::array<Proprietes, 0x10000>& table_bmp() {
  // The static local is initialised once even when several threads arrive together; later calls
  // only read it.
  static const std::unique_ptr<std::array<Proprietes, 0x10000>> table = [] {
    auto t = std::make_unique<std::array<Proprietes, 0x10000>>();
    for (char32_t c = 0; c < 0x10000; ++c) {
      std::uint8_t d = 0;
      if (alnum_icu(c)) d |= kAlnum;
      if (unicode::est_espace_blanc(c)) d |= kBlanc;
      (*t)[c] = Proprietes{(c >= 0xD800 && c < 0xE000) ? c : repli_icu(c), d};
    }
    return t;
  }();
  return *table;
}

}  // namespace

char32_t replier_char_hors_ascii(char32_t c) {
  if (c < 0x10000) return table_bmp()[c].repli;
  return repli_icu(c);
}

bool est_alphanumerique_hors_ascii(char32_t c) {
  if (c < 0x10000) return (table_bmp()[c].drapeaux & kAlnum) != 0;
  return alnum_icu(c);
}

bool est_blanc_hors_ascii(char32_t c) {
  if (c < 0x10000) return (table_bmp()[c].drapeaux & kBlanc) != 0;
  return unicode::est_espace_blanc(c);
}

std::u32string replier_chars(std::string_view texte) {
  std::u32string replie = unicode::decoder_valide(texte);
  for (char32_t& c : replie) c = replier_char(c);
  return replie;
}

std::string replier_casse(std::string_view texte) { return unicode::encoder(replier_chars(texte)); }

std::vector<std::u32string> segmenter_surface(std::u32string_view texte) {
  std::vector<std::u32string> mots;
  std::size_t i = 0;
  while (i < texte.size()) {
    while (i < texte.size() && est_blanc(texte[i])) ++i;
    const std::size_t debut = i;
    while (i < texte.size() && !est_blanc(texte[i])) ++i;
    // Trailing blanks leave an empty last word, which this test drops: " a  b " gives "a" and "b".
    if (i > debut) mots.emplace_back(texte.substr(debut, i - debut));
  }
  return mots;
}

std::vector<std::u32string> segmenter_surface(std::string_view texte) {
  return segmenter_surface(std::u32string_view(unicode::decoder_valide(texte)));
}

std::size_t longueur_segmentee(const std::vector<std::u32string>& mots) {
  // Without this return, size() - 1 would wrap around on an empty list.
  if (mots.empty()) return 0;
  std::size_t n = mots.size() - 1;
  for (const auto& m : mots) n += m.size();
  return n;
}

// "P10" gives {"P", 10, "P10"}; "P1a" falls back to {"P1a", kMax, "P1a"}. The whole code comes
// last to separate "P2" from "P02".
CleOrdreCode cle_ordre_code(std::string_view code) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const CleOrdreCode sans_numero{std::string(code), kMax, std::string(code)};
  const std::size_t chiffre = code.find_first_of("0123456789");
  if (chiffre == std::string_view::npos) return sans_numero;
  std::uint64_t valeur = 0;
  for (std::size_t i = chiffre; i < code.size(); ++i) {
    if (code[i] < '0' || code[i] > '9') return sans_numero;
    const auto d = static_cast<std::uint64_t>(code[i] - '0');
    // Tested before multiplying, so valeur * 10 + d can't wrap.
    if (valeur > (kMax - d) / 10) return sans_numero;
    valeur = valeur * 10 + d;
  }
  return CleOrdreCode{std::string(code.substr(0, chiffre)), valeur, std::string(code)};
}

}  // namespace pseudonymisation::depseudonymisation
