/*
 * Checks the session link, a small JSON file in the app's data directory that holds a source path
 * and a table path, either of which may be absent. Each test hands a host object to racine_app,
 * lire, ecrire or effacer; the host supplies the directory, and a failure to obtain it comes back
 * from all four with the same text. Reading separates three results: a link, no link (missing or
 * unreadable file), and an error. The tests compare exact bytes and permissions, so a change of
 * JSON layout shows up here.
 */
#include "lien.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "soutien/dossier_temporaire.hpp"

namespace application {
namespace {

namespace fs = std::filesystem;
using essais::DossierTemporaire;
using essais::ecrire_fichier;
using essais::lire_fichier;

// Host whose data directory always fails, to follow its message up through the lien functions.
class HoteEnPanne final : public HoteApp {
 public:
  std::expected<fs::path, std::string> dossier_donnees() const override {
    return std::unexpected(std::string("pas de HOME"));
  }
};

// Keeps only the nine permission bits of the mode, so that results compare directly with 0700 or
// 0600. A failed stat marks the test as failed but still returns, with the mode of the zeroed
// structure.
unsigned mode_de(const fs::path& chemin) {
  struct stat st {};
  EXPECT_EQ(::stat(chemin.c_str(), &st), 0) << chemin;
  return st.st_mode & 0777;
}

TEST(RacineApp, CreeLeDossierEtSesParentsEnPrive) {
  DossierTemporaire base;
  const HoteDossierFixe hote(base / "a" / "b");
  auto r = lien::racine_app(hote);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, base / "a" / "b");
  EXPECT_EQ(mode_de(*r), 0700u);
  // Une seconde résolution trouve le dossier déjà là.
  EXPECT_TRUE(lien::racine_app(hote).has_value());
}

// The host's own message is kept and prefixed with the step that failed. For the creation error,
// the parent is a regular file, so no directory can be made under it whatever rights the process
// has.
TEST(RacineApp, ErreursDeLaCoquilleEtDeLaCreation) {
  EXPECT_EQ(lien::racine_app(HoteEnPanne{}).error(), "répertoire de données : pas de HOME");
  EXPECT_EQ(lien::lire(HoteEnPanne{}).error(), "répertoire de données : pas de HOME");
  EXPECT_EQ(lien::ecrire(HoteEnPanne{}, {}).error(), "répertoire de données : pas de HOME");
  EXPECT_EQ(lien::effacer(HoteEnPanne{}).error(), "répertoire de données : pas de HOME");

  DossierTemporaire base;
  ecrire_fichier(base / "fichier", "x");
  auto r = lien::racine_app(HoteDossierFixe(base / "fichier" / "sous"));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("création du répertoire : ")) << r.error();
}

TEST(Lien, OctetsExactsEtRelecture) {
  DossierTemporaire base;
  const HoteDossierFixe hote(base / "donnees");
  struct Cas {
    lien::LienSession lien;
    std::string octets;
  };
  // Expected bytes: two-space indent, chemin_source first, null for an absent path, no newline at
  // the end. Quotes are escaped while é stays as raw UTF-8. The three cases share one host, so
  // each write also replaces the previous file.
  const std::vector<Cas> cas = {
      {{"/home/é/Dossier \"client\"", "/home/é/Dossier_fichiers_zozuda/table.chiffree"},
       "{\n  \"chemin_source\": \"/home/é/Dossier \\\"client\\\"\",\n"
       "  \"chemin_table_paquet\": \"/home/é/Dossier_fichiers_zozuda/table.chiffree\"\n}"},
      {{"/src/a.docx", std::nullopt}, "{\n  \"chemin_source\": \"/src/a.docx\",\n  \"chemin_table_paquet\": null\n}"},
      {{}, "{\n  \"chemin_source\": null,\n  \"chemin_table_paquet\": null\n}"},
  };
  for (const auto& c : cas) {
    ASSERT_TRUE(lien::ecrire(hote, c.lien));
    EXPECT_EQ(lire_fichier(base / "donnees" / lien::kNomFichier), c.octets);
    EXPECT_EQ(lien::lire(hote).value(), c.lien);
    EXPECT_FALSE(fs::exists(base / "donnees" / "session_lien.json.tmp"));
    EXPECT_EQ(mode_de(base / "donnees" / lien::kNomFichier), 0600u);
  }
}

TEST(Lien, FichierAbsentVideOuAbime) {
  DossierTemporaire base;
  const HoteDossierFixe hote(base.chemin());
  const fs::path fichier = base / lien::kNomFichier;
  // No file is a success holding an empty optional, and erasing what is not there succeeds too.
  EXPECT_EQ(lien::lire(hote).value(), std::nullopt);
  EXPECT_TRUE(lien::effacer(hote).has_value());

  struct Cas {
    const char* octets;
    std::optional<lien::LienSession> attendu;
  };
  // An empty object gives a link with both paths absent, which is not the same as no link. Unknown
  // keys are ignored and an array is read by position. A repeated key, a number as path, a missing
  // brace, bytes outside UTF-8 or a bare string give no link, without an error.
  const std::vector<Cas> cas = {
      {"{}", lien::LienSession{}},
      {"{\"chemin_source\": \"/a\", \"autre\": 3}", lien::LienSession{"/a", std::nullopt}},
      {"[\"/a\", \"/b/table.chiffree\"]", lien::LienSession{"/a", "/b/table.chiffree"}},
      {"{\"chemin_source\": \"/a\", \"chemin_source\": \"/b\"}", std::nullopt},
      {"{\"chemin_source\": 3}", std::nullopt},
      {"{\"chemin_source\": \"/a\"", std::nullopt},
      {"\xff\xfe", std::nullopt},
      {"\"texte\"", std::nullopt},
  };
  for (const auto& c : cas) {
    ecrire_fichier(fichier, c.octets);
    EXPECT_EQ(lien::lire(hote).value(), c.attendu) << c.octets;
  }
  // Le fichier abîmé reste jusqu'à la prochaine écriture ou l'effacement.
  EXPECT_TRUE(fs::exists(fichier));
  ASSERT_TRUE(lien::effacer(hote));
  EXPECT_FALSE(fs::exists(fichier));
  EXPECT_EQ(lien::lire(hote).value(), std::nullopt);
}

TEST(Lien, EcritureRemplaceEtRefusDUnCheminNonUtf8) {
  DossierTemporaire base;
  const HoteDossierFixe hote(base.chemin());
  ASSERT_TRUE(lien::ecrire(hote, {"/premier", "/t1"}));
  ASSERT_TRUE(lien::ecrire(hote, {"/second", std::nullopt}));
  EXPECT_EQ(lien::lire(hote).value(), (lien::LienSession{"/second", std::nullopt}));

  // JSON text has to be UTF-8, so a path with the byte 0xFF cannot be written. The refusal must
  // leave the former file alone: the second link is read back just below.
  auto r = lien::ecrire(hote, {fs::path("/mauvais\xff"), std::nullopt});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("sérialisation du lien de session : ")) << r.error();
  EXPECT_EQ(lien::lire(hote).value(), (lien::LienSession{"/second", std::nullopt}));
}

// Des liens plantés au nom du lien de session et de son temporaire : le
// fichier désigné reste tel quel, le nom devient le lien écrit.
TEST(Lien, UnLienPlanteNEstJamaisSuivi) {
  DossierTemporaire base;
  const HoteDossierFixe hote(base / "donnees");
  ASSERT_TRUE(lien::racine_app(hote));
  // In the first round the link sits at the final name, in the second at the temporary one. The
  // second round would catch a write that goes through the planted link, and also one that renames
  // that link into place, hence the is_symlink check on the final name both times.
  for (const char* nom : {"session_lien.json", "session_lien.json.tmp"}) {
    SCOPED_TRACE(nom);
    const fs::path victime = base / (std::string("victime-") + nom);
    ecrire_fichier(victime, "à garder");
    fs::create_symlink(victime, base / "donnees" / nom);
    ASSERT_TRUE(lien::ecrire(hote, {"/source", "/table"}));
    EXPECT_EQ(lire_fichier(victime), "à garder");
    EXPECT_FALSE(fs::is_symlink(base / "donnees" / "session_lien.json"));
    EXPECT_EQ(lien::lire(hote).value(), (lien::LienSession{"/source", "/table"}));
  }
}

}  // namespace
}  // namespace application
