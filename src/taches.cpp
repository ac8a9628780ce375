#include "taches.hpp"

#include <string>
#include <utility>

#include "avancement.hpp"
#include "campagne.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "reglages.hpp"

namespace application::taches {

namespace {

using surface::Arguments;
using surface::Commande;
using surface::Contexte;
using surface::Issue;
using surface::Json;
using surface::Reponse;
using surface::Sorte;

std::string rogne(std::string_view texte) { return std::string(pseudonymisation::unicode::rogner(texte)); }

bool blanc(const std::optional<std::string>& texte) {
  return !texte || pseudonymisation::unicode::rogner(*texte).empty();
}

// Les réglages pour un lot : rien quand aucun modèle n'est choisi.
std::expected<std::optional<vues::JugeLocal>, std::string> reglages_du_lot(const surface::HoteCommandes& hote) {
  auto juge = reglages::lire(hote);
  if (!juge) return std::unexpected(std::move(juge.error()));
  if (pseudonymisation::unicode::rogner(juge->modele).empty()) return std::optional<vues::JugeLocal>{};
  return std::optional<vues::JugeLocal>(std::move(*juge));
}

Reponse interrompu(std::string_view prefixe, std::string_view description) {
  return std::unexpected(std::string(prefixe) + std::string(description));
}

Issue preparer_traiter(Contexte& c, const Arguments& a, const TravailLot& travail) {
  auto chemin_brut = a.texte("chemin");
  if (!chemin_brut) return Reponse(std::unexpected(std::move(chemin_brut.error())));
  auto phrase = a.texte_optionnel("phrase");
  if (!phrase) return Reponse(std::unexpected(std::move(phrase.error())));

  const std::string chemin = rogne(*chemin_brut);
  if (chemin.empty()) return Reponse(std::unexpected("indiquez un fichier ou un dossier."));
  {
    auto session = c.etat.verrouiller();
    if (!blanc(*phrase)) {
      const std::string cle = rogne(**phrase);
      // La clé se vérifie avant d'être gardée : une mauvaise clé laisse la session telle quelle.
      if (session->chemin_table_paquet) {
        if (auto lue = paquet::lire_table_paquet(*session->chemin_table_paquet, cle); !lue) {
          return Reponse(std::unexpected(std::move(lue.error())));
        }
      }
      session->phrase = cle;
    }
    if (!session->chemin_source) {
      session->chemin_source = std::filesystem::path(chemin);
      if (auto lien = session->persister_lien(c.hote); !lien) return Reponse(std::unexpected(std::move(lien.error())));
    }
  }
  auto sources = traitement::lister_sources(chemin);
  if (!sources) return Reponse(std::unexpected(std::move(sources.error())));
  auto juge = reglages_du_lot(c.hote);
  if (!juge) return Reponse(std::unexpected(std::move(juge.error())));

  c.stop.baisser();
  return surface::Travail([travail, entree = EntreeLot{&c.hote, std::move(*sources), std::move(*juge), c.etat, c.stop, c.milieu}] {
    return travail(entree);
  });
}

Issue preparer_inventorier(Contexte& c, const Arguments& a, const TravailInventaire& travail) {
  auto chemin_brut = a.texte("chemin");
  if (!chemin_brut) return Reponse(std::unexpected(std::move(chemin_brut.error())));
  const std::string chemin = rogne(*chemin_brut);
  if (chemin.empty()) return Reponse(std::unexpected("choisissez un fichier ou un dossier."));
  {
    // La source se pose toujours, même quand l'inventaire ne part pas.
    auto session = c.etat.verrouiller();
    session->chemin_source = std::filesystem::path(chemin);
    if (auto lien = session->persister_lien(c.hote); !lien) return Reponse(std::unexpected(std::move(lien.error())));
  }
  auto juge = reglages::lire(c.hote);
  if (!juge) return Reponse(std::unexpected(std::move(juge.error())));
  if (pseudonymisation::unicode::rogner(juge->modele).empty()) return Reponse(std::unexpected(kSansAssistant));

  c.stop.baisser();
  return surface::Travail([travail, entree = EntreeInventaire{&c.hote, chemin, std::move(*juge), c.stop, c.milieu}] {
    return travail(entree);
  });
}

}  // namespace

Commande commande_traiter(TravailLot travail) {
  return {"zozuda_traiter", Sorte::Asynchrone,
          [travail = std::move(travail)](Contexte& c, const Arguments& a) { return preparer_traiter(c, a, travail); },
          [](std::string_view d) { return interrompu("traitement interrompu : ", d); }};
}

Commande commande_inventorier(TravailInventaire travail) {
  return {"zozuda_inventorier", Sorte::Asynchrone,
          [travail = std::move(travail)](Contexte& c, const Arguments& a) {
            return preparer_inventorier(c, a, travail);
          },
          [](std::string_view d) { return interrompu("inventaire interrompu : ", d); }};
}

Commande commande_juge_sonder() {
  return {"zozuda_juge_sonder", Sorte::Asynchrone,
          [](Contexte& c, const Arguments& a) -> Issue {
            auto endpoint = a.texte("endpoint");
            if (!endpoint) return Reponse(std::unexpected(std::move(endpoint.error())));
            // L'adresse part telle que tapée : la sonde juge elle-même du blanc.
            return surface::Travail([endpoint = std::move(*endpoint), milieu = c.milieu]() -> Reponse {
              return vues::en_json(reglages::sonder(endpoint, milieu));
            });
          },
          [](std::string_view) -> Reponse {
            return vues::en_json(vues::VueSonde{false, {}, "la vérification de l'assistant a été interrompue."});
          }};
}

Commande commande_juge_autodetect() {
  return {"zozuda_juge_autodetect", Sorte::Asynchrone,
          [](Contexte& c, const Arguments&) -> Issue {
            return surface::Travail([cibles = c.cibles, milieu = c.milieu]() -> Reponse {
              return vues::en_json(reglages::autodetecter(cibles, milieu));
            });
          },
          [](std::string_view) -> Reponse { return vues::en_json(vues::VueAutodetect{}); }};
}

Reponse travail_lot(EntreeLot entree) {
  auto session = entree.etat.verrouiller();
  if (!session->table_validee) return std::unexpected("confirmez les faux noms avant de créer les copies.");
  return std::unexpected("la création des copies n'est pas encore disponible dans cette version.");
}

Reponse travail_inventaire(EntreeInventaire e) {
  auto progression = std::make_shared<avancement::VersInterface>(*e.hote);
  auto vue = campagne::inventorier(e.chemin, e.juge.endpoint, e.juge.modele, e.juge.max_jetons, e.juge.effort,
                                   e.juge.paralleles, e.stop.drapeau(), progression, e.milieu);
  if (!vue) return std::unexpected(std::move(vue.error()));
  return vues::en_json(*vue);
}

std::vector<Commande> table_des_taches() {
  return {commande_inventorier(travail_inventaire), commande_juge_autodetect(), commande_juge_sonder(),
          commande_traiter(travail_lot)};
}

}  // namespace application::taches
