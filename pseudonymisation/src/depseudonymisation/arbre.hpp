// Arbre de préfixes sur des caractères repliés, commun aux deux passes du
// rendu : à une position du texte, la marche suit les caractères tant
// qu'une surface connue les prolonge, si bien que toutes les surfaces qui
// commencent là se trouvent en une seule lecture, la plus longue en dernier.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace pseudonymisation::depseudonymisation {

class ArbreReplie {
 public:
  // Hors des valeurs scalaires : une suite de blancs entre deux mots.
  static constexpr char32_t kSuiteDeBlancs = 0x110000;
  static constexpr std::uint32_t kRacine = 0;
  static constexpr std::uint32_t kAucun = 0;  // la racine n'est l'enfant de personne

  // Le nœud au bout de `symboles`, créé au besoin.
  std::uint32_t inserer(std::uint32_t depuis, std::u32string_view symboles) {
    std::uint32_t noeud = depuis;
    for (const char32_t s : symboles) {
      auto [it, nouveau] = aretes_.try_emplace(cle(noeud, s), nombre_);
      if (nouveau) ++nombre_;
      noeud = it->second;
    }
    return noeud;
  }

  std::uint32_t enfant(std::uint32_t noeud, char32_t symbole) const {
    const auto it = aretes_.find(cle(noeud, symbole));
    return it == aretes_.end() ? kAucun : it->second;
  }

  std::uint32_t nombre_de_noeuds() const { return nombre_; }

 private:
  // Injective : un symbole tient sur 21 bits.
  static std::uint64_t cle(std::uint32_t noeud, char32_t symbole) {
    return (static_cast<std::uint64_t>(noeud) << 21) | static_cast<std::uint64_t>(symbole);
  }
  struct Melange {
    std::size_t operator()(std::uint64_t k) const {
      k ^= k >> 33;
      k *= 0xFF51AFD7ED558CCDULL;
      k ^= k >> 33;
      return static_cast<std::size_t>(k);
    }
  };

  std::unordered_map<std::uint64_t, std::uint32_t, Melange> aretes_;
  std::uint32_t nombre_ = 1;
};

}  // namespace pseudonymisation::depseudonymisation
