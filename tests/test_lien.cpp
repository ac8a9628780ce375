#include "lien.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace application {
namespace {

namespace fs = std::filesystem;

class HoteEnPanne final : public HoteApp {
 public:
  std::expected<fs::path, std::string> dossier_donnees() const override {
    return std::unexpected(std::string("pas de HOME"));
  }
};

fs::path dossier_temporaire(const char* nom) {
  auto d = fs::temp_directory_path() / (std::string(nom) + "-" + std::to_string(::getpid()));
  fs::remove_all(d);
  return d;
}

TEST(RacineApp, CreeLeDossierEtSesParentsEnPrive) {
  const auto base = dossier_temporaire("racine-app");
  const HoteDossierFixe hote(base / "a" / "b");
  auto r = lien::racine_app(hote);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, base / "a" / "b");
  struct stat st {};
  ASSERT_EQ(::stat(r->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Une seconde résolution trouve le dossier déjà là.
  EXPECT_TRUE(lien::racine_app(hote).has_value());
  fs::remove_all(base);
}

TEST(RacineApp, ErreursDeLaCoquilleEtDeLaCreation) {
  EXPECT_EQ(lien::racine_app(HoteEnPanne{}).error(), "répertoire de données : pas de HOME");

  const auto base = dossier_temporaire("racine-app-fichier");
  fs::create_directories(base);
  std::ofstream(base / "fichier") << "x";
  auto r = lien::racine_app(HoteDossierFixe(base / "fichier" / "sous"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("création du répertoire : ")) << r.error();
  fs::remove_all(base);
}

}  // namespace
}  // namespace application
