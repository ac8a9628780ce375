// Le répartiteur que la coquille appelle sur le fil de la boucle pour
// chaque nom `zozuda_` : la surface des commandes (repartition.hpp), sauf
// `zozuda_reveler`, servi ici : il lance l'ouvreur de dossiers du bureau et
// répond quand celui-ci se termine, sans retenir aucun fil. Les réponses
// de la surface, données de n'importe quel fil, repassent par la boucle
// (coque::Reponse). Le menu passe aussi par ici : une entrée choisie
// devient son événement vers la page, charge nulle.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "coque.hpp"
#include "surface.hpp"

namespace application::demarrage {

class RepartiteurApplication final : public coque::Repartiteur {
 public:
  explicit RepartiteurApplication(surface::Surface& surface) : surface_(surface) {}

  bool appeler(const std::string& nom, const std::string& arguments, coque::Reponse reponse) override;

  // Une entrée de menu choisie : son événement, ou rien.
  void sur_menu(std::string_view identifiant);

 private:
  void reveler(const std::string& arguments, coque::Reponse reponse);

  surface::Surface& surface_;
};

}  // namespace application::demarrage
