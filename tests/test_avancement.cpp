/*
 * Checks how progress calls become JSON events for the interface. VersInterface turns a call into
 * at most one "zozuda-avancement" event on the host it was given, and a recording host keeps those
 * events so that names and payloads can be compared exactly. Calls that carry nothing to show must
 * leave that record empty. A second host that throws on sending shows that a lost report never
 * disturbs the work it describes.
 */
#include "avancement.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "soutien/dossier_temporaire.hpp"
#include "soutien/harnais.hpp"

namespace application::avancement {
namespace {

using essais::HoteEnregistreur;

using Evenements = std::vector<std::pair<std::string, std::string>>;

// The expected record when exactly one event was sent; comparing the whole list also rules out a
// second one.
Evenements un(std::string charge) { return {{"zozuda-avancement", std::move(charge)}}; }

class Avancement : public ::testing::Test {
 protected:
  // The order of these members matters: the host is built on the folder's path and the sink on the
  // host.
  essais::DossierTemporaire tmp_{"avancement"};
  HoteEnregistreur hote_{tmp_.chemin()};
  VersInterface puits_{hote_};
};

// An empty plan sends nothing. A plan of two stages announces only the first, as rank 1 of 2.
TEST_F(Avancement, EtapesPrevues) {
  puits_.etapes_prevues({});
  EXPECT_TRUE(hote_.evenements().empty());
  const std::vector<std::string> etapes = {"a", "b"};
  puits_.etapes_prevues(etapes);
  EXPECT_EQ(hote_.evenements(), un(R"({"etape":"a","rang":1,"sur":2})"));
}

// Text marked as detail is withheld while its counts still go out, so a detail message, having no
// count, sends nothing. Counts are cut to 32 bits: 2^32 + 5 goes out as 5.
TEST_F(Avancement, ChaqueRapportEtSaCharge) {
  struct Cas {
    const char* nom;
    std::function<void(VersInterface&)> rapport;
    std::optional<std::string> charge;  // rien : aucun événement
  };
  const Cas cas[] = {
      {"étape nommée", [](VersInterface& p) { p.debut_etape(1, 3, "Lecture", false); },
       R"({"etape":"Lecture","rang":1,"sur":3})"},
      {"étape sans nom", [](VersInterface& p) { p.debut_etape(2, 4, "", false); }, R"({"rang":2,"sur":4})"},
      {"étape en détail", [](VersInterface& p) { p.debut_etape(2, 4, "interne", true); }, R"({"rang":2,"sur":4})"},
      {"avancement nu", [](VersInterface& p) { p.avancement(3, std::nullopt, "", false); }, R"({"fait":3})"},
      {"avancement complet", [](VersInterface& p) { p.avancement(3, 10, "  arbitrage : 3/10", false); },
       R"({"fait":3,"total":10,"apercu":"  arbitrage : 3/10"})"},
      {"avancement en détail", [](VersInterface& p) { p.avancement(3, 10, "technique", true); },
       R"({"fait":3,"total":10})"},
      {"message", [](VersInterface& p) { p.message("⚠ attention", false); }, R"({"apercu":"⚠ attention"})"},
      {"message vide", [](VersInterface& p) { p.message("", false); }, std::nullopt},
      {"message en détail", [](VersInterface& p) { p.message("annonce", true); }, std::nullopt},
      {"compte sur 32 bits", [](VersInterface& p) { p.debut_etape((1ull << 32) + 5, 7, "x", false); },
       R"({"etape":"x","rang":5,"sur":7})"},
  };
  for (const Cas& c : cas) {
    // A new host for each case, because recorded events pile up.
    HoteEnregistreur hote(tmp_.chemin());
    VersInterface puits(hote);
    c.rapport(puits);
    EXPECT_EQ(hote.evenements(), c.charge ? un(*c.charge) : Evenements{}) << c.nom;
  }
}

// Empty fields are left out of the JSON instead of being written as null, so an empty view gives
// "{}".
TEST_F(Avancement, EvenementDuLotEtVueVide) {
  envoyer_fichier(hote_, 1, 3, "a_lettre.txt");
  EXPECT_EQ(hote_.evenements(), un(R"({"fichier":1,"fichiers":3,"apercu":"Lecture de « a_lettre.txt »"})"));
  EXPECT_EQ(pseudonymisation::json::ecrire_compact(en_json(VueAvancement{})), "{}");
  const VueAvancement tout{1, 2, "e", 3, 4, 5, 6, "a"};
  EXPECT_EQ(pseudonymisation::json::ecrire_compact(en_json(tout)),
            R"({"fichier":1,"fichiers":2,"etape":"e","rang":3,"sur":4,"fait":5,"total":6,"apercu":"a"})");
}

// Une coquille qui ne sait pas envoyer : le rapport se perd, rien ne sort.
class HoteEnPanne final : public surface::HoteCommandes {
 public:
  std::expected<std::filesystem::path, std::string> dossier_donnees() const override { return "/nulle-part"; }
  // The one method that fails here; the exception has to be caught on the sending side.
  void emettre(std::string_view, const surface::Json&) override { throw std::runtime_error("fenêtre fermée"); }
  std::expected<void, std::string> ouvrir(const std::filesystem::path&) override { return {}; }
  std::expected<void, std::string> demarrer(const std::filesystem::path&, std::span<const std::string>) override {
    return {};
  }
};

// Covers all three ways in: a message, a progress count and the file event of a batch.
TEST(AvancementEnPanne, UnEnvoiRateEstTu) {
  HoteEnPanne hote;
  VersInterface puits(hote);
  EXPECT_NO_THROW(puits.message("texte", false));
  EXPECT_NO_THROW(puits.avancement(1, 2, "x", false));
  EXPECT_NO_THROW(envoyer_fichier(hote, 1, 1, "a.txt"));
}

}  // namespace
}  // namespace application::avancement
