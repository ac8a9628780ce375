// L'aller et retour exact par les commandes de la page : un dossier de
// bureau fait par LibreOffice et pandoc (courrier, registre du personnel en
// tableur avec capitales, « NOM Prénom », dates et heures, compte rendu à
// initiales, contrat à sigle, note aux lignes coupées dans les noms,
// procès-verbal aux civilités et aux initiales seules, courrier daté d'une
// ville qui est aussi un prénom de la liste, courrier qui écrit une
// organisation de la liste de deux façons, l'une mal orthographiée, et un
// nom de famille avec une lettre de trop, et une attestation en PDF dont
// une ligne se coupe dans le nom d'une organisation qui contient celui du
// gérant, au prénom composé et aux initiales dans la liste, et un courrier
// qui écrit une personne sous ses noms d'épouse et de jeune fille) part en
// copies ; chaque copie
// revenue telle quelle est rendue, et son texte rendu est celui de sa
// source, blancs à part, sans aucun nom réel de plus.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "paquet.hpp"
#include "pseudonymisation/src/enveloppe/copie_retournee.hpp"
#include "pseudonymisation/src/ingestion/extraction.hpp"
#include "soutien/harnais.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::cite;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;

const fs::path kFixtures = fs::path(APP_FIXTURES) / "retour_exact";

constexpr std::string_view kSources[] = {"attestation.pdf",     "compte_rendu.docx",   "contrat.docx",   "coupures.docx",
                                         "courrier_associes.docx", "courrier_nancy.docx", "lettre.docx",
                                         "proces_verbal.docx",  "registre.xlsx", "succession.docx"};

// Une forme par écriture que la liste connaît, dont une civilité (« Mme
// Delorme »), une initiale seule (« S. ») et un prénom qui est aussi une
// ville (« Nancy ») ; « Mme Perrin » n'y est pas.
constexpr std::string_view kListe =
    R"({"entrees":[)"
    R"({"code":"P1","categorie":"personne","genre":"feminin","formes":["Hélène Dupré","Dupré"]},)"
    R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Paul Durand","Durand"]},)"
    R"({"code":"P3","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Morel","Morel"]},)"
    R"({"code":"P4","categorie":"personne","genre":"feminin","formes":["Claire Delorme","Mme Delorme","Delorme"]},)"
    R"({"code":"P5","categorie":"personne","genre":"feminin","formes":["Sophie Lambert","Lambert","S."]},)"
    R"({"code":"P6","categorie":"personne","genre":"feminin","formes":["Nancy Girard","Girard","Nancy"]},)"
    R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Société Générale des Eaux","SGE"]},)"
    R"({"code":"O2","categorie":"organisation","genre":"inconnu","formes":["SARL Menuiserie Lorrain","Menuiserie Lorrain"]},)"
    R"({"code":"P7","categorie":"personne","genre":"masculin","formes":["Marc-Antoine Lefèvre","Lefèvre","M.-A. Lefèvre"]},)"
    R"({"code":"P8","categorie":"personne","genre":"feminin","formes":["Marie Leclerc","Marie Lefort"]},)"
    R"({"code":"O3","categorie":"organisation","genre":"inconnu","formes":["Compagnie Gervegeon et Associés"]},)"
    R"({"code":"O4","categorie":"organisation","genre":"inconnu","formes":["Boulangerie Lefèvre Frères","BLF"]}]})";

// Les mots des noms réels, tels que les sources peuvent les écrire.
constexpr std::string_view kMotsReels[] = {"Hélène", "Helene", "Dupré", "DUPRÉ", "Paul",  "PAUL",      "Durand",
                                           "DURAND", "Morel",  "MOREL", "Baptiste", "Lorrain", "LORRAIN", "SGE",
                                           "Générale", "Claire", "Delorme", "DELORME", "Sophie", "Lambert",
                                           "Girard", "Nancy", "Perrin", "Gervegeon", "Durrand", "Lefèvre",
                                           "Antoine", "Boulangerie", "Marie", "Leclerc", "Lefort"};

std::string sans_blancs(std::string_view texte) {
  std::string s;
  for (char c : texte) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') s += c;
  }
  return s;
}

// Les initiales d'un texte : une capitale seule et son point, en tête d'un
// mot (« S. », le « J. » de « J.-B. », « M. »).
std::size_t initiales(std::string_view texte) {
  std::size_t n = 0;
  for (std::size_t p = 0; p + 1 < texte.size(); ++p) {
    const bool tete = p == 0 || texte[p - 1] == ' ' || texte[p - 1] == '\n' || texte[p - 1] == '(';
    if (tete && texte[p] >= 'A' && texte[p] <= 'Z' && texte[p + 1] == '.') ++n;
  }
  return n;
}

std::size_t occurrences(std::string_view texte, std::string_view mot) {
  std::size_t n = 0;
  for (std::size_t p = texte.find(mot); p != std::string_view::npos; p = texte.find(mot, p + mot.size())) ++n;
  return n;
}

TEST(CommandesRetourExact, ChaqueCopieRevenueTelleQuelleRendSaSource) {
  Harnais h;
  const fs::path dossier = h.travail() / "bureau";
  const fs::path copies = dossier / "bureau_fichiers_zozuda";
  fs::create_directories(dossier);
  for (std::string_view nom : kSources) fs::copy_file(kFixtures / nom, dossier / nom);

  ASSERT_TRUE(h.invoquer("zozuda_poser_source", R"({"chemin":)" + cite(dossier) + "}"));
  lu(h.invoquer("zozuda_preparer", kListe));
  const Json attestee = lu(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                             R"(,"phrase":"le tilleul de la cour","confirmation":"le tilleul de la cour"})"));
  ASSERT_EQ(attestee["attestee"], true) << attestee.dump();

  // Le lot, comme la page le mène : les sites remplacés, les résidus tenus
  // pour du bruit (l'opérateur les a lus).
  Json vue = lu(h.invoquer("zozuda_traiter", R"({"chemin":)" + cite(dossier) + "}"));
  for (int tour = 0; tour < 20 && vue["termine"] != true; ++tour) {
    if (!vue["hotes"].empty()) {
      Json decisions = Json::array();
      for (const Json& hote : vue["hotes"]) decisions.push_back({{"hote", hote["hote"]}, {"garder", false}});
      vue = lu(h.invoquer("zozuda_trancher_hotes", Json{{"decisions", decisions}}.dump()));
      continue;
    }
    Json verdicts = Json::array();
    for (const Json& r : vue["residus"]) verdicts.push_back(Json::array({r["index"], "bruit", nullptr}));
    vue = lu(h.invoquer("zozuda_trancher", Json{{"verdicts", verdicts}}.dump()));
  }
  ASSERT_EQ(vue["termine"], true) << vue.dump();

  auto fichiers = paquet::lire_fichiers_paquet(copies / "table.chiffree", "le tilleul de la cour");
  ASSERT_TRUE(fichiers.has_value()) << fichiers.error();
  ASSERT_EQ(fichiers->size(), std::size(kSources));
  for (const paquet::FichierNumerote& f : *fichiers) {
    const fs::path copie = copies / (std::to_string(f.indice) + ".docx");
    ASSERT_TRUE(fs::exists(copie)) << copie;
    const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copie) + R"(,"phrase":"le tilleul de la cour"})"));
    ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
    auto clair = pseudonymisation::enveloppe::texte_d_une_copie(
        octets(rendu["fichiers"][0]["destination"].get<std::string>()), pseudonymisation::modele::FormatSource::docx);
    ASSERT_TRUE(clair) << clair.error().affichage();
    const std::size_t separateur = clair->find("---");
    ASSERT_NE(separateur, std::string::npos);
    const std::string retabli = clair->substr(separateur + 3);
    auto source = pseudonymisation::ingestion::extraire_chemin(dossier / f.source);
    ASSERT_TRUE(source) << source.error().affichage();

    EXPECT_EQ(sans_blancs(retabli), sans_blancs(source->texte)) << f.source << "\n--- rendu :\n" << retabli
                                                                 << "\n--- source :\n" << source->texte;
    // Aucun nom réel là où la source n'en avait pas.
    for (std::string_view mot : kMotsReels) {
      EXPECT_LE(occurrences(retabli, mot), occurrences(source->texte, mot)) << f.source << " : « " << mot << " »";
    }
    // Et la copie envoyée n'en portait aucun.
    auto envoye = pseudonymisation::enveloppe::texte_d_une_copie(octets(copie),
                                                                 pseudonymisation::modele::FormatSource::docx);
    ASSERT_TRUE(envoye);
    for (std::string_view mot : {"Dupré", "DUPRÉ", "Durand", "DURAND", "Morel", "MOREL", "Lorrain", "LORRAIN",
                                  "Delorme", "Lambert", "Girard", "Gervegeon", "Durrand", "Lefèvre", "Boulangerie", "Leclerc", "Lefort"}) {
      EXPECT_EQ(occurrences(*envoye, mot), 0u) << f.source << " : « " << mot << " » dans la copie\n" << *envoye;
    }
    // La copie ne change que les noms : une initiale reste une initiale, la
    // ville reste la ville, une personne hors de la liste reste en clair.
    EXPECT_EQ(initiales(*envoye), initiales(source->texte)) << f.source << "\n" << *envoye;
    for (std::string_view passage : {"Nancy, le 3 mars 2026", "54000 Nancy", "Mme Perrin", "M. Perrin"}) {
      EXPECT_EQ(occurrences(*envoye, passage), occurrences(source->texte, passage)) << f.source << " : « " << passage
                                                                                      << " »\n" << *envoye;
    }
  }
}

}  // namespace
}  // namespace application::commandes
