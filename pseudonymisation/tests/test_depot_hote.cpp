// Le contrat de DepotHote, tenu par le dépôt en mémoire des essais.
#include <gtest/gtest.h>

#include "soutien/contrat_depot_hote.hpp"
#include "soutien/depot_memoire.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::modele;
using essais::DepotMemoire;

namespace {

// Gives the typed contract suite one access point: depot() hands out the DepotHote interface to
// act on, while the other methods read the in-memory store behind it.
class BancMemoire {
 public:
  DepotHote& depot() { return depot_; }
  // L'état persisté et le nombre de persistances : un échec n'en ajoute pas.
  std::string trace_persistee() const {
    // The count is joined to the state, so two traces differ even when a persistence rewrites
    // identical content.
    return depot_.etat_persiste() + "\n#" + std::to_string(depot_.nombre_persistances());
  }
  void faire_echouer_persistance() { depot_.faire_echouer_persistance(1000); }
  void retablir_persistance() { depot_.faire_echouer_persistance(0); }
  std::vector<DocumentIngere> documents() const { return depot_.documents(); }
  std::vector<Zozudanymisation> pseudonymisations() const { return depot_.pseudonymisations(); }
  std::vector<EntreeEnvoi> journal() const { return depot_.journal(); }

 private:
  // The clock is a function returning a fixed date, which keeps dated content identical from run
  // to run.
  DepotMemoire depot_{[] { return std::string(essais::contrat::kDate); }};
};

}  // namespace

namespace pseudonymisation::essais::contrat {
INSTANTIATE_TYPED_TEST_SUITE_P(Memoire, ContratDepotHote, ::testing::Types<BancMemoire>);
}  // namespace pseudonymisation::essais::contrat

TEST(Horodatage, FractionLaPlusCourteExacte) {
  using namespace std::chrono;
  const sys_days jour = 2024y / May / 6;
  const auto base = jour + 7h + 8min + 9s;
  EXPECT_EQ(essais::horodatage_utc(base), "2024-05-06T07:08:09+00:00");
  // The fraction grows by groups of three digits: 120 ms gives .120, not .12, and a whole second
  // gives none.
  EXPECT_EQ(essais::horodatage_utc(base + 120ms), "2024-05-06T07:08:09.120+00:00");
  EXPECT_EQ(essais::horodatage_utc(base + 1us), "2024-05-06T07:08:09.000001+00:00");
  EXPECT_EQ(essais::horodatage_utc(base + 1ns), "2024-05-06T07:08:09.000000001+00:00");
}
