// L'actualiseur : cherche la version publiée sur le serveur des mises à
// jour, puis la télécharge et l'installe à la place de l'exécutable.
//
// La description est lue sur l'origine + "/calvendre-zozuda/latest.json" ;
// une version plus récente que la nôtre est proposée. L'installation
// télécharge le nouvel exécutable (TLS vérifié, sans redirection) dans un
// fichier temporaire à côté de l'exécutable, le vérifie, lui donne le mode
// de l'ancien, le vide sur le disque et le renomme sur le chemin relevé au
// démarrage, puis vide le dossier. Tout échec efface le fichier temporaire :
// l'exécutable reste octet pour octet celui d'avant.
//
// Les appels bloquent (réseau) : jamais sur le fil principal. Deux
// installations à la fois sont refusées. `arreter` interrompt les
// transferts en cours, depuis n'importe quel fil.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "mise_a_jour.hpp"

namespace coque {

struct ReglagesMiseAJour {
  std::string origine;        // « https://hote[:port] »
  std::string cle_publique;   // base64 du texte de la clé ; vide : pas de mises à jour
  std::string version_courante;
  std::filesystem::path executable;  // le chemin relevé au démarrage
  std::filesystem::path fichier_ac;  // certificats de confiance ; vide : ceux du système
  std::uint64_t taille_max = 256ull << 20;
};

struct OffreMiseAJour {
  std::string version;
  std::string notes;
};

inline constexpr std::string_view kNonConfigurees = "les mises à jour ne sont pas configurées dans cette version.";
inline constexpr std::string_view kNonRemplacable =
    "le programme ne peut pas se remplacer lui-même ici : installez la nouvelle version à la main.";

// Un programme installé par le système (son dossier ne s'écrit pas pour
// l'utilisateur) : ses mises à jour viennent du gestionnaire de paquets.
inline constexpr std::string_view kParLeSysteme =
    "Calvendre Viruzi est installé pour tout le système : ses mises à jour arrivent par le gestionnaire de paquets "
    "(Logiciels, apt…), pas par l’app. Rien n’a été cherché.";
// L'espèce de ce refus, telle que la page la lit.
inline constexpr std::string_view kGenreParLeSysteme = "maj-systeme";

class Actualiseur {
 public:
  explicit Actualiseur(ReglagesMiseAJour reglages);

  // Vrai quand l'utilisateur ne peut pas écrire dans le dossier du
  // programme : l'app ne tente alors ni recherche ni installation.
  bool installe_par_le_systeme() const;

  // Rien quand la version publiée n'est pas plus récente.
  std::expected<std::optional<OffreMiseAJour>, std::string> chercher();

  // Installe la version proposée par la dernière recherche (ou en cherche
  // une). Une version qui n'est pas plus récente est refusée.
  std::expected<void, std::string> telecharger_et_installer();

  void arreter() { arret_ = true; }

  const ReglagesMiseAJour& reglages() const { return reglages_; }

 private:
  std::expected<std::optional<mise_a_jour::Manifeste>, std::string> lire_publication();

  ReglagesMiseAJour reglages_;
  std::atomic<bool> arret_{false};
  std::mutex installation_;
  std::mutex offre_verrou_;
  std::optional<mise_a_jour::Manifeste> offre_;
};

}  // namespace coque
