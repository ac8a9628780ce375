// Clé de comparaison des noms et découpage en jetons.
//
// normaliser_agressif donne la clé sous laquelle tout le moteur compare deux
// textes (table, index du gazetteer, scan résiduel, lexiques) : « ç » lu
// « s », mots de lettres, chiffres et apostrophes, décomposition canonique
// sans marques combinantes, minuscules complètes sans contexte, au plus une
// élision française coupée par mot, apostrophes restantes retirées, mots
// séparés par une seule espace. Des clés calculées à des moments différents
// sont comparées octet par octet : le résultat ne doit jamais varier.
//
// jetons_avec_offsets découpe un texte en jetons (lettres, chiffres,
// apostrophes, trait d'union) et donne leurs bornes en octets et en
// caractères, fin exclue.
//
// Fonctions pures, appelables de tout fil ; elles n'échouent jamais.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pseudonymisation::gazetteer {

std::string normaliser_agressif(std::string_view texte);

struct Jeton {
  std::size_t debut_octet = 0;
  std::size_t debut_car = 0;
  std::size_t fin_octet = 0;
  std::size_t fin_car = 0;

  bool operator==(const Jeton&) const = default;
};

std::vector<Jeton> jetons_avec_offsets(std::string_view texte);

// Le texte sur une ligne : chaque suite de blancs, la coupure forcée d'un
// Markdown (« \⏎ ») comprise, devient une espace ; rien au début ni à la
// fin (« Boulangerie Lefèvre⏎Frères » : « Boulangerie Lefèvre Frères »).
std::string blancs_replies(std::string_view texte);

// Les bornes du nom dans les caractères [debut, fin) : sans ce qui le
// précède ou le suit qui n'est pas de lui (blancs, ponctuation, guillemets,
// marques de liste ou de citation « > », « - », « * »). Un nom commence et
// finit par une lettre ou un chiffre, sauf le point qui clôt une initiale
// (« J.-B. », « Ph. »). Vide (debut == fin) quand il n'y a pas de nom.
std::pair<std::size_t, std::size_t> bornes_du_nom(std::u32string_view caracteres, std::size_t debut, std::size_t fin);

// Le nom seul d'une forme écrite (mêmes bornes) : « Kévin ;⏎> - » donne
// « Kévin » ; vide quand il n'y en a pas.
std::string nom_seul(std::string_view forme);

// Écrite avec une capitale : la première lettre, ou la première après une
// apostrophe d'élision (« l'Étoile »), n'est pas une minuscule. Une lettre
// sans casse compte pour une capitale.
bool ecrite_avec_capitale(std::string_view surface);

// Casse d'un mot ordinaire : aucune capitale, sauf en tête du mot ou après
// une apostrophe (« Rappelle », « l'Ancienne », pas « RAPPELLE » ni
// « DupontJean »).
bool casse_de_mot_ordinaire(std::string_view mot);

}  // namespace pseudonymisation::gazetteer
