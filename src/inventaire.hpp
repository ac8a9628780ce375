// Inventaire des identités d'un dossier.
//
// Moisson : sans dictionnaire de noms ni modèle, chaque suite de mots à
// capitale (reliés au besoin par des particules) d'un texte devient une
// graphie candidate ; chaque graphie distincte est comptée, ses trois
// premières occurrences gardent leur extrait, et les mots isolés qui ne
// portent une capitale que parce qu'ils ouvrent une phrase sont écartés.
//
// Regroupement : les graphies d'une même identité (égales une fois
// normalisées, ou à une faute de frappe près dans un seul mot, ou prénom ou
// nom seul d'une seule identité de plusieurs mots) forment un groupe, pour
// que le modèle soit consulté une fois par identité. Chaque rapprochement par
// tolérance de faute laisse une note à relire.
//
// Fonctions pures : ni fichier, ni réglage, ni hasard, ni échec. Seule la
// couche Unicode du moteur est appelée. Les positions de la moisson sont des
// octets dans le texte moissonné, fin exclue ; elles ne valent qu'avec lui
// et ne sortent pas des résultats.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

}  // namespace application::inventaire
