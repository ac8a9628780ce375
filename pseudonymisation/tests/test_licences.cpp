#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "licences.hpp"
#include "unicode.hpp"

namespace u = pseudonymisation::unicode;
using pseudonymisation::licences::texte;

namespace {

std::string filet(std::size_t largeur) {
  std::string s;
  for (std::size_t i = 0; i < largeur; ++i) s += "─";
  return s;
}

// Lignes sans leur saut de ligne ; le texte finit par un saut de ligne,
// qui ne donne pas de ligne de plus.
std::vector<std::string> lignes(const std::string& t) {
  std::vector<std::string> sortie;
  std::size_t debut = 0;
  while (debut < t.size()) {
    const std::size_t fin = t.find('\n', debut);
    sortie.push_back(t.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return sortie;
}

bool commence_par(std::string_view s, std::string_view prefixe) { return s.substr(0, prefixe.size()) == prefixe; }

}  // namespace

TEST(Licences, TexteFixeEncadreParSesFilets) {
  const std::string notice = texte();
  EXPECT_EQ(notice, texte());
  EXPECT_TRUE(u::est_utf8_valide(notice));

  const std::string entete = "\n── LICENCES DES DONNÉES EMBARQUÉES DANS CE BINAIRE " + filet(25) + "\n\n";
  EXPECT_TRUE(commence_par(notice, entete));
  const std::string cloture = "\n\n" + filet(76) + "\n";
  ASSERT_GE(notice.size(), cloture.size());
  EXPECT_EQ(notice.substr(notice.size() - cloture.size()), cloture);
}

TEST(Licences, MiseEnPage) {
  const auto l = lignes(texte());
  ASSERT_GE(l.size(), 20u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[2], "");
  // Paragraphe de trois lignes, puis une ligne vide, puis le titre de section.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_FALSE(l[i].empty()) << i;
    EXPECT_NE(l[i][0], ' ') << l[i];
  }
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "═══ 1. Dictionnaire orthographique français ═══");
  EXPECT_EQ(l[8], "");

  // Six lignes étiquetées (étiquette alignée sur 17 caractères, puis ": "),
  // chacune suivie de ses lignes de suite en retrait de 21 espaces.
  std::vector<std::u32string> etiquettes;
  std::size_t i = 9;
  for (; i < l.size() && !l[i].empty(); ++i) {
    const std::string& ligne = l[i];
    ASSERT_TRUE(commence_par(ligne, "  ")) << ligne;
    const std::u32string s = u::decoder_valide(ligne);
    ASSERT_GT(s.size(), 21u) << ligne;
    EXPECT_NE(s[21], U' ') << ligne;
    if (s[2] == U' ') {
      EXPECT_EQ(s.substr(0, 21), std::u32string(21, U' ')) << ligne;
    } else {
      EXPECT_EQ(s.substr(19, 2), U": ") << ligne;
      etiquettes.push_back(s.substr(2, 17));
    }
  }
  const std::vector<std::u32string> attendues = {U"Fichier embarqué ", U"Rôle             ", U"Licence          ",
                                                  U"Texte complet    ", U"Forme SOURCE     ", U"Vos droits       "};
  EXPECT_EQ(etiquettes, attendues);
  EXPECT_EQ(l[9], "  Fichier embarqué : lexique-fr-formes.txt.gz");
  EXPECT_EQ(l[i - 1], "                     sur le reste du produit (MPL § 3.3).");

  // Puis la notice d'origine : chaque ligne précédée de deux espaces, les
  // vides comprises, enfin une ligne vide et le filet.
  ASSERT_LT(i + 3, l.size());
  EXPECT_EQ(l[i + 1], "  ── Notice d'origine, reproduite intégralement ──");
  EXPECT_EQ(l[i + 2], "");
  std::size_t vides = 0;
  for (std::size_t k = i + 3; k + 2 < l.size(); ++k) {
    EXPECT_TRUE(commence_par(l[k], "  ")) << l[k];
    vides += l[k] == "  ";
  }
  EXPECT_GE(vides, 1u);
  EXPECT_EQ(l[l.size() - 2], "");
  EXPECT_EQ(l.back(), filet(76));

  for (const auto& ligne : l) {
    EXPECT_LE(u::nombre_scalaires(ligne), 76u) << ligne;
    EXPECT_EQ(ligne.find('\t'), std::string::npos) << ligne;
  }
}

TEST(Licences, NommeLeDictionnaireEtSaLicence) {
  const std::string notice = texte();
  for (const char* present : {"  Licence          : MPL-2.0 (Mozilla Public License 2.0)\n", "hunspell-fr-classical",
                              "Dicollecte", "grammalecte.net", "“CLASSIQUE” v7.0"}) {
    EXPECT_NE(notice.find(present), std::string::npos) << present;
  }
}
