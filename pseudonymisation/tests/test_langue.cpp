#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "langue.hpp"
#include "unicode.hpp"

namespace l = pseudonymisation::langue;
namespace u = pseudonymisation::unicode;

namespace {

std::vector<std::string> mots(std::string_view texte) {
  std::vector<std::string> sortie;
  l::jetons(texte, [&sortie](std::string_view mot) { sortie.emplace_back(mot); });
  return sortie;
}

struct Repetition {
  const char* mot;
  int fois;
};

// Texte dont les scores sont connus d'avance : les mots demandés, puis
// trente mots de remplissage (120 lettres) qui ne figurent dans aucune liste.
std::string texte_avec(std::initializer_list<Repetition> repetitions) {
  std::string texte;
  for (const auto& r : repetitions) {
    for (int i = 0; i < r.fois; ++i) (texte += r.mot) += ' ';
  }
  for (int i = 0; i < 30; ++i) texte += "zzzz, ";
  return texte;
}

std::size_t lettres(std::string_view texte) {
  std::size_t n = 0;
  for (char32_t c : u::decoder_valide(texte)) n += u::est_alphabetique(c) ? 1 : 0;
  return n;
}

}  // namespace

TEST(Langue, ReplierMetEnMinusculeEtOteLesSeulsAccentsFrancais) {
  struct Cas {
    char32_t lettre, attendu;
  };
  const Cas cas[] = {
      {U'A', U'a'}, {U'z', U'z'}, {U'à', U'a'}, {U'Â', U'a'}, {U'ä', U'a'}, {U'Ç', U'c'},
      {U'è', U'e'}, {U'É', U'e'}, {U'ê', U'e'}, {U'Ë', U'e'}, {U'î', U'i'}, {U'Ï', U'i'},
      {U'ô', U'o'}, {U'Ö', U'o'}, {U'ù', U'u'}, {U'Û', U'u'}, {U'ü', U'u'},
      // Les autres lettres gardent leur accent.
      {U'á', U'á'}, {U'Á', U'á'}, {U'ñ', U'ñ'}, {U'Ñ', U'ñ'}, {U'ó', U'ó'}, {U'ß', U'ß'},
      {U'œ', U'œ'}, {U'Œ', U'œ'}, {U'ÿ', U'ÿ'},
      // Premier caractère de la minuscule complète : İ donne « i » suivi d'un point combinant.
      {U'İ', U'i'}, {U'Σ', U'σ'}, {U'Ж', U'ж'},
      // Au-delà des écritures mises en cache.
      {U'\u1E9E', U'ß'}, {U'\uFF21', U'\uFF41'}, {U'\U00010400', U'\U00010428'}, {U'中', U'中'},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(l::replier(c.lettre), c.attendu) << "U+" << std::hex << static_cast<unsigned>(c.lettre);
  }
}

TEST(Langue, JetonsDecoupeEtReplieLesMots) {
  struct Cas {
    const char* texte;
    std::vector<std::string> attendu;
  };
  const Cas cas[] = {
      {"l'homme", {"lhomme"}},
      {"aujourd'hui", {"aujourdhui"}},
      {"aujourd\u2019hui", {"aujourdhui"}},
      {"c'est", {"cest"}},
      {"Été für più más", {"ete", "fur", "piu", "más"}},
      {"Straße ÇA", {"straße", "ca"}},
      // Mots d'un caractère ignorés, apostrophes comprises dans le compte.
      {"À Y ab", {"ab"}},
      {"l' 'x' '' ’’ab’’", {"ab"}},
      // Chiffres, tirets et ponctuation séparent les mots.
      {"a1b2cd mot-clé 3e,ils;", {"cd", "mot", "cle", "ils"}},
      {"  \n\t", {}},
      {"", {}},
      {"élan", {"elan"}},
  };
  for (const auto& c : cas) EXPECT_EQ(mots(c.texte), c.attendu) << c.texte;
}

TEST(Langue, ParagrapheAnglaisEtParagrapheFrancais) {
  const std::string anglais =
      "The report of the committee was sent to the board and the board is expected to answer "
      "before the end of the month. This is not the first time that they have been asked for "
      "their opinion on it.";
  ASSERT_EQ(lettres(anglais), 152u);
  EXPECT_EQ(l::exiger_francais(anglais), std::optional<std::string_view>("anglais"));

  // Le français gagne, et la barrière ne le dit jamais.
  const std::string francais =
      "Le rapport de la commission a été envoyé au conseil, qui doit répondre avant la fin du "
      "mois. Ce n'est pas la première fois que ses membres sont consultés sur cette question.";
  ASSERT_GE(lettres(francais), 120u);
  EXPECT_EQ(l::exiger_francais(francais), std::nullopt);
}

TEST(Langue, SeuilDe120Lettres) {
  // 20 « the » : l'anglais l'emporte nettement dès que le texte est jugé.
  std::string base;
  for (int i = 0; i < 20; ++i) base += "the ";
  ASSERT_EQ(lettres(base), 60u);

  struct Cas {
    std::string complement;  // lettres de remplissage, hors de toute liste
    bool juge;
  };
  const Cas cas[] = {
      {std::string(59, 'z'), false},
      {std::string(60, 'z'), true},
      // Des lettres accentuées comptent pour une lettre, pas pour deux octets.
      {u::encoder(std::u32string(59, U'é')), false},
      {u::encoder(std::u32string(60, U'é')), true},
      // Chiffres, ponctuation et blancs ne sont pas des lettres.
      {std::string(59, 'z') + " 0123456789 .,;:!? -- ''", false},
  };
  for (const auto& c : cas) {
    const auto verdict = l::exiger_francais(base + c.complement);
    EXPECT_EQ(verdict.has_value(), c.juge) << c.complement;
    if (c.juge) {
      EXPECT_EQ(*verdict, "anglais");
    }
  }
  EXPECT_EQ(l::exiger_francais(""), std::nullopt);
}

TEST(Langue, DecisionSelonLesScores) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::optional<std::string_view> attendu;
  };
  const std::optional<std::string_view> aucune;
  const Cas cas[] = {
      {"anglais 8, espagnol 4", texte_avec({{"the", 8}, {"los", 4}}), "anglais"},
      {"anglais 8, espagnol 5", texte_avec({{"the", 8}, {"los", 5}}), aucune},
      {"anglais 7 seul", texte_avec({{"the", 7}}), aucune},
      {"anglais 10, allemand 5 : exactement le double", texte_avec({{"and", 10}, {"der", 5}}), "anglais"},
      {"français 10, anglais 10 : le français passe devant", texte_avec({{"les", 10}, {"the", 10}}), aucune},
      {"anglais 9, allemand 9", texte_avec({{"the", 9}, {"und", 9}}), aucune},
      {"français largement en tête", texte_avec({{"les", 20}, {"the", 3}}), aucune},
      {"allemand 8", texte_avec({{"und", 8}}), "allemand"},
      {"espagnol 8", texte_avec({{"los", 8}}), "espagnol"},
      {"italien 8", texte_avec({{"il", 8}}), "italien"},
      // Un mot de deux listes compte pour chacune.
      {"con : espagnol 8, italien 8", texte_avec({{"con", 8}}), aucune},
      {"espagnol 8, italien 16", texte_avec({{"con", 8}, {"il", 8}}), "italien"},
      {"espagnol 8, italien 4", texte_avec({{"una", 4}, {"los", 4}}), "espagnol"},
      {"des : français 8, allemand 8", texte_avec({{"des", 8}}), aucune},
      {"des et der : français 8, allemand 16", texte_avec({{"des", 8}, {"der", 8}}), "allemand"},
      // Repli avant comparaison : casse et accents.
      {"THE en capitales", texte_avec({{"THE", 8}}), "anglais"},
      {"für replié en fur", texte_avec({{"Für", 8}}), "allemand"},
      {"più replié en piu", texte_avec({{"più", 8}}), "italien"},
      {"más garde son accent", texte_avec({{"más", 8}}), aucune},
      // L'apostrophe lie les mots : « c'est » n'est pas « est ».
      {"anglais 8, français 5", texte_avec({{"the", 8}, {"est", 5}}), aucune},
      {"c'est ne compte pour aucune liste", texte_avec({{"the", 8}, {"c'est", 5}}), "anglais"},
      {"c’est typographique", texte_avec({{"the", 8}, {"c\u2019est", 5}}), "anglais"},
      {"it's n'est pas it", texte_avec({{"it's", 8}}), aucune},
      {"it", texte_avec({{"it", 8}}), "anglais"},
  };
  for (const auto& c : cas) EXPECT_EQ(l::exiger_francais(c.texte), c.attendu) << c.nom;
}

TEST(Langue, LeNomRenduEstStatique) {
  const std::string_view a = *l::exiger_francais(texte_avec({{"the", 8}}));
  const std::string_view b = *l::exiger_francais(texte_avec({{"and", 12}}));
  EXPECT_EQ(a.data(), b.data());
}
