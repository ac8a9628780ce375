// Barrière de destination des juges contextuels.
#include <gtest/gtest.h>

#include <memory>

#include "arbitre.hpp"
#include "conformite.hpp"

namespace a = pseudonymisation::arbitre;
namespace c = pseudonymisation::conformite;
using pseudonymisation::Erreur;
using pseudonymisation::Resultat;

namespace {

// Stub judge whose verdicts are fixed: only the destination given at construction varies, so a
// test's outcome depends on that value and not on any arbitration.
class Juge : public a::ArbitreContextuel {
 public:
  explicit Juge(a::DestinationJuge destination) : destination_(std::move(destination)) {}
  a::VerdictArbitre arbitrer(std::string_view, std::string_view) const override { return a::VerdictArbitre::Nom; }
  a::DestinationJuge destination() const override { return destination_; }
  std::vector<a::VerdictArbitre> arbitrer_lot(const std::vector<a::PassageArbitre>& p) const override {
    // One verdict per passage, so the batch keeps its size: three passages give three Nom, an
    // empty batch gives an empty vector.
    return std::vector<a::VerdictArbitre>(p.size(), a::VerdictArbitre::Nom);
  }
  a::SujetArbitrage sujet() const override { return a::SujetArbitrage::Mentions; }
  void declarer_avancement(std::size_t, std::size_t) const override {}

 private:
  a::DestinationJuge destination_;
};

class Prerequis : public c::PrerequisEnvoi {
 public:
  // Keeps a reference rather than a copy: the test hands the object over with its unique_ptr, yet
  // can still switch the outcome through its own variable.
  explicit Prerequis(const bool& reussit) : reussit_(reussit) {}
  Resultat<c::Attestation> attester() const override {
    if (reussit_) return c::Attestation{"hôte", "attestation-1"};
    return std::unexpected(Erreur::donnee_invalide("attestation périmée"));
  }

 private:
  const bool& reussit_;
};

// Full displayed text, with the "envoi bloqué : " prefix, because it is compared with affichage().
const char* const kNonDeclaree =
    "envoi bloqué : le juge des mentions ne déclare pas la destination des surfaces réelles qu'il reçoit (poste local "
    "ou endpoint déclaré par l'opérateur) : refusé — voir ArbitreContextuel::destination";
// Has no leading prefix, because it is passed to Erreur::envoi_bloque and compared as an error.
// The "envoi bloqué : " in the middle belongs to the nested cause, quoted after the dash.
const char* const kSansPrerequis =
    "le juge des constats envoie des surfaces réelles hors du poste : l'attestation de conformité doit être installée "
    "avant — envoi bloqué : aucun prérequis de conformité installé par l'hôte — aucune donnée réelle ne sort de la zone "
    "locale tant que l'hôte n'a pas appelé `conformite::installer_prerequis_envoi`";

// Chaque test tourne dans son propre processus sous ctest ; lancé d'un bloc,
// ce fichier garde l'ordre : l'emplacement n'est rempli qu'au dernier test.
TEST(BarriereDestination, EmplacementVide) {
  // Precondition of the whole test: with a prerequisite already installed, the remote judge below
  // would not get the missing-prerequisite message.
  ASSERT_EQ(c::prerequis_installe(), nullptr);
  for (const char* sujet : {"mentions", "constats"}) {
    // A local judge passes for both subjects while no prerequisite is installed.
    EXPECT_TRUE(a::refuser_destination_non_declaree(sujet, Juge(a::PosteLocal{})).has_value()) << sujet;
  }
  const auto muet = a::refuser_destination_non_declaree("mentions", Juge(a::NonDeclaree{}));
  ASSERT_FALSE(muet.has_value());
  EXPECT_EQ(muet.error().espece, Erreur::Espece::EnvoiBloque);
  EXPECT_EQ(muet.error().affichage(), kNonDeclaree);

  // Declaring the endpoint is not enough: the refusal now comes from the empty slot, and its text
  // names the subject passed in, here "constats".
  const auto distant = a::refuser_destination_non_declaree("constats", Juge(a::EndpointOperateur{"http://10.0.0.5:1234"}));
  ASSERT_FALSE(distant.has_value());
  EXPECT_EQ(distant.error(), Erreur::envoi_bloque(kSansPrerequis));
}

TEST(BarriereDestination, PrerequisInstalle) {
  bool reussit = true;
  ASSERT_TRUE(c::installer_prerequis_envoi(std::make_unique<Prerequis>(reussit)));
  // The same judge is used before and after the flag changes, so only the attestation can explain
  // the different result.
  const Juge distant(a::EndpointOperateur{"http://10.0.0.5:1234"});
  EXPECT_TRUE(a::refuser_destination_non_declaree("mentions", distant).has_value());
  EXPECT_TRUE(a::refuser_destination_non_declaree("constats", Juge(a::PosteLocal{})).has_value());

  // Un juge muet reste refusé, prérequis ou non.
  const auto muet = a::refuser_destination_non_declaree("mentions", Juge(a::NonDeclaree{}));
  ASSERT_FALSE(muet.has_value());
  EXPECT_EQ(muet.error().affichage(), kNonDeclaree);

  // L'échec de l'attestation est rapporté après le tiret.
  reussit = false;
  // The earlier success is not remembered: attestation is asked for again on this call.
  const auto refus = a::refuser_destination_non_declaree("mentions", distant);
  ASSERT_FALSE(refus.has_value());
  EXPECT_EQ(refus.error(), Erreur::envoi_bloque("le juge des mentions envoie des surfaces réelles hors du poste : "
                                                "l'attestation de conformité doit être installée avant — donnée "
                                                "invalide en base : attestation périmée"));
  reussit = true;
}

}  // namespace
