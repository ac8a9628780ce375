// L'atelier des lecteurs isolés : un petit processus à un seul fil, né de
// l'exécutable lui-même (relancé, pas dupliqué) au premier lecteur isolé,
// qui fait naître les enfants à la place du processus appelant.
//
// Un fork du processus appelant, gros et à plusieurs fils, lui coûte cher :
// ses tables de pages sont copiées, et tant que l'enfant vit chaque page
// qu'un de ses fils écrit est recopiée en interrompant tous les cœurs. Né
// de l'atelier, l'enfant ne partage rien avec l'appelant, et aucun verrou
// qu'un autre fil tiendrait ne peut le bloquer.
//
// Le travail passe comme une fonction sans état de l'exécutable (son écart
// à une fonction de repère, le même dans l'atelier), l'entrée dans un
// fichier en mémoire, le texte rendu par un tube, comme d'un enfant direct.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion::atelier {

// Une fonction sans état de l'exécutable, appliquée dans l'enfant.
using Travail = Resultat<std::string> (*)(std::string_view entree, std::uint64_t parametre);

// Un enfant de l'atelier : le bout de lecture de son tube, et la voie par
// laquelle l'atelier dira comment il a fini (la fermer le fait tuer).
struct Enfant {
  int resultat = -1;
  int suivi = -1;
};

// Comment l'enfant a fini : son statut de `wait4`, et le processeur usé.
struct Fin {
  int statut = 0;
  std::chrono::microseconds calcul{0};
};

// L'enfant lancé, ou rien si l'atelier ne peut pas servir (il ne naît pas,
// ou le travail n'est pas dans l'exécutable) : l'appelant le fait alors
// naître lui-même. L'atelier mort entre deux appels renaît une fois.
std::optional<Enfant> lancer(Travail travail, std::string_view entree, std::uint64_t parametre,
                             std::chrono::seconds calcul);

// La fin de l'enfant dont le tube est fini, attendue jusqu'à `echeance` ;
// rien si l'atelier ne l'a pas dite. Ferme la voie du suivi.
std::optional<Fin> attendre(Enfant& enfant, std::chrono::steady_clock::time_point echeance);

// L'enfant n'est plus attendu : l'atelier le tue et le ramasse.
void abandonner(Enfant& enfant);

// La vie d'un enfant, qu'il soit né de l'atelier ou de l'appelant : ses
// bornes de mémoire et de calcul, puis le résultat de `travail` écrit sur
// `fd` (genre, taille, charge), puis la sortie.
[[noreturn]] void vivre_enfant(int fd, const std::function<Resultat<std::string>()>& travail,
                               std::chrono::seconds calcul);

// Sortie de l'enfant qui a usé sa borne de calcul.
inline constexpr int kSortieCalculEpuise = 124;

}  // namespace pseudonymisation::ingestion::atelier
