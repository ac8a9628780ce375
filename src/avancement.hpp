// L'avancement des longs travaux vers la page : chaque rapport de
// progression devient un événement « zozuda-avancement » dont la charge est
// une `VueAvancement`. Les textes marqués comme détail restent hors de la
// page ; un envoi qui échoue est perdu sans bruit, le travail continue.
//
// `VersInterface` ne garde que la coquille : appelable de tout fil, sans
// verrou à elle.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json.hpp"
#include "progression.hpp"
#include "surface.hpp"

namespace application::avancement {

using pseudonymisation::json::Json;

inline constexpr char kEvenement[] = "zozuda-avancement";

// Chaque champ est facultatif ; le JSON ne porte que les présents, dans cet
// ordre.
struct VueAvancement {
  std::optional<std::uint32_t> fichier{};
  std::optional<std::uint32_t> fichiers{};
  std::optional<std::string> etape{};
  std::optional<std::uint32_t> rang{};
  std::optional<std::uint32_t> sur{};
  std::optional<std::uint64_t> fait{};
  std::optional<std::uint64_t> total{};
  std::optional<std::string> apercu{};

  bool operator==(const VueAvancement&) const = default;
};

Json en_json(const VueAvancement& vue);

// Envoie la vue ; un échec de sérialisation ou d'envoi est tu.
void envoyer(surface::HoteCommandes& app, const VueAvancement& vue);

// L'événement d'un lot avant chaque source : numéro (à partir de 1),
// nombre de sources et, en aperçu, « Lecture de « {nom} » ».
void envoyer_fichier(surface::HoteCommandes& app, std::uint64_t fichier, std::uint64_t fichiers,
                     std::string_view nom);

class VersInterface final : public pseudonymisation::Progression {
 public:
  explicit VersInterface(surface::HoteCommandes& app) : app_(&app) {}

  void etapes_prevues(std::span<const std::string> etapes) override;
  void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) override;
  void avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu, bool detail) override;
  void message(std::string_view texte, bool detail) override;

 private:
  surface::HoteCommandes* app_;
};

}  // namespace application::avancement
