// La copie protégée d'une source : `traiter_un` vérifie que la source est en
// français, s'assure que le dépôt la connaît, bâtit les deux juges du modèle
// de langue quand un modèle est nommé, fait préparer au moteur le texte
// sortant et l'écrit en copie colorée avec son jumeau Markdown. Autour, ce
// dont le lot a besoin pour chaque source et pour les résidus qu'elle rend :
// l'identifiant d'une source au dépôt, les juges, les substituts à colorer,
// les lignes de résidus pour la page et le verdict que le mot de
// l'utilisateur donne à l'une d'elles.
//
// Une source n'est extraite qu'une fois : ses octets sont lus une fois, et
// une source dont l'empreinte est déjà au dépôt n'est pas extraite de
// nouveau (la barrière du français passe alors sur le texte gardé). Un
// identifiant connu ne vaut que si la source n'a pas changé depuis : une
// source modifiée est relue, comme le nouveau document qu'elle est.
//
// Fonctions sans état. Elles s'exécutent sous le verrou de la session, tenu
// par la commande qui les appelle ; rien n'est écrit dans le dossier des
// copies avant que le moteur ait accepté le texte sortant.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "arbitre_llm.hpp"
#include "client_local.hpp"
#include "commandes.hpp"
#include "depot.hpp"
#include "langue.hpp"
#include "pseudonymisation/src/envoi.hpp"
#include "pseudonymisation/src/facade.hpp"
#include "pseudonymisation/src/hotes.hpp"
#include "pseudonymisation/src/remplacement.hpp"
#include "vues.hpp"

namespace application::traitement {

namespace fs = std::filesystem;
namespace envoi = pseudonymisation::envoi;
namespace scan = pseudonymisation::scan;
using pseudonymisation::verdicts_manuels::VerdictManuel;

// L'issue d'une source.
struct IssueTraitement {
  struct Ecrit {
    fs::path source;
    fs::path destination;
    std::optional<fs::path> jumeau;  // seulement s'il existe après l'écriture
    bool fuite_assumee = false;      // un résidu au moins est parti sous « fuite-assumee »
    // Les passages sensibles laissés hors de la copie, et pourquoi (thèmes
    // des règles de sensibilité, chacun une fois).
    std::uint64_t passages_laisses = 0;
    std::vector<std::string> themes_laisses;
    std::uint64_t mots_laisses = 0;  // les mots de ces passages
    // Ce que la source tient hors de son texte courant et que la copie ne
    // porte pas (« notes de l'orateur de 4 diapositives non reprises »).
    std::vector<std::string> parties_non_reprises;
    bool operator==(const Ecrit&) const = default;
  };
  // Le moteur a refusé le texte sortant : les résidus à trancher, s'il y en
  // a, et le texte montré.
  struct Bloque {
    fs::path source;
    std::string document;
    std::vector<envoi::LigneCahier> lignes;
    std::string message;
    bool operator==(const Bloque&) const = default;
  };
  struct Arrete {
    bool operator==(const Arrete&) const = default;
  };

  std::variant<Ecrit, Bloque, Arrete> valeur;

  bool operator==(const IssueTraitement&) const = default;
};

// Le texte qui remplace un refus de conformité du moteur.
inline constexpr std::string_view kJugeRefuse =
    "le module a refusé ce juge. Vérifiez l'adresse de l'assistant dans les réglages — réseau local et tunnel "
    "(SSH, WireGuard) sont permis.";
// Rien du document ne sort, ce qui se dit avant le texte du moteur.
inline constexpr std::string_view kRienACopier =
    "il n’y a rien à copier\u202f: le document est vide, ou chacun de ses passages a une sensibilité haute, que "
    "l’app ne laisse jamais sortir";
inline constexpr std::string_view kAucunModele =
    "REFUS (fail-closed) : aucun modèle de juge déclaré. Nomme-le explicitement — un arbitrage rendu par un modèle "
    "inconnu n'est pas un arbitrage.";

// Libellé d'une variante ; ceux des sortes de constat sont ceux du moteur
// (scan::libelle_type_constat).
std::string_view libelle_variante(scan::VarianteIndexee variante);

// Le message d'un refus du moteur : le sien, ou celui du juge refusé quand
// l'envoi est bloqué et que la barrière de destination refuse l'un des juges.
std::string message_du_refus(const pseudonymisation::Erreur& erreur,
                             std::span<const pseudonymisation::arbitre::ArbitreContextuel* const> juges);

// Les quatre mots de verdict et leur promesse, dans l'ordre de la page.
std::span<const vues::VueEspece> especes();

// La copie protégée d'une source. `document_id` : celui que le lot a gardé
// d'un passage précédent ; `etat_dossier` : les substituts du dossier des
// copies, d'un document au suivant (nul : un état neuf pour ce document).
// Un échec est un texte en français.
std::expected<IssueTraitement, std::string> traiter_un(
    depot::DepotFichiers& depot, const pseudonymisation::facade::TableValidee& table, const fs::path& source,
    const std::optional<std::string>& document_id, const fs::path& destination,
    std::span<const VerdictManuel> verdicts, const pseudonymisation::hotes::DecisionsHotes& decisions_hotes,
    const std::optional<vues::JugeLocal>& juge, std::shared_ptr<pseudonymisation::Progression> progression,
    const std::optional<commandes::Interrupteur>& stop,
    pseudonymisation::remplacement::EtatSubstitutionDossier* etat_dossier,
    const client_local::Milieu& milieu = client_local::Milieu::systeme());

// Ce que le lot prête à la copie d'une source déjà identifiée.
struct AppuiLot {
  // Dérivés de la table et recherches faites d'avance ; nul : aucune.
  envoi::RecherchesGardees* recherches = nullptr;
  // Fils de la recherche d'un grand document ; 0 : les cœurs permis.
  std::size_t fils = 0;
};

// La copie d'une source que `identifier_document` vient d'identifier :
// `traiter_un` sans relire la source.
std::expected<IssueTraitement, std::string> traiter_identifie(
    depot::DepotFichiers& depot, const pseudonymisation::facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, std::span<const VerdictManuel> verdicts,
    const pseudonymisation::hotes::DecisionsHotes& decisions_hotes, const std::optional<vues::JugeLocal>& juge,
    std::shared_ptr<pseudonymisation::Progression> progression, const std::optional<commandes::Interrupteur>& stop,
    pseudonymisation::remplacement::EtatSubstitutionDossier* etat_dossier, const client_local::Milieu& milieu,
    const AppuiLot& appui);

// La substitution d'une source que le lot fait d'avance, sans juge, dans
// l'ordre des sources : le texte et les segments sont ceux que le dépôt
// rendra pour elle. Les verdicts, les décisions, l'état et les recherches
// doivent durer jusqu'à `conclure_en_chaine` ou `defaire`.
std::expected<envoi::PreparationEnChaine, envoi::EchecEnvoi> substituer_en_chaine(
    const pseudonymisation::facade::TableValidee& table, std::string texte,
    std::vector<pseudonymisation::modele::SegmentSource> segments, std::span<const VerdictManuel> verdicts,
    const pseudonymisation::hotes::DecisionsHotes& decisions_hotes,
    pseudonymisation::remplacement::EtatSubstitutionDossier& etat_dossier, envoi::RecherchesGardees& recherches,
    pseudonymisation::Progression& progression, std::size_t fils);

// Ce qu'il faut au balayage d'une source en chaîne pour faire d'avance les
// octets de sa copie et de son jumeau.
envoi::PreparationEnChaine::DemandeDeRendu demande_de_rendu(const pseudonymisation::facade::TableValidee& table,
                                                           const fs::path& destination);

// Le dossier de la copie, créé s'il manque.
std::expected<void, std::string> creer_dossier_des_copies(const fs::path& destination);

// La suite, à son tour, d'une source substituée d'avance puis balayée : ce
// que `traiter_identifie` aurait rendu.
std::expected<IssueTraitement, std::string> conclure_en_chaine(
    depot::DepotFichiers& depot, const pseudonymisation::facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, envoi::PreparationEnChaine preparation,
    std::shared_ptr<pseudonymisation::Progression> progression, const std::optional<commandes::Interrupteur>& stop);

// Une source lue d'avance par le lot : l'empreinte de ses octets et, quand
// le dépôt ne les tenait pas, son extrait ou le refus de sa lecture.
struct SourceLue {
  std::string empreinte;
  std::optional<std::string> au_depot;  // le document qui tenait ces octets
  std::optional<std::expected<langue::Lecture, std::string>> lecture;
};

// Les sources lues d'avance, dans leur ordre, sur au plus `fils` fils (0 :
// les cœurs permis) : chaque extrait est celui qu'`identifier_document` en
// ferait. Rien pour une source qu'il lira lui-même (format inconnu,
// illisible, au-delà du plafond).
std::vector<std::optional<SourceLue>> lire_sources(const depot::DepotFichiers& depot, std::span<const fs::path> sources,
                                                   std::size_t fils);

// L'identifiant au dépôt de la source, qu'elle y soit déjà (identifiant
// connu et source inchangée, ou même empreinte) ou qu'il faille l'ingérer.
// `lue` : ce que le lot en a lu d'avance, qui ne sert que si les octets de
// la source sont encore ceux-là ; son extrait y est pris.
std::expected<std::string, vues::ErreurCommande> identifier_document(depot::DepotFichiers& depot, const fs::path& source,
                                                            const std::optional<std::string>& connu,
                                                            SourceLue* lue = nullptr);

// Un juge pour le sujet 0 (mentions du texte source) ou 1 (constats du texte
// sortant), d'après les réglages de l'assistant.
std::expected<arbitre_llm::ArbitreLlmLocal, std::string> construire_juge(
    const vues::JugeLocal& juge, std::uint8_t sujet, std::shared_ptr<pseudonymisation::Progression> journal,
    const std::optional<commandes::Interrupteur>& stop,
    const client_local::Milieu& milieu = client_local::Milieu::systeme());

// Les textes à colorer dans une copie : pseudonymes de la table puis
// substituts de la carte du document, du plus long au plus court, sans
// doublon voisin ; rien de moins de deux caractères.
std::vector<std::string> substituts_a_marquer(const pseudonymisation::DepotHote& depot,
                                              std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees,
                                              std::string_view document_id);
// Les mêmes, d'après une carte donnée.
std::vector<std::string> substituts_a_marquer(std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees,
                                              std::vector<pseudonymisation::modele::Remplacement> carte);

// Le verdict que le mot de l'utilisateur donne à une ligne de résidu.
std::expected<VerdictManuel, std::string> verdict_depuis_ligne(const envoi::LigneCahier& ligne, std::string_view mot,
                                                               const std::optional<std::string>& motif);

// Une ligne qu'un verdict peut régler : ni identifiant direct ni raison de
// ne pas arbitrer. Les autres ne partent qu'une fois la source corrigée.
bool ligne_reglable(const envoi::LigneCahier& ligne);

// Les lignes de résidus pour la page, avec les verdicts proposés à chacune
// (aucun pour une ligne qui n'est pas réglable).
// `entrees` : celles de la table, pour dire de quelle entrée un mot douteux
// est une forme possible ; vide : on ne le dit pas.
std::vector<vues::VueLigneResidu> lignes_vers_vues(
    std::span<const envoi::LigneCahier> lignes, std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees = {});

// « forme possible de : Jean Petit » (« … ou … » pour plusieurs codes joints
// par « + »), pour un constat que l'utilisateur peut trancher ; rien pour
// un identifiant direct ou un code hors de la table.
std::optional<std::string> forme_possible_de(const envoi::LigneCahier& ligne,
                                             std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees);

}  // namespace application::traitement
