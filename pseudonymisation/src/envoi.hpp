// La préparation du texte sortant d'un document, dernière barrière avant
// qu'une copie protégée soit écrite.
//
// `preparer_envoi_arbitre` lit le texte et les segments d'un document du
// dépôt, remplace chaque mention et chaque identifiant direct, ne garde que
// les segments qui peuvent quitter le poste (un segment `haute` ne part que
// sous une dérogation relue), balaie le texte sortant à la recherche de ce
// qui resterait en clair, le soumet au juge et aux verdicts de l'opérateur,
// écrit le substitut des identités qu'il confirme, et ne consigne au dépôt
// (pseudonymisation puis entrée du journal) que si tout a passé. Ce dont il
// ne peut pas répondre bloque le document par un refus en français ; un
// refus du verdict final porte les constats qui restent. La table n'est
// jamais changée.
//
// Les numéros de téléphone coupés courts que le détecteur voit dans le texte
// sortant ne partent pas en silence : ils comptent parmi les constats, comme
// un téléphone en clair. Une dérogation ne vaut que pour le document dont
// elle nomme un segment ; les autres ne le concernent pas.
//
// Tout s'exécute sur le fil de l'appelant, hors la recherche des noms (sur
// plusieurs fils sans juge des mentions) et le balayage d'un traitement de
// plusieurs documents (`preparer_envois_arbitres`) ; l'appelant sérialise le
// dépôt, que seul son fil touche.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arbitre.hpp"
#include "depot_hote.hpp"
#include "erreur.hpp"
#include "gazetteer/index.hpp"
#include "horodatage.hpp"
#include "hotes.hpp"
#include "modele.hpp"
#include "progression.hpp"
#include "remplacement.hpp"
#include "scan.hpp"
#include "sortie_locale.hpp"
#include "verdicts_manuels.hpp"

namespace pseudonymisation::facade {
class TableValidee;
}

namespace pseudonymisation::envoi {

using scan::BilanArbitrageConstats;
using scan::ConstatScan;
using verdicts_manuels::BilanVerdictsManuels;
using verdicts_manuels::VerdictManuel;

class RecherchesGardees;

// Ce que l'appelant prête pour une préparation.
struct ContexteEnvoi {
  std::span<const VerdictManuel> verdicts;
  const arbitre::ArbitreContextuel* juge_mentions = nullptr;  // mentions douteuses du texte source
  const arbitre::ArbitreContextuel* juge_constats = nullptr;  // constats du texte sortant
  const hotes::DecisionsHotes* hotes = nullptr;
  // Substituts d'un dossier de copies, d'un document au suivant ; nul : un
  // état neuf pour ce seul document.
  remplacement::EtatSubstitutionDossier* etat_dossier = nullptr;
  // Les dérivés de la table et les recherches faites d'avance par un lot ;
  // nul : tout se fait ici. Sous une autre table ou d'autres seuils, rien
  // n'en sert ; une recherche ne sert qu'au même texte et aux mêmes segments,
  // et une fois : la préparation la prend.
  RecherchesGardees* recherches = nullptr;
};

// Où un segment inclus est tombé : dans le texte sortant et dans le texte
// pseudonymisé entier du document (caractères, fin exclue).
struct TrancheSortante {
  std::uint64_t debut_sortie = 0;
  std::uint64_t fin_sortie = 0;
  std::uint64_t debut_zozuda = 0;
  std::uint64_t fin_zozuda = 0;

  bool operator==(const TrancheSortante&) const = default;
};

// Un remplacement ambigu, à revoir par l'opérateur.
struct LigneRevue {
  std::string code;
  std::string surface;   // caractères source du remplacement
  std::string contexte;  // phrase autour, dans le texte source
  std::uint64_t ordre = 0;
  bool hors_envoi = false;  // dans un segment qui ne part pas

  bool operator==(const LigneRevue&) const = default;
};

// Le paquet sortant d'une préparation acceptée. Sa base est ce que le dépôt
// lit pour marquer l'envoi effectué.
// Les débuts des échecs d'écriture du livrable et de son jumeau.
inline constexpr std::string_view kEcritureTexteSortant = "écriture du texte sortant : ";
inline constexpr std::string_view kEcritureJumeau = "écriture du jumeau markdown : ";

// La raison d'un segment exclu que nulle règle ne marque : classé sensible
// à la relecture.
inline constexpr std::string_view kJugeSensible = "jugé sensible à la relecture";

struct BordereauEnvoi : modele::BordereauEnvoi {
  std::vector<LigneRevue> lignes_revue;  // triées par ordre
  BilanVerdictsManuels bilan_verdicts;
  BilanArbitrageConstats bilan_arbitrage;  // de la dernière passe
  std::uint64_t nb_ambigus_envoyes = 0;
  std::uint64_t nb_non_resolus_envoyes = 0;
  // Pourquoi les `entree.nb_segments_exclus` segments sont restés hors du
  // texte : chaque raison une fois, thèmes dans l'ordre des lexiques, puis
  // « débrief hors-cadre », puis kJugeSensible.
  std::vector<std::string> themes_exclus;
  // Les mots de ces segments, dans le texte source.
  std::uint64_t mots_exclus = 0;

  // Les octets du livrable et de son jumeau Markdown, faits d'avance sur un
  // autre fil (PreparationEnChaine::balayer) pour un format et des
  // substituts : l'écriture les reprend quand ce sont les siens.
  struct Rendu {
    modele::FormatSource format = modele::FormatSource::txt;
    std::vector<std::string> substituts;
    std::string livrable;
    std::optional<std::string> markdown;
  };
  std::shared_ptr<const Rendu> rendu;

  // Le livrable coloré au format que nomme l'extension de la sortie (texte
  // brut sans extension connue), puis son jumeau Markdown à côté (même
  // chemin, extension "md"). Le jumeau ne peut revenir ni au livrable ni au
  // document source : vérifié avant toute écriture. Chaque fichier passe par
  // un temporaire renommé sur sa cible ; un échec du jumeau laisse le
  // livrable écrit.
  Resultat<void> ecrire_en_zone_locale_marque(const sortie_locale::SortieLocale& sortie,
                                              const std::vector<std::string>& substituts) const;

  // La même écriture ; son échec dit aussi, quand le système a refusé
  // d'écrire un des deux fichiers, lequel et pourquoi.
  struct EchecEcriture {
    Erreur erreur;
    struct Fichier {
      std::filesystem::path chemin;
      std::string cause_systeme;
    };
    std::optional<Fichier> fichier;
  };
  std::expected<void, EchecEcriture> ecrire_en_zone_locale_marque_detaille(
      const sortie_locale::SortieLocale& sortie, const std::vector<std::string>& substituts) const;
};

// Une ligne du cahier des résidus, par constat bloquant.
struct LigneCahier {
  std::optional<scan::VarianteIndexee> variante;
  std::string code;  // codes du constat joints par « + »
  std::string surface;
  std::string contexte;
  std::string empreinte_contexte;  // celle qu'un verdict doit citer
  std::optional<std::string> raison_non_arbitrable;  // identifiants directs seulement
  std::optional<std::string> origine;                // libellé de la variante, s'il y en a une
  scan::TypeConstat type_constat = scan::TypeConstat::FormeComplete;

  bool operator==(const LigneCahier&) const = default;
};

// Ce qui bloque un texte sortant : les constats restants et le texte auquel
// leurs portées renvoient.
struct ResiduBloquant {
  std::vector<ConstatScan> constats;
  std::string texte;

  std::vector<LigneCahier> lignes() const;
};

struct EchecEnvoi {
  Erreur erreur;
  BilanVerdictsManuels bilan_verdicts;  // rempli seulement quand le verdict final refuse
  std::optional<ResiduBloquant> residu;

  // Bilan vide, aucun résidu.
  EchecEnvoi(Erreur e) : erreur(std::move(e)) {}  // NOLINT: conversion voulue
  EchecEnvoi(Erreur e, BilanVerdictsManuels bilan, std::optional<ResiduBloquant> r)
      : erreur(std::move(e)), bilan_verdicts(std::move(bilan)), residu(std::move(r)) {}

  // L'affichage de l'erreur, rien d'autre.
  std::string affichage() const { return erreur.affichage(); }
};

using ResultatEnvoi = std::expected<BordereauEnvoi, EchecEnvoi>;

struct ReglagesTraitement {
  // Fils de la recherche et du balayage ; 0 : les cœurs de la machine.
  std::size_t fils = 0;
  // Un document seul : le texte que chaque fil de sa recherche prend au
  // moins (chaque fil y tient sa mémoire de recherche).
  std::size_t octets_par_fil = std::size_t{512} << 10;
};

// `fournisseur` : le destinataire déclaré, consigné tel quel ; `derogations`
// : celles de la table, dans son ordre. Sans juge des mentions, la
// recherche des noms se fait zone par zone (un segment non vide chacune)
// sur au plus `reglages.fils` fils (un par `octets_par_fil` de texte) avec
// le même index, puis la substitution lit les
// zones dans leur ordre : rien n'est remplacé à cheval sur deux segments, et
// le texte sortant, la carte et les résidus sont ceux d'une recherche sur un
// seul fil.
ResultatEnvoi preparer_envoi_arbitre(DepotHote& depot, const facade::TableValidee& table,
                                     std::string_view document_id, std::string_view fournisseur,
                                     std::span<const modele::DerogationSegment> derogations,
                                     const gazetteer::SeuilsGazetteer& seuils, const ContexteEnvoi& contexte,
                                     Progression& progression, const ReglagesTraitement& reglages = {});

// Même préparation, datée par `horloge` (identifiant et date de l'entrée).
ResultatEnvoi preparer_envoi_arbitre(DepotHote& depot, const facade::TableValidee& table,
                                     std::string_view document_id, std::string_view fournisseur,
                                     std::span<const modele::DerogationSegment> derogations,
                                     const gazetteer::SeuilsGazetteer& seuils, const ContexteEnvoi& contexte,
                                     Progression& progression, const horodatage::Horloge& horloge,
                                     const ReglagesTraitement& reglages = {});

// --- Un traitement de plusieurs documents ---------------------------------

// Les documents d'un traitement, dans l'ordre donné, comme autant d'appels
// à `preparer_envoi_arbitre` sous le même contexte et le même état de
// dossier : mêmes textes sortants, mêmes cartes, mêmes substituts, mêmes
// refus, quel que soit le nombre de fils. Ce qui ne dépend que de la table
// est fait une fois ; la recherche des noms de chaque zone et le balayage
// de chaque texte sortant se font sur tous les fils, chacun avec sa propre
// mémoire ; la substitution et le dépôt restent sur le fil de l'appelant,
// document après document. Un juge est toujours appelé depuis le fil
// appelant : avec un juge des mentions, la recherche reste à la
// substitution ; avec un juge des constats, le balayage reste sériel. Un
// résultat par document, dans l'ordre.
std::vector<ResultatEnvoi> preparer_envois_arbitres(DepotHote& depot, const facade::TableValidee& table,
                                                    std::span<const std::string> documents,
                                                    std::string_view fournisseur,
                                                    std::span<const modele::DerogationSegment> derogations,
                                                    const gazetteer::SeuilsGazetteer& seuils,
                                                    const ContexteEnvoi& contexte, Progression& progression,
                                                    const ReglagesTraitement& reglages);

std::vector<ResultatEnvoi> preparer_envois_arbitres(DepotHote& depot, const facade::TableValidee& table,
                                                    std::span<const std::string> documents,
                                                    std::string_view fournisseur,
                                                    std::span<const modele::DerogationSegment> derogations,
                                                    const gazetteer::SeuilsGazetteer& seuils,
                                                    const ContexteEnvoi& contexte, Progression& progression,
                                                    const ReglagesTraitement& reglages,
                                                    const horodatage::Horloge& horloge);

// --- Un lot qui enchaîne lui-même les temps d'une préparation -------------

// Une préparation en trois temps, pour un lot qui les enchaîne : la
// substitution (`substituer`, fil de l'appelant, documents dans l'ordre),
// l'assemblage et le balayage du texte sortant (`balayer`, tout fil, sans
// juge des constats), la consignation (`consigner`, fil de l'appelant, dans
// l'ordre). Mêmes textes, cartes, refus et étapes que
// `preparer_envoi_arbitre` ; le texte et les segments sont ceux que le
// dépôt rendra pour le document, dont l'identifiant n'est dit qu'à la
// consignation. Ce que la substitution ajoute à l'état du dossier reste
// noté jusque-là : `defaire` le retire (ceux substitués après lui défaits
// d'abord) et rend sa recherche aux recherches gardées. Le contexte, l'état
// du dossier et les recherches doivent durer jusqu'à la consignation.
class PreparationEnChaine {
 public:
  PreparationEnChaine(PreparationEnChaine&&) noexcept;
  PreparationEnChaine& operator=(PreparationEnChaine&&) noexcept;
  ~PreparationEnChaine();

  // Sous les dérivés des recherches gardées, qui doivent valoir pour la
  // table ; la recherche gardée du texte y est prise.
  static std::expected<PreparationEnChaine, EchecEnvoi> substituer(
      const facade::TableValidee& table, std::string texte, std::vector<modele::SegmentSource> segments,
      std::string_view fournisseur, std::span<const modele::DerogationSegment> derogations,
      const ContexteEnvoi& contexte, RecherchesGardees& recherches, Progression& progression,
      const ReglagesTraitement& reglages = {});

  // Ce qu'il faut pour faire d'avance les octets de la copie : son format,
  // son jumeau Markdown, et les substituts à marquer d'après la carte du
  // document.
  struct DemandeDeRendu {
    modele::FormatSource format = modele::FormatSource::txt;
    bool jumeau = false;
    std::function<std::vector<std::string>(const std::vector<modele::Remplacement>&)> substituts;
  };

  // Une fois, sur n'importe quel fil ; avec une demande, les octets de la
  // copie d'un document accepté sont faits aussi.
  void balayer(const DemandeDeRendu* rendu = nullptr);
  // Le document refusé s'il doit l'être, sinon consigné au dépôt ; l'état
  // du dossier garde alors ce que la substitution y a mis.
  ResultatEnvoi consigner(DepotHote& depot, std::string_view document_id, Progression& progression,
                          const horodatage::Horloge& horloge = horodatage::horloge_systeme()) &&;
  void defaire();

  const std::string& texte() const;
  const std::vector<modele::SegmentSource>& segments() const;

 private:
  struct Interne;
  explicit PreparationEnChaine(std::unique_ptr<Interne> interne);
  std::unique_ptr<Interne> interne_;
};

// --- Recherches faites d'avance, gardées d'un appel à l'autre --------------

// Les dérivés d'une table, faits une fois, et la recherche des noms et des
// identifiants directs de documents, faite d'avance sur plusieurs fils et
// gardée jusqu'à son emploi : la préparation d'un de ces documents
// (ContexteEnvoi::recherches) la prend au lieu de chercher, et
// rend ce qu'elle aurait rendu sans elle. Une recherche est rangée sous
// l'empreinte du texte et ne sert qu'aux mêmes segments ; sous une autre
// table, rien ne sert. Sans juge des mentions seulement : un juge tranche
// pendant la recherche, sur le fil de l'appelant.
class RecherchesGardees {
 public:
  RecherchesGardees(const modele::TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils);

  // Le texte et les segments d'un document, tels que le dépôt les rendra.
  struct Document {
    std::string_view texte;
    std::vector<remplacement::Frontiere> frontieres;
  };

  bool vaut_pour(const modele::TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils) const;
  // Cherche chaque document qui n'a pas déjà sa recherche, sur au plus
  // `fils` fils (0 : les cœurs permis). Un seul appel à la fois ; les
  // autres opérations peuvent venir d'un autre fil pendant ce temps.
  void chercher(std::span<const Document> documents, std::size_t fils);
  // La recherche gardée de ce texte et de ces segments, retirée de la
  // garde ; rien sinon.
  // `cle` reçoit l'empreinte du texte, qui sert à la `remettre`.
  std::optional<remplacement::RechercheDocument> prendre(std::string_view texte,
                                                         const std::vector<remplacement::Frontiere>& frontieres,
                                                         std::string* cle = nullptr);
  // Une recherche prise rendue à la garde, comme avant sa prise.
  void remettre(std::string cle, const std::vector<remplacement::Frontiere>& frontieres,
                remplacement::RechercheDocument recherche);
  std::size_t gardees() const;
  void oublier();
  const remplacement::DerivesDeTable& derives() const { return derives_; }

 private:
  struct Gardee {
    std::vector<remplacement::Frontiere> zones;
    remplacement::RechercheDocument recherche;
  };
  std::string empreinte_table_;
  // La table des dérivés : un lot redemande pour chaque source si elle vaut
  // encore, et la comparer coûte bien moins que refaire son empreinte.
  modele::TableCorrespondance table_;
  remplacement::DerivesDeTable derives_;
  // La garde se remplit sur le fil qui cherche la vague suivante pendant
  // que le lot y prend et y rend : sous ce verrou. Les dérivés ne
  // changent pas.
  std::unique_ptr<std::mutex> verrou_ = std::make_unique<std::mutex>();
  std::map<std::string, Gardee, std::less<>> gardees_;  // par empreinte du texte
};

// --- Identités confirmées --------------------------------------------------

// Un substitut écrit sur un constat confirmé, portée dans le texte sortant.
struct SubstitutionForcee {
  std::string substitut;
  std::string surface;
  std::string code;
  std::uint64_t debut = 0;
  std::uint64_t fin = 0;

  bool operator==(const SubstitutionForcee&) const = default;
};

struct TexteForce {
  std::string texte;
  std::vector<SubstitutionForcee> forcees;  // début le plus tardif d'abord
};

// Écrit le substitut de chaque identité confirmée ; de deux portées qui se
// chevauchent, la plus longue reste. Inscrit leur nombre au bilan.
std::expected<TexteForce, EchecEnvoi> forcer_identites_confirmees(std::string texte,
                                                                  std::vector<ConstatScan> confirmees,
                                                                  const modele::TableCorrespondance& table,
                                                                  BilanVerdictsManuels& bilan);

// Reporte les substituts forcés dans le texte pseudonymisé entier et sa
// carte, pour que les paires de retour les connaissent ; une portée qui ne
// se relit pas telle quelle dans la source n'y est pas reportée.
void reporter_forces_sur_la_carte(modele::TexteZozudanymise& zozudanymise, std::string_view source,
                                  std::span<const TrancheSortante> tranches,
                                  std::span<const SubstitutionForcee> forcees);

}  // namespace pseudonymisation::envoi
