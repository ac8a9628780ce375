// Le faux service de modèle des essais de fenêtre, en programme à part pour
// que node le lance : `serveur_modele_fenetre REGLES.json`.
//
// REGLES.json : { "modeles": ["…"], "regles": [ { "morceau": "…",
// "contenu": "…", "delai_ms": 0, "suspendre": false } ] }. Une complétion
// dont l'invite contient un morceau reçoit le contenu de la première règle
// qui le porte ; toute autre requête reçoit la liste des modèles.
//
// Le programme écrit son port sur une ligne, puis lit ses ordres sur
// l'entrée standard : « liberer » laisse partir les réponses suspendues,
// « requetes » écrit le nombre de requêtes reçues. Il s'arrête quand
// l'entrée se ferme.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "soutien/serveur_modele.hpp"

using application::essais::Reponse;
using application::essais::ServeurModele;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage : serveur_modele_fenetre REGLES.json\n";
    return 2;
  }
  std::ifstream f(argv[1]);
  const auto regles = nlohmann::json::parse(f, nullptr, false);
  if (!regles.is_object()) {
    std::cerr << "règles illisibles : " << argv[1] << "\n";
    return 2;
  }
  auto serveur = ServeurModele::demarrer();
  if (!serveur) {
    std::cerr << "le faux service ne s'ouvre pas\n";
    return 1;
  }
  serveur->par_defaut(Reponse::modeles(regles.value("modeles", std::vector<std::string>{"modele-essai"})));
  for (const auto& r : regles.value("regles", nlohmann::json::array())) {
    Reponse reponse = Reponse::chat(r.value("contenu", std::string()));
    reponse.delai = std::chrono::milliseconds(r.value("delai_ms", 0));
    reponse.suspendre = r.value("suspendre", false);
    serveur->sur_invite(r.value("morceau", std::string()), std::move(reponse));
  }
  std::cout << serveur->port() << std::endl;
  for (std::string ordre; std::getline(std::cin, ordre);) {
    if (ordre == "liberer") {
      serveur->liberer();
      std::cout << "libere" << std::endl;
    } else if (ordre == "requetes") {
      std::cout << serveur->requetes().size() << std::endl;
    }
  }
  return 0;
}
