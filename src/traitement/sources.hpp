// Ce sur quoi un traitement travaille et le nom des copies : les sources
// d'un lot (un fichier, ou le premier niveau d'un dossier, sans jamais les
// copies du programme), le premier niveau d'un dossier à restituer, et les
// noms des copies numérotées et de leur jumeau Markdown. Rien n'écrit : ces
// fonctions ne lisent que les métadonnées et les listes de dossiers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vues.hpp"

namespace application::traitement {

namespace fs = std::filesystem;

// Les fichiers retenus (chemins absolus, dans l'ordre des octets des noms)
// et les noms mis de côté pour leur extension.
struct ListeSources {
  std::vector<fs::path> sources;
  std::vector<std::string> ignores;

  bool operator==(const ListeSources&) const = default;
};

// Absolu tel quel, relatif joint au répertoire courant, sans autre
// normalisation ; « répertoire courant illisible : {} ».
std::expected<fs::path, std::string> resoudre(const fs::path& chemin);

// Les douze extensions reconnues, jointes par ", ".
std::string extensions_jointes();

// Un fichier choisi que le programme ne copie pas (déjà une copie, extension
// non lue, pas un document) est un échec d'espèce `FichierRefuse` ; un
// chemin introuvable ou un dossier sans rien de lisible, d'espèce `Autre`.
std::expected<ListeSources, vues::ErreurCommande> lister_sources(const fs::path& chemin);
// Le premier niveau d'un dossier pour la restitution : les copies y sont
// lues ; fichiers cachés, « .chiffree », « indice.txt » et sous-dossiers
// tus. L'échec est le texte du système.
std::expected<ListeSources, std::string> lister_fichiers_premier_niveau(const fs::path& dossier);

// Une racine finissant par « _zozuda », ou un numéro de copie dans un
// dossier des copies.
bool est_nom_copie(const fs::path& chemin);
// 1 à 4294967295 en décimal, sans signe ni zéro de tête.
bool est_stem_indice(std::string_view stem);
bool est_extension_reconnue(const fs::path& chemin);
// « {dossier des copies}/{N}.docx ».
fs::path destination_copie_dans_paquet(const fs::path& chemin, std::uint32_t indice);
// Même chemin en « .md » ; rien pour un fichier déjà Markdown.
std::optional<fs::path> jumeau_markdown(const fs::path& chemin);

}  // namespace application::traitement
