// Le juge contextuel et la barrière de destination.
//
// Un juge décide, pour un passage que le moteur laisse indécis, si une
// surface est une identité réelle ou du contenu ordinaire. Il reçoit des
// surfaces réelles avec leur phrase : avant tout usage, il passe
// refuser_destination_non_declaree, qui refuse un juge muet sur la
// destination de ces surfaces, et un juge qui les envoie hors du poste tant
// qu'aucun prérequis de conformité n'est installé (module conformite).
//
// Le moteur appelle un juge depuis le fil appelant ; son parallélisme
// interne est son affaire. Les opérations d'un juge n'échouent jamais :
// ses ennuis deviennent SansVerdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "erreur.hpp"

namespace pseudonymisation::arbitre {

// Toute valeur de 2 ou plus se lit SansVerdict.
enum class VerdictArbitre : std::uint8_t { Nom = 0, Contenu = 1, SansVerdict = 2 };

// Toute valeur non nulle se lit Constats.
enum class SujetArbitrage : std::uint8_t { Mentions = 0, Constats = 1 };

// Où vont les surfaces réelles qu'un juge reçoit.
struct PosteLocal {
  bool operator==(const PosteLocal&) const = default;
};
struct EndpointOperateur {
  std::string adresse;
  bool operator==(const EndpointOperateur&) const = default;
};
struct NonDeclaree {
  bool operator==(const NonDeclaree&) const = default;
};
using DestinationJuge = std::variant<PosteLocal, EndpointOperateur, NonDeclaree>;

// (surface, phrase qui l'entoure)
using PassageArbitre = std::pair<std::string, std::string>;

class ArbitreContextuel {
 public:
  virtual ~ArbitreContextuel() = default;

  virtual VerdictArbitre arbitrer(std::string_view surface, std::string_view contexte) const = 0;
  // Toujours la même réponse pour un même juge.
  virtual DestinationJuge destination() const = 0;
  // Un verdict par passage, dans l'ordre ; une réponse d'une autre longueur
  // est ignorée par les appelants.
  virtual std::vector<VerdictArbitre> arbitrer_lot(const std::vector<PassageArbitre>& passages) const = 0;
  virtual SujetArbitrage sujet() const = 0;
  // Zone sur le point d'être jugée (à partir de 1) et nombre de zones ; ne
  // sert qu'aux rapports d'avancement du juge.
  virtual void declarer_avancement(std::size_t zone, std::size_t zones) const = 0;
};

// `sujet` : "mentions" ou "constats", repris dans le message de refus.
Resultat<void> refuser_destination_non_declaree(std::string_view sujet, const ArbitreContextuel& juge);

}  // namespace pseudonymisation::arbitre
