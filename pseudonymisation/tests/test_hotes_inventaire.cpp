// Inventaire des hôtes d'un texte et hôtes qui désignent une organisation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hotes.hpp"

namespace h = pseudonymisation::hotes;
namespace m = pseudonymisation::modele;

namespace {

m::TableCorrespondance table(std::vector<std::pair<std::string, std::string>> entrees) {
  m::TableCorrespondance t;
  for (auto& [code, forme] : entrees) {
    m::EntreeCorrespondance e;
    e.code = code;
    // The category comes from the first letter of the code alone: "O1" is an organisation, and any
    // other initial, or an empty code, gives a person.
    e.categorie = code[0] == 'O' ? m::CategorieCorrespondance::Organisation : m::CategorieCorrespondance::Personne;
    e.formes_reelles = {forme};
    t.entrees.push_back(std::move(e));
  }
  return t;
}

// Keeps the order of the inventory, so comparing the result also checks the sorting.
std::vector<std::string> hotes_de(const std::vector<h::HoteVu>& vus) {
  std::vector<std::string> v;
  for (const auto& x : vus) v.push_back(x.hote);
  return v;
}

TEST(InventaireHotes, TexteSansHote) {
  EXPECT_TRUE(h::inventorier_hotes("Rien à signaler, monsieur Dupont.", {}).empty());
  EXPECT_TRUE(h::inventorier_hotes("", {}).empty());
}

TEST(InventaireHotes, GraphiesConfonduesEtTriees) {
  const auto vus = h::inventorier_hotes("Voir www.Exemple.fr, puis zeta.org et exemple.FR.", {});
  ASSERT_EQ(hotes_de(vus), (std::vector<std::string>{"exemple.fr", "zeta.org"}));
  EXPECT_EQ(vus[0].extraits.size(), 2u);
  EXPECT_EQ(vus[1].extraits.size(), 1u);
}

TEST(InventaireHotes, AuPlusDeuxExtraitsDistincts) {
  const std::string blanc(30, ' ');
  // Trois occurrences aux entourages différents : les deux premières restent.
  const std::string trois = "un exemple.fr deux " + blanc + " trois exemple.fr quatre " + blanc + " cinq exemple.fr six";
  const auto vus = h::inventorier_hotes(trois, {});
  ASSERT_EQ(vus.size(), 1u);
  // The window is 28 characters on each side of the host. After the first one, " deux" takes 5 of
  // them and 23 spaces the rest; before the second, "trois " takes 6 and 22 spaces precede it. An
  // ellipsis marks each cut side.
  EXPECT_EQ(vus[0].extraits, (std::vector<std::string>{"un exemple.fr deux" + std::string(23, ' ') + "…",
                                                        "…" + std::string(22, ' ') + "trois exemple.fr quatre" +
                                                            std::string(21, ' ') + "…"}));
  // Deux occurrences au même entourage : un seul extrait.
  const std::string deux = blanc + "exemple.fr" + blanc + "exemple.fr" + blanc;
  const auto un = h::inventorier_hotes(deux, {});
  ASSERT_EQ(un.size(), 1u);
  EXPECT_EQ(un[0].extraits, (std::vector<std::string>{"…" + std::string(28, ' ') + "exemple.fr" + std::string(28, ' ') + "…"}));
}

TEST(InventaireHotes, PointsDeSuspensionSeulementLoinDesBords) {
  // (premier caractère de l'hôte, caractères après lui, points en tête, en queue)
  struct Cas {
    std::size_t debut;
    std::size_t apres;
    bool tete;
    bool queue;
  } cas[] = {{10, 28, false, false}, {28, 29, false, true}, {29, 10, true, false}, {40, 40, true, true}};
  for (const auto& c : cas) {
    // The space next to the host counts in each total, hence the minus one, and both numbers must
    // be at least 1. Exactly 28 characters on a side fit without an ellipsis; 29 do not.
    const std::string texte = std::string(c.debut - 1, 'a') + " exemple.fr " + std::string(c.apres - 1, 'b');
    const auto vus = h::inventorier_hotes(texte, {});
    ASSERT_EQ(vus.size(), 1u) << texte;
    const std::string& e = vus[0].extraits.at(0);
    EXPECT_EQ(e.starts_with("…"), c.tete) << e;
    EXPECT_EQ(e.ends_with("…"), c.queue) << e;
    // With no cut at the head, the extract must begin with the first character of the text.
    if (!c.tete) {
      EXPECT_TRUE(e.starts_with("a")) << e;
    }
  }
}

TEST(HoteEstOrganisation, FormesExactesOuNormaliseesDUneOrganisation) {
  // "Fontaine Lumière" has a space and an accent that its host cannot carry, so "fontaine-lumiere"
  // only matches once both are reduced to the same key.
  const auto t = table({{"O1", "Valdor"}, {"P1", "Martin"}, {"O2", "Fontaine Lumière"}, {"O3", "192.168.1.1"}});
  struct Cas {
    const char* hote;
    bool attendu;
  } cas[] = {
      {"valdor.fr", true},
      {"WWW.VALDOR.COM", true},
      {"valdor", true},
      {"martin.fr", false},          // une personne
      {"valdors.fr", false},         // approché seulement
      {"fontaine-lumiere.fr", true}, // clé normalisée
      {"valdor.paris.fr", true},     // six caractères avant les deux derniers libellés
      {"valdo.paris.fr", false},
      {"192.168.1.1", true},
      {"192.168.1.2", false},
      {"valdor.x1", false},          // dernier libellé qui n'est pas un domaine
  };
  for (const auto& c : cas) EXPECT_EQ(h::hote_est_organisation(c.hote, t), c.attendu) << c.hote;
  // Cinq caractères seulement : la forme sans les deux derniers libellés
  // n'est pas essayée.
  EXPECT_FALSE(h::hote_est_organisation("valdo.paris.fr", table({{"O1", "Valdo"}})));
  // Counterpart of the previous check: the same shape of host with one more letter reaches the
  // six-character minimum and is recognised.
  EXPECT_TRUE(h::hote_est_organisation("valdor.paris.fr", table({{"O1", "Valdor"}})));
}

TEST(InventaireHotes, HotesDesOrganisationsLaissesDeCote) {
  const auto t = table({{"O1", "Valdor"}, {"P1", "Martin"}, {"O3", "192.168.1.1"}});
  const auto vus = h::inventorier_hotes(
      "Écrire à www.valdor.fr, martin.fr, valdors.fr, 192.168.1.1 ou 10.0.0.1 depuis valdor.com.", t);
  EXPECT_EQ(hotes_de(vus), (std::vector<std::string>{"10.0.0.1", "martin.fr", "valdors.fr"}));
}

}  // namespace
