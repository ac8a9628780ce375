/*
 * Checks the JSON layer in both directions: the exact text written from a Json value, and the
 * values or error messages obtained when reading. On the reading side, lire_fiche chains analyser,
 * Objet and the typed readers as a caller would, and hands back the first error unchanged. Error
 * wording and positions are compared as text, so rewording a message means updating the
 * expectations here. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "json.hpp"

namespace js = pseudonymisation::json;
using js::Json;

namespace {

// Petit enregistrement d'essai, lu comme le seront les vrais.
struct Fiche {
  // The members own their strings, so a Fiche stays valid after the parsed tree is gone.
  std::string nom;
  std::uint32_t rang = 0;
  std::optional<std::string> note;
};

// Fields are read in a fixed order, nom first, so when several are wrong the error reported is the
// one for nom.
js::Lu<Fiche> lire_fiche(std::string_view texte) {
  auto racine = js::analyser(texte);
  if (!racine) return std::unexpected(racine.error());
  // The order matters: when the input is an array, values are matched to these names by position,
  // so ["Jean", 3] sets nom and rang and leaves note absent.
  static constexpr std::string_view noms[] = {"nom", "rang", "note"};
  auto objet = js::Objet::ouvrir_ou_sequence(*racine, "struct Fiche", noms);
  if (!objet) return std::unexpected(objet.error());
  Fiche f;
  auto nom = objet->requis("nom");
  if (!nom) return std::unexpected(nom.error());
  auto texte_nom = js::lire_texte(**nom);
  if (!texte_nom) return std::unexpected(texte_nom.error());
  f.nom = *texte_nom;
  // An absent rang is not an error and keeps the default 0.
  if (const auto* rang = objet->champ("rang")) {
    auto v = js::lire_naturel(*rang, std::numeric_limits<std::uint32_t>::max(), "u32");
    if (!v) return std::unexpected(v.error());
    // The cast loses nothing, since lire_naturel has already refused values above the 32-bit
    // maximum, such as 4294967296.
    f.rang = static_cast<std::uint32_t>(*v);
  }
  // An explicit null counts as absent here, whereas a null nom is refused by lire_texte.
  if (const auto* note = objet->optionnel("note")) {
    auto v = js::lire_texte(*note);
    if (!v) return std::unexpected(v.error());
    f.note = *v;
  }
  return f;
}

}  // namespace

TEST(JsonEcriture, CompactSansBlancEtAvecLesEchappementsAttendus) {
  Json j;
  // The literal is split after \x1b because the d that follows is a hex digit and would be
  // absorbed into the escape. Among the characters expected unescaped are the slash, 0x7f and é.
  j["texte"] = std::string("a\tb\"c\x1b" "d\\e/f\x7f" "é\b\f\n\r\x01");
  // Both 64-bit extremes must come out digit for digit; passing through a double would turn
  // 18446744073709551615 into 18446744073709551616.
  j["grand"] = std::numeric_limits<std::uint64_t>::max();
  j["petit"] = std::numeric_limits<std::int64_t>::min();
  j["liste"] = Json::array();
  j["objet"] = Json::object();
  j["vrai"] = true;
  EXPECT_EQ(js::ecrire_compact(j),
            "{\"texte\":\"a\\tb\\\"c\\u001bd\\\\e/f\x7f" "é\\b\\f\\n\\r\\u0001\","
            "\"grand\":18446744073709551615,\"petit\":-9223372036854775808,"
            "\"liste\":[],\"objet\":{},\"vrai\":true}");
}

TEST(JsonEcriture, IndenteDeuxEspacesParNiveauSansSautFinal) {
  Json j;
  j["a"] = 1;
  j["b"] = Json::array({"x", Json::object({{"c", nullptr}})});
  j["vide"] = Json::array();
  EXPECT_EQ(js::ecrire_indente(j),
            "{\n"
            "  \"a\": 1,\n"
            "  \"b\": [\n"
            "    \"x\",\n"
            "    {\n"
            "      \"c\": null\n"
            "    }\n"
            "  ],\n"
            "  \"vide\": []\n"
            "}");
}

// A container sorted by key would put alpha first.
TEST(JsonEcriture, LOrdreDesMembresEstCeluiDInsertion) {
  Json j;
  j["zeta"] = 1;
  j["alpha"] = 2;
  EXPECT_EQ(js::ecrire_compact(j), "{\"zeta\":1,\"alpha\":2}");
}

TEST(JsonLecture, EnregistrementBienForme) {
  // Covers surrounding blanks, members out of order, an unknown member with nested content, and
  // the largest rang accepted.
  auto f = lire_fiche(" {\"rang\": 4294967295, \"inconnu\": [1, {\"x\": 2}], \"nom\": \"Élise\", \"note\": null}\n");
  ASSERT_TRUE(f.has_value()) << f.error();
  EXPECT_EQ(f->nom, "Élise");
  EXPECT_EQ(f->rang, 4294967295u);
  EXPECT_FALSE(f->note.has_value());

  auto seq = lire_fiche("[\"Jean\", 3]");
  ASSERT_TRUE(seq.has_value()) << seq.error();
  EXPECT_EQ(seq->nom, "Jean");
  EXPECT_EQ(seq->rang, 3u);
}

TEST(JsonLecture, LesEchecsDisentLaCauseEtLaPosition) {
  struct Cas {
    std::string entree;
    std::string attendu;
  };
  // Columns count from 1 and mark where reading stood: the duplicate is reported at column 16, the
  // closing quote of the second "nom". 4294967296 still fits 64 bits, so it is an invalid value
  // for u32, while 18446744073709551616 does not and is treated as floating point.
  const Cas cas[] = {
      {"{\"nom\":\"a\",\"nom\":\"b\"}", "duplicate field `nom` at line 1 column 16"},
      {"{\"rang\":1}", "missing field `nom` at line 1 column 10"},
      {"{\n\"nom\": 5}", "invalid type: integer `5`, expected a string at line 2 column 9"},
      {"{\"nom\":\"a\",\"rang\":1.0}", "invalid type: floating point `1.0`, expected u32"},
      {"{\"nom\":\"a\",\"rang\":1e3}", "invalid type: floating point `1e3`, expected u32"},
      {"{\"nom\":\"a\",\"rang\":4294967296}", "invalid value: integer `4294967296`, expected u32"},
      {"{\"nom\":\"a\",\"rang\":-1}", "invalid value: integer `-1`, expected u32"},
      {"{\"nom\":\"a\",\"rang\":18446744073709551616}", "invalid type: floating point"},
      {"{\"nom\":null}", "invalid type: null, expected a string"},
      {"[1,2]", "invalid type: integer `1`, expected a string"},
      {"\"x\"", "invalid type: string \"x\", expected struct Fiche"},
      {"{\"nom\":\"a\"} x", "at line 1 column"},
      {"{\"nom\":\"a\"", "at line 1 column"},
      {"{\"nom\":\"\xC3\"}", "at line 1 column"},
      {"{\"nom\":\"\\ud800\"}", "at line 1 column"},
      {"{\"nom\":\"a\"}//", "at line 1 column"},
      {"\xEF\xBB\xBF{\"nom\":\"a\"}", "expected value at line 1 column 1"},
      {"", "at line 1 column 0"},
  };
  for (const auto& c : cas) {
    auto f = lire_fiche(c.entree);
    ASSERT_FALSE(f.has_value()) << c.entree;
    // A substring search lets a row give only part of the message; the next check still requires a
    // position in each one.
    EXPECT_NE(f.error().find(c.attendu), std::string::npos) << c.entree << " → " << f.error();
    EXPECT_NE(f.error().find(" at line "), std::string::npos) << f.error();
  }
}

// This covers syntax errors from analyser; type errors do quote the value, as string "x" in the
// table above.
TEST(JsonLecture, UnEchecDeSyntaxeNeCiteJamaisLeTexte) {
  // Le message peut monter jusqu'à l'écran : il ne doit pas recopier un nom.
  const std::string entrees[] = {"{\"nom\": Dupont}", "{\"nom\": \"Dupont\u0001\"}", "{\"nom\": \"Dupont"};
  for (const auto& e : entrees) {
    auto r = js::analyser(e);
    ASSERT_FALSE(r.has_value()) << e;
    EXPECT_EQ(r.error().find("Dupont"), std::string::npos) << r.error();
    // The shorter fragment also catches a message that quotes only a truncated excerpt.
    EXPECT_EQ(r.error().find("Dup"), std::string::npos) << r.error();
  }
}

TEST(JsonLecture, LaProfondeurEstBornee) {
  // The brackets are never closed, so the depth error must be raised before the end of input is
  // reached. The two inputs only place the limit between 100 and 100000 levels.
  std::string profond(100000, '[');
  auto r = js::analyser(profond);
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().find("recursion limit exceeded"), std::string::npos);
  std::string permis = std::string(100, '[') + std::string(100, ']');
  EXPECT_TRUE(js::analyser(permis).has_value());
}

TEST(JsonLecture, EntiersExactsSurSoixanteQuatreBits) {
  auto r = js::analyser("[18446744073709551615, -9223372036854775808, 0, -0]");
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->elements[0].naturel, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*js::lire_entier(r->elements[1]), std::numeric_limits<std::int64_t>::min());
  // The bound applied is the 10 passed here, whatever the type name beside it.
  EXPECT_EQ(*js::lire_naturel(r->elements[2], 10, "u8"), 0u);
  EXPECT_EQ(*js::lire_entier(r->elements[3]), 0);
  // The first element exceeds the signed 64-bit maximum, 9223372036854775807, so it must be
  // refused rather than wrap to a negative number.
  EXPECT_FALSE(js::lire_entier(r->elements[0]).has_value());
}

TEST(JsonLecture, VarianteInconnueCiteLesNomsAcceptes) {
  js::Noeud n;
  static constexpr std::string_view deux[] = {"realistes", "codes"};
  static constexpr std::string_view trois[] = {"feminin", "masculin", "inconnu"};
  EXPECT_EQ(js::variante_inconnue(n, "Codes", deux),
            "unknown variant `Codes`, expected `realistes` or `codes` at line 1 column 0");
  EXPECT_EQ(js::variante_inconnue(n, "x", trois),
            "unknown variant `x`, expected one of `feminin`, `masculin`, `inconnu` at line 1 column 0");
}
