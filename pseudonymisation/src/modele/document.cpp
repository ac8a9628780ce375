/*
 * Converts ingested documents and their segments between structs and JSON. To read, a function
 * opens the node against a list of field names, has a Lecteur fill the struct field by field, then
 * lets finir deliver the result or the error. To write, members are added in field order. Enums
 * pass through name tables indexed by their value, and the free-form meta value is rebuilt with
 * sorted keys in both directions.
 */
#include "modele/document.hpp"

#include <algorithm>
#include <array>

#include "modele/lecture.hpp"

namespace pseudonymisation::modele {

using json::Json;
using json::Lu;
using json::Noeud;
using lecture::Lecteur;

namespace {

// These four tables serve both reading and writing, and a name's position is its enum value: "pdf"
// at index 5 is FormatSource::pdf. A new enumerator needs its name at the same rank.
constexpr std::string_view kFormats[] = {"txt", "docx", "csv", "xlsx", "pptx", "pdf", "xml", "rtf", "html", "md"};
constexpr std::string_view kTypes[] = {"paragraphe", "fenetre_asr", "champ"};
constexpr std::string_view kSensibilites[] = {"basse", "moyenne", "haute"};
constexpr std::string_view kOriginesSensibilite[] = {"defaut", "regle", "validation"};

// Keep the order of the struct's fields: in the sequence form a value has no key, and only its
// position tells which field it belongs to.
constexpr std::string_view kChampsSegment[] = {"id",    "document_id", "ordre",       "type_segment",       "debut",
                                               "fin",   "libelle",     "sensibilite", "origine_sensibilite"};
constexpr std::string_view kChampsDocument[] = {"id",   "format",         "empreinte_source", "chemin_original",
                                                "meta", "date_ingestion", "nb_caracteres"};

Lu<FormatSource> lire_format(const Noeud& n) { return lecture::enumeration<FormatSource>(n, kFormats, true); }
Lu<TypeSegment> lire_type(const Noeud& n) { return lecture::enumeration<TypeSegment>(n, kTypes, true); }
Lu<Sensibilite> lire_sensibilite(const Noeud& n) {
  return lecture::enumeration<Sensibilite>(n, kSensibilites, true);
}
Lu<OrigineSensibilite> lire_origine(const Noeud& n) {
  return lecture::enumeration<OrigineSensibilite>(n, kOriginesSensibilite, true);
}

// Le modèle d'objet de ce système garde les membres triés par clé.
Json valeur_libre(const Noeud& n) {
  // Arrays and objects recurse, and array elements keep their order. Numbers keep the kind the
  // node carries: natural, signed or floating.
  switch (n.sorte) {
    case Noeud::Sorte::Nul: return nullptr;
    case Noeud::Sorte::Booleen: return n.booleen;
    case Noeud::Sorte::Naturel: return n.naturel;
    case Noeud::Sorte::Entier: return n.entier;
    case Noeud::Sorte::Flottant: return n.flottant;
    case Noeud::Sorte::Texte: return n.texte;
    case Noeud::Sorte::Tableau: {
      Json j = Json::array();
      for (const auto& e : n.elements) j.push_back(valeur_libre(e));
      return j;
    }
    case Noeud::Sorte::Objet: {
      // Pointers into n.membres spare a copy of each subtree while the map sorts the keys.
      // {"b":1,"a":2,"b":3} becomes {"a":2,"b":3}.
      std::map<std::string, const Noeud*> tries;
      for (const auto& [cle, valeur] : n.membres) tries[cle] = &valeur;  // la dernière l'emporte
      Json j = Json::object();
      for (const auto& [cle, valeur] : tries) j[cle] = valeur_libre(*valeur);
      return j;
    }
  }
  // Reached only for a kind outside the cases above.
  return nullptr;
}

// Sorts object members at every depth, including objects inside arrays; array order and scalars
// are unchanged. Writing needs this pass because meta is a public field that can be filled without
// going through lire_meta.
Json trier_membres(const Json& valeur) {
  if (valeur.is_array()) {
    Json j = Json::array();
    for (const auto& e : valeur) j.push_back(trier_membres(e));
    return j;
  }
  if (valeur.is_object()) {
    std::map<std::string, const Json*> tries;
    for (auto it = valeur.begin(); it != valeur.end(); ++it) tries[it.key()] = &it.value();
    Json j = Json::object();
    for (const auto& [cle, v] : tries) j[cle] = trier_membres(*v);
    return j;
  }
  return valeur;
}

// Gives valeur_libre the Lu return type that the field readers share; it never produces an error
// itself.
Lu<Json> lire_meta(const Noeud& n) { return valeur_libre(n); }

}  // namespace

// In these four functions the value indexes the table without a bounds check, so it must be a
// declared enumerator. The views point to string literals and stay valid.
std::string_view nom_json(FormatSource format) { return kFormats[static_cast<std::size_t>(format)]; }
std::string_view nom_json(TypeSegment type) { return kTypes[static_cast<std::size_t>(type)]; }
std::string_view nom_json(Sensibilite sensibilite) { return kSensibilites[static_cast<std::size_t>(sensibilite)]; }
std::string_view nom_json(OrigineSensibilite origine) { return kOriginesSensibilite[static_cast<std::size_t>(origine)]; }

std::optional<FormatSource> format_depuis_texte(std::string_view texte) {
  for (std::size_t i = 0; i < std::size(kFormats); ++i) {
    if (kFormats[i] == texte) return static_cast<FormatSource>(i);
  }
  return std::nullopt;
}

// The two aliases are not remembered: a file in "htm" gets FormatSource::html, and nom_json then
// writes "html".
std::optional<FormatSource> format_depuis_extension(std::string_view extension) {
  if (extension == "htm") return FormatSource::html;
  if (extension == "markdown") return FormatSource::md;
  return format_depuis_texte(extension);
}

const std::vector<std::string>& extensions_reconnues() {
  // Kept by hand in step with kFormats and the two aliases of format_depuis_extension; a new
  // format must be added here too. Built on the first call, after which the returned reference
  // stays valid.
  static const std::vector<std::string> extensions = {"txt", "docx", "csv", "xlsx", "pptx",     "pdf",
                                                      "xml", "rtf",  "html", "md",  "htm", "markdown"};
  return extensions;
}

Json en_json(const SegmentSource& s) {
  Json j = Json::object();
  j["id"] = s.id;
  j["document_id"] = s.document_id;
  j["ordre"] = s.ordre;
  j["type_segment"] = nom_json(s.type_segment);
  j["debut"] = s.debut;
  j["fin"] = s.fin;
  if (s.libelle) j["libelle"] = *s.libelle;
  j["sensibilite"] = nom_json(s.sensibilite);
  j["origine_sensibilite"] = nom_json(s.origine_sensibilite);
  return j;
}

Json en_json(const DocumentIngere& d) {
  Json j = Json::object();
  j["id"] = d.id;
  j["format"] = nom_json(d.format);
  j["empreinte_source"] = d.empreinte_source;
  if (d.chemin_original) j["chemin_original"] = *d.chemin_original;
  if (d.meta) j["meta"] = trier_membres(*d.meta);
  j["date_ingestion"] = d.date_ingestion;
  j["nb_caracteres"] = d.nb_caracteres;
  return j;
}

// Documents come out in the map's byte order, not in numeric order: "D1000" precedes "D999". A
// document without segments keeps its key, with an empty array.
Json en_json(const SegmentsParDocument& segments) {
  Json j = Json::object();
  for (const auto& [document, liste] : segments) {
    Json tableau = Json::array();
    for (const auto& s : liste) tableau.push_back(en_json(s));
    j[document] = std::move(tableau);
  }
  return j;
}

// Only a failure to open the node returns early. The results of requis and optionnel are not
// tested, so s may be partly filled until finir, which must come last, decides between the struct
// and an error.
Lu<SegmentSource> lire_segment_source(const Noeud& n) {
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct SegmentSource", kChampsSegment);
  if (!o) return std::unexpected(o.error());
  SegmentSource s;
  Lecteur l(*o);
  l.requis("id", s.id, lecture::texte);
  l.requis("document_id", s.document_id, lecture::texte);
  l.requis("ordre", s.ordre, lecture::u64);
  l.requis("type_segment", s.type_segment, lire_type);
  l.requis("debut", s.debut, lecture::u64);
  l.requis("fin", s.fin, lecture::u64);
  l.optionnel("libelle", s.libelle, lecture::texte);
  l.requis("sensibilite", s.sensibilite, lire_sensibilite);
  l.requis("origine_sensibilite", s.origine_sensibilite, lire_origine);
  return l.finir(std::move(s));
}

// Same sequence as for a segment. A field added to the struct needs its name in kChampsDocument, a
// call here and a line in en_json, all at the same rank.
Lu<DocumentIngere> lire_document_ingere(const Noeud& n) {
  auto o = json::Objet::ouvrir_ou_sequence(n, "struct DocumentIngere", kChampsDocument);
  if (!o) return std::unexpected(o.error());
  DocumentIngere d;
  Lecteur l(*o);
  l.requis("id", d.id, lecture::texte);
  l.requis("format", d.format, lire_format);
  l.requis("empreinte_source", d.empreinte_source, lecture::texte);
  l.optionnel("chemin_original", d.chemin_original, lecture::texte);
  l.optionnel("meta", d.meta, lire_meta);
  l.requis("date_ingestion", d.date_ingestion, lecture::texte);
  l.requis("nb_caracteres", d.nb_caracteres, lecture::u64);
  return l.finir(std::move(d));
}

// Hands lire_segment_source over as the element reader, so a segment inside the map obeys the same
// rules as one read alone.
Lu<SegmentsParDocument> lire_segments_par_document(const Noeud& n) {
  return lecture::carte_de_listes(n, lire_segment_source);
}

}  // namespace pseudonymisation::modele
