// Les gestes de texte que partagent les deux passes du rétablissement des
// noms réels : repli de casse caractère pour caractère, classes de
// caractères, découpe d'une surface en mots, clé d'ordre des codes.
//
// Le repli garde longueurs et positions : un caractère donne toujours un
// caractère (le premier de sa minuscule complète), si bien qu'une position
// du texte replié est celle du texte. Rien d'autre n'est normalisé. Les
// propriétés viennent de la couche Unicode du moteur ; celles du plan
// multilingue de base sont calculées une fois par processus et gardées en
// table (lecture sans verrou ensuite). Fonctions pures, tout fil.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pseudonymisation::depseudonymisation {

char32_t replier_char_hors_ascii(char32_t c);
bool est_alphanumerique_hors_ascii(char32_t c);
bool est_blanc_hors_ascii(char32_t c);

// Premier caractère de la minuscule complète de `c`, ou `c` quand elle est vide.
inline char32_t replier_char(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  return replier_char_hors_ascii(c);
}
// ASCII lettre ou chiffre, Alphabetic, Nd, Nl, No.
inline bool est_alphanumerique(char32_t c) {
  if (c < 0x80) return (c >= U'0' && c <= U'9') || ((c | 32) >= U'a' && (c | 32) <= U'z');
  return est_alphanumerique_hors_ascii(c);
}
// White_Space.
inline bool est_blanc(char32_t c) {
  if (c < 0x80) return c == U' ' || (c >= U'\t' && c <= U'\r');
  return est_blanc_hors_ascii(c);
}
// Une capitale : un caractère que le repli change.
inline bool est_capitale(char32_t c) { return replier_char(c) != c; }

std::u32string replier_chars(std::string_view texte);
std::string replier_casse(std::string_view texte);

// Mots d'une surface, coupée aux suites de blancs, morceaux vides écartés.
std::vector<std::u32string> segmenter_surface(std::string_view texte);
std::vector<std::u32string> segmenter_surface(std::u32string_view texte);
// Caractères des mots plus une espace entre deux mots ; 0 sans mot.
std::size_t longueur_segmentee(const std::vector<std::u32string>& mots);

// Préfixe, numéro, code : P2 avant P10, O1 avant P1 ; un code sans numéro
// final entier (ou trop grand) se range par son texte, numéro maximal.
struct CleOrdreCode {
  std::string prefixe;
  std::uint64_t nombre = 0;
  std::string code;

  // std::string se compare octet par octet, non signés.
  auto operator<=>(const CleOrdreCode&) const = default;
  bool operator==(const CleOrdreCode&) const = default;
};

CleOrdreCode cle_ordre_code(std::string_view code);

}  // namespace pseudonymisation::depseudonymisation
