// Clé symétrique de 32 octets : clé de dossier ou clé dérivée d'une phrase.
//
// Une clé ne quitte jamais la mémoire : rien ne l'écrit, ne l'affiche ni ne
// la journalise. Chaque exemplaire est effacé (mis à zéro par une écriture
// que le compilateur ne peut pas supprimer) quand il est détruit ou écrasé ;
// la comparaison est en temps constant.
#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace pseudonymisation::correspondance {

class Cle {
 public:
  static constexpr std::size_t kTaille = 32;

  // Clé nulle, à remplir par `donnees()`.
  Cle() noexcept;
  explicit Cle(std::span<const unsigned char, kTaille> octets) noexcept;
  Cle(const Cle& autre) noexcept;
  Cle& operator=(const Cle& autre) noexcept;
  ~Cle();

  unsigned char* donnees() noexcept { return octets_.data(); }
  const unsigned char* donnees() const noexcept { return octets_.data(); }
  std::span<const unsigned char, kTaille> octets() const noexcept { return octets_; }

  bool operator==(const Cle& autre) const noexcept;

 private:
  std::array<unsigned char, kTaille> octets_;
};

}  // namespace pseudonymisation::correspondance
