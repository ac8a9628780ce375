// Inventaire des identités d'un dossier.
//
// Moisson : sans dictionnaire de noms ni modèle, chaque suite de mots à
// capitale (reliés au besoin par des particules, civilités laissées hors
// de la suite) d'un texte devient une graphie candidate ; chaque graphie distincte est comptée, ses trois
// premières occurrences gardent leur extrait, et les mots isolés qui ne
// portent une capitale que parce qu'ils ouvrent une phrase sont écartés.
//
// Regroupement : les graphies d'une même identité (égales une fois
// normalisées, ou à une faute de frappe près dans un seul mot, ou prénom ou
// nom seul d'une seule identité de plusieurs mots) forment un groupe, pour
// que le modèle soit consulté une fois par identité. Chaque rapprochement par
// tolérance de faute laisse une note à relire.
//
// Moisson et regroupement sont des fonctions pures : ni fichier, ni réglage,
// ni hasard, ni échec. Les positions de la moisson sont des octets dans le
// texte moissonné, fin exclue ; elles ne valent qu'avec lui et ne sortent
// pas des résultats.
//
// Jugement : chaque groupe est soumis une fois au modèle, qui répond en JSON
// s'il nomme une personne ou une organisation. La réponse est lue avec
// méfiance (seul le contenu, jamais un canal de raisonnement ; objets
// contradictoires ou recopiés d'un extrait refusés) et tout cas douteux
// devient un verdict à vérifier par un humain, jamais une erreur.
//
// Assemblage : des groupes jugés, une table de saisie proposée et un rapport
// Markdown pour l'opérateur ; la table est relue par le lecteur du moteur,
// qui doit y voir exactement les entrées écrites.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "client_local.hpp"
#include "progression.hpp"

namespace application::inventaire {

// ---------------------------------------------------------------- Moisson

// Un mot du texte : lettres et chiffres, traits d'union intérieurs compris,
// traits d'union finaux retirés de `texte` mais laissés dans [debut, fin).
struct Mot {
  std::string_view texte;  // vue dans le texte découpé
  std::size_t debut = 0;
  std::size_t fin = 0;  // octet du caractère qui a fini le mot, ou longueur du texte
  bool debut_de_phrase = false;
  bool apres_coupure = false;  // coupure de phrase ou de proposition avant le mot
};

// Décompte d'une graphie distincte pendant la lecture du texte.
struct Occurrences {
  std::vector<std::pair<std::size_t, std::size_t>> positions;  // trois au plus, dans l'ordre du texte
  std::size_t total = 0;
  std::size_t hors_debut_de_phrase = 0;
  std::size_t tetes_douteuses = 0;
  std::size_t nb_mots = 0;

  bool operator==(const Occurrences&) const = default;
};

// Graphies dans l'ordre des octets de leur UTF-8.
using Decompte = std::map<std::string, Occurrences, std::less<>>;

struct MentionCandidate {
  std::string surface;                 // mots de la suite séparés d'une espace
  std::vector<std::string> contextes;  // un extrait par position gardée
  std::size_t occurrences = 0;
  bool tete_douteuse = false;  // toutes les occurrences commençaient par un mot douteux
};

// Deux listes dans l'ordre des octets de `surface` ; chaque graphie est dans
// l'une ou l'autre.
struct Moisson {
  std::vector<MentionCandidate> retenues;
  std::vector<MentionCandidate> ecartees;
};

Moisson moissonner(std::string_view texte);

// Les mots du texte dans l'ordre, et le décompte des graphies avant le tri
// entre retenues et écartées : ce que la moisson voit, pour les essais.
std::vector<Mot> decouper_mots(std::string_view texte);
Decompte decompter(std::string_view texte);

// Capitale initiale sans chiffre ensuite (« Dupont », « SARL », « O »), ou un
// ou deux chiffres suivis de lettres dont la première est capitale (« 4B »,
// « 12E ») ; un mot vide n'est pas capitalisé.
bool est_capitalise(std::string_view mot);

// de, du, le, la, des, les, van, von, quelle que soit la casse.
bool est_particule(std::string_view mot);

// « …{}… » autour de [debut, fin) : soixante caractères de chaque côté (moins
// au bord du texte), les fins de ligne changées en espaces. Les positions
// sont des octets sur des frontières de caractères, debut ≤ fin ≤ taille.
std::string contexte_autour(std::string_view texte, std::size_t debut, std::size_t fin);

// ----------------------------------------------------------- Regroupement

struct Cluster {
  std::vector<std::string> variantes;       // la plus fréquente d'abord
  std::vector<std::string> extraits;        // trois au plus
  std::vector<std::string> rapprochements;  // une note par paire tolérée
  std::size_t occurrences = 0;
};

// Les candidats retenus, dans l'ordre de la moisson, en groupes du plus
// fréquent au moins fréquent ; chaque candidat est dans un seul groupe.
std::vector<Cluster> regrouper(std::vector<MentionCandidate> candidats);

// Forme de comparaison d'une graphie : ligatures œ et æ dépliées, minuscules,
// accents français repliés, blancs réduits à une espace entre les mots.
// Distincte de la normalisation agressive du moteur.
std::string normaliser(std::string_view texte);

// `normaliser` après avoir ôté aux deux bouts espaces, guillemets droits,
// apostrophes droites et guillemets français.
std::string normalisee_sans_guillemets(std::string_view texte);

// -------------------------------------------------------------- Jugement

// Le groupe nomme une personne ou une organisation ; `douteuses` telles que
// le modèle les a écrites.
struct Identite {
  std::string categorie;
  std::optional<char> genre;  // 'f' ou 'm'
  std::vector<std::string> douteuses;

  bool operator==(const Identite&) const = default;
};

struct MotCourant {
  bool operator==(const MotCourant&) const = default;
};

// Aucun verdict utilisable ; `motif` dit pourquoi.
struct AVerifier {
  std::string motif;

  bool operator==(const AVerifier&) const = default;
};

using VerdictMention = std::variant<Identite, MotCourant, AVerifier>;

struct ComptesInventaire {
  std::uint64_t appels = 0;
  std::uint64_t echecs_appel = 0;
  std::uint64_t coupes_budget = 0;  // réponse sans verdict finie par "length"

  ComptesInventaire& operator+=(const ComptesInventaire& autre);
  bool operator==(const ComptesInventaire&) const = default;
};

struct JugeDesMentions {
  client_local::ClientLocal client;
  std::string modele;
  std::uint32_t max_jetons = 512;
  std::optional<std::string> effort;  // ce que le client envoie aussi
};

// Le client et son point d'accès vérifié et résolu, ou le texte du client.
std::expected<JugeDesMentions, std::string> nouveau_avec(
    std::string_view endpoint, std::string_view modele, client_local::ClientLocal::Journal journal,
    client_local::Milieu milieu = client_local::Milieu::systeme());

// Un effort vide une fois rogné ne change rien.
JugeDesMentions avec_effort(JugeDesMentions juge, std::string_view effort);

// L'invite d'un groupe : seize lignes, sans fin de ligne finale.
std::string invite_mention(const Cluster& groupe);

// Les objets JSON équilibrés du texte, dans l'ordre ; un objet non fermé
// est perdu et finit la recherche.
std::vector<std::string_view> objets_candidats(std::string_view texte);

// Le verdict d'un objet, ou rien quand l'objet n'en donne pas.
std::optional<VerdictMention> verdict_d_objet(std::string_view objet);

// Un appel au modèle ; ne manque jamais (un échec devient `AVerifier`).
VerdictMention juger(const JugeDesMentions& juge, const Cluster& groupe, ComptesInventaire& comptes);

struct GroupeJuge {
  Cluster groupe;
  VerdictMention verdict;
};

struct Jugements {
  std::vector<GroupeJuge> verdicts;  // dans l'ordre des groupes
  ComptesInventaire comptes;
};

// Drapeau d'arrêt partagé ; nul quand il n'y en a pas.
using Arret = std::shared_ptr<const std::atomic<bool>>;

// Tous les groupes, min(groupes, parallèles) appels à la fois (0 compte pour
// 1) ; un seul ouvrier travaille sur le fil appelant. Seul échec :
// "traitement arrêté.".
std::expected<Jugements, std::string> juger_lot(const JugeDesMentions& juge, std::vector<Cluster> groupes,
                                                std::uint32_t paralleles, const Arret& arret,
                                                pseudonymisation::Progression& progression);

// ------------------------------------------------------------ Assemblage

struct EntreePoussee {
  std::string code;
  std::string categorie;
  std::vector<std::string> formes;
  std::vector<std::string> douteuses;

  bool operator==(const EntreePoussee&) const = default;
};

struct InventaireAssemble {
  std::string table;
  std::string rapport;
  std::optional<std::string> divergence;  // table relue autrement qu'écrite
  std::vector<EntreePoussee> entrees;
  std::size_t identites = 0;
  std::size_t ambigues = 0;  // lignes de la section de l'opérateur
  std::size_t mots_communs = 0;
  std::size_t basculees = 0;  // identités restées hors de la table
};

// Ne manque jamais ; une relecture ratée est dans `divergence`.
InventaireAssemble assembler(const std::vector<GroupeJuge>& verdicts, const std::vector<MentionCandidate>& ecartees);

// La première différence entre les entrées écrites et la table relue, dans
// l'ordre : refus du lecteur, nombre, puis code, catégorie, formes et
// douteuses de chaque entrée ; rien quand elles s'accordent.
std::optional<std::string> relire(std::string_view table, const std::vector<EntreePoussee>& entrees);

}  // namespace application::inventaire
