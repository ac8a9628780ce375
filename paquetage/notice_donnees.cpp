// Écrit dans un fichier la notice des données d'autres auteurs embarquées
// dans l'exécutable, celle que la page affiche : les paquets la livrent à côté
// du programme.
#include <cstdio>
#include <fstream>
#include <string>

#include "licences.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage : notice_donnees FICHIER\n", stderr);
    return 2;
  }
  const std::string texte = pseudonymisation::licences::texte();
  std::ofstream sortie(argv[1], std::ios::binary | std::ios::trunc);
  sortie << texte;
  sortie.close();
  if (!sortie) {
    std::fprintf(stderr, "notice_donnees : écriture de %s impossible\n", argv[1]);
    return 1;
  }
  return 0;
}
