#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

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

using Travail = Resultat<std::string> (*)(std::string_view, std::uint64_t);

TEST(ExecuterIsole, ResultatEtErreurDeLEnfant) {
  const auto repete = [](std::string_view entree, std::uint64_t fois) -> Resultat<std::string> {
    std::string texte;
    for (std::uint64_t k = 0; k < fois; ++k) texte += entree;
    return texte;
  };
  EXPECT_EQ(executer_isole(repete, "z", 300000, 10s).value(), std::string(300000, 'z'));
  EXPECT_EQ(executer_isole(repete, "", 3, 10s).value(), "");
  const auto r = executer_isole(
      [](std::string_view, std::uint64_t) -> Resultat<std::string> { return echec(Erreur::lecture_source("PDF : x")); },
      "", 0, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "PDF : x");
}

TEST(ExecuterIsole, PanneOuBlocageDeLExtracteurContenus) {
  const std::string interrompu = "PDF illisible (l'extracteur s'est interrompu)";
  const Travail pannes[] = {
      [](std::string_view, std::uint64_t) -> Resultat<std::string> {
        std::raise(SIGSEGV);
        return std::string();
      },
      [](std::string_view, std::uint64_t) -> Resultat<std::string> { std::abort(); },
      [](std::string_view, std::uint64_t) -> Resultat<std::string> { std::_Exit(3); },
      [](std::string_view, std::uint64_t) -> Resultat<std::string> {
        std::this_thread::sleep_for(60s);
        return std::string("trop tard");
      },
  };
  for (const auto& panne : pannes) {
    const auto r = executer_isole(panne, "", 0, 1500ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    EXPECT_EQ(r.error().detail, interrompu);
  }
  // Le processus appelant continue : un appel suivant réussit.
  EXPECT_EQ(executer_isole([](std::string_view e, std::uint64_t) { return Resultat<std::string>(std::string(e)); },
                           "suite", 0, 10s)
                .value(),
            "suite");
}

TEST(ExecuterIsole, LaBorneDeCalculArreteUnEnfantQuiCalcule) {
  const std::string trop_long = "trop long : plus de 1 s de calcul";
  // Un enfant qui calcule sans fin use sa borne de processeur bien avant le délai.
  const auto r = executer_isole(
      [](std::string_view, std::uint64_t) -> Resultat<std::string> {
        volatile std::uint64_t x = 0;
        while (true) x = x + 1;
      },
      "", 0, 60s, "interrompu", 1s, trop_long);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, trop_long);
  // Un enfant qui dort n'use pas de processeur : c'est le délai qui l'arrête,
  // et une panne reste une panne.
  const Travail autres[] = {
      [](std::string_view, std::uint64_t) -> Resultat<std::string> {
        std::this_thread::sleep_for(60s);
        return std::string("trop tard");
      },
      [](std::string_view, std::uint64_t) -> Resultat<std::string> { std::abort(); },
  };
  for (const auto& travail : autres) {
    const auto e = executer_isole(travail, "", 0, 1500ms, "interrompu", 1s, trop_long);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().detail, "interrompu");
  }
  EXPECT_EQ(executer_isole([](std::string_view, std::uint64_t) { return Resultat<std::string>(std::string("vite")); },
                           "", 0, 10s, "interrompu", 1s, trop_long)
                .value(),
            "vite");
}

// Le parent de l'enfant, en texte.
Resultat<std::string> parent_de_l_enfant(std::string_view, std::uint64_t) { return std::to_string(::getppid()); }

// L'enfant ne naît pas de ce processus (gros, à plusieurs fils, dont chaque
// fork coûte) mais de l'atelier ; l'atelier n'y garde rien d'ouvert, et tué,
// il renaît.
TEST(ExecuterIsole, LEnfantNaitDeLAtelierQuiNeGardeRienDOuvert) {
  // Un tube hérité par tout enfant : l'atelier, né après, ne doit pas en
  // garder le bout d'écriture, sans quoi sa fin ne se verrait jamais.
  int tube[2];
  ASSERT_EQ(::pipe(tube), 0);
  const auto parent = executer_isole(parent_de_l_enfant, "", 0, 10s);
  ASSERT_TRUE(parent) << parent.error().detail;
  const pid_t atelier = std::stoi(*parent);
  EXPECT_NE(atelier, ::getpid());
  ::close(tube[1]);
  pollfd p{tube[0], POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 5000), 1) << "l'atelier tient encore le tube";
  ::close(tube[0]);
  EXPECT_EQ(executer_isole(parent_de_l_enfant, "", 0, 10s).value(), *parent) << "un seul atelier sert";

  // Tué, même avec une demande en route, l'atelier ne fait pas refuser le
  // travail ; l'appel suivant trouve un autre atelier.
  ASSERT_EQ(::kill(atelier, SIGKILL), 0);
  const auto apres = executer_isole(parent_de_l_enfant, "", 0, 10s);
  ASSERT_TRUE(apres) << apres.error().detail;
  const auto suivant = executer_isole(parent_de_l_enfant, "", 0, 10s);
  ASSERT_TRUE(suivant) << suivant.error().detail;
  EXPECT_NE(*suivant, *parent);
  EXPECT_NE(*suivant, std::to_string(::getpid()));
}

// Les signaux que bloque l'enfant, en texte (numéros séparés d'espaces).
Resultat<std::string> signaux_bloques(std::string_view, std::uint64_t) {
  sigset_t masque;
  ::sigprocmask(SIG_SETMASK, nullptr, &masque);
  std::string texte;
  for (int s = 1; s < 32; ++s) {
    if (::sigismember(&masque, s) == 1) texte += std::to_string(s) + " ";
  }
  return texte;
}

// Un fil qui bloque des signaux (comme la boucle d'une fenêtre) : l'enfant,
// né de l'atelier ou de l'appelant, n'en bloque aucun. L'atelier d'avant est
// tué pour que le suivant naisse de ce fil-là.
TEST(ExecuterIsole, LEnfantNeGardePasLesSignauxBloquesDuFil) {
  std::string vu;
  std::thread fil([&vu] {
    sigset_t bloques;
    ::sigemptyset(&bloques);
    ::sigaddset(&bloques, SIGUSR1);
    ::sigaddset(&bloques, SIGTERM);
    ::sigaddset(&bloques, SIGXCPU);
    ::pthread_sigmask(SIG_BLOCK, &bloques, nullptr);
    if (const auto parent = executer_isole(parent_de_l_enfant, "", 0, 10s); parent && std::stoi(*parent) != ::getpid()) {
      ::kill(std::stoi(*parent), SIGKILL);
    }
    for (int k = 0; k < 2; ++k) {
      const auto r = executer_isole(signaux_bloques, "", 0, 10s);
      vu += r ? "[" + *r + "]" : "échec : " + r.error().detail;
    }
  });
  fil.join();
  EXPECT_EQ(vu, "[][]");
}

// La marque de l'atelier posée à la main, ou sans la voie qu'un vrai
// lancement reçoit : le programme le dit sur sa sortie d'erreur et démarre
// comme d'habitude, au lieu de sortir sans un mot.
TEST(ExecuterIsole, UneMarqueDAtelierPoseeALaMainEstDiteEtIgnoree) {
  char exe[4096] = {};
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  for (const char* valeur : {"3", "1", "oui"}) {
    SCOPED_TRACE(valeur);
    const std::string commande = std::string("PSEUDO_ATELIER_ISOLE=") + valeur + " '" + exe +
                                 "' --gtest_filter=Aucun.Essai 3>&- 2>&1";
    std::FILE* p = ::popen(commande.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string sortie;
    char tampon[512];
    while (const std::size_t lus = std::fread(tampon, 1, sizeof tampon, p)) sortie.append(tampon, lus);
    const int statut = ::pclose(p);
    EXPECT_EQ(statut, 0) << sortie;
    EXPECT_NE(sortie.find(std::string("La variable PSEUDO_ATELIER_ISOLE (« ") + valeur +
                          " ») est réservée au programme lui-même ; elle est ignorée et le programme démarre "
                          "normalement."),
              std::string::npos)
        << sortie;
    EXPECT_NE(sortie.find("Running 0 tests"), std::string::npos) << sortie;
  }
}

// Huit fils à la fois : chaque appel rend le texte de sa propre entrée.
TEST(ExecuterIsole, DesAppelsSimultanesRendentChacunLeurTexte) {
  constexpr int kFils = 8;
  constexpr int kAppels = 12;
  std::vector<std::string> fautes(kFils);
  std::vector<std::thread> fils;
  for (int f = 0; f < kFils; ++f) {
    fils.emplace_back([f, &fautes] {
      for (int k = 0; k < kAppels; ++k) {
        const std::string entree = "fil " + std::to_string(f) + " appel " + std::to_string(k);
        const auto r = executer_isole(
            [](std::string_view e, std::uint64_t n) {
              return Resultat<std::string>(std::string(e) + " : " + std::to_string(n * 2));
            },
            entree, static_cast<std::uint64_t>(k), 30s);
        const std::string attendu = entree + " : " + std::to_string(2 * k);
        if (!r || *r != attendu) fautes[f] = r ? *r : r.error().detail;
      }
    });
  }
  for (auto& t : fils) t.join();
  for (int f = 0; f < kFils; ++f) EXPECT_EQ(fautes[f], "") << "fil " << f;
}

// Un arrêt demandé pendant que l'enfant travaille met fin à l'attente, avec
// son propre texte, bien avant le délai.
TEST(ExecuterIsole, LArretDemandeMetFinALEnfant) {
  std::atomic<bool> arret{false};
  const PorteeArret portee([&arret] { return arret.load(); });
  std::thread demande([&arret] {
    std::this_thread::sleep_for(300ms);
    arret = true;
  });
  const auto r = executer_isole(
      [](std::string_view, std::uint64_t) -> Resultat<std::string> {
        std::this_thread::sleep_for(60s);
        return std::string("trop tard");
      },
      "", 0, 30s);
  demande.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "lecture interrompue : arrêt demandé.");
}

}  // namespace
