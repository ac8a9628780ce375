#include "ingestion/normalisation.hpp"

#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Octet où finit la ligne une fois ôtés ses blancs de queue.
std::size_t fin_sans_blancs(std::string_view ligne) {
  std::size_t fin = 0;
  std::size_t pos = 0;
  while (pos < ligne.size()) {
    const char32_t c = unicode::lire_scalaire(ligne, pos);
    if (!unicode::est_espace_blanc(c)) fin = pos;
  }
  return fin;
}

}  // namespace

std::string normaliser(std::string_view texte) {
  const std::string compose = unicode::nfc(texte);
  std::string lignes;
  lignes.reserve(compose.size());
  for (std::size_t i = 0; i < compose.size(); ++i) {
    const char c = compose[i];
    if (c == '\r') {
      lignes.push_back('\n');
      if (i + 1 < compose.size() && compose[i + 1] == '\n') ++i;
    } else if (c == '\xC2' && i + 1 < compose.size() && compose[i + 1] == '\xA0') {
      lignes.push_back(' ');
      ++i;
    } else if (c == '\xE2' && i + 2 < compose.size() && compose[i + 1] == '\x80' && compose[i + 2] == '\xAF') {
      lignes.push_back(' ');
      i += 2;
    } else {
      lignes.push_back(c);
    }
  }

  std::string sortie;
  sortie.reserve(lignes.size());
  bool blanc_en_attente = false;
  std::size_t pos = 0;
  while (pos < lignes.size()) {
    auto fin = lignes.find('\n', pos);
    if (fin == std::string::npos) fin = lignes.size();
    const std::string_view ligne = std::string_view(lignes).substr(pos, fin - pos);
    pos = fin + 1;
    const std::string_view gardee = ligne.substr(0, fin_sans_blancs(ligne));
    if (gardee.empty()) {
      blanc_en_attente = !sortie.empty();
      continue;
    }
    if (!sortie.empty()) sortie.append(blanc_en_attente ? "\n\n" : "\n");
    blanc_en_attente = false;
    sortie.append(gardee);
  }
  return sortie;
}

std::string tranche_caracteres(std::string_view texte, std::size_t debut, std::size_t fin) {
  if (fin <= debut) return {};
  const std::size_t octet_debut = unicode::octet_du_scalaire(texte, debut);
  std::size_t pos = octet_debut;
  for (std::size_t k = debut; k < fin && pos < texte.size(); ++k) unicode::lire_scalaire(texte, pos);
  return std::string(texte.substr(octet_debut, pos - octet_debut));
}

}  // namespace pseudonymisation::ingestion
