/*
 * Turns progress reports from long jobs into one kind of page event. VersInterface methods fill in
 * the fields they know and hand the view to envoyer, which converts it to JSON and emits it
 * through the borrowed host. That host must outlive the VersInterface, which keeps a bare pointer
 * to it.
 */
#include "avancement.hpp"

#include <exception>

namespace application::avancement {

// Presence is tested, not value: fait = 0 still yields "fait":0, while an unset total leaves no
// key.
Json en_json(const VueAvancement& vue) {
  Json objet = Json::object();
  if (vue.fichier) objet["fichier"] = *vue.fichier;
  if (vue.fichiers) objet["fichiers"] = *vue.fichiers;
  if (vue.etape) objet["etape"] = *vue.etape;
  if (vue.rang) objet["rang"] = *vue.rang;
  if (vue.sur) objet["sur"] = *vue.sur;
  if (vue.fait) objet["fait"] = *vue.fait;
  if (vue.total) objet["total"] = *vue.total;
  if (vue.apercu) objet["apercu"] = *vue.apercu;
  return objet;
}

// The JSON conversion sits inside the try as well, so a text that cannot be converted is dropped
// like a failed send.
void envoyer(surface::HoteCommandes& app, const VueAvancement& vue) {
  // Un rapport perdu ne doit jamais arrêter le travail qui le fait.
  try {
    app.emettre(kEvenement, en_json(vue));
  } catch (const std::exception&) {
  }
}

void envoyer_fichier(surface::HoteCommandes& app, std::uint64_t fichier, std::uint64_t fichiers,
                     std::string_view nom) {
  envoyer(app, VueAvancement{.fichier = static_cast<std::uint32_t>(fichier),
                             .fichiers = static_cast<std::uint32_t>(fichiers),
                             .apercu = "Lecture de « " + std::string(nom) + " »"});
}

void VersInterface::etapes_prevues(std::span<const std::string> etapes) {
  if (etapes.empty()) return;
  envoyer(*app_, VueAvancement{.etape = etapes.front(), .rang = 1, .sur = static_cast<std::uint32_t>(etapes.size())});
}

// A detail step still sends its rank and count, so the bar moves; only its name is withheld.
void VersInterface::debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) {
  VueAvancement vue{.rang = static_cast<std::uint32_t>(rang), .sur = static_cast<std::uint32_t>(sur)};
  if (!etape.empty() && !detail) vue.etape = std::string(etape);
  envoyer(*app_, vue);
}

void VersInterface::avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu,
                               bool detail) {
  VueAvancement vue{.fait = static_cast<std::uint64_t>(fait)};
  if (total) vue.total = static_cast<std::uint64_t>(*total);
  if (!apercu.empty() && !detail) vue.apercu = std::string(apercu);
  envoyer(*app_, vue);
}

// With nothing but text to carry, a detail message sends no event at all.
void VersInterface::message(std::string_view texte, bool detail) {
  if (texte.empty() || detail) return;
  envoyer(*app_, VueAvancement{.apercu = std::string(texte)});
}

}  // namespace application::avancement
