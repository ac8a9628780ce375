/*
 * Checks that a key vault refuses to serve before it is installed, then gives one and the same key
 * for the whole process, and only for one exact folder name. The key is process-wide state, so the
 * refusal before installation is tested in a second process: the parent test runs its own
 * executable again with an environment variable set and reads the hex key that the child prints.
 * Comparing the two keys shows that another process gets another key.
 */
#include "coffre.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pseudonymisation/src/progression.hpp"

namespace application::coffre {
namespace {

// sodium_bin2hex writes two digits per byte and a closing NUL, which is why the buffer has one
// extra char.
std::string hex(const pseudonymisation::correspondance::Cle& cle) {
  char texte[pseudonymisation::correspondance::Cle::kTaille * 2 + 1];
  sodium_bin2hex(texte, sizeof texte, cle.donnees(), pseudonymisation::correspondance::Cle::kTaille);
  return texte;
}

constexpr char kEnfant[] = "COFFRE_ESSAI_ENFANT";

// Lancé seul par l'essai suivant, dans un nouveau processus : avant
// l'installation le coffre refuse, après il imprime sa clé.
TEST(CoffreEnfant, RefuseAvantLInstallationPuisImprimeSaCle) {
  // In an ordinary run of the whole binary another test may already have installed the provider,
  // and the refusal expected below would no longer occur.
  if (std::getenv(kEnfant) == nullptr) GTEST_SKIP() << "lancé par Coffre.UneCleParProcessus";
  auto avant = CoffreHote{}.cle(kDossierLocal);
  ASSERT_FALSE(avant.has_value());
  EXPECT_EQ(avant.error(), pseudonymisation::Erreur::trousseau("coffre non installé"));
  EXPECT_EQ(avant.error().affichage(), "trousseau du système : coffre non installé");
  installer_interne();
  auto cle = CoffreHote{}.cle(kDossierLocal);
  ASSERT_TRUE(cle.has_value());
  std::printf("CLE=%s\n", hex(*cle).c_str());
}

TEST(Coffre, UneCleParProcessus) {
  installer_interne();
  installer_interne();  // sans effet, sans échec
  const CoffreHote coffre;
  auto premiere = coffre.cle(kDossierLocal);
  ASSERT_TRUE(premiere.has_value()) << premiere.error().affichage();
  // Le fournisseur installé est bien celui-ci.
  pseudonymisation::Muette muette;
  auto par_le_moteur = pseudonymisation::correspondance::cle_du_dossier_annoncee(kDossierLocal, muette);
  ASSERT_TRUE(par_le_moteur.has_value());
  EXPECT_EQ(*par_le_moteur, *premiere);

  std::vector<std::string> vues(8);
  {
    std::vector<std::jthread> fils;
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed and no
    // reference moves. The jthreads join when the block closes, before the slots are read.
    for (auto& v : vues) fils.emplace_back([&v, &coffre] { v = hex(*coffre.cle(kDossierLocal)); });
  }
  for (const auto& v : vues) EXPECT_EQ(v, hex(*premiere));

  // The parent's pid is written into the path because /proc/self/exe would name the env program
  // instead. 2>&1 brings the child's failure text into the output shown by the assertions.
  const std::string commande = "env " + std::string(kEnfant) +
                               "=1 /proc/" + std::to_string(::getpid()) +
                               "/exe --gtest_filter=CoffreEnfant.* 2>&1";
  FILE* enfant = ::popen(commande.c_str(), "r");
  ASSERT_NE(enfant, nullptr);
  std::string sortie;
  char tampon[256];
  while (std::fgets(tampon, sizeof tampon, enfant) != nullptr) sortie += tampon;
  // A zero status means the child's own expectations passed. A skipped child would also exit with
  // zero, so the search for CLE= is still needed.
  ASSERT_EQ(::pclose(enfant), 0) << sortie;
  const auto rang = sortie.find("CLE=");
  ASSERT_NE(rang, std::string::npos) << sortie;
  const std::string autre = sortie.substr(rang + 4, 64);
  EXPECT_EQ(autre.size(), 64u);
  EXPECT_NE(autre, hex(*premiere));

  // Les essais peuvent oublier la clé : la suivante est autre.
  essais::oublier_cle();
  EXPECT_NE(hex(*coffre.cle(kDossierLocal)), hex(*premiere));
}

TEST(Coffre, UnSeulDossierAuMotPres) {
  installer_interne();
  // A different case, a space on either side and an empty name are all refused: the name is
  // compared as given, without trimming.
  for (const char* dossier : {"Dossier-local", " dossier-local", "dossier-local ", "", "autre"}) {
    auto r = CoffreHote{}.cle(dossier);
    ASSERT_FALSE(r.has_value()) << dossier;
    EXPECT_EQ(r.error(), pseudonymisation::Erreur::trousseau("dossier inconnu du coffre : « " + std::string(dossier) +
                                                             " » — v1 n'ouvre que « dossier-local »"));
  }
}

}  // namespace
}  // namespace application::coffre
