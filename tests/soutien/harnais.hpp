// Le harnais des commandes sans fenêtre : `invoquer(nom, json)` passe par la
// même table et le même cadre que la coquille, avec un hôte qui enregistre
// ce que les commandes lui demandent, un dossier de données temporaire et
// une horloge fixe. L'environnement (vide par défaut, pour que les essais ne
// dépendent pas du poste), le résolveur et les délais du client de
// l'assistant, les adresses de l'auto-détection et le mode des faux noms se
// règlent par `OptionsHarnais`. `redemarrer` refait une session et une clé
// sur le même dossier de données, comme un nouveau lancement du programme.
#pragma once

#include <expected>
#include <filesystem>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "soutien/dossier_temporaire.hpp"
#include "surface.hpp"

namespace application::essais {

class HoteEnregistreur final : public surface::HoteCommandes {
 public:
  explicit HoteEnregistreur(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}

  std::expected<std::filesystem::path, std::string> dossier_donnees() const override;
  void emettre(std::string_view evenement, const surface::Json& charge) override;
  std::expected<void, std::string> ouvrir(const std::filesystem::path& chemin) override;
  std::expected<void, std::string> demarrer(const std::filesystem::path& programme,
                                            std::span<const std::string> arguments) override;
  std::expected<int, std::string> executer(const std::filesystem::path& programme,
                                           std::span<const std::string> arguments) override;

  // Un programme lancé (démarré ou attendu) : son nom puis ses arguments.
  std::vector<std::vector<std::string>> lances() const;
  // Ces programmes manquent : les lancer échoue, comme sur un poste sans eux.
  void retirer_programme(std::string nom);
  // L'ouverture par le bureau échoue.
  void refuser_ouvertures();
  // Les programmes attendus finissent sur ce code (0 au départ).
  void finir_executions_sur(int statut);

  // Chaque événement : « nom » puis sa charge compacte.
  std::vector<std::pair<std::string, std::string>> evenements() const;
  std::vector<std::filesystem::path> ouverts() const;

 private:
  std::filesystem::path dossier_;
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> evenements_;
  std::vector<std::filesystem::path> ouverts_;
  std::vector<std::vector<std::string>> lances_;
  std::vector<std::string> absents_;
  bool refuser_ouvertures_ = false;
  int statut_execution_ = 0;
};

struct OptionsHarnais {
  // `commandes_en_plus` s'ajoutent à la table de l'application.
  std::vector<surface::Commande> commandes_en_plus;
  // Rien : le 14 mars 2026 à 9 h UTC, toujours.
  pseudonymisation::horodatage::Horloge horloge;
  // Les variables d'environnement vues par les commandes ; rien : aucune.
  std::map<std::string, std::string, std::less<>> environnement;
  // Rien : celui du système.
  client_local::Resolveur resolveur;
  std::chrono::milliseconds delai_connexion{10'000};
  std::chrono::milliseconds silence_completion{1'800'000};
  std::chrono::milliseconds silence_modeles{30'000};
  reglages::CiblesAutodetection cibles{};
  pseudonymisation::modele::ModeSubstituts mode = pseudonymisation::modele::ModeSubstituts::Realistes;
};

class Harnais {
 public:
  explicit Harnais(std::vector<surface::Commande> commandes_en_plus = {});
  explicit Harnais(OptionsHarnais options);
  ~Harnais();

  // La réponse : JSON compact, ou texte d'erreur ; « Command {} not found »
  // pour un nom inconnu, comme au pont.
  std::expected<std::string, std::string> invoquer(std::string_view nom, std::string_view corps = "{}");
  // La même réponse, l'échec avec son espèce.
  std::expected<std::string, vues::ErreurCommande> invoquer_avec_genre(std::string_view nom,
                                                                       std::string_view corps = "{}");
  // Le même appel sans l'attendre.
  std::future<std::expected<std::string, std::string>> lancer(std::string_view nom, std::string_view corps = "{}");

  // Nouvelle session et nouvelle clé de session sur le même dossier de données.
  void redemarrer();
  // La clé de session seule est oubliée : la table de session ne s'ouvre plus.
  void oublier_cle();

  const std::filesystem::path& donnees() const { return donnees_; }
  const std::filesystem::path& travail() const { return travail_; }
  HoteEnregistreur& hote() { return *hote_; }
  surface::Contexte& contexte() { return surface_->contexte(); }

 private:
  void demarrer_surface();

  DossierTemporaire racine_{"harnais"};
  std::filesystem::path donnees_;
  std::filesystem::path travail_;
  OptionsHarnais options_;
  std::unique_ptr<HoteEnregistreur> hote_;
  std::unique_ptr<surface::Surface> surface_;
};

// Les réponses de `invoquer` lues par les essais : `lu` attend une réussite
// et rend son JSON, `erreur` attend un échec et rend son texte ; chacune
// signale l'autre issue comme une faute de l'essai et rend du vide.
pseudonymisation::json::Json lu(const std::expected<std::string, std::string>& reponse);
std::string erreur(const std::expected<std::string, std::string>& reponse);
// Le contenu d'un fichier, vide s'il ne se lit pas.
std::string octets(const std::filesystem::path& chemin);
// Un chemin en chaîne JSON, pour l'écrire dans les arguments d'une commande.
std::string cite(const std::filesystem::path& chemin);

}  // namespace application::essais
