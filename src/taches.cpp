/*
 * Builds the commands that do slow work for the page and supplies the application's own work for
 * the lot and the inventory. A lot or inventory handler has two halves: a preparation that reads
 * arguments, updates or checks settings and lowers the stop flag last, then a closure that a
 * blocking thread runs later. The closure owns its inputs because the arguments die with the
 * preparation. Lot work holds the session lock from start to end, whereas the inventory and the
 * two assistant probes run without it. The probes also leave the stop flag as it is.
 */
#include "taches.hpp"

#include <string>
#include <utility>

#include "avancement.hpp"
#include "campagne.hpp"
#include "lot.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/ingestion/pdf.hpp"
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

using pseudonymisation::unicode::rogne;

// Le milieu du client pour un travail : ses requêtes à l'assistant
// s'arrêtent quand `arret` le dit.
client_local::Milieu avec_arret(client_local::Milieu milieu, std::function<bool()> arret) {
  // The milieu came in by value, so replacing its stop predicate leaves the one in the context
  // unchanged for the next command.
  milieu.arret = std::move(arret);
  return milieu;
}

// Absent and blank-only texts both count as blank, so a caller may dereference the optional once
// this returns false.
bool blanc(const std::optional<std::string>& texte) {
  return !texte || pseudonymisation::unicode::rogner(*texte).empty();
}

// Les réglages pour un lot : rien quand aucun modèle n'est choisi.
std::expected<std::optional<vues::JugeLocal>, std::string> reglages_du_lot(const surface::HoteCommandes& hote) {
  // Two levels of result: the outer error means the settings could not be read, while an empty
  // inner optional means no model is chosen, which is not a failure. A model name of three spaces
  // gives the empty optional, and the lot goes on without an assistant.
  auto juge = reglages::lire(hote);
  if (!juge) return std::unexpected(std::move(juge.error()));
  if (pseudonymisation::unicode::rogner(juge->modele).empty()) return std::optional<vues::JugeLocal>{};
  return std::optional<vues::JugeLocal>(std::move(*juge));
}

Reponse en_reponse(lot::Issue<vues::VueLot> issue) {
  if (!issue) return std::unexpected(std::move(issue.error()));
  return vues::en_json(*issue);
}

Reponse interrompu(std::string_view prefixe, std::string_view description) {
  return std::unexpected(std::string(prefixe) + std::string(description));
}

// A refusal after the session block does not undo it: if listing the sources fails, the key and
// source path just set stay in the session.
Issue preparer_traiter(Contexte& c, const Arguments& a, const TravailLot& travail) {
  auto chemin_brut = a.texte("chemin");
  if (!chemin_brut) return Reponse(std::unexpected(std::move(chemin_brut.error())));
  auto phrase = a.texte_optionnel("phrase");
  if (!phrase) return Reponse(std::unexpected(std::move(phrase.error())));

  const std::string chemin = rogne(*chemin_brut);
  if (chemin.empty()) return Reponse(std::unexpected("indiquez un fichier ou un dossier."));
  {
    // The inner block ends the lock before the sources are listed and the settings read, so that
    // disk work does not hold up other users of the session.
    auto session = c.etat.verrouiller();
    if (!blanc(*phrase)) {
      const std::string cle = rogne(**phrase);
      // La clé se vérifie avant d'être gardée : une mauvaise clé laisse la session telle quelle.
      if (session->chemin_table_paquet) {
        // The table read here is thrown away; what counts is whether the key opens it. With no
        // packet table in the session there is nothing to test against, and the key is kept as
        // given.
        if (auto lue = paquet::lire_table_paquet(*session->chemin_table_paquet, cle); !lue) {
          return Reponse(std::unexpected(std::move(lue.error())));
        }
      }
      session->phrase = cle;
    }
    // A source already set is left alone. The lot still runs on the path of this call, which
    // travels separately in the work's input.
    if (!session->chemin_source) {
      session->chemin_source = std::filesystem::path(chemin);
      if (auto lien = session->persister_lien(c.hote); !lien) return Reponse(std::unexpected(std::move(lien.error())));
    }
  }
  auto sources = traitement::lister_sources(chemin);
  if (!sources) return Reponse(std::unexpected(std::move(sources.error())));
  auto juge = reglages_du_lot(c.hote);
  if (!juge) return Reponse(std::unexpected(std::move(juge.error())));

  // Placed after the last possible refusal, so that a call which starts nothing cannot cancel a
  // stop meant for work in progress. The count taken at arrival lets a stop requested during the
  // preparation still apply.
  c.stop.baisser(a.levees_a_l_appel());
  // A std::function needs copyable captures, and they are const inside this lambda, so the work
  // receives its own copy of the input.
  return surface::Travail([travail, entree = EntreeLot{&c.hote, std::move(*sources), std::move(*juge), c.etat, c.stop,
                                                       avec_arret(c.milieu, c.stop.arret()),
                                                       std::filesystem::path(chemin), c.horloge, c.fils, c.vague_octets}] {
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
    // Replaces any earlier source, unlike the lot, which fills in a missing one.
    session->chemin_source = std::filesystem::path(chemin);
    if (auto lien = session->persister_lien(c.hote); !lien) return Reponse(std::unexpected(std::move(lien.error())));
  }
  auto juge = reglages::lire(c.hote);
  if (!juge) return Reponse(std::unexpected(std::move(juge.error())));
  // A lot can run without a model but an inventory cannot, so a blank name ends here, before the
  // flag is touched.
  if (pseudonymisation::unicode::rogner(juge->modele).empty()) return Reponse(std::unexpected(kSansAssistant));

  c.stop.baisser(a.levees_a_l_appel());
  return surface::Travail([travail, entree = EntreeInventaire{&c.hote, chemin, std::move(*juge), c.stop,
                                                               avec_arret(c.milieu, c.stop.arret())}] {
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

// The address is not trimmed or checked here. Because this command does not lower the flag, its
// stop predicate is built from the count of stops at arrival, so that a stop left over from
// earlier work can be told from a new one.
Commande commande_juge_sonder() {
  return {"zozuda_juge_sonder", Sorte::Sonde,
          [](Contexte& c, const Arguments& a) -> Issue {
            auto endpoint = a.texte("endpoint");
            if (!endpoint) return Reponse(std::unexpected(std::move(endpoint.error())));
            // L'adresse part telle que tapée : la sonde juge elle-même du blanc.
            return surface::Travail([endpoint = std::move(*endpoint),
                                     milieu = avec_arret(c.milieu, c.stop.arret_a_venir(a.levees_a_l_appel()))]() -> Reponse {
              return vues::en_json(reglages::sonder(endpoint, milieu));
            });
          },
          [](std::string_view) -> Reponse {
            // The interruption is answered as an ordinary probe result with a false first field,
            // not as a command error, so the page handles it like any other probe outcome.
            return vues::en_json(vues::VueSonde{false, {}, "la vérification de l'assistant a été interrompue."});
          }};
}

Commande commande_juge_autodetect() {
  return {"zozuda_juge_autodetect", Sorte::Sonde,
          [](Contexte& c, const Arguments& a) -> Issue {
            // The targets are copied into the closure, which therefore reads nothing from the
            // context when it runs.
            return surface::Travail([cibles = c.cibles,
                                     milieu = avec_arret(c.milieu, c.stop.arret_a_venir(a.levees_a_l_appel()))]() -> Reponse {
              return vues::en_json(reglages::autodetecter(cibles, milieu));
            });
          },
          [](std::string_view) -> Reponse { return vues::en_json(vues::VueAutodetect{}); }};
}

Reponse travail_lot(EntreeLot entree) {
  const lot::Execution execution{entree.hote,    std::move(entree.juge), entree.stop, std::move(entree.milieu),
                                 entree.horloge, entree.fils,            entree.vague_octets};
  // Held until the lot returns, so commands that need the session wait for the whole lot. A stop
  // request still gets through because it acts on the shared flag without this lock.
  auto session = entree.etat.verrouiller();
  return en_reponse(lot::lancer(*session, entree.chemin, std::move(entree.sources), execution));
}

Commande commande_trancher_hotes() {
  return {"zozuda_trancher_hotes", Sorte::Asynchrone,
          [](Contexte& c, const Arguments& a) -> Issue {
            auto decisions = a.liste<vues::DecisionHoteSaisie>("decisions", vues::lire_decision_hote);
            if (!decisions) return Reponse(std::unexpected(std::move(decisions.error())));
            // Settings are read again at each resumption, so a model changed while the lot was
            // paused takes effect here.
            auto juge = reglages_du_lot(c.hote);
            if (!juge) return Reponse(std::unexpected(std::move(juge.error())));
            c.stop.baisser(a.levees_a_l_appel());
            // The closure keeps a pointer to the context instead of a copy. The surface declares
            // its context before its thread queues, so the queues finish their work and are
            // destroyed first, and the pointer outlives the closure.
            return surface::Travail([decisions = std::move(*decisions), c = &c,
                                     execution = lot::Execution{&c.hote, std::move(*juge), c.stop,
                                                                avec_arret(c.milieu, c.stop.arret()),
                                                                c.horloge, c.fils, c.vague_octets}]() -> Reponse {
              // Locked in the work and not in the preparation, so a preparation thread does not
              // sit waiting behind a running lot.
              auto session = c->etat.verrouiller();
              return en_reponse(lot::trancher_hotes(*session, decisions, execution));
            });
          },
          [](std::string_view d) { return interrompu("traitement interrompu : ", d); }};
}

Commande commande_trancher() {
  return {"zozuda_trancher", Sorte::Asynchrone,
          [](Contexte& c, const Arguments& a) -> Issue {
            auto verdicts = a.liste<vues::VerdictSaisi>("verdicts", vues::lire_verdict_saisi);
            if (!verdicts) return Reponse(std::unexpected(std::move(verdicts.error())));
            auto juge = reglages_du_lot(c.hote);
            if (!juge) return Reponse(std::unexpected(std::move(juge.error())));
            // Resolved during preparation so that a failure is answered before the flag is lowered
            // and any work is queued.
            auto chemin_table = commandes::chemin_table(c.hote);
            if (!chemin_table) return Reponse(std::unexpected(std::move(chemin_table.error())));
            c.stop.baisser(a.levees_a_l_appel());
            return surface::Travail([verdicts = std::move(*verdicts), chemin_table = std::move(*chemin_table), c = &c,
                                     execution = lot::Execution{&c.hote, std::move(*juge), c.stop,
                                                                avec_arret(c.milieu, c.stop.arret()),
                                                                c.horloge, c.fils, c.vague_octets}]() -> Reponse {
              auto session = c->etat.verrouiller();
              return en_reponse(lot::trancher(*session, verdicts, chemin_table, execution));
            });
          },
          [](std::string_view d) { return interrompu("traitement interrompu : ", d); }};
}

Reponse travail_inventaire(EntreeInventaire e) {
  // It has a name so that it lives until the function returns; an unnamed temporary would end on
  // this line, before the inventory starts. The same stop also reaches the inventory through the
  // flag and through the milieu used for assistant requests.
  const pseudonymisation::ingestion::PorteeArret portee(e.stop.arret());
  auto progression = std::make_shared<avancement::VersInterface>(*e.hote);
  auto vue = campagne::inventorier(e.chemin, e.juge.endpoint, e.juge.modele, e.juge.max_jetons, e.juge.effort,
                                   e.juge.paralleles, e.stop.drapeau(), progression, e.milieu);
  if (!vue) return std::unexpected(std::move(vue.error()));
  return vues::en_json(*vue);
}

// Entries are in alphabetical order of command name; a new one goes in its place.
std::vector<Commande> table_des_taches() {
  return {commande_inventorier(travail_inventaire), commande_juge_autodetect(), commande_juge_sonder(),
          commande_traiter(travail_lot), commande_trancher(), commande_trancher_hotes()};
}

}  // namespace application::taches
