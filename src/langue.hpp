// La barrière du français, côté application : un document n'est lu que
// s'il est en français ; l'extraction et le verdict de langue sont ceux du
// moteur. Fonctions sans état.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pseudonymisation/src/modele/echanges.hpp"

namespace application::langue {

// Le verdict « pas en français », avec le nom de la langue reconnue.
struct PasFrancais {
  std::string langue;

  bool operator==(const PasFrancais&) const = default;
};

using Lecture = std::variant<pseudonymisation::modele::ExtraitSegmente, PasFrancais>;

// Le document extrait, le verdict qu'il n'est pas en français, ou le texte
// de l'erreur d'extraction.
std::expected<Lecture, std::string> extraire_si_francais(const std::filesystem::path& chemin);

// La même lecture de plusieurs documents, dans leur ordre, sur au plus `fils`
// fils (0 : les cœurs permis) : chacune est celle d'un document lu seul.
std::vector<std::expected<Lecture, std::string>> extraire_si_francais(std::span<const std::filesystem::path> chemins,
                                                                      std::size_t fils);

// Le dernier composant du chemin en texte (octets hors UTF-8 remplacés) ;
// le chemin entier quand il n'en a pas.
std::string nom_fichier(const std::filesystem::path& chemin);

// Le refus d'un document qui n'est pas en français (trois paragraphes).
std::string message_pas_francais(std::string_view nom, std::string_view langue);

// Le refus d'un lot dont aucun document n'est en français.
std::string message_aucun_francais(std::span<const std::string> noms);

}  // namespace application::langue
