// Ce que l'origine de la page sert : d'une adresse demandée par la vue au
// fichier du paquet, à son type et à ses en-têtes.
//
// Le chemin est pris après l'origine, sans requête ni fragment, décodé des
// %XX (un UTF-8 mal formé devient U+FFFD) ; « » et « / » donnent la page. Un
// chemin absent du paquet essaie « .html », puis « /index.html », puis la
// page : une adresse inconnue montre la page plutôt qu'une erreur. Seul le
// HTML porte la politique de contenu.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace coque::ressources {

// L'origine de la page.
inline constexpr std::string_view kOrigine = "calvendre://localhost";
inline constexpr std::string_view kSchema = "calvendre";

// La politique de contenu de chaque document HTML servi.
inline constexpr std::string_view kPolitique =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'";

struct Resolution {
  std::string cle;    // chemin du fichier dans le paquet, « /index.html »
  std::string type;   // valeur de Content-Type
  bool politique = false;  // vrai pour le HTML
};

// Vrai si l'adresse est de l'origine de la page (schéma, hôte, sans port ni
// identifiant).
bool est_de_l_origine(std::string_view adresse);

// Le chemin cherché dans le paquet pour une adresse, avant les replis.
std::string chemin_demande(std::string_view adresse);

// Le type d'un chemin, par son extension.
std::string type_du_chemin(std::string_view chemin);

// Le fichier servi pour l'adresse ; absent si même la page manque au paquet.
std::optional<Resolution> resoudre(std::string_view adresse,
                                   const std::function<bool(std::string_view cle)>& existe);

}  // namespace coque::ressources
