// Viviers embarqués, générateur et graines : tout changement d'ordre, de
// graphie ou d'arithmétique changerait les pseudonymes de toutes les tables.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "correspondance/pools.hpp"
#include "correspondance/tirage.hpp"
#include "gazetteer/phonetique.hpp"

namespace pseudonymisation::correspondance {
namespace {

TEST(Pools, ListesDansLeurOrdreEtLeurGraphie) {
  // The sizes are asserted first because the fixed indexes below would run past the end of a
  // shortened list.
  const Pools& p = pools();
  ASSERT_EQ(p.prenoms_feminins.size(), 40u);
  ASSERT_EQ(p.prenoms_masculins.size(), 36u);
  ASSERT_EQ(p.patronymes.size(), 44u);
  ASSERT_EQ(p.organisations.size(), 24u);
  ASSERT_EQ(p.prenoms_tous.size(), 76u);
  EXPECT_EQ(p.prenoms_feminins[1].texte, "Adèle");
  EXPECT_EQ(p.prenoms_feminins[39].texte, "Valentine");
  EXPECT_EQ(p.prenoms_masculins[0].texte, "Adrien");
  EXPECT_EQ(p.prenoms_masculins[35].texte, "Gontran");
  EXPECT_EQ(p.patronymes[7].texte, "Ébrard");
  EXPECT_EQ(p.patronymes[43].texte, "Sarzeau");
  EXPECT_EQ(p.organisations[23].texte, "Ombreval");
  // Genre inconnu : les féminins d'abord.
  EXPECT_EQ(p.prenoms_tous[39].texte, "Valentine");
  // The joint list is the 40 feminine names followed by the 36 masculine ones, hence 76 in all,
  // with index 39 the last feminine name and 40 the first masculine one.
  EXPECT_EQ(p.prenoms_tous[40].texte, "Adrien");
  ASSERT_EQ(p.secteurs.size(), 10u);
  EXPECT_EQ(p.secteurs[6].texte, "Développement");
  EXPECT_EQ(p.secteurs[6].normalise, "developpement");
}

// Toute retouche d'une liste embarquée, même d'un membre rarement tiré.
TEST(Pools, ContenuEmbarqueFige) {
  std::string tout;
  const auto ajouter = [&tout](const auto& liste) {
    // A newline after each member and a "--" line after each list make the boundaries count:
    // moving a member to the next list, or shifting a letter between neighbours, changes the
    // hashed text.
    for (std::string_view t : liste) (tout += t) += '\n';
    tout += "--\n";
  };
  // The order of these calls is part of the hash, so swapping two of them fails the test even with
  // the lists untouched.
  ajouter(kPrenomsFeminins);
  ajouter(kPrenomsMasculins);
  ajouter(kPatronymes);
  ajouter(kOrganisations);
  ajouter(kPrefixesPersonne);
  ajouter(kSuffixesPersonne);
  ajouter(kPrefixesOrganisation);
  ajouter(kSuffixesOrganisation);
  ajouter(kSecteurs);
  // A deliberate edit of a list requires recording this value again. The hash alone doesn't tell
  // which list moved.
  EXPECT_EQ(fnv1a_64(tout), 0xb3a1b225fd3283e5ULL);
}

// The class follows the first letter once accents are folded: "Ébrard" counts as a vowel, as does
// an initial h ("Hortense"), while y is a consonant. An empty text has no initial and gets the
// free class.
TEST(Pools, MembreNormaliseCodeEtClasse) {
  const struct {
    std::string_view texte;
    std::string_view normalise;
    std::uint8_t classe;
  } cas[] = {
      {"Ébrard", "ebrard", kClasseVoyelle},   {"Hortense", "hortense", kClasseVoyelle},
      {"Ulysse", "ulysse", kClasseVoyelle},   {"Yvon", "yvon", kClasseConsonne},
      {"Côme", "come", kClasseConsonne},      {"", "", kClasseLibre},
  };
  for (const auto& c : cas) {
    const Membre m = Membre::depuis(c.texte);
    EXPECT_EQ(m.texte, c.texte);
    EXPECT_EQ(m.normalise, c.normalise) << c.texte;
    EXPECT_EQ(m.classe_initiale, c.classe) << c.texte;
    // The free function must agree with the stored field, because the draw tests check pseudonyms
    // through the function.
    EXPECT_EQ(classe_initiale(c.texte), c.classe) << c.texte;
  }
  // The phonetic code is computed from the normalised key, here that of the member at index 2.
  EXPECT_EQ(pools().patronymes[2].phonetique, gazetteer::code_phonetique("estival"));
}

TEST(Pools, ClassesDesPrefixes) {
  const auto voyelles = [](const Syllabes& s) {
    std::vector<std::string> t;
    // eligibles holds indexes into prefixes, not texts, so reordering the prefixes changes what
    // these lists designate.
    for (std::size_t i : s.eligibles[kClasseVoyelle]) t.push_back(s.prefixes[i].texte);
    return t;
  };
  const Pools& p = pools();
  EXPECT_EQ(voyelles(p.syllabes_personne), (std::vector<std::string>{"Aub", "Orm", "Ess", "Ill"}));
  EXPECT_EQ(voyelles(p.syllabes_organisation), (std::vector<std::string>{"Al", "Hel", "Or", "Ur"}));
  EXPECT_EQ(p.syllabes_personne.eligibles[kClasseConsonne].size(), 24u);
  EXPECT_EQ(p.syllabes_organisation.eligibles[kClasseConsonne].size(), 16u);
  // The free class accepts every personal prefix: 4 vowel ones plus 24 consonant ones make 28.
  EXPECT_EQ(p.syllabes_personne.eligibles[kClasseLibre].size(), 28u);
  EXPECT_EQ(p.syllabes_personne.combinaison(11, 3).texte, "Keravel");
  EXPECT_EQ(p.syllabes_personne.combinaison(11, 3).normalise, "keravel");
  EXPECT_EQ(p.syllabes_organisation.combinaison(19, 9).texte, "Zelyria");
}

TEST(Pools, PremierAppelConcurrentConstruitUneSeuleFois) {
  std::vector<const Pools*> vus(8, nullptr);
  std::vector<std::thread> fils;
  // The vector is sized beforehand and each thread writes only its own slot, so no lock is needed.
  // The index is captured by value because the loop goes on changing it.
  for (std::size_t i = 0; i < vus.size(); ++i) fils.emplace_back([&vus, i] { vus[i] = &pools(); });
  for (auto& f : fils) f.join();
  // Equal addresses show that all the threads received the same object, not equal copies.
  for (const Pools* p : vus) EXPECT_EQ(p, &pools());
}

TEST(Generateur, SplitMix64DeReference) {
  // Suite publiée de SplitMix64 depuis l'état 0.
  std::uint64_t etat = 0;
  EXPECT_EQ(pas_splitmix64(etat), 0xe220a8397b1dcdafULL);
  // The step takes the state by reference and adds a constant to it; from 0, the state is
  // therefore that constant, while the returned value is the mixed one.
  EXPECT_EQ(etat, 0x9e3779b97f4a7c15ULL);
  EXPECT_EQ(pas_splitmix64(etat), 0x6e789e6aa1b965f4ULL);
  EXPECT_EQ(pas_splitmix64(etat), 0x06c45d188009454fULL);
  // L'état déborde en tournant.
  etat = 0xffffffffffffffffULL;
  pas_splitmix64(etat);
  // Adding the constant to 2^64 - 1 wraps to the constant minus one, hence the final 14 instead of
  // 15.
  EXPECT_EQ(etat, 0x9e3779b97f4a7c14ULL);
}

TEST(Generateur, Fnv1a64EtGraineDEntree) {
  EXPECT_EQ(fnv1a_64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(fnv1a_64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(fnv1a_64("foobar"), 0x85944171f73967e8ULL);
  // With a zero seed and draw number 0, both other terms vanish under XOR and only the hash of the
  // code remains.
  EXPECT_EQ(graine_d_entree(0, "a", 0), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(graine_d_entree(0x1234, "", 1), 0x9e3779b97f4a7c15ULL ^ 0x1234 ^ 0xcbf29ce484222325ULL);
  // t × φ64 modulo 2^64.
  EXPECT_EQ(graine_d_entree(0, "", 0xffffffffu), (0xffffffffULL * 0x9e3779b97f4a7c15ULL) ^ 0xcbf29ce484222325ULL);
  // Raising the draw number alone must change the seed; this is how an entry can be given another
  // pseudonym.
  EXPECT_NE(graine_d_entree(7, "P1", 0), graine_d_entree(7, "P1", 1));
}

}  // namespace
}  // namespace pseudonymisation::correspondance
