// Noms d'hôte des sources et décisions de l'opérateur à leur sujet.
//
// `DecisionsHotes` tient deux ensembles indépendants d'hôtes canoniques
// (`regex_fr::hote_canonique` : minuscules, sans « www. » de tête) : ceux à
// garder tels quels et ceux à remplacer. Chaque requête est ramenée à la
// forme canonique par les décisions elles-mêmes, si bien que toute graphie
// d'un hôte reçoit la même réponse. Valeur simple, sans état partagé.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace pseudonymisation::hotes
