// Petits gestes de fichiers partagés : tout lire, tout écrire malgré les
// interruptions, et vider un dossier sur le disque après un renommage (sans
// quoi le renommage peut ne pas survivre à une coupure).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pseudonymisation::fichiers {

// Le fichier entier ; l'erreur est le code errno.
std::expected<std::string, int> lire_tout(const std::filesystem::path& chemin);

// Écrit tous les octets, en reprenant après EINTR ou une écriture partielle.
// Renvoie 0, ou le code errno de l'échec.
int ecrire_tout(int fd, std::string_view octets);

// Vide sur le disque le dossier qui contient `chemin` (le dossier courant
// pour un chemin sans dossier). Un échec est tu : le contenu est déjà en place.
void synchroniser_dossier_de(const std::filesystem::path& chemin);

}  // namespace pseudonymisation::fichiers
