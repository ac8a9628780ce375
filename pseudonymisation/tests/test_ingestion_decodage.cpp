/*
 * Checks how raw bytes become UTF-8 text and how size limits stop oversized input. Table rows push
 * byte strings through decoder_texte, which yields either text or an error whose exact wording is
 * compared. lire_sous_plafond is fed by an artificial stream that produces large inputs block by
 * block and can report how many bytes were taken, so both the refusal and the point where reading
 * stopped can be checked. CompteurTexte is checked for its running total and for staying refused
 * once it has overflowed.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingestion/decodage.hpp"
#include "ingestion/plafond.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

// Takes unsigned values so that bytes above 0x7F can be written without narrowing errors, and
// appends them one at a time so that zero bytes are kept; a string built from a plain literal
// would stop at the first one.
std::string octets(std::initializer_list<unsigned> valeurs) {
  std::string s;
  for (unsigned v : valeurs) s.push_back(static_cast<char>(v));
  return s;
}

struct CasDecodage {
  const char* nom;
  std::string entree;
  std::string attendu;  // texte, ou détail d'erreur si `erreur`
  bool erreur;
};

TEST(DecoderTexte, RoutesEtEchecsDansLOrdreDesRegles) {
  // Valid UTF-8 sequences are weighed against stray bytes. With four valid sequences and two
  // strays (E9, 80), only the strays go through Windows-1252; with one of each (C3 A9, then E9),
  // the whole text does, giving « Ã© é ». A UTF-8 BOM rules out that fallback, and error offsets
  // count from after it. In the surrogate pair, D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 =
  // 0x1F600.
  const CasDecodage cas[] = {
      {"vide", "", "", false},
      {"un octet ascii", "a", "a", false},
      {"un octet latin", octets({0xE9}), "é", false},
      {"bom utf8 seul", octets({0xEF, 0xBB, 0xBF}), "", false},
      {"bom utf8 puis texte", octets({0xEF, 0xBB, 0xBF}) + "caf\xC3\xA9", "café", false},
      {"bom utf8 au milieu reste", "a\xEF\xBB\xBF" "b", "a\xEF\xBB\xBF" "b", false},
      {"utf16 petit boutiste", octets({0xFF, 0xFE, 0x41, 0x00}), "A", false},
      {"utf16 grand boutiste", octets({0xFE, 0xFF, 0x00, 0x41}), "A", false},
      {"utf16 paire de substitution", octets({0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80", false},
      {"utf16 impair", octets({0xFF, 0xFE, 0x41}), "UTF-16 : nombre d'octets impair", true},
      {"utf16 haut suivi d'ordinaire", octets({0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}),
       "UTF-16 invalide : unpaired surrogate found: d800", true},
      {"utf16 bas orphelin", octets({0xFE, 0xFF, 0xDC, 0x01}), "UTF-16 invalide : unpaired surrogate found: dc01", true},
      {"utf16 haut en dernier", octets({0xFE, 0xFF, 0xD8, 0x3D}), "UTF-16 invalide : unpaired surrogate found: d83d",
       true},
      {"utf16 nul", octets({0xFF, 0xFE, 0x41, 0x00, 0x00, 0x00}),
       "caractère NUL dans le texte décodé (fichier binaire ?)", true},
      {"windows-1252 café", octets({0x63, 0x61, 0x66, 0xE9}), "café", false},
      {"windows-1252 guillemets", octets({0x93, 0x41, 0x94}), "\u201CA\u201D", false},
      {"windows-1252 euro, œ, apostrophe", octets({0x80, 0x9C, 0x92, 0xA0}), "€œ’\u00A0", false},
      {"windows-1252 octet 8D", octets({0xE9, 0x8D}), "octet 0x8D sans interprétation Windows-1252 (fichier binaire ?)",
       true},
      {"windows-1252 octet 81 signalé le premier", octets({0x41, 0x81, 0x90}),
       "octet 0x81 sans interprétation Windows-1252 (fichier binaire ?)", true},
      {"windows-1252 nul", octets({0xE9, 0x00}), "caractère NUL dans le texte décodé (fichier binaire ?)", true},
      {"utf8 nul", std::string("a\0b", 3), "caractère NUL dans le texte décodé (fichier binaire ?)", true},
      // UTF-8 où traînent quelques octets isolés : eux seuls passent par la
      // page de code (fuite fermée : lu d'un bloc, « José » devenait
      // « JosÃ© » et échappait à la détection).
      {"utf8 et deux octets isolés", "Jos\xC3\xA9, Zo\xC3\xA9 et H\xC3\xA9l\xC3\xA8ne ont pay\xE9 \x80",
       "José, Zoé et Hélène ont payé €", false},
      {"utf8 et octet isolé sans interprétation", "Jos\xC3\xA9 Zo\xC3\xA9 \x81",
       "octet 0x81 sans interprétation Windows-1252 (fichier binaire ?)", true},
      {"autant d'invalides que de valides : windows-1252", "\xC3\xA9 \xE9", "Ã© é", false},
      {"bom utf8 puis invalide, sans repli", octets({0xEF, 0xBB, 0xBF, 0xC3, 0x28}),
       "UTF-8 invalide malgré le BOM : séquence UTF-8 invalide à l'octet 0 (0xC3)", true},
  };
  for (const auto& c : cas) {
    const auto r = decoder_texte(c.entree);
    if (c.erreur) {
      // ASSERT leaves the test here, since reading error() on a result that holds a value is
      // undefined.
      ASSERT_FALSE(r) << c.nom;
      EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource) << c.nom;
      EXPECT_EQ(r.error().detail, c.attendu) << c.nom;
    } else {
      ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
      EXPECT_EQ(*r, c.attendu) << c.nom;
    }
  }
}

TEST(DecoderTexte, Utf8EtUtf16DonnentLeMemeTexte) {
  const std::string utf8 = "Élise Martin à Pontoise\n";
  std::string utf16 = octets({0xFF, 0xFE});
  // The u32string drops the terminating zero that looping over the literal would include; as a
  // UTF-16 unit it would be refused as NUL. Each character here is below U+10000, so one unit, low
  // byte first, is enough: É (U+00C9) becomes C9 00.
  for (char32_t c : std::u32string(U"Élise Martin à Pontoise\n")) {
    utf16.push_back(static_cast<char>(c & 0xFF));
    utf16.push_back(static_cast<char>(c >> 8));
  }
  EXPECT_EQ(decoder_texte(utf16).value(), utf8);
}

// Flux factice : `taille` octets de `motif` répété, par blocs arbitraires.
LecteurFlux flux_repete(std::string motif, std::size_t taille, std::size_t* lus_total = nullptr) {
  // Shared because a non-mutable lambda cannot change what it captures by value, and so that
  // copies of the reader continue from the same place.
  auto position = std::make_shared<std::size_t>(0);
  return [motif, taille, position, lus_total](char* tampon, std::size_t n) -> std::expected<std::size_t, std::string> {
    const std::size_t k = std::min(n, taille - *position);
    // Indexing by absolute position keeps the pattern unbroken across blocks: with a two-byte
    // pattern and a block ending at 3, the next one starts on its second byte.
    for (std::size_t i = 0; i < k; ++i) tampon[i] = motif[(*position + i) % motif.size()];
    *position += k;
    if (lus_total) *lus_total = *position;
    return k;
  };
}

TEST(LireSousPlafond, ExactementLePlafondPasseUnOctetDePlusEstRefuse) {
  auto r = lire_sous_plafond(flux_repete("a", PLAFOND_OCTETS), "word/document.xml");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), PLAFOND_OCTETS);

  std::size_t lus = 0;
  r = lire_sous_plafond(flux_repete("a", PLAFOND_OCTETS * 4, &lus), "word/document.xml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail,
            "word/document.xml : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression "
            "probable)");
  EXPECT_EQ(lus, PLAFOND_OCTETS + 1) << "le flux n'est jamais lu au-delà du plafond + 1";
}

TEST(LireSousPlafond, UnCaractereCoupeParLaLimiteResteUnDepassement) {
  // « é » sur deux octets : la limite tombe au milieu d'un caractère.
  auto r = lire_sous_plafond(flux_repete("\xC3\xA9", PLAFOND_OCTETS + 3), "ppt/slides/slide1.xml");
  // The cap is even, so the cap + 1 bytes read end on a lone C3. The size refusal has to win over
  // the UTF-8 error that this half character would cause.
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().detail.find("octets décompressés"), std::string::npos) << r.error().detail;
}

TEST(LireSousPlafond, BudgetRestantEtEchecsDeLecture) {
  auto r = lire_sous_plafond(flux_repete("a", 11), "ppt/slides/slide2.xml", 10);
  ASSERT_FALSE(r);
  // The budget of 10 decides the refusal, but the message still quotes the general cap.
  EXPECT_EQ(r.error().detail,
            "ppt/slides/slide2.xml : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression "
            "probable)");
  EXPECT_TRUE(lire_sous_plafond(flux_repete("a", 10), "m", 10));

  // No Windows-1252 fallback on this path, unlike decoder_texte: the stray byte is refused with
  // its offset and value.
  r = lire_sous_plafond(flux_repete("\xFF", 3), "word/document.xml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "word/document.xml : séquence UTF-8 invalide à l'octet 0 (0xFF)");

  const LecteurFlux en_panne = [](char*, std::size_t) -> std::expected<std::size_t, std::string> {
    return std::unexpected<std::string>("CRC error");
  };
  r = lire_sous_plafond(en_panne, "word/document.xml");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "word/document.xml : CRC error");
}

}  // namespace

TEST(CompteurTexte, LePlafondPasseUnOctetDePlusEstRefuseEtLeRefusDure) {
  CompteurTexte compteur(10);
  EXPECT_TRUE(compteur.ajouter(4));
  EXPECT_TRUE(compteur.ajouter(6));
  EXPECT_EQ(compteur.total(), 10u);
  // 4 + 6 reaches the limit of 10 exactly and is accepted; one more byte trips the counter for
  // good.
  EXPECT_FALSE(compteur.ajouter(1));
  EXPECT_TRUE(compteur.depasse());
  EXPECT_FALSE(compteur.ajouter(0)) << "un dépassement n'est jamais oublié";

  CompteurTexte geant;
  EXPECT_FALSE(geant.ajouter(static_cast<std::size_t>(-1))) << "pas de retour à zéro";
  EXPECT_EQ(texte_extrait_trop_grand().detail,
            "plus de 134217728 octets de texte extrait — fichier refusé (source piégée ou corrompue probable)");
  EXPECT_EQ(memoire_epuisee("csv").detail, "csv : mémoire insuffisante pour lire ce document — fichier refusé");
}
