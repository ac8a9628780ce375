/*
 * Routes a call by name: one name is handled here by starting a desktop program, the rest goes to
 * the shared command surface. Both paths answer through a copy of `coque::Reponse`, because the
 * result can arrive after `appeler` has returned.
 */
#include "demarrage/repartiteur.hpp"

#include <utility>
#include <vector>

#include "commandes.hpp"
#include "menu.hpp"

namespace application::demarrage {

bool RepartiteurApplication::appeler(const std::string& nom, const std::string& arguments, coque::Reponse reponse) {
  if (nom == "zozuda_reveler") {
    reveler(arguments, std::move(reponse));
    // True means the name was handled, even when `reveler` has already answered with an error.
    return true;
  }
  return surface_.appeler(nom, arguments, [reponse](std::expected<std::string, vues::ErreurCommande> r) {
    if (r) {
      reponse.valeur(std::move(*r));
    } else {
      reponse.erreur(std::move(r.error().phrase), vues::nom_genre(r.error().genre));
    }
  });
}

void RepartiteurApplication::reveler(const std::string& arguments, coque::Reponse reponse) {
  auto noeud = pseudonymisation::json::analyser(arguments);
  // `a` points into `noeud`, which must outlive it; arguments that do not parse arrive here as a
  // null pointer.
  const surface::Arguments a("zozuda_reveler", noeud ? &*noeud : nullptr);
  auto chemin = a.texte("chemin");
  if (!chemin) return reponse.erreur(std::move(chemin.error()), vues::nom_genre(vues::GenreErreur::Autre));
  auto dossier = commandes::dossier_a_reveler(*chemin);
  if (!dossier) return reponse.erreur(dossier.error().phrase, vues::nom_genre(dossier.error().genre));
  // L'ouvreur qui ne trouve aucun programme finit en échec (ou ne part pas) : la page le dit.
  coque::lancer_et_attendre({"xdg-open", dossier->string()},
                            [reponse, dossier = *dossier](std::expected<int, std::string> fin) {
                              // Only exit status 0 counts as shown. A non-zero status and a failed
                              // launch give the page the same refusal.
                              if (fin && *fin == 0) {
                                reponse.valeur("null");
                              } else {
                                reponse.erreur(commandes::refus_reveler(dossier), vues::nom_genre(vues::GenreErreur::Autre));
                              }
                            });
}

void RepartiteurApplication::sur_menu(std::string_view identifiant) {
  if (auto nom = menu::evenement_menu(identifiant)) surface_.contexte().hote.emettre(*nom, surface::Json(nullptr));
}

}  // namespace application::demarrage
