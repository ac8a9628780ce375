// Plafond de taille des sources et lecture plafonnée d'un flux décompressé.
//
// Le plafond borne, chacun pour soi, la taille d'un fichier source, la
// longueur des octets confiés à l'extraction, ce que décompresse chaque
// membre d'archive et le texte qu'un lecteur produit (cellules, libellés et
// répétitions compris). Une valeur égale au plafond passe ; un octet de plus
// est refusé. Un flux n'est jamais lu au-delà du plafond + 1 octet.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t PLAFOND_OCTETS = 134217728;

// "source trop volumineuse : …" pour une taille au-delà du plafond.
Erreur source_trop_volumineuse(std::size_t taille);

// Lit au plus `taille` octets dans `tampon` ; 0 en fin de flux ; la
// description de l'échec sinon.
using LecteurFlux = std::function<std::expected<std::size_t, std::string>(char* tampon, std::size_t taille)>;

// Texte UTF-8 d'un membre d'archive. `budget` (au plus le plafond) est ce
// qu'il reste permis de décompresser à l'appelant ; le message de refus cite
// toujours le plafond. La taille est vérifiée avant l'UTF-8 : un caractère
// coupé par la limite ne masque jamais un dépassement.
Resultat<std::string> lire_sous_plafond(const LecteurFlux& flux, std::string_view nom,
                                        std::size_t budget = PLAFOND_OCTETS, std::size_t reserve = 0);

// "plus de … octets de texte extrait — fichier refusé" : un lecteur produit
// plus de texte que le plafond.
Erreur texte_extrait_trop_grand();

// Refus d'un lecteur à court de mémoire : "{quoi} : mémoire insuffisante …".
Erreur memoire_epuisee(std::string_view quoi);

// Un lecteur ou une bibliothèque à court de mémoire devant une entrée
// démesurée : le refus du lecteur `quoi`, jamais une panne.
template <typename F>
auto sous_garde_memoire(std::string_view quoi, F&& lire) -> decltype(lire()) {
  try {
    return lire();
  } catch (const std::bad_alloc&) {
    return echec(memoire_epuisee(quoi));
  } catch (const std::length_error&) {
    return echec(memoire_epuisee(quoi));
  }
}

// Compte le texte qu'un lecteur produit contre le plafond. Un petit fichier
// peut produire bien plus que lui-même (cellule partagée répétée, libellé
// recopié devant chaque cellule) : chaque ajout est compté avant d'être fait.
class CompteurTexte {
 public:
  explicit CompteurTexte(std::size_t plafond = PLAFOND_OCTETS) : plafond_(plafond) {}

  // Compte `n` octets de plus ; faux dès que le total passe le plafond, et
  // faux ensuite à chaque appel.
  [[nodiscard]] bool ajouter(std::size_t n) {
    if (depasse_ || n > plafond_ - total_) {
      depasse_ = true;
      return false;
    }
    total_ += n;
    return true;
  }
  bool depasse() const { return depasse_; }
  std::size_t total() const { return total_; }
  std::size_t plafond() const { return plafond_; }

 private:
  std::size_t plafond_;
  std::size_t total_ = 0;
  bool depasse_ = false;
};

}  // namespace pseudonymisation::ingestion
