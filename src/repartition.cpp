/*
 * Fills a command table up to a fixed list of names, so that a known name without its own handler
 * still gets an answer. `formes()` is the single source: it gives `kNoms` its names, `lire_tout`
 * the arguments to check and `en_attente` the kind of each command. `table_complete` starts from
 * the surface's table, adds the menu command, lets `commandes_en_attente` work out what remains,
 * then sorts by name. The waiting handlers keep references into the table of `formes()`, which
 * therefore has to outlive them.
 */
#include "repartition.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "vues.hpp"

namespace application::repartition {

namespace {

using surface::Arguments;
using surface::Commande;
using surface::Contexte;
using surface::Issue;
using surface::Json;
using surface::Reponse;
using surface::Sorte;
namespace json = pseudonymisation::json;

// Les sortes d'argument : texte, texte optionnel, booléen, liste
// d'entrées saisies, liste d'objets, réglages de l'assistant.
enum class Lecture { Texte, Optionnel, Booleen, Entrees, Objets, Juge };

// One row per command. The order of `arguments` counts: `lire_tout` stops at the first bad one, so
// it decides which error is reported when several are wrong.
struct Forme {
  std::string_view nom;
  Sorte sorte;
  std::vector<std::pair<std::string_view, Lecture>> arguments;
};

// Takes the keys from `menu::kClesEtat`, so the waiting form and `commande_menu_etat` check the
// same keys in the same order.
std::vector<std::pair<std::string_view, Lecture>> booleens_du_menu() {
  std::vector<std::pair<std::string_view, Lecture>> cles;
  for (std::string_view cle : menu::kClesEtat) cles.emplace_back(cle, Lecture::Booleen);
  return cles;
}

// Les commandes qui prennent la session vont sur son fil ; les autres
// synchrones, sur le second.
const std::vector<Forme>& formes() {
  // Built once, on the first call, and never changed, which keeps the row addresses valid for the
  // lambdas of `en_attente`. Rows have to stay in name order, because `kNoms` copies them by
  // index.
  static const std::vector<Forme> table = {
      {"zozuda_attester", Sorte::Synchrone,
       {{"chemin", Lecture::Texte}, {"phrase", Lecture::Texte}, {"confirmation", Lecture::Texte},
        {"indice", Lecture::Optionnel}}},
      {"zozuda_charger_paquet", Sorte::Synchrone, {{"chemin", Lecture::Texte}, {"phrase", Lecture::Texte}}},
      {"zozuda_etat", Sorte::Synchrone, {}},
      {"zozuda_imposer_substitut", Sorte::Synchrone, {{"code", Lecture::Texte}, {"substitut", Lecture::Texte}}},
      {"zozuda_interrompre", Sorte::Immediate, {}},
      {"zozuda_inventorier", Sorte::Asynchrone, {{"chemin", Lecture::Texte}}},
      {"zozuda_juge", Sorte::Libre, {}},
      {"zozuda_juge_autodetect", Sorte::Sonde, {}},
      {"zozuda_juge_brouillon", Sorte::Libre, {{"juge", Lecture::Juge}}},
      {"zozuda_juge_enregistrer", Sorte::Libre, {{"juge", Lecture::Juge}}},
      {"zozuda_juge_sonder", Sorte::Sonde, {{"endpoint", Lecture::Texte}}},
      {"zozuda_lier_paquet_du_dossier", Sorte::Synchrone, {}},
      {"zozuda_limites", Sorte::Libre, {}},
      {"zozuda_lire_indice", Sorte::Libre, {{"chemin", Lecture::Texte}}},
      {"zozuda_menu_etat", Sorte::Immediate, booleens_du_menu()},
      {"zozuda_notice", Sorte::Libre, {}},
      {"zozuda_ouvrir", Sorte::Libre, {{"chemin", Lecture::Texte}}},
      {"zozuda_ouvrir_dans_editeur", Sorte::Libre, {{"chemin", Lecture::Texte}}},
      {"zozuda_poser_phrase", Sorte::Synchrone, {{"phrase", Lecture::Texte}}},
      {"zozuda_poser_source", Sorte::Synchrone, {{"chemin", Lecture::Texte}}},
      {"zozuda_preparer", Sorte::Synchrone, {{"entrees", Lecture::Entrees}}},
      {"zozuda_recommencer", Sorte::Synchrone, {}},
      {"zozuda_rendre", Sorte::Synchrone, {{"chemin", Lecture::Texte}, {"phrase", Lecture::Texte}}},
      {"zozuda_reprendre", Sorte::Synchrone, {}},
      {"zozuda_retirer", Sorte::Synchrone, {{"code", Lecture::Texte}}},
      {"zozuda_reveler", Sorte::Libre, {{"chemin", Lecture::Texte}}},
      {"zozuda_source_a_une_table", Sorte::Libre, {{"chemin", Lecture::Texte}}},
      {"zozuda_traiter", Sorte::Asynchrone, {{"chemin", Lecture::Texte}, {"phrase", Lecture::Optionnel}}},
      {"zozuda_trancher", Sorte::Asynchrone, {{"verdicts", Lecture::Objets}}},
      {"zozuda_trancher_hotes", Sorte::Asynchrone, {{"decisions", Lecture::Objets}}},
  };
  return table;
}

// Checks the kind only: the fields inside are not looked at, and the null returned merely signals
// success. `{}` passes, `3` is refused.
json::Lu<Json> objet_seul(const json::Noeud& noeud) {
  if (noeud.sorte != json::Noeud::Sorte::Objet) return std::unexpected(json::type_invalide(noeud, "a map"));
  return Json(nullptr);
}

// Le premier argument qui ne se lit pas, ou rien.
std::optional<std::string> lire_tout(const Forme& forme, const Arguments& a) {
  // Values are read and dropped, only an error text is kept. For `zozuda_attester` with a good
  // `chemin`, an unreadable `phrase` and no `confirmation`, the loop returns the error for
  // `phrase` and never reaches `confirmation`.
  for (const auto& [cle, lecture] : forme.arguments) {
    std::optional<std::string> refus;
    switch (lecture) {
      case Lecture::Texte:
        if (auto lu = a.texte(cle); !lu) refus = lu.error();
        break;
      case Lecture::Optionnel:
        // An absent key or a null passes here; a value that is present but not text is refused.
        if (auto lu = a.texte_optionnel(cle); !lu) refus = lu.error();
        break;
      case Lecture::Booleen:
        if (auto lu = a.booleen(cle); !lu) refus = lu.error();
        break;
      case Lecture::Entrees:
        if (auto lu = a.liste<vues::SaisieEntree>(cle, vues::lire_saisie_entree); !lu) refus = lu.error();
        break;
      case Lecture::Objets:
        if (auto lu = a.liste<Json>(cle, objet_seul); !lu) refus = lu.error();
        break;
      case Lecture::Juge:
        if (auto lu = a.enregistrement<vues::JugeLocal>(cle, vues::lire_juge_local); !lu) refus = lu.error();
        break;
    }
    if (refus) return refus;
  }
  return std::nullopt;
}

Commande en_attente(const Forme& forme) {
  Commande commande{forme.nom, forme.sorte, {}, {}};
  // The row is captured by reference, so `forme` must be an element of the static table, never a
  // local copy.
  commande.gestionnaire = [&forme](Contexte& c, const Arguments& a) -> Issue {
    if (auto refus = lire_tout(forme, a)) return Reponse(std::unexpected(std::move(*refus)));
    // Comme la commande réelle, une commande de la session attend la session.
    if (forme.sorte == Sorte::Synchrone) {
      // Held only until the end of this block, so the session is free again before the refusal is
      // built; nothing is read from it.
      const auto session = c.etat.verrouiller();
    }
    return Reponse(std::unexpected(kEnAttente));
  };
  if (forme.sorte == Sorte::Asynchrone) {
    // `d` is the detail of the exception: "x" gives "traitement interrompu : x".
    commande.si_interrompue = [](std::string_view d) -> Reponse {
      return std::unexpected("traitement interrompu : " + std::string(d));
    };
  }
  return commande;
}

}  // namespace

const std::array<std::string_view, 30> kNoms = [] {
  std::array<std::string_view, 30> noms{};
  // There is no bounds check: the table needs at least thirty rows, and a thirty-first would be
  // left out of `kNoms`.
  for (std::size_t i = 0; i < noms.size(); ++i) noms[i] = formes()[i].nom;
  return noms;
}();

Commande commande_menu_etat(std::function<menu::BarreMenu*()> barre) {
  return {"zozuda_menu_etat", Sorte::Immediate,
          [barre = std::move(barre)](Contexte&, const Arguments& a) -> Issue {
            // Toutes les clés d'abord : un rapport refusé ne change aucune entrée.
            menu::EtatMenu etat{};
            for (std::size_t i = 0; i < menu::kClesEtat.size(); ++i) {
              auto lu = a.booleen(menu::kClesEtat[i]);
              if (!lu) return Reponse(std::unexpected(std::move(lu.error())));
              etat[i] = *lu;
            }
            // Calling an empty `std::function` would throw, hence the test; the menu function then
            // gets a null bar. The bar is asked for again at each call rather than kept.
            menu::zozuda_menu_etat(barre ? barre() : nullptr, etat);
            return Reponse(Json(nullptr));
          },
          {}};
}

std::vector<Commande> commandes_en_attente(const std::vector<Commande>& table) {
  std::vector<Commande> manquantes;
  for (const Forme& forme : formes()) {
    // Only the name is compared: a command of another kind under the same name counts as present.
    // An empty `table` therefore yields every row, a full one an empty vector.
    const bool presente = std::ranges::any_of(table, [&](const Commande& c) { return c.nom == forme.nom; });
    if (!presente) manquantes.push_back(en_attente(forme));
  }
  return manquantes;
}

std::vector<Commande> table_complete(std::function<menu::BarreMenu*()> barre) {
  auto table = surface::table_des_commandes();
  table.push_back(commande_menu_etat(std::move(barre)));
  // The list is computed in full before the loop starts, so growing `table` inside it does not
  // disturb the iteration. The menu command has to be in `table` by now, or a second
  // `zozuda_menu_etat` would be added.
  for (auto& commande : commandes_en_attente(table)) table.push_back(std::move(commande));
  std::sort(table.begin(), table.end(), [](const Commande& a, const Commande& b) { return a.nom < b.nom; });
  return table;
}

}  // namespace application::repartition
