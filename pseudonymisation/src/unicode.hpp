// Couche Unicode du moteur, seule à parler à ICU.
//
// Les clés de comparaison calculées aujourd'hui sont comparées à des clés
// calculées plus tard : toutes les propriétés viennent d'une seule version
// des données Unicode, celle de l'ICU lié (version_unicode()). Un test la
// fige ; changer d'ICU change des clés stockées.
//
// Le texte est de l'UTF-8 dans std::string ; les positions comptent des
// valeurs scalaires Unicode, fin exclue.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pseudonymisation::unicode {

// Vrai si `texte` est de l'UTF-8 bien formé (ni surlongueur, ni substitut
// UTF-16, ni valeur au-delà de U+10FFFF).
bool est_utf8_valide(std::string_view texte);

// Décodage strict : absent si l'UTF-8 est mal formé.
std::optional<std::u32string> decoder(std::string_view texte);

// Décodage d'un texte déjà validé ; un octet mal formé devient U+FFFD.
std::u32string decoder_valide(std::string_view texte);

// Lit le scalaire qui commence à l'octet `pos` et avance `pos` après lui.
// Un octet mal formé donne U+FFFD et avance d'un octet.
char32_t lire_scalaire(std::string_view texte, std::size_t& pos);

void ajouter_utf8(std::string& sortie, char32_t c);
std::string encoder(std::u32string_view scalaires);

// Nombre de scalaires d'un texte UTF-8 valide.
std::size_t nombre_scalaires(std::string_view texte);

// Position en octets du scalaire d'indice `indice` ; la longueur du texte
// quand l'indice atteint ou dépasse le nombre de scalaires.
std::size_t octet_du_scalaire(std::string_view texte, std::size_t indice);

bool est_alphabetique(char32_t c);          // propriété Alphabetic
bool est_alphanumerique(char32_t c);        // Alphabetic ou Nd, Nl, No
bool est_chiffre_decimal(char32_t c);       // catégorie Nd
bool est_marque_combinante(char32_t c);     // catégories Mn, Mc, Me
bool est_espace_blanc(char32_t c);          // propriété White_Space
bool est_lettre(char32_t c);                // catégories L*
bool est_minuscule(char32_t c);             // propriété Lowercase
bool est_majuscule(char32_t c);             // propriété Uppercase

// Écrit en capitales : deux lettres à casse au moins, aucune minuscule
// (« DURAND », « SGE »).
bool en_capitales(std::u32string_view texte);
bool en_capitales(std::string_view texte);

// Catégorie générale sous son abréviation Unicode ("Lu", "Mn", "Nd"…).
std::string_view categorie_generale(char32_t c);

// Décomposition canonique (NFD) et composition canonique (NFC).
std::u32string nfd(std::u32string_view texte);
std::string nfd(std::string_view texte);
std::string nfc(std::string_view texte);

// Casse minuscule complète d'un caractère, sans contexte ni langue
// (une sigma capitale devient toujours σ).
std::u32string minuscule_complete(char32_t c);
// Ajoute à `sortie` la minuscule complète de `c` en UTF-8.
void ajouter_minuscule_complete(std::string& sortie, char32_t c);

// Casse minuscule complète d'une chaîne, avec la règle Final_Sigma.
std::string minuscules(std::string_view texte);
// Casse majuscule complète d'une chaîne (« ß » devient « SS »).
std::string majuscules(std::string_view texte);
// Les marques combinantes de la décomposition canonique retirées, casse
// gardée (« Hélène » devient « Helene »).
std::string sans_accents(std::string_view texte);

// Les quinze minuscules accentuées du français ramenées à leur lettre de
// base (à â ä, ç, è é ê ë, î ï, ô ö, ù û ü) ; tout autre caractère, á, ñ et
// ÿ compris, est rendu tel quel.
inline char32_t sans_accent_francais(char32_t c) {
  switch (c) {
    case U'à': case U'â': case U'ä': return U'a';
    case U'ç': return U'c';
    case U'è': case U'é': case U'ê': case U'ë': return U'e';
    case U'î': case U'ï': return U'i';
    case U'ô': case U'ö': return U'o';
    case U'ù': case U'û': case U'ü': return U'u';
    default: return c;
  }
}

// Retire les caractères White_Space aux deux bouts.
std::string_view rogner(std::string_view texte);
// Le texte rogné, dans une chaîne à soi.
inline std::string rogne(std::string_view texte) { return std::string(rogner(texte)); }
std::u32string_view rogner(std::u32string_view texte);

// Version des données Unicode de l'ICU lié, par exemple "15.0".
std::string version_unicode();

}  // namespace pseudonymisation::unicode
