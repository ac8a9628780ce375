/*
 * Pins down the UTF-8 and Unicode helpers with fixed inputs and expected outputs: decoding and
 * encoding, byte offsets, character properties, case, accent folding, normalisation and trimming.
 * The tests share no state, so their order does not matter. The property tests run a table of
 * characters through several predicates and print the code point of a row that fails. The last
 * test hashes the properties of two whole planes, which catches a change of data that the small
 * tables would miss.
 */
#include <gtest/gtest.h>

#include "ingestion/empreinte.hpp"
#include "unicode.hpp"

namespace u = pseudonymisation::unicode;

TEST(Unicode, DecodeEtEncodeLesScalairesAccentuesEtAstraux) {
  // The four characters take 1, 2, 3 and 4 bytes, so this 10-byte text has one sample of each
  // UTF-8 length.
  const std::string texte = "aé€𝄞";
  const auto scalaires = u::decoder(texte);
  ASSERT_TRUE(scalaires.has_value());
  EXPECT_EQ(*scalaires, (std::u32string{U'a', U'é', U'€', U'\U0001D11E'}));
  EXPECT_EQ(u::encoder(*scalaires), texte);
  EXPECT_EQ(u::nombre_scalaires(texte), 4u);
  // Index 3 is the fourth character, which starts after 1 + 2 + 3 = 6 bytes. An index at or past
  // the count, such as 4 or 99, gives the size of the text rather than an error.
  EXPECT_EQ(u::octet_du_scalaire(texte, 3), 6u);
  EXPECT_EQ(u::octet_du_scalaire(texte, 4), texte.size());
  EXPECT_EQ(u::octet_du_scalaire(texte, 99), texte.size());
}

TEST(Unicode, RefuseLUtf8MalForme) {
  const std::string cas[] = {
      "\xC3",              // coupé
      "\xC0\xAF",          // surlong
      "\xE0\x80\xAF",      // surlong
      "\xED\xA0\x80",      // substitut UTF-16
      "\xF4\x90\x80\x80",  // au-delà de U+10FFFF
      "\xFF",
      "a\x80",
  };
  for (const auto& c : cas) {
    EXPECT_FALSE(u::est_utf8_valide(c)) << c;
    EXPECT_FALSE(u::decoder(c).has_value());
  }
  EXPECT_TRUE(u::est_utf8_valide("déjà 𝄞"));
  // The literal is split because a hexadecimal escape swallows every hex digit that follows, so
  // the b would become part of it. Where decoder refuses the whole text, decoder_valide puts
  // U+FFFD in place of the bad byte and goes on.
  EXPECT_EQ(u::decoder_valide("a\xFF" "b"), (std::u32string{U'a', U'\uFFFD', U'b'}));
}

TEST(Unicode, IndexOctetsDonneLeDebutDeChaqueCaractere) {
  using pseudonymisation::ingestion::index_octets;
  EXPECT_EQ(index_octets("aé€"), (std::vector<std::size_t>{0, 1, 3}));
  EXPECT_EQ(index_octets("𝄞x"), (std::vector<std::size_t>{0, 4}));
  EXPECT_TRUE(index_octets("").empty());
}

TEST(Unicode, ProprietesDeCaracteres) {
  struct Cas {
    char32_t c;
    bool alphabetique, alphanumerique, marque, blanc;
    const char* categorie;
  };
  // Alphanumeric is wider than alphabetic: 7 and ² count for the first but not the second, while
  // the Roman numeral Ⅻ counts for both. A combining accent is neither, and a line feed is blank
  // although its category is Cc.
  const Cas cas[] = {
      {U'a', true, true, false, false, "Ll"},   {U'É', true, true, false, false, "Lu"},
      {U'7', false, true, false, false, "Nd"},  {U'²', false, true, false, false, "No"},
      {U'Ⅻ', true, true, false, false, "Nl"},   {U'\u0301', false, false, true, false, "Mn"},
      {U'\u00A0', false, false, false, true, "Zs"}, {U'\u202F', false, false, false, true, "Zs"},
      {U'-', false, false, false, false, "Pd"}, {U'’', false, false, false, false, "Pf"},
      {U'œ', true, true, false, false, "Ll"},   {U'\U0001D400', true, true, false, false, "Lu"},
      {U'\n', false, false, false, true, "Cc"},
  };
  for (const auto& k : cas) {
    // The cast prints the code point as a decimal number, since C++20 streams of char refuse a
    // char32_t.
    EXPECT_EQ(u::est_alphabetique(k.c), k.alphabetique) << static_cast<unsigned>(k.c);
    EXPECT_EQ(u::est_alphanumerique(k.c), k.alphanumerique) << static_cast<unsigned>(k.c);
    EXPECT_EQ(u::est_marque_combinante(k.c), k.marque) << static_cast<unsigned>(k.c);
    EXPECT_EQ(u::est_espace_blanc(k.c), k.blanc) << static_cast<unsigned>(k.c);
    EXPECT_EQ(u::categorie_generale(k.c), k.categorie) << static_cast<unsigned>(k.c);
  }
}

// Casse des propriétés Lowercase et Uppercase, pas de la catégorie : une
// capitale de titre n'est ni l'une ni l'autre, un chiffre romain capital est
// une majuscule.
TEST(Unicode, ProprietesDeCasse) {
  struct Cas {
    char32_t c;
    bool minuscule, majuscule;
  };
  // U+24D0 and ª are lowercase by property although their categories are So and Lo, so a test on
  // the category Ll would fail here.
  const Cas cas[] = {
      {U'a', true, false},      {U'Z', false, true},          {U'É', false, true},
      {U'é', true, false},      {U'ß', true, false},          {U'Œ', false, true},
      {U'İ', false, true},      {U'ς', true, false},          {U'\u01C5', false, false},
      {U'Ⅻ', false, true},      {U'\u24D0', true, false},    {U'ª', true, false},
      {U'\U0001D400', false, true}, {U'7', false, false},     {U'-', false, false},
      {U'\u00A0', false, false},
  };
  for (const auto& k : cas) {
    EXPECT_EQ(u::est_minuscule(k.c), k.minuscule) << static_cast<unsigned>(k.c);
    EXPECT_EQ(u::est_majuscule(k.c), k.majuscule) << static_cast<unsigned>(k.c);
  }
}

TEST(Unicode, SansAccentFrancaisNeReplieQueLesQuinzeMinuscules) {
  const std::u32string accentuees = U"àâäçèéêëîïôöùûü";
  const std::u32string attendues = U"aaaceeeeiioouuu";
  // The two strings are read in step, so they must keep the same length and order.
  for (std::size_t i = 0; i < accentuees.size(); ++i) {
    EXPECT_EQ(u::sans_accent_francais(accentuees[i]), attendues[i]) << static_cast<unsigned>(accentuees[i]);
  }
  // The loop runs over the array of the literal, so its closing U+0000 is checked too. Accented
  // letters outside the fifteen, such as á, ñ and ÿ, and capitals such as É come back unchanged.
  for (char32_t c : U"áñÿÀÉœ'-a") EXPECT_EQ(u::sans_accent_francais(c), c) << static_cast<unsigned>(c);
}

TEST(Unicode, DecompositionCanoniqueEtMinuscules) {
  EXPECT_EQ(u::nfd(std::string("Éé")), "E\u0301e\u0301");
  EXPECT_EQ(u::nfc(std::string("E\u0301")), "É");
  EXPECT_EQ(u::nfd(std::u32string(U"ç")), std::u32string(U"c\u0327"));
  // Taken one character at a time, Σ has no context and gives σ; the final form ς needs the whole
  // word, as in the minuscules check below. One character may also give two, as İ does.
  EXPECT_EQ(u::minuscule_complete(U'Σ'), U"σ");
  EXPECT_EQ(u::minuscule_complete(U'İ'), U"i\u0307");
  EXPECT_EQ(u::minuscule_complete(U'É'), U"é");
  EXPECT_EQ(u::minuscules("ΟΔΟΣ ΣΑ"), "οδος σα");  // sigma finale en fin de mot
}

TEST(Unicode, RognerRetireLesBlancsUnicode) {
  EXPECT_EQ(u::rogner("\u00A0 Jean\u202F\t"), "Jean");
  EXPECT_EQ(u::rogner("   "), "");
  EXPECT_EQ(u::rogner(std::u32string_view(U"\u2003x y\u00A0")), U"x y");
}

// Les clés calculées par des versions différentes sont comparées entre elles :
// si l'ICU lié change de données Unicode, ce test le dit avant qu'une table
// enregistrée ne cesse d'être retrouvée.
TEST(Unicode, VersionFigeeDesDonneesUnicode) {
  EXPECT_EQ(u::version_unicode(), "15.0");
  // Empreinte des propriétés de tout le plan multilingue de base et du plan 1.
  std::string resume;
  for (char32_t c = 0; c < 0x20000; ++c) {
    // Surrogates are not scalar values and have no valid UTF-8 form, so they cannot go into the
    // summary.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool alpha = u::est_alphanumerique(c);
    const bool marque = u::est_marque_combinante(c);
    const bool blanc = u::est_espace_blanc(c);
    if (!alpha && !marque && !blanc) continue;
    u::ajouter_utf8(resume, c);
    // The digit packs the three answers as bits: 1 for alphanumeric, 2 for mark, 4 for blank. A
    // space gives " 4;", and É gives É, 1, its decomposed form, a bar, é and a semicolon.
    resume.push_back(static_cast<char>('0' + alpha + 2 * marque + 4 * blanc));
    if (alpha) {
      for (char32_t d : u::nfd(std::u32string(1, c))) u::ajouter_utf8(resume, d);
      resume.push_back('|');
      u::ajouter_minuscule_complete(resume, c);
    }
    resume.push_back(';');
  }
  EXPECT_EQ(pseudonymisation::ingestion::empreinte_sha256(resume), "65d2814cdc0a209a462d73dc15893a850d805e9091711ce28fd3d97f71a35529");
}
