// Passage des positions en caractères aux positions en octets d'un texte
// UTF-8, pour les nombreuses tranches d'une substitution ou d'une carte.
//
// Un jalon tous les 64 caractères : une tranche quelconque coûte au plus 63
// pas par bord, sans table de huit octets par caractère (un texte de 128 Mio
// en demanderait un gigaoctet). Une position à ou après la fin du texte en
// désigne la fin. Les caractères sont comptés comme le reste du moteur les
// compte (unicode::lire_scalaire). Le texte doit survivre à l'objet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pseudonymisation::remplacement {

class PositionsOctets {
 public:
  explicit PositionsOctets(std::string_view texte);

  std::size_t nb_caracteres() const { return nb_; }
  std::size_t octet(std::uint64_t caractere) const;
  // Vide quand `fin` ≤ `debut`.
  std::string_view tranche(std::uint64_t debut, std::uint64_t fin) const;

 private:
  static constexpr std::size_t kPas = 64;
  std::string_view texte_;
  std::vector<std::size_t> jalons_;
  std::size_t nb_ = 0;
};

}  // namespace pseudonymisation::remplacement
