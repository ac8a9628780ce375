// L'inventaire des identités par la commande de la page, sur un faux
// service de modèle : la liste proposée revient, l'avancement part vers la
// page, la source reste dans la session.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "soutien/harnais.hpp"
#include "soutien/serveur_modele.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::ServeurModele;
using Json = pseudonymisation::json::Json;

TEST(CommandesInventaire, LaListeProposeeRevientParLaCommande) {
  auto serveur = ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  // This is the default answer, so the test does not depend on how many questions the command puts
  // to the model.
  serveur->par_defaut(essais::Reponse::chat(
      R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": "f", "douteuses": []})"));
  Harnais h;
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  // The stream is a temporary closed at the end of the statement, so the text is on disk before
  // the command reads the folder.
  std::ofstream(dossier / "lettre.txt")
      << "Madame Léa Fontaine a reçu la lettre du notaire. Le dossier de Madame Léa Fontaine est complet ; "
         "la réunion aura lieu mardi à la mairie, et Madame Léa Fontaine y sera présente avec son conseil.\n";
  // The judge has to be registered before the inventory, because this is what directs the
  // questions to the fake server's endpoint.
  ASSERT_TRUE(h.invoquer("zozuda_juge_enregistrer",
                         R"({"juge":{"endpoint":")" + serveur->endpoint() + R"(","modele":"mistral-7b"}})"));
  const auto reponse = h.invoquer("zozuda_inventorier", R"({"chemin":)" + Json(dossier.string()).dump() + "}");
  ASSERT_TRUE(reponse.has_value()) << reponse.error();
  const Json vue = Json::parse(*reponse);
  EXPECT_EQ(vue["fichiers"], 1);
  EXPECT_EQ(vue["table_vide"], false);
  bool trouvee = false;
  for (const Json& e : vue["entrees"]) {
    // The search is by substring, so a form that keeps the title, such as "Madame Léa Fontaine",
    // counts as well.
    for (const Json& f : e["formes"]) trouvee |= f.get<std::string>().find("Léa Fontaine") != std::string::npos;
  }
  EXPECT_TRUE(trouvee) << vue.dump();
  // No command set the source beforehand: the inventory itself stored the folder it was given.
  EXPECT_EQ(h.contexte().etat.verrouiller()->chemin_source, dossier);
  EXPECT_FALSE(h.hote().evenements().empty()) << "l'avancement part vers la page";
}

}  // namespace
}  // namespace application::commandes
