// Construction de l'index du balayage résiduel : variantes d'une forme,
// mots d'un seul tenant, replis, pseudonymes soudés, drapeaux douteux.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "scan.hpp"

namespace m = pseudonymisation::modele;
namespace s = pseudonymisation::scan;
using s::VarianteIndexee;

namespace {

using Codes = std::set<std::string>;
using Textes = std::vector<std::string>;

m::EntreeCorrespondance entree(std::string code, m::CategorieCorrespondance categorie, Textes formes,
                               Textes douteuses = {}, std::optional<m::Zozudanyme> pseudonyme = std::nullopt) {
  m::EntreeCorrespondance e;
  e.code = std::move(code);
  e.categorie = categorie;
  e.formes_reelles = std::move(formes);
  e.formes_douteuses = std::move(douteuses);
  e.pseudonyme = std::move(pseudonyme);
  return e;
}

m::EntreeCorrespondance personne(std::string code, Textes formes, Textes douteuses = {}) {
  return entree(std::move(code), m::CategorieCorrespondance::Personne, std::move(formes), std::move(douteuses));
}

m::EntreeCorrespondance organisation(std::string code, Textes formes) {
  return entree(std::move(code), m::CategorieCorrespondance::Organisation, std::move(formes));
}

s::IndexScan index_de(std::vector<m::EntreeCorrespondance> entrees, std::vector<m::FormeContestee> contestees = {}) {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.entrees = std::move(entrees);
  t.formes_contestees = std::move(contestees);
  return s::IndexScan::depuis_table(t);
}

// The index files a form under its first word, with the other words in reste: Lise-Amandine du
// Verger is under lise with amandine, du, verger. An empty reste asks for a variant in one word.
// The pointer leads into index, so index has to outlive it.
const s::NormeIndexee* norme(const s::IndexScan& index, const std::string& premier, const Textes& reste) {
  const auto it = index.normes.find(premier);
  if (it == index.normes.end()) return nullptr;
  for (const s::NormeIndexee& n : it->second) {
    if (n.reste == reste) return &n;
  }
  return nullptr;
}

const s::MotIndexe* mot(const s::IndexScan& index, std::string_view w) {
  for (const s::MotIndexe& x : index.mots) {
    if (x.mot == w) return &x;
  }
  return nullptr;
}

const s::RepliIndexe* repli(const s::IndexScan& index, std::string_view r) {
  for (const s::RepliIndexe& x : index.replies) {
    if (x.replie == r) return &x;
  }
  return nullptr;
}

// Adds up the lists, not the keys: lise can hold both a complete form and an isolated word, which
// count as two.
std::size_t nombre_normes(const s::IndexScan& index) {
  std::size_t n = 0;
  for (const auto& [k, liste] : index.normes) n += liste.size();
  return n;
}

// Sorted copies, so the expected lists do not depend on the order in which the index stores its
// words.
Textes mots_tries(const s::IndexScan& index) {
  Textes v;
  for (const auto& x : index.mots) v.push_back(x.mot);
  std::sort(v.begin(), v.end());
  return v;
}

Textes replis_tries(const s::IndexScan& index) {
  Textes v;
  for (const auto& x : index.replies) v.push_back(x.replie);
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(Replier, GardeLesAlphanumeriquesSansAccentsNiCasse) {
  // Marks are dropped after full decomposition, so a precomposed É, an e with a combining accent
  // and the ångström sign lose theirs alike. Letters that do not decompose remain: Œ is lowered
  // but not split, and ß is not turned into ss.
  const struct {
    const char* entree;
    const char* attendu;
  } cas[] = {
      {"Éloïse-Anaïs O'Brennec", "eloiseanaisobrennec"},
      {"", ""},
      {" .,;'’-", ""},
      {"François", "francois"},  // la cédille est une marque combinante, pas un « s »
      {"ŒUVRE", "œuvre"},
      {"Straße 12", "straße12"},
      {"İstanbul", "istanbul"},  // I + point suscrit : le point tombe avec les marques
      {"\u212B", "a"},           // signe angström : A et rond en décomposition complète
      {"e\u0301", "e"},
  };
  for (const auto& c : cas) EXPECT_EQ(s::replier(c.entree), c.attendu) << c.entree;
}

TEST(IndexScan, TableVideDonneUnIndexVide) {
  const s::IndexScan index = index_de({});
  EXPECT_TRUE(index.normes.empty());
  EXPECT_TRUE(index.mots.empty());
  EXPECT_TRUE(index.replies.empty());
  EXPECT_TRUE(index.pseudonymes.empty());
}

TEST(IndexScan, PseudonymesSoudesEtRacineDesOrganisations) {
  std::vector<m::EntreeCorrespondance> entrees = {
      entree("P1", m::CategorieCorrespondance::Personne, {"Jean Dupont"}, {},
             m::Zozudanyme{m::Zozudanyme::Personne{"Camille", "Le Gall"}}),
      entree("O1", m::CategorieCorrespondance::Organisation, {"Vinci"}, {},
             m::Zozudanyme{m::Zozudanyme::Organisation{"Keravel", "Conseil"}}),
      entree("P2", m::CategorieCorrespondance::Personne, {"Yves Roux"}, {},
             m::Zozudanyme{m::Zozudanyme::Personne{"", "X"}}),  // un seul caractère : écarté
      personne("P3", {"Sans Pseudo"}),
  };
  const s::IndexScan index = index_de(std::move(entrees));
  // The organisation gives both its root and the joined name, whereas the person gives only the
  // joined first name and surname. P2 would give x, a single character, and is left out.
  EXPECT_EQ(index.pseudonymes, (Codes{"camillelegall", "keravel", "keravelconseil"}));
  // Une entrée sans pseudonyme a pourtant ses formes indexées.
  ASSERT_NE(norme(index, "sans", {"pseudo"}), nullptr);
  EXPECT_EQ(norme(index, "sans", {"pseudo"})->codes, (Codes{"P3"}));
}

TEST(IndexScan, PersonneAParticules) {
  const s::IndexScan index = index_de({personne("P1", {"Lise-Amandine du Verger"})});

  const s::NormeIndexee* entiere = norme(index, "lise", {"amandine", "du", "verger"});
  ASSERT_NE(entiere, nullptr);
  EXPECT_EQ(entiere->variante, VarianteIndexee::FormeEntiere);
  // The count is taken on the form as written, separators included: 4 + 1 + 8 + 1 + 2 + 1 + 6 =
  // 23.
  EXPECT_EQ(entiere->nb_caracteres, 23u);
  EXPECT_EQ(entiere->codes, (Codes{"P1"}));
  EXPECT_FALSE(entiere->douteuse);

  // Joined variants count their own letters: 4 + 8 + 2 + 6 = 20 with the particle, 18 without du.
  // With the complete form and the three isolated words, that makes the six norms counted below.
  const struct {
    const char* variante;
    VarianteIndexee espece;
    std::size_t nb;
  } attendues[] = {
      {"liseamandineduverger", VarianteIndexee::Soudure, 20},
      {"liseamandineverger", VarianteIndexee::Soudure, 18},
      {"lise", VarianteIndexee::JetonDePersonne, 4},
      {"amandine", VarianteIndexee::JetonDePersonne, 8},
      {"verger", VarianteIndexee::JetonDePersonne, 6},
  };
  for (const auto& a : attendues) {
    const s::NormeIndexee* n = norme(index, a.variante, {});
    ASSERT_NE(n, nullptr) << a.variante;
    EXPECT_EQ(n->variante, a.espece) << a.variante;
    EXPECT_EQ(n->nb_caracteres, a.nb) << a.variante;
  }
  EXPECT_EQ(norme(index, "du", {}), nullptr);  // particule : jamais un mot isolé
  EXPECT_EQ(nombre_normes(index), 6u);
  EXPECT_EQ(mots_tries(index), (Textes{"amandine", "lise", "liseamandineduverger", "liseamandineverger", "verger"}));
  // lise is among the words but not among the folds: four letters are too few to be searched as a
  // raw substring.
  EXPECT_EQ(replis_tries(index), (Textes{"amandine", "liseamandineduverger", "liseamandineverger", "verger"}));
  EXPECT_EQ(mot(index, "lise")->nb_caracteres, 4u);

  // La même forme pour une organisation : ni mots isolés, ni leurs replis.
  const s::IndexScan org = index_de({organisation("O1", {"Lise-Amandine du Verger"})});
  // Without the three isolated words, the complete form and its two joins are left. The complete
  // form is a sequence of four words, so it does not appear among the single words.
  EXPECT_EQ(nombre_normes(org), 3u);
  EXPECT_EQ(mots_tries(org), (Textes{"liseamandineduverger", "liseamandineverger"}));
  EXPECT_EQ(replis_tries(org), (Textes{"liseamandineduverger", "liseamandineverger"}));
}

TEST(IndexScan, SeuilsDesMotsEtDesReplis) {
  // « X » : un caractère, dans les normes seulement. « Rose » : un mot, mais
  // un repli de quatre caractères seulement.
  const s::IndexScan index = index_de({organisation("O1", {"X"}), organisation("O2", {"Rose"})});
  // Each structure has its own minimum. One character is enough for a norm, which is compared with
  // complete words, but not for the list of words searched inside tokens. Four letters are not
  // enough for a fold; the five of Ababa are, as the scan tests show.
  ASSERT_NE(norme(index, "x", {}), nullptr);
  EXPECT_EQ(mot(index, "x"), nullptr);
  ASSERT_NE(mot(index, "rose"), nullptr);
  EXPECT_EQ(repli(index, "rose"), nullptr);
  EXPECT_TRUE(index.replies.empty());
}

TEST(IndexScan, ElisionDonneDeuxFormesEntieres) {
  // The form is read two ways, with the article cut off and with it attached, and the typographic
  // apostrophe must not prevent that. Both readings rank as complete forms, not as joins.
  const s::IndexScan index = index_de({organisation("O1", {"L’Étoile"})});
  EXPECT_EQ(norme(index, "etoile", {})->variante, VarianteIndexee::FormeEntiere);
  EXPECT_EQ(norme(index, "letoile", {})->variante, VarianteIndexee::FormeEntiere);
  EXPECT_EQ(replis_tries(index), (Textes{"etoile", "letoile"}));
}

TEST(IndexScan, DouteuxSeulementSiChaqueApportLEst) {
  // « Martin » douteuse dans son entrée, mais aussi forme contestée : plus
  // douteuse du tout.
  const s::IndexScan conteste =
      index_de({personne("P1", {"Martin", "Paul Martin"}, {"Martin"})}, {{"Martin", {"P1", "P2"}}});
  EXPECT_FALSE(norme(conteste, "martin", {})->douteuse);
  // P2 has no entry in this table; its code comes from the contested form alone.
  EXPECT_EQ(norme(conteste, "martin", {})->codes, (Codes{"P1", "P2"}));

  // Sans la forme contestée : « martin » vient de la forme douteuse
  // (entière) et de « Paul Martin » (mot isolé, jamais douteux).
  const s::IndexScan seul = index_de({personne("P1", {"Martin", "Paul Martin"}, {"Martin"})});
  // Two contributions meet on martin. The certain one clears the flag, while the complete form
  // wins over the isolated word for the kind, so flag and kind can come from different sources.
  EXPECT_FALSE(norme(seul, "martin", {})->douteuse);
  EXPECT_EQ(norme(seul, "martin", {})->variante, VarianteIndexee::FormeEntiere);
  EXPECT_FALSE(mot(seul, "martin")->douteuse);

  // Une organisation n'a pas de mots isolés : la forme douteuse le reste.
  auto o = organisation("O1", {"Martin", "Paul Martin"});
  o.formes_douteuses = {"Martin"};
  const s::IndexScan org = index_de({o});
  // The flag has to agree in the three structures, since a finding can come from each of them.
  EXPECT_TRUE(norme(org, "martin", {})->douteuse);
  EXPECT_TRUE(mot(org, "martin")->douteuse);
  EXPECT_TRUE(repli(org, "martin")->douteuse);
  EXPECT_FALSE(norme(org, "paul", {"martin"})->douteuse);
}

TEST(IndexScan, FormeNumeriqueSansMotIsole) {
  const s::IndexScan index = index_de({personne("P1", {"06 12 34 56 78"})});
  // A form made only of digits gives no isolated word; otherwise 06 or 12 alone in a text would be
  // reported. The five-group sequence and its join 0612345678 remain, hence two norms.
  EXPECT_NE(norme(index, "06", {"12", "34", "56", "78"}), nullptr);
  EXPECT_EQ(norme(index, "0612345678", {})->variante, VarianteIndexee::Soudure);
  EXPECT_EQ(norme(index, "06", {}), nullptr);
  EXPECT_EQ(nombre_normes(index), 2u);

  // Forme mixte : elle n'est pas numérique, son groupe de chiffres devient
  // un mot isolé.
  const s::IndexScan mixte = index_de({personne("P1", {"Agent 007"})});
  EXPECT_NE(norme(mixte, "agent", {}), nullptr);
  EXPECT_NE(norme(mixte, "007", {}), nullptr);
}

TEST(IndexScan, LaPlusBasseEspeceGardeSonCompte) {
  // « dupont » : mot isolé de P1, forme entière de P2.
  const s::IndexScan index = index_de({personne("P1", {"Jean Dupont"}), personne("P2", {"Dupont"})});
  // Both entries lead to the same norm. Their codes are united, and the complete form prevails
  // over the isolated word whichever entry comes first in rank; the count is 6 for both, the
  // length of Dupont.
  const s::NormeIndexee* n = norme(index, "dupont", {});
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->variante, VarianteIndexee::FormeEntiere);
  EXPECT_EQ(n->nb_caracteres, 6u);
  EXPECT_EQ(n->codes, (Codes{"P1", "P2"}));
  EXPECT_EQ(mot(index, "dupont")->codes, (Codes{"P1", "P2"}));
  EXPECT_EQ(mots_tries(index), (Textes{"dupont", "jean", "jeandupont"}));
}
