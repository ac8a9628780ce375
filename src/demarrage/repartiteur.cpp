#include "demarrage/repartiteur.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "menu.hpp"
#include "pseudonymisation/src/unicode.hpp"

namespace application::demarrage {

namespace fs = std::filesystem;

std::expected<fs::path, std::string> dossier_a_reveler(std::string_view chemin) {
  const std::string rogne(pseudonymisation::unicode::rogner(chemin));
  std::error_code ec;
  if (rogne.empty() || !fs::exists(fs::path(rogne), ec)) return std::unexpected("introuvable : " + rogne);
  fs::path absolu = fs::absolute(fs::path(rogne), ec);
  if (ec) return std::unexpected("introuvable : " + rogne);
  if (fs::is_directory(absolu, ec)) return absolu;
  const fs::path parent = absolu.parent_path();
  return parent.empty() ? absolu : parent;
}

bool RepartiteurApplication::appeler(const std::string& nom, const std::string& arguments, coque::Reponse reponse) {
  if (nom == "zozuda_reveler") {
    reveler(arguments, std::move(reponse));
    return true;
  }
  return surface_.appeler(nom, arguments, [reponse](std::expected<std::string, std::string> r) {
    if (r) {
      reponse.valeur(std::move(*r));
    } else {
      reponse.erreur(std::move(r.error()));
    }
  });
}

void RepartiteurApplication::reveler(const std::string& arguments, coque::Reponse reponse) {
  auto noeud = pseudonymisation::json::analyser(arguments);
  const surface::Arguments a("zozuda_reveler", noeud ? &*noeud : nullptr);
  auto chemin = a.texte("chemin");
  if (!chemin) return reponse.erreur(std::move(chemin.error()));
  auto dossier = dossier_a_reveler(*chemin);
  if (!dossier) return reponse.erreur(std::move(dossier.error()));
  // L'état de sortie de l'ouvreur n'est pas examiné : il a été lancé.
  coque::lancer_et_attendre({"xdg-open", dossier->string()}, [reponse](std::expected<void, std::string> fin) {
    if (fin) {
      reponse.valeur("null");
    } else {
      reponse.erreur("ouverture du dossier : " + fin.error());
    }
  });
}

void RepartiteurApplication::sur_menu(std::string_view identifiant) {
  if (auto nom = menu::evenement_menu(identifiant)) surface_.contexte().hote.emettre(*nom, surface::Json(nullptr));
}

}  // namespace application::demarrage
