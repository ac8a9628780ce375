// Interface de progression des opérations longues, et ses deux puits du
// moteur : `Muette` (n'écrit rien) et `SurStderr` (une ligne par appel sur
// la sortie d'erreur).
//
// Un puits est partagé entre fils d'exécution : chaque implémentation doit
// accepter des appels simultanés. `detail` marque un texte technique que
// l'interface graphique tait ; `SurStderr` l'écrit comme les autres.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pseudonymisation {

class Progression {
 public:
  virtual ~Progression() = default;
  virtual void etapes_prevues(std::span<const std::string> etapes) = 0;
  virtual void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) = 0;
  virtual void avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu,
                          bool detail) = 0;
  virtual void message(std::string_view texte, bool detail) = 0;
};

class Muette final : public Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view, bool) override {}
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view, bool) override {}
};

class SurStderr final : public Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) override;
  void avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu,
                  bool detail) override;
  void message(std::string_view texte, bool detail) override;
};

namespace progression {
// Écrit une ligne déjà composée sur la sortie d'erreur, d'un seul tenant,
// sous le verrou du flux : deux fils ne s'entremêlent jamais dans une ligne.
void ecrire_ligne_stderr(std::string_view ligne);
}  // namespace progression

}  // namespace pseudonymisation
