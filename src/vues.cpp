#include "vues.hpp"

#include <string_view>

#include "modele/lecture.hpp"

namespace application::vues {

namespace json = pseudonymisation::json;
namespace lecture = pseudonymisation::modele::lecture;

namespace {

// L'ordre des valeurs de la forme tableau : celui des champs.
constexpr std::string_view kOrdreJuge[] = {"endpoint",   "modele",     "logiciel",          "max_jetons",
                                           "effort",     "paralleles", "modeles_decouverts"};

template <typename T>
Json ou_null(const std::optional<T>& valeur) {
  return valeur ? Json(*valeur) : Json(nullptr);
}

}  // namespace

json::Lu<JugeLocal> lire_juge_local(const json::Noeud& noeud) {
  auto objet = json::Objet::ouvrir_ou_sequence(noeud, "struct JugeLocal", kOrdreJuge);
  if (!objet) return std::unexpected(std::move(objet.error()));
  JugeLocal juge;
  juge.logiciel.clear();
  lecture::Lecteur l(*objet);
  l.requis("endpoint", juge.endpoint, lecture::texte);
  l.requis("modele", juge.modele, lecture::texte);
  l.facultatif("logiciel", juge.logiciel, lecture::texte);
  l.optionnel("max_jetons", juge.max_jetons, lecture::u32);
  l.optionnel("effort", juge.effort, lecture::texte);
  l.optionnel("paralleles", juge.paralleles, lecture::u32);
  l.facultatif("modeles_decouverts", juge.modeles_decouverts, lecture::liste_de_textes);
  return l.finir(std::move(juge));
}

Json en_json(const JugeLocal& juge) {
  Json j = Json::object();
  j["endpoint"] = juge.endpoint;
  j["modele"] = juge.modele;
  j["logiciel"] = juge.logiciel;
  j["max_jetons"] = ou_null(juge.max_jetons);
  j["effort"] = ou_null(juge.effort);
  j["paralleles"] = ou_null(juge.paralleles);
  j["modeles_decouverts"] = juge.modeles_decouverts;
  return j;
}

Json en_json(const VueSonde& vue) {
  Json j = Json::object();
  j["joignable"] = vue.joignable;
  j["modeles"] = vue.modeles;
  j["message"] = vue.message;
  return j;
}

Json en_json(const VueAutodetect& vue) {
  Json j = Json::object();
  j["lmstudio"] = vue.lmstudio;
  j["ollama"] = vue.ollama;
  return j;
}

}  // namespace application::vues
