/*
 * Checks how a folder key is requested: the access is announced, a development variable left in
 * the environment is refused, then the installed provider is asked. A recording progression
 * captures the announcements, a scoped guard sets and restores the variable, and a fake provider
 * returns keys that reveal who made them and for which folder. Global counters of calls and
 * destructions show what happened inside the fake once its ownership has been handed over. Their
 * expected values build up through the last test, so its steps depend on their order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "correspondance/fournisseur_cle.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::correspondance;

// L'emplacement du fournisseur vaut pour tout le processus et ne se vide
// jamais : le cas « aucun fournisseur » est déclaré en premier, et tout ce
// qui suit l'installation tient dans un seul cas.

namespace {

constexpr char kVariable[] = "KW_CLE_DEV";

// This is the error detail alone; the displayed form puts the keychain prefix in front of it.
const std::string kRefusDev =
    "KW_CLE_DEV est définie dans un binaire de PRODUCTION : la clé de développement n'y a aucun effet. Retirer "
    "la variable (`unset KW_CLE_DEV`) avant de relancer.";

std::string annonce(std::string_view dossier) {
  return "→ accès au trousseau du système pour la clé du dossier " + std::string(dossier) +
         " — si une autorisation est demandée à l'écran, l'accorder (« Toujours autoriser » évite qu'elle "
         "revienne à chaque recompilation de l'outil)";
}

// Keeps only the messages, with their detail flag, and ignores the step callbacks. The lock covers
// additions alone; the tests read the list directly, after the call that fills it has returned.
class Retenue final : public Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view, bool) override {}
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view texte, bool detail) override {
    std::lock_guard verrou(verrou_);
    messages.emplace_back(texte, detail);
  }
  std::mutex verrou_;
  std::vector<std::pair<std::string, bool>> messages;
};

// Restaure la variable d'environnement à la sortie du bloc.
class Variable {
 public:
  // A null pointer removes the variable, while an empty string sets it to empty, and the tests
  // need both. The old value is copied before any change because the pointer from getenv may not
  // survive setenv.
  explicit Variable(const char* valeur) {
    if (const char* v = std::getenv(kVariable)) ancienne_ = v;
    if (valeur == nullptr) {
      ::unsetenv(kVariable);
    } else {
      ::setenv(kVariable, valeur, 1);
    }
  }
  ~Variable() {
    // An empty optional means the variable was absent, which differs from an old value that was an
    // empty string.
    if (ancienne_) {
      ::setenv(kVariable, ancienne_->c_str(), 1);
    } else {
      ::unsetenv(kVariable);
    }
  }

 private:
  std::optional<std::string> ancienne_;
};

// Fournisseur d'essai : une clé propre à son numéro, ou l'erreur demandée.
std::atomic<int> g_appels{0};
// Counts each fake provider destroyed, hence the rejected ones; the installed one must not add to
// it.
std::atomic<int> g_detruits{0};
std::atomic<bool> g_echouer{false};

class FournisseurEssai final : public FournisseurDeCle {
 public:
  explicit FournisseurEssai(unsigned char numero) : numero_(numero) {}
  ~FournisseurEssai() override { ++g_detruits; }
  Resultat<Cle> cle(std::string_view dossier) const override {
    // Counted before the failure test, so a call that returns an error is counted too.
    ++g_appels;
    if (g_echouer) return echec(Erreur::trousseau("coffre non installé"));
    Cle cle;
    cle.donnees()[0] = numero_;
    // The second byte carries the length of the folder name, 13 for dossier-local, which proves
    // that the name reached the provider.
    cle.donnees()[1] = static_cast<unsigned char>(dossier.size());
    return cle;
  }
  unsigned char numero() const { return numero_; }

 private:
  unsigned char numero_;
};

Cle cle_attendue(unsigned char numero, std::size_t taille_dossier) {
  Cle cle;
  cle.donnees()[0] = numero;
  cle.donnees()[1] = static_cast<unsigned char>(taille_dossier);
  return cle;
}

TEST(FournisseurDeCle, SansFournisseurAnnonceePuisRefusee) {
  Variable absente(nullptr);
  Retenue progression;
  auto cle = cle_du_dossier_annoncee("dossier-local", progression);
  ASSERT_FALSE(cle);
  EXPECT_EQ(cle.error().espece, Erreur::Espece::Trousseau);
  EXPECT_EQ(cle.error().detail,
            "aucune clé disponible pour le dossier « dossier-local » : le trousseau du système n'est pas compilé "
            "dans cette version, et l'hôte n'a pas installé de fournisseur de clé "
            "(`correspondance::installer_fournisseur_de_cle`)");
  ASSERT_EQ(progression.messages.size(), 1u);
  EXPECT_EQ(progression.messages[0], std::make_pair(annonce("dossier-local"), true));
}

TEST(FournisseurDeCle, CleDeDeveloppementRefuseeSaufBlancheOuNonUnicode) {
  struct Cas {
    const char* valeur;
    bool refusee;
  };
  // Blank includes Unicode spaces such as U+00A0 and U+3000, and bytes that are not valid UTF-8
  // are ignored as well. Otherwise the content does not matter: 0 is refused like any other text.
  const Cas cas[] = {{nullptr, false}, {"", false},         {" \t\n", false}, {"\u00a0\u3000", false},
                     {"\xff\xfe", false}, {"0", true},      {" clé ", true},  {"\u00a0x", true}};
  for (const Cas& c : cas) {
    Variable variable(c.valeur);
    auto r = cle_de_developpement();
    // Building a std::string from a null pointer is undefined, so the absent case needs a label of
    // its own.
    const std::string nom = c.valeur ? c.valeur : "(absente)";
    if (!c.refusee) {
      EXPECT_TRUE(r) << nom;
      continue;
    }
    ASSERT_FALSE(r) << nom;
    EXPECT_EQ(r.error().espece, Erreur::Espece::Trousseau);
    EXPECT_EQ(r.error().detail, kRefusDev) << nom;
  }
}

TEST(FournisseurDeCle, InstalleUneSeuleFoisPuisInterrogeAChaqueDemande) {
  // Set before the threads start, since changing the environment while another thread reads it is
  // a data race.
  Variable absente(nullptr);

  // Plusieurs installations simultanées : une seule réussit, les autres
  // fournisseurs sont détruits.
  constexpr int kFils = 8;
  std::atomic<int> reussites{0};
  // Each thread writes only its own slot and the slots are read after the joins, so no lock is
  // needed.
  std::vector<std::string> refus(kFils);
  std::vector<std::thread> fils;
  for (int f = 0; f < kFils; ++f) {
    fils.emplace_back([&, f] {
      auto r = installer_fournisseur_de_cle(std::make_unique<FournisseurEssai>(static_cast<unsigned char>(f + 1)));
      if (r) {
        ++reussites;
      } else {
        refus[static_cast<std::size_t>(f)] = r.error().affichage();
      }
    });
  }
  for (auto& t : fils) t.join();
  ASSERT_EQ(reussites.load(), 1);
  EXPECT_EQ(g_detruits.load(), kFils - 1);
  int installe = 0;
  for (int f = 0; f < kFils; ++f) {
    // A slot left empty marks the winner, whose number is its index plus one.
    if (refus[static_cast<std::size_t>(f)].empty()) {
      installe = f + 1;
    } else {
      EXPECT_EQ(refus[static_cast<std::size_t>(f)],
                "trousseau du système : fournisseur de clé DÉJÀ installé : il ne se remplace pas en cours de "
                "processus");
    }
  }

  // Le premier reste en place, et chaque demande l'interroge à nouveau.
  auto encore = installer_fournisseur_de_cle(std::make_unique<FournisseurEssai>(99));
  ASSERT_FALSE(encore);
  // Seven losers plus this late provider make eight destructions; the winner is still alive.
  EXPECT_EQ(g_detruits.load(), kFils);
  Retenue progression;
  for (int i = 0; i < 2; ++i) {
    auto cle = cle_du_dossier_annoncee("dossier-local", progression);
    ASSERT_TRUE(cle);
    EXPECT_TRUE(*cle == cle_attendue(static_cast<unsigned char>(installe), 13));
  }
  // Two requests make two calls, so the key is not cached between them.
  EXPECT_EQ(g_appels.load(), 2);
  EXPECT_EQ(progression.messages.size(), 2u);

  // KW_CLE_DEV non blanche : refus après l'annonce, sans appeler le
  // fournisseur ; blanche : ignorée.
  {
    Variable posee("1");
    Retenue p;
    auto cle = cle_du_dossier_annoncee("dossier-local", p);
    ASSERT_FALSE(cle);
    EXPECT_EQ(cle.error().affichage(), "trousseau du système : " + kRefusDev);
    // Still 2: the refusal came before the provider was reached.
    EXPECT_EQ(g_appels.load(), 2);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], std::make_pair(annonce("dossier-local"), true));
  }
  {
    Variable blanche("   ");
    Retenue p;
    EXPECT_TRUE(cle_du_dossier_annoncee("autre", p));
    EXPECT_EQ(g_appels.load(), 3);
    EXPECT_EQ(p.messages[0].first, annonce("autre"));
  }

  // L'erreur du fournisseur revient inchangée, après l'annonce.
  g_echouer = true;
  Retenue p;
  auto cle = cle_du_dossier_annoncee("dossier-local", p);
  // Reset before the assertions, because a failed ASSERT leaves the test at once and the flag
  // would stay set.
  g_echouer = false;
  ASSERT_FALSE(cle);
  EXPECT_EQ(cle.error(), Erreur::trousseau("coffre non installé"));
  EXPECT_EQ(p.messages.size(), 1u);
}

}  // namespace
