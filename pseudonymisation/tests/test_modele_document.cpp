/*
 * Exercises the JSON writing and reading of a source segment, an ingested document and a map of
 * segments by document, plus the format lookups by name and by extension. A round trip builds a
 * value, writes it with en_json, compares the exact text, then parses that text into a node and
 * reads the node back, so both directions must agree on field names and order. Refusals pass
 * through the same two stages: the parser accepts the text, then the reader rejects the node with
 * a message that ends in a line and a column.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.hpp"
#include "modele.hpp"

using namespace pseudonymisation::modele;
namespace js = pseudonymisation::json;

namespace {

// A text that does not parse already fails the test here, so a refusal handed back to the caller
// comes from lecteur, not from the parser. The check is an EXPECT because the ASSERT macros of
// gtest return without a value, which a function with a result cannot do.
template <typename F>
auto lire(std::string_view texte, F lecteur) {
  auto noeud = js::analyser(texte);
  EXPECT_TRUE(noeud.has_value()) << noeud.error();
  // The node dies with this call while the result lives on, so a reader must not return views into
  // the node.
  return lecteur(*noeud);
}

// Values go in by position, in the order of the JSON fields. The three numbers differ (2, 10, 25)
// and the optional label is set, so a swapped or dropped field changes the expected text.
SegmentSource segment_complet() {
  return {"D001-S0002", "D001", 2, TypeSegment::fenetre_asr, 10, 25, "Prénom", Sensibilite::haute,
          OrigineSensibilite::validation};
}

DocumentIngere document_complet() {
  DocumentIngere d;
  d.id = "D001";
  d.format = FormatSource::md;
  d.empreinte_source = std::string(64, 'a');
  d.chemin_original = "/dossier/note \uFFFD.md";
  // Mixes an array, a nested object, null, a negative and a fraction. The keys are already in
  // sorted order, so sorting on output leaves them as they stand.
  d.meta = js::Json::parse(R"({"a":[1,{"b":null,"c":-2}],"z":1.5})");
  d.date_ingestion = "2024-05-06T07:08:09.120+00:00";
  // Largest unsigned 64-bit value, 2^64 - 1. Passing it through a double would round it up to
  // 18446744073709551616 and break the round trip.
  d.nb_caracteres = 18446744073709551615u;
  return d;
}

}  // namespace

TEST(Formats, NomsEtExtensions) {
  const FormatSource tous[] = {FormatSource::txt,  FormatSource::docx, FormatSource::csv, FormatSource::xlsx,
                               FormatSource::pptx, FormatSource::pdf,  FormatSource::xml, FormatSource::rtf,
                               FormatSource::html, FormatSource::md};
  // Each format has one name that serves both as its JSON spelling and as a file extension.
  for (auto f : tous) {
    EXPECT_EQ(format_depuis_texte(nom_json(f)), f);
    EXPECT_EQ(format_depuis_extension(nom_json(f)), f);
  }
  // Two formats have a second extension, which resolves to the same value as the main one.
  EXPECT_EQ(format_depuis_extension("htm"), FormatSource::html);
  EXPECT_EQ(format_depuis_extension("markdown"), FormatSource::md);
  // Matching is case-sensitive, so an upper-case extension must be lowered before the lookup.
  EXPECT_EQ(format_depuis_extension("DOCX"), std::nullopt);
  EXPECT_EQ(format_depuis_extension(""), std::nullopt);
  EXPECT_EQ(format_depuis_extension("zip"), std::nullopt);
  // The extra extensions are not JSON names: a stored format has a single spelling, here "html" or
  // "md".
  EXPECT_EQ(format_depuis_texte("htm"), std::nullopt);
  EXPECT_EQ(format_depuis_texte("markdown"), std::nullopt);
  // Order matters in this comparison: the ten main names first, then the two aliases.
  const std::vector<std::string> attendues = {"txt", "docx", "csv", "xlsx", "pptx", "pdf",
                                              "xml", "rtf",  "html", "md",  "htm",  "markdown"};
  EXPECT_EQ(extensions_reconnues(), attendues);
}

TEST(SegmentSourceJson, FormeIndenteeEtAllerRetour) {
  const auto s = segment_complet();
  const std::string attendu =
      "{\n"
      "  \"id\": \"D001-S0002\",\n"
      "  \"document_id\": \"D001\",\n"
      "  \"ordre\": 2,\n"
      "  \"type_segment\": \"fenetre_asr\",\n"
      "  \"debut\": 10,\n"
      "  \"fin\": 25,\n"
      "  \"libelle\": \"Prénom\",\n"
      "  \"sensibilite\": \"haute\",\n"
      "  \"origine_sensibilite\": \"validation\"\n"
      "}";
  EXPECT_EQ(js::ecrire_indente(en_json(s)), attendu);
  auto relu = lire(attendu, lire_segment_source);
  ASSERT_TRUE(relu.has_value()) << relu.error();
  EXPECT_EQ(*relu, s);
  EXPECT_EQ(js::ecrire_indente(en_json(*relu)), attendu);

  // An absent label drops its key altogether instead of writing null.
  auto sans_libelle = s;
  sans_libelle.libelle.reset();
  EXPECT_EQ(js::ecrire_compact(en_json(sans_libelle)),
            "{\"id\":\"D001-S0002\",\"document_id\":\"D001\",\"ordre\":2,\"type_segment\":\"fenetre_asr\","
            "\"debut\":10,\"fin\":25,\"sensibilite\":\"haute\",\"origine_sensibilite\":\"validation\"}");
  // An empty label is a value of its own and keeps its key, so the writer must test for presence,
  // not for emptiness.
  auto libelle_vide = s;
  libelle_vide.libelle = "";
  EXPECT_NE(js::ecrire_compact(en_json(libelle_vide)).find("\"libelle\":\"\""), std::string::npos);
  for (const auto& variante : {sans_libelle, libelle_vide}) {
    EXPECT_EQ(*lire(js::ecrire_compact(en_json(variante)), lire_segment_source), variante);
  }

  // Forme séquence, énumérations en objet, libellé null.
  auto seq = lire(R"(["D001-S0000","D001",0,{"champ":null},0,3,null,"moyenne",{"regle":null}])", lire_segment_source);
  ASSERT_TRUE(seq.has_value()) << seq.error();
  // The sequence maps to fields by position: the seventh slot, null, gives the absent label, and
  // {"champ":null} gives the same value as the bare string "champ".
  EXPECT_EQ(*seq, (SegmentSource{"D001-S0000", "D001", 0, TypeSegment::champ, 0, 3, std::nullopt,
                                 Sensibilite::moyenne, OrigineSensibilite::regle}));
}

TEST(DocumentIngereJson, FormeIndenteeMetaTrieeEtAllerRetour) {
  const auto d = document_complet();
  const std::string attendu =
      "{\n"
      "  \"id\": \"D001\",\n"
      "  \"format\": \"md\",\n"
      "  \"empreinte_source\": \"" + std::string(64, 'a') + "\",\n"
      "  \"chemin_original\": \"/dossier/note \uFFFD.md\",\n"
      "  \"meta\": {\n"
      "    \"a\": [\n"
      "      1,\n"
      "      {\n"
      "        \"b\": null,\n"
      "        \"c\": -2\n"
      "      }\n"
      "    ],\n"
      "    \"z\": 1.5\n"
      "  },\n"
      "  \"date_ingestion\": \"2024-05-06T07:08:09.120+00:00\",\n"
      "  \"nb_caracteres\": 18446744073709551615\n"
      "}";
  EXPECT_EQ(js::ecrire_indente(en_json(d)), attendu);
  auto relu = lire(attendu, lire_document_ingere);
  ASSERT_TRUE(relu.has_value()) << relu.error();
  EXPECT_EQ(*relu, d);

  // Des membres de meta dans le désordre reviennent triés, à tout niveau ; une
  // clé inconnue du document disparaît ; meta null devient absent.
  auto desordre = lire(
      R"({"plus_tard":[1],"id":"D002","format":"txt","empreinte_source":"e","meta":{"z":{"y":1,"x":2},"a":0},)"
      R"("date_ingestion":"t","nb_caracteres":0})",
      lire_document_ingere);
  ASSERT_TRUE(desordre.has_value()) << desordre.error();
  // chemin_original was not in the input, so it is not in the output either.
  EXPECT_EQ(js::ecrire_compact(en_json(*desordre)),
            R"({"id":"D002","format":"txt","empreinte_source":"e","meta":{"a":0,"z":{"x":2,"y":1}},)"
            R"("date_ingestion":"t","nb_caracteres":0})");
  // Here meta is assigned directly instead of coming through lire_document_ingere, and the written
  // keys must still be sorted at both levels.
  DocumentIngere hote = *desordre;
  hote.meta = js::Json::parse(R"({"z":0,"a":{"d":1,"c":2}})");
  EXPECT_EQ(js::ecrire_compact(en_json(hote)).find(R"("meta":{"a":{"c":2,"d":1},"z":0})") != std::string::npos, true);

  auto sans_meta = lire(R"({"id":"D3","format":"pdf","empreinte_source":"e","chemin_original":null,"meta":null,)"
                        R"("date_ingestion":"t","nb_caracteres":4})",
                        lire_document_ingere);
  ASSERT_TRUE(sans_meta.has_value()) << sans_meta.error();
  // A null meta must not survive as an optional that holds a JSON null, otherwise the rewritten
  // text below would contain "meta":null.
  EXPECT_FALSE(sans_meta->meta.has_value());
  EXPECT_EQ(js::ecrire_compact(en_json(*sans_meta)),
            R"({"id":"D3","format":"pdf","empreinte_source":"e","date_ingestion":"t","nb_caracteres":4})");
}

TEST(DocumentEtSegmentJson, LesRefusDisentLeurCause) {
  struct Cas {
    std::string nom;
    std::string entree;
    bool document;  // sinon segment
    std::string message;
  };
  // Closes the object so that the text parses. The reader has already stopped at type_segment, so
  // these fields do not affect the message.
  const std::string seg_fin = R"("debut":0,"fin":1,"sensibilite":"basse","origine_sensibilite":"defaut"})";
  // Columns count from 1 and show where reading stopped. A bad string is reported at its closing
  // quote: "HTML" fills columns 20 to 25, hence 25. A number inside an object is reported at the
  // character after it: -1 fills columns 37 and 38, hence 39. A missing field is reported at the
  // closing brace, since its absence is known only there.
  const std::vector<Cas> cas = {
      {"id répété", R"({"id":"a","id":"b"})", true, "duplicate field `id` at line 1 column 14"},
      {"champ manquant, le premier dans l'ordre des champs", R"({"id":"a","nb_caracteres":1})", true,
       "missing field `format` at line 1 column 28"},
      {"format inconnu", R"({"id":"a","format":"HTML"})", true,
       "unknown variant `HTML`, expected one of `txt`, `docx`, `csv`, `xlsx`, `pptx`, `pdf`, `xml`, `rtf`, `html`, "
       "`md` at line 1 column 25"},
      {"pas un objet", "3", true, "invalid type: integer `3`, expected struct DocumentIngere at line 1 column 1"},
      {"séquence trop courte", R"(["D1","txt","e",null,null,"t"])", true,
       "invalid length 6, expected struct DocumentIngere with 7 elements at line 1 column 30"},
      {"séquence trop longue", R"(["D1","txt","e",null,null,"t",1,2])", true, "trailing characters at line 1 column 34"},
      {"type avec tiret", R"({"id":"a","document_id":"D","ordre":0,"type_segment":"fenetre-asr",)" + seg_fin, false,
       "unknown variant `fenetre-asr`, expected one of `paragraphe`, `fenetre_asr`, `champ` at line 1 column 66"},
      {"ordre négatif", R"({"id":"a","document_id":"D","ordre":-1})", false,
       "invalid value: integer `-1`, expected u64 at line 1 column 39"},
      {"ordre fractionnaire", R"({"id":"a","document_id":"D","ordre":0.5})", false,
       "invalid type: floating point `0.5`, expected u64 at line 1 column 40"},
      {"nombre au lieu de texte", R"({"id":1})", false, "invalid type: integer `1`, expected a string at line 1 column 8"},
      {"sensibilité en capitales", R"({"id":"a","document_id":"D","ordre":0,"type_segment":"champ","debut":0,"fin":1,)"
                                   R"("sensibilite":"HAUTE"})", false,
       "unknown variant `HAUTE`, expected one of `basse`, `moyenne`, `haute` at line 1 column 100"},
      {"énumération en objet à valeur", R"({"id":"a","document_id":"D","ordre":0,"type_segment":{"champ":1}})", false,
       "invalid type: integer `1`, expected unit variant at line 1 column 64"},
      {"énumération nombre", R"({"id":"a","document_id":"D","ordre":0,"type_segment":2})", false,
       "invalid type: integer `2`, expected variant identifier at line 1 column 55"},
  };
  // Even the repeated `id` has to parse: the parser leaves duplicate keys in the node, and it is
  // the reader that refuses them.
  for (const auto& c : cas) {
    auto noeud = js::analyser(c.entree);
    ASSERT_TRUE(noeud.has_value()) << c.nom << " : " << noeud.error();
    const std::string erreur =
        c.document ? lire_document_ingere(*noeud).error() : lire_segment_source(*noeud).error();
    EXPECT_EQ(erreur, c.message) << c.nom;
  }
}

TEST(SegmentsParDocumentJson, LeDernierTableauLEmporte) {
  SegmentsParDocument segments;
  segments["D001"] = {segment_complet()};
  // A document without segments keeps its key with an empty array, which the round trip must
  // preserve.
  segments["D002"] = {};
  auto relu = lire(js::ecrire_indente(en_json(segments)), lire_segments_par_document);
  ASSERT_TRUE(relu.has_value()) << relu.error();
  EXPECT_EQ(*relu, segments);

  auto double_nom = lire(R"({"D1":[],"D1":[["D1-S0000","D1",0,"champ",0,0,null,"basse","defaut"]]})",
                         lire_segments_par_document);
  ASSERT_TRUE(double_nom.has_value()) << double_nom.error();
  // Unlike a repeated struct field, a repeated document name is accepted. The later array replaces
  // the earlier one, so the single segment comes from the second "D1".
  ASSERT_EQ(double_nom->at("D1").size(), 1u);
  // The positional form is for structs: the map itself must be an object, and the value under each
  // name must be an array.
  EXPECT_FALSE(lire(R"({"D1":{}})", lire_segments_par_document).has_value());
  EXPECT_FALSE(lire(R"([])", lire_segments_par_document).has_value());
}
