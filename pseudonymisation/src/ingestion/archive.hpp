// Archive ZIP ouverte en mémoire, en lecture seule, au-dessus de libzip.
//
// Les noms des membres sont rendus octet pour octet, sans conversion de
// page de code. Chaque membre se lit par `lire_sous_plafond` : ce qu'il
// décompresse reste sous le plafond, quelle que soit la taille annoncée par
// l'en-tête. Les descriptions d'échec sont celles de libzip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "erreur.hpp"
#include "ingestion/plafond.hpp"

struct zip;
struct zip_file;

namespace pseudonymisation::ingestion {

class ArchiveZip {
 public:
  // Les octets doivent survivre à l'archive.
  static std::expected<ArchiveZip, std::string> ouvrir(std::string_view octets);

  std::uint64_t nombre_membres() const;
  std::string_view nom(std::uint64_t index) const;
  // Index du membre de ce nom exact (casse comprise), ou la description de l'échec.
  std::expected<std::uint64_t, std::string> chercher(std::string_view nom) const;

  class Membre {
   public:
    // Texte du membre sous le budget donné (voir lire_sous_plafond).
    Resultat<std::string> lire(std::string_view nom, std::size_t budget = PLAFOND_OCTETS);

   private:
    friend class ArchiveZip;
    struct Fermeture {
      void operator()(zip_file* f) const;
    };
    std::unique_ptr<zip_file, Fermeture> fichier_;
    std::uint64_t taille_annoncee_ = 0;
  };

  // Ouvre le membre, ou rend la description de l'échec.
  std::expected<Membre, std::string> ouvrir_membre(std::uint64_t index) const;

 private:
  struct Fermeture {
    void operator()(zip* z) const;
  };
  std::unique_ptr<zip, Fermeture> archive_;
};

}  // namespace pseudonymisation::ingestion
