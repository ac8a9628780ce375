#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "fichiers.hpp"

using pseudonymisation::fichiers::texte_errno;

// Les causes courantes d'un échec de fichier, dites en français, suivies du
// texte du système ; les autres, le texte du système seul.
TEST(Fichiers, TexteDUnCodeErrno) {
  struct Cas {
    int code;
    std::string francais;  // vide : le texte du système seul
  };
  const Cas cas[] = {
      {ENOSPC, "plus de place sur le disque"}, {EROFS, "disque en lecture seule"},
      {EACCES, "permission refusée"},          {EPERM, "permission refusée"},
      {ENOENT, "fichier ou dossier introuvable"}, {EMFILE, "trop de fichiers ouverts"},
      {ENFILE, "trop de fichiers ouverts"},    {EISDIR, "c'est un dossier"},
      {EDQUOT, "quota de disque dépassé"},     {EXDEV, ""},
  };
  for (const Cas& c : cas) {
    const std::string systeme = std::strerror(c.code);
    const std::string attendu = c.francais.empty() ? systeme : c.francais + " (" + systeme + ")";
    EXPECT_EQ(texte_errno(c.code), attendu) << c.code;
  }
}

// Un groupe vide son dossier une fois pour les poses d'avant, à `vider` ou
// à sa fin ; chaque fichier est déjà entier sous son nom, sans temporaire.
// Les poses d'un autre dossier, ou d'un autre fil, vident le leur aussitôt.
TEST(Fichiers, UnGroupeVideSonDossierUneFoisPourSesPoses) {
  namespace fs = std::filesystem;
  using pseudonymisation::fichiers::VidageGroupe;
  using pseudonymisation::fichiers::poser;
  using pseudonymisation::fichiers::interne::vidages_de_dossier;
  char modele[] = "/tmp/essai-vidage-XXXXXX";
  ASSERT_NE(::mkdtemp(modele), nullptr);
  const fs::path racine = modele;
  const fs::path copies = racine / "copies";
  const fs::path ailleurs = racine / "ailleurs";
  fs::create_directories(copies);
  fs::create_directories(ailleurs);
  const auto entiers = [&](const fs::path& dossier) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dossier)) {
      EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "temporaire laissé : " << e.path();
      ++n;
    }
    return n;
  };
  std::uint64_t repere = 0;
  {
    std::uint64_t avant = vidages_de_dossier();
    VidageGroupe groupe(copies);
    ASSERT_TRUE(poser(copies / "1.docx", "copie"));
    ASSERT_TRUE(poser(copies / "1.md", "jumeau"));
    ASSERT_TRUE(poser(copies / "paires.chiffree", "paires"));
    EXPECT_EQ(vidages_de_dossier(), avant) << "le groupe garde le vidage";
    EXPECT_EQ(pseudonymisation::fichiers::lire_tout(copies / "1.md"), "jumeau");
    EXPECT_EQ(entiers(copies), 3u);
    ASSERT_TRUE(poser(ailleurs / "etat.json", "dépôt"));
    EXPECT_EQ(vidages_de_dossier(), avant + 1) << "un autre dossier se vide aussitôt";
    std::thread([&] { ASSERT_TRUE(poser(copies / "autre_fil.txt", "x")); }).join();
    EXPECT_EQ(vidages_de_dossier(), avant + 2) << "un autre fil vide le sien";
    groupe.vider();
    EXPECT_EQ(vidages_de_dossier(), avant + 3) << "un vidage pour les trois poses";
    groupe.vider();
    EXPECT_EQ(vidages_de_dossier(), avant + 3) << "rien n'attend";
    {
      // Un groupe dans le groupe : chacun garde les poses de son dossier.
      VidageGroupe interieur(ailleurs);
      ASSERT_TRUE(poser(copies / "fichiers.chiffree", "note"));
      ASSERT_TRUE(poser(ailleurs / "etat.json", "dépôt 2"));
      EXPECT_EQ(vidages_de_dossier(), avant + 3);
    }
    EXPECT_EQ(vidages_de_dossier(), avant + 4) << "l'intérieur vidé à sa fin, pas l'extérieur";
    avant = vidages_de_dossier();
    VidageGroupe sans_dossier(racine / "absent");
    ASSERT_TRUE(poser(ailleurs / "lien.json", "x"));
    EXPECT_EQ(vidages_de_dossier(), avant + 1) << "un groupe sans dossier ne retient rien";
    repere = vidages_de_dossier();
  }
  EXPECT_EQ(vidages_de_dossier(), repere + 1) << "la fin du groupe vide la note qui attendait";
  EXPECT_EQ(entiers(copies), 5u);
  std::uint64_t apres = vidages_de_dossier();
  ASSERT_TRUE(poser(copies / "1.docx", "copie 2"));
  EXPECT_EQ(vidages_de_dossier(), apres + 1) << "sans groupe, chaque pose vide son dossier";
  std::error_code ec;
  fs::remove_all(racine, ec);
}
