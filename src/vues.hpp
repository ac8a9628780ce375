// Les enregistrements échangés avec la page, et leur forme JSON : chaque clé
// toujours écrite, dans l'ordre des champs, null pour une valeur absente et
// [] pour une liste vide. La commande écrit la forme compacte
// (`json::ecrire_compact`) ; le fichier des réglages, la forme indentée.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace application::vues {

using pseudonymisation::json::Json;

// Les réglages de l'assistant (le service de modèle de langue). Un
// `JugeLocal{}` est l'enregistrement par défaut, servi tant qu'aucun fichier
// de réglages n'existe.
struct JugeLocal {
  std::string endpoint = "http://127.0.0.1:1234/v1";
  std::string modele;
  std::string logiciel = "lmstudio";
  std::optional<std::uint32_t> max_jetons;
  std::optional<std::string> effort;
  std::optional<std::uint32_t> paralleles;
  std::vector<std::string> modeles_decouverts;

  bool operator==(const JugeLocal&) const = default;
};

// Lecture d'un enregistrement venu du fichier ou de la page : `endpoint` et
// `modele` requis, `logiciel` absent vaut "", options absentes ou null,
// clés inconnues ignorées, clé répétée refusée ; la forme tableau (valeurs
// dans l'ordre des champs, au plus sept) est acceptée aussi. L'échec est le
// texte du lecteur JSON, avec sa ligne et sa colonne.
pseudonymisation::json::Lu<JugeLocal> lire_juge_local(const pseudonymisation::json::Noeud& noeud);

Json en_json(const JugeLocal& juge);

// Ce que la vérification d'une adresse d'assistant répond à la page.
struct VueSonde {
  bool joignable = false;
  std::vector<std::string> modeles;
  std::string message;

  bool operator==(const VueSonde&) const = default;
};

Json en_json(const VueSonde& vue);

// Lesquels des deux serveurs locaux habituels répondent.
struct VueAutodetect {
  bool lmstudio = false;
  bool ollama = false;

  bool operator==(const VueAutodetect&) const = default;
};

Json en_json(const VueAutodetect& vue);

}  // namespace application::vues
