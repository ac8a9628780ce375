/*
 * Turns progress calls into lines on the error stream: the SurStderr methods defined here build a
 * complete line, newline included, then hand it to ecrire_ligne_stderr.
 */
#include "progression.hpp"

#include <cstdio>

namespace pseudonymisation {

namespace progression {
void ecrire_ligne_stderr(std::string_view ligne) {
  // Held across both calls: fwrite and fflush lock on their own, but another thread could write
  // between the two.
  flockfile(stderr);
  // Une sortie d'erreur fermée ne doit pas interrompre l'opération qui rend compte.
  (void)std::fwrite(ligne.data(), 1, ligne.size(), stderr);
  (void)std::fflush(stderr);
  funlockfile(stderr);
}
}  // namespace progression

void SurStderr::debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool) {
  std::string ligne = "[" + std::to_string(rang) + "/" + std::to_string(sur) + "] ";
  ligne.append(etape);
  ligne.push_back('\n');
  progression::ecrire_ligne_stderr(ligne);
}

void SurStderr::avancement(std::size_t, std::optional<std::size_t>, std::string_view apercu, bool) {
  std::string ligne = "      ";
  ligne.append(apercu);
  ligne.push_back('\n');
  progression::ecrire_ligne_stderr(ligne);
}

void SurStderr::message(std::string_view texte, bool) {
  std::string ligne(texte);
  ligne.push_back('\n');
  progression::ecrire_ligne_stderr(ligne);
}

}  // namespace pseudonymisation
