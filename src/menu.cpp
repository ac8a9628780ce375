#include "menu.hpp"

#include <utility>

namespace application::menu {

namespace {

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

}  // namespace

std::optional<std::string_view> evenement_menu(std::string_view identifiant) {
  for (const auto& [id, nom] : kEvenements) {
    if (id == identifiant) return nom;
  }
  return std::nullopt;
}

void zozuda_menu_etat(BarreMenu* barre, const EtatMenu& etat) {
  if (barre == nullptr) return;
  for (const auto& [id, cle] : kEntreesEtat) barre->activer(id, cle < 0 ? true : etat[static_cast<std::size_t>(cle)]);
}

}  // namespace application::menu
