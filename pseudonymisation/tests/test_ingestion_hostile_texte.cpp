// Fichiers piégés des formats de texte (HTML, Markdown, CSV, RTF, JSON) et
// point d'entrée de l'ingestion : chaque forme, engendrée ici en petit,
// donne un refus en français ou le bon texte. Les mêmes générateurs, en
// grand, sont ceux du banc benchmarks/bench_hostile_texte.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gazetteer.hpp"
#include "ingestion/csv.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/html.hpp"
#include "ingestion/markdown.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/rtf.hpp"
#include "ingestion/tabulaire.hpp"
#include "json.hpp"

namespace {

using namespace std::string_literals;
using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;
using modele::FormatSource;

std::string repeter(std::string_view motif, std::size_t n) {
  std::string s;
  s.reserve(motif.size() * n);
  for (std::size_t i = 0; i < n; ++i) s += motif;
  return s;
}

const std::string kTropProfond = "HTML trop profond : plus de 65536 niveaux — refus";
const std::string kTropImbrique = "HTML trop imbriqué pour être lu en un temps raisonnable — refus";

// --- HTML ---------------------------------------------------------------

TEST(HtmlHostile, MilliersDAttributsSurUneBaliseDonnentLeTexte) {
  std::string page = "<p";
  for (int i = 0; i < 20000; ++i) page += " a" + std::to_string(i) + "=\"v\"";
  page += ">Jean Dupont</p>";
  auto r = texte_depuis_html(page);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(*r, "\nJean Dupont\n");

  // Les attributs dont l'arbre dépend restent : un champ caché reste dans
  // le tableau au lieu d'en être chassé, le texte suivant aussi.
  std::string champ = "<table><tr><td>a</td></tr><input type=hidden";
  for (int i = 0; i < 200; ++i) champ += " b" + std::to_string(i) + "='>'";
  champ += "><tr><td>b</td></tr></table>";
  r = texte_depuis_html(champ);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(*r, "\n\n\na\n\n\n\nb\n\n\n");
}

TEST(HtmlHostile, LaProfondeurCouvreToutElementConstruit) {
  const struct {
    const char* nom;
    std::string page;
  } cas[] = {
      {"noscript", "<noscript>" + repeter("<div>", 70000) + "x"},
      {"template", "<template>" + repeter("<div>", 70000) + "x"},
      {"span", repeter("<span>", 70000)},
      {"fermantes ignorées", repeter("<span><div></span>", 35000)},
      {"puces dans une section", repeter("<li><section>", 35000)},
      {"titres dans un span", repeter("<h2><span>", 35000)},
      {"cellules dans du svg", "<table><tr><td><svg>" + repeter("<td><g>", 35000)},
      {"fermante dans un select", repeter("<div><select></div></select>", 70000)},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_html(c.page);
    ASSERT_FALSE(r) << c.nom;
    // Selon la forme, la profondeur ou le travail qu'elle coûterait passe sa borne le premier.
    EXPECT_TRUE(r.error().detail == kTropProfond || r.error().detail == kTropImbrique) << c.nom << " : " << r.error().detail;
  }
}

TEST(HtmlHostile, TableauxEtGabaritsPlatsPassent) {
  const struct {
    const char* nom;
    std::string page;
  } cas[] = {
      {"lignes non fermées", "<table>" + repeter("<tr><td>a<td>b", 70000) + "</table>"},
      {"corps répétés", "<table>" + repeter("<tbody><tr><td>x", 70000)},
      {"légendes", "<table>" + repeter("<caption>x", 70000)},
      {"tableaux successifs", repeter("<table><tr><td>x</table>", 70000)},
      {"colonnes", "<table>" + repeter("<colgroup><col>", 70000) + "<tr><td>x"},
      {"cellules hors tableau", repeter("<td>x", 70000) + "y"},
      {"gabarit de lignes", "<template>" + repeter("<tr><td>x", 70000) + "</template>y"},
      {"gabarits successifs", repeter("<template><td>x</template>", 70000) + "y"},
      {"ruby", "<ruby>" + repeter("<rb>a<rt>b<rp>c", 70000) + "</ruby>"},
      {"options", "<select>" + repeter("<optgroup><option>x", 70000) + "</select>y"},
      {"liens", repeter("<a href=x>a", 70000) + "y"},
      {"formatage fermé", repeter("<b><i>x</i></b>", 70000)},
      {"formulaires", repeter("<form><input>", 70000) + "y"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_html(c.page);
    EXPECT_TRUE(r) << c.nom << " : " << r.error().detail;
  }
}

TEST(HtmlHostile, UnePageQuiFaitTomberGumboDonneUnRefus) {
  // gumbo échoue sur une assertion interne : le processus survit.
  const auto r = texte_depuis_html("<table><svg><select><desc><select><td>");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "HTML illisible (l'analyseur s'est interrompu)");
  const auto suivante = texte_depuis_html("<p>Jean Dupont</p>");
  ASSERT_TRUE(suivante) << suivante.error().detail;
  EXPECT_EQ(*suivante, "\nJean Dupont\n");
}

TEST(HtmlHostile, UnArbreTropLourdEstRefuseSansPanne) {
  const auto r = texte_depuis_html(repeter("<br>", 100000), std::size_t{1} << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "HTML trop lourd : son arbre passe 1 Mio en mémoire — refus");
  const auto petit = texte_depuis_html(repeter("<br>", 1000), std::size_t{1} << 20);
  ASSERT_TRUE(petit) << petit.error().detail;
  EXPECT_EQ(petit->size(), 2000u);
}

TEST(HtmlHostile, LeFormatageRouvertQueLEstimationNeVoitPasResteBorne) {
  // Chaque paragraphe rouvre tous les « b » déjà vus (attributs distincts,
  // donc jamais confondus) : l'arbre grossit comme le carré de la page,
  // sans que la passe préalable le voie. La borne de l'arbre l'arrête.
  std::string page;
  for (int i = 0; i < 5000; ++i) page += "<p><b x=" + std::to_string(i) + "></p>";
  const auto r = texte_depuis_html(page, std::size_t{16} << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "HTML trop lourd : son arbre passe 16 Mio en mémoire — refus");
}

TEST(HtmlHostile, LeTexteDeLEnTeteNeSeColleJamaisAuCorps) {
  const struct {
    const char* nom;
    std::string page;
    std::string attendu;  // texte normalisé
  } cas[] = {
      {"texte dans head", "<html><head>Rapport</head><body>Jean Dupont</body></html>", "Rapport\n\nJean Dupont"},
      {"après une méta", "<head><meta charset=utf-8>Rapport</head><body>Jean", "Rapport\n\nJean"},
      {"noscript d'en-tête", "<head><noscript>Rapport</noscript></head><body>Jean", "Rapport\n\nJean"},
      {"entre head et body", "<head></head>Rapport<body>Jean", "Rapport\n\nJean"},
      {"sans body", "<head>Rapport</head>Jean", "Rapport\n\nJean"},
      {"titre égaré après l'en-tête", "<head></head><title>Titre</title><body>Jean", "Jean"},
      {"page ordinaire", "<html><head><title>Titre</title></head><body><p>Jean</p></body></html>", "Jean"},
  };
  for (const auto& c : cas) {
    const auto r = extraire_octets(c.page, FormatSource::html);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(r->texte, c.attendu) << c.nom;
  }
}

// --- Markdown -------------------------------------------------------------

TEST(MarkdownHostile, DesMillionsDeCrochetsRestentLineaires) {
  const std::size_t n = 200000;
  auto r = texte_depuis_markdown(repeter("[", n));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, repeter("[", n));
  // Le premier crochet ouvre le lien, les autres en sont le texte.
  r = texte_depuis_markdown(repeter("[", n) + "a](b) et [c](d)" + repeter("]", 3));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, repeter("[", n - 1) + "a et c" + repeter("]", 3));
  r = texte_depuis_markdown(repeter("[x](", 50000) + ")");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "x");
}

// --- CSV et tables --------------------------------------------------------

TEST(TabulaireHostile, UnLongEnTeteRecopieDevantChaqueCelluleEstRefuse) {
  // 1 Mio de libellé, 200 lignes : 200 Mio de texte pour 1 Mio de source.
  const std::string csv = std::string(1 << 20, 'N') + ";Ville\n" + repeter("x;y\n", 200);
  const auto r = extraire_octets(csv, FormatSource::csv);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_EQ(r.error().detail,
            "plus de 134217728 octets de texte extrait — fichier refusé (source piégée ou corrompue probable)");
}

TEST(TabulaireHostile, TexteEtCellulesSousLeurPlafond) {
  const OptionsExtraction options;
  const std::vector<std::string> ligne = {"x", "y"};
  {
    RedacteurTabulaire r(options, {.texte = 64, .cellules = 1000});
    r.ouvrir_table({"a", "b"}, 2);
    std::size_t lignes = 0;
    Resultat<void> e;
    while ((e = r.ajouter_ligne(ligne))) ++lignes;
    // « a : x\nb : y » puis « \n\na : x\nb : y » : 11 + 13 × 4 = 63 octets.
    EXPECT_EQ(lignes, 5u);
    EXPECT_EQ(e.error().detail,
              "plus de 134217728 octets de texte extrait — fichier refusé (source piégée ou corrompue probable)");
  }
  {
    RedacteurTabulaire r(options, {.texte = 1 << 20, .cellules = 5});
    r.ouvrir_table({}, 2);
    Resultat<void> e;
    std::size_t lignes = 0;
    while ((e = r.ajouter_ligne(ligne))) ++lignes;
    EXPECT_EQ(lignes, 2u);
    EXPECT_EQ(e.error().detail, "plus de 5 cellules écrites — fichier refusé (source piégée ou corrompue probable)");
  }
}

TEST(TabulaireHostile, CellulesDUnCaractereLuesLigneAprisLigne) {
  // Le CSV n'est plus gardé en cellules : le texte est le même qu'avant.
  std::string csv = "a;b;c\n";
  for (int i = 0; i < 2000; ++i) csv += "x;y;z\n";
  const auto r = extraire_octets(csv, FormatSource::csv);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->segments.size(), 6000u);
  EXPECT_TRUE(r->texte.starts_with("a : x\nb : y\nc : z\n\na : x\n"));
  EXPECT_EQ(r->colonnes.size(), 3u);
}

// --- RTF ------------------------------------------------------------------

TEST(RtfHostile, NulEtControlesRefusesCommeAilleurs) {
  const std::string nul = "caractère NUL dans le texte décodé (fichier binaire ?)";
  const struct {
    std::string entree;
    std::string refus;
  } cas[] = {
      {"{\\rtf1 a\\'00b}", nul},
      {"{\\rtf1 a\\u0 b}", nul},
      {"{\\rtf1 a\0b}"s, nul},
      {"{\\rtf1 a\\'07b}", "rtf : caractère de contrôle interdit (\\'07)"},
      {"{\\rtf1 a\\u27 b}", "rtf : caractère de contrôle interdit (\\u27)"},
      {"{\\rtf1 a\\u-65535?b}", "rtf : caractère de contrôle interdit (\\u-65535)"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_rtf(c.entree);
    ASSERT_FALSE(r) << c.entree;
    EXPECT_EQ(r.error().detail, c.refus) << c.entree;
  }
  // Tabulation et saut de ligne échappés restent du texte ; un NUL dans les
  // données d'une image ignorée ne gêne pas.
  auto r = texte_depuis_rtf("{\\rtf1 a\\'09b\\'0Ac{\\*\\pict \0\1\2}d}"s);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(*r, "a\tb\ncd");  // un LF échappé n'est pas \par
  // Un contrôle brut (non échappé), comme dans un texte, un DOCX ou un XML,
  // passe : un 0x1A de fin de fichier DOS n'est pas rare.
  r = texte_depuis_rtf("{\\rtf1 Jean\x07 Dupont\x1a}"s);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(*r, "Jean\x07 Dupont\x1a");
}

TEST(RtfHostile, LeSautDesReplisSArreteAuBoutDuGroupe) {
  const struct {
    const char* entree;
    const char* attendu;
  } cas[] = {
      {"{\\rtf1 {\\uc3\\u233}Dupont}", "éDupont"},
      {"{\\rtf1 \\uc3\\u233{\\b Jean} Dupont}", "éJean Dupont"},
      {"{\\rtf1 {\\uc1\\u233\\'e9}x}", "éx"},
      {"{\\rtf1 \\uc2\\u233ab}", "é"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_rtf(c.entree);
    ASSERT_TRUE(r) << c.entree;
    EXPECT_EQ(*r, c.attendu) << c.entree;
  }
  EXPECT_EQ(sauter_replis_rtf("ab}cd", 0, 5), 2u);
}

// --- JSON -----------------------------------------------------------------

TEST(JsonHostile, DesOctetsApresUnNulSontRefuses) {
  const struct {
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"{\"a\":1}\0{\"b\":2}"s, "trailing characters at line 1 column 8"},
      {"{\"a\":1}\n \0"s, "trailing characters at line 2 column 2"},
      {"[1]\0\0"s, "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cas) {
    const auto r = json::analyser(c.entree);
    ASSERT_FALSE(r) << c.attendu;
    EXPECT_EQ(r.error(), c.attendu);
  }
  // Un NUL dans la valeur reste une erreur de syntaxe.
  EXPECT_FALSE(json::analyser("{\"a\":\0}"s));
  EXPECT_TRUE(json::analyser("{\"a\":\"\\u0000\"}"));
}

// --- Point d'entrée -------------------------------------------------------

class EntreeHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier_ = std::filesystem::temp_directory_path() / ("hostile-texte-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dossier_);
  }
  void TearDown() override { std::filesystem::remove_all(dossier_); }
  std::filesystem::path dossier_;
};

TEST_F(EntreeHostile, SeulsLesFichiersOrdinairesSontLus) {
  const auto fifo = dossier_ / "tube.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto sous_dossier = dossier_ / "notes.md";
  std::filesystem::create_directory(sous_dossier);
  const auto peripherique = dossier_ / "zero.csv";
  std::filesystem::create_symlink("/dev/zero", peripherique);
  const struct {
    std::filesystem::path chemin;
    std::string nature;
  } cas[] = {
      {fifo, "tube nommé (FIFO)"},
      {sous_dossier, "dossier"},
      {peripherique, "périphérique"},
  };
  for (const auto& c : cas) {
    // Sans écrivain, une FIFO bloquerait une lecture ordinaire : le refus
    // vient tout de suite.
    const auto r = extraire_chemin(c.chemin);
    ASSERT_FALSE(r) << c.chemin;
    EXPECT_EQ(r.error(), Erreur::lecture_source(c.chemin.string() + " : " + c.nature +
                                                ", pas un fichier ordinaire — seuls les fichiers se lisent"));
  }
  // Un lien vers un fichier ordinaire se lit.
  std::ofstream(dossier_ / "vrai.txt") << "Bonjour Jean";
  std::filesystem::create_symlink(dossier_ / "vrai.txt", dossier_ / "lien.txt");
  const auto r = extraire_chemin(dossier_ / "lien.txt");
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->texte, "Bonjour Jean");
}

// --- Recherche des mentions -------------------------------------------------

TEST(MentionsHostile, UnMotTresLongEstJugeSansTempsQuadratique) {
  namespace g = pseudonymisation::gazetteer;
  const auto gaz = g::Gazetteer::avec_seuils_et_brides(
      {{"P1", {"Jean DUPONT"}, {}, modele::CategorieCorrespondance::Personne}}, {}, {});
  EXPECT_FALSE(gaz.jeton_interessant(std::string(200000, 'x')));
  EXPECT_TRUE(gaz.jeton_interessant("dupont" + std::string(200000, 'x')));
  EXPECT_TRUE(gaz.jeton_interessant("dupontel"));
  EXPECT_FALSE(gaz.jeton_interessant("xyz"));
}

}  // namespace
