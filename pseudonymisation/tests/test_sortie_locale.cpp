/*
 * Checks how a protected copy is written to disk without ever touching the original. A destination
 * is first checked against the source, which yields a `SortieLocale`; its write methods then
 * either replace the target or refuse an existing one. Each test works in its own temporary
 * directory holding a small original, and usually verifies three things: the returned result, the
 * bytes of the files, and the directory listing, which would reveal leftovers. Interrupted writes
 * are provoked in a child process under a file size limit.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "sortie_locale.hpp"

namespace fs = std::filesystem;
using namespace pseudonymisation::sortie_locale;
using pseudonymisation::modele::FormatSource;

namespace {

const std::string kRefus = "REFUS : la copie protégée ne peut pas remplacer l'original.";

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, so
// absence has to be tested through `exists` or the listing.
std::string lire_fichier(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Plain stream used to prepare fixtures: it writes straight into the named file, unlike the
// replacement by renaming under test.
void ecrire_fichier(const fs::path& p, std::string_view octets) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << octets;
}

class SortieLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // `mkdtemp` overwrites the X characters in place, so it needs a mutable buffer and not a
    // literal.
    std::string modele = (fs::temp_directory_path() / "sortie-locale-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    // The temporary directory may itself sit behind a symbolic link. Expected paths are compared
    // with resolved ones, so the base has to be canonical from the start.
    dossier_ = fs::canonical(modele);
    source_ = dossier_ / "original.docx";
    ecrire_fichier(source_, "contenu original");
  }
  void TearDown() override {
    std::error_code ec;
    // Some tests move into the directory, so the process leaves it before it is removed. The
    // `error_code` overloads keep a failed cleanup from throwing.
    fs::current_path(ancien_courant_, ec);
    fs::remove_all(dossier_, ec);
  }

  // Rien d'autre que les noms attendus : aucun temporaire oublié.
  std::vector<std::string> noms_du_dossier(const fs::path& d) const {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(d)) noms.push_back(e.path().filename().string());
    std::sort(noms.begin(), noms.end());
    return noms;
  }

  // Initialised when the fixture is constructed, hence before any test changes the working
  // directory.
  fs::path ancien_courant_ = fs::current_path();
  fs::path dossier_;
  fs::path source_;
};

// Lance l'écriture dans un processus fils limité à 100 octets par fichier :
// elle échoue au milieu (EFBIG), comme sur un disque plein. Rend 0 quand
// l'échec est celui attendu, autre chose sinon.
int ecrire_sous_limite(const std::function<Issue<void>()>& ecrire) {
  // The size limit lasts as long as the process, so it is set in a child and the test runner keeps
  // its own. Files stay visible to both, which lets the parent inspect the result.
  const pid_t fils = ::fork();
  if (fils < 0) return -1;
  if (fils == 0) {
    // By default this signal kills the process when the limit is crossed. Once ignored, the write
    // fails with EFBIG and the error path under test can run.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limite{100, 100};
    if (::setrlimit(RLIMIT_FSIZE, &limite) != 0) ::_exit(3);
    // Exit codes tell the outcomes apart: 0 for the expected error, 1 if the write succeeded, 2
    // for another message, 3 if the limit could not be set. `_exit` skips the exit handlers and
    // buffered output inherited from the parent.
    auto r = ecrire();
    if (r.has_value()) ::_exit(1);
    ::_exit(r.error() == "écriture de la sortie locale impossible : fichier trop gros pour ce disque (File too large)" ? 0 : 2);
  }
  int statut = 0;
  // A child killed by a signal has no exit code and gives -1, so it cannot pass for the expected
  // failure.
  if (::waitpid(fils, &statut, 0) != fils || !WIFEXITED(statut)) return -1;
  return WEXITSTATUS(statut);
}

}  // namespace

TEST_F(SortieLocaleTest, CheminsAbsolusEtCanoniques) {
  // Making a path absolute leaves ".." in place: if "/a" were a link, dropping "a/.." would change
  // the destination.
  EXPECT_EQ(*chemin_absolu("/a/../b"), fs::path("/a/../b"));
  fs::current_path(dossier_);
  EXPECT_EQ(*chemin_absolu("x/y"), dossier_ / "x/y");

  fs::create_directory(dossier_ / "reel");
  fs::create_directory_symlink(dossier_ / "reel", dossier_ / "lien");
  // "lien" resolves to "reel", ".." climbs back to the test directory, and the name then
  // designates the original.
  EXPECT_EQ(canonicaliser_au_mieux(dossier_ / "lien/./../original.docx"), source_);
  // Dossiers manquants : l'ancêtre existant est résolu, le reste ajouté.
  EXPECT_EQ(canonicaliser_au_mieux(dossier_ / "lien/neuf/plus/copie.docx"), dossier_ / "reel/neuf/plus/copie.docx");
  EXPECT_EQ(canonicaliser_au_mieux(dossier_ / "lien/neuf/."), dossier_ / "reel/neuf");
  // Un ".." sous un nom manquant : on abandonne, le chemin reste tel quel.
  EXPECT_EQ(canonicaliser_au_mieux(dossier_ / "lien/neuf/../copie"), dossier_ / "lien/neuf/../copie");
  EXPECT_EQ(canonicaliser_au_mieux("/"), fs::path("/"));
}

TEST_F(SortieLocaleTest, RefuseTouteDestinationQuiMeneALaSource) {
  fs::create_directory(dossier_ / "sous");
  fs::create_symlink(source_, dossier_ / "lien.docx");
  fs::create_directory_symlink(dossier_, dossier_ / "sous/vers_haut");
  // A hard link has a path of its own that no resolution leads back to the source, so the refusal
  // has to recognise the file itself and not only its path.
  fs::create_hard_link(source_, dossier_ / "sous/physique.docx");
  fs::current_path(dossier_ / "sous");

  // Covers the direct path, relative paths, "..", links to the file, links to a parent directory,
  // even in a loop, and the hard link. From "sous", "vers_haut/original.docx" goes up through the
  // link and lands on the original.
  const fs::path refusees[] = {
      source_,
      "../original.docx",
      dossier_ / "sous/../original.docx",
      dossier_ / "lien.docx",
      "vers_haut/original.docx",
      dossier_ / "sous/vers_haut/sous/vers_haut/original.docx",
      "physique.docx",
      dossier_ / "sous/vers_haut/sous/physique.docx",
  };
  for (const auto& destination : refusees) {
    auto s = SortieLocale::pour_copie_protegee(destination, source_);
    ASSERT_FALSE(s.has_value()) << destination;
    EXPECT_EQ(s.error(), kRefus) << destination;
    // La source donnée par un autre chemin est reconnue aussi.
    EXPECT_FALSE(SortieLocale::pour_copie_protegee(destination, "vers_haut/lien.docx").has_value()) << destination;
  }
  EXPECT_EQ(lire_fichier(source_), "contenu original");

  fs::current_path(dossier_);
  ASSERT_FALSE(SortieLocale::pour_copie_protegee("original.docx", "./original.docx").has_value());
  // Missing parent directories do not prevent the check: the relative path is resolved against the
  // working directory, and nothing is created on disk.
  auto copie = SortieLocale::pour_copie_protegee("neuf/dossier/copie.docx", "original.docx");
  ASSERT_TRUE(copie.has_value()) << copie.error();
  EXPECT_TRUE(copie->verifiee());
  EXPECT_EQ(copie->chemin(), dossier_ / "neuf/dossier/copie.docx");
  EXPECT_FALSE(fs::exists(dossier_ / "neuf"));
}

TEST_F(SortieLocaleTest, EcritRemplaceEtGardeLesDroits) {
  auto s = SortieLocale::pour_copie_protegee(dossier_ / "copie.docx", source_);
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_TRUE(s->ecrire_octets("premier").has_value());
  EXPECT_EQ(lire_fichier(dossier_ / "copie.docx"), "premier");

  // Replacing by renaming installs a new file, so these permissions survive only if they are
  // carried over from the old one.
  fs::permissions(dossier_ / "copie.docx", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(s->ecrire_octets("second, plus long que le premier").has_value());
  // A long content followed by an empty one proves that nothing of the earlier version remains.
  // Empty content is a valid write, not an error.
  ASSERT_TRUE(s->ecrire_octets("").has_value());
  EXPECT_EQ(lire_fichier(dossier_ / "copie.docx"), "");
  EXPECT_EQ(fs::status(dossier_ / "copie.docx").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(noms_du_dossier(dossier_), (std::vector<std::string>{"copie.docx", "original.docx"}));
}

TEST_F(SortieLocaleTest, UneSortieDevenueLienPhysiqueNeToucheJamaisLaSource) {
  // The check must come before the link is made, since a target that already was a hard link to
  // the source would be refused here.
  auto s = SortieLocale::pour_copie_protegee(dossier_ / "copie.docx", source_);
  ASSERT_TRUE(s.has_value());
  // Après la vérification, la cible devient un second nom de la source : le
  // renommage remplace ce nom sans écrire dans la source.
  fs::create_hard_link(source_, dossier_ / "copie.docx");
  ASSERT_TRUE(s->ecrire_octets("pseudonymisé").has_value());
  EXPECT_EQ(lire_fichier(source_), "contenu original");
  EXPECT_EQ(lire_fichier(dossier_ / "copie.docx"), "pseudonymisé");
}

TEST_F(SortieLocaleTest, UnEchecLaisseLAncienFichierEtAucunTemporaire) {
  // Dossier absent : l'écriture échoue, le dossier n'est pas créé.
  auto absent = SortieLocale::pour_copie_protegee(dossier_ / "absent/copie.docx", source_);
  // The missing directory is accepted at this stage; only the write reports it.
  ASSERT_TRUE(absent.has_value());
  auto r = absent->ecrire_octets("x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "écriture de la sortie locale impossible : fichier ou dossier introuvable (No such file or directory)");
  EXPECT_FALSE(fs::exists(dossier_ / "absent"));

  // Un dossier à la place de la cible : le renommage échoue, rien ne reste.
  fs::create_directory(dossier_ / "dossier.docx");
  // The file inside proves that the directory was neither emptied nor replaced.
  ecrire_fichier(dossier_ / "dossier.docx/dedans.txt", "garde");
  auto dossier = SortieLocale::pour_copie_protegee(dossier_ / "dossier.docx", source_);
  ASSERT_TRUE(dossier.has_value());
  auto rd = dossier->ecrire_octets("x");
  ASSERT_FALSE(rd.has_value());
  EXPECT_TRUE(rd.error().starts_with("écriture de la sortie locale impossible : ")) << rd.error();
  EXPECT_EQ(lire_fichier(dossier_ / "dossier.docx/dedans.txt"), "garde");
  EXPECT_EQ(noms_du_dossier(dossier_), (std::vector<std::string>{"dossier.docx", "original.docx"}));
}

TEST_F(SortieLocaleTest, UneEcritureInterrompueEnCoursDeRouteLaisseLAncienFichier) {
  // Un processus fils limité à 100 octets par fichier : l'écriture de 10000
  // octets échoue au milieu (EFBIG), comme sur un disque plein.
  const fs::path cible = dossier_ / "copie.docx";
  // The earlier version has to exist beforehand, as the test is about what remains of it once the
  // write breaks off.
  ecrire_fichier(cible, "bonne version");
  auto s = SortieLocale::pour_copie_protegee(cible, source_);
  ASSERT_TRUE(s.has_value());

  EXPECT_EQ(ecrire_sous_limite([&] { return s->ecrire_octets(std::string(10000, 'z')); }), 0);
  EXPECT_EQ(lire_fichier(cible), "bonne version");
  EXPECT_EQ(noms_du_dossier(dossier_), (std::vector<std::string>{"copie.docx", "original.docx"}));
}

TEST_F(SortieLocaleTest, AffichageEtFormatDuNom) {
  struct Cas {
    std::string nom;
    std::optional<FormatSource> format;
  };
  // Only the last extension counts, whatever its case: "a.b.Pdf" gives pdf. A name made of a dot
  // and a suffix has no extension in the sense of `std::filesystem`, a trailing dot gives none
  // either, and an invalid byte in the extension yields no format instead of an error.
  const Cas cas[] = {
      {"rapport.MARKDOWN", FormatSource::md}, {"page.HTM", FormatSource::html}, {"notes", std::nullopt},
      {"archive.zip", std::nullopt},         {".docx", std::nullopt},          {"copie.", std::nullopt},
      {"a.b.Pdf", FormatSource::pdf},        {"x.\xff", std::nullopt},         {"É.TXT", FormatSource::txt},
  };
  for (const auto& c : cas) {
    auto s = SortieLocale::pour_copie_protegee(dossier_ / c.nom, source_);
    ASSERT_TRUE(s.has_value()) << c.nom;
    EXPECT_EQ(s->format_depuis_nom(), c.format) << c.nom;
  }
  auto brut = SortieLocale::pour_copie_protegee(dossier_ / "é\xff.docx", source_);
  ASSERT_TRUE(brut.has_value());
  // The invalid byte is shown as the replacement character, while the valid "é" before it is kept.
  EXPECT_EQ(brut->pour_affichage(), dossier_.string() + "/é\uFFFD.docx");
}

TEST_F(SortieLocaleTest, EcritureSansRemplacerNeTouchePasUnFichierExistant) {
  const fs::path cible = dossier_ / "rendu.txt";
  auto s = SortieLocale::pour_copie_protegee(cible, source_);
  ASSERT_TRUE(s.has_value());
  ASSERT_TRUE(s->ecrire_octets_sans_remplacer("en clair").has_value());
  EXPECT_EQ(lire_fichier(cible), "en clair");

  const std::string refus = "REFUS : « " + cible.string() +
                            " » existe déjà — un document en clair ne remplace jamais un fichier existant.";
  // The same object, created while the target was absent, now refuses: existence is judged at the
  // time of the write, not when the output was checked.
  auto seconde = s->ecrire_octets_sans_remplacer("autre");
  ASSERT_FALSE(seconde.has_value());
  EXPECT_EQ(seconde.error(), refus);
  EXPECT_EQ(lire_fichier(cible), "en clair");

  // Un lien pendant à la place de la cible : refusé, jamais suivi.
  fs::create_symlink(dossier_ / "ailleurs.txt", dossier_ / "lien.txt");
  auto lien = SortieLocale::pour_copie_protegee(dossier_ / "lien.txt", source_);
  ASSERT_TRUE(lien.has_value());
  EXPECT_FALSE(lien->ecrire_octets_sans_remplacer("x").has_value());
  EXPECT_FALSE(fs::exists(dossier_ / "ailleurs.txt"));
  EXPECT_EQ(noms_du_dossier(dossier_), (std::vector<std::string>{"lien.txt", "original.docx", "rendu.txt"}));
}

TEST_F(SortieLocaleTest, EcritureSansRemplacerInterrompueNeLaisseRien) {
  const fs::path cible = dossier_ / "rendu.txt";
  auto s = SortieLocale::pour_copie_protegee(cible, source_);
  ASSERT_TRUE(s.has_value());
  // No earlier file exists here, so the name itself must be absent afterwards. A truncated file
  // left behind would also make the next attempt fail as already existing.
  EXPECT_EQ(ecrire_sous_limite([&] { return s->ecrire_octets_sans_remplacer(std::string(10000, 'z')); }), 0);
  EXPECT_EQ(noms_du_dossier(dossier_), (std::vector<std::string>{"original.docx"}));
}

TEST_F(SortieLocaleTest, UneVoisineNeRevientNiALaSortieNiALaSource) {
  auto copie = SortieLocale::pour_copie_protegee(dossier_ / "copie.docx", source_);
  ASSERT_TRUE(copie.has_value());
  fs::create_symlink(source_, dossier_ / "vers_source.md");
  // "copie.docx" is never written in this test, so its refusal rests on the paths alone. The link
  // is refused because it leads to the source.
  const fs::path refusees[] = {dossier_ / "copie.docx", dossier_ / "./copie.docx", source_,
                               dossier_ / "vers_source.md"};
  for (const auto& p : refusees) {
    auto v = copie->voisine(p);
    ASSERT_FALSE(v.has_value()) << p;
    EXPECT_EQ(v.error(), kRefus) << p;
  }
  auto jumeau = copie->voisine(dossier_ / "copie.md");
  ASSERT_TRUE(jumeau.has_value()) << jumeau.error();
  EXPECT_TRUE(jumeau->verifiee());
  // La voisine garde la source : sa propre voisine ne peut pas y revenir.
  EXPECT_FALSE(jumeau->voisine(source_).has_value());
  // An output built without a source has been compared with nothing, so it does not claim to be
  // verified.
  EXPECT_FALSE(SortieLocale::synthetique(dossier_ / "x.txt").verifiee());
}

TEST_F(SortieLocaleTest, UnLienOuUnFichierSpecialAuNomFinalEstRemplaceJamaisSuivi) {
  // Ce qu'on plante au nom de la copie avant de l'écrire ; la cible du lien
  // doit rester octet pour octet ce qu'elle était.
  fs::create_directory(dossier_ / "dehors");
  const fs::path autre_source = dossier_ / "autre_source.txt";
  ecrire_fichier(autre_source, "lettre d'une autre source");
  ecrire_fichier(dossier_ / "dehors/garde.txt", "fichier hors du dossier");
  struct Cas {
    std::string nom;
    // Creates the obstacle at the path it is given; the lambdas capture the local paths by
    // reference and run while these are still alive.
    std::function<void(const fs::path&)> planter;
    fs::path temoin;  // vide : aucun fichier à garder
    std::string contenu_temoin;
  };
  // Links to another document, to a file elsewhere, to nothing and to a directory, then a named
  // pipe. None leads to the source, so each destination is accepted and the entry replaced.
  // Opening the pipe for writing in place would wait for a reader.
  const Cas cas[] = {
      {"vers_autre_source.docx", [&](const fs::path& p) { fs::create_symlink(autre_source, p); }, autre_source,
       "lettre d'une autre source"},
      {"vers_dehors.md", [&](const fs::path& p) { fs::create_symlink(dossier_ / "dehors/garde.txt", p); },
       dossier_ / "dehors/garde.txt", "fichier hors du dossier"},
      {"pendant.docx", [&](const fs::path& p) { fs::create_symlink(dossier_ / "dehors/cree.txt", p); }, {}, ""},
      {"vers_dossier.md", [&](const fs::path& p) { fs::create_directory_symlink(dossier_ / "dehors", p); }, {}, ""},
      {"tube.docx", [&](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, {}, ""},
  };
  for (const Cas& c : cas) {
    const fs::path chemin = dossier_ / c.nom;
    // Planted before the check, so that the check itself meets the link or pipe.
    c.planter(chemin);
    auto s = SortieLocale::pour_copie_protegee(chemin, source_);
    ASSERT_TRUE(s.has_value()) << c.nom << " : " << s.error();
    // Were the last component resolved, the write would land on the target of the link instead of
    // replacing the link.
    EXPECT_EQ(s->chemin(), chemin) << c.nom << " : le nom final n'est pas résolu";
    auto ecrit = s->ecrire_octets("copie pseudonymisée");
    ASSERT_TRUE(ecrit.has_value()) << c.nom << " : " << ecrit.error();
    // `symlink_status` does not follow links; `status` would also be satisfied by a link that
    // still points to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(chemin))) << c.nom;
    EXPECT_EQ(lire_fichier(chemin), "copie pseudonymisée") << c.nom;
    if (!c.temoin.empty()) {
      EXPECT_EQ(lire_fichier(c.temoin), c.contenu_temoin) << c.nom;
    }
  }
  // Writing through the dangling link would have created this file.
  EXPECT_FALSE(fs::exists(dossier_ / "dehors/cree.txt"));
  EXPECT_EQ(noms_du_dossier(dossier_ / "dehors"), (std::vector<std::string>{"garde.txt"}));
  EXPECT_EQ(lire_fichier(source_), "contenu original");

  // Le jumeau d'une copie, planté lui aussi : remplacé de même.
  auto copie = SortieLocale::pour_copie_protegee(dossier_ / "copie.docx", source_);
  ASSERT_TRUE(copie.has_value());
  fs::create_symlink(autre_source, dossier_ / "copie.md");
  // The neighbour is accepted although its name is a link, because the link leads neither to the
  // copy nor to its source.
  auto jumeau = copie->voisine(dossier_ / "copie.md");
  ASSERT_TRUE(jumeau.has_value()) << jumeau.error();
  ASSERT_TRUE(jumeau->ecrire_octets("jumeau"));
  EXPECT_EQ(lire_fichier(autre_source), "lettre d'une autre source");
  EXPECT_FALSE(fs::is_symlink(dossier_ / "copie.md"));
}
