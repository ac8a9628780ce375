#include "sensibilite.hpp"

#include <algorithm>
#include <utility>

#include "gazetteer/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::sensibilite {

namespace {

struct ThemeSource {
  std::string_view libelle;
  std::vector<std::string_view> termes;
};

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

bool contient_un(std::string_view sonde, std::span<const std::string> termes) {
  return std::any_of(termes.begin(), termes.end(),
                     [&](const std::string& t) { return sonde.find(t) != std::string_view::npos; });
}

// Octet de chaque position de caractère demandée, en un seul passage sur le
// texte ; une position au-delà de la fin donne la longueur du texte.
std::vector<std::size_t> octets_des_positions(std::string_view texte, const std::vector<std::uint64_t>& positions) {
  std::vector<std::size_t> ordre(positions.size());
  for (std::size_t i = 0; i < ordre.size(); ++i) ordre[i] = i;
  std::sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return positions[a] < positions[b]; });
  std::vector<std::size_t> octets(positions.size(), texte.size());
  std::size_t octet = 0;
  std::uint64_t caractere = 0;
  for (std::size_t i : ordre) {
    while (caractere < positions[i] && octet < texte.size()) {
      (void)unicode::lire_scalaire(texte, octet);
      ++caractere;
    }
    octets[i] = octet;
  }
  return octets;
}

}  // namespace

std::string normaliser_lexique(std::string_view terme) {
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
    if (pos != std::string_view::npos && (!derniere || pos > *derniere)) derniere = pos;
  }
  return derniere;
}

void appliquer_regles(std::string_view texte, std::span<modele::SegmentPropose> segments) {
  const LexiquesNormalises& l = lexiques();

  std::vector<std::uint64_t> positions;
  positions.reserve(segments.size() * 2);
  for (const auto& s : segments) {
    positions.push_back(s.debut);
    positions.push_back(s.fin);
  }
  const std::vector<std::size_t> octets = octets_des_positions(texte, positions);

  bool ouvert = false;
  std::vector<bool> marques(segments.size(), false);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    std::string_view extrait;
    if (segments[i].fin > segments[i].debut) {
      const std::size_t debut = octets[2 * i];
      extrait = texte.substr(debut, octets[2 * i + 1] - debut);
    }
    const std::string sonde = " " + gazetteer::normaliser_agressif(extrait) + " ";

    const bool theme = std::any_of(l.themes.begin(), l.themes.end(),
                                   [&](const Theme& t) { return contient_un(sonde, t.termes); });
    const auto o = derniere_occurrence(sonde, l.ouvrants);
    const auto f = derniere_occurrence(sonde, l.fermants);
    const bool hors_cadre = ouvert || o.has_value();
    if (o) {
      ouvert = !f || *o > *f;
    } else {
      ouvert = ouvert && !f;
    }
    marques[i] = theme || hors_cadre;
  }

  for (std::size_t i = 0; i < segments.size(); ++i) {
    modele::SegmentPropose& s = segments[i];
    if (!marques[i] || s.origine_sensibilite == modele::OrigineSensibilite::validation ||
        s.sensibilite == modele::Sensibilite::haute) {
      continue;
    }
    s.sensibilite = modele::Sensibilite::haute;
    s.origine_sensibilite = modele::OrigineSensibilite::regle;
  }
}

}  // namespace pseudonymisation::sensibilite
