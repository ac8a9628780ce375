// Clés du lexique : lit des formes fléchies (une par ligne) sur l'entrée et
// écrit, triées par octets et sans doublon, les clés de comparaison de
// celles qui tiennent en un seul mot. Le moteur compare les mots d'un texte
// à ces clés : elles doivent sortir de la même normalisation que lui.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "gazetteer/normalisation.hpp"

int main() {
  std::vector<std::string> cles;
  std::string ligne;
  while (std::getline(std::cin, ligne)) {
    std::string cle = pseudonymisation::gazetteer::normaliser_agressif(ligne);
    if (cle.empty() || cle.find(' ') != std::string::npos) continue;
    cles.push_back(std::move(cle));
  }
  std::sort(cles.begin(), cles.end());
  cles.erase(std::unique(cles.begin(), cles.end()), cles.end());
  for (const std::string& cle : cles) std::cout << cle << '\n';
  return std::cout.good() ? 0 : 1;
}
