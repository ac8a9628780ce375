// Les viviers embarqués des pseudonymes réalistes.
//
// Quatre listes de membres (prénoms féminins, prénoms masculins, noms de
// famille, racines d'organisation), les syllabes qui fabriquent un nom quand
// les listes ne suffisent pas, et les mots de secteur. L'ordre de chaque
// liste fait partie du comportement : les tirages y prennent des indices,
// changer un membre ou l'ordre change les pseudonymes de toutes les tables.
//
// `pools()` construit tout au premier appel, de n'importe quel fil (statique
// locale, initialisation garantie unique), puis le rend en lecture seule
// jusqu'à la fin du processus. Chaque texte y est normalisé et codé une fois.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pseudonymisation::correspondance {

// Classe initiale : 0 pour a, e, h, i, o, u en tête de la forme normale,
// 1 pour tout autre caractère, 2 pour une forme vide (« toute classe »).
inline constexpr std::uint8_t kClasseVoyelle = 0;
inline constexpr std::uint8_t kClasseConsonne = 1;
inline constexpr std::uint8_t kClasseLibre = 2;

// Classe d'un texte déjà passé par normaliser_agressif.
std::uint8_t classe_initiale_normalisee(std::string_view normalise);
// Classe d'un texte quelconque (normalisé d'abord).
std::uint8_t classe_initiale(std::string_view texte);

struct Membre {
  std::string normalise;
  std::string phonetique;
  std::string texte;  // tel qu'embarqué : c'est lui qu'un pseudonyme montre
  std::uint8_t classe_initiale = kClasseLibre;

  static Membre depuis(std::string_view texte);
};

// Un nom candidat (nom de famille ou racine) et ses deux clés.
struct Candidat {
  std::string texte;
  std::string normalise;
  std::string phonetique;

  bool operator==(const Candidat&) const = default;
};

// Préfixes et suffixes d'un genre de nom, avec leurs assemblages
// précalculés : `combinaison(p, s)` est le préfixe p suivi du suffixe s.
struct Syllabes {
  std::vector<Membre> prefixes;
  std::vector<Membre> suffixes;
  // Indices des préfixes éligibles pour la classe voulue (0, 1 ou 2) ; une
  // classe sans préfixe retombe sur tous.
  std::array<std::vector<std::size_t>, 3> eligibles;
  std::vector<Candidat> combinaisons;

  const Candidat& combinaison(std::size_t prefixe, std::size_t suffixe) const {
    return combinaisons[prefixe * suffixes.size() + suffixe];
  }
};

struct Pools {
  std::vector<Membre> prenoms_feminins;
  std::vector<Membre> prenoms_masculins;
  std::vector<Membre> patronymes;
  std::vector<Membre> organisations;

  // Genre inconnu : les féminins puis les masculins.
  std::vector<Membre> prenoms_tous;
  Syllabes syllabes_personne;
  Syllabes syllabes_organisation;
  std::vector<Membre> secteurs;
};

const Pools& pools();

// Listes embarquées, dans leur ordre et leur graphie exacts.
inline constexpr std::array<std::string_view, 40> kPrenomsFeminins = {
    "Agathe", "Adèle", "Alice", "Anouk", "Astrid", "Aurore", "Ambre", "Elsa", "Emma", "Estelle",
    "Inès", "Irène", "Iris", "Odile", "Oriane", "Ondine", "Béatrice", "Blandine", "Capucine", "Clémence",
    "Colette", "Delphine", "Diane", "Fanny", "Flore", "Gaëlle", "Hortense", "Jeanne", "Judith", "Laure",
    "Lise", "Maud", "Mireille", "Noémie", "Perrine", "Rosalie", "Sabine", "Solène", "Tessa", "Valentine",
};

inline constexpr std::array<std::string_view, 36> kPrenomsMasculins = {
    "Adrien", "Alban", "Amaury", "Anselme", "Arsène", "Aubin", "Edgar", "Ernest", "Eloi", "Ivan",
    "Oscar", "Ulysse", "Urbain", "Armel", "Barnabé", "Basile", "Clément", "Côme", "Damien", "Denis",
    "Fabrice", "Félicien", "Gaspard", "Grégoire", "Honoré", "Jules", "Léandre", "Marius", "Noël", "Octave",
    "Rémi", "Séverin", "Thibaut", "Victorin", "Firmin", "Gontran",
};

inline constexpr std::array<std::string_view, 44> kPatronymes = {
    "Aubriot", "Alméras", "Estival", "Ozanne", "Izoard", "Aumont", "Arquier", "Ébrard", "Odinot",
    "Ivernel", "Bellanger", "Boisselier", "Carbonnel", "Chastaing", "Corbineau", "Daubigny", "Delatour",
    "Doucelin", "Fabrègue", "Falconnet", "Gauvrit", "Grandjean", "Herbelin", "Jouanneau", "Kervadec",
    "Lambruche", "Lantelme", "Malvoisin", "Marcheteau", "Nogaret", "Peyrelade", "Ravenel", "Rochebrune",
    "Sauvageot", "Traversol", "Teyssedre", "Valadier", "Verdelet", "Vignolles", "Wallerand", "Hautecombe",
    "Jarissel", "Quervalon", "Sarzeau",
};

inline constexpr std::array<std::string_view, 24> kOrganisations = {
    "Alveor", "Brenatis", "Cordalis", "Delvione", "Ferrandine", "Galvea", "Horizalis", "Iteralis",
    "Jovance", "Kerlande", "Lumeris", "Miravel", "Novalie", "Orvatis", "Pertinel", "Quandis",
    "Rovaline", "Sertival", "Tervane", "Uxello", "Valdoris", "Wivance", "Ellorane", "Ombreval",
};

inline constexpr std::array<std::string_view, 28> kPrefixesPersonne = {
    "Bel", "Bre", "Cha", "Cor", "Dan", "Dor", "Fal", "Fer", "Gal", "Gran", "Jal", "Ker", "Lan", "Mal",
    "Mar", "Nor", "Pel", "Per", "Roc", "Sal", "Sar", "Ter", "Van", "Ver", "Aub", "Orm", "Ess", "Ill",
};

inline constexpr std::array<std::string_view, 14> kSuffixesPersonne = {
    "andier", "ansac", "aubert", "avel", "emont", "enat", "essol",
    "ignac", "illon", "invaux", "olet", "onnet", "ossard", "ureau",
};

inline constexpr std::array<std::string_view, 20> kPrefixesOrganisation = {
    "Al", "Bor", "Cel", "Dun", "Fil", "Gar", "Hel", "Jur", "Kel", "Lor",
    "Mon", "Nov", "Or", "Pra", "Sol", "Tar", "Ur", "Vel", "Wan", "Zel",
};

inline constexpr std::array<std::string_view, 10> kSuffixesOrganisation = {
    "andis", "eance", "elium", "enor", "estra", "ialis", "obane", "ovence", "udine", "yria",
};

inline constexpr std::array<std::string_view, 10> kSecteurs = {
    "Conseil", "Groupe", "Industries", "Solutions", "Ingénierie",
    "Atelier", "Développement", "Services", "Technologies", "Partenaires",
};

}  // namespace pseudonymisation::correspondance
