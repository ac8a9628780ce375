// Écriture d'une archive ZIP en mémoire, au-dessus de libzip.
//
// Les membres sont écrits dans l'ordre donné, sans entrée de dossier, tous
// compressés en Deflate niveau 6, datés du 1980-01-01 00:00:00, en mode
// 0644 de fichier ordinaire, sans chiffrement ni commentaire : les mêmes
// membres donnent toujours les mêmes octets. Un échec de libzip devient
// `LectureSource` "archive livrable : {}" et aucun octet partiel n'est rendu.
#pragma once

#include <string>
#include <vector>

#include "erreur.hpp"

namespace pseudonymisation::enveloppe {

// Un membre d'un paquet : nom ASCII à séparateurs "/", et ses octets.
struct MembrePaquet {
  std::string nom;
  std::string octets;

  bool operator==(const MembrePaquet&) const = default;
};

Resultat<std::string> zip_fichiers(const std::vector<MembrePaquet>& membres);

}  // namespace pseudonymisation::enveloppe
