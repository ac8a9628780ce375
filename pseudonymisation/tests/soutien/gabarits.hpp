// Lecture entière d'un gabarit d'essai ; un gabarit absent arrête l'essai
// par une exception qui le nomme.
#pragma once

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace essais {

inline std::string lire_fichier(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw std::runtime_error("gabarit absent : " + chemin);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

}  // namespace essais
