// La campagne d'inventaire des identités : propose la liste des personnes et
// organisations à protéger quand l'utilisateur ne la tape pas.
//
// Sur un fichier ou le premier niveau d'un dossier : réglages vérifiés,
// documents choisis, textes français joints en un seul corpus, moisson,
// regroupement, jugement de chaque groupe par le modèle, assemblage de la
// table proposée et du rapport, relecture de la table par le lecteur du
// moteur. Rien n'est écrit sur le disque ; chaque échec finit la campagne
// par une phrase française pour la page. Un appel au modèle raté ne fait
// pas échouer la campagne : son groupe est à vérifier.
//
// Les documents sont lus par vagues sur `fils` fils (0 : les cœurs permis)
// et joints au corpus dans leur ordre : même campagne quel que soit le
// nombre de fils.
//
// Mémoire : le corpus est tenu une fois ; les extraits d'une vague (au plus
// 64 Mio de fichiers, deux documents par fil) sont lâchés dès que leur
// texte y est joint, le corpus dès la moisson faite.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_local.hpp"
#include "inventaire.hpp"
#include "progression.hpp"
#include "vues.hpp"

namespace application::campagne {

namespace fs = std::filesystem;

// Au-delà, le regroupement (toutes les paires) et un appel par groupe
// coûtent cher : la campagne prévient, et continue.
inline constexpr std::size_t kSeuilCout = 1000;
inline constexpr std::uint32_t kParallelesParDefaut = 8;

struct DocumentsALire {
  std::vector<fs::path> documents;  // dans l'ordre des octets des chemins
  std::vector<fs::path> ecartes;    // extension d'aucun format lu
};

// Le premier niveau d'un dossier : fichiers cachés, « .chiffree » et copies
// tus ; « impossible de lire ce dossier : {} », puis « aucun fichier
// lisible… » quand aucun document ne reste.
std::expected<DocumentsALire, std::string> documents_a_lire(const fs::path& dossier);

// La table de saisie lue par le lecteur du moteur, en entrées de la page ;
// son refus tel quel.
std::expected<std::vector<vues::SaisieEntree>, std::string> saisie_depuis_table(std::string_view table);

// Un nom à vérifier par groupe jugé `AVerifier`, dans l'ordre des groupes.
std::vector<vues::VueAVerifier> a_verifier_depuis(const std::vector<inventaire::GroupeJuge>& verdicts);

// Ce que l'utilisateur lit pour un motif de `AVerifier`.
std::string pourquoi_depuis(std::string_view motif);

std::expected<vues::VueInventaire, vues::ErreurCommande> inventorier(
    const fs::path& chemin, std::string_view endpoint, std::string_view modele, std::optional<std::uint32_t> max_jetons,
    const std::optional<std::string>& effort, std::optional<std::uint32_t> paralleles, const inventaire::Arret& arret,
    const std::shared_ptr<pseudonymisation::Progression>& progression,
    client_local::Milieu milieu = client_local::Milieu::systeme(), std::size_t fils = 0);

}  // namespace application::campagne
