// Restituer, ouvrir, la notice et les réglages de l'assistant par les
// commandes de la page.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "commandes.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/licences.hpp"
#include "soutien/harnais.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::erreur;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;
using namespace std::chrono_literals;

std::string chemin(const fs::path& p) { return R"({"chemin":)" + Json(p.string()).dump() + "}"; }
std::string chemin_phrase(const fs::path& p, std::string_view phrase) {
  return R"({"chemin":)" + Json(p.string()).dump() + R"(,"phrase":)" + Json(std::string(phrase)).dump() + "}";
}

constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal"]}]})";

TEST(CommandesOuvertures, RendreLesVraisNoms) {
  Harnais h;
  const fs::path source = h.travail() / "courrier.txt";
  std::ofstream(source) << "Madame Élodie Marchal a écrit.\n";
  EXPECT_EQ(erreur(h.invoquer("zozuda_rendre", chemin_phrase("  ", "x"))),
            "indiquez le fichier ou le dossier à restituer.");
  const Json vue = lu(h.invoquer("zozuda_preparer", kListe));
  const std::string faux = vue["entrees"][0]["substitut"];
  ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + Json(source.string()).dump() +
                                                R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour"})"));
  // Un document revenu dans le dossier des copies, sans paires ni liste des
  // copies : la table suffit.
  const fs::path copies = h.travail() / "courrier_fichiers_zozuda";
  ASSERT_FALSE(fs::exists(copies / "paires.chiffree"));
  ASSERT_FALSE(fs::exists(copies / "fichiers.chiffree"));
  std::ofstream(copies / "reponse.txt") << "Madame " << faux << " a répondu.\n";
  EXPECT_FALSE(erreur(h.invoquer("zozuda_rendre", chemin_phrase(copies / "reponse.txt", "chêne"))).empty());
  const Json rendu = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies / "reponse.txt", "tilleul de la cour")));
  ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  const fs::path ecrit = rendu["fichiers"][0]["destination"].get<std::string>();
  EXPECT_NE(octets(ecrit).find("Élodie Marchal a répondu"), std::string::npos) << octets(ecrit);
  EXPECT_GE(rendu["rendues"].get<int>(), 1);
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "residus") << "la session ne change pas";

  // Une table jamais confirmée.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  const fs::path brouillon = h.travail() / "brouillon_fichiers_zozuda" / "table.chiffree";
  ASSERT_TRUE(paquet::ecrire_table_paquet(brouillon, h.contexte().etat.verrouiller()->table_preparee->table, "hêtre"));
  EXPECT_TRUE(erreur(h.invoquer("zozuda_rendre", chemin_phrase(brouillon.parent_path(), "hêtre")))
                  .starts_with("envoi bloqué : table de correspondance non validée"));
}

TEST(CommandesOuvertures, OuvrirRevelerEditer) {
  Harnais h;
  const fs::path fichier = h.travail() / "1.docx";
  std::ofstream(fichier) << "x";
  const fs::path absent = h.travail() / "absent.docx";
  for (std::string_view commande : {"zozuda_ouvrir", "zozuda_reveler", "zozuda_ouvrir_dans_editeur"}) {
    EXPECT_EQ(erreur(h.invoquer(commande, chemin(absent))), "introuvable : " + absent.string()) << commande;
  }
  EXPECT_TRUE(h.hote().ouverts().empty() && h.hote().lances().empty()) << "rien lancé";

  EXPECT_EQ(h.invoquer("zozuda_ouvrir", chemin(" " + fichier.string() + " ")), "null");
  EXPECT_EQ(h.hote().ouverts(), std::vector<fs::path>{fichier});
  EXPECT_EQ(erreur(h.invoquer("zozuda_ouvrir", chemin(h.travail()))),
            "« " + h.travail().filename().string() + " » n’est pas un document : l’app n’ouvre que des fichiers.")
      << "un dossier n'est pas un fichier ordinaire";

  EXPECT_EQ(h.invoquer("zozuda_reveler", chemin(fichier)), "null");
  EXPECT_EQ(h.invoquer("zozuda_reveler", chemin(h.travail())), "null");
  EXPECT_EQ(h.invoquer("zozuda_ouvrir_dans_editeur", chemin(fichier)), "null");
  const std::vector<std::vector<std::string>> attendus = {{"xdg-open", h.travail().string()},
                                                          {"xdg-open", h.travail().string()},
                                                          {"calvendre", fichier.string()}};
  EXPECT_EQ(h.hote().lances(), attendus);

  h.hote().retirer_programme("calvendre");
  EXPECT_EQ(erreur(h.invoquer("zozuda_ouvrir_dans_editeur", chemin(fichier))),
            "Calvendre n’est pas installé sur cet ordinateur.");
  // L'ouvreur qui ne trouve aucun programme pour un dossier finit en échec ; absent, il ne part pas.
  const std::string sans_programme = "aucun programme n’a pu montrer le dossier « " + h.travail().string() +
                                     " ». Ouvrez-le depuis votre gestionnaire de fichiers.";
  h.hote().finir_executions_sur(3);
  EXPECT_EQ(erreur(h.invoquer("zozuda_reveler", chemin(fichier))), sans_programme);
  h.hote().finir_executions_sur(0);
  h.hote().retirer_programme("xdg-open");
  EXPECT_EQ(erreur(h.invoquer("zozuda_reveler", chemin(fichier))), sans_programme);
  h.hote().refuser_ouvertures();
  EXPECT_EQ(erreur(h.invoquer("zozuda_ouvrir", chemin(fichier))), "impossible d’ouvrir ce fichier.");
}

// L'application par défaut ne reçoit qu'un document des formats de l'app,
// nommé lui-même : ni programme, ni raccourci, ni lien vers un fichier du
// système, ni fichier spécial.
TEST(CommandesOuvertures, OuvrirNOuvreQueDesDocuments) {
  Harnais h;
  const fs::path d = h.travail();
  const auto creer = [&](const std::string& nom, std::string_view contenu = "x") {
    std::ofstream(d / nom) << contenu;
    return d / nom;
  };
  const fs::path programme = creer("outil.sh", "#!/bin/sh\necho pris\n");
  fs::permissions(programme, fs::perms::owner_all);
  creer("lanceur.desktop", "[Desktop Entry]\nExec=sh -c 'echo pris'\n");
  creer("programme");
  fs::create_symlink("/etc/passwd", d / "lettre.txt");
  fs::create_symlink(creer("vraie.docx"), d / "raccourci.docx");
  ASSERT_EQ(::mkfifo((d / "tube.md").c_str(), 0600), 0);
  const std::string pas_un_format =
      " » n’est pas un document que l’app lit ou écrit (texte, Word, PowerPoint, PDF, Markdown, HTML, tableur, "
      "CSV, XML, RTF) : elle ne l’ouvre pas.";
  const std::string un_lien =
      " » est un lien : l’app n’ouvre un document que par son propre nom. Ouvrez le fichier qu’il désigne depuis son "
      "dossier.";
  const std::pair<std::string, std::string> refus[] = {
      {"outil.sh", "« outil.sh" + pas_un_format},
      {"lanceur.desktop", "« lanceur.desktop" + pas_un_format},
      {"programme", "« programme" + pas_un_format},
      {"lettre.txt", "« lettre.txt" + un_lien},
      {"raccourci.docx", "« raccourci.docx" + un_lien},
      {"tube.md", "« tube.md » n’est pas un document : l’app n’ouvre que des fichiers."},
  };
  for (const auto& [nom, attendu] : refus) {
    EXPECT_EQ(erreur(h.invoquer("zozuda_ouvrir", chemin(d / nom))), attendu) << nom;
  }
  EXPECT_TRUE(h.hote().ouverts().empty()) << "rien n'est parti vers l'application par défaut";

  std::vector<fs::path> ouverts;
  for (const char* nom : {"1.docx", "notes.MD", "page.htm", "rapport.markdown", "tableau.xlsx", "releve.csv",
                          "acte.pdf", "note.rtf", "flux.xml", "diapos.pptx", "brut.txt", "index.html"}) {
    ouverts.push_back(creer(nom));
    EXPECT_EQ(h.invoquer("zozuda_ouvrir", chemin(d / nom)), "null") << nom;
  }
  EXPECT_EQ(h.hote().ouverts(), ouverts);
}

TEST(CommandesOuvertures, UnCheminRelatifPartAbsolu) {
  Harnais h;
  const fs::path avant = fs::current_path();
  fs::current_path(h.travail());
  std::ofstream("-x.docx") << "x";
  const auto reponse = h.invoquer("zozuda_ouvrir_dans_editeur", R"({"chemin":"-x.docx"})");
  fs::current_path(avant);
  EXPECT_EQ(reponse, "null");
  const std::vector<std::vector<std::string>> attendus = {{"calvendre", (h.travail() / "-x.docx").string()}};
  EXPECT_EQ(h.hote().lances(), attendus);
}

TEST(CommandesOuvertures, NoticeEtReglagesDeLAssistant) {
  Harnais h;
  EXPECT_EQ(h.invoquer("zozuda_notice"), Json(pseudonymisation::licences::texte()).dump());
  EXPECT_EQ(lu(h.invoquer("zozuda_juge")), Json::parse(R"({"endpoint":"http://127.0.0.1:1234/v1","modele":"",)"
                                                          R"("logiciel":"lmstudio","max_jetons":null,"effort":null,)"
                                                          R"("paralleles":null,"modeles_decouverts":[]})"));
  const fs::path fichier = h.donnees() / "juge-local.json";
  const std::string sans_modele = R"({"juge":{"endpoint":"http://127.0.0.1:11434/v1","modele":"  "}})";
  EXPECT_EQ(erreur(h.invoquer("zozuda_juge_enregistrer", sans_modele)),
            "indiquez le nom de l'assistant, comme il s'affiche chez vous.");
  EXPECT_FALSE(fs::exists(fichier));
  const Json brouillon = lu(h.invoquer("zozuda_juge_brouillon", sans_modele));
  EXPECT_EQ(brouillon["modele"], "");
  EXPECT_EQ(brouillon["logiciel"], "ollama") << "déduit du port";
  const std::string ecrit = octets(fichier);
  EXPECT_FALSE(ecrit.empty());
  EXPECT_EQ(erreur(h.invoquer("zozuda_juge_enregistrer", sans_modele)),
            "indiquez le nom de l'assistant, comme il s'affiche chez vous.");
  EXPECT_EQ(octets(fichier), ecrit) << "refusé : le fichier reste";

  // Le message de la normalisation, sans rien devant.
  const std::string https = R"({"juge":{"endpoint":"https://exemple.fr/v1","modele":"m"}})";
  const std::string refus = erreur(h.invoquer("zozuda_juge_brouillon", https));
  vues::JugeLocal juge;
  juge.endpoint = "https://exemple.fr/v1";
  juge.modele = "m";
  EXPECT_EQ(refus, reglages::normaliser(juge).error());
  EXPECT_EQ(octets(fichier), ecrit);
  EXPECT_TRUE(erreur(h.invoquer("zozuda_juge_brouillon", R"({"juge":{"modele":"m"}})"))
                  .starts_with("invalid args `juge` for command `zozuda_juge_brouillon`: missing field `endpoint`"));

  const Json enregistre =
      lu(h.invoquer("zozuda_juge_enregistrer", R"({"juge":{"endpoint":"http://127.0.0.1:11434/v1","modele":" qwen3 "}})"));
  EXPECT_EQ(enregistre["modele"], "qwen3");
  EXPECT_EQ(lu(h.invoquer("zozuda_juge")), enregistre);
}

TEST(CommandesOuvertures, VerificationsDeLAssistantSansServeur) {
  essais::OptionsHarnais options;
  options.delai_connexion = 2s;
  options.cibles = {"http://127.0.0.1:9/v1", "http://127.0.0.1:9/v1"};
  Harnais h(std::move(options));
  const Json sonde = lu(h.invoquer("zozuda_juge_sonder", R"({"endpoint":"http://127.0.0.1:9/v1"})"));
  EXPECT_EQ(sonde["joignable"], false);
  EXPECT_EQ(sonde["modeles"], Json::array());
  EXPECT_FALSE(sonde["message"].get<std::string>().empty());
  EXPECT_EQ(h.invoquer("zozuda_juge_autodetect"), R"({"lmstudio":false,"ollama":false})");
}

}  // namespace
}  // namespace application::commandes
