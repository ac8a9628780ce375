#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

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
