#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "ingestion/pdf.hpp"

namespace {

using namespace std::chrono_literals;
using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

TEST(TexteDepuisPdf, MarqueDansLes1024PremiersOctets) {
  const std::string refus = "fichier qui n'est pas un PDF (en-tête %PDF- absent)";
  for (const std::string& entree : {std::string("%PDF"), std::string(""), std::string(1024, 'x') + "%PDF-1.4",
                                    std::string("%PDF")}) {
    const auto r = texte_depuis_pdf(entree);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().detail, refus);
  }
  // 1023 octets de rebut puis la marque : accepté par l'en-tête, refusé
  // ensuite par l'extracteur (le reste n'est pas un PDF).
  const auto r = texte_depuis_pdf(std::string(1023, 'x') + "%PDF-1.4 rebut");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().detail, refus);
  EXPECT_TRUE(r.error().detail.starts_with("PDF")) << r.error().detail;
}

TEST(TexteDepuisPdf, RebutApresLaMarque) {
  std::string rebut = "%PDF-1.7\n";
  for (int i = 0; i < 20000; ++i) rebut.push_back(static_cast<char>((i * 7919) % 251));
  const auto r = texte_depuis_pdf(rebut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_TRUE(r.error().detail.starts_with("PDF")) << r.error().detail;
}

TEST(ExecuterIsole, ResultatEtErreurDeLEnfant) {
  EXPECT_EQ(executer_isole([] { return Resultat<std::string>(std::string(300000, 'z')); }, 10s).value(),
            std::string(300000, 'z'));
  const auto r = executer_isole([]() -> Resultat<std::string> { return echec(Erreur::lecture_source("PDF : x")); }, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "PDF : x");
}

TEST(ExecuterIsole, PanneOuBlocageDeLExtracteurContenus) {
  const std::string interrompu = "PDF illisible (l'extracteur s'est interrompu)";
  const std::function<Resultat<std::string>()> pannes[] = {
      []() -> Resultat<std::string> {
        std::raise(SIGSEGV);
        return std::string();
      },
      []() -> Resultat<std::string> { std::abort(); },
      []() -> Resultat<std::string> { std::_Exit(3); },
      []() -> Resultat<std::string> {
        std::this_thread::sleep_for(60s);
        return std::string("trop tard");
      },
  };
  for (const auto& panne : pannes) {
    const auto r = executer_isole(panne, 1500ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    EXPECT_EQ(r.error().detail, interrompu);
  }
  // Le processus appelant continue : un appel suivant réussit.
  EXPECT_EQ(executer_isole([] { return Resultat<std::string>(std::string("suite")); }, 10s).value(), "suite");
}

TEST(ExecuterIsole, LaBorneDeCalculArreteUnEnfantQuiCalcule) {
  const std::string trop_long = "trop long : plus de 1 s de calcul";
  // Un enfant qui calcule sans fin use sa borne de processeur bien avant le délai.
  const auto r = executer_isole(
      []() -> Resultat<std::string> {
        volatile std::uint64_t x = 0;
        while (true) x = x + 1;
      },
      60s, "interrompu", 1s, trop_long);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, trop_long);
  // Un enfant qui dort n'use pas de processeur : c'est le délai qui l'arrête,
  // et une panne reste une panne.
  const std::function<Resultat<std::string>()> autres[] = {
      []() -> Resultat<std::string> {
        std::this_thread::sleep_for(60s);
        return std::string("trop tard");
      },
      []() -> Resultat<std::string> { std::abort(); },
  };
  for (const auto& travail : autres) {
    const auto e = executer_isole(travail, 1500ms, "interrompu", 1s, trop_long);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().detail, "interrompu");
  }
  EXPECT_EQ(executer_isole([] { return Resultat<std::string>(std::string("vite")); }, 10s, "interrompu", 1s, trop_long)
                .value(),
            "vite");
}

}  // namespace
