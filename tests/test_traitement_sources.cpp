/*
 * Checks which documents are kept for copying or for restoring, which are set aside with a reason,
 * and which make the whole request fail. Tests create small files in a temporary folder and
 * compare the complete result: the ordered paths with the ignored entries, or the exact error. The
 * last test covers the rules on names that separate copies from originals and derive the paths of
 * new copies.
 */
#include "traitement/sources.hpp"

#include <gtest/gtest.h>

#include "soutien/dossier_temporaire.hpp"

namespace application::traitement {
namespace {

using essais::DossierTemporaire;
using essais::ecrire_fichier;

// Repeated word for word in the error messages, so its order matters as much as its content.
const std::string kExtensions = "txt, docx, csv, xlsx, pptx, pdf, xml, rtf, html, md, htm, markdown";

class Sources : public ::testing::Test {
 protected:
  fs::path d(std::string_view nom) const { return tmp_ / nom; }
  void fichier(std::string_view nom) const {
    fs::create_directories(d(nom).parent_path());
    // One byte is enough, but not zero: an empty document is refused, which would hide the rule
    // under test.
    ecrire_fichier(d(nom), "x");
  }
  DossierTemporaire tmp_{"sources"};
};

TEST_F(Sources, UnFichierChoisi) {
  // Upper case and the long or short variants of an extension are accepted, and the path comes
  // back as it was given.
  for (auto nom : {"RAPPORT.DOCX", "page.htm", "notes.markdown"}) {
    fichier(nom);
    EXPECT_EQ(lister_sources(d(nom)), (ListeSources{{d(nom)}, {}})) << nom;
  }
  fichier("photo.png");
  EXPECT_EQ(lister_sources(d("photo.png")),
            std::unexpected("extension non lue : « " + d("photo.png").string() + " ». Extensions reconnues : " +
                            kExtensions + "."));
  // Either sign is enough: the suffix on the file, or a parent folder named like a package. In
  // such a folder even an unnumbered name such as rapport.docx is refused.
  for (auto nom : {"rapport_zozuda.docx", "r_fichiers_zozuda/rapport.docx", "fichiers_zozuda/rapport.docx",
                   "x_fichiers_zozuda/1.docx"}) {
    fichier(nom);
    EXPECT_EQ(lister_sources(d(nom)), std::unexpected("« " + fs::path(nom).filename().string() +
                                                      " » est déjà une copie (*_fichiers_zozuda / _zozuda). "
                                                      "Choisissez l'original."))
        << nom;
  }
  EXPECT_EQ(lister_sources(d("absent.docx")), std::unexpected("chemin introuvable : " + d("absent.docx").string()));

  // Un chemin relatif se résout contre le répertoire courant.
  const fs::path courant = fs::current_path();
  // The current directory belongs to the whole process, so it is restored before the checks.
  // page.htm exists from the first loop, and results are expected as absolute paths.
  fs::current_path(tmp_.chemin());
  auto relatif = lister_sources("page.htm");
  auto absent = lister_sources("rien.txt");
  fs::current_path(courant);
  EXPECT_EQ(relatif, (ListeSources{{d("page.htm")}, {}}));
  EXPECT_EQ(absent, std::unexpected("chemin introuvable : " + d("rien.txt").string()));
}

// Un fichier choisi que le programme ne copie pas est refusé comme fichier,
// ce que la page lit sur l'espèce ; un chemin absent n'est pas un fichier refusé.
TEST_F(Sources, UnFichierChoisiRefuseEnPorteLEspece) {
  fichier("photo.png");
  fichier("r_fichiers_zozuda/rapport.docx");
  fichier("notes pas en français.txt");
  ecrire_fichier(d("vide.docx"), "");
  // An existing but empty folder also fails, yet with the general kind, since no file was chosen.
  fs::create_directories(d("rien"));
  const struct {
    std::string chemin;
    application::vues::GenreErreur attendu;
  } cas[] = {
      {"photo.png", application::vues::GenreErreur::FichierRefuse},
      {"r_fichiers_zozuda/rapport.docx", application::vues::GenreErreur::FichierRefuse},
      {"vide.docx", application::vues::GenreErreur::FichierRefuse},
      {"absent.docx", application::vues::GenreErreur::Autre},
      {"rien", application::vues::GenreErreur::Autre},
  };
  for (const auto& c : cas) {
    auto liste = lister_sources(d(c.chemin));
    ASSERT_FALSE(liste) << c.chemin;
    // The kind is checked apart from the message, because the other tests compare only the text.
    EXPECT_EQ(liste.error().genre, c.attendu) << c.chemin << " : " << liste.error();
  }
  EXPECT_TRUE(lister_sources(d("notes pas en français.txt"))) << "le nom ne décide de rien";
}

TEST_F(Sources, LePremierNiveauDUnDossierDansLOrdreDesOctets) {
  // Byte order puts "1.docx" before "10.txt", because "." precedes "0", and "B" before "a". The
  // dot file, the .chiffree file and the _zozuda copy are skipped silently, as is the subfolder
  // "sous", whose name has no document extension.
  for (auto nom : {"B.docx", "a.docx", "10.txt", "2.txt", "1.docx", ".brouillon.docx", "table.chiffree",
                   "x_zozuda.pdf", "photo.png", "sous/c.txt"}) {
    fichier(nom);
  }
  fs::create_directories(d("vide.txt"));  // un dossier au nom de fichier
  EXPECT_EQ(lister_sources(tmp_.chemin()),
            (ListeSources{{d("1.docx"), d("10.txt"), d("2.txt"), d("B.docx"), d("a.docx")},
                          {"photo.png", "vide.txt (un dossier, pas un document : l'app ne lit pas les sous-dossiers)"}}));

  fichier("rien/.cache.txt");
  fichier("rien/y_zozuda.docx");
  fichier("rien/t.chiffree");
  // When only silently skipped files remain, the answer is an error and not an empty list.
  EXPECT_EQ(lister_sources(d("rien")), std::unexpected("aucun fichier lisible dans ce dossier (" + kExtensions + ")."));
}

// Ce qui porte le nom d'un document sans en être un est dit, avec sa raison.
TEST_F(Sources, RienAuNomDUnDocumentNEstEcarteSansUnMot) {
  const fs::path dossier = d("mele");
  fs::create_directories(dossier);
  ecrire_fichier(dossier / "lettre.txt", "x");
  ecrire_fichier(dossier / "vide.docx", "");
  // The target is never created: a symbolic link can be made without it, which gives a dead link.
  fs::create_symlink(dossier / "parti.txt", dossier / "mort.txt");
  // A live link is kept as a document of its own, under its own name, even though its target is
  // listed too.
  fs::create_symlink(dossier / "lettre.txt", dossier / "raccourci.txt");
  fs::create_directories(dossier / "annexes.pdf");
  // Must stay out of the ignored entries, unlike annexes.pdf, whose name announces a document.
  fs::create_directories(dossier / "sous");
  const struct {
    std::string nom;
    std::string raison;
  } attendus[] = {
      {"annexes.pdf", "un dossier, pas un document : l'app ne lit pas les sous-dossiers"},
      {"mort.txt", "un lien vers un fichier qui n'existe plus"},
      {"vide.docx", "fichier vide : rien à copier"},
  };
  std::vector<std::string> ignores;
  for (const auto& a : attendus) ignores.push_back(a.nom + " (" + a.raison + ")");
  EXPECT_EQ(lister_sources(dossier), (ListeSources{{dossier / "lettre.txt", dossier / "raccourci.txt"}, ignores}));
  // Chosen alone, the same file turns its reason into a refusal.
  EXPECT_EQ(lister_sources(dossier / "vide.docx"),
            std::unexpected(std::string("« vide.docx » : fichier vide : rien à copier. Choisissez un autre document.")));
}

TEST_F(Sources, PremierNiveauPourRestituer) {
  for (auto nom : {"p_fichiers_zozuda/1.docx", "p_fichiers_zozuda/1.md", "p_fichiers_zozuda/2.docx",
                   "p_fichiers_zozuda/table.chiffree", "p_fichiers_zozuda/paires.chiffree",
                   "p_fichiers_zozuda/fichiers.chiffree", "p_fichiers_zozuda/indice.txt",
                   "p_fichiers_zozuda/photo.png", "p_fichiers_zozuda/.cache.md"}) {
    fichier(nom);
  }
  const fs::path p = d("p_fichiers_zozuda");
  // Here the numbered copies are what is wanted, whereas lister_sources refuses them. indice.txt
  // is left out despite its extension, and only photo.png is reported.
  EXPECT_EQ(lister_fichiers_premier_niveau(p), (ListeSources{{p / "1.docx", p / "1.md", p / "2.docx"}, {"photo.png"}}));
  EXPECT_FALSE(lister_fichiers_premier_niveau(d("absent")));
}

TEST_F(Sources, NomsDeCopies) {
  // An index is a plain decimal number from 1 to 4294967295, the largest 32-bit unsigned value.
  // Signs, spaces, leading zeros and trailing letters are refused, and the twenty-digit case
  // exceeds even 64 bits.
  const std::pair<std::string_view, bool> stems[] = {
      {"", false},   {"0", false},          {"00", false},        {"+7", false}, {"-3", false},
      {" 7", false}, {"4294967296", false}, {"7", true},          {"4294967295", true},
      {"07", false}, {"7a", false},         {"99999999999999999999", false},
  };
  for (const auto& [stem, attendu] : stems) EXPECT_EQ(est_stem_indice(stem), attendu) << "« " << stem << " »";

  // A number makes a copy only inside a package folder, so a/1.docx is an ordinary file. The
  // _zozuda suffix is enough anywhere, even with nothing before it.
  const std::pair<fs::path, bool> copies[] = {
      {"a/1.docx", false},           {"a/x_fichiers_zozuda/1.docx", true}, {"a/x_fichiers_zozuda/01.docx", false},
      {"a/x_fichiers_zozuda/0.docx", false}, {"a/fichiers_zozuda/3.md", true}, {"a/rapport_zozuda.docx", true},
      {"a/_zozuda.txt", true},       {"a/zozuda.txt", false},
  };
  for (const auto& [chemin, attendu] : copies) EXPECT_EQ(est_nom_copie(chemin), attendu) << chemin;

  fichier("b/rapport.docx");
  fs::create_directories(d("b2"));
  // For a file, the package sits beside it and takes its stem; for a folder, it goes inside and
  // takes the folder's name. The copy keeps only its number and the .docx extension.
  EXPECT_EQ(destination_copie_dans_paquet(d("b/rapport.docx"), 3), d("b/rapport_fichiers_zozuda/3.docx"));
  EXPECT_EQ(destination_copie_dans_paquet(d("b2"), 3), d("b2/b2_fichiers_zozuda/3.docx"));

  // The extension is replaced, or added if there is none. A file that is already Markdown, in any
  // case or spelling, has no twin, which avoids pairing it with itself.
  EXPECT_EQ(jumeau_markdown("d/3.docx"), fs::path("d/3.md"));
  EXPECT_EQ(jumeau_markdown("d/notes.MD"), std::nullopt);
  EXPECT_EQ(jumeau_markdown("d/notes.markdown"), std::nullopt);
  EXPECT_EQ(jumeau_markdown("d/sans"), fs::path("d/sans.md"));
  EXPECT_TRUE(est_extension_reconnue("a/B.Markdown"));
  EXPECT_FALSE(est_extension_reconnue("a/B"));
  // A byte that is not valid UTF-8 in the extension must give a plain no.
  EXPECT_FALSE(est_extension_reconnue(fs::path("a/b.t\xffxt")));
}

}  // namespace
}  // namespace application::traitement
