// Un petit lot de fils pour les travaux d'un traitement qui ne dépendent
// que de ce qu'ils lisent : chaque tâche écrit sa propre place, si bien que
// le résultat ne dépend ni du nombre de fils ni de l'ordre où ils passent.
#pragma once

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace pseudonymisation::parallele {

// Les cœurs où le processus peut tourner (son affinité, que `taskset`
// restreint), au moins un ; à défaut, ceux de la machine.
inline std::size_t fils_de_la_machine() {
#if defined(__linux__)
  cpu_set_t permis;
  CPU_ZERO(&permis);
  if (sched_getaffinity(0, sizeof permis, &permis) == 0) {
    const int n = CPU_COUNT(&permis);
    if (n > 0) return static_cast<std::size_t>(n);
  }
#endif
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

// Un travail en trois temps sur des documents, en chaîne :
// - `avant(t, fil)` pour chaque tâche t de [0, document_de.size()), qui
//   appartient au document document_de[t] ;
// - `en_ordre(k)` pour chaque document k de [0, documents), sur le fil
//   appelant et dans l'ordre des documents, dès que ses tâches `avant` sont
//   faites ;
// - `apres(k, fil)` dès que `en_ordre(k)` est fait.
// Sur un fil, tout se fait sur le fil appelant ; sinon `fils` fils font
// `avant` puis `apres` pendant que le fil appelant fait `en_ordre`, si bien
// que la part en ordre ne laisse pas les autres attendre. Une exception
// arrête la distribution et repart du fil appelant, une fois tous les fils
// rejoints.
template <typename Avant, typename EnOrdre, typename Apres>
void en_chaine(std::size_t documents, const std::vector<std::size_t>& document_de, std::size_t fils, Avant&& avant,
               EnOrdre&& en_ordre, Apres&& apres) {
  const std::size_t taches = document_de.size();
  if (fils <= 1) {
    for (std::size_t t = 0; t < taches; ++t) avant(t, std::size_t{0});
    for (std::size_t k = 0; k < documents; ++k) {
      en_ordre(k);
      apres(k, std::size_t{0});
    }
    return;
  }
  std::mutex garde;
  std::condition_variable signal;
  // Sous `garde` : tâches `avant` restantes par document, documents passés
  // par `en_ordre`, arrêt et première exception.
  std::vector<std::size_t> restantes(documents, 0);
  for (const std::size_t d : document_de) ++restantes[d];
  std::size_t ordonnes = 0;
  std::atomic<bool> arret{false};
  std::exception_ptr premiere;
  const auto echouer = [&](std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> verrou(garde);
      if (!premiere) premiere = std::move(e);
      arret.store(true);
    }
    signal.notify_all();
  };
  // Les tâches `avant` sont distribuées toutes avant la première `apres` :
  // un fil qui attend `en_ordre(k)` ne retient aucune tâche dont k dépend.
  std::atomic<std::size_t> suivante{0};
  const auto travailler = [&](std::size_t fil) {
    while (!arret.load()) {
      const std::size_t i = suivante.fetch_add(1, std::memory_order_relaxed);
      if (i >= taches + documents) return;
      try {
        if (i < taches) {
          avant(i, fil);
          bool fini = false;
          {
            const std::lock_guard<std::mutex> verrou(garde);
            fini = --restantes[document_de[i]] == 0;
          }
          if (fini) signal.notify_all();
          continue;
        }
        const std::size_t k = i - taches;
        {
          std::unique_lock<std::mutex> verrou(garde);
          signal.wait(verrou, [&] { return arret.load() || ordonnes > k; });
          if (arret.load()) return;
        }
        apres(k, fil);
      } catch (...) {
        echouer(std::current_exception());
        return;
      }
    }
  };
  {
    std::vector<std::jthread> equipe;
    equipe.reserve(fils);
    for (std::size_t f = 0; f < fils; ++f) equipe.emplace_back(travailler, f);
    try {
      for (std::size_t k = 0; k < documents; ++k) {
        {
          std::unique_lock<std::mutex> verrou(garde);
          signal.wait(verrou, [&] { return arret.load() || restantes[k] == 0; });
          if (arret.load()) break;
        }
        en_ordre(k);
        {
          const std::lock_guard<std::mutex> verrou(garde);
          ordonnes = k + 1;
        }
        signal.notify_all();
      }
    } catch (...) {
      echouer(std::current_exception());
    }
  }
  if (premiere) std::rethrow_exception(premiere);
}

}  // namespace pseudonymisation::parallele
