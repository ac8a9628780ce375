// Le lot des copies par les commandes de la page, sur le vrai moteur.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <thread>

#include "commandes.hpp"
#include "lot.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/correspondance/conteneurs.hpp"
#include "soutien/autre_ecrivain.hpp"
#include "soutien/harnais.hpp"
#include "soutien/serveur_modele.hpp"
#include "traitement/protection.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::cite;
using essais::erreur;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;

constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal","Mme Marchal"]},)"
    R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Bastien Lefort"]},)"
    R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Cabinet Vasseur"]}]})";

constexpr std::string_view kLettre =
    "Madame Élodie Marchal a écrit au Cabinet Vasseur le 3 mars pour demander le report de la réunion. "
    "Monsieur Bastien Lefort lui a répondu que la réunion aurait lieu comme prévu, dans la salle du conseil, "
    "et qu'il serait heureux de la recevoir avec ses documents.\n";

constexpr std::string_view kAnglais =
    "The meeting was postponed until next week because the manager was travelling abroad. "
    "Please send the documents to the office before Friday so that everyone can read them.\n";

// Un dossier de courriers, sa liste confirmée sous « tilleul de la cour ».
fs::path dossier_confirme(Harnais& h) {
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  EXPECT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  return dossier;
}

std::string traiter(const fs::path& chemin) { return R"({"chemin":)" + cite(chemin) + "}"; }

// Un lot de courriers : le harnais, le dossier à la liste confirmée et son
// dossier des copies, puis les sources (nom, texte) que l'essai y dépose.
class CommandesLot : public ::testing::Test {
 protected:
  using Sources = std::initializer_list<std::pair<std::string_view, std::string_view>>;

  Harnais& preparer(Sources sources, essais::OptionsHarnais options = {}) {
    harnais_ = std::make_unique<Harnais>(std::move(options));
    dossier = dossier_confirme(*harnais_);
    copies = dossier / "courriers_fichiers_zozuda";
    for (const auto& [nom, texte] : sources) std::ofstream(dossier / nom) << texte;
    return *harnais_;
  }

  // De même, avec le faux assistant dans les réglages et une minute pour
  // chacune de ses réponses ; rend la réponse de l'enregistrement du juge.
  std::expected<std::string, std::string> preparer_avec_assistant(const essais::ServeurModele& serveur,
                                                                  Sources sources) {
    essais::OptionsHarnais options;
    options.silence_completion = std::chrono::milliseconds(60'000);
    return preparer(sources, std::move(options))
        .invoquer("zozuda_juge_enregistrer",
                  R"({"juge":{"endpoint":")" + serveur.endpoint() + R"(","modele":"mistral-7b"}})");
  }

  Harnais& harnais() { return *harnais_; }

  fs::path dossier;
  fs::path copies;

 private:
  std::unique_ptr<Harnais> harnais_;
};

constexpr std::string_view kSoudure =
    "Le repas de l'équipe s'est tenu au restaurant de la gare, avec les chauffeurs de la société et les "
    "conseillers du cabinet LefortConseil. Chacun a pu parler du planning de la saison et des travaux prévus.\n";

constexpr std::string_view kNote =
    "Note : Élodie Marchal rappellera le Cabinet Vasseur depuis www.vasseur-avocats.fr demain matin, avant la "
    "réunion prévue avec Monsieur Bastien Lefort et son conseil.\n";

std::vector<std::string> numeros_des_evenements(const Harnais& h) {
  std::vector<std::string> v;
  for (const auto& [nom, charge] : const_cast<Harnais&>(h).hote().evenements()) {
    if (nom == "zozuda-avancement" && charge.starts_with(R"({"fichier")")) v.push_back(charge);
  }
  return v;
}

// Les numéros de la liste des copies, sans ce que chaque copie y a noté.
std::vector<paquet::FichierNumerote> numeros(const fs::path& copies) {
  auto fichiers = paquet::lire_fichiers_paquet(copies / "table.chiffree", "tilleul de la cour");
  EXPECT_TRUE(fichiers.has_value()) << fichiers.error();
  if (!fichiers) return {};
  for (paquet::FichierNumerote& f : *fichiers) f.copie.reset();
  return *fichiers;
}

// Ce que tient un dossier : nom → octets et date de modification.
std::map<std::string, std::pair<std::string, fs::file_time_type>> instantane(const fs::path& dossier) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> v;
  for (const auto& e : fs::directory_iterator(dossier)) {
    v[e.path().filename().string()] = {octets(e.path()), fs::last_write_time(e.path())};
  }
  return v;
}

// Le texte rendu d'une copie ; le fichier rendu est retiré.
std::string rendu_de(Harnais& h, const fs::path& copie) {
  const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copie) + R"(,"phrase":"tilleul de la cour"})"));
  EXPECT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  if (rendu["fichiers"].size() != 1) return {};
  const fs::path retabli = rendu["fichiers"][0]["destination"].get<std::string>();
  std::string texte = octets(retabli);
  fs::remove(retabli);
  return texte;
}

TEST_F(CommandesLot, DuDossierAuxCopiesEtRetour) {
  Harnais& h = preparer(
      {{"a_lettre.txt", kLettre}, {"b_english.txt", kAnglais}, {"c_photo.png", "png"}, {"d_note.txt", kNote}});

  // Un site nommé : rien n'est écrit avant la réponse.
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["ecrits"], Json::array());
  EXPECT_EQ(vue["restants"], 3);
  EXPECT_EQ(vue["ignores"], Json::parse(R"(["c_photo.png"])"));
  EXPECT_EQ(vue["hors_langue"], Json::parse(R"(["b_english.txt"])"));
  ASSERT_EQ(vue["hotes"].size(), 1u);
  EXPECT_EQ(vue["hotes"][0]["hote"], "vasseur-avocats.fr");
  EXPECT_EQ(vue["message"], "Gardez ou remplacez chaque site avant d’écrire les copies.");
  EXPECT_FALSE(fs::exists(copies / "fichiers.chiffree"));
  for (std::string_view decisions :
       {R"([])", R"([{"hote":"vasseur-avocats.fr","garder":false},{"hote":"autre.fr","garder":true}])",
        R"([{"hote":"autre.fr","garder":true}])"}) {
    EXPECT_EQ(erreur(h.invoquer("zozuda_trancher_hotes", R"({"decisions":)" + std::string(decisions) + "}")),
              "répondez oui ou non pour chaque site, sans en omettre.")
        << decisions;
  }
  EXPECT_FALSE(fs::exists(copies / "fichiers.chiffree"));

  vue = lu(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[["www.vasseur-avocats.fr",false]]})"));
  EXPECT_EQ(vue["termine"], true);
  EXPECT_EQ(vue["restants"], 0);
  EXPECT_EQ(vue["message"], nullptr);
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][0]["destination"], (copies / "1.docx").string());
  EXPECT_EQ(vue["ecrits"][1]["destination"], (copies / "1.md").string());
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "3.docx").string()) << "l'anglais garde son numéro 2";
  EXPECT_EQ(vue["ecrits"][3]["destination"], (copies / "3.md").string());
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[]})")),
            "aucun site à trancher — lancez d’abord la création des copies.");
  const std::string note = octets(copies / "3.md");
  for (std::string_view reel : {"Marchal", "Lefort", "Vasseur", "vasseur-avocats"}) {
    EXPECT_EQ(note.find(reel), std::string::npos) << reel << " dans " << note;
  }
  EXPECT_EQ(numeros_des_evenements(h),
            (std::vector<std::string>{R"({"fichier":1,"fichiers":3,"apercu":"Lecture de « a_lettre.txt »"})",
                                      R"({"fichier":2,"fichiers":3,"apercu":"Lecture de « b_english.txt »"})",
                                      R"({"fichier":2,"fichiers":2,"apercu":"Lecture de « d_note.txt »"})"}));
  const auto fichiers = numeros(copies);
  EXPECT_EQ(fichiers, (std::vector<paquet::FichierNumerote>{{1, "a_lettre.txt"}, {2, "b_english.txt"}, {3, "d_note.txt"}}));
  auto paires = paquet::lire_paires_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(paires.has_value()) << paires.error();
  EXPECT_FALSE(paires->empty());

  // Un second lot sur le même dossier, la note changée : elle seule est
  // refaite, sous son numéro.
  std::ofstream(dossier / "d_note.txt", std::ios::app) << "Elle apportera le dossier complet.\n";
  vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["restants"], 2) << vue.dump();
  vue = lu(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[{"hote":"vasseur-avocats.fr","garder":true}]})"));
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][3]["destination"], (copies / "3.md").string());
  EXPECT_EQ(numeros(copies), fichiers);

  // Les vrais noms reviennent d'une copie.
  const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copies / "1.md") + R"(,"phrase":"tilleul de la cour"})"));
  ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  const std::string retabli = octets(rendu["fichiers"][0]["destination"].get<std::string>());
  EXPECT_NE(retabli.find("Élodie Marchal"), std::string::npos) << retabli;
  EXPECT_NE(retabli.find("Bastien Lefort"), std::string::npos) << retabli;

  // Nouveau traitement : dépôt et lien vidés, copies intactes.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  EXPECT_TRUE(h.contexte().etat.verrouiller()->depot->documents().empty());
  EXPECT_FALSE(fs::exists(h.donnees() / "session_lien.json"));
  EXPECT_TRUE(fs::exists(copies / "1.docx") && fs::exists(copies / "paires.chiffree"));
}

// Une lettre dont un seul paragraphe parle de tarification, faite par
// pandoc (RTF) et par LibreOffice (Word), avec une note de bas de page, et
// une présentation dont deux diapositives ont des notes de l'orateur : la
// copie de chacune dit combien de mots elle laisse dehors et pourquoi, et ce
// qu'elle ne reprend pas de la source ; un second lot qui garde les copies
// le dit encore.
TEST(CommandesLotSources, ChaqueCopieDitCeQuElleLaisseDehors) {
  const fs::path fixtures = fs::path(APP_FIXTURES) / "protection";
  Harnais h;
  const fs::path dossier = h.travail() / "lettres";
  fs::create_directories(dossier);
  for (const char* nom : {"bilan.pptx", "tarifs.docx", "tarifs.rtf"}) fs::copy_file(fixtures / nom, dossier / nom);
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Hélène Marchetti","Marchetti"]},)"
      R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Lefort","Lefort"]},)"
      R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Transports Garnier"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  const Json attendu = Json::parse(R"([
    {"passages_laisses":0,"themes_laisses":[],"mots_laisses":0,
     "parties_non_reprises":["notes de l'orateur de 2 diapositives non reprises"]},
    {"passages_laisses":1,"themes_laisses":["tarification"],"mots_laisses":18,
     "parties_non_reprises":["1 note de bas de page non reprise"]},
    {"passages_laisses":1,"themes_laisses":["tarification"],"mots_laisses":18,
     "parties_non_reprises":["1 note de bas de page non reprise"]}])");
  const auto notes = [](const Json& vue) {
    Json v = Json::array();
    for (std::size_t i = 0; i < vue["ecrits"].size(); i += 2) {
      const Json& e = vue["ecrits"][i];
      v.push_back({{"passages_laisses", e["passages_laisses"]}, {"themes_laisses", e["themes_laisses"]},
                   {"mots_laisses", e["mots_laisses"]}, {"parties_non_reprises", e["parties_non_reprises"]}});
    }
    return v;
  };
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  EXPECT_EQ(notes(vue), attendu) << vue.dump();
  const fs::path copies = dossier / "lettres_fichiers_zozuda";
  for (const char* md : {"2.md", "3.md"}) {
    const std::string texte = octets(copies / md);
    EXPECT_EQ(texte.find("tarification"), std::string::npos) << texte;
    EXPECT_NE(texte.find("question pratique"), std::string::npos) << texte;
  }
  // Copies gardées au lot suivant : ce qu'elles ont noté revient tel quel.
  const Json encore = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(notes(encore), attendu) << encore.dump();
}

// Un fil de courriels cité (Word et texte faits par pandoc) où deux
// personnes sont écrites par leurs initiales devant leur nom (« J.-B.
// Lemarquis », « J.B. », « J-B », « Ph. Morin ») ou après lui (« LEMARQUIS
// J.B. », « MORIN Ph. », une signature « Lemarquis J.-B. »), de chaque côté
// une fois coupées à la ligne citée : aucune initiale ni aucun nom réel ne
// passe dans les copies,
// les initiales du faux prénom y ont la forme des vraies, et le rendu
// redonne le fil tel quel.
TEST(CommandesLotSources, LesInitialesDUnFilDeCourrielsSontRemplaceesDansLeurForme) {
  const fs::path fixtures = fs::path(APP_FIXTURES) / "protection";
  Harnais h;
  const fs::path dossier = h.travail() / "fil";
  fs::create_directories(dossier);
  for (const char* nom : {"fil.docx", "fil.txt"}) fs::copy_file(fixtures / nom, dossier / nom);
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Lemarquis"]},)"
      R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Philippe Morin"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  const fs::path copies = dossier / "fil_fichiers_zozuda";
  // Les formes des initiales, lettres remplacées : « X.-X. », « X.X. », « X-X », « Xx. ».
  const auto formes = [](std::string texte) {
    for (std::size_t i = 0; i + 1 < texte.size(); ++i) {
      const bool initiale = texte[i] >= 'A' && texte[i] <= 'Z' && (texte[i + 1] == '.' || texte[i + 1] == '-' ||
                                                                    (texte[i + 1] >= 'a' && texte[i + 1] <= 'z' &&
                                                                     i + 2 < texte.size() && texte[i + 2] == '.'));
      if (initiale && (i == 0 || texte[i - 1] == ' ' || texte[i - 1] == '.' || texte[i - 1] == '-')) texte[i] = 'X';
      if (initiale && texte[i + 1] >= 'a' && texte[i + 1] <= 'z') texte[i + 1] = 'x';
    }
    return texte;
  };
  const std::string source = octets(fixtures / "fil.txt");
  for (const char* md : {"1.md", "2.md"}) {
    const std::string copie = octets(copies / md);
    for (std::string_view reel : {"Lemarquis", "LEMARQUIS", "Morin", "MORIN", "J.-B.", "J.B.", "J-B", "Ph."}) {
      EXPECT_EQ(copie.find(reel), std::string::npos) << reel << " dans " << copie;
    }
    for (std::string_view forme :
         {"X.-X. ", "X.X. ", "X-X ", "Xx. ", "X.-X.\n> ", "X.X.,", "Xx. et", "X-X ;", "\n>> X.-X. pour"}) {
      EXPECT_EQ(formes(copie).find(forme) != std::string::npos, formes(source).find(forme) != std::string::npos)
          << forme << " dans " << copie;
    }
  }
  const Json rendu =
      lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copies / "2.md") + R"(,"phrase":"tilleul de la cour"})"));
  ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  const std::string retabli = octets(rendu["fichiers"][0]["destination"].get<std::string>());
  // Le texte normalisé ne finit pas par un saut de ligne.
  EXPECT_EQ(retabli.substr(retabli.rfind("---\n\n") + 5), source.substr(0, source.find_last_not_of('\n') + 1));
}

// Un dossier d'essai fait par pandoc et LibreOffice, lu comme un nouvel
// utilisateur : une lettre RTF et une lettre Word dont un seul paragraphe
// est sensible, avec une note de bas de page, une présentation à notes de
// l'orateur, un fil de courriels où des initiales précèdent ou suivent les
// noms, un registre dont les portables, standards et SIRET sont des nombres
// sous des formats de tableur, et un courrier qui écrit le site d'une
// organisation de la liste (au faux nom qui ferait un hôte), un autre site,
// et un nom soudé après « M. ». Chaque copie dit ce qu'elle laisse, le site
// de la liste n'est pas demandé, l'autre l'est, aucune source n'est bloquée
// sur ce que le programme a écrit, le résidu se montre dans sa phrase
// entière, et tranché sur ce qu'il montre, aucun nom ni identifiant réel ne
// passe dans les copies.
TEST(CommandesLotSources, UnDossierDEssaiNeLaissePasserAucunNomReel) {
  const fs::path protection = fs::path(APP_FIXTURES) / "protection";
  const fs::path fidelite = fs::path(APP_FIXTURES) / "fidelite";
  Harnais h;
  const fs::path dossier = h.travail() / "essai";
  fs::create_directories(dossier);
  for (const char* nom : {"bilan.pptx", "fil.txt", "tarifs.docx", "tarifs.rtf"}) {
    fs::copy_file(protection / nom, dossier / nom);
  }
  for (const char* nom : {"courrier.docx", "registre.xlsx"}) fs::copy_file(fidelite / nom, dossier / nom);
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Hélène Marchetti","Marchetti"]},)"
      R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Lefort","Lefort"]},)"
      R"({"code":"P3","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Lemarquis"]},)"
      R"({"code":"P4","categorie":"personne","genre":"masculin","formes":["Philippe Morin"]},)"
      R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Transports Garnier"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_imposer_substitut", R"({"code":"O1","substitut":"Novalie Partenaires"})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  // Le site de l'organisation de la liste reçoit d'office un site de son
  // faux nom : seul l'autre est demandé, et rien n'est encore écrit.
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["hotes"].size(), 1u) << vue.dump();
  EXPECT_EQ(vue["hotes"][0]["hote"], "route-bourgogne.fr");
  EXPECT_TRUE(vue["ecrits"].empty());
  // Le nom soudé après « M. » se montre dans sa phrase entière, avec
  // l'entrée dont il est une forme possible ; rien de ce que le programme a
  // écrit (le site du faux nom) n'est un résidu.
  vue = lu(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[{"hote":"route-bourgogne.fr","garder":false}]})"));
  EXPECT_EQ(vue["en_cours"], (dossier / "courrier.docx").string()) << vue.dump();
  ASSERT_FALSE(vue["residus"].empty()) << vue.dump();
  Json verdicts = Json::array();
  for (const Json& r : vue["residus"]) {
    EXPECT_EQ(r["contexte"],
              "Pour toute question pendant son absence, l’interlocuteur de repli est M. LefortConseil, au siège de la "
              "société.")
        << r.dump();
    EXPECT_EQ(r["forme_de"], "forme possible de : Jean-Baptiste Lefort") << r.dump();
    verdicts.push_back({{"index", r["index"]}, {"espece", "identite"}, {"motif", nullptr}});
  }
  vue = lu(h.invoquer("zozuda_trancher", Json{{"verdicts", verdicts}}.dump()));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 12u) << vue.dump();
  // Ce que chaque copie laisse, par source.
  const Json attendu = Json::parse(R"({
    "bilan.pptx":[0,0,["notes de l'orateur de 2 diapositives non reprises"]],
    "courrier.docx":[0,0,[]], "fil.txt":[0,0,[]], "registre.xlsx":[0,0,[]],
    "tarifs.docx":[1,18,["1 note de bas de page non reprise"]],
    "tarifs.rtf":[1,18,["1 note de bas de page non reprise"]]})");
  Json notes = Json::object();
  for (const Json& e : vue["ecrits"]) {
    notes[fs::path(e["source"].get<std::string>()).filename().string()] =
        Json::array({e["passages_laisses"], e["mots_laisses"], e["parties_non_reprises"]});
  }
  EXPECT_EQ(notes, attendu) << vue.dump();
  // Aucun nom, initiale, site ni numéro réel dans les copies, sous aucune
  // des écritures que les sources leur donnent.
  const fs::path copies = dossier / "essai_fichiers_zozuda";
  for (int n = 1; n <= 6; ++n) {
    const std::string copie = octets(copies / (std::to_string(n) + ".md"));
    for (std::string_view reel :
         {"Marchetti", "Lefort", "Lemarquis", "LEMARQUIS", "Morin", "MORIN", "Garnier", "garnier", "route-bourgogne",
          "J.-B.", "J.B.", "J-B", "Ph.", "639984402", "39 98 44 02", "478421793", "78 42 17 93", "612345678",
          "12 34 56 78", "380452211", "80 45 22 11", "73282932000074", "732 829 320", "41289356700013", "412 893 567"}) {
      EXPECT_EQ(copie.find(reel), std::string::npos) << reel << " dans " << n << ".md :\n" << copie;
    }
  }
}

// Des liens plantés dans le dossier des copies après un lot : le lot
// suivant remplace chaque lien par son propre fichier et ne touche jamais
// ce qu'il désigne (une autre source, un fichier hors des dossiers).
TEST_F(CommandesLot, UnLienPlanteDansLesCopiesNEstJamaisSuivi) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_note.txt", kNote}});
  const std::string decisions = R"({"decisions":[{"hote":"vasseur-avocats.fr","garder":false}]})";
  ASSERT_TRUE(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(lu(h.invoquer("zozuda_trancher_hotes", decisions))["termine"], true);

  const fs::path dehors = h.travail() / "dehors";
  fs::create_directories(dehors);
  struct Cas {
    std::string nom;  // dans le dossier des copies
    fs::path vers;
  };
  const Cas cas[] = {
      {"1.docx", dossier / "b_note.txt"},     // la source d'une autre copie
      {"1.md", dehors / "garde.md"},          // un fichier hors de tout dossier du lot
      {"2.docx", dossier / "a_lettre.txt"},   // la source de la copie 1
      {"paires.chiffree", dehors / "garde.paires"},
      {"fichiers.chiffree", dehors / "garde.fichiers"},
  };
  // Les fichiers chiffrés désignés sont ceux du lot, pour que le lot suivant
  // les relise par le lien ; les autres sont des fichiers quelconques.
  fs::copy_file(copies / "paires.chiffree", dehors / "garde.paires");
  fs::copy_file(copies / "fichiers.chiffree", dehors / "garde.fichiers");
  std::ofstream(dehors / "garde.md") << "à garder";
  std::map<fs::path, std::string> avant;
  for (const Cas& c : cas) avant[c.vers] = octets(c.vers);
  for (const Cas& c : cas) {
    fs::remove(copies / c.nom);
    fs::create_symlink(c.vers, copies / c.nom);
  }

  // Une source de plus : la liste des copies change, elle est réécrite.
  std::ofstream(dossier / "c_english.txt") << kAnglais;
  ASSERT_TRUE(h.invoquer("zozuda_traiter", traiter(dossier)));
  const Json vue = lu(h.invoquer("zozuda_trancher_hotes", decisions));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  for (const auto& [cible, contenu] : avant) EXPECT_EQ(octets(cible), contenu) << cible;
  for (const Cas& c : cas) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copies / c.nom))) << c.nom << " : le lien est remplacé";
  }
  EXPECT_EQ(octets(copies / "1.md").find("Marchal"), std::string::npos);
  auto fichiers = paquet::lire_fichiers_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(fichiers.has_value()) << fichiers.error();
  EXPECT_EQ(fichiers->size(), 3u);
}

// Un autre dossier que celui de la liste confirmée, dont un document nomme
// un site : le refus vient avant toute question de site, et la question du
// lot d'avant reste posée et se répond.
TEST_F(CommandesLot, UnAutreDossierEstRefuseAvantLesSites) {
  Harnais& h = preparer({{"a_note.txt", kNote}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["hotes"].size(), 1u) << vue.dump();

  const fs::path autre = h.travail() / "autres";
  fs::create_directories(autre);
  std::ofstream(autre / "note.txt") << kNote;
  auto refus = h.invoquer("zozuda_traiter", traiter(autre));
  ASSERT_FALSE(refus.has_value()) << *refus;
  EXPECT_EQ(refus.error(), "ces copies iraient dans « " + (autre / "autres_fichiers_zozuda").string() +
                               " », mais la liste confirmée est celle de « " + copies.string() +
                               " » : rien n'a été écrit.");
  EXPECT_FALSE(fs::exists(autre / "autres_fichiers_zozuda"));

  vue = lu(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[["www.vasseur-avocats.fr",false]]})"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 2u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][0]["source"], (dossier / "a_note.txt").string());
}

TEST_F(CommandesLot, RefusAvantDeNumeroter) {
  Harnais h;
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", R"({"chemin":"  "})")), "indiquez un fichier ou un dossier.");
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  std::ofstream(dossier / "a_lettre.txt") << kLettre;
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", traiter(dossier))), "confirmez les faux noms avant de créer les copies.");
  dossier_confirme(h);

  // Les copies d'un autre dossier n'iraient pas avec cette liste.
  const fs::path autre = h.travail() / "autres";
  fs::create_directories(autre);
  std::ofstream(autre / "lettre.txt") << kLettre;
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", traiter(autre))),
            "ces copies iraient dans « " + (autre / "autres_fichiers_zozuda").string() +
                " », mais la liste confirmée est celle de « " + (dossier / "courriers_fichiers_zozuda").string() +
                " » : rien n'a été écrit.");
  EXPECT_FALSE(fs::exists(autre / "autres_fichiers_zozuda"));
  EXPECT_FALSE(fs::exists(dossier / "courriers_fichiers_zozuda" / "fichiers.chiffree"));

  // Sans clé dans la session : rien de numéroté.
  h.contexte().etat.verrouiller()->phrase.reset();
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", traiter(dossier))),
            "confirmez les faux noms avec la clé de restitution avant de créer les copies.");
  EXPECT_FALSE(fs::exists(dossier / "courriers_fichiers_zozuda" / "fichiers.chiffree"));
  // Une clé qui n'ouvre pas la table est refusée et ne remplace rien.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_traiter", R"({"chemin":)" + cite(dossier) + R"(,"phrase":"chêne"})")).empty());
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, std::nullopt);

  // Aucune source en français.
  fs::remove(dossier / "a_lettre.txt");
  std::ofstream(dossier / "memo.txt") << kAnglais;
  const auto refus =
      h.invoquer_avec_genre("zozuda_traiter", R"({"chemin":)" + cite(dossier) + R"(,"phrase":"tilleul de la cour"})");
  ASSERT_FALSE(refus);
  EXPECT_NE(refus.error().phrase.find("memo.txt"), std::string::npos) << refus.error();
  EXPECT_EQ(refus.error().genre, vues::GenreErreur::HorsLangue);
}

// Le lot range une source d'après l'espèce de son échec, jamais d'après les
// mots de la phrase : un fichier illisible dont le nom dit « pas en
// français » est un échec de lecture, pas un document hors langue.
TEST_F(CommandesLot, UnNomQuiDitPasEnFrancaisNeFaitPasUnDocumentHorsLangue) {
  constexpr std::string_view kCompteRendu =
      "Le comité se réunira mardi prochain dans la salle habituelle pour examiner le budget de l'année, les "
      "travaux prévus au printemps et le calendrier des permanences de la saison.\n";
  Harnais& h = preparer({{"a_note.txt", kCompteRendu}, {"b pas en français.docx", "pas une archive"}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["hors_langue"], Json::array()) << vue.dump();
  EXPECT_NE(vue.dump().find("b pas en français.docx"), std::string::npos) << vue.dump();
}

TEST_F(CommandesLot, ResidusTranchesEtEcritureConfirmee) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_soudure.txt", kSoudure}});
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[]})")),
            "aucun résidu à trancher — lancez d'abord un traitement.");

  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], false);
  EXPECT_EQ(vue["en_cours"], (dossier / "b_soudure.txt").string());
  EXPECT_EQ(vue["restants"], 1);
  EXPECT_EQ(vue["ecrits"].size(), 2u);
  ASSERT_EQ(vue["residus"].size(), 2u) << vue.dump();
  EXPECT_EQ(vue["residus"][0]["surface"], "Lefort");
  EXPECT_TRUE(vue["message"].get<std::string>().starts_with("envoi bloqué : 2 occurrence(s)"));
  EXPECT_FALSE(fs::exists(copies / "2.docx"));

  // Un verdict fautif n'en garde aucun.
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"bruit",null],{"index":2,"espece":"bruit"}]})")),
            "ligne de résidu inconnue : 2");
  EXPECT_FALSE(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"bruit",null],[1,"inconnu",null]]})")).empty());
  EXPECT_TRUE(h.contexte().etat.verrouiller()->verdicts.empty());
  EXPECT_TRUE(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[["0","bruit",null]]})"))
                  .starts_with("invalid args `verdicts` for command `zozuda_trancher`: "));
  EXPECT_TRUE(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"bruit"]]})"))
                  .starts_with("invalid args `verdicts` for command `zozuda_trancher`: invalid length 2"));
  // Sans verdict neuf, la source attend encore.
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[]})"));
  EXPECT_EQ(vue["en_cours"], (dossier / "b_soudure.txt").string());

  // « Lefort » confirmé comme vraie mention : l'écriture rejoint la liste,
  // la table du dossier des copies est réécrite, et le lot repart de sa
  // première source sous la liste étendue.
  const auto avant = numeros_des_evenements(h).size();
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[{"index":0,"espece":"identite","motif":null}]})"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 4u);
  EXPECT_EQ(vue["ecrits"][0]["destination"], (copies / "1.docx").string());
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "2.docx").string());
  const auto evenements = numeros_des_evenements(h);
  ASSERT_GE(evenements.size(), avant + 2);
  EXPECT_EQ(evenements[avant], R"({"fichier":1,"fichiers":2,"apercu":"Lecture de « a_lettre.txt »"})")
      << "reprise depuis la première source";
  auto table = paquet::lire_table_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(table.has_value()) << table.error();
  const auto& p2 = table->entrees[1];
  EXPECT_NE(std::ranges::find(p2.formes_reelles, "Lefort"), p2.formes_reelles.end());
  EXPECT_EQ(h.contexte().etat.verrouiller()->table_validee->table(), *table);
  EXPECT_EQ(octets(copies / "2.md").find("Lefort"), std::string::npos);
}

// Une écriture confirmée dont l'écriture au dossier des copies manque n'est
// pas perdue : la réponse suivante l'y écrit et le lot repart de sa
// première source. Une écriture que la liste refuse ne se garde pas : elle
// ne bloque pas les réponses suivantes.
TEST_F(CommandesLot, EcritureConfirmeeJamaisPerdueEtRefusNonGarde) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_soudure.txt", kSoudure}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["residus"].size(), 2u) << vue.dump();
  ASSERT_EQ(vue["residus"][0]["surface"], "Lefort");

  // Refusée par la liste (déjà une écriture d'une autre entrée) : ni gardée
  // ni rejouée.
  {
    auto session = h.contexte().etat.verrouiller();
    session->lignes_residus[0].surface = "Bastien Lefort";
    session->lignes_residus[0].code = "P1";
  }
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"identite",null]]})")),
            "« Bastien Lefort » est déjà une écriture de P2 — départagez dans la liste, pas ici.");
  EXPECT_TRUE(h.contexte().etat.verrouiller()->verdicts.empty());
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[]})"));
  EXPECT_EQ(vue["en_cours"], (dossier / "b_soudure.txt").string()) << vue.dump();
  {
    auto session = h.contexte().etat.verrouiller();
    session->lignes_residus[0].surface = "Lefort";
    session->lignes_residus[0].code = "P2";
  }

  // La table du dossier des copies ne s'écrit plus : l'écriture reste dans
  // la liste de la session, en attente.
  const fs::path table = copies / "table.chiffree";
  const std::string sauvee = octets(table);
  fs::remove(table);
  fs::create_directories(table / "plein");
  EXPECT_FALSE(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"identite",null]]})")).empty());
  {
    auto session = h.contexte().etat.verrouiller();
    const auto& p2 = session->table_validee->table().entrees[1];
    EXPECT_NE(std::ranges::find(p2.formes_reelles, "Lefort"), p2.formes_reelles.end());
    EXPECT_TRUE(session->table_paquet_en_attente);
  }
  // Le dossier réparé, la réponse suivante l'écrit et le lot repart.
  fs::remove_all(table);
  std::ofstream(table, std::ios::binary) << sauvee;
  const auto avant = numeros_des_evenements(h).size();
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[]})"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  const auto evenements = numeros_des_evenements(h);
  ASSERT_GT(evenements.size(), avant);
  EXPECT_TRUE(evenements[avant].starts_with(R"({"fichier":1,"fichiers":2)")) << "reprise depuis la première source";
  auto lue = paquet::lire_table_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(lue.has_value()) << lue.error();
  const auto& p2 = lue->entrees[1];
  EXPECT_NE(std::ranges::find(p2.formes_reelles, "Lefort"), p2.formes_reelles.end());
  EXPECT_FALSE(h.contexte().etat.verrouiller()->table_paquet_en_attente);
  EXPECT_EQ(octets(copies / "2.md").find("Lefort"), std::string::npos);
}

TEST_F(CommandesLot, InterrompuPendantQueLAssistantReflechit) {
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  serveur->par_defaut(essais::Reponse{.corps = essais::Reponse::chat("VERDICT: contenu").corps, .suspendre = true});
  ASSERT_TRUE(preparer_avec_assistant(*serveur, {{"a_soudure.txt", kSoudure}, {"b_lettre.txt", kLettre}}));
  Harnais& h = harnais();
  auto lot = h.lancer("zozuda_traiter", traiter(dossier));
  for (int i = 0; i < 4000 && serveur->connexions() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_GE(serveur->connexions(), 1u) << "l'assistant est consulté";
  // Le lot tient la session : l'arrêt répond tout de suite, l'état attend.
  auto etat = h.lancer("zozuda_etat");
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  EXPECT_EQ(etat.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  serveur->liberer();
  const Json vue = lu(lot.get());
  EXPECT_EQ(vue["message"], "traitement arrêté.");
  EXPECT_EQ(vue["termine"], false);
  EXPECT_EQ(vue["restants"], 2);
  EXPECT_TRUE(etat.get().has_value());
  EXPECT_FALSE(fs::exists(copies / "1.docx"));

  // Un nouveau lot garde les numéros.
  const auto avant = numeros(copies);
  EXPECT_EQ(avant, (std::vector<paquet::FichierNumerote>{{1, "a_soudure.txt"}, {2, "b_lettre.txt"}}));
  ASSERT_TRUE(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(numeros(copies), avant);
}

// L'assistant garde sa réponse sans fin : l'arrêt libère la session en
// moins d'une seconde pendant un lot, un inventaire et une vérification
// de l'adresse, sans que le serveur réponde jamais.
TEST_F(CommandesLot, ArretPendantUneRequeteALAssistantLibereLaSession) {
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  serveur->par_defaut(essais::Reponse{.corps = essais::Reponse::chat("VERDICT: contenu").corps, .suspendre = true});
  ASSERT_TRUE(preparer_avec_assistant(*serveur, {{"a_soudure.txt", kSoudure}, {"b_lettre.txt", kLettre}}));
  Harnais& h = harnais();
  const struct {
    const char* commande;
    std::string corps;
    const char* attendu;  // dans la réponse, erreur ou vue
  } cas[] = {
      {"zozuda_traiter", traiter(dossier), "traitement arrêté."},
      {"zozuda_inventorier", traiter(dossier), "traitement arrêté."},
      {"zozuda_juge_sonder", R"({"endpoint":")" + serveur->endpoint() + R"("})",
       "la vérification de l'assistant a été interrompue."},
  };
  for (const auto& c : cas) {
    const std::size_t avant = serveur->connexions();
    auto reponse = h.lancer(c.commande, c.corps);
    for (int i = 0; i < 4000 && serveur->connexions() <= avant; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(serveur->connexions(), avant) << c.commande << " : l'assistant est consulté";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto debut = std::chrono::steady_clock::now();
    EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
    ASSERT_EQ(reponse.wait_for(std::chrono::seconds(5)), std::future_status::ready) << c.commande;
    const auto duree = std::chrono::steady_clock::now() - debut;
    EXPECT_LT(duree, std::chrono::seconds(1)) << c.commande;
    const auto r = reponse.get();
    const std::string texte = r ? *r : r.error();
    EXPECT_NE(texte.find(c.attendu), std::string::npos) << c.commande << " : " << texte;
    // La session est libre.
    auto etat = h.lancer("zozuda_etat");
    EXPECT_EQ(etat.wait_for(std::chrono::seconds(1)), std::future_status::ready) << c.commande;
  }
  EXPECT_FALSE(fs::exists(copies / "1.docx"));
  serveur->liberer();
}

// Un PDF long à lire : des milliers de pages de texte, chacune lue par
// l'extracteur isolé, de quoi le tenir bien au-delà d'une seconde.
void ecrire_pdf_lent(const fs::path& chemin, std::size_t pages) {
  std::string ligne;
  for (int i = 0; i < 70; ++i) ligne += "(Le dossier de Madame Marchal est complet et signe.) Tj 0 -10 Td ";
  const std::string contenu = "BT /F1 8 Tf 20 800 Td " + ligne + "ET";
  std::vector<std::string> objets = {
      "<< /Type /Catalog /Pages 2 0 R >>", "",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(contenu.size()) + " >>\nstream\n" + contenu + "\nendstream"};
  std::string enfants;
  for (std::size_t i = 0; i < pages; ++i) {
    enfants += std::to_string(i + 5) + " 0 R ";
    objets.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
                     "/Contents 4 0 R >>");
  }
  objets[1] = "<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + enfants + "] >>";
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> places;
  for (std::size_t i = 0; i < objets.size(); ++i) {
    places.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objets[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objets.size() + 1) + "\n0000000000 65535 f \n";
  for (const std::size_t p : places) {
    char entree[32];
    std::snprintf(entree, sizeof entree, "%010zu 00000 n \n", p);
    pdf += entree;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  std::ofstream(chemin, std::ios::binary) << pdf;
}

// L'inventaire lit ses documents sur plusieurs fils : l'arrêt met fin à
// chacun de leurs lecteurs isolés et libère la session aussitôt, sans
// attendre que l'extracteur ait fini ses pages.
TEST_F(CommandesLot, ArretPendantLaLectureDeLInventaireLibereLaSession) {
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  ASSERT_TRUE(preparer_avec_assistant(*serveur, {}));
  Harnais& h = harnais();
  for (const char* nom : {"a_long.pdf", "b_long.pdf"}) ecrire_pdf_lent(dossier / nom, 15000);
  auto reponse = h.lancer("zozuda_inventorier", traiter(dossier));
  // Le temps que les enfants naissent et se mettent à lire.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto debut = std::chrono::steady_clock::now();
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  ASSERT_EQ(reponse.wait_for(std::chrono::seconds(120)), std::future_status::ready);
  const auto duree = std::chrono::steady_clock::now() - debut;
  // Borne large : sans l'arrêt, chaque enfant va au bout de ses pages.
  EXPECT_LT(duree, std::chrono::seconds(5));
  const auto r = reponse.get();
  EXPECT_EQ(r ? *r : r.error(), "traitement arrêté.");
  auto etat = h.lancer("zozuda_etat");
  EXPECT_EQ(etat.wait_for(std::chrono::seconds(1)), std::future_status::ready);
  EXPECT_EQ(serveur->connexions(), 0u) << "l'assistant n'a pas été consulté";
}

TEST_F(CommandesLot, RedemarrageEnCoursDeRouteEtRestitution) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  h.redemarrer();
  EXPECT_EQ(h.invoquer("zozuda_reprendre"), "null");
  // Sans la liste rechargée, pas de lot.
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", traiter(dossier))), "confirmez les faux noms avant de créer les copies.");
  ASSERT_TRUE(h.invoquer("zozuda_charger_paquet", R"({"chemin":)" + cite(dossier) + R"(,"phrase":"tilleul de la cour"})"));
  const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copies / "1.md") + R"(,"phrase":"tilleul de la cour"})"));
  ASSERT_EQ(rendu["fichiers"].size(), 1u);
  EXPECT_NE(octets(rendu["fichiers"][0]["destination"].get<std::string>()).find("Élodie Marchal"), std::string::npos);
  std::ofstream(dossier / "b_lettre.txt") << kLettre;
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["ecrits"].size(), 4u) << "le lot reprend après le redémarrage";
  // Une autre liste sous une autre clé ne remplace pas la table.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_TRUE(erreur(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                        R"(,"phrase":"chêne","confirmation":"chêne"})"))
                  .ends_with("a déjà une table que cette clé n'ouvre pas : rien n'a été remplacé."));
  EXPECT_TRUE(paquet::lire_table_paquet(copies / "table.chiffree", "tilleul de la cour").has_value());
}

// Des documents Word faits par pandoc et LibreOffice (tests/fixtures/protection/fabriquer.sh) :
// deux courriers français au même téléphone, une note anglaise, et une image.
TEST_F(CommandesLot, CourriersWordDuDossierAuRetour) {
  Harnais h;
  const fs::path dossier = h.travail() / "transports";
  fs::create_directories(dossier);
  const fs::path fixtures = fs::path(APP_FIXTURES) / "protection";
  for (const char* nom : {"convocation.docx", "relance.docx", "memo.docx"}) fs::copy_file(fixtures / nom, dossier / nom);
  std::ofstream(dossier / "plan.png") << "png";
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Hélène Marchetti","Madame Marchetti"]},)"
      R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Jean-Baptiste Lefort","Monsieur Lefort"]},)"
      R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Transports Garnier"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"saison des livraisons","confirmation":"saison des livraisons","indice":"la tournée"})"));
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["ignores"], Json::parse(R"(["plan.png"])"));
  EXPECT_EQ(vue["hors_langue"], Json::parse(R"(["memo.docx"])"));
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  const fs::path copies = dossier / "transports_fichiers_zozuda";
  const std::string convocation = octets(copies / "1.md");
  for (std::string_view reel : {"Marchetti", "Lefort", "Garnier", "06 12 34 56 78"}) {
    EXPECT_EQ(convocation.find(reel), std::string::npos) << reel << " dans " << convocation;
  }
  const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copies / "1.docx") +
                                                        R"(,"phrase":"saison des livraisons"})"));
  ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  const fs::path retabli = rendu["fichiers"][0]["destination"].get<std::string>();
  EXPECT_EQ(retabli.filename(), "convocation.docx") << "le nom de la source";
  EXPECT_TRUE(fs::exists(retabli));
}

TEST_F(CommandesLot, PairesNonEnregistreesArretentLeLot) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  std::ofstream(dossier / "b_lettre.txt") << kLettre;
  fs::remove(copies / "1.docx");
  // Un dossier à la place du fichier des paires : elles ne s'écrivent plus.
  fs::remove(copies / "paires.chiffree");
  fs::create_directories(copies / "paires.chiffree" / "plein");
  const std::string texte = erreur(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_TRUE(texte.starts_with("les paires de retour n'ont pas pu être enregistrées dans « " + copies.string() + " » : "))
      << texte;
  EXPECT_TRUE(texte.ends_with(" — relancez la création des copies avant tout Nouveau traitement.")) << texte;
  EXPECT_TRUE(fs::exists(copies / "1.docx")) << "la copie reste";
  EXPECT_FALSE(fs::exists(copies / "2.docx")) << "le lot s'est arrêté";
  // Le lot suivant écrit toutes les paires.
  fs::remove_all(copies / "paires.chiffree");
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  auto paires = paquet::lire_paires_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(paires.has_value()) << paires.error();
  EXPECT_FALSE(paires->empty());
}

constexpr std::string_view kAppel =
    "Élodie Marchal a appelé le Cabinet Vasseur au 01 42 68 53 00 pour confirmer la réunion du comité. Le "
    "secrétariat a noté la demande, et la réponse arrivera dans la semaine avec les pièces du dossier.\n";
constexpr std::string_view kRappel =
    "Bastien Lefort a rappelé au 04 78 92 15 37 : la réunion est maintenue, et le compte rendu sera envoyé à "
    "toute l'équipe du projet avant la fin du mois, avec le planning des travaux.\n";
constexpr std::string_view kRelance =
    "Le Cabinet Vasseur relance Élodie Marchal, joignable au 02 40 17 86 21, pour la signature de la convention "
    "et le paiement de la première échéance, comme prévu dans le contrat.\n";

bool rend(const std::vector<paquet::Paire>& paires, std::string_view reel) {
  return std::ranges::any_of(paires, [&](const paquet::Paire& p) { return p.reel == reel; });
}

// Après chaque copie, ses paires sont sur le disque, et le fichier tient ce
// qu'une écriture entière de toutes les paires du dossier tiendrait, dans le
// même ordre ; de même quand un second lot copie de nouveau les mêmes
// sources et en ajoute une.
TEST_F(CommandesLot, PairesEcritesCopieApresCopie) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_appel.txt", kAppel}, {"c_rappel.txt", kRappel}});
  const fs::path table = copies / "table.chiffree";
  const auto entieres = [&](const std::vector<paquet::Paire>& gardees) {
    auto session = h.contexte().etat.verrouiller();
    auto fichiers = paquet::lire_fichiers_paquet(table, "tilleul de la cour");
    EXPECT_TRUE(fichiers.has_value());
    if (!fichiers) return std::vector<paquet::Paire>{};
    return paquet::fusionner_paires(
        gardees, paquet::paires_du_paquet(*session->depot, session->table_validee->table(), copies, *fichiers));
  };
  // Le fichier tient, à l'octet, le JSON qu'une écriture entière ferait.
  const auto meme_json = [&] {
    auto clair = pseudonymisation::correspondance::charger_octets_avec_phrase(copies / "paires.chiffree",
                                                                              "tilleul de la cour");
    auto paires = paquet::lire_paires_paquet(table, "tilleul de la cour");
    ASSERT_TRUE(clair && paires);
    EXPECT_EQ(*clair, paquet::paires_en_json(*paires));
  };
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const auto premieres = paquet::lire_paires_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(premieres.has_value()) << premieres.error();
  EXPECT_EQ(*premieres, entieres({}));
  meme_json();
  for (std::string_view reel : {"01 42 68 53 00", "04 78 92 15 37", "Bastien Lefort"}) {
    EXPECT_TRUE(rend(*premieres, reel)) << reel;
  }

  std::ofstream(dossier / "d_relance.txt") << kRelance;
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const auto secondes = paquet::lire_paires_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(secondes.has_value()) << secondes.error();
  EXPECT_EQ(*secondes, entieres(*premieres));
  meme_json();
  ASSERT_GT(secondes->size(), premieres->size());
  EXPECT_TRUE(std::equal(premieres->begin(), premieres->end(), secondes->begin())) << "les paires ne font que croître";
  EXPECT_TRUE(rend(*secondes, "02 40 17 86 21"));
}

// L'écriture des paires manque en cours de lot, quand la première copie a
// déjà écrit les siennes : une copie qui n'apporte aucune paire neuve n'a
// rien à écrire et passe, la suivante, qui en apporte, arrête le lot.
TEST_F(CommandesLot, PairesNonEnregistreesEnCoursDeLot) {
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  serveur->sur_invite("LefortConseil", essais::Reponse{.corps = essais::Reponse::chat("VERDICT: contenu").corps,
                                                       .suspendre = true});
  serveur->par_defaut(essais::Reponse::chat("VERDICT: contenu"));
  ASSERT_TRUE(preparer_avec_assistant(*serveur, {{"a_lettre.txt", kLettre},
                                                 {"b_soudure.txt", kSoudure},
                                                 {"c_appel.txt", kAppel},
                                                 {"d_rappel.txt", kRappel}}));
  Harnais& h = harnais();
  auto lot = h.lancer("zozuda_traiter", traiter(dossier));
  for (int i = 0; i < 4000 && !fs::exists(copies / "paires.chiffree"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(copies / "paires.chiffree")) << "la première copie a écrit ses paires";
  // Pendant que l'assistant réfléchit sur la seconde source, le fichier
  // des paires devient un dossier.
  fs::remove(copies / "paires.chiffree");
  fs::create_directories(copies / "paires.chiffree" / "plein");
  serveur->liberer();
  const std::string texte = erreur(lot.get());
  EXPECT_TRUE(texte.starts_with("les paires de retour n'ont pas pu être enregistrées dans « " + copies.string() + " » : "))
      << texte;
  EXPECT_TRUE(fs::exists(copies / "2.docx")) << "sans paire neuve, rien à écrire";
  EXPECT_TRUE(fs::exists(copies / "3.docx")) << "la copie reste";
  EXPECT_FALSE(fs::exists(copies / "4.docx")) << "le lot s'est arrêté";
  // Le lot suivant écrit toutes les paires.
  fs::remove_all(copies / "paires.chiffree");
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const auto paires = paquet::lire_paires_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(paires.has_value()) << paires.error();
  EXPECT_TRUE(rend(*paires, "01 42 68 53 00") && rend(*paires, "04 78 92 15 37"));
}

// Un refus du moteur sans résidu (des lexiques épuisés, par exemple) ne se
// tranche pas : la source n'a pas de copie, quitte la file en gardant son
// numéro, la fin du lot la nomme avec le texte du moteur ; rien n'attend
// plus de verdict.
TEST_F(CommandesLot, RefusSansResiduLaisseSaSourceSansCopie) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_soudure.txt", kSoudure}});
  ASSERT_FALSE(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["residus"].empty());
  const std::string refus =
      "tirage de pseudonyme impossible pour l'entrée pool inconnus — mention non résolue aux caractères [0..6) "
      "(codes candidats : P1|P2) (lexiques épuisés sous contraintes)";
  {
    auto session = h.contexte().etat.verrouiller();
    const traitement::IssueTraitement::Bloque sans_residu{dossier / "b_soudure.txt", *session->document_en_cours, {}, refus};
    EXPECT_FALSE(lot::se_tranche(sans_residu));
    traitement::IssueTraitement::Bloque avec_residus = sans_residu;
    avec_residus.lignes = session->lignes_residus;
    EXPECT_TRUE(lot::se_tranche(avec_residus));
    lot::ecarter_source(*session, sans_residu.source, {lot::SansCopie::Echec{sans_residu.message}});
    EXPECT_TRUE(session->lignes_residus.empty());
    EXPECT_FALSE(session->en_cours.has_value());
    EXPECT_FALSE(session->document_en_cours.has_value());
    EXPECT_TRUE(session->file.empty()) << "la source refusée quitte la file";
    ASSERT_EQ(session->echecs.size(), 1u);
    EXPECT_EQ(session->echecs.front(), "« b_soudure.txt » n'a pas été copié : " + refus +
                                           ". Corrigez ou retirez ce fichier, puis relancez la création des copies.");
  }
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[]})")),
            "aucun résidu à trancher — lancez d'abord un traitement.");
  EXPECT_TRUE(fs::exists(copies / "1.docx")) << "la copie écrite reste";
  EXPECT_FALSE(fs::exists(copies / "2.docx"));
  // Un nouveau lot reprend la source, mêmes numéros.
  ASSERT_FALSE(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["residus"].empty());
  EXPECT_EQ(numeros(copies), (std::vector<paquet::FichierNumerote>{{1, "a_lettre.txt"}, {2, "b_soudure.txt"}}));
}

constexpr std::string_view kRappelTronque =
    "Le secrétariat du Cabinet Vasseur a bien reçu la demande de report de la réunion du comité. "
    "Elle a demandé à être rappelée au 04 78 92 15 demain matin. Le dossier complet sera transmis avant la fin "
    "de la semaine, avec les pièces signées par chacun.\n";
constexpr std::string_view kPhraseTronquee = "Elle a demandé à être rappelée au 04 78 92 15 demain matin.";

// Un numéro coupé court reste en clair et aucun verdict ne le règle : la
// source n'est pas copiée, le lot copie les autres et le dit ; la source
// corrigée, un nouveau lot la copie sous son numéro.
TEST_F(CommandesLot, TelephoneTronqueLaisseSaSourceSansCopie) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_rappel.txt", kRappelTronque}, {"c_appel.txt", kAppel}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["restants"], 0);
  EXPECT_EQ(vue["en_cours"], nullptr);
  EXPECT_EQ(vue["residus"], Json::array());
  EXPECT_EQ(vue["message"], "« b_rappel.txt » n'a pas été copié : un passage reste en clair, qu'aucune réponse ne "
                            "règle ici — un numéro de téléphone, « 04 78 92 15 », dans « " +
                                std::string(kPhraseTronquee) +
                                " ». Corrigez-le dans la source, puis relancez la création des copies.");
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][1]["destination"], (copies / "1.md").string());
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "3.docx").string()) << "la source fautive garde son numéro 2";
  EXPECT_FALSE(fs::exists(copies / "2.docx") || fs::exists(copies / "2.md")) << "rien n'est écrit pour elle";
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[]})")),
            "aucun résidu à trancher — lancez d'abord un traitement.");
  EXPECT_TRUE(h.contexte().etat.verrouiller()->file.empty());

  // La source corrigée : un nouveau lot la copie, sans message, mêmes numéros.
  std::string corrige(kRappelTronque);
  corrige.replace(corrige.find("04 78 92 15"), 11, "04 78 92 15 37");
  std::ofstream(dossier / "b_rappel.txt") << corrige;
  vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["message"], nullptr);
  ASSERT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "3.docx").string()) << "les copies à jour d'abord";
  EXPECT_EQ(vue["ecrits"][4]["destination"], (copies / "2.docx").string());
  EXPECT_EQ(octets(copies / "2.md").find("04 78 92 15"), std::string::npos) << octets(copies / "2.md");
  EXPECT_EQ(numeros(copies),
            (std::vector<paquet::FichierNumerote>{{1, "a_lettre.txt"}, {2, "b_rappel.txt"}, {3, "c_appel.txt"}}));
}

// Là où un verdict est possible, la pause reste : les lignes réglables se
// tranchent d'abord ; ce qui reste ensuite, qu'aucun verdict ne règle,
// laisse la source sans copie. Seule, elle n'a rien écrit : la fin du lot
// le dit quand même, plutôt que « aucun document en français ».
TEST_F(CommandesLot, ResidusReglablesAvantLesNumerosTronques) {
  std::string source(kSoudure);
  source += "Lefort a demandé à être rappelé au 02 40 17 86 ou au 06 71 23 48 avant jeudi.\n";
  Harnais& h = preparer({{"a_soudure.txt", source}, {"b_english.txt", kAnglais}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], false);
  EXPECT_EQ(vue["en_cours"], (dossier / "a_soudure.txt").string());
  ASSERT_GE(vue["residus"].size(), 3u) << vue.dump();
  std::string verdicts;
  std::size_t sans_verdict = 0;
  for (const Json& r : vue["residus"]) {
    if (r["especes"].empty()) {
      ++sans_verdict;
      continue;
    }
    if (!verdicts.empty()) verdicts += ",";
    verdicts += "[" + std::to_string(r["index"].get<std::size_t>()) + R"(,"bruit",null])";
  }
  EXPECT_EQ(sans_verdict, 2u) << vue.dump();
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[)" + verdicts + "]}"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["ecrits"], Json::array());
  EXPECT_EQ(vue["hors_langue"], Json::parse(R"(["b_english.txt"])"));
  const std::string message = vue["message"].get<std::string>();
  EXPECT_TRUE(message.starts_with("« a_soudure.txt » n'a pas été copié : 2 passages restent en clair, qu'aucune "
                                  "réponse ne règle ici — un numéro de téléphone, « 02 40 17 86 », dans « "))
      << message;
  EXPECT_NE(message.find(" ; un numéro de téléphone, « 06 71 23 48 », dans « "), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(" ». Corrigez-les dans la source, puis relancez la création des copies.")) << message;
  EXPECT_FALSE(fs::exists(copies / "1.docx"));
}

// Deux sources dont les noms ne diffèrent que par des octets hors UTF-8 :
// deux numéros, deux copies, jamais l'une écrite sur l'autre.
TEST_F(CommandesLot, NomsHorsUtf8DeuxNumeros) {
  Harnais& h = preparer({});
  std::ofstream(dossier / "note\xff.txt") << kLettre;
  std::ofstream(dossier / "note\xfe.txt") << kAppel;
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][0]["destination"], (copies / "1.docx").string());
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "2.docx").string());
  EXPECT_EQ(numeros(copies), (std::vector<paquet::FichierNumerote>{{1, "note\uFFFDFE.txt"}, {2, "note\uFFFDFF.txt"}}));
  EXPECT_NE(octets(copies / "1.md"), octets(copies / "2.md"));
}

// Les temporaires cachés qu'un lot tué a laissés dans le dossier des copies
// partent au lot suivant, avant qu'il écrive ; un dossier caché reste.
TEST_F(CommandesLot, TemporairesLaissesRetires) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  for (const char* nom : {".1.docx.en-cours-0123456789ab", ".1.md.en-cours-ba9876543210", ".paires.chiffree.en-cours"}) {
    std::ofstream(copies / nom) << "moitié";
  }
  fs::create_symlink(dossier / "a_lettre.txt", copies / ".2.docx.en-cours-000000000000");
  fs::create_directories(copies / ".garde.en-cours");
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  std::vector<std::string> restes;
  for (const auto& e : fs::directory_iterator(copies)) restes.push_back(e.path().filename().string());
  std::ranges::sort(restes);
  EXPECT_EQ(restes, (std::vector<std::string>{".garde.en-cours", ".verrou", "1.docx", "1.md", "fichiers.chiffree",
                                              "paires.chiffree", "table.chiffree"}))
      << "le verrou du dossier, vide, reste";
  EXPECT_TRUE(fs::exists(dossier / "a_lettre.txt")) << "le lien seul est parti";
  EXPECT_EQ(paquet::nom_de_source("d/n\uFFFD.txt"), "n\uFFFD.txt") << "un U+FFFD écrit reste tel quel";
}

// Oublie ce que les copies ont noté : le lot suivant les refait toutes.
void oublier_les_copies_faites(const fs::path& copies) {
  auto fichiers = paquet::lire_fichiers_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(fichiers.has_value()) << fichiers.error();
  for (paquet::FichierNumerote& f : *fichiers) f.copie.reset();
  ASSERT_TRUE(paquet::ecrire_fichiers_paquet(copies / "table.chiffree", *fichiers, "tilleul de la cour"));
}

// Un lot relancé ne refait que ce qui manque. Rien de changé : aucune source
// n'est relue, rien n'est écrit, les copies se rendent de même. Une source
// changée est refaite seule, et reçoit ce qu'un lot entier lui donnerait :
// mêmes copies, mêmes numéros, mêmes paires.
TEST_F(CommandesLot, UnLotRelanceNeRefaitQueCeQuiManque) {
  Harnais& h = preparer({{"a_appel.txt", kAppel}, {"b_rappel.txt", kRappel}, {"c_relance.txt", kRelance}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const std::string rendu = rendu_de(h, copies / "2.md");
  const auto avant = instantane(copies);
  const std::size_t lus = numeros_des_evenements(h).size();
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "2.docx").string());
  EXPECT_EQ(vue["message"], nullptr);
  EXPECT_EQ(numeros_des_evenements(h).size(), lus) << "aucune source relue";
  EXPECT_EQ(instantane(copies), avant) << "rien n'est écrit";
  EXPECT_EQ(rendu_de(h, copies / "2.md"), rendu);

  // Le même dossier, ailleurs, pour un lot entier : rien n'y est noté.
  Harnais temoin;
  const fs::path autre = temoin.travail() / "courriers";
  const fs::path autres_copies = autre / "courriers_fichiers_zozuda";
  fs::copy(dossier, autre, fs::copy_options::recursive);
  ASSERT_TRUE(temoin.invoquer("zozuda_charger_paquet", R"({"chemin":)" + cite(autre) + R"(,"phrase":"tilleul de la cour"})"));
  oublier_les_copies_faites(autres_copies);

  constexpr std::string_view kAjout = "Il laissera un message au 05 61 22 33 44 pour Élodie Marchal et Bastien Lefort.\n";
  for (const fs::path& d : {dossier, autre}) std::ofstream(d / "b_rappel.txt", std::ios::app) << kAjout;
  vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  const auto evenements = numeros_des_evenements(h);
  ASSERT_EQ(evenements.size(), lus + 1);
  EXPECT_EQ(evenements.back(), R"({"fichier":1,"fichiers":1,"apercu":"Lecture de « b_rappel.txt »"})");
  const auto apres = instantane(copies);
  for (const char* nom : {"1.docx", "1.md", "3.docx", "3.md"}) EXPECT_EQ(apres.at(nom), avant.at(nom)) << nom;
  EXPECT_NE(apres.at("2.md").first, avant.at("2.md").first);
  EXPECT_NE(rendu_de(h, copies / "2.md").find("05 61 22 33 44"), std::string::npos);

  const Json entier = lu(temoin.invoquer("zozuda_traiter", traiter(autre)));
  ASSERT_EQ(entier["termine"], true) << entier.dump();
  EXPECT_EQ(numeros_des_evenements(temoin).size(), 3u) << "le lot entier relit tout";
  for (const char* nom : {"1.md", "2.md", "3.md"}) {
    EXPECT_EQ(octets(copies / nom), octets(autres_copies / nom)) << nom;
  }
  EXPECT_EQ(numeros(copies), numeros(autres_copies));
  auto paires = paquet::lire_paires_paquet(copies / "table.chiffree", "tilleul de la cour");
  auto paires_entieres = paquet::lire_paires_paquet(autres_copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(paires.has_value() && paires_entieres.has_value());
  EXPECT_EQ(*paires, *paires_entieres);
}

// Une écriture confirmée change la liste : les copies déjà là, faites sous
// l'ancienne, sont toutes refaites ; ensuite, rien ne l'est plus.
TEST_F(CommandesLot, UneListeChangeeRefaitToutesLesCopies) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"c_appel.txt", kAppel}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const auto avant = instantane(copies);
  std::ofstream(dossier / "b_soudure.txt") << kSoudure;
  std::size_t lus = numeros_des_evenements(h).size();
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["residus"].size(), 2u) << vue.dump();
  ASSERT_EQ(vue["residus"][0]["surface"], "Lefort");
  EXPECT_EQ(vue["ecrits"].size(), 4u) << "les deux copies à jour comptent";
  EXPECT_EQ(numeros_des_evenements(h).size(), lus + 1) << "la seule source nouvelle est lue";

  lus = numeros_des_evenements(h).size();
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"identite",null]]})"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  auto evenements = numeros_des_evenements(h);
  ASSERT_EQ(evenements.size(), lus + 3) << "toutes les sources relues";
  EXPECT_EQ(evenements[lus], R"({"fichier":1,"fichiers":3,"apercu":"Lecture de « a_lettre.txt »"})");
  const auto refaites = instantane(copies);
  for (const char* nom : {"1.docx", "1.md", "2.docx", "2.md"}) {
    EXPECT_NE(refaites.at(nom).second, avant.at(nom).second) << nom << " refaite";
  }

  lus = evenements.size();
  vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["ecrits"].size(), 6u) << vue.dump();
  EXPECT_EQ(numeros_des_evenements(h).size(), lus);
  EXPECT_EQ(instantane(copies), refaites);

  // La liste change entre deux lots : le suivant refait tout.
  {
    auto session = h.contexte().etat.verrouiller();
    using pseudonymisation::verdicts_manuels::VerdictManuel;
    session->verdicts = {VerdictManuel{VerdictManuel::Identite{"P1", "Élo Marchal", "e0"}}};
    ASSERT_EQ(lot::integrer_identites_confirmees(*session, h.donnees() / "table.chiffree", h.contexte().horloge), true);
  }
  vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  evenements = numeros_des_evenements(h);
  ASSERT_GT(evenements.size(), lus) << vue.dump();
  EXPECT_EQ(evenements[lus], R"({"fichier":1,"fichiers":3,"apercu":"Lecture de « a_lettre.txt »"})")
      << "toutes les sources à refaire";
}

// Une copie abîmée, retirée ou remplacée par un lien est refaite, seule ;
// sans paires de retour, toutes le sont.
TEST_F(CommandesLot, UneCopieAbimeeEstRefaite) {
  Harnais& h = preparer({{"a_appel.txt", kAppel}, {"b_rappel.txt", kRappel}});
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const fs::path ailleurs = h.travail() / "ailleurs.docx";
  const struct {
    const char* quoi;
    std::function<void()> abimer;
    std::size_t relues;
  } cas[] = {
      {"jumeau changé", [&] { std::ofstream(copies / "1.md", std::ios::app) << "x"; }, 1},
      {"copie retirée", [&] { fs::remove(copies / "2.docx"); }, 1},
      {"copie remplacée par un lien",
       [&] {
         fs::rename(copies / "1.docx", ailleurs);
         fs::create_symlink(ailleurs, copies / "1.docx");
       },
       1},
      {"paires retirées", [&] { fs::remove(copies / "paires.chiffree"); }, 2},
      {"rien", [] {}, 0},
  };
  for (const auto& c : cas) {
    c.abimer();
    const std::size_t lus = numeros_des_evenements(h).size();
    const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
    EXPECT_EQ(vue["termine"], true) << c.quoi << vue.dump();
    EXPECT_EQ(vue["ecrits"].size(), 4u) << c.quoi << vue.dump();
    EXPECT_EQ(numeros_des_evenements(h).size(), lus + c.relues) << c.quoi;
  }
  EXPECT_FALSE(fs::is_symlink(copies / "1.docx"));
}

TEST_F(CommandesLot, MemeGraphie) {
  const struct {
    std::string_view a, b;
    bool meme;
  } cas[] = {
      {" martin ", "Martin", true}, {"MARTIN", "martin", true},   {"Élodie", "élodie", false},
      {"Martin", "Martine", false}, {"Le  Roux", "le roux", false}, {"\u00a0Roux", "roux", true},
  };
  for (const auto& [a, b, meme] : cas) EXPECT_EQ(lot::meme_graphie(a, b), meme) << a << " / " << b;
}

TEST_F(CommandesLot, EcrituresConfirmeesDansLaListe) {
  Harnais& h = preparer({});
  auto session = h.contexte().etat.verrouiller();
  const fs::path chemin_table = h.donnees() / "table.chiffree";
  using pseudonymisation::verdicts_manuels::VerdictManuel;
  const auto identite = [](std::string code, std::string surface) {
    return VerdictManuel{VerdictManuel::Identite{std::move(code), std::move(surface), "e0"}};
  };
  const auto horloge = h.contexte().horloge;
  session->verdicts = {identite("P1+P2", "Marchal Lefort"), identite("P1", "  mme marchal ")};
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge), false) << "rien de neuf";
  session->verdicts = {identite("P1", "Bastien Lefort")};
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge).error(),
            "« Bastien Lefort » est déjà une écriture de P2 — départagez dans la liste, pas ici.");
  session->verdicts = {identite("P7", "Lefort")};
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge).error(),
            "l'entrée P7 n'est plus dans la liste — cette écriture n'a pas été ajoutée.");
  session->verdicts = {identite("P1", "Élo Marchal")};
  const auto phrase = session->phrase;
  session->phrase.reset();
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge).error(),
            "retapez la clé de restitution pour enregistrer cette écriture dans le dossier des copies.");
  const auto& formes = session->table_validee->table().entrees[0].formes_reelles;
  EXPECT_EQ(formes.back(), "Élo Marchal") << "la liste de la session garde l'écriture";
  session->phrase = phrase;
  // L'écriture que le dossier des copies n'a pas reçue y part maintenant,
  // puis il n'y a plus rien de neuf.
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge), true) << "en attente, écrite";
  auto table_paquet = paquet::lire_table_paquet(*session->chemin_table_paquet, *session->phrase);
  ASSERT_TRUE(table_paquet.has_value()) << table_paquet.error();
  EXPECT_EQ(table_paquet->entrees[0].formes_reelles.back(), "Élo Marchal");
  EXPECT_EQ(lot::integrer_identites_confirmees(*session, chemin_table, horloge), false) << "déjà là";
}

// Deux personnes dont les faux noms partagent le prénom, et dont le vrai
// prénom paraît seul dans les textes : les deux prénoms reçoivent le même
// substitut. Le lot va au bout, chaque copie revient avec son propre prénom ;
// là où rien ne dit lequel, aucun prénom n'est rendu à la place de l'autre.
TEST(CommandesLotPrenoms, FauxNomsAuMemePrenomSeRendentCopieParCopie) {
  Harnais h;
  const fs::path dossier = h.travail() / "equipe";
  fs::create_directories(dossier);
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"masculin","formes":["Mathieu Roussel"]},)"
      R"({"code":"P2","categorie":"personne","genre":"feminin","formes":["Nathalie Berthier"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_imposer_substitut", R"({"code":"P1","substitut":"Camille Marcheteau"})"));
  ASSERT_TRUE(h.invoquer("zozuda_imposer_substitut", R"({"code":"P2","substitut":"Camille Delorme"})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  const fs::path copies = dossier / "equipe_fichiers_zozuda";
  const std::string lui =
      "Mathieu Roussel a signé le bon de commande jeudi. Ensuite Mathieu a rappelé le service des achats pour "
      "confirmer la date de livraison, et il attend encore la réponse du fournisseur.\n";
  const std::string elle =
      "Nathalie Berthier a relu le devis avec attention. Ensuite Nathalie a demandé une remise sur les frais de "
      "transport, car la livraison arrive plus tard que prévu dans le contrat.\n";
  std::ofstream(dossier / "a_lui.txt") << lui;
  std::ofstream(dossier / "b_elle.txt") << elle;

  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["message"], nullptr) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  for (const char* copie : {"1.md", "2.md"}) {
    const std::string texte = octets(copies / copie);
    EXPECT_NE(texte.find("Ensuite Camille a"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("Mathieu"), std::string::npos) << texte;
    EXPECT_EQ(texte.find("Nathalie"), std::string::npos) << texte;
  }
  auto paires = paquet::lire_paires_paquet(copies / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(paires.has_value()) << paires.error();
  for (const paquet::Paire& attendue : {paquet::Paire{"Camille", "Mathieu", "P1"}, paquet::Paire{"Camille", "Nathalie", "P2"}}) {
    EXPECT_NE(std::ranges::find(*paires, attendue), paires->end()) << attendue.reel;
  }

  const auto rendre = [&](const fs::path& copie) {
    const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copie) + R"(,"phrase":"tilleul de la cour"})"));
    EXPECT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
    return rendu["fichiers"].empty() ? std::string() : octets(rendu["fichiers"][0]["destination"].get<std::string>());
  };
  const std::string sans_doute = "⚠ 0 occurrence(s) d'un substitut qui tient lieu de PLUSIEURS textes réels";
  for (const auto& [copie, source] : {std::pair{"1.md", lui}, std::pair{"2.md", elle}}) {
    const std::string retabli = rendre(copies / copie);
    EXPECT_NE(retabli.find(source.substr(0, source.size() - 1)), std::string::npos) << copie << "\n" << retabli;
    EXPECT_NE(retabli.find(sans_doute), std::string::npos) << retabli;
  }

  // Les deux prénoms seuls dans un même document : la copie ne les distingue
  // plus. Le rendu ne devine pas : le faux prénom reste, compté ambigu.
  std::ofstream(dossier / "c_reunion.txt")
      << "Mathieu Roussel et Nathalie Berthier ont préparé la réunion du comité. Mathieu a présenté le budget, "
         "puis Nathalie a expliqué le calendrier des travaux aux autres membres du service.\n";
  const Json seconde = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(seconde["termine"], true) << seconde.dump();
  std::string retabli = rendre(copies / "3.md");
  EXPECT_NE(retabli.find("Mathieu Roussel et Nathalie Berthier ont préparé la réunion du comité. Camille a présenté "
                         "le budget, puis Camille a expliqué"),
            std::string::npos)
      << retabli;
  EXPECT_NE(retabli.find(sans_doute), std::string::npos) << retabli;
  EXPECT_NE(retabli.find("2 occurrence(s) de surface AMBIGUË"), std::string::npos) << retabli;

  // Nouveau traitement : le dépôt ne dit plus de quel document vient chaque
  // paire ; le prénom partagé reste faux nom plutôt que de devenir l'autre.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  retabli = rendre(copies / "2.md");
  EXPECT_NE(retabli.find("Nathalie Berthier a relu le devis avec attention. Ensuite Camille a demandé"),
            std::string::npos)
      << retabli;
  EXPECT_EQ(retabli.find("Mathieu"), std::string::npos) << retabli;
  EXPECT_NE(retabli.find("1 occurrence(s) de surface AMBIGUË"), std::string::npos) << retabli;
}


// Des documents faits par pandoc et LibreOffice (tests/fixtures/lot/fabriquer.sh) :
// deux personnes au même nom de famille, écrit seul, avec une initiale et en
// capitales dans un tableur. Les copies se font d'un seul lot, chacune se
// rend à sa source ; une copie faite avant en rend autant.
TEST(CommandesLotFamille, NomDeFamillePartageVaAuBoutEtSeRend) {
  Harnais h;
  const fs::path dossier = h.travail() / "famille";
  fs::create_directories(dossier);
  const fs::path fixtures = fs::path(APP_FIXTURES) / "lot" / "famille";
  ASSERT_TRUE(h.invoquer(
      "zozuda_preparer",
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Sophie Dupuis"]},)"
      R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Marc Dupuis"]},)"
      R"({"code":"P3","categorie":"personne","genre":"feminin","formes":["Claire Fontaine"]}]})"));
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  const fs::path copies = dossier / "famille_fichiers_zozuda";
  const auto rendre = [&](const fs::path& copie) {
    const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copie) + R"(,"phrase":"tilleul de la cour"})"));
    EXPECT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
    if (rendu["fichiers"].empty()) return std::string();
    const fs::path retabli = rendu["fichiers"][0]["destination"].get<std::string>();
    std::string texte = octets(retabli);
    fs::remove(retabli);
    return texte;
  };

  // Un premier lot d'une seule source, qui se rend.
  fs::copy_file(fixtures / "a_bail.docx", dossier / "a_bail.docx");
  ASSERT_EQ(lu(h.invoquer("zozuda_traiter", traiter(dossier)))["termine"], true);
  const std::string avant = rendre(copies / "1.md");
  EXPECT_NE(avant.find("Sophie Dupuis a signé le contrat"), std::string::npos) << avant;

  for (const char* nom : {"b_banque.docx", "c_dossier.docx", "d_occupants.xlsx"}) {
    fs::copy_file(fixtures / nom, dossier / nom);
  }
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["message"], nullptr) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 8u) << vue.dump();

  std::string faux_nom;
  {
    auto session = h.contexte().etat.verrouiller();
    const auto& p1 = *session->table_validee->table().entrees.at(0).pseudonyme;
    faux_nom = std::get<pseudonymisation::modele::Zozudanyme::Personne>(p1.valeur).nom;
  }
  const struct {
    const char* copie;
    std::vector<std::string_view> reels;
  } attendus[] = {
      {"1.md", {"Sophie Dupuis a signé le contrat", "rappelé Claire Fontaine"}},
      {"2.md", {"Marc Dupuis est passé", "Dupuis attendent", "Dupuis rappellera"}},
      {"3.md", {"Le dossier de S. Dupuis est complet", "Claire Fontaine a demandé"}},
      {"4.md", {"DUPUIS", "SOPHIE", "MARC", "FONTAINE"}},
  };
  for (const auto& [copie, reels] : attendus) {
    const std::string source = octets(copies / copie);
    EXPECT_EQ(source.find("Dupuis"), std::string::npos) << source;
    EXPECT_EQ(source.find("DUPUIS"), std::string::npos) << source;
    const std::string retabli = rendre(copies / copie);
    for (std::string_view reel : reels) EXPECT_NE(retabli.find(reel), std::string::npos) << reel << "\n" << retabli;
    const std::string texte = retabli.substr(retabli.find("\n---\n"));
    EXPECT_EQ(texte.find(faux_nom), std::string::npos) << copie << "\n" << retabli;
  }
  // La copie faite avant le second lot se rend toujours.
  EXPECT_EQ(rendre(copies / "1.md"), avant);
}

// Un DOCX corrompu, une bombe zip et une note anglaise parmi de bons
// courriers : les bons sont copiés, la fin du lot nomme les autres avec leur
// raison, et un lot suivant ne reprend que ce qui manque.
TEST(CommandesLotHostile, LesSourcesIllisiblesNArretentPasLesAutres) {
  Harnais h;
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  for (const auto& f : fs::directory_iterator(fs::path(APP_FIXTURES) / "lot" / "hostile")) {
    fs::copy_file(f.path(), dossier / f.path().filename());
  }
  EXPECT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour","indice":null})"));
  const fs::path copies = dossier / "courriers_fichiers_zozuda";
  const Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  ASSERT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  EXPECT_EQ(vue["ecrits"][0]["destination"], (copies / "1.docx").string());
  EXPECT_EQ(vue["ecrits"][2]["destination"], (copies / "5.docx").string());
  EXPECT_EQ(vue["hors_langue"], Json::parse(R"(["d_memo.docx"])"));
  const std::string message = vue["message"].get<std::string>();
  for (std::string_view nom : {"« b_abime.docx » n'a pas été copié : ", "« c_bombe.docx » n'a pas été copié : "}) {
    EXPECT_NE(message.find(nom), std::string::npos) << message;
  }
  EXPECT_EQ(message.find("a_lettre"), std::string::npos) << message;
  const std::vector<paquet::FichierNumerote> attendus{
      {1, "a_lettre.docx"}, {2, "b_abime.docx"}, {3, "c_bombe.docx"}, {4, "d_memo.docx"}, {5, "e_note.docx"}};
  EXPECT_EQ(numeros(copies), attendus);

  // Le DOCX réparé : lui seul est copié ; la bombe est relue et de nouveau
  // nommée, la note anglaise relue ; les bonnes copies restent telles quelles.
  const auto avant = instantane(copies);
  const std::size_t lus = numeros_des_evenements(h).size();
  fs::copy_file(fs::path(APP_FIXTURES) / "lot" / "famille" / "a_bail.docx", dossier / "b_abime.docx",
                fs::copy_options::overwrite_existing);
  const Json relance = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(relance["termine"], true) << relance.dump();
  ASSERT_EQ(relance["ecrits"].size(), 6u) << relance.dump();
  EXPECT_EQ(relance["ecrits"][4]["destination"], (copies / "2.docx").string());
  const std::string reste = relance["message"].get<std::string>();
  EXPECT_TRUE(reste.starts_with("« c_bombe.docx » n'a pas été copié : ")) << reste;
  EXPECT_EQ(reste.find("b_abime"), std::string::npos) << reste;
  const auto evenements = numeros_des_evenements(h);
  ASSERT_EQ(evenements.size(), lus + 3);
  EXPECT_EQ(evenements[lus], R"({"fichier":1,"fichiers":3,"apercu":"Lecture de « b_abime.docx »"})");
  const auto apres = instantane(copies);
  for (const char* nom : {"1.docx", "1.md", "5.docx", "5.md"}) EXPECT_EQ(apres.at(nom), avant.at(nom)) << nom;
  EXPECT_FALSE(avant.contains("2.docx"));
  EXPECT_TRUE(apres.contains("2.docx"));
  EXPECT_EQ(numeros(copies), attendus);
}

// Une écriture confirmée réécrit la table et les paires du dossier des
// copies : tant qu'un autre programme y écrit, la réponse est refusée, rien
// n'est gardé ; une fois l'autre parti, la même réponse passe.
TEST_F(CommandesLot, UneEcritureConfirmeeAttendLAutreEcrivain) {
  Harnais& h = preparer({{"a_lettre.txt", kLettre}, {"b_soudure.txt", kSoudure}});
  Json vue = lu(h.invoquer("zozuda_traiter", traiter(dossier)));
  ASSERT_EQ(vue["residus"].size(), 2u) << vue.dump();
  essais::AutreEcrivain autre(copies);
  ASSERT_TRUE(autre.tient());
  const std::string table = octets(copies / "table.chiffree");
  EXPECT_EQ(erreur(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"identite",null]]})")),
            "un autre programme écrit en ce moment dans le dossier des copies « " + copies.string() +
                " » (une autre session, ou un autre poste sur un dossier partagé) : rien n'a été écrit. Attendez "
                "qu'il ait fini, puis réessayez.");
  EXPECT_TRUE(h.contexte().etat.verrouiller()->verdicts.empty());
  EXPECT_EQ(octets(copies / "table.chiffree"), table);
  autre.partir();
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":[[0,"identite",null]]})"));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_NE(octets(copies / "table.chiffree"), table);
}

}  // namespace
}  // namespace application::commandes
