/*
 * Checks that a file's text is extracted only when it is in French, and checks the French messages
 * that go with a refusal. extraire_si_francais has three outcomes: a segmented extract for a
 * French file, a PasFrancais carrying the detected language for another one, and an error text
 * when the file cannot be read. The first two both count as success, so a caller must look at
 * which alternative it holds.
 */
#include "langue.hpp"

#include <gtest/gtest.h>

#include "soutien/dossier_temporaire.hpp"

namespace application::langue {
namespace {

using essais::DossierTemporaire;
using essais::ecrire_fichier;

TEST(Langue, ExtraireSiFrancais) {
  DossierTemporaire tmp("langue");
  ecrire_fichier(tmp / "lettre.txt",
                 "Madame, nous avons bien reçu votre courrier et nous vous remercions de la confiance que vous nous "
                 "accordez. Le dossier sera examiné dans les meilleurs délais par le service qui en a la charge.");
  ecrire_fichier(tmp / "letter.txt",
                 "Dear Madam, we have received your letter and we thank you for the trust that you have placed in "
                 "us. The file will be examined as soon as possible by the department that is in charge of it.");

  auto francais = extraire_si_francais(tmp / "lettre.txt");
  ASSERT_TRUE(francais) << francais.error();
  ASSERT_TRUE(std::holds_alternative<pseudonymisation::modele::ExtraitSegmente>(*francais));
  EXPECT_NE(std::get<pseudonymisation::modele::ExtraitSegmente>(*francais).texte.find("Madame"), std::string::npos);

  auto anglais = extraire_si_francais(tmp / "letter.txt");
  ASSERT_TRUE(anglais) << anglais.error();
  EXPECT_EQ(std::get<PasFrancais>(*anglais), PasFrancais{"anglais"});

  // A missing file goes through the error side, not through PasFrancais, and brings a text that is
  // not empty.
  auto absent = extraire_si_francais(tmp / "absent.txt");
  ASSERT_FALSE(absent);
  EXPECT_FALSE(absent.error().empty());
}

TEST(Langue, MessagesEtNomDeFichier) {
  EXPECT_EQ(nom_fichier("/a/b/Note été.docx"), "Note été.docx");
  // The byte 0xFF never occurs in UTF-8, so it comes out as EF BF BD, the encoding of U+FFFD, and
  // the name can still be put in a message.
  EXPECT_EQ(nom_fichier(std::filesystem::path("/a/x\xff.txt")), "x\xef\xbf\xbd.txt");
  // A path ending in .. designates no name of its own, so the whole path comes back.
  EXPECT_EQ(nom_fichier("/a/.."), "/a/..");
  EXPECT_EQ(message_pas_francais("letter.txt", "anglais"),
            "Ce document n'est pas en français : « letter.txt ». Il semble écrit en anglais.\n\n"
            "Pour l'instant, l'app ne lit que le français. Dans une autre langue, les noms ne seraient pas bien "
            "trouvés — le document ne serait pas protégé.\n\n"
            "Rien n'a été lu. Choisissez un fichier en français, ou écrivez la liste vous-même.");
  const std::vector<std::string> noms = {"a.docx", "b.pdf"};
  EXPECT_EQ(message_aucun_francais(noms),
            "Aucun de ces documents n'est en français : « a.docx », « b.pdf ».\n\n"
            "Pour l'instant, l'app ne lit que le français. Dans une autre langue, les noms ne seraient pas bien "
            "trouvés — rien n'a été lu.\n\n"
            "Choisissez des fichiers en français, ou écrivez la liste vous-même.");
}

}  // namespace
}  // namespace application::langue
