// Le dossier de données que la coquille donne à l'application.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "hote_xdg.hpp"

namespace {

// Runs a table of XDG_DATA_HOME and HOME pairs through dossier_donnees and compares the folder or
// the error. An absolute XDG_DATA_HOME wins; absent, empty or relative, it gives way to HOME, and
// without a usable HOME the error is expected. Environnement changes the real process variables
// and puts them back at the end of the test.
struct Cas {
  const char* xdg;   // nullptr : absent
  const char* home;  // nullptr : absent
  std::optional<std::string> attendu;
};

class Environnement {
 public:
  explicit Environnement(const char* nom) : nom_(nom) {
    // Copied into a string because a later setenv may invalidate getenv's pointer; an unset
    // variable leaves avant_ empty, so the destructor removes it rather than setting it to "".
    if (const char* v = std::getenv(nom)) avant_ = v;
  }
  ~Environnement() { poser(avant_ ? avant_->c_str() : nullptr); }
  void poser(const char* valeur) const {
    if (valeur) {
      ::setenv(nom_, valeur, 1);
    } else {
      ::unsetenv(nom_);
    }
  }

 private:
  const char* nom_;
  std::optional<std::string> avant_;
};

TEST(HoteXdg, DossierDeDonnees) {
  const Cas cas[] = {
      {"/srv/donnees", "/home/lea", "/srv/donnees/com.ovk.calvendre-pseudo"},
      {nullptr, "/home/lea", "/home/lea/.local/share/com.ovk.calvendre-pseudo"},
      {"", "/home/lea", "/home/lea/.local/share/com.ovk.calvendre-pseudo"},
      // Un chemin relatif ne vaut rien.
      {"donnees", "/home/lea", "/home/lea/.local/share/com.ovk.calvendre-pseudo"},
      {"/srv/donnees", nullptr, "/srv/donnees/com.ovk.calvendre-pseudo"},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "", std::nullopt},
  };
  Environnement xdg("XDG_DATA_HOME"), home("HOME");
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(absent)") + " / " + (c.home ? c.home : "(absent)"));
    xdg.poser(c.xdg);
    home.poser(c.home);
    const auto r = coque::HoteXdg().dossier_donnees();
    if (c.attendu) {
      ASSERT_TRUE(r.has_value()) << r.error();
      EXPECT_EQ(r->string(), *c.attendu);
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), "pas de HOME");
    }
  }
}

}  // namespace
