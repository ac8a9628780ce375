// La session que partagent les commandes de la page : le dépôt, la liste en
// relecture ou attestée, la source, la clé de restitution, le dossier des
// copies et l'état du lot en cours.
//
// `EtatPartage` est le seul verrou autour de la session : une commande le
// tient tant qu'elle travaille, et celui du dépôt ne se prend qu'après lui.
// Un verrou ne s'empoisonne pas en C++ : une exception qui sort d'un travail
// libère le verrou en déroulant la pile, et le cadre des commandes
// (surface.hpp) décide de la réponse. `Interrupteur` est le drapeau d'arrêt,
// lu sans verrou.
//
// La table de session (« table.chiffree » du dossier de données) porte la
// liste courante sous la clé de session, qui ne vit qu'en mémoire : rien ne
// la relit, et tant qu'elle existe une nouvelle liste est refusée.
#pragma once

#include <atomic>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "depot.hpp"
#include "hote_app.hpp"
#include "hote_commandes.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/envoi.hpp"
#include "pseudonymisation/src/facade.hpp"
#include "pseudonymisation/src/horodatage.hpp"
#include "pseudonymisation/src/hotes.hpp"
#include "pseudonymisation/src/remplacement/substituts.hpp"
#include "pseudonymisation/src/verdicts_manuels.hpp"
#include "vues.hpp"

namespace application::lot {
struct Avance;
}

namespace application::commandes {

namespace fs = std::filesystem;

struct EtatHote {
  std::unique_ptr<depot::DepotFichiers> depot;

  // Le lot en cours et ses pauses.
  std::vector<fs::path> file;
  std::vector<std::string> ignores;
  std::vector<std::string> hors_langue;
  std::vector<pseudonymisation::envoi::LigneCahier> lignes_residus;
  std::vector<pseudonymisation::verdicts_manuels::VerdictManuel> verdicts;
  std::vector<pseudonymisation::hotes::HoteVu> hotes_vus;
  std::vector<vues::VueEcrit> ecrits;
  std::optional<fs::path> en_cours;
  std::optional<std::string> document_en_cours;
  // Le chemin que le lot a reçu et toutes ses sources, dans l'ordre : les
  // copies vont dans le dossier des copies de ce chemin, et une liste
  // changée en cours de lot le reprend depuis la première.
  std::optional<fs::path> chemin_lot;
  std::vector<fs::path> sources_lot;
  // Les sources déjà copiées par ce lot (un jumeau Markdown n'en fait pas
  // une de plus), pour l'avancement.
  std::size_t ecrits_sources = 0;
  // Ce que dit le lot des sources qu'il a laissées sans copie, faute d'un
  // verdict qui règle leurs résidus : la réponse de fin du lot le porte.
  std::vector<std::string> echecs;
  pseudonymisation::hotes::DecisionsHotes decisions_hotes = pseudonymisation::hotes::DecisionsHotes::vide();
  // Les mots des sources du lot, qu'aucun faux nom tiré pendant le lot pour
  // une mention hors de la liste ne sera.
  std::shared_ptr<const pseudonymisation::correspondance::MotsDuDossier> mots_du_lot;

  // La session.
  std::optional<pseudonymisation::facade::TablePreparee> table_preparee;
  std::optional<pseudonymisation::facade::TableValidee> table_validee;
  std::optional<fs::path> chemin_source;
  std::optional<std::string> phrase;
  std::optional<fs::path> chemin_table_paquet;
  // La liste attestée a gagné une écriture que le dossier des copies n'a pas
  // encore reçue (son écriture a manqué) : la prochaine réponse ou le
  // prochain lot l'y écrit avant toute copie.
  bool table_paquet_en_attente = false;
  // L'état de substitution du dossier des copies, fait depuis la liste
  // attestée ; oublié chaque fois que cette liste change.
  std::optional<pseudonymisation::remplacement::EtatSubstitutionDossier> etat_substitution;
  // Les paires de retour que ce lot a écrites et leur rejeu, pour que la
  // copie suivante n'ajoute que les siennes ; oubliées avec le lot, avec la
  // liste attestée, et au premier échec.
  std::optional<paquet::PairesDuLot> paires_du_lot;
  // Les sources de la vague du lot lues d'avance et leurs recherches,
  // gardées d'un passage du lot au suivant ; oubliées avec le lot et avec
  // la liste attestée.
  std::shared_ptr<lot::Avance> avance_du_lot;
  // L'empreinte de la liste attestée et la table dont elle vient : chaque
  // source du lot la demande, elle ne se refait que si la table change.
  std::optional<std::pair<pseudonymisation::modele::TableCorrespondance, std::string>> empreinte_gardee;
  // La liste des copies du dossier, déchiffrée, telle que ce processus l'a
  // lue ou écrite en dernier : une note de copie ne relit ni ne déchiffre le
  // fichier tant qu'il est celui-là ; oubliée avec le lot.
  std::optional<paquet::ListeDesCopies> liste_des_copies;

  // Une session neuve autour du dépôt ouvert : tout vide, rien de choisi.
  static EtatHote avec_depot(std::unique_ptr<depot::DepotFichiers> depot);

  // Vide l'état du lot ; le dépôt, les tables, la source, la clé et la
  // table du dossier des copies restent.
  void reset_lot();

  // Écrit le lien de session (source et table du dossier des copies) ;
  // l'erreur du lien est rendue telle quelle, la session ne change pas.
  std::expected<void, std::string> persister_lien(const HoteApp& hote) const;

  // Tient à jour les paires de retour du dossier des copies : celles que le
  // dépôt rebâtit pour les documents de ce dossier, fondues dans celles déjà
  // écrites. Sans clé, table du dossier ou liste attestée : rien, sans
  // erreur. Les erreurs de lecture, de fusion et d'écriture sont rendues
  // telles quelles ; rien n'est écrit avant la fusion. Un appel réussi
  // écrit aussi ce qu'un appel manqué n'avait pas écrit.
  std::expected<void, std::string> persister_paires();
  // La même promesse après la copie de `document` : ses seules paires
  // rejouées et fondues dans ce que le lot a déjà écrit, ou, à défaut (rien
  // d'écrit par ce lot, autre clé, autre liste), l'écriture entière.
  std::expected<void, std::string> persister_paires_de(const std::string& document);

  // Pose ou retire la liste attestée ; l'état de substitution du dossier
  // des copies, né de l'ancienne liste, est oublié dans les deux cas.
  void poser_validee(std::optional<pseudonymisation::facade::TableValidee> table);

  // L'état de substitution du dossier des copies pour un lot : fait à la
  // première demande depuis la liste attestée et les paires déjà envoyées
  // dans ce dossier, puis gardé. Refus : pas de liste attestée, de clé ou de
  // table du dossier, ou l'erreur de lecture des paires.
  std::expected<pseudonymisation::remplacement::EtatSubstitutionDossier*, std::string> etat_substitution_du_lot();

  // L'empreinte de la liste attestée (`empreinte_pour_validation`), refaite
  // seulement quand la table a changé depuis la dernière demande ; vide
  // sans liste attestée.
  const std::string& empreinte_liste();
};

// Le verrou unique autour de la session ; les copies partagent la même.
class EtatPartage {
 public:
  explicit EtatPartage(EtatHote etat);

  // Tient le verrou de la session pendant sa vie.
  class Verrou {
   public:
    EtatHote& operator*() const { return *etat_; }
    EtatHote* operator->() const { return etat_; }

   private:
    friend class EtatPartage;
    Verrou(std::mutex& mutex, EtatHote& etat) : verrou_(mutex), etat_(&etat) {}
    std::unique_lock<std::mutex> verrou_;
    EtatHote* etat_;
  };

  Verrou verrouiller() const;

 private:
  struct Partage {
    std::mutex mutex;
    EtatHote etat;
  };
  std::shared_ptr<Partage> partage_;
};

// Le drapeau d'arrêt partagé, baissé au départ.
class Interrupteur {
 public:
  void lever() const {
    std::lock_guard garde(*bascule_);
    drapeau_->store(true, std::memory_order_seq_cst);
    levees_->fetch_add(1, std::memory_order_seq_cst);
  }
  // Les arrêts demandés jusqu'ici : pris quand une commande arrive, avant
  // qu'elle attende un fil ou la session.
  std::uint64_t levees() const { return levees_->load(std::memory_order_seq_cst); }
  // Baisse le drapeau au départ d'un long travail, sauf si un arrêt a été
  // demandé depuis que sa commande est arrivée (`levees` d'alors) : Stop
  // pressé pendant qu'elle attendait l'arrête dès son départ.
  void baisser(std::uint64_t levees_a_l_appel) const {
    std::lock_guard garde(*bascule_);
    if (levees_->load(std::memory_order_seq_cst) == levees_a_l_appel) drapeau_->store(false, std::memory_order_seq_cst);
  }
  bool leve() const { return drapeau_->load(std::memory_order_seq_cst); }
  // Le drapeau lui-même, en lecture, pour les travaux qui le suivent.
  std::shared_ptr<const std::atomic<bool>> drapeau() const { return drapeau_; }
  // Vrai tant que le drapeau est levé : pour les longs travaux, qui le
  // baissent à leur départ.
  std::function<bool()> arret() const {
    return [d = drapeau_] { return d->load(std::memory_order_seq_cst); };
  }
  // Vrai dès qu'un arrêt est demandé après `levees_a_l_appel`, le drapeau
  // fût-il déjà levé : pour les vérifications de l'assistant, qui ne le
  // baissent pas.
  std::function<bool()> arret_a_venir(std::uint64_t levees_a_l_appel) const {
    return [l = levees_, n = levees_a_l_appel] {
      return l->load(std::memory_order_seq_cst) != n;
    };
  }

 private:
  std::shared_ptr<std::atomic<bool>> drapeau_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<std::uint64_t>> levees_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::mutex> bascule_ = std::make_shared<std::mutex>();
};

// Le chemin de la table de session, dans le dossier de données (créé au
// besoin) : erreurs de `lien::racine_app`.
std::expected<fs::path, std::string> chemin_table(const HoteApp& hote);

// Efface la table de session ; sans rien au chemin, ne fait rien.
// « impossible d'effacer la table de session : {} ».
std::expected<void, std::string> oublier_scratch(const fs::path& chemin);

// --- La liste et ses vues -------------------------------------------------

// « feminin », « masculin » ou « inconnu », au caractère près ; sinon
// « genre inconnu : {} ».
std::expected<pseudonymisation::modele::Genre, std::string> genre_depuis(std::string_view mot);

// Une entrée de la page en entrée du moteur : formes rognées, blanches
// écartées, code rogné, catégorie et genre exacts ; le premier défaut est
// le refus.
std::expected<pseudonymisation::saisie::EntreeSaisie, std::string> convertir_saisie(const vues::SaisieEntree& saisie);

// La vue d'une table, sans rien de la session.
vues::VueRelecture vue_depuis_table(std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees,
                                    std::span<const pseudonymisation::facade::AlerteProche> alertes,
                                    std::span<const std::vector<std::string>> conflits, bool attestee);

// Remplace les quatre clés de session de la vue (source, clé prête,
// indice, dossier des copies).
vues::VueRelecture completer_vue(const EtatHote& session, vues::VueRelecture vue);

// Le dossier de la table du dossier des copies, sinon le dossier des
// copies qu'aurait la source, sinon rien.
std::optional<std::string> chemin_copies_etat(const EtatHote& session);

// L'état des écrans tel que la session le montre.
vues::EtatEcran etat_ecran(const EtatHote& session);

template <typename T>
using Issue = std::expected<T, vues::ErreurCommande>;

// Les commandes de la liste. `mode` est celui des faux noms : réalistes
// pour la page.
Issue<vues::VueRelecture> zozuda_preparer(const HoteApp& hote, const EtatPartage& etat,
                                          std::span<const vues::SaisieEntree> entrees,
                                          pseudonymisation::modele::ModeSubstituts mode =
                                              pseudonymisation::modele::ModeSubstituts::Realistes);
Issue<vues::VueRelecture> zozuda_retirer(const EtatPartage& etat, std::string_view code);
Issue<vues::VueRelecture> zozuda_imposer_substitut(const EtatPartage& etat, std::string_view code,
                                                   std::string_view substitut);
// `indice` absent laisse l'indice du dossier tel quel ; blanc, l'efface.
Issue<vues::VueRelecture> zozuda_attester(const HoteApp& hote, const EtatPartage& etat,
                                          const pseudonymisation::horodatage::Horloge& horloge,
                                          std::string_view chemin, std::string_view phrase,
                                          std::string_view confirmation, const std::optional<std::string>& indice);

// Les commandes de la session, de la source et du dossier des copies.
vues::EtatEcran zozuda_etat(const EtatPartage& etat);
// Rien quand la session ne tient aucune liste.
Issue<std::optional<vues::VueRelecture>> zozuda_reprendre(const HoteApp& hote, const EtatPartage& etat);
Issue<std::string> zozuda_poser_source(const HoteApp& hote, const EtatPartage& etat, std::string_view chemin);
Issue<void> zozuda_poser_phrase(const EtatPartage& etat, std::string_view phrase);
Issue<vues::VueRelecture> zozuda_charger_paquet(const HoteApp& hote, const EtatPartage& etat, std::string_view chemin,
                                                std::string_view phrase);
Issue<std::optional<std::string>> zozuda_lire_indice(std::string_view chemin);
Issue<bool> zozuda_source_a_une_table(std::string_view chemin);
Issue<bool> zozuda_lier_paquet_du_dossier(const EtatPartage& etat);

// --- Restituer, ouvrir, réglages -------------------------------------------

// Les vrais noms remis dans les documents revenus, sous la table et la clé
// désignées ; la session ne prête que son dépôt (les paires de ses seuls
// documents de ce dossier des copies).
Issue<vues::VueRendu> zozuda_rendre(const EtatPartage& etat, std::string_view chemin, std::string_view phrase);
// Un fichier ordinaire, par l'application par défaut du bureau.
Issue<void> zozuda_ouvrir(surface::HoteCommandes& hote, std::string_view chemin);
// Le dossier du chemin (lui-même pour un dossier), par « xdg-open » attendu.
Issue<void> zozuda_reveler(surface::HoteCommandes& hote, std::string_view chemin);
// Le dossier que `zozuda_reveler` montre : le chemin rogné, rendu absolu
// (jamais commencé par « - »), lui-même s'il est un dossier, sinon son
// parent ; « introuvable : {} ».
Issue<fs::path> dossier_a_reveler(std::string_view chemin);
// Le refus quand l'ouvreur du bureau n'a trouvé aucun programme pour ce dossier.
std::string refus_reveler(const fs::path& dossier);
// Le fichier dans l'éditeur « calvendre », sans l'attendre.
Issue<void> zozuda_ouvrir_dans_editeur(surface::HoteCommandes& hote, std::string_view chemin);
std::string zozuda_notice();
Issue<vues::JugeLocal> zozuda_juge(const HoteApp& hote);
// Normalise puis enregistre ; `exiger_modele` refuse un nom d'assistant vide.
Issue<vues::JugeLocal> enregistrer_juge(const HoteApp& hote, const vues::JugeLocal& juge, bool exiger_modele);

// Lève le drapeau d'arrêt ; ne prend pas la session.
void zozuda_interrompre(const Interrupteur& stop);

// Nouveau traitement : efface la table de session, vide le dépôt, oublie
// les listes, la source, la clé et la table du dossier des copies, puis
// efface le lien. Le dossier des copies et les réglages restent.
std::expected<void, std::string> zozuda_recommencer(const HoteApp& hote, const EtatPartage& etat);

}  // namespace application::commandes
