// Le travail en chaîne : chaque temps d'un document vient après le
// précédent, la part en ordre passe sur le fil appelant dans l'ordre des
// documents, chaque tâche une seule fois, quel que soit le nombre de fils ;
// une exception de n'importe quel temps repart du fil appelant sans rien
// laisser attendre.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "parallele.hpp"

using namespace pseudonymisation;

namespace {

// Les tâches `avant` de chaque document ; un document peut n'en avoir aucune.
std::vector<std::size_t> taches_par_document(std::size_t documents, unsigned graine) {
  std::vector<std::size_t> document_de;
  for (std::size_t k = 0; k < documents; ++k) {
    const std::size_t n = (k * 7 + graine) % 5;  // 0 à 4
    for (std::size_t i = 0; i < n; ++i) document_de.push_back(k);
  }
  return document_de;
}

}  // namespace

TEST(EnChaine, ChaqueTempsApresLePrecedentEtLOrdreSurLeFilAppelant) {
  struct Cas {
    std::size_t documents;
    unsigned graine;
  };
  const Cas cas[] = {{0, 0}, {1, 0}, {1, 1}, {5, 3}, {40, 2}, {200, 4}};
  for (const std::size_t fils : {1u, 2u, 3u, 8u}) {
    for (const Cas& c : cas) {
      SCOPED_TRACE("fils " + std::to_string(fils) + ", documents " + std::to_string(c.documents));
      const std::vector<std::size_t> document_de = taches_par_document(c.documents, c.graine);
      std::vector<std::size_t> restantes(c.documents, 0);
      for (const std::size_t d : document_de) ++restantes[d];
      const auto avant_faits = std::make_unique<std::atomic<int>[]>(document_de.size());
      const auto restantes_vues = std::make_unique<std::atomic<std::size_t>[]>(c.documents);
      const auto ordonnes = std::make_unique<std::atomic<int>[]>(c.documents);
      const auto apres_faits = std::make_unique<std::atomic<int>[]>(c.documents);
      std::atomic<int> fautes{0};
      std::vector<std::size_t> ordre;
      const std::thread::id appelant = std::this_thread::get_id();
      parallele::en_chaine(
          c.documents, document_de, fils,
          [&](std::size_t t, std::size_t fil) {
            if (fil >= fils) ++fautes;
            avant_faits[t].fetch_add(1);
            restantes_vues[document_de[t]].fetch_add(1);
          },
          [&](std::size_t k) {
            if (std::this_thread::get_id() != appelant) ++fautes;
            if (restantes_vues[k].load() != restantes[k]) ++fautes;  // une tâche de k pas encore faite
            ordre.push_back(k);
            ordonnes[k].fetch_add(1);
          },
          [&](std::size_t k, std::size_t fil) {
            if (fil >= fils) ++fautes;
            if (ordonnes[k].load() != 1) ++fautes;
            apres_faits[k].fetch_add(1);
          });
      EXPECT_EQ(fautes.load(), 0);
      for (std::size_t t = 0; t < document_de.size(); ++t) EXPECT_EQ(avant_faits[t].load(), 1) << "tâche " << t;
      for (std::size_t k = 0; k < c.documents; ++k) EXPECT_EQ(apres_faits[k].load(), 1) << "document " << k;
      std::vector<std::size_t> attendu(c.documents);
      for (std::size_t k = 0; k < c.documents; ++k) attendu[k] = k;
      EXPECT_EQ(ordre, attendu);
    }
  }
}

TEST(EnChaine, UneExceptionDeChaqueTempsRepartDuFilAppelant) {
  enum class Temps { avant, en_ordre, apres };
  const std::vector<std::size_t> document_de = taches_par_document(30, 1);
  for (const std::size_t fils : {1u, 4u, 8u}) {
    for (const Temps temps : {Temps::avant, Temps::en_ordre, Temps::apres}) {
      SCOPED_TRACE("fils " + std::to_string(fils) + ", temps " + std::to_string(static_cast<int>(temps)));
      const std::size_t document_fautif = document_de[document_de.size() / 2];
      std::atomic<int> fautif_ordonne{0};
      EXPECT_THROW(parallele::en_chaine(
                       30, document_de, fils,
                       [&](std::size_t t, std::size_t) {
                         if (temps == Temps::avant && t == document_de.size() / 2) throw std::runtime_error("avant");
                       },
                       [&](std::size_t k) {
                         if (k == document_fautif) ++fautif_ordonne;
                         if (temps == Temps::en_ordre && k == 12) throw std::runtime_error("en ordre");
                       },
                       [&](std::size_t k, std::size_t) {
                         if (temps == Temps::apres && k == 7) throw std::runtime_error("après");
                       }),
                   std::runtime_error);
      // Un document dont une tâche a échoué ne passe jamais par la part en
      // ordre.
      if (temps == Temps::avant) {
        EXPECT_EQ(fautif_ordonne.load(), 0);
      }
    }
  }
}
