// Petits gestes d'écriture durable partagés par les écrivains de fichiers :
// tout écrire malgré les interruptions, et vider un dossier sur le disque
// après un renommage (sans quoi le renommage peut ne pas survivre à une coupure).
#pragma once

#include <filesystem>
#include <string_view>

namespace pseudonymisation::fichiers {

// Écrit tous les octets, en reprenant après EINTR ou une écriture partielle.
// Renvoie 0, ou le code errno de l'échec.
int ecrire_tout(int fd, std::string_view octets);

// Vide sur le disque le dossier qui contient `chemin` (le dossier courant
// pour un chemin sans dossier). Un échec est tu : le contenu est déjà en place.
void synchroniser_dossier_de(const std::filesystem::path& chemin);

}  // namespace pseudonymisation::fichiers
