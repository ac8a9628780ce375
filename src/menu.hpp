// Ce que la barre de menus et la page se disent. Vers la page : chaque
// entrée propre du menu a son événement, "zozuda-" suivi de son
// identifiant, sauf « parcours-nouveau-traitement », qui lève le même
// événement que « nouveau-traitement » (24 entrées, 23 noms). Vers le
// menu : `zozuda_menu_etat` reçoit quatorze booléens et pose, dans un ordre
// fixe, l'état de dix-sept entrées ; le rapport est absolu, jamais une
// différence. Le menu ne décide de rien : il reflète la page.
//
// Ce module ne voit pas GTK : la barre réelle est derrière `BarreMenu`,
// tenue par la coquille sur le fil de la boucle.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace application::menu {

// La barre de menus française, décrite sans GTK ; la coquille la montre.
enum class Role {
  Aucun,  // entrée propre ou séparateur
  Quitter,
  Annuler,
  Retablir,
  Couper,
  Copier,
  Coller,
  ToutSelectionner,
  Reduire,
  Agrandir,
  FermerFenetre,
  APropos,
};

struct Entree {
  enum class Sorte { Propre, Predefinie, Separateur } sorte = Sorte::Propre;
  std::string_view id;        // entrées propres seulement
  std::string_view libelle;
  std::string_view raccourci;  // syntaxe GTK ("<Control>o"), vide : aucun
  bool active = true;          // au démarrage
  Role role = Role::Aucun;
};

struct SousMenu {
  std::string_view libelle;
  std::string_view id;  // vide : aucun
  std::vector<Entree> entrees;
};

// Ce que montre la boîte « À propos » : le nom, la version et l'avertissement
// (en commentaire et en remerciements), rien d'autre. La version est celle du
// paquet, que la coquille tient de la construction.
struct APropos {
  std::string_view nom = "Calvendre Viruzi";
  std::string_view avertissement =
      "Cette application est une aide à la pseudonymisation, au sens du RGPD. Elle ne remplace pas une relecture "
      "attentive. Vous êtes responsable des données, de ce que vous en faites, et de leurs sauvegardes.";
};

struct Barre {
  std::vector<SousMenu> menus;  // Fichier, Édition, Parcours, Fenêtre, Aide
  APropos a_propos;
};

Barre francais();

// Le nom de l'événement d'une entrée, ou rien (entrées prédéfinies,
// sous-menus, tout identifiant hors de la table, au mot près).
std::optional<std::string_view> evenement_menu(std::string_view identifiant);

// La barre installée : rend active ou non la première entrée propre qui
// porte cet identifiant ; un identifiant introuvable ne change rien.
class BarreMenu {
 public:
  virtual ~BarreMenu() = default;
  virtual void activer(std::string_view identifiant, bool actif) = 0;
};

// Les quatorze clés du rapport, dans l'ordre des paramètres.
inline constexpr std::array<std::string_view, 14> kClesEtat{
    "liste",  "fauxNoms", "copies",    "ajouter", "restituer",      "fermer",    "chercher",
    "ecrireListe", "valider", "confirmer", "creer", "continuerHotes", "appliquer", "remettre",
};

// Les quatorze valeurs, dans l'ordre de `kClesEtat`.
using EtatMenu = std::array<bool, 14>;

// Sans barre, ne fait rien.
void zozuda_menu_etat(BarreMenu* barre, const EtatMenu& etat);

}  // namespace application::menu
