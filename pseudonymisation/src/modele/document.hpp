// Documents ingérés et segments, tels que le dépôt les garde.
//
// Un `SegmentPropose` sort de l'extraction (sans identifiant, sans forme
// JSON) ; le dépôt en fait des `SegmentSource` et un `DocumentIngere`. Les
// formes JSON sont celles du fichier d'état du dépôt : clés dans l'ordre des
// champs, optionnels absents omis, jamais null. La lecture ignore les clés
// inconnues, refuse une clé répétée, un champ requis manquant et un type
// inattendu, et accepte aussi la forme séquence (valeurs dans l'ordre des
// champs, en nombre exact) et une énumération écrite {"nom": null}.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json.hpp"

namespace pseudonymisation::modele {

enum class FormatSource : std::uint8_t { txt, docx, csv, xlsx, pptx, pdf, xml, rtf, html, md };
enum class TypeSegment : std::uint8_t { paragraphe, fenetre_asr, champ };
enum class Sensibilite : std::uint8_t { basse, moyenne, haute };
enum class OrigineSensibilite : std::uint8_t { defaut, regle, validation };

std::string_view nom_json(FormatSource format);
std::string_view nom_json(TypeSegment type);
std::string_view nom_json(Sensibilite sensibilite);
std::string_view nom_json(OrigineSensibilite origine);

// Le format dont le nom est exactement `texte` (casse comprise), sinon rien.
std::optional<FormatSource> format_depuis_texte(std::string_view texte);
// Extension sans son point, déjà en minuscules : "htm" et "markdown" en plus
// des dix noms.
std::optional<FormatSource> format_depuis_extension(std::string_view extension);
// Les douze extensions acceptées, toujours dans le même ordre.
const std::vector<std::string>& extensions_reconnues();

struct SegmentPropose {
  std::uint64_t ordre = 0;
  TypeSegment type_segment = TypeSegment::paragraphe;
  std::uint64_t debut = 0;  // en caractères, fin exclue
  std::uint64_t fin = 0;
  std::optional<std::string> libelle;
  Sensibilite sensibilite = Sensibilite::basse;
  OrigineSensibilite origine_sensibilite = OrigineSensibilite::defaut;

  bool operator==(const SegmentPropose&) const = default;
};

struct SegmentSource {
  std::string id;  // identifiant du document, "-S", ordre sur quatre chiffres au moins
  std::string document_id;
  std::uint64_t ordre = 0;
  TypeSegment type_segment = TypeSegment::paragraphe;
  std::uint64_t debut = 0;
  std::uint64_t fin = 0;
  std::optional<std::string> libelle;
  Sensibilite sensibilite = Sensibilite::basse;
  OrigineSensibilite origine_sensibilite = OrigineSensibilite::defaut;

  bool operator==(const SegmentSource&) const = default;
};

struct DocumentIngere {
  std::string id;  // "D" et le numéro sur trois chiffres au moins
  FormatSource format = FormatSource::txt;
  std::string empreinte_source;
  std::optional<std::string> chemin_original;
  // Valeur JSON libre ; ses objets s'écrivent membres triés par clé.
  std::optional<json::Json> meta;
  std::string date_ingestion;
  std::uint64_t nb_caracteres = 0;

  bool operator==(const DocumentIngere&) const = default;
};

// Segments de tous les documents, par identifiant de document.
using SegmentsParDocument = std::map<std::string, std::vector<SegmentSource>>;

json::Json en_json(const SegmentSource& segment);
json::Json en_json(const DocumentIngere& document);
json::Json en_json(const SegmentsParDocument& segments);

json::Lu<SegmentSource> lire_segment_source(const json::Noeud& noeud);
json::Lu<DocumentIngere> lire_document_ingere(const json::Noeud& noeud);
// Un nom de document répété : le dernier tableau l'emporte.
json::Lu<SegmentsParDocument> lire_segments_par_document(const json::Noeud& noeud);

}  // namespace pseudonymisation::modele
