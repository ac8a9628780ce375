#include "ingestion/plafond.hpp"

#include <algorithm>

#include "ingestion/decodage.hpp"

namespace pseudonymisation::ingestion {

Erreur source_trop_volumineuse(std::size_t taille) {
  return Erreur::lecture_source("source trop volumineuse : " + std::to_string(taille) + " octets, plafond " +
                                std::to_string(PLAFOND_OCTETS) + " octets (128 Mio)");
}

Erreur texte_extrait_trop_grand() {
  return Erreur::lecture_source("plus de " + std::to_string(PLAFOND_OCTETS) +
                                " octets de texte extrait — fichier refusé (source piégée ou corrompue probable)");
}

Erreur memoire_epuisee(std::string_view quoi) {
  return Erreur::lecture_source(std::string(quoi) +
                                " : mémoire insuffisante pour lire ce document — fichier refusé");
}

Resultat<std::string> lire_sous_plafond(const LecteurFlux& flux, std::string_view nom, std::size_t budget,
                                        std::size_t reserve) {
  budget = std::min(budget, PLAFOND_OCTETS);
  const std::size_t limite = budget + 1;
  std::string octets;
  octets.reserve(std::min(reserve, limite));
  // Lu par blocs et ajouté : un membre qui tient dans sa réserve n'est
  // jamais recopié en grandissant.
  constexpr std::size_t kBloc = 1 << 16;
  char bloc[kBloc];
  while (octets.size() < limite) {
    const std::size_t demande = std::min(kBloc, limite - octets.size());
    auto lu = flux(bloc, demande);
    if (!lu) return echec(Erreur::lecture_source(std::string(nom) + " : " + lu.error()));
    octets.append(bloc, std::min(*lu, demande));
    if (*lu == 0) break;
  }
  if (octets.size() > budget)
    return echec(Erreur::lecture_source(std::string(nom) + " : plus de " + std::to_string(PLAFOND_OCTETS) +
                                        " octets décompressés — fichier refusé (bombe de décompression probable)"));
  if (const auto pos = premier_utf8_invalide(octets))
    return echec(Erreur::lecture_source(std::string(nom) + " : " + decrire_utf8_invalide(octets, *pos)));
  // Une réserve bien plus grande que le membre (une taille annoncée fausse,
  // un petit membre lu sans réserve) ne reste pas allouée ; un grand membre
  // qui remplit la sienne n'est pas recopié pour quelques octets.
  if (octets.capacity() - octets.size() >= std::max(octets.size(), kBloc)) octets.shrink_to_fit();
  return octets;
}

}  // namespace pseudonymisation::ingestion
