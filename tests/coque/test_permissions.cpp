// Qui peut appeler quoi : notre origine a ses commandes `zozuda_` et les
// neuf commandes de la coquille dont la page se sert ; une autre origine n'a
// rien.
#include <gtest/gtest.h>

#include "permissions.hpp"

namespace {

using coque::permissions::Voie;

struct Cas {
  const char* nom;
  bool notre;
  Voie voie;
};

TEST(Permissions, TableDesAppels) {
  const Cas cas[] = {
      {"zozuda_etat", true, Voie::Application},
      {"zozuda_inconnue", true, Voie::Application},
      {"zozuda_etat", false, Voie::Refusee},
      {"plugin:event|listen", false, Voie::Refusee},
      {"plugin:event|listen", true, Voie::Coquille},
      {"plugin:event|unlisten", true, Voie::Coquille},
      {"plugin:dialog|open", true, Voie::Coquille},
      {"plugin:dialog|message", true, Voie::Coquille},
      {"plugin:updater|check", true, Voie::Coquille},
      {"plugin:updater|download_and_install", true, Voie::Coquille},
      {"plugin:process|restart", true, Voie::Coquille},
      {"plugin:window|close", true, Voie::Coquille},
      {"plugin:window|destroy", true, Voie::Coquille},
      // Le reste des commandes de la coquille n'est pas ouvert à la page.
      {"plugin:window|title", true, Voie::Refusee},
      {"plugin:window|set_title", true, Voie::Refusee},
      {"plugin:log|log", true, Voie::Refusee},
      {"plugin:process|exit", true, Voie::Refusee},
      {"plugin:opener|open_url", true, Voie::Refusee},
      {"plugin:updater|download", true, Voie::Refusee},
      {"plugin:event|emit", true, Voie::Refusee},
      {"plugin:window|close ", true, Voie::Refusee},
      {"plugin:Window|close", true, Voie::Refusee},
      {"plugin:", true, Voie::Refusee},
      {"etat", true, Voie::Inconnue},
      {"", true, Voie::Inconnue},
      {"Zozuda_etat", true, Voie::Inconnue},
      {"", false, Voie::Refusee},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.nom) + (c.notre ? " (notre origine)" : " (autre origine)"));
    EXPECT_EQ(coque::permissions::voie(c.nom, c.notre), c.voie);
  }
}

TEST(Permissions, Textes) {
  EXPECT_EQ(coque::permissions::texte_refus("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(coque::permissions::texte_inconnue("zozuda_x"), "Command zozuda_x not found");
}

}  // namespace
