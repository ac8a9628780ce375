/*
 * Converts the records exchanged with the page to JSON, and reads back the ones the page or the
 * settings file supplies. On the way out, an `en_json` overload assigns one key per field, with
 * `ou_null` for optional values and `liste` for vectors of records, which calls the overload of
 * the element type. On the way in, a reader opens the node as an object or an array of values,
 * pulls each field through a `Lecteur`, and hands the filled record to `finir`, whose result it
 * returns. Key names are the contract with the page, so both directions must change together.
 */
#include "vues.hpp"

#include <string>
#include <string_view>

#include "modele/lecture.hpp"

namespace application::vues {

namespace json = pseudonymisation::json;
namespace lecture = pseudonymisation::modele::lecture;

namespace {

// L'ordre des valeurs de la forme tableau : celui des champs.
constexpr std::string_view kOrdreJuge[] = {"endpoint",   "modele",     "logiciel",          "max_jetons",
                                           "effort",     "paralleles", "modeles_decouverts"};
// Position gives the meaning in the array form: with the order below, the fourth value is
// `formes`. Moving a name here silently reassigns values.
constexpr std::string_view kOrdreSaisie[] = {"code", "categorie", "genre", "formes", "formes_douteuses"};
constexpr std::string_view kOrdreVerdict[] = {"index", "espece", "motif"};
constexpr std::string_view kOrdreDecision[] = {"hote", "garder"};

// La forme tableau de ces deux enregistrements porte toutes ses valeurs.
json::Lu<void> longueur_exacte(const json::Noeud& noeud, std::size_t attendue, std::string_view nom) {
  // Objects and other kinds of node pass through untouched; they are left to `ouvrir_ou_sequence`.
  // Two values for a verdict give "invalid length 2, expected struct VerdictSaisi with 3
  // elements", placed at the end of the node.
  if (noeud.sorte != json::Noeud::Sorte::Tableau || noeud.elements.size() == attendue) return {};
  return std::unexpected(json::a_la_position("invalid length " + std::to_string(noeud.elements.size()) +
                                                 ", expected " + std::string(nom) + " with " +
                                                 std::to_string(attendue) + " elements",
                                             noeud.fin));
}

// Keeps the key present with null when there is no value. It suits types `Json` is built from
// directly; an enumeration needs its name looked up first.
template <typename T>
Json ou_null(const std::optional<T>& valeur) {
  return valeur ? Json(*valeur) : Json(nullptr);
}

// Un tableau JSON ; [] quand la liste est vide.
template <typename T>
Json liste(const std::vector<T>& elements) {
  // Starting from an explicit array is what makes an empty vector come out as [] and not null.
  // Vectors of plain strings are assigned directly and don't need this helper.
  Json tableau = Json::array();
  for (const T& e : elements) tableau.push_back(en_json(e));
  return tableau;
}

}  // namespace

// These words are read by the page, so renaming one changes its behaviour. The switch has no
// default, which lets a compiler warn when a new kind lacks its word.
std::string_view nom_genre(GenreErreur genre) {
  switch (genre) {
    case GenreErreur::Autre: return "autre";
    case GenreErreur::HorsLangue: return "hors-langue";
    case GenreErreur::FichierRefuse: return "fichier-refuse";
    case GenreErreur::Arret: return "arret";
    case GenreErreur::AssistantInjoignable: return "assistant-injoignable";
    case GenreErreur::ListePresente: return "liste-presente";
    case GenreErreur::CleRefusee: return "cle-refusee";
    case GenreErreur::MiseAJourParLeSysteme: return "maj-systeme";
  }
  // Reached only by a value outside the enumeration, which is then shown as an ordinary failure.
  return "autre";
}

// A separate vocabulary from the failures above, though both contain "autre": the key it is
// written under tells them apart.
std::string_view nom_genre(GenreNonArbitrable genre) {
  switch (genre) {
    case GenreNonArbitrable::IdentifiantDirect: return "identifiant-direct";
    case GenreNonArbitrable::PlusieursPersonnes: return "plusieurs-personnes";
    case GenreNonArbitrable::Autre: return "autre";
  }
  return "autre";
}

json::Lu<JugeLocal> lire_juge_local(const json::Noeud& noeud) {
  auto objet = json::Objet::ouvrir_ou_sequence(noeud, "struct JugeLocal", kOrdreJuge);
  if (!objet) return std::unexpected(std::move(objet.error()));
  JugeLocal juge;
  // A fresh `JugeLocal` holds "lmstudio", which would survive a missing key. Cleared first, a
  // record with only `endpoint` and `modele` yields an empty `logiciel`; the default serves only
  // when there is no record to read.
  juge.logiciel.clear();
  lecture::Lecteur l(*objet);
  l.requis("endpoint", juge.endpoint, lecture::texte);
  l.requis("modele", juge.modele, lecture::texte);
  l.facultatif("logiciel", juge.logiciel, lecture::texte);
  l.optionnel("max_jetons", juge.max_jetons, lecture::u32);
  l.optionnel("effort", juge.effort, lecture::texte);
  l.optionnel("paralleles", juge.paralleles, lecture::u32);
  l.facultatif("modeles_decouverts", juge.modeles_decouverts, lecture::liste_de_textes);
  // No field call is tested on its own above; success or failure is known only from `finir`.
  return l.finir(std::move(juge));
}

Json en_json(const JugeLocal& juge) {
  Json j = Json::object();
  j["endpoint"] = juge.endpoint;
  j["modele"] = juge.modele;
  j["logiciel"] = juge.logiciel;
  // An absent option is written as null, which `lire_juge_local` accepts for these three fields,
  // so a saved record can be read again.
  j["max_jetons"] = ou_null(juge.max_jetons);
  j["effort"] = ou_null(juge.effort);
  j["paralleles"] = ou_null(juge.paralleles);
  j["modeles_decouverts"] = juge.modeles_decouverts;
  return j;
}

// No exact length is demanded of the array form, unlike for verdicts and host decisions, because
// the last field, `formes_douteuses`, may be left out.
json::Lu<SaisieEntree> lire_saisie_entree(const json::Noeud& noeud) {
  auto objet = json::Objet::ouvrir_ou_sequence(noeud, "struct SaisieEntree", kOrdreSaisie);
  if (!objet) return std::unexpected(std::move(objet.error()));
  SaisieEntree saisie;
  lecture::Lecteur l(*objet);
  l.requis("code", saisie.code, lecture::texte);
  l.requis("categorie", saisie.categorie, lecture::texte);
  l.requis("genre", saisie.genre, lecture::texte);
  l.requis("formes", saisie.formes, lecture::liste_de_textes);
  l.facultatif("formes_douteuses", saisie.formes_douteuses, lecture::liste_de_textes);
  return l.finir(std::move(saisie));
}

// Writes the same five keys that `lire_saisie_entree` reads, so an entry proposed by the inventory
// can come back from the page in the same shape.
Json en_json(const SaisieEntree& saisie) {
  Json j = Json::object();
  j["code"] = saisie.code;
  j["categorie"] = saisie.categorie;
  j["genre"] = saisie.genre;
  j["formes"] = saisie.formes;
  j["formes_douteuses"] = saisie.formes_douteuses;
  return j;
}

Json en_json(const EtatEcran& etat) {
  Json j = Json::object();
  j["ecran"] = etat.ecran;
  j["attestee"] = etat.attestee;
  // null says the session knows no source yet, which the page can tell apart from an empty text.
  j["chemin_source"] = ou_null(etat.chemin_source);
  j["phrase_prete"] = etat.phrase_prete;
  j["indice"] = ou_null(etat.indice);
  j["chemin_copies"] = ou_null(etat.chemin_copies);
  return j;
}

Json en_json(const VueEntree& vue) {
  Json j = Json::object();
  j["code"] = vue.code;
  j["categorie"] = vue.categorie;
  j["genre"] = vue.genre;
  j["formes"] = vue.formes;
  j["substitut"] = ou_null(vue.substitut);
  return j;
}

Json en_json(const VueRelecture& vue) {
  Json j = Json::object();
  j["dossier"] = vue.dossier;
  j["entrees"] = liste(vue.entrees);
  Json alertes = Json::array();
  // Each pair becomes an array of two texts, so ("A", "B") is written ["A","B"]; the position is
  // all that distinguishes them.
  for (const auto& [a, b] : vue.alertes_proches) alertes.push_back(Json::array({a, b}));
  j["alertes_proches"] = std::move(alertes);
  Json conflits = Json::array();
  // Each group stays a nested array: two conflicts of two and three forms give two inner arrays,
  // not five texts.
  for (const auto& groupe : vue.conflits) conflits.push_back(groupe);
  j["conflits"] = std::move(conflits);
  // From here on, the keys repeat those of `EtatEcran`; a change of name or meaning has to be made
  // in both.
  j["attestee"] = vue.attestee;
  j["chemin_source"] = ou_null(vue.chemin_source);
  j["phrase_prete"] = vue.phrase_prete;
  j["indice"] = ou_null(vue.indice);
  j["chemin_copies"] = ou_null(vue.chemin_copies);
  return j;
}

Json en_json(const VueEcrit& vue) {
  Json j = Json::object();
  j["source"] = vue.source;
  j["destination"] = vue.destination;
  j["fuite_assumee"] = vue.fuite_assumee;
  j["passages_laisses"] = vue.passages_laisses;
  j["themes_laisses"] = vue.themes_laisses;
  j["mots_laisses"] = vue.mots_laisses;
  j["parties_non_reprises"] = vue.parties_non_reprises;
  return j;
}

Json en_json(const VueEspece& vue) {
  Json j = Json::object();
  j["mot"] = vue.mot;
  j["promesse"] = vue.promesse;
  return j;
}

Json en_json(const VueLigneResidu& vue) {
  Json j = Json::object();
  // The page's answer carries this number back under the same key, read by `lire_verdict_saisi`.
  j["index"] = vue.index;
  j["code"] = vue.code;
  j["type_constat"] = vue.type_constat;
  j["surface"] = vue.surface;
  j["contexte"] = vue.contexte;
  j["empreinte_contexte"] = vue.empreinte_contexte;
  j["variante"] = ou_null(vue.variante);
  j["raison_non_arbitrable"] = ou_null(vue.raison_non_arbitrable);
  j["especes"] = liste(vue.especes);
  j["forme_de"] = ou_null(vue.forme_de);
  // The enumeration is turned into its word before reaching `Json`: `IdentifiantDirect` is written
  // "identifiant-direct", and null means the line can be settled on screen.
  j["genre_non_arbitrable"] =
      vue.genre_non_arbitrable ? Json(std::string(nom_genre(*vue.genre_non_arbitrable))) : Json(nullptr);
  return j;
}

Json en_json(const VueHote& vue) {
  Json j = Json::object();
  // The same key identifies the host in the answer that `lire_decision_hote` reads.
  j["hote"] = vue.hote;
  j["extraits"] = vue.extraits;
  return j;
}

Json en_json(const VueLot& vue) {
  Json j = Json::object();
  j["ecrits"] = liste(vue.ecrits);
  j["ignores"] = vue.ignores;
  j["hors_langue"] = vue.hors_langue;
  // Single optional text, while its neighbours are lists: null when no document is in progress.
  j["en_cours"] = ou_null(vue.en_cours);
  j["restants"] = vue.restants;
  j["residus"] = liste(vue.residus);
  j["hotes"] = liste(vue.hotes);
  j["message"] = ou_null(vue.message);
  j["termine"] = vue.termine;
  return j;
}

Json en_json(const Limites& limites) {
  Json j = Json::object();
  j["f1"] = limites.f1;
  j["corpus"] = limites.corpus;
  j["os"] = limites.os;
  j["coffre"] = limites.coffre;
  j["lecture"] = limites.lecture;
  j["juge"] = limites.juge;
  j["responsable"] = limites.responsable;
  j["conservation"] = limites.conservation;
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

Json en_json(const VueRenduFichier& vue) {
  Json j = Json::object();
  j["source"] = vue.source;
  j["destination"] = vue.destination;
  j["rendues"] = vue.rendues;
  return j;
}

Json en_json(const VueRendu& vue) {
  Json j = Json::object();
  Json fichiers = Json::array();
  for (const VueRenduFichier& f : vue.fichiers) fichiers.push_back(en_json(f));
  j["fichiers"] = std::move(fichiers);
  j["ignores"] = vue.ignores;
  // Written as received, not summed from `fichiers`: whoever fills the record keeps the total in
  // step with the details.
  j["rendues"] = vue.rendues;
  Json non_rendus = Json::array();
  // `VueNonRendu` has no `en_json` of its own, so `liste` can't be used and its two keys are set
  // here.
  for (const VueNonRendu& n : vue.non_rendus) {
    Json o = Json::object();
    o["fichier"] = n.fichier;
    o["raison"] = n.raison;
    non_rendus.push_back(std::move(o));
  }
  j["non_rendus"] = std::move(non_rendus);
  j["avis"] = vue.avis;
  return j;
}

json::Lu<VerdictSaisi> lire_verdict_saisi(const json::Noeud& noeud) {
  // Checked before opening: in an object `motif` may be missing, but an array must hold its place,
  // with null if need be.
  if (auto longueur = longueur_exacte(noeud, 3, "struct VerdictSaisi"); !longueur) {
    return std::unexpected(std::move(longueur.error()));
  }
  auto objet = json::Objet::ouvrir_ou_sequence(noeud, "struct VerdictSaisi", kOrdreVerdict);
  if (!objet) return std::unexpected(std::move(objet.error()));
  VerdictSaisi verdict;
  lecture::Lecteur l(*objet);
  // Number and word are read as they come; whether the line exists and the word is one of those
  // proposed is for the caller to decide.
  l.requis("index", verdict.index, lecture::u64);
  l.requis("espece", verdict.espece, lecture::texte);
  l.optionnel("motif", verdict.motif, lecture::texte);
  return l.finir(std::move(verdict));
}

json::Lu<DecisionHoteSaisie> lire_decision_hote(const json::Noeud& noeud) {
  if (auto longueur = longueur_exacte(noeud, 2, "struct DecisionHoteSaisie"); !longueur) {
    return std::unexpected(std::move(longueur.error()));
  }
  auto objet = json::Objet::ouvrir_ou_sequence(noeud, "struct DecisionHoteSaisie", kOrdreDecision);
  if (!objet) return std::unexpected(std::move(objet.error()));
  DecisionHoteSaisie decision;
  lecture::Lecteur l(*objet);
  l.requis("hote", decision.hote, lecture::texte);
  // Required, so the `false` a new record starts with can't pass for the page's answer when the
  // key is missing.
  l.requis("garder", decision.garder, lecture::booleen);
  return l.finir(std::move(decision));
}

Json en_json(const VueAVerifier& vue) {
  Json j = Json::object();
  j["formes"] = vue.formes;
  j["occurrences"] = vue.occurrences;
  j["pourquoi"] = vue.pourquoi;
  j["extraits"] = vue.extraits;
  return j;
}

Json en_json(const VueInventaire& vue) {
  Json j = Json::object();
  j["fichiers"] = vue.fichiers;
  // A count here, whereas the same key holds a list of names in `VueLot` and `VueRendu`;
  // `hors_langue`, just after, is a list in this record too.
  j["ignores"] = vue.ignores;
  j["hors_langue"] = vue.hors_langue;
  j["groupes"] = vue.groupes;
  j["identites"] = vue.identites;
  j["ambigues"] = vue.ambigues;
  j["basculees"] = vue.basculees;
  j["mots_communs"] = vue.mots_communs;
  j["ecartees_moisson"] = vue.ecartees_moisson;
  j["echecs_appel"] = vue.echecs_appel;
  j["coupes_budget"] = vue.coupes_budget;
  j["table_vide"] = vue.table_vide;
  j["rapport"] = vue.rapport;
  // Two kinds of record follow: complete entries in the form the page sends back, then names to
  // check with their excerpts.
  j["entrees"] = liste(vue.entrees);
  j["a_verifier"] = liste(vue.a_verifier);
  return j;
}

}  // namespace application::vues
