// Restituer, ouvrir, la notice et les réglages de l'assistant par les
// commandes de la page.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <chrono>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>

#include "commandes.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/licences.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "soutien/autre_ecrivain.hpp"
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


// --- Ce qui arrive à un dossier des copies ------------------------------------

constexpr std::string_view kCle = "tilleul de la cour";
constexpr std::string_view kLettre =
    "Madame Élodie Marchal a écrit le 3 mars pour demander le report de la réunion du conseil. Elle souhaite que "
    "la réunion ait lieu la semaine suivante, dans la salle habituelle, avec les mêmes documents.\n";
constexpr std::string_view kNote =
    "Note : Élodie Marchal rappellera demain matin, avant la réunion prévue avec le conseil, pour confirmer la "
    "date retenue et les documents à apporter.\n";

// Un dossier de deux courriers, sa liste confirmée sous `kCle` et ses
// copies faites : 1.docx, 1.md, 2.docx, 2.md. Rend le dossier des copies.
fs::path copies_faites(Harnais& h) {
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  std::ofstream(dossier / "a_lettre.txt") << kLettre;
  std::ofstream(dossier / "b_note.txt") << kNote;
  EXPECT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + essais::cite(dossier) + R"(,"phrase":")" +
                                                std::string(kCle) + R"(","confirmation":")" + std::string(kCle) +
                                                R"(","indice":null})"));
  const Json vue = lu(h.invoquer("zozuda_traiter", chemin(dossier)));
  EXPECT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["ecrits"].size(), 4u) << vue.dump();
  return dossier / "courriers_fichiers_zozuda";
}

// Quelques octets changés au milieu : le fichier se lit, ne se déchiffre plus.
void abimer(const fs::path& fichier) {
  std::string o = octets(fichier);
  ASSERT_GT(o.size(), 80u);
  for (std::size_t i = 60; i < 70; ++i) o[i] = static_cast<char>(o[i] ^ 0x5A);
  std::ofstream(fichier, std::ios::binary | std::ios::trunc) << o;
}

// Les fichiers mis de côté : « {racine}.abime-….chiffree ».
std::vector<fs::path> mis_de_cote(const fs::path& copies, std::string_view racine) {
  std::vector<fs::path> v;
  for (const auto& e : fs::directory_iterator(copies)) {
    const std::string nom = e.path().filename().string();
    if (nom.starts_with(std::string(racine) + ".abime-") && nom.ends_with(".chiffree")) v.push_back(e.path());
  }
  return v;
}

// Les fichiers cachés du dossier, hors le verrou vide.
std::vector<std::string> caches(const fs::path& dossier) {
  std::vector<std::string> v;
  for (const auto& e : fs::directory_iterator(dossier)) {
    const std::string nom = e.path().filename().string();
    if (nom.starts_with('.') && nom != paquet::kNomVerrou) v.push_back(nom);
  }
  return v;
}

// Une liste abîmée, après un redémarrage : la restitution et un nouveau lot
// passent, le fichier est gardé sous un nom daté et nommé une fois, jamais
// la clé mise en cause.
TEST(CommandesOuvertures, UneListeAbimeeEstRefaiteDepuisLeDepot) {
  struct Cas {
    std::vector<std::string_view> abimes;
    std::vector<std::string> rendus;  // noms des fichiers rétablis, dans l'ordre
    std::string copie_suivante;      // la copie du nouveau lot pour la nouvelle source
  };
  const Cas cas[] = {
      {{"paires.chiffree"}, {"a_lettre.docx", "a_lettre.md", "b_note.docx", "b_note.md"}, "3.docx"},
      {{"fichiers.chiffree"}, {"1_retabli.docx", "1_retabli.md", "2_retabli.docx", "2_retabli.md"}, "3.docx"},
      {{"fichiers.chiffree", "paires.chiffree"},
       {"1_retabli.docx", "1_retabli.md", "2_retabli.docx", "2_retabli.md"},
       "3.docx"},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.abimes.size() == 2 ? "les deux" : std::string(c.abimes.front()));
    Harnais h;
    const fs::path copies = copies_faites(h);
    std::map<std::string, std::string> avant;
    for (std::string_view nom : c.abimes) {
      abimer(copies / nom);
      avant[std::string(nom)] = octets(copies / nom);
    }
    h.redemarrer();
    const Json rendu = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle)));
    ASSERT_EQ(rendu["fichiers"].size(), c.rendus.size()) << rendu.dump();
    for (std::size_t i = 0; i < c.rendus.size(); ++i) {
      const fs::path ecrit = rendu["fichiers"][i]["destination"].get<std::string>();
      EXPECT_EQ(ecrit.filename(), c.rendus[i]);
      if (ecrit.extension() == ".md") {
        EXPECT_NE(octets(ecrit).find("Élodie Marchal"), std::string::npos) << ecrit;
      }
    }
    ASSERT_EQ(rendu["avis"].size(), c.abimes.size()) << rendu.dump();
    for (std::string_view nom : c.abimes) {
      const std::string racine(nom.substr(0, nom.find('.')));
      const auto gardes = mis_de_cote(copies, racine);
      ASSERT_EQ(gardes.size(), 1u) << nom;
      EXPECT_EQ(octets(gardes.front()), avant[std::string(nom)]) << "gardé tel quel";
      const std::string tout = rendu["avis"].dump();
      EXPECT_NE(tout.find("« " + std::string(nom) + " »"), std::string::npos) << tout;
      EXPECT_NE(tout.find(gardes.front().filename().string()), std::string::npos) << tout;
      EXPECT_EQ(tout.find("mauvaise clé"), std::string::npos) << tout;
      EXPECT_TRUE(paquet::lire_paires_paquet(copies / "table.chiffree", kCle)) << "refait, sain";
      EXPECT_TRUE(paquet::lire_fichiers_paquet(copies / "table.chiffree", kCle));
    }
    // Dit une fois : la restitution suivante n'a plus rien à réparer.
    const Json encore = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies / "1.docx", kCle)));
    EXPECT_EQ(encore["avis"], Json::array()) << encore.dump();

    // Un nouveau lot, après un autre redémarrage, avec une source de plus.
    for (std::string_view nom : c.abimes) abimer(copies / nom);
    h.redemarrer();
    std::ofstream(copies.parent_path() / "c_suite.txt") << kNote << kLettre;
    ASSERT_TRUE(h.invoquer("zozuda_charger_paquet", chemin_phrase(copies.parent_path(), kCle)));
    const Json lot = lu(h.invoquer("zozuda_traiter", chemin(copies.parent_path())));
    EXPECT_EQ(lot["termine"], true) << lot.dump();
    bool suivante = false;
    for (const Json& e : lot["ecrits"]) suivante |= fs::path(e["destination"].get<std::string>()).filename() == c.copie_suivante;
    EXPECT_TRUE(suivante) << lot.dump();
    EXPECT_NE(lot["message"].dump().find("abîmé"), std::string::npos) << lot.dump();
    EXPECT_EQ(lot["message"].dump().find("mauvaise clé"), std::string::npos) << lot.dump();
    for (std::string_view nom : c.abimes) {
      EXPECT_EQ(mis_de_cote(copies, nom.substr(0, nom.find('.'))).size(), 2u) << "rien d'effacé : " << nom;
    }
  }
}

// Un temporaire caché laissé par un programme tué, avec de vrais noms, part
// dès qu'une commande ouvre le dossier des copies ; celui d'un écrivain
// vivant reste, et ce second écrivain est refusé.
TEST(CommandesOuvertures, UnTemporaireLaisseNeSurvitPasALOuverture) {
  const std::string_view ouvertures[] = {"zozuda_rendre", "zozuda_charger_paquet", "zozuda_traiter"};
  for (std::string_view commande : ouvertures) {
    SCOPED_TRACE(commande);
    Harnais h;
    const fs::path copies = copies_faites(h);
    const fs::path laisse = copies / ".a_lettre.docx.en-cours-0123456789ab";
    std::ofstream(laisse) << kLettre;
    std::ofstream(copies / "table.chiffree.en-cours") << "x";
    h.redemarrer();
    const fs::path designe = commande == "zozuda_rendre" ? copies : copies.parent_path();
    if (commande == "zozuda_traiter") {
      ASSERT_TRUE(h.invoquer("zozuda_charger_paquet", chemin_phrase(designe, kCle)));
    }
    if (commande == "zozuda_traiter") std::ofstream(laisse) << kLettre;  // replanté après l'ouverture
    const auto reponse = commande == "zozuda_traiter" ? h.invoquer(commande, chemin(designe))
                                                      : h.invoquer(commande, chemin_phrase(designe, kCle));
    ASSERT_TRUE(reponse) << reponse.error();
    EXPECT_EQ(caches(copies), std::vector<std::string>{}) << "plus rien de caché";
  }
}

// Une table que la clé n'ouvre pas, qu'elle soit mauvaise ou la table
// altérée, arrive à la page avec l'espèce de la clé refusée, par chaque
// commande qui l'ouvre ; une table tronquée n'est pas une affaire de clé.
TEST(CommandesOuvertures, UneTableQueLaCleNOuvrePasRendLEspeceDeLaCle) {
  enum class Table { Juste, Alteree, Tronquee };
  struct Cas {
    std::string_view commande;
    Table table;
    std::string_view cle;
    vues::GenreErreur attendu;
  };
  const Cas cas[] = {
      {"zozuda_rendre", Table::Juste, "chêne des bois", vues::GenreErreur::CleRefusee},
      {"zozuda_rendre", Table::Alteree, kCle, vues::GenreErreur::CleRefusee},
      {"zozuda_rendre", Table::Tronquee, kCle, vues::GenreErreur::Autre},
      {"zozuda_charger_paquet", Table::Juste, "chêne des bois", vues::GenreErreur::CleRefusee},
      {"zozuda_charger_paquet", Table::Alteree, kCle, vues::GenreErreur::CleRefusee},
      {"zozuda_poser_phrase", Table::Juste, "chêne des bois", vues::GenreErreur::CleRefusee},
      {"zozuda_traiter", Table::Juste, "chêne des bois", vues::GenreErreur::CleRefusee},
      {"zozuda_attester", Table::Juste, "chêne des bois", vues::GenreErreur::CleRefusee},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.commande) + " " + std::to_string(static_cast<int>(c.table)));
    Harnais h;
    const fs::path copies = copies_faites(h);
    const fs::path table = copies / "table.chiffree";
    if (c.table == Table::Alteree) abimer(table);
    if (c.table == Table::Tronquee) std::ofstream(table, std::ios::binary | std::ios::trunc) << "JQTABLE2abc";
    const std::string cle(c.cle);
    std::expected<std::string, vues::ErreurCommande> reponse;
    if (c.commande == "zozuda_rendre") {
      reponse = h.invoquer_avec_genre(c.commande, chemin_phrase(copies, cle));
    } else if (c.commande == "zozuda_charger_paquet") {
      reponse = h.invoquer_avec_genre(c.commande, chemin_phrase(copies.parent_path(), cle));
    } else if (c.commande == "zozuda_poser_phrase") {
      reponse = h.invoquer_avec_genre(c.commande, R"({"phrase":)" + Json(cle).dump() + "}");
    } else if (c.commande == "zozuda_traiter") {
      reponse = h.invoquer_avec_genre(c.commande, chemin_phrase(copies.parent_path(), cle));
    } else {
      // Une liste neuve sur la même source, sous une autre clé.
      ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
      const auto preparee = h.invoquer("zozuda_preparer", kListe);
      ASSERT_TRUE(preparee) << preparee.error();
      reponse = h.invoquer_avec_genre(c.commande, R"({"chemin":)" + essais::cite(copies.parent_path()) +
                                                      R"(,"phrase":)" + Json(cle).dump() + R"(,"confirmation":)" +
                                                      Json(cle).dump() + "}");
    }
    ASSERT_FALSE(reponse);
    EXPECT_EQ(reponse.error().genre, c.attendu) << reponse.error();
    EXPECT_FALSE(reponse.error().phrase.empty());
  }
}

TEST(CommandesOuvertures, UnSecondEcrivainEstRefuse) {
  Harnais h;
  const fs::path copies = copies_faites(h);
  const fs::path laisse = copies / ".b_note.md.en-cours-0123456789ab";
  std::ofstream(laisse) << kNote;
  // Un autre processus tient le dossier : il écrit en ce moment.
  essais::AutreEcrivain autre(copies);
  ASSERT_TRUE(autre.tient());
  const std::string refus = "un autre programme écrit en ce moment dans le dossier des copies « " + copies.string() +
                            " » (une autre session, ou un autre poste sur un dossier partagé) : rien n'a été écrit. "
                            "Attendez qu'il ait fini, puis réessayez.";
  const auto avant = caches(copies);
  EXPECT_EQ(erreur(h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle))), refus);
  std::ofstream(copies.parent_path() / "c_suite.txt") << kNote;
  EXPECT_EQ(erreur(h.invoquer("zozuda_traiter", chemin(copies.parent_path()))), refus);
  ASSERT_TRUE(h.invoquer("zozuda_charger_paquet", chemin_phrase(copies.parent_path(), kCle)));
  EXPECT_EQ(caches(copies), avant) << "le temporaire d'un écrivain vivant reste";
  EXPECT_FALSE(fs::exists(copies / "a_lettre.docx")) << "rien de rétabli";
  // L'autre meurt : le noyau lâche son verrou.
  autre.partir();
  const Json rendu = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle)));
  EXPECT_EQ(rendu["fichiers"].size(), 4u) << rendu.dump();
  EXPECT_EQ(caches(copies), std::vector<std::string>{});
}

// Une restitution tuée en cours de route, puis un redémarrage : aucun
// fichier caché ne garde de vrai nom dans le dossier des copies.
TEST(CommandesOuvertures, UneRestitutionTueeNeLaissePasDeNomCache) {
  Harnais h;
  const fs::path copies = copies_faites(h);
  for (int k : {150, 400}) {
    const pid_t enfant = ::fork();
    ASSERT_GE(enfant, 0);
    if (enfant == 0) {
      for (;;) (void)h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(k));
    ::kill(enfant, SIGKILL);
    ::waitpid(enfant, nullptr, 0);
    h.redemarrer();
    ASSERT_TRUE(h.invoquer("zozuda_rendre", chemin_phrase(copies / "1.docx", kCle)));
    for (const std::string& nom : caches(copies)) {
      EXPECT_EQ(octets(copies / nom).find("Marchal"), std::string::npos) << nom;
    }
    EXPECT_EQ(caches(copies), std::vector<std::string>{});
  }
}

// Un dossier où un document ne se lit pas : les autres sont rendus, lui est
// nommé avec sa raison.
TEST(CommandesOuvertures, UnDocumentIllisibleNArretePasLeDossier) {
  struct Cas {
    std::string nom;
    std::string contenu;
  };
  const Cas cas[] = {
      {"3.docx", std::string("PK\x03\x04") + std::string(200, '\x9c')},
      {"4.pdf", "%PDF-1.7\n\xff\xfe garbage"},
  };
  Harnais h;
  const fs::path copies = copies_faites(h);
  for (const Cas& c : cas) std::ofstream(copies / c.nom, std::ios::binary) << c.contenu;
  const Json rendu = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle)));
  EXPECT_EQ(rendu["fichiers"].size(), 4u) << rendu.dump();
  ASSERT_EQ(rendu["non_rendus"].size(), std::size(cas)) << rendu.dump();
  for (std::size_t i = 0; i < std::size(cas); ++i) {
    EXPECT_EQ(rendu["non_rendus"][i]["fichier"], (copies / cas[i].nom).string());
    EXPECT_FALSE(rendu["non_rendus"][i]["raison"].get<std::string>().empty());
  }
  EXPECT_TRUE(fs::exists(copies / "a_lettre.docx"));
}


// Les noms écrits tiennent en 255 octets, coupés entre deux caractères,
// l'extension gardée, restitution après restitution ; un nom hors UTF-8
// revient sous ses propres octets.
TEST(CommandesOuvertures, LesNomsRetablisTiennentEtGardentLeursOctets) {
  std::string long_nom;
  for (int i = 0; i < 120; ++i) long_nom += "é";
  long_nom += "a.txt";  // 245 octets
  ASSERT_EQ(long_nom.size(), 245u);
  struct Cas {
    std::string source;
    std::size_t restitutions;
  };
  const Cas cas[] = {{long_nom, 3}, {"lettre\xe9.txt", 2}};
  for (const Cas& c : cas) {
    SCOPED_TRACE(paquet::texte_affichable(c.source));
    Harnais h;
    const fs::path dossier = h.travail() / "courriers";
    fs::create_directories(dossier);
    std::ofstream(dossier / c.source) << kLettre;
    ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
    ASSERT_TRUE(h.invoquer("zozuda_attester", R"({"chemin":)" + essais::cite(dossier) + R"(,"phrase":")" +
                                                  std::string(kCle) + R"(","confirmation":")" + std::string(kCle) +
                                                  R"(","indice":null})"));
    ASSERT_EQ(lu(h.invoquer("zozuda_traiter", chemin(dossier)))["ecrits"].size(), 2u);
    const fs::path copies = dossier / "courriers_fichiers_zozuda";
    const std::string racine = fs::path(c.source).stem().native();
    for (std::size_t n = 0; n < c.restitutions; ++n) {
      const Json rendu = lu(h.invoquer("zozuda_rendre", chemin_phrase(copies, kCle)));
      ASSERT_EQ(rendu["fichiers"].size(), 2u) << n << " " << rendu.dump();
      EXPECT_EQ(rendu["non_rendus"], Json::array());
    }
    std::size_t retablis = 0;
    for (const auto& e : fs::directory_iterator(copies)) {
      const std::string nom = e.path().filename().native();
      if (nom.starts_with('.') || nom.ends_with(".chiffree") || nom.starts_with("1.")) continue;
      ++retablis;
      EXPECT_LE(nom.size(), 255u);
      EXPECT_TRUE(nom.ends_with(".docx") || nom.ends_with(".md")) << nom;
      if (c.source == long_nom) {
        EXPECT_TRUE(pseudonymisation::unicode::est_utf8_valide(nom)) << "coupé entre deux caractères";
      }
      if (c.source != long_nom) {
        EXPECT_TRUE(nom.starts_with(racine)) << "ses propres octets : " << nom;
      }
    }
    EXPECT_EQ(retablis, 2 * c.restitutions);
    EXPECT_TRUE(fs::exists(copies / (racine + ".md"))) << "la première sous le nom de la source";
  }
}

// Confirmer à nouveau la liste d'un dossier des copies qu'un autre
// programme tient est refusé avant toute écriture : la table reste.
TEST(CommandesOuvertures, UneAttestationAttendLAutreEcrivain) {
  Harnais h;
  const fs::path copies = copies_faites(h);
  essais::AutreEcrivain autre(copies);
  ASSERT_TRUE(autre.tient());
  const std::string table = octets(copies / "table.chiffree");
  const std::string attester = R"({"chemin":)" + essais::cite(copies.parent_path()) + R"(,"phrase":")" +
                               std::string(kCle) + R"(","confirmation":")" + std::string(kCle) + R"(","indice":"chêne"})";
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  EXPECT_EQ(erreur(h.invoquer("zozuda_attester", attester)),
            "un autre programme écrit en ce moment dans le dossier des copies « " + copies.string() +
                " » (une autre session, ou un autre poste sur un dossier partagé) : rien n'a été écrit. Attendez "
                "qu'il ait fini, puis réessayez.");
  EXPECT_EQ(octets(copies / "table.chiffree"), table);
  EXPECT_FALSE(fs::exists(copies / paquet::kNomIndice));
  autre.partir();
}

// Un nom qui porte des caractères de contrôle ou de direction est cité
// échappé dans les phrases : il ne retourne ni ne coupe le message.
TEST(CommandesOuvertures, UnNomHostileEstCiteEchappe) {
  struct Cas {
    std::string nom;
    std::string cite;
  };
  const Cas cas[] = {
      {"facture\u202Etxt.exe.xyz", "facture<U+202E>txt.exe.xyz"},
      {"a\u2066b\u2069\u200F.xyz", "a<U+2066>b<U+2069><U+200F>.xyz"},
      {"ligne\ncoupée\t\x7f.xyz", "ligne<U+000A>coupée<U+0009><U+007F>.xyz"},
      {"c1\xc2\x85.xyz", "c1<U+0085>.xyz"},
  };
  Harnais h;
  const fs::path copies = copies_faites(h);
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.cite);
    const fs::path fichier = copies / c.nom;
    std::ofstream(fichier) << kLettre;
    const std::string refus = erreur(h.invoquer("zozuda_rendre", chemin_phrase(fichier, kCle)));
    EXPECT_NE(refus.find("« " + (copies / c.cite).string() + " »"), std::string::npos) << refus;
    EXPECT_EQ(refus.find(c.nom), std::string::npos) << "jamais tel quel";
    const std::string ouvrir = erreur(h.invoquer("zozuda_ouvrir", chemin(fichier)));
    EXPECT_TRUE(ouvrir.starts_with("« " + c.cite + " » n’est pas un document")) << ouvrir;
    fs::remove(fichier);
  }
  // Parmi les sources : la liste des écartés.
  const fs::path dossier = copies.parent_path();
  std::ofstream(dossier / "vide\u202E.txt");
  const Json vue = lu(h.invoquer("zozuda_traiter", chemin(dossier)));
  ASSERT_EQ(vue["ignores"].size(), 1u) << vue.dump();
  EXPECT_TRUE(vue["ignores"][0].get<std::string>().starts_with("vide<U+202E>.txt (")) << vue.dump();
}

// --- Un disque plein ou en lecture seule --------------------------------------

// Un petit tmpfs monté à `point` dans un espace de montage propre à ce
// processus (un enfant de l'essai) : sans droit de monter, un espace de
// noms d'utilisateur ; faux quand ni l'un ni l'autre n'est permis ici.
bool monter_petit_disque(const fs::path& point, std::size_t octets) {
  if (::unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(point);
  const std::string options = "size=" + std::to_string(octets);
  return ::mount("tmpfs", point.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Remplit le disque de `dossier` jusqu'à n'y laisser que `libres` octets.
fs::path remplir(const fs::path& dossier, std::uintmax_t libres) {
  struct statvfs etat {};
  ::statvfs(dossier.c_str(), &etat);
  const std::uintmax_t disponibles = std::uintmax_t{etat.f_bavail} * etat.f_frsize;
  const fs::path bourre = dossier / "bourre.bin";
  std::ofstream f(bourre, std::ios::binary);
  const std::string bloc(4096, 'x');
  for (std::uintmax_t n = 0; n + libres < disponibles; n += bloc.size()) f << bloc;
  return bourre;
}

enum class Panne { copies_pleines, donnees_pleines, copies_en_lecture_seule };

// Ce que `travail` rend, fait dans un processus enfant : le petit disque
// qu'il monte part avec lui. Rien quand l'enfant ne finit pas bien (l'échec
// est noté).
std::optional<std::string> dans_un_enfant(const std::function<std::string()>& travail) {
  int tube[2];
  if (::pipe(tube) != 0) {
    ADD_FAILURE() << "pipe";
    return std::nullopt;
  }
  const pid_t enfant = ::fork();
  if (enfant < 0) {
    ADD_FAILURE() << "fork";
    return std::nullopt;
  }
  if (enfant == 0) {
    ::close(tube[0]);
    const std::string sortie = travail();
    (void)!::write(tube[1], sortie.data(), sortie.size());
    ::_exit(0);
  }
  ::close(tube[1]);
  std::string recu;
  char tampon[4096];
  for (ssize_t n; (n = ::read(tube[0], tampon, sizeof tampon)) > 0;) recu.append(tampon, static_cast<std::size_t>(n));
  ::close(tube[0]);
  int statut = 0;
  ::waitpid(enfant, &statut, 0);
  if (!WIFEXITED(statut) || WEXITSTATUS(statut) != 0) {
    ADD_FAILURE() << "l'enfant a fini en échec : " << recu;
    return std::nullopt;
  }
  return recu;
}

// Dans un enfant : quarante courriers, leur liste confirmée, puis la panne,
// le lot, la panne levée et le lot relancé. Rend, en JSON, les deux vues et
// ce qu'il faut pour lire le message ; « sans-montage » quand ce poste ne
// permet pas de monter un petit disque.
std::string lot_sur_un_disque_en_panne(Panne panne, const fs::path& base) {
  const fs::path disque = base / "disque";
  if (!monter_petit_disque(disque, 1u << 20)) return "sans-montage";
  // Le dossier de données sur le petit disque, ou les sources (et leur
  // dossier des copies, dedans) sur lui.
  if (panne == Panne::donnees_pleines) ::setenv("TMPDIR", disque.c_str(), 1);
  Harnais h;
  const fs::path dossier = (panne == Panne::donnees_pleines ? h.travail() : disque) / "courriers";
  fs::create_directories(dossier);
  for (int i = 0; i < 40; ++i) {
    char nom[32];
    std::snprintf(nom, sizeof nom, "lettre_%02d.txt", i);
    std::ofstream(dossier / nom) << kLettre << kNote;
  }
  (void)h.invoquer("zozuda_preparer", kListe);
  (void)h.invoquer("zozuda_attester", R"({"chemin":)" + essais::cite(dossier) + R"(,"phrase":")" +
                                          std::string(kCle) + R"(","confirmation":")" + std::string(kCle) +
                                          R"(","indice":null})");
  fs::path bourre;
  if (panne == Panne::copies_en_lecture_seule) {
    if (::mount(nullptr, disque.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "sans-montage";
  } else {
    bourre = remplir(disque, 48u << 10);
  }
  Json reponse = Json::object();
  const auto vue_de = [](const std::expected<std::string, std::string>& r) {
    return r ? Json::parse(*r) : Json("erreur : " + r.error());
  };
  reponse["vue"] = vue_de(h.invoquer("zozuda_traiter", chemin(dossier)));
  const fs::path copies = dossier / "courriers_fichiers_zozuda";
  reponse["caches"] = Json::array();
  for (const std::string& c : caches(copies)) reponse["caches"].push_back(c);
  if (panne == Panne::copies_en_lecture_seule) {
    (void)::mount(nullptr, disque.c_str(), nullptr, MS_REMOUNT, nullptr);
  } else {
    fs::remove(bourre);
  }
  reponse["reprise"] = vue_de(h.invoquer("zozuda_traiter", chemin(dossier)));
  reponse["copies"] = copies.string();
  reponse["depot"] = (h.donnees() / "depot").string();
  return reponse.dump();
}

// Un disque qui refuse d'écrire, celui des copies ou celui des données,
// arrête le lot sur un seul message qui nomme le dossier et dit quoi faire,
// au lieu d'un paragraphe par source ; rien n'est perdu, aucun temporaire
// ne reste, et le lot relancé une fois la place faite copie tout.
TEST(CommandesOuvertures, UnDisquePleinArreteLeLotSurUnMessage) {
  struct Cas {
    Panne panne;
    std::string_view nom;
    // Le message, le dossier à nommer et les sources restantes donnés.
    std::function<std::string(const std::string&, std::size_t)> message;
    bool copies_nommees;
  };
  const auto pluriel = [](std::size_t n) { return std::to_string(n) + (n > 1 ? " sources" : " source"); };
  const Cas cas[] = {
      {Panne::copies_pleines, "copies pleines",
       [&](const std::string& d, std::size_t n) {
         return "le disque du dossier des copies « " + d +
                " » est plein : la création des copies s'est arrêtée. Libérez de la place sur ce disque (comptez "
                "environ 1 Mo pour " + pluriel(n) + " à copier), puis relancez la création des copies.";
       },
       true},
      {Panne::donnees_pleines, "données pleines",
       [&](const std::string& d, std::size_t n) {
         return "le disque du dossier de données de l'application « " + d +
                " » est plein : la création des copies s'est arrêtée. Libérez de la place sur ce disque (comptez "
                "environ 1 Mo pour " + pluriel(n) + " à copier), puis relancez la création des copies.";
       },
       false},
      {Panne::copies_en_lecture_seule, "copies en lecture seule",
       [](const std::string& d, std::size_t) {
         return "le dossier des copies « " + d +
                " » est sur un disque en lecture seule : la création des copies s'est arrêtée. Placez les sources "
                "sur un disque où l'on peut écrire, ou rendez celui-ci inscriptible, puis relancez la création des "
                "copies.";
       },
       true},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.nom));
    essais::DossierTemporaire base("disque-plein");
    const std::optional<std::string> sortie = dans_un_enfant([&] { return lot_sur_un_disque_en_panne(c.panne, base.chemin()); });
    ASSERT_TRUE(sortie.has_value());
    const std::string& recu = *sortie;
    if (recu == "sans-montage") {
      GTEST_SKIP() << "ce poste ne permet de monter aucun petit disque (ni droit de monter, ni espace de noms "
                      "d'utilisateur)";
    }
    const Json r = Json::parse(recu);
    const Json& vue = r["vue"];
    ASSERT_TRUE(vue.is_object()) << vue.dump();
    EXPECT_EQ(vue["termine"], false) << vue.dump();
    const std::size_t restants = vue["restants"].get<std::size_t>();
    ASSERT_GT(restants, 0u) << "le lot s'arrête : " << vue.dump();
    EXPECT_EQ(vue["ecrits"].size() + 2 * restants, 80u) << vue.dump();
    std::string attendu = c.message(r[c.copies_nommees ? "copies" : "depot"].get<std::string>(), restants);
    if (!vue["ecrits"].empty()) attendu += " Les copies déjà écrites sont gardées.";
    EXPECT_EQ(vue["message"], attendu);
    EXPECT_EQ(r["caches"], Json::array()) << "aucun temporaire laissé";
    EXPECT_EQ(r["reprise"]["termine"], true) << r["reprise"].dump();
    EXPECT_EQ(r["reprise"]["ecrits"].size(), 80u) << r["reprise"].dump();
    EXPECT_EQ(r["reprise"]["message"], nullptr) << r["reprise"].dump();
  }
}

// Dans un enfant : dix courriers copiés sur un petit disque, puis la
// panne, la restitution du dossier des copies, la panne levée et la
// restitution relancée. Rend, en JSON, le refus, la reprise et le dossier ;
// « sans-montage » quand ce poste ne permet pas de monter un petit disque.
// `paires_abimees` : la liste des paires est abîmée avant la panne, et le
// disque plein tout à fait : la panne tombe dès sa réparation, à l'ouverture
// du dossier des copies.
std::string restitution_sur_un_disque_en_panne(Panne panne, const fs::path& base, bool paires_abimees = false) {
  const fs::path disque = base / "disque";
  if (!monter_petit_disque(disque, 4u << 20)) return "sans-montage";
  Harnais h;
  const fs::path dossier = disque / "courriers";
  fs::create_directories(dossier);
  for (int i = 0; i < 10; ++i) {
    char nom[32];
    std::snprintf(nom, sizeof nom, "lettre_%02d.txt", i);
    std::ofstream(dossier / nom) << kLettre << kNote;
  }
  (void)h.invoquer("zozuda_preparer", kListe);
  (void)h.invoquer("zozuda_attester", R"({"chemin":)" + essais::cite(dossier) + R"(,"phrase":")" +
                                          std::string(kCle) + R"(","confirmation":")" + std::string(kCle) +
                                          R"(","indice":null})");
  (void)h.invoquer("zozuda_traiter", chemin(dossier));
  const fs::path copies = dossier / "courriers_fichiers_zozuda";
  const std::string restituer =
      R"({"chemin":)" + essais::cite(copies) + R"(,"phrase":")" + std::string(kCle) + R"("})";
  if (paires_abimees) abimer(copies / "paires.chiffree");
  fs::path bourre;
  if (panne == Panne::copies_en_lecture_seule) {
    if (::mount(nullptr, disque.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "sans-montage";
  } else {
    bourre = remplir(disque, paires_abimees ? 0 : 24u << 10);
  }
  Json reponse = Json::object();
  const auto r = h.invoquer("zozuda_rendre", restituer);
  reponse["refus"] = r ? Json("restitué : " + *r) : Json(r.error());
  reponse["caches"] = Json::array();
  for (const std::string& c : caches(copies)) reponse["caches"].push_back(c);
  // Chaque fichier rétabli qui reste se relit en entier.
  reponse["entiers"] = true;
  for (const auto& e : fs::directory_iterator(copies)) {
    const fs::path nom = e.path().filename();
    if (!nom.string().starts_with("lettre_")) continue;
    const std::string texte = essais::octets(e.path());
    if (nom.extension() == ".md" && (texte.find("Élodie Marchal") == std::string::npos || !texte.ends_with("à apporter."))) {
      reponse["entiers"] = false;
    }
    if (nom.extension() == ".docx" && texte.size() < 1000) reponse["entiers"] = false;
  }
  if (panne == Panne::copies_en_lecture_seule) {
    (void)::mount(nullptr, disque.c_str(), nullptr, MS_REMOUNT, nullptr);
  } else {
    fs::remove(bourre);
  }
  const auto reprise = h.invoquer("zozuda_rendre", restituer);
  reponse["reprise"] = reprise ? Json::parse(*reprise) : Json("erreur : " + reprise.error());
  reponse["copies"] = copies.string();
  reponse["paires_de_cote"] = mis_de_cote(copies, "paires").size();
  return reponse.dump();
}

// Un disque qui refuse d'écrire pendant la restitution : un seul message,
// qui nomme le dossier, la place à prévoir et ce qu'il faut faire, suivi des
// documents déjà restitués ; aucun fichier à moitié écrit ni temporaire ne
// reste, et la restitution relancée passe.
TEST(CommandesOuvertures, UnDisquePleinArreteLaRestitutionSurUnMessage) {
  struct Cas {
    Panne panne;
    std::string_view nom;
    // La panne tombe dès la réparation de la liste des paires abîmée.
    bool paires_abimees;
    // Le message sans la liste des documents déjà restitués.
    std::function<std::string(const std::string&, std::size_t)> message;
  };
  const auto plein = [](const std::string& d, std::size_t n) {
    return "le disque du dossier « " + d +
           " » est plein : la restitution s'est arrêtée. Libérez de la place sur ce disque (comptez environ 1 "
           "Mo pour " + std::to_string(n) + (n > 1 ? " documents" : " document") +
           " à restituer), puis relancez la restitution.";
  };
  const auto lecture_seule = [](const std::string& d, std::size_t) {
    return "le dossier « " + d +
           " » est sur un disque en lecture seule : la restitution s'est arrêtée. Copiez les documents à "
           "restituer sur un disque où l'on peut écrire, ou rendez celui-ci inscriptible, puis relancez la "
           "restitution.";
  };
  const Cas cas[] = {
      {Panne::copies_pleines, "copies pleines", false, plein},
      {Panne::copies_en_lecture_seule, "copies en lecture seule", false, lecture_seule},
      {Panne::copies_pleines, "copies pleines à la réparation des paires", true, plein},
      {Panne::copies_en_lecture_seule, "copies en lecture seule à la réparation des paires", true, lecture_seule},
  };
  constexpr std::size_t kDocuments = 20;  // dix copies et leurs jumeaux
  for (const Cas& c : cas) {
    SCOPED_TRACE(std::string(c.nom));
    essais::DossierTemporaire base("restitution-disque");
    const std::optional<std::string> sortie = dans_un_enfant(
        [&] { return restitution_sur_un_disque_en_panne(c.panne, base.chemin(), c.paires_abimees); });
    ASSERT_TRUE(sortie.has_value());
    const std::string& recu = *sortie;
    if (recu == "sans-montage") {
      GTEST_SKIP() << "ce poste ne permet de monter aucun petit disque (ni droit de monter, ni espace de noms "
                      "d'utilisateur)";
    }
    const Json r = Json::parse(recu);
    const std::string refus = r["refus"].get<std::string>();
    // Les documents déjà restitués, nommés après le message.
    constexpr std::string_view kDeja = " — déjà restitués : ";
    const std::size_t deja = refus.find(kDeja);
    std::size_t restitues = 0;
    if (deja != std::string::npos) {
      for (std::size_t pos = refus.find("« lettre_", deja); pos != std::string::npos;
           pos = refus.find("« lettre_", pos + 1)) {
        ++restitues;
      }
    }
    ASSERT_LT(restitues, kDocuments) << refus;
    EXPECT_EQ(refus.substr(0, deja), c.message(r["copies"].get<std::string>(), kDocuments - restitues));
    EXPECT_EQ(r["caches"], Json::array()) << "aucun temporaire laissé";
    EXPECT_EQ(r["entiers"], true) << "aucun fichier rétabli à moitié écrit";
    ASSERT_TRUE(r["reprise"].is_object()) << r["reprise"].dump();
    EXPECT_EQ(r["reprise"]["fichiers"].size(), kDocuments) << r["reprise"].dump();
    EXPECT_EQ(r["reprise"]["non_rendus"], Json::array()) << r["reprise"].dump();
    // La liste abîmée n'est mise de côté qu'une fois, par la reprise.
    if (c.paires_abimees) {
      EXPECT_EQ(restitues, 0u) << refus;
      EXPECT_EQ(r["paires_de_cote"], 1) << r.dump();
      EXPECT_EQ(r["reprise"]["avis"].size(), 1u) << r["reprise"].dump();
    }
  }
}

}  // namespace
}  // namespace application::commandes
