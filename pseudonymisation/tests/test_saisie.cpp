/*
 * Checks how a hand-typed table of people and organisations is read into entries, and which
 * message refuses it. lire_table_saisie takes raw text and returns either a list of EntreeSaisie
 * or an error string, so the tests build small tables, assert which side came back, then compare
 * entries or the exact sentence. Blank, commented or incomplete lines are passed over, while a
 * wrong value in a complete line refuses the table. forme_trop_longue and citer, tested at the
 * end, show the length limits and the quoting seen in those messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "saisie.hpp"

namespace pseudonymisation::saisie {
namespace {

using modele::CategorieCorrespondance;
using modele::Genre;

constexpr CategorieCorrespondance P = CategorieCorrespondance::Personne;
constexpr CategorieCorrespondance O = CategorieCorrespondance::Organisation;

EntreeSaisie entree(std::string code, CategorieCorrespondance categorie, std::vector<std::string> formes,
                    Genre genre = Genre::Inconnu, std::vector<std::string> douteuses = {},
                    std::optional<std::string> secteur = std::nullopt) {
  // Values are matched by position: code, forms, doubtful forms, sector, category, genre. This is
  // not the parameter order above, so a change to the member order of EntreeSaisie must be carried
  // over here.
  return {std::move(code), std::move(formes), std::move(douteuses), std::move(secteur), categorie, genre};
}

// Each row is read as a table of its own and compared as a whole entry, so a row about genre also
// proves that no form became doubtful.
TEST(LireTableSaisie, FormesAcceptees) {
  struct Cas {
    std::string ligne;
    EntreeSaisie attendue;
  };
  // A final ? is removed from the spelling and recorded apart: Marie Martin/Martin? gives the
  // forms Marie Martin and Martin, and Martin again in the doubtful list. Parts left blank between
  // slashes disappear, yet Durand/Durand stays twice. Semicolon, comma or bar can separate the
  // cells, asterisks around the code go, and a sixth cell is ignored.
  const Cas cas[] = {
      {"P1 ; personne ; Jean Dupont/Dupont ; m", entree("P1", P, {"Jean Dupont", "Dupont"}, Genre::Masculin)},
      {"P2;p;Marie Martin/Martin?;f;santé",
       entree("P2", P, {"Marie Martin", "Martin"}, Genre::Feminin, {"Martin"}, "santé")},
      {"P4, personne, Durand", entree("P4", P, {"Durand"})},
      {"P10;personne;Durand/Durand", entree("P10", P, {"Durand", "Durand"})},
      {"| **O1** | org | Société Alpha | |", entree("O1", O, {"Société Alpha"})},
      {"|O2|organisation|Beta SA|inconnu|  |", entree("O2", O, {"Beta SA"})},
      {"O3;o;Gamma;?;industrie;ignoré", entree("O3", O, {"Gamma"}, Genre::Inconnu, {}, "industrie")},
      {"  P5 ;PERSONNE; Zoé //  / Z. Œuvray ;FÉMININ  ", entree("P5", P, {"Zoé", "Z. Œuvray"}, Genre::Feminin)},
      {"* P6 * ; Personne ; Léa ; Femme", entree("P6", P, {"Léa"}, Genre::Feminin)},
      {"P7;p;Luc;homme", entree("P7", P, {"Luc"}, Genre::Masculin)},
      {"P8;p;Luc;masculin", entree("P8", P, {"Luc"}, Genre::Masculin)},
      {"P9;p;Ève;feminin", entree("P9", P, {"Ève"}, Genre::Feminin)},
      {"P11;p;Paul;  ", entree("P11", P, {"Paul"})},
      // Deux marques finales : seule la dernière compte, la forme garde l'autre.
      {"P12;p;Paul/Qui?? ", entree("P12", P, {"Paul", "Qui?"}, Genre::Inconnu, {"Qui?"})},
      {"P13;p;Paul/Pierre ?", entree("P13", P, {"Paul", "Pierre"}, Genre::Inconnu, {"Pierre"})},
      {"P14;p;Paul\r", entree("P14", P, {"Paul"})},
  };
  for (const Cas& c : cas) {
    auto r = lire_table_saisie(c.ligne);
    ASSERT_TRUE(r) << c.ligne << " → " << r.error();
    ASSERT_EQ(r->size(), 1u) << c.ligne;
    EXPECT_EQ(r->front(), c.attendue) << c.ligne;
  }
}

TEST(LireTableSaisie, LignesPasseesEtNonConformes) {
  // Only the last two lines are entries. The header is recognised with bars, with semicolons and
  // in capitals. P3 lacks its third cell and the next line lacks its code; neither refuses the
  // table, since valid entries exist besides them.
  const std::string table =
      "# liste du dossier\n"
      "\n"
      "| Code | Catégorie | Formes |\n"
      "|---|:---:|---|\n"
      "Code ; Catégorie ; Formes\n"
      "CODE;x;y\n"
      "P3 ; personne\n"
      "; personne ; Dupont\n"
      "P1;personne;Jean Dupont\r\n"
      "P2 ; p ; Marie\n";
  auto r = lire_table_saisie(table);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].code, "P1");
  EXPECT_EQ((*r)[1].code, "P2");

  // Sans entrée : le refus compte les seules lignes non conformes.
  struct Cas {
    std::string table;
    std::size_t non_conformes;
  };
  // Comments, blank lines, headers and alignment rows stay out of the count. In the third table
  // the line without forms, the line without code and the row of empty cells give 3. In the last,
  // the bar splits the line into P1;personne and Dupont: two cells, so 1.
  const Cas vides[] = {
      {"", 0},
      {"# a\n\n|---|---|\n| code | catégorie | formes |\n", 0},
      {"P3 ; personne\n; personne ; Dupont\n|||\n", 3},
      // Une barre l'emporte sur « ; » : deux cellules seulement.
      {"P1;personne|Dupont\n", 1},
  };
  for (const Cas& c : vides) {
    auto v = lire_table_saisie(c.table);
    ASSERT_FALSE(v) << c.table;
    EXPECT_EQ(v.error(), "aucune entrée reconnue dans la table (" + std::to_string(c.non_conformes) +
                             " ligne(s) non conforme(s)) — format attendu : code ; catégorie ; formes séparées par /");
  }
}

// Chaque faute, placée à la ligne indiquée après des lignes correctes,
// refuse toute la table avec son message.
TEST(LireTableSaisie, RefusParLaPremiereFaute) {
  struct Cas {
    std::size_t ligne;  // numéro de la ligne fautive dans la table
    std::string fautive;
    std::string refus;
  };
  // The expected sentences also fix what is quoted. Category and genre are cited in lowercase, so
  // INDIVIDU appears as individu. For P18 the leading no-break space is trimmed, but the
  // zero-width space is kept and shown escaped. A lone A? is refused for having no certain form
  // before its length matters, and É counts as one character although UTF-8 stores it in two
  // bytes.
  const Cas cas[] = {
      {1, "P6;individu;Durand",
       "catégorie inconnue \"individu\" pour le code \"P6\" — attendu « personne » ou « organisation »"},
      {2, "P6;INDIVIDU;Durand",
       "catégorie inconnue \"individu\" pour le code \"P6\" — attendu « personne » ou « organisation »"},
      {3, "P5;personne;Durand;x", "genre inconnu \"x\" pour le code \"P5\" — attendu « f », « m » ou vide"},
      {4, "P5;personne;Durand;Féminine",
       "genre inconnu \"féminine\" pour le code \"P5\" — attendu « f », « m » ou vide"},
      {5, "P7;personne;?",
       "forme vide (« ? » sans graphie) pour le code \"P7\" — retirer la part ou écrire la graphie devant la marque"},
      {6, "P7;personne;Dupont/ ? ",
       "forme vide (« ? » sans graphie) pour le code \"P7\" — retirer la part ou écrire la graphie devant la marque"},
      {7, "P8;personne;Durand/Durand?",
       "la graphie \"Durand\" du code \"P8\" est déclarée à la fois certaine et douteuse (« ? ») — choisir l'un des "
       "deux"},
      {8, "P8;personne;Durand?/Durand",
       "la graphie \"Durand\" du code \"P8\" est déclarée à la fois certaine et douteuse (« ? ») — choisir l'un des "
       "deux"},
      {9, "P9;personne;Jean/Durand?/Durand?",
       "la graphie \"Durand\" du code \"P9\" est déclarée à la fois certaine et douteuse (« ? ») — choisir l'un des "
       "deux"},
      {10, "P10;personne; / /", "aucune forme pour le code \"P10\""},
      {11, "P11;personne;Durand?",
       "toutes les formes du code \"P11\" sont marquées douteuses (« ? ») — il en faut au moins une certaine"},
      {12, "P12;personne;D/Durand",
       "forme trop courte (1 caractère) pour le code \"P12\" — une forme d'un seul caractère ne peut pas être "
       "appariée sans bruit ; la retirer ou l'allonger"},
      {13, "P13;personne;A?",
       "toutes les formes du code \"P13\" sont marquées douteuses (« ? ») — il en faut au moins une certaine"},
      {14, "P14;personne;Durand/É?",
       "forme trop courte (1 caractère) pour le code \"P14\" — une forme d'un seul caractère ne peut pas être "
       "appariée sans bruit ; la retirer ou l'allonger"},
      // Ordre des contrôles : la catégorie avant les formes, les formes avant le genre.
      {15, "P15;x;?;y", "catégorie inconnue \"x\" pour le code \"P15\" — attendu « personne » ou « organisation »"},
      {16, "P16;p;D;y",
       "forme trop courte (1 caractère) pour le code \"P16\" — une forme d'un seul caractère ne peut pas être "
       "appariée sans bruit ; la retirer ou l'allonger"},
      // Valeurs citées échappées.
      {17, "P\"1\\;individu\tx;Durand",
       "catégorie inconnue \"individu\\tx\" pour le code \"P\\\"1\\\\\" — attendu « personne » ou « organisation »"},
      {18, "P18;p;Durand;\u00a0\u200bz",
       "genre inconnu \"\\u{200b}z\" pour le code \"P18\" — attendu « f », « m » ou vide"},
      // Une forme trop longue coûterait cher au moteur de recherche des mentions.
      {19, "P19;p;Jean Paul Marie Louis Henri Pierre Jacques Michel André Claude Yves René Luc",
       "forme trop longue (76 caractères, 13 mot(s)) pour le code \"P19\" — une forme compte au plus 200 caractères et "
       "12 mots ; la raccourcir ou la couper en plusieurs formes"},
      {20, "P20;o;Dupont/" + std::string(201, 'a'),
       "forme trop longue (201 caractères, 1 mot(s)) pour le code \"P20\" — une forme compte au plus 200 caractères et "
       "12 mots ; la raccourcir ou la couper en plusieurs formes"},
  };
  for (const Cas& c : cas) {
    std::string table;
    // Fills the lines before the faulty one, odd ones with an entry and even ones with a comment.
    // For ligne 4 that gives P101, # ok, P103, then the bad line in fourth place.
    for (std::size_t i = 1; i < c.ligne; ++i) table += i % 2 ? "P" + std::to_string(100 + i) + ";p;Dupont\n" : "# ok\n";
    table += c.fautive + "\nP999;p;Martin\n";
    auto r = lire_table_saisie(table);
    ASSERT_FALSE(r) << "ligne " << c.ligne << " : " << c.fautive;
    EXPECT_EQ(r.error(), c.refus) << "ligne " << c.ligne;
  }
}

TEST(LireTableSaisie, FormesAuxBornesDeLongueurAcceptees) {
  // Twelve words and 200 characters are the largest accepted values, each tried in its own form.
  // The twelve first names make 72 characters, so adding Luc exceeds the word limit alone.
  const std::string douze = "Jean Paul Marie Louis Henri Pierre Jacques Michel André Claude Yves René";
  const auto r = lire_table_saisie("P1;p;" + douze + "/" + std::string(200, 'e') + "\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)[0].formes, (std::vector<std::string>{douze, std::string(200, 'e')}));
  EXPECT_FALSE(forme_trop_longue(douze));
  EXPECT_TRUE(forme_trop_longue(douze + " Luc"));
}

TEST(Citer, ValeursEchappees) {
  EXPECT_EQ(citer("P1"), "\"P1\"");
  EXPECT_EQ(citer("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(citer(std::string("\t\r\n\0", 4)), "\"\\t\\r\\n\\0\"");
  EXPECT_EQ(citer("\x01\u00ad\u2028\u00a0 é"), "\"\\u{1}\\u{ad}\\u{2028}\\u{a0} é\"");
  EXPECT_EQ(citer("Œuvray 北京"), "\"Œuvray 北京\"");
}

}  // namespace
}  // namespace pseudonymisation::saisie
