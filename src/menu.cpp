/*
 * Describes the application's menu bar as plain data, turns a chosen entry's id into the name of
 * the event to emit, and enables or greys out entries from a state report. The three parts are
 * joined only by the id strings: the same text must appear in the menu description, in the event
 * table and, for entries whose availability varies, in the state table. The description gives each
 * entry its starting state, and later reports change only the entries listed in the state table.
 */
#include "menu.hpp"

#include <utility>

namespace application::menu {

namespace {

// Two ids may share one event: both "nouveau-traitement" and "parcours-nouveau-traitement" give
// "zozuda-nouveau-traitement", so the listener cannot tell which menu was used. The 24 rows match
// the 24 calls to `propre` below. Adding a row means raising the size as well; a size set too high
// would leave rows with an empty id, which an empty lookup would then match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 24> kEvenements{{
    {"ouvrir-dossier", "zozuda-ouvrir-dossier"},
    {"ouvrir-fichier", "zozuda-ouvrir-fichier"},
    {"ajouter-fichier", "zozuda-ajouter-fichier"},
    {"restituer-fichier", "zozuda-restituer-fichier"},
    {"restituer-dossier", "zozuda-restituer-dossier"},
    {"fermer-dossier", "zozuda-fermer-dossier"},
    {"nouveau-traitement", "zozuda-nouveau-traitement"},
    {"aller-corpus", "zozuda-aller-corpus"},
    {"aller-liste", "zozuda-aller-liste"},
    {"aller-relecture", "zozuda-aller-relecture"},
    {"aller-residus", "zozuda-aller-residus"},
    {"aller-ramener", "zozuda-aller-ramener"},
    {"parcours-nouveau-traitement", "zozuda-nouveau-traitement"},
    {"chercher-noms", "zozuda-chercher-noms"},
    {"ecrire-liste", "zozuda-ecrire-liste"},
    {"valider-liste", "zozuda-valider-liste"},
    {"confirmer-faux-noms", "zozuda-confirmer-faux-noms"},
    {"creer-copies", "zozuda-creer-copies"},
    {"continuer-hotes", "zozuda-continuer-hotes"},
    {"appliquer-reponses", "zozuda-appliquer-reponses"},
    {"remettre-noms", "zozuda-remettre-noms"},
    {"ouvrir-aide", "zozuda-ouvrir-aide"},
    {"ouvrir-reglages", "zozuda-ouvrir-reglages"},
    {"verifier-maj", "zozuda-verifier-maj"},
}};

// Les dix-sept entrées posées par un rapport, dans l'ordre : l'indice de
// leur clé dans `kClesEtat`, ou -1 pour les deux « nouveau traitement »,
// toujours actifs.
constexpr std::array<std::pair<std::string_view, int>, 17> kEntreesEtat{{
    {"aller-liste", 0},
    {"aller-relecture", 1},
    {"aller-residus", 2},
    {"ajouter-fichier", 3},
    {"restituer-fichier", 4},
    {"restituer-dossier", 4},
    {"fermer-dossier", 5},
    {"nouveau-traitement", -1},
    {"parcours-nouveau-traitement", -1},
    {"chercher-noms", 6},
    {"ecrire-liste", 7},
    {"valider-liste", 8},
    {"confirmer-faux-noms", 9},
    {"creer-copies", 10},
    {"continuer-hotes", 11},
    {"appliquer-reponses", 12},
    {"remettre-noms", 13},
}};

// The id, label and shortcut sit side by side as the same type, so swapping two of them still
// compiles.
Entree propre(std::string_view id, std::string_view libelle, std::string_view raccourci, bool active) {
  return {Entree::Sorte::Propre, id, libelle, raccourci, active, Role::Aucun};
}
// The id stays empty because the role alone identifies the entry, so `evenement_menu` has no event
// for it. It starts active, and no state report can reach it.
Entree predefinie(Role role, std::string_view libelle, std::string_view raccourci = {}) {
  return {Entree::Sorte::Predefinie, {}, libelle, raccourci, true, role};
}
Entree separateur() { return {Entree::Sorte::Separateur, {}, {}, {}, true, Role::Aucun}; }

}  // namespace

// Every entry tied to a state index starts disabled and waits for the first report; all the others
// start enabled. A new state-driven entry should pass false here and gain a row in `kEntreesEtat`,
// otherwise nothing in `zozuda_menu_etat` will ever enable it.
Barre francais() {
  Barre barre;
  barre.menus = {
      {"Fichier",
       "fichier",
       {propre("ouvrir-dossier", "Ouvrir un dossier…", "<Control>o", true),
        propre("ouvrir-fichier", "Ouvrir un fichier…", "<Control><Shift>o", true),
        propre("ajouter-fichier", "Ajouter un fichier au traitement…", {}, false), separateur(),
        propre("restituer-fichier", "Restituer un fichier…", {}, false),
        propre("restituer-dossier", "Restituer le dossier…", {}, false), separateur(),
        propre("fermer-dossier", "Fermer le dossier", "<Control><Shift>w", false),
        propre("nouveau-traitement", "Nouveau traitement…", "<Control><Shift>n", true), separateur(),
        predefinie(Role::Quitter, "Quitter Calvendre Viruzi", "<Control>q")}},
      {"Édition",
       {},
       {predefinie(Role::Annuler, "Annuler"), predefinie(Role::Retablir, "Rétablir"), separateur(),
        predefinie(Role::Couper, "Couper"), predefinie(Role::Copier, "Copier"), predefinie(Role::Coller, "Coller"),
        predefinie(Role::ToutSelectionner, "Tout sélectionner")}},
      {"Parcours",
       "parcours",
       {propre("aller-corpus", "Dossier", "<Control>1", true), propre("aller-liste", "Liste", "<Control>2", false),
        propre("aller-relecture", "Faux noms", "<Control>3", false),
        propre("aller-residus", "Copies pseudonymisées", "<Control>4", false),
        propre("aller-ramener", "Restituer", "<Control>5", true),
        propre("parcours-nouveau-traitement", "Nouveau traitement…", {}, true), separateur(),
        propre("chercher-noms", "Chercher les noms", {}, false),
        propre("ecrire-liste", "Écrire la liste moi-même", {}, false),
        propre("valider-liste", "Valider cette liste", {}, false),
        propre("confirmer-faux-noms", "J’ai relu, je confirme", {}, false),
        propre("creer-copies", "Créer les copies", {}, false),
        propre("continuer-hotes", "Continuer avec ces choix", {}, false),
        propre("appliquer-reponses", "Appliquer mes réponses", {}, false),
        propre("remettre-noms", "Restituer les vrais noms", {}, false)}},
      {"Fenêtre",
       {},
       {predefinie(Role::Reduire, "Réduire"), predefinie(Role::Agrandir, "Zoom"),
        predefinie(Role::FermerFenetre, "Fermer la fenêtre")}},
      {"Aide",
       {},
       {propre("ouvrir-aide", "Mode d’emploi", "<Control>slash", true),
        propre("ouvrir-reglages", "Réglages…", "<Control>comma", true),
        propre("verifier-maj", "Vérifier les mises à jour…", {}, true),
        predefinie(Role::APropos, "À propos de Calvendre Viruzi")}},
  };
  return barre;
}

// Compares the id exactly, case included, against each row in turn. The returned view points to a
// string literal, so it stays valid for the whole run.
std::optional<std::string_view> evenement_menu(std::string_view identifiant) {
  for (const auto& [id, nom] : kEvenements) {
    if (id == identifiant) return nom;
  }
  // An unknown or empty id ends up here, so the caller must handle having no event to emit.
  return std::nullopt;
}

// Pushes the whole state on each call, without comparing it to the previous one. Indices run up to
// 13, so `etat` needs at least fourteen values.
void zozuda_menu_etat(BarreMenu* barre, const EtatMenu& etat) {
  if (barre == nullptr) return;
  // The sign is tested before the conversion, as -1 turned into `std::size_t` would be a huge
  // index. With `etat[4]` false, both "restituer-fichier" and "restituer-dossier" are disabled,
  // since they share that index.
  for (const auto& [id, cle] : kEntreesEtat) barre->activer(id, cle < 0 ? true : etat[static_cast<std::size_t>(cle)]);
}

}  // namespace application::menu
