// Le redémarrage du programme. Le chemin de l'exécutable et les arguments
// sont relevés au démarrage : après une mise à jour, le lien du processus
// vers son exécutable nomme l'ancien fichier, remplacé.
//
// `redemarrer`, dans cet ordre : lève l'interrupteur et attend la fin du
// travail en cours, rend le verrou du dossier de données, puis lance le
// chemin relevé avec les arguments relevés. Le nouveau processus n'est pas
// notre enfant et n'hérite d'aucun descripteur ; à l'appelant de finir
// ensuite le processus (code 0).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace coque {

struct Lancement {
  std::filesystem::path chemin;        // l'exécutable, chemin réel
  std::vector<std::string> arguments;  // sans le nom du programme
};

// Lu dans /proc/self : à appeler au démarrage, avant toute mise à jour.
std::expected<Lancement, std::string> lancement_du_processus();

struct Redemarrage {
  Lancement lancement;
  std::function<void()> arreter_travaux;  // l'interrupteur levé, rend la main quand le travail a fini
  std::function<void()> liberer_verrou;
};

inline constexpr std::string_view kRedemarrageRate = "le programme n'a pas pu redémarrer : relancez-le à la main.";

// Le nouveau processus reçoit cette marque dans son environnement.
inline constexpr char kVariableRedemarrage[] = "CALVENDRE_REDEMARRAGE";

std::expected<void, std::string> redemarrer(const Redemarrage& redemarrage);

// Vrai quand ce processus est celui qu'un redémarrage vient de lancer ; la
// marque est effacée au premier appel (à faire au démarrage, avant tout
// autre fil), si bien que les programmes lancés ensuite ne la voient pas.
bool apres_redemarrage();

}  // namespace coque
