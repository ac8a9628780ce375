/*
 * Checks what the two progress sinks put on stderr: an exact text per call for SurStderr, with
 * lines kept whole when eight threads share one sink, and nothing for Muette. Each check captures
 * stderr, makes its calls, then compares the captured text.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "progression.hpp"

using pseudonymisation::Muette;
using pseudonymisation::SurStderr;

TEST(Progression, SurStderrEcritUneLigneParAppel) {
  SurStderr puits;
  struct Cas {
    std::function<void()> appel;
    std::string attendu;
  };
  const std::vector<std::string> etapes = {"a", "b"};
  // avancement indents by six spaces and leaves its counters out; etapes_prevues writes nothing.
  const Cas cas[] = {
      {[&] { puits.debut_etape(1, 4, "Lecture du dossier", false); }, "[1/4] Lecture du dossier\n"},
      {[&] { puits.debut_etape(12, 30, "", true); }, "[12/30] \n"},
      {[&] { puits.avancement(3, 9, "", false); }, "      \n"},
      {[&] { puits.avancement(3, std::nullopt, "lot 2", true); }, "      lot 2\n"},
      {[&] { puits.message("", true); }, "\n"},
      {[&] { puits.message("bonjour", false); }, "bonjour\n"},
      {[&] { puits.etapes_prevues(etapes); }, ""},
  };
  for (const auto& c : cas) {
    // Each capture must be closed by GetCapturedStderr before the next one opens.
    testing::internal::CaptureStderr();
    c.appel();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.attendu);
  }
}

TEST(Progression, MuetteNEcritRien) {
  Muette puits;
  testing::internal::CaptureStderr();
  const std::vector<std::string> etapes = {"a"};
  puits.etapes_prevues(etapes);
  puits.debut_etape(1, 1, "a", false);
  puits.avancement(1, 1, "x", false);
  puits.message("y", false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Progression, LesLignesDeFilsConcurrentsNeSEntremelentPas) {
  SurStderr puits;
  testing::internal::CaptureStderr();
  std::vector<std::thread> fils;
  for (int f = 0; f < 8; ++f) {
    fils.emplace_back([&puits, f] {
      const std::string apercu(200, static_cast<char>('a' + f));
      for (int i = 0; i < 200; ++i) puits.avancement(i, std::nullopt, apercu, false);
    });
  }
  // Joined before the capture is read, or late lines would be missing.
  for (auto& t : fils) t.join();
  const std::string sortie = testing::internal::GetCapturedStderr();
  std::size_t lignes = 0;
  std::size_t debut = 0;
  while (debut < sortie.size()) {
    const std::size_t fin = sortie.find('\n', debut);
    // Without this stop, npos + 1 would wrap to 0 and the loop would start over.
    ASSERT_NE(fin, std::string::npos);
    const std::string ligne = sortie.substr(debut, fin - debut);
    // Six spaces plus 200 letters; a shorter line must not reach ligne[6].
    ASSERT_EQ(ligne.size(), 206u);
    EXPECT_EQ(ligne.substr(0, 6), "      ");
    EXPECT_EQ(ligne.find_first_not_of(ligne[6], 6), std::string::npos);
    ++lignes;
    debut = fin + 1;
  }
  // 8 threads times 200 calls.
  EXPECT_EQ(lignes, 1600u);
}
