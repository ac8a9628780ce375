// Ce qui s'écrit à la place d'une cible une fois trouvée : substituts des
// identifiants directs (étiquette en mode codes, valeur fictive en mode
// réalistes), pseudonymes des formes qu'aucune entrée ne résout, adaptation
// d'un substitut écrit dans un nom d'hôte, article élidé gardé devant, choix
// entre nom complet, prénom seul et nom seul, refus des codes de table qui
// se confondraient avec les codes réservés.
//
// Une valeur réelle reçoit un seul substitut dans tout un dossier de copies,
// et un substitut ne sert qu'à une valeur : `EtatSubstitutionDossier` porte
// pour cela les tirages par espèce, les étiquettes et leurs compteurs, et le
// mémo des formes non résolues, d'un document au suivant. L'appelant le crée
// pour une table et le garde le temps d'un dossier. Tout tourne sur le fil
// de l'appelant ; un état n'est jamais partagé entre deux fils.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "correspondance/tirage.hpp"
#include "erreur.hpp"
#include "gazetteer/index.hpp"
#include "modele/table.hpp"
#include "regex_fr.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::remplacement {

using modele::CategorieCorrespondance;
using modele::EntreeCorrespondance;
using modele::TableCorrespondance;
using modele::Zozudanyme;
using regex_fr::NatureMotif;

// Code réservé d'une espèce ("tel", "mail", "site", "iban", "siret",
// "siren", "nir") et mot de ses étiquettes ("TELEPHONE"…).
std::string_view code_reserve(NatureMotif nature);
std::string_view mot_etiquette(NatureMotif nature);
// L'espèce d'un code réservé ; rien pour un code de table.
std::optional<NatureMotif> nature_depuis_code(std::string_view code);

struct FormesPrises;

// Ce qu'un document ajoute à l'état du dossier, défait dans l'ordre inverse
// s'il échoue : l'état n'avance que si le document aboutit, sans être copié
// pour chaque document (ses ensembles grandissent avec le dossier).
class JournalEtat {
 public:
  JournalEtat() = default;
  JournalEtat(const JournalEtat&) = delete;
  JournalEtat& operator=(const JournalEtat&) = delete;

  void noter(std::function<void()> annulation) { annulations_.push_back(std::move(annulation)); }
  void annuler() {
    for (auto it = annulations_.rbegin(); it != annulations_.rend(); ++it) (*it)();
    annulations_.clear();
  }
  void oublier() { annulations_.clear(); }
  // Ce journal continue celui-là : ses annulations y passent, à la suite.
  void verser_dans(JournalEtat& autre) {
    for (auto& a : annulations_) autre.annulations_.push_back(std::move(a));
    annulations_.clear();
  }

 private:
  std::vector<std::function<void()>> annulations_;
};

// Pseudonymes des formes non résolues et étiquettes des identifiants.
struct PoolInconnus {
  std::map<std::string, Zozudanyme, std::less<>> memo;  // forme → pseudonyme donné
  correspondance::Interdits interdits;
  std::map<std::string, std::string, std::less<>> jetons;      // "MOT:valeur" → étiquette
  std::map<std::string, std::uint64_t, std::less<>> compteurs;  // mot → dernier numéro
  std::uint64_t graine = 0;
  modele::ModeSubstituts mode = modele::ModeSubstituts::Realistes;

  static PoolInconnus nouveau(const TableCorrespondance& table);

  // Même forme, même pseudonyme ; un échec du tirage ne change rien. Avec
  // un journal, ce qui change y est noté.
  Resultat<Zozudanyme> tirer(const scan::IndexScan& index, std::string_view forme, CategorieCorrespondance categorie,
                             JournalEtat* journal = nullptr);
  // [MOT_N], N compté par mot depuis 1 ; même valeur, même étiquette.
  std::string jeton_motif(std::string_view mot, std::string_view valeur, JournalEtat* journal = nullptr);
};

// Les parties locales de courriel faites des noms d'une personne de la table
// (« paul.durand », « p.durand », « durand.paul », sans accents) → la même
// forme faite de son faux nom. Une clé que deux personnes partagent n'y est
// pas. Faite une fois d'une table, ensuite seulement lue.
struct CourrielsDesPersonnes {
  std::map<std::string, std::string, std::less<>> par_cle;  // « a.b » → partie locale fausse, séparateur « . »

  static CourrielsDesPersonnes depuis_table(const TableCorrespondance& table);
  // Le faux courriel d'une adresse faite des noms d'une personne ; rien
  // pour une autre adresse.
  std::optional<std::string> pour(std::string_view adresse) const;
};

// Ce qui doit survivre d'un document à l'autre d'un même dossier.
struct EtatSubstitutionDossier {
  PoolInconnus pool;
  regex_fr::TirageSubstituts telephones;
  regex_fr::TirageSubstituts ibans;
  regex_fr::TirageSubstituts siret_siren;  // une seule espèce : leurs substituts partagent les chiffres
  regex_fr::TirageSubstituts nirs;
  std::string empreinte_table;  // la table d'où l'état est né
  // Substituts déjà envoyés dans ce dossier, repris de ses paires de retour
  // (`semer_depuis_paires`) : « mail: », « site: » ou « nom: » suivi de la
  // forme de la valeur → le substitut écrit. Consultés avant tout tirage.
  std::map<std::string, std::string, std::less<>> semes;
  // Les faux courriels déjà donnés dans ce dossier : deux adresses réelles
  // n'en reçoivent jamais un même.
  std::set<std::string, std::less<>> courriels_donnes;
  // Fait au premier courriel, partagé par les copies de l'état.
  std::shared_ptr<const CourrielsDesPersonnes> courriels_des_personnes;
  // Fait à la première forme mal écrite, partagé de même.
  std::shared_ptr<const FormesPrises> formes_prises;
  // L'index qui dit d'un hôte s'il est le nom d'une organisation de la
  // table, fait au premier hôte, partagé de même.
  std::shared_ptr<const gazetteer::Gazetteer> index_des_hotes;
  // Les substituts des mentions partielles d'une organisation (« Générale »,
  // « Eaux » pour « Société Générale des Eaux ») et des mentions d'une
  // personne (« Marie Martin », « Marie Lefort ») : code, « \x1f », forme
  // normalisée du substitut → forme normalisée de la surface qui l'a reçu
  // la première. Deux surfaces distinctes n'en partagent jamais un : le
  // rendu redonne à chacune la sienne.
  std::map<std::string, std::string, std::less<>> parties_prises;
  // Le journal du document en cours de substitution, s'il y en a un ; une
  // copie de l'état n'en a pas.
  struct JournalEnCours {
    JournalEtat* journal = nullptr;
    JournalEnCours() = default;
    JournalEnCours(const JournalEnCours&) noexcept {}
    JournalEnCours& operator=(const JournalEnCours&) noexcept { return *this; }
  } en_cours;

  static EtatSubstitutionDossier nouveau(const TableCorrespondance& table);

  // Un état né d'une autre table garde des interdits périmés : un nom tiré
  // pourrait redonner un pseudonyme de la nouvelle table.
  Resultat<void> verifier_table(const TableCorrespondance& table) const;
  // Même vérification sur l'empreinte déjà calculée de la table.
  Resultat<void> verifier_empreinte(std::string_view empreinte) const;

  // Le substitut semé pour une mention non résolue, de forme normalisée
  // donnée.
  const std::string* seme_pour_nom(std::string_view normalise) const;

  // Les mots des sources du lot : un faux nom tiré pour une mention hors de
  // la liste n'en sera aucun, comme ceux de la liste (« l'arbre de Noël »
  // rendrait sinon, au retour, un nom réel). Sans mots, rien n'est écarté.
  void poser_mots_des_sources(std::shared_ptr<const correspondance::MotsDuDossier> mots);
};

// Le code de l'organisation de la table dont l'hôte est le nom, s'il y en a
// une (l'index est fait une fois dans l'état).
std::optional<std::string> organisation_de_l_hote(std::string_view hote, const TableCorrespondance& table,
                                                  EtatSubstitutionDossier& etat);

// Substitut d'un identifiant détecté, selon le mode de la table. L'hôte
// d'une organisation de la table reçoit, en mode réaliste, un hôte fait de
// son faux nom (un seul par hôte réel ; pris par un autre, un hôte tiré).
Resultat<std::string> substitut_motif(NatureMotif nature, std::string_view surface, const TableCorrespondance& table,
                                      const scan::IndexScan& index, EtatSubstitutionDossier& etat);
// Même calcul, l'espèce lue dans le code stocké ("mail" pour tout code
// inconnu).
Resultat<std::string> recomputer_substitut_motif(std::string_view code, std::string_view surface,
                                                 const TableCorrespondance& table, const scan::IndexScan& index,
                                                 EtatSubstitutionDossier& etat);

// Substitut à écrire quand la cible fait partie d'un nom d'hôte : ses mots
// collés, en forme normalisée.
std::string pour_hote(std::string_view substitut, std::string_view surface, std::string_view texte_suivant);

// Article élidé en tête de la surface, tel qu'écrit (préfixe de `surface`).
std::string_view prefixe_elision(std::string_view surface);

// 0 nom complet, 1 prénom seul, 2 nom de famille seul.
std::uint8_t sous_forme_personne(const EntreeCorrespondance& entree, std::string_view surface);

// Au plus un mot non vide qui n'est pas une particule.
bool un_seul_jeton_significatif(std::string_view normalise);

// Substitut d'une identité confirmée par l'opérateur sur un constat.
Resultat<std::string> substitut_force(const EntreeCorrespondance& entree, std::string_view surface);

// Refuse la première entrée dont le code se confondrait avec un code
// réservé, un code de forme contestée ou des codes candidats joints.
Resultat<void> valider_codes(const TableCorrespondance& table);

}  // namespace pseudonymisation::remplacement
