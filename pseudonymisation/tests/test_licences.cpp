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
  ASSERT_GE(l.size(), 12u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[2], "");
  // Paragraphe de trois lignes, puis une ligne vide, puis le titre de section.
  for (std::size_t i = 3; i < 6; ++i) {
    EXPECT_FALSE(l[i].empty()) << i;
    EXPECT_NE(l[i][0], ' ') << l[i];
  }
  EXPECT_EQ(l[6], "");
  EXPECT_TRUE(commence_par(l[7], "═══ 1. ")) << l[7];
  EXPECT_TRUE(l[7].ends_with(" ═══")) << l[7];
  EXPECT_EQ(l[8], "");

  // Corps : lignes étiquetées (étiquette alignée sur 17 caractères, puis
  // ": ") ou lignes de suite en retrait de 21 espaces, puis le filet final.
  std::size_t etiquetees = 0;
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
      ++etiquetees;
      // Étiquette de 17 caractères au plus, complétée d'espaces.
      EXPECT_EQ(s.substr(19, 2), U": ") << ligne;
      EXPECT_EQ(s.substr(2, 17).find(U':'), std::u32string::npos) << ligne;
    }
  }
  EXPECT_GE(etiquetees, 1u);
  EXPECT_EQ(i, l.size() - 2) << "une ligne vide, puis le filet, doivent clore la notice";
  EXPECT_EQ(l.back(), filet(76));

  for (const auto& ligne : l) {
    EXPECT_LE(u::nombre_scalaires(ligne), 76u) << ligne;
    EXPECT_FALSE(ligne.ends_with(' ')) << ligne;
    EXPECT_EQ(ligne.find('\t'), std::string::npos) << ligne;
  }
}

TEST(Licences, NAnnonceQueCeQueLeProgrammeEmbarque) {
  const std::string notice = texte();
  // Aucun lexique tiers n'est embarqué : ni fichier nommé, ni licence
  // tierce, ni notice d'origine reproduite.
  for (const char* absent : {"lexique-fr-formes", ".gz", "MPL", "Mozilla", "Notice d'origine"}) {
    EXPECT_EQ(notice.find(absent), std::string::npos) << absent;
  }
  for (const char* present : {"prénoms", "noms de famille", "organisations", "mots outils",
                              "lexiques de sensibilité", "domaines de premier niveau",
                              "aucune licence tierce"}) {
    EXPECT_NE(notice.find(present), std::string::npos) << present;
  }
}
