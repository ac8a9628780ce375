// Le lot des copies : la file des sources, leurs numéros dans le dossier des
// copies, la copie protégée de chacune, et ses deux pauses (les noms d'hôte
// à garder ou remplacer avant toute copie, les résidus d'une source à
// trancher). Chaque fonction reçoit la session déjà verrouillée par la
// commande qui l'appelle et la garde jusqu'à sa réponse.
//
// Toute la file est numérotée d'une lecture et d'une écriture de la liste
// des copies, avant la première source. Une écriture confirmée par un
// verdict change la liste attestée : l'état de substitution du dossier,
// né de l'ancienne, est oublié et le lot reprend depuis sa première source
// (les copies gardent leurs numéros), pour qu'aucune copie déjà écrite ne
// garde cette écriture en clair.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client_local.hpp"
#include "commandes.hpp"
#include "hote_commandes.hpp"
#include "pseudonymisation/src/horodatage.hpp"
#include "pseudonymisation/src/hotes.hpp"
#include "traitement/protection.hpp"
#include "traitement/sources.hpp"
#include "vues.hpp"

namespace application::lot {

namespace fs = std::filesystem;
template <typename T>
using Issue = std::expected<T, vues::ErreurCommande>;

// Ce qu'un passage du lot reçoit, hors de la session.
struct Execution {
  surface::HoteCommandes* hote = nullptr;
  std::optional<vues::JugeLocal> juge;  // rien : sans assistant
  commandes::Interrupteur stop;
  client_local::Milieu milieu = client_local::Milieu::systeme();
  pseudonymisation::horodatage::Horloge horloge = pseudonymisation::horodatage::horloge_systeme();
  // Fils de la lecture et de la recherche ; 0 : les cœurs permis.
  std::size_t fils = 0;
  // Octets de fichiers par vague ; 0 : kVagueOctets. Fixé par un essai
  // seulement, pour qu'un petit dossier ait plusieurs vagues.
  std::uintmax_t vague_octets = 0;
};

// Les sources de la vague en cours, lues d'avance sur tous les fils, et
// leurs recherches : la copie de chacune, source après source, les reprend.
// Gardées quand le lot s'arrête sur les résidus d'une source, pour que la
// réponse ne relise ni ne recherche les suivantes.
struct Avance {
  std::map<fs::path, traitement::SourceLue> lues;
  std::optional<pseudonymisation::envoi::RecherchesGardees> recherches;
};

struct HotesCollectes {
  std::vector<pseudonymisation::hotes::HoteVu> hotes;  // ordre des octets des noms
  std::vector<std::string> hors_langue;               // ordre des sources
  // Les mots des sources lues, qu'aucun faux nom tiré pendant le lot ne sera.
  std::shared_ptr<const pseudonymisation::correspondance::MotsDuDossier> mots;
};

// Les hôtes des sources françaises (au plus deux extraits distincts
// chacun) et les noms des sources qui ne sont pas en français.
Issue<HotesCollectes> collecter_hotes_sources(std::span<const fs::path> sources,
                                              const pseudonymisation::modele::TableCorrespondance& table,
                                              std::size_t fils = 0, std::uintmax_t vague_octets = 0);

// La vue d'un lot inachevé.
vues::VueLot lot_partiel(const commandes::EtatHote& session, std::string_view message);

// Pourquoi une source reste sans copie.
struct SansCopie {
  // La barrière du français l'a écartée.
  struct PasFrancais {};
  // Illisible, hostile, au-delà d'un plafond, un refus du moteur sans
  // résidu, un tirage impossible, une écriture manquée pour cette copie :
  // le texte de l'échec.
  struct Echec {
    std::string texte;
  };
  // Des résidus qu'aucun verdict ne règle.
  struct Residus {
    std::vector<pseudonymisation::envoi::LigneCahier> lignes;
  };
  std::variant<PasFrancais, Echec, Residus> raison;
};

// Le seul endroit qui décide du sort d'une source que le lot ne peut pas
// copier : elle quitte la file sans copie, garde son numéro, et le lot passe
// à la suivante. Pas en français, son nom rejoint `hors_langue` ; sinon la
// fin du lot la nomme avec sa raison, en français. Rien n'attend plus de
// verdict pour elle.
void ecarter_source(commandes::EtatHote& session, const fs::path& source, SansCopie sans_copie);

// Ce que le lot fait d'un refus du moteur : une pause tant qu'un verdict
// peut régler l'un des résidus, sinon la source n'a pas de copie.
bool se_tranche(const traitement::IssueTraitement::Bloque& bloque);

// La pause d'une source dont les résidus attendent des verdicts ; un arrêt
// demandé pendant le moteur l'emporte.
Issue<vues::VueLot> suspendre(commandes::EtatHote& session, traitement::IssueTraitement::Bloque bloque,
                              const commandes::Interrupteur& stop);

// Note dans la liste des copies ce dont la copie de `source` est faite, une
// fois écrite et ses paires de retour gardées : le lot suivant ne la refait
// pas tant que rien n'a changé. Une note manquée est tue. Sans
// `ecrire_la_liste`, la note reste dans la liste gardée en mémoire, que
// `paquet::ecrire_liste_des_copies` écrira.
void noter_copie(commandes::EtatHote& session, const fs::path& source, const std::string& document,
                 const traitement::IssueTraitement::Ecrit& ecrit, bool ecrire_la_liste = true);

// La file, source après source, jusqu'à une pause, un arrêt, une erreur ou
// la fin. Une source dont aucun verdict ne règlerait les résidus n'est pas
// copiée : la réponse de fin nomme ses passages, à corriger dans la source.
Issue<vues::VueLot> avancer_file(commandes::EtatHote& session, const Execution& execution);

// Le travail de `zozuda_traiter` : un lot neuf sur `chemin` et ses sources.
Issue<vues::VueLot> lancer(commandes::EtatHote& session, const fs::path& chemin, traitement::ListeSources sources,
                           const Execution& execution);

// Une réponse, et une seule, pour chaque hôte attendu.
Issue<pseudonymisation::hotes::DecisionsHotes> assembler_decisions_hotes(
    const std::set<std::string>& attendus, std::span<const vues::DecisionHoteSaisie> decisions);

Issue<vues::VueLot> trancher_hotes(commandes::EtatHote& session, std::span<const vues::DecisionHoteSaisie> decisions,
                                   const Execution& execution);

// Les verdicts sont tous vérifiés avant d'être gardés : un seul fautif n'en
// garde aucun.
Issue<vues::VueLot> trancher(commandes::EtatHote& session, std::span<const vues::VerdictSaisi> verdicts,
                             const fs::path& chemin_table, const Execution& execution);

// Ajoute à la liste attestée les écritures que des verdicts « identite »
// ont confirmées ; vrai quand la liste a changé.
Issue<bool> integrer_identites_confirmees(commandes::EtatHote& session, const fs::path& chemin_table,
                                          const pseudonymisation::horodatage::Horloge& horloge);

// Même écriture : rognées, mêmes octets, les seules lettres A à Z comparées
// sans la casse.
bool meme_graphie(std::string_view a, std::string_view b);

}  // namespace application::lot
