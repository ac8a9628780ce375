// Entrées piégées gardées par le fuzzing (tests/regressions/<cible>/) : chacune
// finit sur son refus en français. Les programmes rejouer_<cible> les
// repassent aussi sous leurs contrôles ; ici, le texte exact du refus.
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>
#include <string>

#include "correspondance/conteneurs.hpp"
#include "ingestion/extraction.hpp"

namespace {

namespace fs = std::filesystem;
using pseudonymisation::Erreur;
using pseudonymisation::modele::FormatSource;
namespace c = pseudonymisation::correspondance;

// PSEUDO_FIXTURES is a macro supplied by the build; the regressions folder is its sibling.
const fs::path kRegressions = fs::path(PSEUDO_FIXTURES) / ".." / "regressions";

// Reads the bytes unchanged, hence the binary mode. EXPECT is used because ASSERT needs a function
// returning void, so a file that cannot be opened is reported and the reading goes on. Container
// inputs must hold at least their two mode bytes, since substr(2) throws on anything shorter.
std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  EXPECT_TRUE(f) << chemin;
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

// Les entrées des cibles de conteneurs commencent par deux octets de mode
// (lecture brute ici) ; le reste est le fichier.
std::string fichier_de_conteneur(const std::string& nom) { return lire(kRegressions / nom).substr(2); }

// The limit is 128 MiB, 128 × 1024 × 1024 bytes. Each case puts the name of the archive member in
// front of this text.
constexpr std::string_view kBombe =
    " : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression probable)";

TEST(RegressionsFuzz, SourcesPiegeesFinissentSurLeurRefus) {
  struct Cas {
    const char* fichier;
    FormatSource format;
    std::string detail;
  };
  const Cas cas[] = {
      {"docx/bombe_zip_membre_unique", FormatSource::docx, "word/document.xml" + std::string(kBombe)},
      {"pptx/bombe_zip_cumulee", FormatSource::pptx, "ppt/slides/slide2.xml" + std::string(kBombe)},
      {"xlsx/bombe_zip_feuille", FormatSource::xlsx, "xl/workbook.xml" + std::string(kBombe)},
      {"rtf/groupes_imbriques", FormatSource::rtf,
       "plus de 4 096 groupes RTF imbriqués : fichier refusé (piégé ou corrompu)"},
  };
  for (const Cas& c : cas) {
    // Inside the loop, c is the current case and hides the namespace alias of the same name.
    const auto r = pseudonymisation::ingestion::extraire_octets(lire(kRegressions / c.fichier), c.format);
    ASSERT_FALSE(r.has_value()) << c.fichier;
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource) << c.fichier;
    EXPECT_EQ(r.error().detail, c.detail) << c.fichier;
  }
}

// Le texte de cette page exige de poppler des gigaoctets : l'enfant meurt à
// sa borne de mémoire (sous AddressSanitizer, celle de sa mémoire
// résidente), le processus appelant rend le refus.
TEST(RegressionsFuzz, PdfQuiFaitTomberLExtracteur) {
  // The refusal has to come back as an ordinary error value: if the extractor's end took the
  // caller with it, the whole test program would stop here.
  const auto r =
      pseudonymisation::ingestion::extraire_octets(lire(kRegressions / "pdf/extracteur_epuise"), FormatSource::pdf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_EQ(r.error().detail, "PDF illisible (l'extracteur s'est interrompu)");
}

// Gives each test its own temporary folder, so that loaders taking a path can read the container
// without its mode bytes.
class ConteneursTronques : public ::testing::Test {
 protected:
  void SetUp() override {
    // sodium_init returns 1 when the library is already initialised, which is a success too; only
    // a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    std::string modele = (fs::temp_directory_path() / "regressions-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so the string must be modifiable. dossier_ is set only
    // afterwards, so it never names a folder that was not created.
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    dossier_ = modele;
  }
  void TearDown() override {
    // The error_code form keeps a failed cleanup from throwing out of TearDown.
    std::error_code ec;
    fs::remove_all(dossier_, ec);
  }
  fs::path poser(const std::string& nom) {
    // Only the last component is kept, as the folder named before the slash does not exist here.
    // The temporary stream closes at the end of its statement, so the file is complete before its
    // path is returned.
    const fs::path chemin = dossier_ / fs::path(nom).filename();
    std::ofstream(chemin, std::ios::binary) << fichier_de_conteneur(nom);
    return chemin;
  }
  fs::path dossier_;
};

TEST_F(ConteneursTronques, FinissentSurLeurRefus) {
  const c::Cle cle;
  const auto bloc = c::dechiffrer_table(fichier_de_conteneur("conteneur_table/tronque_entete"), cle);
  // The message expected is about length, so no matching key is needed.
  ASSERT_FALSE(bloc.has_value());
  EXPECT_EQ(bloc.error().espece, Erreur::Espece::Chiffrement);
  EXPECT_EQ(bloc.error().detail, "fichier de table tronqué");

  struct Cas {
    const char* fichier;
    // Chooses the loader: true for a secret, false for a table.
    bool secret;
    const char* detail;
  };
  const Cas cas[] = {
      {"conteneur_table_phrase/tronque_sel", false, "fichier de table tronqué"},
      {"conteneur_table_phrase/tronque_bloc", false, "fichier de table tronqué"},
      {"conteneur_secret/tronque_entete", true, "fichier de secret tronqué"},
  };
  for (const Cas& k : cas) {
    const fs::path chemin = poser(k.fichier);
    constexpr std::string_view kPhrase = "cheval agrafe batterie correcte";
    // The two loaders return different result types. Reducing both to an optional error gives the
    // conditional a single type, empty when the loading succeeds, which the assertion below then
    // reports.
    const auto refus = [](const auto& r) { return r ? std::optional<Erreur>() : std::optional<Erreur>(r.error()); };
    const std::optional<Erreur> e = k.secret ? refus(c::charger_octets_avec_phrase(chemin, kPhrase))
                                             : refus(c::charger_table_avec_phrase(chemin, kPhrase));
    ASSERT_TRUE(e.has_value()) << k.fichier;
    EXPECT_EQ(e->espece, Erreur::Espece::Chiffrement) << k.fichier;
    EXPECT_EQ(e->detail, k.detail) << k.fichier;
  }
}

}  // namespace
