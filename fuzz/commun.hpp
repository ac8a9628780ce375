// Outils partagés des cibles de fuzzing.
//
// Chaque cible définit `LLVMFuzzerTestOneInput` : libFuzzer l'appelle sous
// clang avec les sanitiseurs, et `rejouer.cpp` l'appelle sous g++ sur les
// graines et les régressions. Une cible ne se contente pas de « ne pas
// planter » : elle vérifie les promesses écrites en tête des modules
// (UTF-8 valide, portées dans le texte, relecture identique…), et une
// promesse rompue arrête le processus comme une panne.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "erreur.hpp"
#include "unicode.hpp"

namespace fuzz {

[[noreturn]] inline void rompre(const char* promesse) {
  std::fprintf(stderr, "promesse rompue : %s\n", promesse);
  std::abort();
}

inline void exiger(bool condition, const char* promesse) {
  if (!condition) rompre(promesse);
}

inline std::string_view vue(const std::uint8_t* donnees, std::size_t taille) {
  return {reinterpret_cast<const char*>(donnees), taille};
}

// Avec FUZZ_BAVARD dans l'environnement, chaque cible dit ce qu'elle a obtenu
// (rejouer.cpp s'en sert pour trier un corpus).
inline void raconter(const char* quoi, std::string_view detail) {
  static const bool bavard = std::getenv("FUZZ_BAVARD") != nullptr;
  if (bavard) std::fprintf(stderr, "  %s : %.*s\n", quoi, static_cast<int>(detail.size()), detail.data());
}

// Texte UTF-8 tiré d'octets quelconques : chaque octet mal formé devient
// U+FFFD, le reste est gardé tel quel. Pour les surfaces qui ne reçoivent
// que du texte déjà décodé.
inline std::string en_utf8(std::string_view octets) {
  return pseudonymisation::unicode::encoder(pseudonymisation::unicode::decoder_valide(octets));
}

// Un refus est montré à l'utilisateur et écrit dans des fichiers JSON : il
// doit être du texte UTF-8 non vide, quelle que soit l'entrée qui l'a causé.
inline void verifier_erreur(const pseudonymisation::Erreur& erreur) {
  raconter("refus", erreur.detail);
  exiger(!erreur.detail.empty(), "un refus a un détail");
  exiger(pseudonymisation::unicode::est_utf8_valide(erreur.detail), "le détail d'un refus est de l'UTF-8");
  exiger(pseudonymisation::unicode::est_utf8_valide(erreur.affichage()), "l'affichage d'un refus est de l'UTF-8");
}

}  // namespace fuzz
