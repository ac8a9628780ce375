// Les enregistrements échangés avec la page, et leur forme JSON : chaque clé
// toujours écrite, dans l'ordre des champs, null pour une valeur absente et
// [] pour une liste vide. La commande écrit la forme compacte
// (`json::ecrire_compact`) ; le fichier des réglages, la forme indentée.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace application::vues {

using pseudonymisation::json::Json;

// L'espèce d'un échec rendu à la page, dans un ensemble fermé : l'application
// et la page choisissent leur conduite sur elle, jamais sur les mots de la
// phrase, qui n'est faite que pour être lue.
enum class GenreErreur : std::uint8_t {
  Autre,
  // Un document (ou tous) n'est pas en français.
  HorsLangue,
  // Un fichier que le programme ne lit pas (format, taille, contenu).
  FichierRefuse,
  // L'utilisateur a demandé l'arrêt.
  Arret,
  // Le service de l'assistant ne répond pas, ou pas comme il faut.
  AssistantInjoignable,
  // La session tient déjà une liste.
  ListePresente,
  // La clé de restitution ne convient pas.
  CleRefusee,
  // Le programme est installé par le système : ses mises à jour viennent du
  // gestionnaire de paquets (la coquille le dit sous le nom "maj-systeme").
  MiseAJourParLeSysteme,
};

// Le nom que la page lit ("autre", "hors-langue"…).
std::string_view nom_genre(GenreErreur genre);

// L'échec d'une commande : son espèce et la phrase française montrée telle
// quelle. Une phrase seule vaut un échec d'espèce `Autre`.
struct ErreurCommande {
  GenreErreur genre = GenreErreur::Autre;
  std::string phrase;

  ErreurCommande() = default;
  ErreurCommande(GenreErreur g, std::string p) : genre(g), phrase(std::move(p)) {}
  // NOLINTNEXTLINE(google-explicit-constructor) : une phrase est un échec ordinaire.
  ErreurCommande(std::string p) : phrase(std::move(p)) {}
  // NOLINTNEXTLINE(google-explicit-constructor)
  ErreurCommande(const char* p) : phrase(p) {}

  friend bool operator==(const ErreurCommande& a, const ErreurCommande& b) {
    return a.genre == b.genre && a.phrase == b.phrase;
  }
  // Comparée à une phrase : la phrase seule compte (essais).
  friend bool operator==(const ErreurCommande& e, std::string_view p) { return e.phrase == p; }
  friend bool operator==(const ErreurCommande& e, const std::string& p) { return e.phrase == p; }
  friend bool operator==(const ErreurCommande& e, const char* p) { return e.phrase == p; }
  friend std::ostream& operator<<(std::ostream& o, const ErreurCommande& e) {
    return o << nom_genre(e.genre) << " : " << e.phrase;
  }
};

// Les réglages de l'assistant (le service de modèle de langue). Un
// `JugeLocal{}` est l'enregistrement par défaut, servi tant qu'aucun fichier
// de réglages n'existe.
struct JugeLocal {
  std::string endpoint = "http://127.0.0.1:1234/v1";
  std::string modele;
  std::string logiciel = "lmstudio";
  std::optional<std::uint32_t> max_jetons;
  std::optional<std::string> effort;
  std::optional<std::uint32_t> paralleles;
  std::vector<std::string> modeles_decouverts;

  bool operator==(const JugeLocal&) const = default;
};

// Lecture d'un enregistrement venu du fichier ou de la page : `endpoint` et
// `modele` requis, `logiciel` absent vaut "", options absentes ou null,
// clés inconnues ignorées, clé répétée refusée ; la forme tableau (valeurs
// dans l'ordre des champs, au plus sept) est acceptée aussi. L'échec est le
// texte du lecteur JSON, avec sa ligne et sa colonne.
pseudonymisation::json::Lu<JugeLocal> lire_juge_local(const pseudonymisation::json::Noeud& noeud);

Json en_json(const JugeLocal& juge);

// L'état des écrans de la page : l'étape montrée, la liste attestée ou non,
// et ce que la session sait de la source, de la clé et du dossier des copies.
struct EtatEcran {
  std::string ecran = "corpus";
  bool attestee = false;
  std::optional<std::string> chemin_source;
  bool phrase_prete = false;
  std::optional<std::string> indice;
  std::optional<std::string> chemin_copies;

  bool operator==(const EtatEcran&) const = default;
};

Json en_json(const EtatEcran& etat);

// Une entrée de la liste telle que la page l'envoie (et que l'inventaire la
// propose). Rien n'est vérifié à la lecture : la conversion s'en charge.
struct SaisieEntree {
  std::string code;
  std::string categorie;
  std::string genre;
  std::vector<std::string> formes;
  std::vector<std::string> formes_douteuses;

  bool operator==(const SaisieEntree&) const = default;
};

// Objet (clés inconnues ignorées, clé répétée refusée) ou tableau des
// valeurs dans l'ordre des champs ; `formes_douteuses` peut manquer, pas
// valoir null.
pseudonymisation::json::Lu<SaisieEntree> lire_saisie_entree(const pseudonymisation::json::Noeud& noeud);

Json en_json(const SaisieEntree& saisie);

// Une entrée de la liste relue ; `substitut` absent tant qu'aucun faux nom
// n'est tiré.
struct VueEntree {
  std::string code;
  std::string categorie;
  std::string genre;
  std::vector<std::string> formes;
  std::optional<std::string> substitut;

  bool operator==(const VueEntree&) const = default;
};

Json en_json(const VueEntree& vue);

// La liste en relecture ou attestée, avec les clés de session de
// `EtatEcran`.
struct VueRelecture {
  std::string dossier = "dossier-local";
  std::vector<VueEntree> entrees;
  std::vector<std::pair<std::string, std::string>> alertes_proches;
  std::vector<std::vector<std::string>> conflits;
  bool attestee = false;
  std::optional<std::string> chemin_source;
  bool phrase_prete = false;
  std::optional<std::string> indice;
  std::optional<std::string> chemin_copies;

  bool operator==(const VueRelecture&) const = default;
};

Json en_json(const VueRelecture& vue);

// Une copie écrite pendant le lot.
struct VueEcrit {
  std::string source;
  std::string destination;
  bool fuite_assumee = false;
  // Passages sensibles laissés hors de la copie, et leurs thèmes.
  std::uint64_t passages_laisses = 0;
  std::vector<std::string> themes_laisses;
  std::uint64_t mots_laisses = 0;  // les mots de ces passages
  // Ce que la source tient hors de son texte et que la copie ne porte pas.
  std::vector<std::string> parties_non_reprises;

  bool operator==(const VueEcrit&) const = default;
};

Json en_json(const VueEcrit& vue);

// Un verdict proposé pour un résidu : le mot que la page renvoie, et ce
// qu'il engage.
struct VueEspece {
  std::string mot;
  std::string promesse;

  bool operator==(const VueEspece&) const = default;
};

Json en_json(const VueEspece& vue);

// Pourquoi une ligne de résidu ne se tranche pas à l'écran, en espèce : la
// page choisit sa phrase sur elle, jamais sur les mots de la raison.
enum class GenreNonArbitrable : std::uint8_t {
  // Un numéro, une adresse, un site, un IBAN… resté en clair.
  IdentifiantDirect,
  // Une forme que plusieurs entrées de la liste partagent.
  PlusieursPersonnes,
  // Une autre raison, dite par son texte seul.
  Autre,
};

std::string_view nom_genre(GenreNonArbitrable genre);

struct VueLigneResidu {
  std::uint64_t index = 0;
  std::string code;
  std::string type_constat;
  std::string surface;
  std::string contexte;
  std::string empreinte_contexte;
  std::optional<std::string> variante;
  std::optional<std::string> raison_non_arbitrable;
  std::vector<VueEspece> especes;
  // L'entrée de la liste dont le mot douteux est une forme possible
  // (« forme possible de : Jean Petit »), pour trancher en connaissance.
  std::optional<std::string> forme_de;
  // Absent quand la ligne se tranche ici.
  std::optional<GenreNonArbitrable> genre_non_arbitrable;

  bool operator==(const VueLigneResidu&) const = default;
};

Json en_json(const VueLigneResidu& vue);

// Le verdict de la page sur une ligne de résidu : sa place dans les lignes
// rendues, le mot du verdict, et le motif d'une fuite assumée.
struct VerdictSaisi {
  std::uint64_t index = 0;
  std::string espece;
  std::optional<std::string> motif;

  bool operator==(const VerdictSaisi&) const = default;
};

// Objet (clés inconnues ignorées, clé répétée refusée, `motif` absent ou
// null) ou tableau d'exactement trois valeurs.
pseudonymisation::json::Lu<VerdictSaisi> lire_verdict_saisi(const pseudonymisation::json::Noeud& noeud);

// La réponse de la page pour un nom d'hôte : le garder ou le remplacer.
struct DecisionHoteSaisie {
  std::string hote;
  bool garder = false;

  bool operator==(const DecisionHoteSaisie&) const = default;
};

// Objet ou tableau d'exactement deux valeurs.
pseudonymisation::json::Lu<DecisionHoteSaisie> lire_decision_hote(const pseudonymisation::json::Noeud& noeud);

// Un nom d'hôte à garder ou remplacer, avec les passages où il paraît.
struct VueHote {
  std::string hote;
  std::vector<std::string> extraits;

  bool operator==(const VueHote&) const = default;
};

Json en_json(const VueHote& vue);

// L'issue d'un lot de copies ; vide, il garde ses neuf clés.
struct VueLot {
  std::vector<VueEcrit> ecrits;
  std::vector<std::string> ignores;
  std::vector<std::string> hors_langue;
  std::optional<std::string> en_cours;
  std::uint64_t restants = 0;
  std::vector<VueLigneResidu> residus;
  std::vector<VueHote> hotes;
  std::optional<std::string> message;
  bool termine = false;

  bool operator==(const VueLot&) const = default;
};

Json en_json(const VueLot& vue);

// Les limites de l'application et ce qui reste à la charge de
// l'utilisateur : huit textes fixes, seule la valeur par défaut est servie.
struct Limites {
  std::string f1 =
      "Un nom qui n'est pas dans votre liste restera visible dans les copies. L'app en propose trop plutôt que "
      "trop peu : retirer est facile, rattraper une oubli ne l'est pas.";
  std::string corpus =
      "Pour l'instant, l'app ne lit que le français. Un document dans une autre langue est refusé : les noms n'y "
      "seraient pas bien trouvés.";
  std::string os = "Fonctionne sur Mac, Windows et Linux.";
  std::string coffre =
      "La clé des vrais noms vit dans le dossier des copies, ouverte par une clé de restitution. Nouveau "
      "traitement vide la liste dans l'app, pas ce dossier. Fermer avant d'avoir confirmé les faux noms abandonne "
      "la liste — l'app le dit.";
  std::string lecture =
      "Word : le corps seulement. PowerPoint : les diapositives, pas les notes. PDF : la couche texte — un PDF "
      "scanné (photo de pages) est refusé. Pas les commentaires, en-têtes, ni propriétés cachées.";
  std::string juge =
      "L'app envoie le texte à l'assistant que VOUS avez choisi — pas chez nous. Cet ordinateur, le réseau local, "
      "un tunnel SSH ou WireGuard : c'est possible, et c'est vous qui en êtes responsable. Sans assistant allumé, "
      "la recherche ne part pas.";
  std::string responsable =
      "Cette application est une aide à la pseudonymisation, au sens du RGPD. Elle ne remplace pas une relecture "
      "attentive. Vous êtes responsable des données, de ce que vous en faites, et de leurs sauvegardes. Nous ne "
      "voyons pas vos fichiers. Le logiciel ne choisit pas votre base légale.";
  std::string conservation =
      "Les listes restent tant que vous les gardez. Rien n'est effacé tout seul à l'expiration.";
};

Json en_json(const Limites& limites);

// Ce que la vérification d'une adresse d'assistant répond à la page.
struct VueSonde {
  bool joignable = false;
  std::vector<std::string> modeles;
  std::string message;

  bool operator==(const VueSonde&) const = default;
};

Json en_json(const VueSonde& vue);

// Lesquels des deux serveurs locaux habituels répondent.
struct VueAutodetect {
  bool lmstudio = false;
  bool ollama = false;

  bool operator==(const VueAutodetect&) const = default;
};

Json en_json(const VueAutodetect& vue);

// Un nom que l'utilisateur devrait vérifier : ses graphies, son nombre
// d'occurrences, pourquoi, et des passages où il paraît.
struct VueAVerifier {
  std::vector<std::string> formes;
  std::uint32_t occurrences = 0;
  std::string pourquoi;
  std::vector<std::string> extraits;

  bool operator==(const VueAVerifier&) const = default;
};

Json en_json(const VueAVerifier& vue);

// L'issue de l'inventaire des identités : ses compteurs, son rapport, les
// entrées proposées et les noms à vérifier. `ignores` y est un compte.
struct VueInventaire {
  std::uint32_t fichiers = 0;
  std::uint32_t ignores = 0;
  std::vector<std::string> hors_langue;
  std::uint32_t groupes = 0;
  std::uint32_t identites = 0;
  std::uint32_t ambigues = 0;
  std::uint32_t basculees = 0;
  std::uint32_t mots_communs = 0;
  std::uint32_t ecartees_moisson = 0;
  std::uint32_t echecs_appel = 0;
  std::uint32_t coupes_budget = 0;
  bool table_vide = false;
  std::string rapport;
  std::vector<SaisieEntree> entrees;
  std::vector<VueAVerifier> a_verifier;

  bool operator==(const VueInventaire&) const = default;
};

Json en_json(const VueInventaire& vue);

// Un fichier rétabli : le document désigné ou trouvé, le fichier écrit, et
// le nombre de vrais noms remis.
struct VueRenduFichier {
  std::string source;
  std::string destination;
  std::uint64_t rendues = 0;

  bool operator==(const VueRenduFichier&) const = default;
};

Json en_json(const VueRenduFichier& vue);

// L'issue d'une restitution : les fichiers rétablis, les noms mis de côté,
// le total des vrais noms remis.
// `non_rendus` : les documents d'un dossier qui n'ont pas pu l'être, avec
// la raison ; `avis` : ce que l'ouverture du dossier des copies a dû
// réparer, dit une fois.
struct VueNonRendu {
  std::string fichier;
  std::string raison;

  bool operator==(const VueNonRendu&) const = default;
};

struct VueRendu {
  std::vector<VueRenduFichier> fichiers;
  std::vector<std::string> ignores;
  std::uint64_t rendues = 0;
  std::vector<VueNonRendu> non_rendus;
  std::vector<std::string> avis;

  bool operator==(const VueRendu&) const = default;
};

Json en_json(const VueRendu& vue);

}  // namespace application::vues
