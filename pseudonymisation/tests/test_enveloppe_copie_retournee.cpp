#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "enveloppe/copie_retournee.hpp"
#include "enveloppe/livrable.hpp"
#include "ingestion/docx.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/normalisation.hpp"
#include "test_enveloppe_outils.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::enveloppe;
using modele::FormatSource;

const std::string O = "\xEE\x80\x80";
const std::string F = "\xEE\x80\x81";
const std::string R = "<span style=\"color:#b91c1c\">";
const std::string S = "</span>";

TEST(RetirerColoration, MarquesEtSpansRouges) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"marques partout, appariées ou non", O + "Marie" + F + " et " + F + "x" + O, "Marie et x"},
      {"autre caractère privé gardé", "\xEE\x80\x82" "a\xEE\x81\x80", "\xEE\x80\x82" "a\xEE\x81\x80"},
      {"deux spans", "Bonjour " + R + "Marie" + S + " et " + R + "Jean" + S + ".", "Bonjour Marie et Jean."},
      {"span vide", "a" + R + S + "b", "ab"},
      {"couleur en capitales gardée", "<span style=\"color:#B91C1C\">x</span>", "<span style=\"color:#B91C1C\">x</span>"},
      {"autre espacement gardé", "<span style=\"color: #b91c1c\">x</span>", "<span style=\"color: #b91c1c\">x</span>"},
      {"span dans un span rouge", R + "a <span>b" + S + " c" + S, "a <span>b c" + S},
      {"spans rouges emboîtés", R + R + "x" + S + "y" + S + "z" + S, "xyz" + S},
      {"span suivant absorbé puis sans fermante", R + "a" + S + " " + R + "b " + R + "c" + S,
       "a b " + R + "c"},
      {"sans fermante du tout", R + "a " + R + "b", R + "a " + R + "b"},
      {"fermante avant l'ouvrante ignorée", S + R + "a" + S, S + "a"},
      {"ouvrante formée par le déballage", "<span style=\"color:#b9" + R + "1c1c\">Z" + S + "W" + S, "ZW"},
      {"fermante formée par le déballage", R + R + "x</sp" + S + "an>y", "xy"},
      {"marques retirées avant les spans", "<span style=\"color:#b91c1c" + O + "\">x</span>", "x"},
  };
  for (const auto& c : cas) EXPECT_EQ(retirer_coloration(c.entree), c.attendu) << c.nom;
}

// Référence littérale : chaque déballage reprend la recherche au début.
std::string deballer_naif(std::string t) {
  for (;;) {
    const std::size_t o = t.find(R);
    if (o == std::string::npos) return t;
    const std::size_t f = t.find(S, o + R.size());
    if (f == std::string::npos) return t;
    t = t.substr(0, o) + t.substr(o + R.size(), f - o - R.size()) + t.substr(f + S.size());
  }
}

TEST(RetirerColoration, CommeLaReprisePuisLeDebut) {
  const std::vector<std::string> morceaux = {R, S, "a", " ", "<span", " style=\"color:#b9", "1c1c\">",
                                             "</sp", "an>", "<", ">", "\"", R.substr(0, 10), R.substr(10)};
  std::mt19937 gen(7);
  for (int essai = 0; essai < 3000; ++essai) {
    std::string t;
    for (std::size_t i = 0, n = gen() % 14; i < n; ++i) t += morceaux[gen() % morceaux.size()];
    ASSERT_EQ(retirer_coloration(t), deballer_naif(t)) << t;
  }
}

std::string emboites(int profondeur) {
  std::string t;
  for (int i = 0; i < profondeur; ++i) t += R;
  t += "Marie";
  for (int i = 0; i < profondeur; ++i) t += S;
  return t;
}

// Des milliers de spans emboîtés épuisent le budget de relecture : le texte
// s'arrête sur un état réel du déballage (le poursuivre mènerait au même
// résultat), en un temps qui reste proportionnel au texte.
TEST(RetirerColoration, EmboitementsProfondsArretesSurUnEtatDuDeballage) {
  EXPECT_EQ(retirer_coloration(emboites(20)), "Marie");
  const std::string profond = emboites(3000);
  const std::string arrete = retirer_coloration(profond);
  EXPECT_NE(arrete, "Marie");
  EXPECT_LT(arrete.size(), profond.size());
  EXPECT_EQ(deballer_naif(arrete), "Marie");
}

TEST(TexteDUneCopie, ReplisSurLesOctetsBruts) {
  // Un faux document Word en texte UTF-8 : l'extraction échoue, le texte revient tel quel.
  const std::string faux = "Réponse : " + R + "Marie" + S + " viendra.\r\n";
  auto r = texte_d_une_copie(faux, FormatSource::docx);
  ASSERT_TRUE(r.has_value()) << r.error().affichage();
  EXPECT_EQ(*r, "Réponse : Marie viendra.\r\n");

  auto vide = texte_d_une_copie("", FormatSource::docx);
  ASSERT_TRUE(vide.has_value());
  EXPECT_EQ(*vide, "");

  struct Refus {
    const char* nom;
    std::string octets;
    FormatSource format;
  } refus[] = {
      {"Word abîmé", "PK\x03\x04 abîmé", FormatSource::docx},
      {"PDF abîmé", "%PDF-1.4 rien", FormatSource::pdf},
      {"PDF annoncé en Word", "%PDF", FormatSource::docx},
      {"RTF sans texte", "{\\rtf1 }", FormatSource::rtf},
      {"hors UTF-8", "\xFF\xFE\x00\x01 PK", FormatSource::pptx},
  };
  for (const auto& c : refus) {
    auto attendu = ingestion::extraire_octets(c.octets, c.format);
    ASSERT_FALSE(attendu.has_value()) << c.nom;
    auto obtenu = texte_d_une_copie(c.octets, c.format);
    ASSERT_FALSE(obtenu.has_value()) << c.nom;
    EXPECT_EQ(obtenu.error(), attendu.error()) << c.nom;
  }
}

TEST(TexteDUneCopie, TexteExtraitSansMarques) {
  // Un texte qui porte encore les marques ou des spans rouges, relu en txt et en md.
  const std::string t = "Bonjour " + O + "Marie" + F + ",\n\n" + R + "Jean" + S + " arrive.";
  for (FormatSource f : {FormatSource::txt, FormatSource::md}) {
    auto r = texte_d_une_copie(t, f);
    ASSERT_TRUE(r.has_value()) << r.error().affichage();
    EXPECT_EQ(r->find(O), std::string::npos);
    EXPECT_NE(r->find("Bonjour Marie,"), std::string::npos) << *r;
  }
  auto txt = texte_d_une_copie(t, FormatSource::txt);
  EXPECT_EQ(*txt, "Bonjour Marie,\n\nJean arrive.");
}

// Chaque livrable relu par nos propres lecteurs rend le texte de
// l'extraction, sans marque ni couleur.
TEST(TexteDUneCopie, RelitLeLivrableDeChaqueFormat) {
  const std::string texte =
      "Rapport de Marie Dupont & Cie <urgent>\n"
      "\n"
      "Marie a écrit à Jean-Luc Martin : « l'affaire \"Dupont\" avance » (voir {note}\\dossier).\n"
      "fin € œ ’ ok";
  const std::vector<std::string> subs = {"Marie", "Marie Dupont", "Jean-Luc Martin"};
  const std::string l1 = "Rapport de Marie Dupont & Cie <urgent>";
  const std::string l2 = "Marie a écrit à Jean-Luc Martin : « l'affaire \"Dupont\" avance » (voir {note}\\dossier).";
  const std::string l3 = "fin € œ ’ ok";
  struct Cas {
    FormatSource format;
    std::string attendu;
  } cas[] = {
      // Nos propres copies reviennent telles qu'envoyées : une ligne par
      // paragraphe Word, par paragraphe de diapositive, par rangée, sans
      // étiquette « texte : » ; le Markdown et le CSV sont le texte même.
      {FormatSource::docx, texte},
      {FormatSource::pptx, texte},
      {FormatSource::xlsx, texte},
      {FormatSource::rtf, texte},
      {FormatSource::html, texte},
      {FormatSource::xml, texte},
      // La ligne vide du PDF, un écart plus grand que l'interligne, est
      // relue comme une fin de paragraphe.
      {FormatSource::pdf, l1 + "\n\n" + l2 + "\n" + l3},
      {FormatSource::txt, texte},
      {FormatSource::md, texte},
      {FormatSource::csv, texte},
  };
  for (const auto& c : cas) {
    auto livrable = octets_du_livrable_colore(texte, c.format, subs);
    ASSERT_TRUE(livrable.has_value()) << modele::nom_json(c.format);
    auto relu = texte_d_une_copie(*livrable, c.format);
    ASSERT_TRUE(relu.has_value()) << modele::nom_json(c.format) << " : " << relu.error().affichage();
    EXPECT_EQ(*relu, c.attendu) << modele::nom_json(c.format);
  }
}

// Nos copies Word relues sur place (chaque fin de paragraphe redevient une
// fin de ligne, la dernière ôtée) : comme la lecture littérale, qui coupe
// aux lignes blanches puis rejoint, sur des lignes vides partout.
TEST(TexteDUneCopie, WordRelitSesLignesVidesCommeLaLectureLitterale) {
  const auto litterale = [](std::string_view octets) {
    const std::string brut = *ingestion::texte_depuis_docx(octets);
    std::vector<std::string> lignes;
    std::size_t debut = 0;
    for (std::size_t fin; (fin = brut.find("\n\n", debut)) != std::string::npos; debut = fin + 2) {
      lignes.push_back(brut.substr(debut, fin - debut));
    }
    lignes.push_back(brut.substr(debut));
    if (lignes.back().empty()) lignes.pop_back();
    std::string joint;
    for (std::size_t i = 0; i < lignes.size(); ++i) joint += (i > 0 ? "\n" : "") + lignes[i];
    return retirer_coloration(ingestion::normaliser(joint));
  };
  const std::string textes[] = {"", "a", "\n", "\n\n", "\na", "a\n", "a\n\n\n\nb", "\n\na\n\n\nb\n\n",
                                "Marie\n\nDupont\n", "\n\n\n\n\n"};
  for (const std::string& texte : textes) {
    auto livrable = octets_du_livrable_colore(texte, FormatSource::docx, {"Marie"});
    ASSERT_TRUE(livrable.has_value());
    auto relu = texte_d_une_copie(*livrable, FormatSource::docx);
    ASSERT_TRUE(relu.has_value()) << relu.error().affichage();
    EXPECT_EQ(*relu, litterale(*livrable)) << "texte : « " << texte << " »";
  }
}

}  // namespace
