/*
 * Raises the sensitivity of text segments by matching them against fixed French word lists: themes
 * such as health or pay, and phrases that open or close an off-the-record passage. Lists and
 * segments go through the same normalisation and are compared word by word. Segments are handled
 * in the order given, because an opened passage stays open across them until a closing phrase is
 * met. The lists and the directory built from them are created on first use and then only read.
 */
#include "sensibilite.hpp"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "gazetteer/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::sensibilite {

namespace {

struct ThemeSource {
  std::string_view libelle;
  std::vector<std::string_view> termes;
};

// The order matters: a theme's rank here becomes its bit number in a 32-bit mask, and it also sets
// the order of the labels returned, so there is room for at most 32 themes.
const std::vector<ThemeSource>& themes_sources() {
  static const std::vector<ThemeSource> sources = {
      {"santé",
       {"arrêt maladie", "arrêt de travail", "congé maladie", "maladie professionnelle", "accident du travail",
        "burn-out", "burnout", "dépression", "hospitalisation", "hospitalisé", "hospitalisée", "handicap", "rqth",
        "invalidité", "médecin du travail", "psychologue", "psychiatre", "traitement médical", "cancer"}},
      {"rémunération",
       {"rémunération", "rémunérations", "salaire", "salaires", "fiche de paie", "bulletin de salaire",
        "bulletin de paie", "part variable", "grille salariale", "augmentation salariale"}},
      {"tarification",
       {"tarification", "tarif", "tarifs", "grille tarifaire", "prix de journée", "taux journalier", "tjm",
        "facturation", "marge brute", "marge nette"}},
      {"confidentialité",
       {"confidentiel", "confidentielle", "confidentialité", "ne pas diffuser", "ne pas noter",
        "sous réserve de confidentialité"}},
  };
  return sources;
}

// One of these marks the segment that holds it and the following ones as off the record, until one
// of the closing phrases below is found.
constexpr std::string_view kOuvrants[] = {"en off",
                                          "hors compte rendu",
                                          "hors compte-rendu",
                                          "en aparté",
                                          "ça reste entre nous",
                                          "cela reste entre nous",
                                          "je vous le dis entre nous"};

constexpr std::string_view kFermants[] = {"fin du off",        "fin de l'aparté",        "on peut reprendre",
                                          "on reprend le compte rendu", "retour au compte rendu",
                                          "je referme la parenthèse"};

LexiquesNormalises construire() {
  LexiquesNormalises l;
  for (const auto& source : themes_sources()) {
    Theme theme{std::string(source.libelle), {}};
    for (auto terme : source.termes) theme.termes.push_back(normaliser_lexique(terme));
    l.themes.push_back(std::move(theme));
  }
  for (auto phrase : kOuvrants) l.ouvrants.push_back(normaliser_lexique(phrase));
  for (auto phrase : kFermants) l.fermants.push_back(normaliser_lexique(phrase));
  return l;
}

// Octet de chaque position de caractère demandée, en un seul passage sur le
// texte ; une position au-delà de la fin donne la longueur du texte.
std::vector<std::size_t> octets_des_positions(std::string_view texte, const std::vector<std::uint64_t>& positions) {
  std::vector<std::size_t> ordre(positions.size());
  for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
  // Indices are sorted rather than positions, so results return to the caller's order. For "éa"
  // and positions {2, 1}, position 1 is visited first and gives byte 2, then position 2 gives byte
  // 3; the result is {3, 2}.
  std::sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
  std::vector<std::size_t> octets(positions.size(), texte.size());
  std::size_t octet = 0;
  std::uint64_t caractere = 0;
  for (std::size_t i : ordre) {
    // The cursor only moves forward, which is why ascending order is needed. It also stops at the
    // end of the text, so an excessive position yields the text's length.
    while (caractere < positions[i] && octet < texte.size()) {
      (void)unicode::lire_scalaire(texte, octet);
      ++caractere;
    }
    octets[i] = octet;
  }
  return octets;
}

// Tous les termes et phrases des lexiques, rangés par premier mot : une sonde
// se parcourt une seule fois, mot par mot, au lieu d'une recherche par terme.
struct Repertoire {
  enum class Sorte { Theme, Ouvrant, Fermant };
  struct Terme {
    std::vector<std::string> suite;  // mots après le premier
    Sorte sorte;
    std::size_t theme = 0;  // rang du thème, pour Sorte::Theme
  };
  // Terms that begin alike share an entry, as "bulletin de salaire" and "bulletin de paie" do, so
  // each word of a segment costs one lookup plus a few comparisons.
  std::unordered_map<std::string, std::vector<Terme>> par_premier_mot;
};

std::vector<std::string_view> mots_de(std::string_view texte_remplie) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0;
  while (debut < texte_remplie.size()) {
    std::size_t fin = texte_remplie.find(' ', debut);
    if (fin == std::string_view::npos) fin = texte_remplie.size();
    // Empty pieces are skipped, so the padding spaces around a term produce no words.
    if (fin > debut) mots.push_back(texte_remplie.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return mots;
}

const Repertoire& repertoire() {
  static const Repertoire r = [] {
    Repertoire rep;
    const LexiquesNormalises& l = lexiques();
    auto ranger = [&](const std::string& terme_rembourre, Repertoire::Sorte sorte, std::size_t theme = 0) {
      const auto mots = mots_de(terme_rembourre);
      // A term left without words by normalisation has no first word to be filed under.
      if (mots.empty()) return;
      Repertoire::Terme t{{}, sorte, theme};
      for (std::size_t i = 1; i < mots.size(); ++i) t.suite.emplace_back(mots[i]);
      rep.par_premier_mot[std::string(mots[0])].push_back(std::move(t));
    };
    for (std::size_t rang = 0; rang < l.themes.size(); ++rang) {
      for (const auto& terme : l.themes[rang].termes) ranger(terme, Repertoire::Sorte::Theme, rang);
    }
    for (const auto& o : l.ouvrants) ranger(o, Repertoire::Sorte::Ouvrant);
    for (const auto& f : l.fermants) ranger(f, Repertoire::Sorte::Fermant);
    return rep;
  }();
  return r;
}

struct Constat {
  std::uint32_t themes = 0;  // un bit par rang de thème
  std::optional<std::size_t> dernier_ouvrant;
  std::optional<std::size_t> dernier_fermant;
};

// Une sonde " m1 m2 … mn " contient un terme rembourré " t1 … tk " exactement
// quand t1 … tk sont des mots consécutifs ; la position de l'occurrence est
// l'octet de l'espace qui précède t1.
Constat examiner(std::string_view sonde, std::vector<std::string_view>& mots, std::vector<std::size_t>& positions) {
  // Both vectors belong to the caller and are reused from one segment to the next to save
  // allocations. The views placed in mots point into sonde and are valid only while it lives.
  mots.clear();
  positions.clear();
  std::size_t debut = 0;
  while (debut < sonde.size()) {
    std::size_t fin = sonde.find(' ', debut);
    if (fin == std::string_view::npos) fin = sonde.size();
    if (fin > debut) {
      mots.push_back(sonde.substr(debut, fin - debut));
      // The probe must start with a space, otherwise the first word would sit at 0 and the
      // subtraction would wrap. In " a en off ", "en" starts at byte 3 and its recorded position
      // is 2.
      positions.push_back(debut - 1);
    }
    debut = fin + 1;
  }
  Constat c;
  const Repertoire& rep = repertoire();
  std::string cle;
  for (std::size_t i = 0; i < mots.size(); ++i) {
    cle.assign(mots[i]);
    const auto trouve = rep.par_premier_mot.find(cle);
    if (trouve == rep.par_premier_mot.end()) continue;
    for (const auto& terme : trouve->second) {
      // The term's last word would fall at i + suite.size(), which must be a valid index: with 2
      // words in the probe, a two-word term can start at 0 but not at 1. This also keeps the
      // comparison below within bounds.
      if (i + terme.suite.size() >= mots.size()) continue;
      bool egal = true;
      for (std::size_t k = 0; k < terme.suite.size() && egal; ++k) egal = mots[i + 1 + k] == terme.suite[k];
      if (!egal) continue;
      switch (terme.sorte) {
        case Repertoire::Sorte::Theme: c.themes |= std::uint32_t{1} << terme.theme; break;
        // Words are visited from left to right, so the value left at the end is the position of
        // the last occurrence, which the caller needs in order to know which phrase came last.
        case Repertoire::Sorte::Ouvrant: c.dernier_ouvrant = positions[i]; break;
        case Repertoire::Sorte::Fermant: c.dernier_fermant = positions[i]; break;
      }
    }
  }
  return c;
}

}  // namespace

std::string normaliser_lexique(std::string_view terme) {
  // The added spaces restrict plain substring searches to whole words: " tarif " is not found
  // inside " tarifs ".
  return " " + gazetteer::normaliser_agressif(terme) + " ";
}

const LexiquesNormalises& lexiques() {
  static const LexiquesNormalises lexiques = construire();
  return lexiques;
}

std::optional<std::size_t> derniere_occurrence(std::string_view texte, std::span<const std::string> termes) {
  std::optional<std::size_t> derniere;
  for (const auto& terme : termes) {
    const std::size_t pos = texte.rfind(terme);
    // Takes the greatest start among the last occurrences of each term, and stays empty when none
    // is present. With padded terms, that position is the space before the first word.
    if (pos != std::string_view::npos && (!derniere || pos > *derniere)) derniere = pos;
  }
  return derniere;
}

// Segments must be supplied in reading order, since the off-the-record state passes from one to
// the next. The labels returned are views, not copies; those of the themes point into the static
// lists and stay valid after the call.
std::vector<std::vector<std::string_view>> libelles_des_segments(std::string_view texte,
                                                                 std::span<const Bornes> segments) {
  std::vector<std::uint64_t> positions;
  positions.reserve(segments.size() * 2);
  for (const auto& s : segments) {
    positions.push_back(s.debut);
    positions.push_back(s.fin);
  }
  // Bounds are flattened in pairs: segment i has its start at index 2 * i and its end at 2 * i +
  // 1.
  const std::vector<std::size_t> octets = octets_des_positions(texte, positions);
  const LexiquesNormalises& l = lexiques();

  std::vector<std::string_view> mots;
  std::vector<std::size_t> positions_mots;
  bool ouvert = false;
  std::vector<std::vector<std::string_view>> libelles(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string_view extrait;
    // An empty or inverted segment keeps an empty extract, which avoids a wrapping length. It
    // still goes through the loop and receives the off-the-record label if a passage is open.
    if (segments[i].fin > segments[i].debut) {
      const std::size_t debut = octets[2 * i];
      extrait = texte.substr(debut, octets[2 * i + 1] - debut);
    }
    const std::string sonde = " " + gazetteer::normaliser_agressif(extrait) + " ";

    const Constat constat = examiner(sonde, mots, positions_mots);
    const auto& o = constat.dernier_ouvrant;
    const auto& f = constat.dernier_fermant;
    // Computed before the state is updated, so a segment containing the closing phrase is itself
    // still off the record.
    const bool hors_cadre = ouvert || o.has_value();
    if (o) {
      // The later phrase decides what the next segment inherits: opening at 10 and closing at 4
      // leaves the passage open, closing at 20 ends it. Without an opening phrase, any closing
      // phrase ends a passage already open.
      ouvert = !f || *o > *f;
    } else {
      ouvert = ouvert && !f;
    }
    for (std::size_t rang = 0; rang < l.themes.size(); ++rang) {
      if ((constat.themes >> rang) & 1U) libelles[i].push_back(l.themes[rang].libelle);
    }
    if (hors_cadre) libelles[i].push_back(kLibelleHorsCadre);
  }
  return libelles;
}

void appliquer_regles(std::string_view texte, std::span<modele::SegmentPropose> segments) {
  std::vector<Bornes> bornes;
  bornes.reserve(segments.size());
  for (const auto& s : segments) bornes.push_back({s.debut, s.fin});
  // All segments are examined, including those skipped below, because leaving one out could lose a
  // phrase that opens or closes a passage for its neighbours.
  const auto libelles = libelles_des_segments(texte, bornes);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    modele::SegmentPropose& s = segments[i];
    // Sensitivity is only ever raised. A level set by validation is left alone, and a segment that
    // is already high keeps its recorded origin instead of being credited to the rule.
    if (libelles[i].empty() || s.origine_sensibilite == modele::OrigineSensibilite::validation ||
        s.sensibilite == modele::Sensibilite::haute) {
      continue;
    }
    s.sensibilite = modele::Sensibilite::haute;
    s.origine_sensibilite = modele::OrigineSensibilite::regle;
  }
}

}  // namespace pseudonymisation::sensibilite
