// Arbre de préfixes sur des caractères repliés, commun aux deux passes du
// rendu : à une position du texte, la marche suit les caractères tant
// qu'une surface connue les prolonge, si bien que toutes les surfaces qui
// commencent là se trouvent en une seule lecture, la plus longue en dernier.
//
// La marche part de chaque début de mot d'un texte de plusieurs mégaoctets :
// les arêtes de la racine sont en accès direct pour les premiers
// caractères, les autres dans une table à adressage ouvert, contiguë.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pseudonymisation::depseudonymisation {

class ArbreReplie {
 public:
  // Hors des valeurs scalaires : une suite de blancs entre deux mots.
  static constexpr char32_t kSuiteDeBlancs = 0x110000;
  static constexpr std::uint32_t kRacine = 0;
  static constexpr std::uint32_t kAucun = 0;  // la racine n'est l'enfant de personne

  ArbreReplie() : racine_(std::make_unique<std::array<std::uint32_t, kRacineDirecte>>()), cles_(64, kVide), valeurs_(64, 0) {}

  // Le nœud au bout de `symboles`, créé au besoin.
  std::uint32_t inserer(std::uint32_t depuis, std::u32string_view symboles) {
    std::uint32_t noeud = depuis;
    for (const char32_t s : symboles) {
      std::uint32_t suivant = enfant(noeud, s);
      if (suivant == kAucun) {
        suivant = nombre_++;
        if (noeud == kRacine && s < kRacineDirecte) {
          (*racine_)[s] = suivant;
        } else {
          if ((occupees_ + 1) * 2 > cles_.size()) agrandir();
          placer(cle(noeud, s), suivant);
        }
      }
      noeud = suivant;
    }
    return noeud;
  }

  std::uint32_t enfant(std::uint32_t noeud, char32_t symbole) const {
    if (noeud == kRacine && symbole < kRacineDirecte) return (*racine_)[symbole];
    const std::uint64_t k = cle(noeud, symbole);
    const std::size_t masque = cles_.size() - 1;
    for (std::size_t i = melange(k) & masque;; i = (i + 1) & masque) {
      if (cles_[i] == k) return valeurs_[i];
      if (cles_[i] == kVide) return kAucun;
    }
  }

  std::uint32_t nombre_de_noeuds() const { return nombre_; }

 private:
  static constexpr std::size_t kRacineDirecte = 0x3000;
  static constexpr std::uint64_t kVide = ~std::uint64_t{0};

  // Injective : un symbole tient sur 21 bits.
  static std::uint64_t cle(std::uint32_t noeud, char32_t symbole) {
    return (static_cast<std::uint64_t>(noeud) << 21) | static_cast<std::uint64_t>(symbole);
  }
  static std::size_t melange(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }

  void placer(std::uint64_t k, std::uint32_t v) {
    const std::size_t masque = cles_.size() - 1;
    std::size_t i = melange(k) & masque;
    while (cles_[i] != kVide) i = (i + 1) & masque;
    cles_[i] = k;
    valeurs_[i] = v;
    ++occupees_;
  }

  void agrandir() {
    std::vector<std::uint64_t> cles(cles_.size() * 2, kVide);
    std::vector<std::uint32_t> valeurs(cles.size(), 0);
    cles.swap(cles_);
    valeurs.swap(valeurs_);
    occupees_ = 0;
    for (std::size_t i = 0; i < cles.size(); ++i) {
      if (cles[i] != kVide) placer(cles[i], valeurs[i]);
    }
  }

  std::unique_ptr<std::array<std::uint32_t, kRacineDirecte>> racine_;
  std::vector<std::uint64_t> cles_;
  std::vector<std::uint32_t> valeurs_;
  std::size_t occupees_ = 0;
  std::uint32_t nombre_ = 1;
};

}  // namespace pseudonymisation::depseudonymisation
