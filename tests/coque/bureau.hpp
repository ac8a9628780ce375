// Un bureau d'essai pour la vraie fenêtre : un Xvfb et un bus de session
// à lui, un faux portail des réglages (clair ou sombre), et le programme
// d'essai piloté par sa prise de contrôle. Chaque attente a sa limite.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace essai {

using Json = nlohmann::json;

class Bureau {
 public:
  Bureau();
  ~Bureau();
  Bureau(const Bureau&) = delete;
  Bureau& operator=(const Bureau&) = delete;

  const std::filesystem::path& dossier() const { return dossier_; }
  const std::string& ecran() const { return ecran_; }
  const std::string& bus() const { return bus_; }

  // Le réglage « color-scheme » du portail : 0 sans avis, 1 sombre, 2 clair ;
  // un changement est annoncé sur le bus.
  void poser_schema(unsigned schema);

  struct Portail;

 private:
  std::filesystem::path dossier_;
  pid_t xvfb_ = -1;
  pid_t dbus_ = -1;
  std::string ecran_;
  std::string bus_;
  std::unique_ptr<Portail> portail_;
};

class Programme {
 public:
  struct Options {
    std::vector<std::string> environnement;  // en plus, « NOM=valeur »
    std::vector<std::string> arguments;
    std::string executable;                  // vide : le programme d'essai
    std::string page_prete;                  // vide : le script de la page d'essai a tourné
  };

  // Lance le programme d'essai avec ce dossier de données (XDG_DATA_HOME).
  Programme(const Bureau& bureau, const std::filesystem::path& donnees, Options options = {});
  ~Programme();
  Programme(const Programme&) = delete;
  Programme& operator=(const Programme&) = delete;

  // Une requête de la prise de contrôle ; la réponse entière.
  Json requete(const Json& requete);
  // Le corps d'une fonction asynchrone lancée dans la page : sa valeur, ou
  // { "erreur": … } si elle lève.
  Json executer(const std::string& code);
  Json fenetre() { return requete({{"op", "fenetre"}})["ok"]; }

  // Demande la fermeture et attend la fin du processus : son code de sortie.
  int fermer();
  // Attend la fin d'un processus qui s'en va de lui-même : son code de sortie.
  int attendre_fin();
  // Ce que le programme a écrit sur sa sortie d'erreur.
  std::string journal() const;

 private:
  pid_t pid_ = -1;
  int prise_ = -1;
  std::string lu_;
  std::filesystem::path journal_;
};

}  // namespace essai
