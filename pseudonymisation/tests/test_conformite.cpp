// Emplacement du prérequis de conformité : vide au départ, rempli une fois.
#include <gtest/gtest.h>

#include <memory>

#include "conformite.hpp"

namespace c = pseudonymisation::conformite;
using pseudonymisation::Resultat;

namespace {

class Prerequis : public c::PrerequisEnvoi {
 public:
  explicit Prerequis(std::string reference) : reference_(std::move(reference)) {}
  Resultat<c::Attestation> attester() const override { return c::Attestation{"hôte", reference_}; }

 private:
  std::string reference_;
};

TEST(Conformite, RempliUneSeuleFois) {
  EXPECT_EQ(c::prerequis_installe(), nullptr);
  EXPECT_FALSE(c::installer_prerequis_envoi(nullptr));
  EXPECT_EQ(c::prerequis_installe(), nullptr);

  EXPECT_TRUE(c::installer_prerequis_envoi(std::make_unique<Prerequis>("premier")));
  const c::PrerequisEnvoi* installe = c::prerequis_installe();
  ASSERT_NE(installe, nullptr);

  // Le second est refusé ; le premier reste en place.
  EXPECT_FALSE(c::installer_prerequis_envoi(std::make_unique<Prerequis>("second")));
  EXPECT_EQ(c::prerequis_installe(), installe);
  EXPECT_EQ(installe->attester()->reference, "premier");
}

}  // namespace
