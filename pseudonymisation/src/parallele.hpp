// Un petit lot de fils pour les travaux d'un traitement qui ne dépendent
// que de ce qu'ils lisent : chaque tâche écrit sa propre place, si bien que
// le résultat ne dépend ni du nombre de fils ni de l'ordre où ils passent.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pseudonymisation::parallele {

// Les cœurs de la machine, au moins un.
inline std::size_t fils_de_la_machine() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// 0 : les cœurs de la machine.
inline std::size_t fils_effectifs(std::size_t demandes) { return demandes == 0 ? fils_de_la_machine() : demandes; }

// Appelle `tache(k, fil)` pour chaque k de [0, taches), sur au plus `fils`
// fils (le fil appelant compris) ; `fil` est dans [0, fils). Une exception
// d'une tâche arrête la distribution et repart du fil appelant, une fois
// tous les fils rejoints.
template <typename Tache>
void pour_chaque(std::size_t taches, std::size_t fils, Tache&& tache) {
  fils = std::max<std::size_t>(1, std::min(fils, taches));
  if (fils <= 1) {
    for (std::size_t k = 0; k < taches; ++k) tache(k, std::size_t{0});
    return;
  }
  std::atomic<std::size_t> suivante{0};
  std::atomic<bool> arret{false};
  std::exception_ptr premiere;
  std::mutex garde;
  const auto travailler = [&](std::size_t fil) {
    while (!arret.load(std::memory_order_relaxed)) {
      const std::size_t k = suivante.fetch_add(1, std::memory_order_relaxed);
      if (k >= taches) return;
      try {
        tache(k, fil);
      } catch (...) {
        const std::lock_guard<std::mutex> verrou(garde);
        if (!premiere) premiere = std::current_exception();
        arret.store(true, std::memory_order_relaxed);
      }
    }
  };
  {
    std::vector<std::jthread> equipe;
    equipe.reserve(fils - 1);
    for (std::size_t f = 1; f < fils; ++f) equipe.emplace_back(travailler, f);
    travailler(0);
  }
  if (premiere) std::rethrow_exception(premiere);
}

}  // namespace pseudonymisation::parallele
