// Structures internes du balayage résiduel, dérivées de l'index une fois à
// sa construction.
//
// Un seul automate d'Aho-Corasick, déterminisé sur les octets, reconnaît à
// la fois les mots indexés longs (cherchés dans la soudure de chaque jeton)
// et les variantes repliées (cherchées dans le repli du texte entier) : une
// lecture par octet, quel que soit le nombre de motifs. Chaque état connaît
// les motifs de chaque famille qui finissent sur lui. Les mots courts, qui
// ne valent qu'en tête ou en queue d'un jeton, se cherchent dans une table.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "scan/index.hpp"

namespace pseudonymisation::scan::detail {

inline constexpr std::uint32_t kAucun = UINT32_MAX;

inline std::size_t paire_d_octets(char a, char b) {
  return static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8 | static_cast<unsigned char>(b);
}

class Automate {
 public:
  struct Motif {
    std::string octets;              // non vide ; deux motifs n'ont jamais les mêmes octets
    std::uint32_t rang_mot = kAucun;    // dans IndexScan::mots
    std::uint32_t rang_repli = kAucun;  // dans IndexScan::replies
  };

  Automate();
  explicit Automate(const std::vector<Motif>& motifs);

  static constexpr std::uint32_t depart() { return 0; }

  std::uint32_t avancer(std::uint32_t etat, unsigned char octet) const {
    return transitions_[static_cast<std::size_t>(etat) * nb_classes_ + classe_[octet]];
  }

  // f(rang, longueur en octets) pour chaque mot qui finit sur cet état.
  template <typename F>
  void mots_finissant(std::uint32_t etat, F&& f) const {
    for (std::uint32_t s = sortie_mot_[etat]; s != 0; s = sortie_mot_[echec_[s]]) f(rang_mot_[s], profondeur_[s]);
  }
  template <typename F>
  void replis_finissant(std::uint32_t etat, F&& f) const {
    for (std::uint32_t s = sortie_repli_[etat]; s != 0; s = sortie_repli_[echec_[s]]) f(rang_repli_[s], profondeur_[s]);
  }

  std::size_t nb_etats() const { return echec_.size(); }

 private:
  std::uint32_t nouvel_etat(std::uint32_t profondeur);

  std::array<std::uint8_t, 256> classe_{};  // 0 : octet absent de tout motif
  std::size_t nb_classes_ = 1;
  std::vector<std::uint32_t> transitions_;
  std::vector<std::uint32_t> echec_;
  std::vector<std::uint32_t> profondeur_;
  std::vector<std::uint32_t> rang_mot_;
  std::vector<std::uint32_t> rang_repli_;
  // Premier état de la chaîne des suffixes (lui compris) qui termine un
  // motif de la famille ; 0 s'il n'y en a pas.
  std::vector<std::uint32_t> sortie_mot_;
  std::vector<std::uint32_t> sortie_repli_;
};

struct AccelerationScan {
  Automate automate;  // mots d'au moins min_car_inclusion caractères, et tous les replis
  TableTexte<std::uint32_t> mots_courts;  // mot → rang dans `mots`
  // Deux premiers et deux derniers octets des mots courts : écarte sans
  // hachage presque tous les bouts de jeton.
  std::bitset<65536> tetes_courtes;
  std::bitset<65536> queues_courtes;
  std::size_t max_reste = 0;           // plus longue suite de mots après le premier
  std::size_t longueur_max_repli = 0;  // en octets

  static std::shared_ptr<const AccelerationScan> construire(const IndexScan& index);
};

}  // namespace pseudonymisation::scan::detail
