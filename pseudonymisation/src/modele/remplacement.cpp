/*
 * Converts replacement records, pseudonymisation summaries and send log entries between their C++
 * structs and JSON. A writer fills a `Json` object key by key; a reader opens the parsed node as
 * an object or a sequence, lets a `Lecteur` fill the struct field by field, and gets back from
 * `finir` either the struct or the first error. Origins have their own writer and reader, called
 * from those of `Remplacement`, because one of their variants carries a rule. The origin and
 * status name arrays serve both directions, with the enum value as index.
 */
#include "modele/remplacement.hpp"

#include "modele/lecture.hpp"

namespace pseudonymisation::modele {

using json::Json;
using json::Lu;
using json::Noeud;
using lecture::Lecteur;

namespace {

// The position of a name is the numeric value of its `Sorte`: "Approchee" is at 3 because
// `Sorte::Approchee` is 3. Changing the order here or in the enum alone would still compile, but
// would write and read the wrong kinds.
constexpr std::string_view kOrigines[] = {"Exacte", "Normalisee", "Phonetique", "Approchee", "Motif"};
constexpr std::string_view kStatuts[] = {"prepare", "envoye"};

// Handed to `ouvrir_ou_sequence` for records in sequence form, where values carry no key and
// position has to stand for the name. Keep the order of the struct fields.
constexpr std::string_view kChampsRemplacement[] = {"ordre",  "debut_source", "fin_source", "debut_zozuda",
                                                    "fin_zozuda", "code",     "ambigu",     "non_resolu",
                                                    "origine",    "substitut"};
constexpr std::string_view kChampsZozudanymisation[] = {"document_id",      "empreinte_zozuda", "date",
                                                        "nb_remplacements", "nb_ambigus",       "nb_non_resolus"};
// Optional fields are listed too, although the writer may leave them out of an object.
constexpr std::string_view kChampsEnvoi[] = {"id",
                                             "document_id",
                                             "dossier",
                                             "fournisseur",
                                             "empreinte_texte",
                                             "date_preparation",
                                             "statut",
                                             "date_envoi",
                                             "nb_segments_inclus",
                                             "nb_segments_exclus",
                                             "derogations",
                                             "adr_aipd",
                                             "adr_charte"};

// Takes a plain string and nothing else: unlike `lire_statut`, it refuses the {"name": null} form.
Lu<RegleApprochee> lire_regle(const Noeud& n) {
  if (n.sorte != Noeud::Sorte::Texte) return std::unexpected(json::type_invalide(n, "variant identifier"));
  if (auto regle = regle_depuis_nom_json(n.texte)) return *regle;
  return std::unexpected(json::variante_inconnue(n, n.texte, noms_json_regles()));
}

// `true` also admits {"envoye": null}; the enums of the correspondence table are read with
// `false`.
Lu<StatutEnvoi> lire_statut(const Noeud& n) { return lecture::enumeration<StatutEnvoi>(n, kStatuts, true); }

}  // namespace

std::string_view nom_json(StatutEnvoi statut) { return kStatuts[static_cast<std::size_t>(statut)]; }

// Four pairings succeed: Approchee with a rule, and Exacte, Normalisee or Phonetique without one.
// Exacte with a rule, or Approchee without, falls through to the error. `code` serves the message
// alone, and Motif does not come out of here.
Resultat<OrigineRemplacement> origine_de_mention(std::string_view code, MethodeAppariement methode,
                                                 std::optional<RegleApprochee> regle) {
  using M = MethodeAppariement;
  if (methode == M::Approchee && regle) return OrigineRemplacement::approchee(*regle);
  if (!regle) {
    if (methode == M::Exacte) return OrigineRemplacement::exacte();
    if (methode == M::Normalisee) return OrigineRemplacement::normalisee();
    if (methode == M::Phonetique) return OrigineRemplacement::phonetique();
  }
  return echec(Erreur::donnee_invalide("appariement incohérent pour " + std::string(code) + " : méthode " +
                                       std::string(texte_methode(methode)) + " avec règle " + texte_regle(regle)));
}

// Approchee becomes a one-key object holding the rule name; the other kinds become a bare string
// such as "Motif". `lire_origine_remplacement` accepts both shapes.
Json en_json(const OrigineRemplacement& origine) {
  if (origine.sorte == OrigineRemplacement::Sorte::Approchee) {
    // Écrire une règle inventée corromprait la carte : mieux vaut s'arrêter.
    if (!origine.regle) faute_de_programmation("origine approchée sans règle");
    Json j = Json::object();
    j["Approchee"] = nom_json(*origine.regle);
    return j;
  }
  return kOrigines[static_cast<std::size_t>(origine.sorte)];
}

// Writes `substitut` even when it is empty, although the reader lets that key be missing.
Json en_json(const Remplacement& r) {
  Json j = Json::object();
  j["ordre"] = r.ordre;
  j["debut_source"] = r.debut_source;
  j["fin_source"] = r.fin_source;
  j["debut_zozuda"] = r.debut_zozuda;
  j["fin_zozuda"] = r.fin_zozuda;
  j["code"] = r.code;
  j["ambigu"] = r.ambigu;
  j["non_resolu"] = r.non_resolu;
  j["origine"] = en_json(r.origine);
  j["substitut"] = r.substitut;
  return j;
}

// The reader requires these six keys, so dropping one here would make the written summaries
// unreadable.
Json en_json(const Zozudanymisation& z) {
  Json j = Json::object();
  j["document_id"] = z.document_id;
  j["empreinte_zozuda"] = z.empreinte_zozuda;
  j["date"] = z.date;
  j["nb_remplacements"] = z.nb_remplacements;
  j["nb_ambigus"] = z.nb_ambigus;
  j["nb_non_resolus"] = z.nb_non_resolus;
  return j;
}

Json en_json(const EntreeEnvoi& e) {
  Json j = Json::object();
  j["id"] = e.id;
  j["document_id"] = e.document_id;
  j["dossier"] = e.dossier;
  j["fournisseur"] = e.fournisseur;
  j["empreinte_texte"] = e.empreinte_texte;
  j["date_preparation"] = e.date_preparation;
  j["statut"] = nom_json(e.statut);
  // An absent value leaves no key, and `optionnel` turns the missing key back into an empty
  // optional, so a round trip keeps the difference between absent and "".
  if (e.date_envoi) j["date_envoi"] = *e.date_envoi;
  j["nb_segments_inclus"] = e.nb_segments_inclus;
  j["nb_segments_exclus"] = e.nb_segments_exclus;
  // The reader uses `facultatif` for this key: when it is missing, the default empty list stays,
  // but null would be refused. Hence no key rather than null.
  if (!e.derogations.empty()) {
    Json derogations = Json::array();
    for (const auto& d : e.derogations) derogations.push_back(en_json(d));
    j["derogations"] = std::move(derogations);
  }
  if (e.adr_aipd) j["adr_aipd"] = *e.adr_aipd;
  if (e.adr_charte) j["adr_charte"] = *e.adr_charte;
  return j;
}

// Documents are visited in `std::map` order, sorted by identifier. A document with no replacement
// keeps its key with an empty array, so it is not lost on reading.
Json en_json(const CartesRemplacements& cartes) {
  Json j = Json::object();
  for (const auto& [document, liste] : cartes) {
    Json tableau = Json::array();
    for (const auto& r : liste) tableau.push_back(en_json(r));
    j[document] = std::move(tableau);
  }
  return j;
}

// Looks the name up in `kOrigines` and turns its index into a `Sorte`. "Exacte" and {"Exacte":
// null} give the same origin; Approchee needs the object form, with the rule as its value.
Lu<OrigineRemplacement> lire_origine_remplacement(const Noeud& n) {
  using S = OrigineRemplacement::Sorte;
  if (n.sorte == Noeud::Sorte::Texte) {
    for (std::size_t i = 0; i < std::size(kOrigines); ++i) {
      if (n.texte != kOrigines[i]) continue;
      const auto sorte = static_cast<S>(i);
      // A bare "Approchee" has no rule. Accepting it would build an origin that `en_json` later
      // stops on with `faute_de_programmation`.
      if (sorte == S::Approchee) {
        return std::unexpected(json::a_la_position("invalid type: unit variant, expected newtype variant", n.fin));
      }
      return OrigineRemplacement{sorte, std::nullopt};
    }
    return std::unexpected(json::variante_inconnue(n, n.texte, kOrigines));
  }
  if (n.sorte != Noeud::Sorte::Objet) return std::unexpected(json::type_invalide(n, "variant identifier"));
  if (n.membres.size() != 1) {
    return std::unexpected(json::a_la_position("invalid value: map, expected map with a single key", n.fin));
  }
  // `front()` relies on the size check just above; an empty object has already been turned into an
  // error.
  const auto& [cle, valeur] = n.membres.front();
  for (std::size_t i = 0; i < std::size(kOrigines); ++i) {
    if (cle != kOrigines[i]) continue;
    const auto sorte = static_cast<S>(i);
    if (sorte == S::Approchee) {
      auto regle = lire_regle(valeur);
      if (!regle) return std::unexpected(regle.error());
      return OrigineRemplacement::approchee(*regle);
    }
    // The remaining kinds carry no data, so a value other than null is an error rather than being
    // dropped.
    if (valeur.sorte != Noeud::Sorte::Nul) return std::unexpected(json::type_invalide(valeur, "unit variant"));
    return OrigineRemplacement{sorte, std::nullopt};
  }
  return std::unexpected(json::variante_inconnue(n, cle, kOrigines));
}

// The order of the calls decides which error is reported: after the first failure, the following
// calls do nothing.
Lu<Remplacement> lire_remplacement(const Noeud& n) {
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct Remplacement", kChampsRemplacement);
  if (!o) return std::unexpected(o.error());
  Remplacement r;
  // `Lecteur` keeps a reference to the opened object, so `o` must outlive `l`.
  Lecteur l(*o);
  l.requis("ordre", r.ordre, lecture::u64);
  l.requis("debut_source", r.debut_source, lecture::u64);
  l.requis("fin_source", r.fin_source, lecture::u64);
  l.requis("debut_zozuda", r.debut_zozuda, lecture::u64);
  l.requis("fin_zozuda", r.fin_zozuda, lecture::u64);
  l.requis("code", r.code, lecture::texte);
  l.requis("ambigu", r.ambigu, lecture::booleen);
  l.requis("non_resolu", r.non_resolu, lecture::booleen);
  l.requis("origine", r.origine, lire_origine_remplacement);
  // A missing key leaves the empty string of the struct.
  l.facultatif("substitut", r.substitut, lecture::texte);
  return l.finir(std::move(r));
}

// Checks presence and JSON types; the date and the digest are stored as read.
Lu<Zozudanymisation> lire_zozudanymisation(const Noeud& n) {
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct Zozudanymisation", kChampsZozudanymisation);
  if (!o) return std::unexpected(o.error());
  Zozudanymisation z;
  Lecteur l(*o);
  l.requis("document_id", z.document_id, lecture::texte);
  l.requis("empreinte_zozuda", z.empreinte_zozuda, lecture::texte);
  l.requis("date", z.date, lecture::texte);
  l.requis("nb_remplacements", z.nb_remplacements, lecture::u64);
  l.requis("nb_ambigus", z.nb_ambigus, lecture::u64);
  l.requis("nb_non_resolus", z.nb_non_resolus, lecture::u64);
  return l.finir(std::move(z));
}

Lu<EntreeEnvoi> lire_entree_envoi(const Noeud& n) {
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct EntreeEnvoi", kChampsEnvoi);
  if (!o) return std::unexpected(o.error());
  EntreeEnvoi e;
  Lecteur l(*o);
  l.requis("id", e.id, lecture::texte);
  l.requis("document_id", e.document_id, lecture::texte);
  l.requis("dossier", e.dossier, lecture::texte);
  l.requis("fournisseur", e.fournisseur, lecture::texte);
  l.requis("empreinte_texte", e.empreinte_texte, lecture::texte);
  l.requis("date_preparation", e.date_preparation, lecture::texte);
  l.requis("statut", e.statut, lire_statut);
  // A missing key and null both give an empty optional. The field is read independently of
  // `statut`.
  l.optionnel("date_envoi", e.date_envoi, lecture::texte);
  l.requis("nb_segments_inclus", e.nb_segments_inclus, lecture::u64);
  l.requis("nb_segments_exclus", e.nb_segments_exclus, lecture::u64);
  // `liste` needs an element reader, hence the lambda. `lire_derogation` also takes the sequence
  // form, as the log does, whereas the table uses `lire_derogation_stricte`.
  l.facultatif("derogations", e.derogations, [](const Noeud& v) { return lecture::liste(v, lire_derogation); });
  l.optionnel("adr_aipd", e.adr_aipd, lecture::texte);
  l.optionnel("adr_charte", e.adr_charte, lecture::texte);
  return l.finir(std::move(e));
}

// One unreadable replacement fails the whole map; no document is skipped.
Lu<CartesRemplacements> lire_cartes(const Noeud& n) { return lecture::carte_de_listes(n, lire_remplacement); }

}  // namespace pseudonymisation::modele
