// Noms d'hôte des sources et décisions de l'opérateur à leur sujet.
//
// `DecisionsHotes` tient deux ensembles indépendants d'hôtes canoniques
// (`regex_fr::hote_canonique` : minuscules, sans « www. » de tête) : ceux à
// garder tels quels et ceux à remplacer. Chaque requête est ramenée à la
// forme canonique par les décisions elles-mêmes, si bien que toute graphie
// d'un hôte reçoit la même réponse. Valeur simple, sans état partagé.
//
// `inventorier_hotes` liste les hôtes d'un texte source, chacun sous sa
// forme canonique avec au plus deux extraits qui le montrent ; un hôte dont
// le nom désigne une organisation de la table est laissé de côté : la
// substitution le remplace d'office par un hôte fait du faux nom de cette
// organisation. Fonctions pures, qui n'échouent jamais.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gazetteer/index.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::hotes {

struct DecisionsHotes {
  std::set<std::string, std::less<>> gardes;
  std::set<std::string, std::less<>> a_remplacer;

  static DecisionsHotes vide();
  // Hôtes gardés, puis hôtes à remplacer, chacun pris sous sa forme
  // canonique ; les doublons se confondent.
  static DecisionsHotes depuis(std::vector<std::string> gardes, std::vector<std::string> a_remplacer);

  bool est_garde(std::string_view hote) const;
  bool est_a_remplacer(std::string_view hote) const;
  // Gardé ou à remplacer : l'opérateur a répondu pour cet hôte.
  bool couvre(std::string_view hote) const;

  bool operator==(const DecisionsHotes&) const = default;
};

// Un hôte de l'inventaire : forme canonique, un ou deux extraits distincts
// dans l'ordre des occurrences.
struct HoteVu {
  std::string hote;
  std::vector<std::string> extraits;

  bool operator==(const HoteVu&) const = default;
};

// Hôtes du texte triés par `hote` (ordre des octets).
std::vector<HoteVu> inventorier_hotes(std::string_view texte, const modele::TableCorrespondance& table);

// L'index des noms dont se sert l'inventaire : fait une fois, il sert à
// tous les textes d'un traitement.
gazetteer::Gazetteer index_des_hotes(const modele::TableCorrespondance& table);
std::vector<HoteVu> inventorier_hotes(std::string_view texte, const modele::TableCorrespondance& table,
                                      const gazetteer::Gazetteer& index);

// Vrai quand l'hôte, entier ou privé de ses derniers libellés, est une
// forme exacte ou normalisée d'une organisation de la table.
bool hote_est_organisation(std::string_view hote, const modele::TableCorrespondance& table);
// Le code de cette organisation, l'index étant `index_des_hotes` de la table.
std::optional<std::string> organisation_de_l_hote(std::string_view hote, const gazetteer::Gazetteer& index,
                                                  const modele::TableCorrespondance& table);

}  // namespace pseudonymisation::hotes
