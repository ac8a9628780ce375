// Rétablissement des noms réels : repli, carte inverse, les deux passes, le
// rapport et le document en clair.
#include <gtest/gtest.h>

#include <limits>

#include "depseudonymisation.hpp"
#include "test_correspondance_outils.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {
namespace {

using namespace essais;
using modele::FormeContestee;

// Le texte rendu, après le bandeau, le paragraphe et « --- ».
std::string rendu_de(const DocumentEnClair& d) {
  // The first separator is the one searched for, so a rendered text that holds its own "---" line
  // is kept whole. EXPECT is used because a function returning a value cannot use ASSERT: when the
  // separator is missing, the failure is recorded but the code goes on, and npos + 7 wraps round
  // to 6, so the string returned then means nothing.
  const std::size_t pos = d.texte.find("\n\n---\n\n");
  EXPECT_NE(pos, std::string::npos);
  // 7 is the length of the separator in bytes: two line breaks, three dashes, two line breaks.
  return d.texte.substr(pos + 7);
}

// --- Texte ------------------------------------------------------------------

TEST(Repli, UnCaractereDonneUnCaractere) {
  // The cases are those where ordinary lowercasing would change the length or depend on context.
  // "İ" lowercases in full to two characters, "i" and a combining dot, of which the first is kept;
  // "ß" stays one character; the last letter of "ΣΟΦΙΑΣ" becomes "σ" like the one at the start,
  // with no look at its position in the word.
  struct Cas {
    std::string entree, attendu;
  } cas[] = {
      {"Jean DUPONT", "jean dupont"},
      {"ÉLODIE Ça", "élodie ça"},
      {"İstanbul", "istanbul"},  // minuscule complète « i̇ » : son premier caractère
      {"STRAßE", "straße"},
      {"ΣΟΦΙΑΣ", "σοφιασ"},  // sans sigma finale : caractère par caractère
      {"L’ÂGE\u00a0D'OR-1", "l’âge\u00a0d'or-1"},
      {"", ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(replier_casse(c.entree), c.attendu) << c.entree;
    // Equal lengths mean that index k in the folded text is index k in the original. A fold that
    // added or dropped a character would shift the positions found by a search on folded text.
    EXPECT_EQ(replier_chars(c.entree).size(), unicode::nombre_scalaires(c.entree)) << c.entree;
  }
  EXPECT_TRUE(est_capitale(U'É'));
  EXPECT_FALSE(est_capitale(U'é'));
  EXPECT_FALSE(est_capitale(U'['));
  EXPECT_TRUE(est_alphanumerique(U'²'));   // No
  EXPECT_TRUE(est_alphanumerique(U'Ⅻ'));   // Nl
  EXPECT_FALSE(est_alphanumerique(U'’'));
  // The narrow no-break space counts as a blank, so it can separate two words of a name. The
  // zero-width space is not a blank in Unicode and must not separate anything.
  EXPECT_TRUE(est_blanc(U'\u202f'));
  EXPECT_FALSE(est_blanc(U'\u200b'));
  // Les raccourcis ASCII disent ce que dit la couche Unicode.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(est_blanc(c), unicode::est_espace_blanc(c)) << static_cast<int>(c);
    EXPECT_EQ(est_alphanumerique(c), unicode::est_alphanumerique(c)) << static_cast<int>(c);
    EXPECT_EQ(replier_char(c), unicode::minuscule_complete(c).front()) << static_cast<int>(c);
  }
}

// Segmenting drops leading and trailing blanks and treats a run of mixed blanks as one cut. The
// segmented length is that of the words joined by single spaces: 4 + 1 + 6 = 11 for "Jean Dupont",
// however wide the gap was in the source. With no word at all the result is 0, so the count of
// joining spaces must not go below zero.
TEST(Repli, SegmentationEtLongueur) {
  const auto mots = segmenter_surface(std::string_view("  Jean \t\u00a0Dupont\n"));
  EXPECT_EQ(mots, (std::vector<std::u32string>{U"Jean", U"Dupont"}));
  EXPECT_EQ(longueur_segmentee(mots), 11u);
  EXPECT_TRUE(segmenter_surface(std::string_view(" \n\u00a0")).empty());
  EXPECT_EQ(longueur_segmentee({}), 0u);
}

// The key is made of a prefix, a number and the whole code. Trailing digits become the number,
// which puts P2 before P10 where a text comparison would do the reverse. A code without trailing
// digits keeps its full text as prefix and takes the largest 64-bit value as number.
TEST(Repli, CleOrdreDesCodes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(cle_ordre_code("P10"), (CleOrdreCode{"P", 10, "P10"}));
  EXPECT_EQ(cle_ordre_code("ORG"), (CleOrdreCode{"ORG", kMax, "ORG"}));
  EXPECT_EQ(cle_ordre_code("P1a"), (CleOrdreCode{"P1a", kMax, "P1a"}));
  // The boundary of the number: the largest 64-bit value still parses, and one more no longer
  // fits, so the code is then handled as if it had no number. It must neither wrap round to 0 nor
  // fail. The whole code, as third part of the key, still separates codes whose first two parts
  // are equal.
  EXPECT_EQ(cle_ordre_code("P18446744073709551615"), (CleOrdreCode{"P", kMax, "P18446744073709551615"}));
  EXPECT_EQ(cle_ordre_code("P18446744073709551616"),
            (CleOrdreCode{"P18446744073709551616", kMax, "P18446744073709551616"}));
  EXPECT_LT(cle_ordre_code("P2"), cle_ordre_code("P10"));
  EXPECT_LT(cle_ordre_code("O1"), cle_ordre_code("P1"));
  // Same prefix "ORG" on both sides, and 5 is below the maximum that stands for "no number", so
  // the numbered code comes first.
  EXPECT_LT(cle_ordre_code("ORG5"), cle_ordre_code("ORG"));
  // The first byte of "É" is 0xC3, above "P" (0x50) when bytes are unsigned. Read as signed it
  // would be negative and the order would be reversed.
  EXPECT_LT(cle_ordre_code("P"), cle_ordre_code("\xC3\x89"));  // octets non signés
}

// --- Carte inverse ----------------------------------------------------------

const SurfaceCible* surface(const CarteInverse& carte, std::string_view s) {
  // Linear search on the folded surface, so callers must pass lower case. The pointer leads into
  // the map and is valid only while that map lives unchanged; null means that the surface is
  // absent, which some tests expect.
  for (const auto& c : carte)
    if (c.surface == s) return &c;
  return nullptr;
}

// Shortens the expected targets: the root code, the real form to give back, and whether that form
// was borrowed from an alias because the root has none.
Cible forme(std::string code, std::string f, bool repli = false) { return Cible{Cible::Forme{std::move(code), std::move(f), repli}}; }

TEST(CarteInverse, TableVide) {
  RapportDepseudonymisation r;
  // A count left over from earlier use is planted to check that carte_inverse starts from a blank
  // report. Hence the order followed in these tests: build the map first, then run
  // rendre_identites on the same report, which adds its own counts.
  r.codes_dupliques = 7;
  EXPECT_TRUE(carte_inverse({}, r).empty());
  EXPECT_EQ(r, RapportDepseudonymisation{});
}

TEST(CarteInverse, SurfacesCiblesEtOrdre) {
  // The table holds one entry for several kinds of surface: P1 and P2 share a false family name,
  // O1 is an organisation, P3 has a label but no real form, and P4 has real forms but no pseudonym
  // and so brings no surface, not even its code.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont", "Dupont"}), faux_personne("Basile", "Fontaine")),
      avec(personne("P2", {"Luc Morel"}), faux_personne("Hugo", "Fontaine")),
      avec(organisation("O1", {"Banque Lambert"}), faux_organisation("Ravel", "Conseil")),
      avec(personne("P3", {}), etiquette("[PERSONNE_3]")),
      personne("P4", {"Sans Pseudonyme"}),
  });
  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(t.entrees, r);

  // A word standing alone may be an ordinary word of the text, so the lone first names, family
  // names and company roots demand a capital. Full names, labels and codes do not. "fontaine" is
  // claimed by P1 and P2, so its target is a collision whose label gives the number of identities
  // but no name.
  struct Attendu {
    std::string surface;
    Cible cible;
    bool exige_capitale;
  } attendus[] = {
      {"basile fontaine", forme("P1", "Jean Dupont"), false},
      {"hugo fontaine", forme("P2", "Luc Morel"), false},
      {"ravel conseil", forme("O1", "Banque Lambert"), false},
      {"fontaine", Cible{Cible::Collision{"collision-1@2-identites"}}, true},
      {"basile", forme("P1", "Jean"), true},  // le prénom seul rend le prénom seul
      {"hugo", forme("P2", "Luc"), true},
      {"ravel", forme("O1", "Banque Lambert"), true},
      {"p1", Cible{Cible::CodeTable{}}, false},
      {"[personne_3]", Cible{Cible::SansForme{}}, false},
      {"p3", Cible{Cible::CodeTable{}}, false},  // code seul : laissé, même sans forme
  };
  for (const auto& a : attendus) {
    const SurfaceCible* s = surface(carte, a.surface);
    ASSERT_NE(s, nullptr) << a.surface;
    EXPECT_EQ(s->cible, a.cible) << a.surface;
    EXPECT_EQ(s->exige_capitale, a.exige_capitale) << a.surface;
  }
  EXPECT_EQ(surface(carte, "p4"), nullptr);
  EXPECT_EQ(surface(carte, "conseil"), nullptr);  // le suffixe seul n'est pas une surface

  // Longueur segmentée décroissante, puis ordre des octets.
  std::vector<std::string> ordre;
  for (const auto& c : carte) ordre.push_back(c.surface);
  // The longest surfaces come first so that a full name is tried before its parts: "basile
  // fontaine" is 15 long, "hugo fontaine" and "ravel conseil" 13, "[personne_3]" 12. Equal lengths
  // are settled by byte order, which makes the map the same from run to run. "rc" comes from the
  // initials of "Ravel Conseil".
  EXPECT_EQ(ordre, (std::vector<std::string>{"basile fontaine", "hugo fontaine", "ravel conseil", "[personne_3]",
                                             "fontaine", "basile", "ravel", "hugo", "o1", "p1", "p2", "p3", "rc"}));

  // The four identities are P1, P2, P3 and O1; P4 is counted apart as an entry without a
  // pseudonym.
  EXPECT_EQ(r.identites_a_pseudonyme, 4u);
  EXPECT_EQ(r.identites_sans_forme, 1u);
  EXPECT_EQ(r.entrees_sans_pseudonyme, 1u);
  EXPECT_EQ(r.surfaces_ambigues, 1u);
  // Counts "[personne_3]" but not "p3": a code is left in place because it is a code, whether or
  // not its identity has a form.
  EXPECT_EQ(r.surfaces_sans_forme, 1u);
  EXPECT_EQ(r.surfaces_code_duplique, 0u);
  EXPECT_EQ(r.alias_pendants, 0u);
  EXPECT_EQ(r.codes_dupliques, 0u);
}

TEST(CarteInverse, AliasCyclesPendantsEtReplis) {
  // The entry is taken by value, so the helper changes its own copy and returns it, and the cases
  // can be written inline.
  auto alias = [](EntreeCorrespondance e, std::string cible) {
    e.alias_de = std::move(cible);
    return e;
  };
  // Aliases are followed to a root, and entries sharing a root are one identity. In the cycle P10
  // → P2 → P10 no entry is a natural root, so the smallest code in key order is taken: P2, since 2
  // < 10, where a text comparison would take P10. An alias to oneself is a cycle of one and is not
  // counted as dangling.
  struct Cas {
    std::string nom;
    std::vector<EntreeCorrespondance> entrees;
    std::string surface;
    Cible attendue;
    std::uint64_t alias_pendants, identites_a_pseudonyme, identites_sans_forme;
  } cas[] = {
      {"alias simple : forme de la racine",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel")),
        alias(avec(personne("P2", {"J. Dupont"}), faux_personne("Hugo", "Marchal")), "P1")},
       "hugo marchal", forme("P1", "Jean Dupont"), 0, 1, 0},
      {"racine sans forme : repli sur l'alias",
       {avec(personne("P1", {}), faux_personne("Basile", "Carbonnel")),
        alias(avec(personne("P2", {"J. Dupont"}), faux_personne("Hugo", "Marchal")), "P1")},
       "basile carbonnel", forme("P1", "J. Dupont", true), 0, 1, 0},
      {"cycle : le plus petit code",
       {alias(avec(personne("P10", {"Paul Roux"}), faux_personne("Basile", "Carbonnel")), "P2"),
        alias(avec(personne("P2", {"P. Roux"}), faux_personne("Hugo", "Marchal")), "P10")},
       "basile carbonnel", forme("P2", "P. Roux"), 0, 1, 0},
      {"alias vers soi-même",
       {alias(avec(personne("P1", {"Paul Roux"}), faux_personne("Basile", "Carbonnel")), "P1")},
       "basile", forme("P1", "Paul"), 0, 1, 0},
      {"pendants vers un même code : le plus petit",
       {alias(avec(personne("P5", {"Ève Roy"}), faux_personne("Basile", "Carbonnel")), "P9"),
        alias(avec(personne("P3", {"E. Roy"}), faux_personne("Hugo", "Marchal")), "P9")},
       "basile carbonnel", forme("P3", "E. Roy"), 2, 1, 0},
      {"identité sans aucune forme",
       {avec(personne("P1", {}), faux_personne("Basile", "Carbonnel")),
        alias(avec(personne("P2", {}), faux_personne("Hugo", "Marchal")), "P1")},
       "hugo", Cible{Cible::SansForme{}}, 0, 1, 1},
      {"code aussi pseudonyme : les règles des formes",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("", "P1")),
        avec(personne("P2", {"Luc Roy"}), faux_personne("Hugo", "Marchal"))},
       "p1", forme("P1", "Jean Dupont"), 0, 2, 0},
  };
  // A new report and a new map for each case, so that counts do not pile up. The two aliases to
  // the absent P9 show the counting: two dangling aliases, yet one identity, because they name the
  // same missing code; P3, smaller than P5, becomes its root and gives its form.
  for (const auto& c : cas) {
    RapportDepseudonymisation r;
    const CarteInverse carte = carte_inverse(c.entrees, r);
    const SurfaceCible* s = surface(carte, c.surface);
    ASSERT_NE(s, nullptr) << c.nom;
    EXPECT_EQ(s->cible, c.attendue) << c.nom;
    EXPECT_EQ(r.alias_pendants, c.alias_pendants) << c.nom;
    EXPECT_EQ(r.identites_a_pseudonyme, c.identites_a_pseudonyme) << c.nom;
    EXPECT_EQ(r.identites_sans_forme, c.identites_sans_forme) << c.nom;
  }
}

// When two entries claim one code, nothing tells which person that code means, so the whole
// identity is blocked. The block spreads through the alias: P7 has a single entry of its own, but
// its root is P4, so its surfaces are refused too. P1, which has no link with P4, is rendered as
// usual.
TEST(CarteInverse, CodesDupliquesBloquentLeurRacine) {
  EntreeCorrespondance alias_p4 = avec(personne("P7", {"Marc Roy"}), faux_personne("Odile", "Quilliec"));
  alias_p4.alias_de = "P4";
  const std::vector<EntreeCorrespondance> entrees = {
      avec(personne("P4", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel")),
      avec(personne("P4", {"Luc Morel"}), faux_personne("Hugo", "Marchal")),
      alias_p4,
      avec(personne("P1", {"Anne Roy"}), faux_personne("Inès", "Delatour")),
  };
  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(entrees, r);
  EXPECT_EQ(r.codes_dupliques, 1u);
  for (const std::string s : {"basile carbonnel", "hugo marchal", "odile quilliec", "odile", "p7"}) {
    ASSERT_NE(surface(carte, s), nullptr) << s;
    EXPECT_EQ(surface(carte, s)->cible, Cible{Cible::CodeDuplique{}}) << s;
  }
  EXPECT_EQ(surface(carte, "inès delatour")->cible, forme("P1", "Anne Roy"));
  // Le code P4, revendiqué deux fois par la même racine, reste une surface.
  EXPECT_EQ(surface(carte, "p4")->cible, Cible{Cible::CodeDuplique{}});
  // Nine name surfaces, that is a full name, a first name and a family name for each of the three
  // blocked entries, plus the codes "p4" and "p7": 9 + 2 = 11.
  EXPECT_EQ(r.surfaces_code_duplique, 11u);
  // The two entries under P4 and their alias P7 count as one identity, and P1 is the other.
  EXPECT_EQ(r.identites_a_pseudonyme, 2u);
}

// An empty first name and one made of a blank both segment to no word. If they were kept, P1 and
// P2 would both claim the same empty surface and raise a false ambiguity. The full name " Marchal"
// segments to the single word "marchal", the same surface as the family name, so it is counted
// once.
TEST(CarteInverse, SurfaceSansMotNonRetenue) {
  // Deux prénoms vides ne font pas une surface ambiguë.
  const std::vector<EntreeCorrespondance> entrees = {
      avec(personne("P1", {"Jean Dupont"}), faux_personne("", "Carbonnel")),
      avec(personne("P2", {}), faux_personne(" ", "Marchal")),
  };
  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(entrees, r);
  EXPECT_EQ(r.surfaces_ambigues, 0u);
  EXPECT_EQ(r.surfaces_sans_forme, 1u);  // « marchal »
  for (const auto& c : carte) EXPECT_FALSE(c.mots.empty()) << c.surface;
}

// --- Passe des paires -------------------------------------------------------

struct CasPaires {
  std::string nom;
  std::vector<PaireReversible> paires;
  std::string texte;
  std::string attendu;
  // Expected occurrences by code; a code whose pairs are never used must be absent, not present
  // with 0.
  std::map<std::string, std::uint64_t> comptes;
};

// Pairs are matched on folded text, longest first, and must be bounded by characters that are not
// alphanumeric, which is why "xBasile" and "Basile1" stay. Unlike the identity pass, this one
// wants the inner blanks exactly as the pair has them: a line break or a double space in "Basile
// Carbonnel" prevents the match.
TEST(PasseDesPaires, Cas) {
  const PaireReversible basile{"Basile", "Jean", "P1"};
  // Carbonnel/Dupont and CARBONNEL/DUPONT fold to the same substitute and the same real value, so
  // they do not compete even under two codes, and P1, given first, takes the three occurrences. In
  // the malformed input the literal is split after \xff because "Ba" would otherwise be read as
  // more hexadecimal digits of the escape.
  const CasPaires cas[] = {
      {"paire vide ou qui se rend elle-même", {{"", "X", "P1"}, {"Jean", "Jean", "P1"}}, "Jean et X", "Jean et X", {}},
      {"deux casses : la première l'emporte, en capitales sous des capitales",
       {{"Carbonnel", "Dupont", "P1"}, {"CARBONNEL", "DUPONT", "P2"}},
       "Carbonnel, CARBONNEL, CarBonNel.",
       "Dupont, DUPONT, Dupont.",
       {{"P1", 3}}},
      // Une même identité écrite en capitales et en minuscules : chaque
      // écriture du substitut rend la sienne.
      {"deux casses d'une même identité : chacune la sienne",
       {{"Carbonnel", "Dupont", "P1"}, {"CARBONNEL", "DUPONT", "P1"}},
       "Carbonnel, CARBONNEL, CarBonNel.",
       "Dupont, DUPONT, Dupont.",
       {{"P1", 3}}},
      {"limites de mot", {basile}, "xBasile Basile1 Basile, Basile", "xBasile Basile1 Jean, Jean", {{"P1", 2}}},
      {"en capitales, le réel en capitales", {basile}, "BASILE!", "JEAN!", {{"P1", 1}}},
      {"octet mal formé : un U+FFFD", {basile}, "\xff" "Basile \xc3", "\uFFFDJean \uFFFD", {{"P1", 1}}},
      {"le plus long d'abord",
       {{"Carbonnel", "Dupont", "P1"}, {"Basile Carbonnel", "Jean Dupont", "P1"}},
       "Basile Carbonnel puis Carbonnel",
       "Jean Dupont puis Dupont",
       {{"P1", 2}}},
      {"espaces intérieurs exacts",
       {{"Basile Carbonnel", "Jean Dupont", "P1"}},
       "Basile\nCarbonnel, Basile  Carbonnel, basile carbonnel",
       "Basile\nCarbonnel, Basile  Carbonnel, Jean Dupont",
       {{"P1", 1}}},
      {"identifiants comptés sous leur code",
       {{"01 99 00 05 73", "01 23 45 67 89", "tel"}, {"[COURRIEL_1]", "jean@exemple.fr", "mail"}},
       "01 99 00 05 73 ou [courriel_1]",
       "01 23 45 67 89 ou jean@exemple.fr",
       {{"mail", 1}, {"tel", 1}}},
      // Un mot seul en capitale ne vaut que devant une capitale.
      {"capitale exigée", {{"Urbain", "Jean", "P1"}}, "transport urbain, Urbain, URBAIN", "transport urbain, Jean, JEAN",
       {{"P1", 2}}},
      {"identifiant d'un seul tenant : casse libre",
       {{"FR7630006000011234567890189", "FR7610000000000000000000001", "iban"}},
       "fr7630006000011234567890189",
       "FR7610000000000000000000001",
       {{"iban", 1}}},
      {"plusieurs mots : casse libre", {{"Urbain Roux", "Jean Dupont", "P1"}}, "urbain roux", "Jean Dupont", {{"P1", 1}}},
      {"substitut écrit aussi sans capitale",
       {{"Urbain", "Jean", "P1"}, {"urbain", "Jean", "P1"}},
       "urbain Urbain",
       "Jean Jean",
       {{"P1", 2}}},
      {"capitale refusée : une paire plus courte peut servir",
       {{"ab", "1", "P1"}, {"Ab-Cd", "2", "P2"}},
       "ab-cd Ab-cd",
       "1-cd 2",
       {{"P1", 1}, {"P2", 1}}},
  };
  // The last case shows a refusal that does not end the search. On "ab-cd" the longer pair "Ab-Cd"
  // wants a capital and is refused, then "ab" is tried at the same place and gives "1-cd". On
  // "Ab-cd" the longer pair is accepted and gives "2". Stopping at the first refusal would leave
  // "ab-cd" whole.
  for (const auto& c : cas) {
    const TexteApresPaires r = appliquer_paires(c.texte, c.paires);
    EXPECT_EQ(r.texte, c.attendu) << c.nom;
    EXPECT_EQ(r.rendues_par_code, c.comptes) << c.nom;
  }
}

// Un substitut qui tient lieu de plusieurs textes réels : une forme de son
// identité l'emporte sur ce qu'un rapprochement approché a remplacé
// (« Merci » pour « Mercier »), et chaque occurrence rencontrée est comptée.
TEST(PasseDesPaires, UneFormeDeLIdentitePlutotQuUnRapprochement) {
  EntreeCorrespondance alias = avec(personne("P2", {"A. Mercier-Roy"}), faux_personne("Hugo", "Vasseur"));
  alias.alias_de = "P1";
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Anne Mercier"}), faux_personne("Basile", "Fontaine")),
      alias,
  });
  // The index gathers the forms of an identity under its root, aliases included. It accepts a full
  // form, one of its words, hyphenated parts too, and the words joined without a space, whatever
  // the case. It compares whole words: "Merci" is a prefix of "Mercier" and is refused. An unknown
  // code has no forms and answers false.
  const FormesDesIdentites formes(t.entrees);
  EXPECT_TRUE(formes.est_forme_de("P1", "MERCIER"));        // un mot de la forme
  EXPECT_TRUE(formes.est_forme_de("P1", "Anne Mercier"));
  EXPECT_TRUE(formes.est_forme_de("P1", "AnneMercier"));    // la soudure
  EXPECT_TRUE(formes.est_forme_de("P1", "Roy"));            // par l'alias
  EXPECT_FALSE(formes.est_forme_de("P1", "Merci"));
  EXPECT_FALSE(formes.est_forme_de("P3", "Mercier"));       // code inconnu

  // "Fontaine" stands here for two real texts of one identity. The one that is a known form wins
  // whatever the order of the pairs; if both are forms, or neither is, the first given wins. The
  // capitals of the text are applied after that choice, so "FONTAINE" gives "MERCIER" from
  // "Mercier".
  struct Cas {
    const char* nom;
    std::vector<PaireReversible> paires;
    std::string attendu;
    std::uint64_t a_plusieurs_reels;
  } cas[] = {
      {"l'approché d'abord, la forme l'emporte",
       {{"Fontaine", "Merci", "P1"}, {"Fontaine", "Mercier", "P1"}}, "Mme Mercier, MERCIER.", 2},
      {"la forme d'abord", {{"Fontaine", "Mercier", "P1"}, {"Fontaine", "Merci", "P1"}}, "Mme Mercier, MERCIER.", 2},
      {"deux formes : la première donnée", {{"Fontaine", "MERCIER", "P1"}, {"Fontaine", "Mercier", "P1"}},
       "Mme MERCIER, MERCIER.", 2},
      {"aucune forme : la première donnée", {{"Fontaine", "Merci", "P1"}, {"Fontaine", "Mercie", "P1"}},
       "Mme Merci, MERCI.", 2},
      {"un seul réel, donné deux fois", {{"Fontaine", "Mercier", "P1"}, {"FONTAINE", "Mercier", "P1"}},
       "Mme Mercier, MERCIER.", 0},
  };
  for (const auto& c : cas) {
    // The text holds the substitute twice, "Fontaine" and "FONTAINE", hence a count of 2 when
    // several real texts compete. Two writings of the substitute leading to the same real text are
    // no competition and count 0.
    const TexteApresPaires r = appliquer_paires("Mme Fontaine, FONTAINE.", c.paires, &formes);
    EXPECT_EQ(r.texte, c.attendu) << c.nom;
    EXPECT_EQ(r.occurrences_a_plusieurs_reels, c.a_plusieurs_reels) << c.nom;
  }
  // Le rapport le dit, au document en clair.
  const DocumentEnClair d =
      document_en_clair_avec_paires("Mme Fontaine", t, {{{"Fontaine", "Merci", "P1"}, {"Fontaine", "Mercier", "P1"}}});
  EXPECT_EQ(rendu_de(d), "Mme Mercier");
  EXPECT_EQ(d.rapport.occurrences_a_plusieurs_reels, 1u);
  EXPECT_NE(d.texte.find("⚠ 1 occurrence(s) d'un substitut qui tient lieu de PLUSIEURS textes réels"),
            std::string::npos);
}

// Un substitut que les paires donnent pour deux valeurs (deux personnes au
// même faux nom de famille) : le document de la copie le départage ; sans
// lui, il reste tel quel, compté ambigu, et la passe des identités ne le
// rend pas non plus à l'entrée dont il est le faux nom.
TEST(PasseDesPaires, DeuxValeursPourUnSubstitutNeSeDevinentPas) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Sophie Dupuis"}), faux_personne("Noémie", "Noravel")),
      avec(personne("P2", {"Marc Dupuis"}), faux_personne("Clément", "Sarzeau")),
  });
  // In the table "Noravel" belongs to P1 alone, so the identity pass would gladly give back
  // "Dupuis". The pairs of the file also give it to P2, so that answer might name the wrong
  // person. The longer pair "Noémie Noravel" has a single value and remains usable.
  const std::vector<PaireReversible> dossier = {
      {"Noravel", "S. Dupuis", "P1"}, {"Noravel", "M. Dupuis", "P2"}, {"Noémie Noravel", "Sophie Dupuis", "P1"}};
  // The renderer is built once from the table and the pairs of the file, then used for several
  // texts. The pairs of one document are passed to each call and come before those of the file on
  // the same substitute.
  const RenduDuDossier rendu(t, dossier);
  const std::string texte = "Noémie Noravel écrit. Noravel signe, NORAVEL aussi.";
  const struct {
    const char* nom;
    std::vector<PaireReversible> du_document;
    std::string attendu;
    std::uint64_t ambigues;
  } cas[] = {
      {"le dossier seul", {}, "Sophie Dupuis écrit. Noravel signe, NORAVEL aussi.", 2},
      {"le document départage", {{"Noravel", "M. Dupuis", "P2"}}, "Sophie Dupuis écrit. M. Dupuis signe, M. DUPUIS aussi.",
       0},
      {"deux écritures d'une valeur au document", {{"Noravel", "S. Dupuis", "P1"}, {"NORAVEL", "DUPUIS", "P1"}},
       "Sophie Dupuis écrit. S. Dupuis signe, DUPUIS aussi.", 0},
      {"le document tient les deux", {{"Noravel", "M. Dupuis", "P2"}, {"Noravel", "S. Dupuis", "P1"}},
       "Sophie Dupuis écrit. Noravel signe, NORAVEL aussi.", 2},
  };
  // When the document's own pairs hold one value, or two writings of one person's name, they
  // settle the question and nothing is ambiguous. When they hold both persons, the two occurrences
  // of the lone name are left and counted, as with the file alone.
  for (const auto& c : cas) {
    const DocumentEnClair d = rendu.rendre(texte, c.du_document);
    EXPECT_EQ(rendu_de(d), c.attendu) << c.nom;
    EXPECT_EQ(d.rapport.occurrences_ambigues_des_paires, c.ambigues) << c.nom;
    // These occurrences have their own counter and must not appear among the collisions of the
    // table. The paragraph of the report still shows them in its total of ambiguous occurrences.
    EXPECT_TRUE(d.rapport.ambigues_par_collision.empty()) << c.nom;
    EXPECT_NE(d.texte.find(std::to_string(c.ambigues) + " occurrence(s) de surface AMBIGUË"), std::string::npos)
        << c.nom;
  }
  // La passe seule le dit aussi, à sa place dans le texte.
  const TexteApresPaires r = appliquer_paires("Ô Noravel.", dossier);
  EXPECT_EQ(r.texte, "Ô Noravel.");
  EXPECT_EQ(r.ambigues_par_substitut, (std::map<std::string, std::uint64_t>{{"Noravel", 1}}));
  // The span is a start and an excluded end, counted in characters: "Ô" is 0, the blank 1, and
  // "Noravel" runs from 2 to 9. In bytes, "Ô" takes two and the span would be 3 to 10. The span
  // marks a place that later work on the text must not render.
  EXPECT_EQ(r.laissees, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 9}}));
}

// Une seule passe, les plus longues d'abord : une paire du dossier ne
// rend ni une part d'une surface plus longue de la table, ni une surface
// que la table sait ambiguë ; une paire qui couvre autant de texte que la
// table, ou plus, passe ; une paire du document de la copie aussi.
TEST(PasseDesPaires, LaTableDAbordSurSesSurfacesPlusLonguesOuAmbigues) {
  // Four entries share the first name "Séverin", so the table holds it as a collision, while their
  // full names stay unambiguous. The file's pair Séverin → Luc comes from one of them and would be
  // wrong for the other three.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Kévin Morel"}), faux_personne("Séverin", "Sarzeau")),
      avec(personne("P2", {"Luc Roy"}), faux_personne("Séverin", "Delmas")),
      avec(personne("P3", {"Ana Petit"}), faux_personne("Flore", "Vasseur")),
      avec(personne("P4", {"Marc Dion"}), faux_personne("Séverin", "Lagarde")),
      avec(personne("P5", {"Rémi Vidal"}), faux_personne("Séverin", "Audran")),
  });
  const std::vector<PaireReversible> dossier = {
      {"Séverin", "Luc", "P2"}, {"Vasseur", "Petit", "P3"}, {"Flore\n\nVasseur", "Ana\n\nPetit", "P3"},
      {"Flore", "Ana", "P3"}};
  const RenduDuDossier rendu(t, dossier);
  const struct {
    const char* nom;
    std::string texte;
    std::vector<PaireReversible> du_document;
    std::string attendu;
  } cas[] = {
      {"la surface plus longue de la table", "Séverin Sarzeau est venu.", {}, "Kévin Morel est venu."},
      {"une surface ambiguë de la table", "Séverin aussi.", {}, "Séverin aussi."},
      {"une paire sans surface plus longue", "Mme Vasseur.", {}, "Mme Petit."},
      {"une paire qui couvre le même texte", "Flore\n\nVasseur.", {}, "Ana\n\nPetit."},
      {"la surface plus longue d'un autre, d'une ligne à l'autre", "Séverin\nSarzeau est venu.", {},
       "Kévin Morel est venu."},
      {"un nom coupé d'une ligne à l'autre, paires de la même identité", "Flore\nVasseur.", {}, "Ana\nPetit."},
      {"la paire du document passe", "Séverin aussi.", {{"Séverin", "Luc", "P2"}}, "Luc aussi."},
  };
  // In "Séverin\nSarzeau" the pair belongs to P2 but the longer surface to P1, so the table wins
  // and the name is written on one line. In "Flore\nVasseur" both pairs belong to P3, as does the
  // full name, so they may serve one by one, and the line break between them survives.
  for (const auto& c : cas) {
    const DocumentEnClair d = rendu.rendre(c.texte, c.du_document);
    EXPECT_EQ(rendu_de(d), c.attendu) << c.nom;
  }
  // With no pair from the document, the lone "Séverin" is counted under the table's collision and
  // nothing is credited to P2, so the refused pair leaves no trace among the rendered occurrences.
  const DocumentEnClair d = rendu.rendre("Séverin aussi.");
  EXPECT_EQ(d.rapport.ambigues_par_collision.size(), 1u);
  EXPECT_TRUE(d.rapport.rendues_par_code.empty());
}

// Une paire d'une version qui prenait avec le nom la ponctuation et la
// ligne suivante (« Kévin ;⏎> - ») : un texte neuf n'en reçoit que le nom ;
// celle dont rien ne reste est écartée ; le rapport le dit.
TEST(PasseDesPaires, UnReelQuiPortePlusQuUnNomEstCoupeAuNom) {
  // The table is empty, so what is rendered here comes from the pairs alone.
  const TableCorrespondance t = table_de({});
  // Only the real side can be trimmed. "Kévin ;\n> -" and "« Kévin »" both reduce to "Kévin", and
  // a real side made of punctuation leaves nothing, so the pair is dropped. A pair whose
  // substitute carries the punctuation is dropped as well: cutting one side alone would no longer
  // match what was replaced.
  const struct {
    std::vector<PaireReversible> dossier;
    std::string attendu;
    std::uint64_t coupees, ecartees;
  } cas[] = {
      {{{"Séverin", "Kévin ;\n> -", "P1"}}, "Bonjour Kévin, merci.", 1, 0},
      {{{"Séverin", "« Kévin »", "P1"}}, "Bonjour Kévin, merci.", 1, 0},
      {{{"Séverin", " ;\n> -", "P1"}}, "Bonjour Séverin, merci.", 0, 1},
      {{{"Séverin ;", "Kévin ;", "P1"}}, "Bonjour Séverin, merci.", 0, 1},
      {{{"Séverin", "Kévin", "P1"}}, "Bonjour Kévin, merci.", 0, 0},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.dossier.front().reel);
    const DocumentEnClair d = RenduDuDossier(t, c.dossier).rendre("Bonjour Séverin, merci.");
    EXPECT_EQ(rendu_de(d), c.attendu);
    EXPECT_EQ(d.rapport.paires_coupees_au_nom, c.coupees);
    EXPECT_EQ(d.rapport.paires_ecartees_hors_nom, c.ecartees);
    // The sentence in the report must appear exactly when a pair was cut or dropped: the
    // comparison of two booleans also fails if it shows up for a healthy pair.
    EXPECT_EQ(d.texte.find("portait plus qu'un nom") != std::string::npos, c.coupees + c.ecartees > 0);
  }
  // Un identifiant direct garde ses blancs et sa ponctuation.
  const std::vector<PaireReversible> tel = {{"01 99 00 00 01", "+33 6 12 34 56 78", "tel"}};
  EXPECT_EQ(rendu_de(RenduDuDossier(t, tel).rendre("Tél. 01 99 00 00 01.")), "Tél. +33 6 12 34 56 78.");
}

// --- Passe des identités ----------------------------------------------------

TEST(PasseDesIdentites, Cas) {
  // P1 and P2 share "Fontaine" again, so the full names are rendered while the lone family name is
  // a collision. This lets one table test both giving back and leaving alone.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Fontaine")),
      avec(personne("P2", {"Luc Morel"}), faux_personne("Urbain", "Fontaine")),
      avec(organisation("O1", {"Banque Lambert"}), faux_organisation("Ravel", "Conseil")),
  });
  struct Cas {
    std::string nom, texte, attendu;
  } cas[] = {
      {"forme sous des capitales : en capitales", "BASILE FONTAINE et Ravel Conseil.",
       "JEAN DUPONT et Banque Lambert."},
      {"toute suite de blancs entre deux mots", "Basile\n\t\u00a0Fontaine", "Jean Dupont"},
      {"un mot seul dans un composé n'est pas une mention", "Basile-Fontaine", "Basile-Fontaine"},
      {"collision laissée telle quelle", "M. Fontaine et FONTAINE", "M. Fontaine et FONTAINE"},
      {"jeton à @ jamais réécrit", "Basile.Fontaine@Ravel.fr, Basile@x Ravel",
       "Basile.Fontaine@Ravel.fr, Basile@x Banque Lambert"},
      {"jeton à @ après la surface : la plus courte reste possible", "Basile Fontaine@x.fr",
       "Jean Fontaine@x.fr"},
      {"prénom en minuscules : un mot du texte", "transport urbain, Urbain, URBAIN", "transport urbain, Luc, LUC"},
      {"code de table laissé, toute casse", "P1 et p1", "P1 et p1"},
      {"laissé en entier : pas de surface plus courte dedans", "Basile fontaine", "Jean Dupont"},
      {"limites", "xBasile Basile2 Ravel_", "xBasile Basile2 Banque Lambert_"},
  };
  for (const auto& c : cas) {
    RapportDepseudonymisation r;
    const CarteInverse carte = carte_inverse(t.entrees, r);
    EXPECT_EQ(rendre_identites(c.texte, carte, r), c.attendu) << c.nom;
  }

  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(t.entrees, r);
  // The three collisions are "Fontaine", "FONTAINE" and the last "Fontaine"; the three codes are
  // "P1", "o1" and "P2". "ravel" lacks its capital, so it is plain text and enters no count.
  EXPECT_EQ(rendre_identites("Fontaine, FONTAINE, Basile, ravel, P1, o1, P2 Fontaine", carte, r),
            "Fontaine, FONTAINE, Jean, ravel, P1, o1, P2 Fontaine");
  EXPECT_EQ(r.ambigues_par_collision, (std::map<std::string, std::uint64_t>{{"collision-1@2-identites", 3}}));
  EXPECT_EQ(r.rendues_par_code, (std::map<std::string, std::uint64_t>{{"P1", 1}}));
  EXPECT_EQ(r.occurrences_codes_table, 3u);
}

// Le texte écrit une part du faux nom, dans une casse : il reçoit la même
// part du vrai nom, dans la même casse, et rien de plus.
TEST(PasseDesIdentites, LaPartQueLeTexteEcritDansSaForme) {
  // The real forms are chosen to be hard to split: family name first in capitals, a first name
  // known only by its initial, a compound first name with particles before the family name, and
  // companies with a legal form or a known acronym.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Paul Girard"}), faux_personne("Léon", "Aubriot")),
      avec(personne("P2", {"GRANDJEAN Aubin"}), faux_personne("Sévère", "Delmas")),
      avec(personne("P3", {"J. Petit"}), faux_personne("Hugo", "Marchal")),
      avec(personne("P4", {"Marie-Claire de La Tour"}), faux_personne("Anne-Lise", "Vasseur")),
      avec(personne("P5", {"M. Roux"}), faux_personne("Mathis", "Perrin")),
      avec(organisation("O1", {"Cabinet Girard Expertise SARL"}), faux_organisation("Miravel", "Conseil")),
      avec(organisation("O2", {"Société Générale des Eaux", "SGE"}), faux_organisation("Lorialis", "Technologies")),
  });
  // The real form is split into parts that answer to those of the false name. For "GRANDJEAN
  // Aubin" the capitals show which word is the family name, so "Delmas" gives "Grandjean". For "J.
  // Petit" the lone first name "Hugo" has only an initial to answer it, so the whole form is used.
  // In "L.Aubriot", with no blank after the dot, the initial is not taken as part of the name.
  struct Cas {
    std::string nom, texte, attendu;
  } cas[] = {
      {"nom seul après une civilité", "M. Aubriot est venu.", "M. Girard est venu."},
      {"nom seul", "selon Aubriot,", "selon Girard,"},
      {"prénom seul", "Léon a signé.", "Paul a signé."},
      {"nom complet", "Léon Aubriot", "Paul Girard"},
      {"initiale et nom", "L. Aubriot et L.Aubriot", "P. Girard et L.Girard"},
      {"initiale d'un autre prénom : laissée", "X. Aubriot", "X. Girard"},
      {"« M. » reste une civilité", "M. Perrin", "M. Roux"},
      {"NOM Prénom", "AUBRIOT Léon", "GIRARD Paul"},
      {"capitales", "LÉON AUBRIOT, AUBRIOT", "PAUL GIRARD, GIRARD"},
      {"forme réelle NOM Prénom : ses parts", "Delmas ; Sévère ; DELMAS Sévère", "Grandjean ; Aubin ; GRANDJEAN Aubin"},
      {"prénom réel en initiales : la forme entière", "Hugo ; Marchal", "J. Petit ; Petit"},
      {"initiales d'un prénom composé, particules du nom", "A.-L. Vasseur ; Anne-Lise ; Vasseur",
       "M.-C. de La Tour ; Marie-Claire ; de La Tour"},
      {"forme réelle d'un nom seul après civilité", "Mathis ; Perrin ; Mathis Perrin", "M. Roux ; Roux ; M. Roux"},
      {"racine seule : sans forme juridique", "chez Miravel, MIRAVEL", "chez Cabinet Girard Expertise, CABINET GIRARD EXPERTISE"},
      {"nom complet de l'organisation : sans forme juridique ajoutée", "Miravel Conseil", "Cabinet Girard Expertise"},
      {"la forme juridique du texte reste", "Miravel Conseil SARL", "Cabinet Girard Expertise SARL"},
      {"faux sigle seul : le sigle réel, sinon le nom", "selon LT et MC ; LT.", "selon SGE et Cabinet Girard Expertise ; SGE."},
  };
  // For companies the legal form follows the text: "Miravel Conseil" gives the name without SARL,
  // and "Miravel Conseil SARL" keeps the SARL already written instead of doubling it. The acronym
  // "LT", from the initials of "Lorialis Technologies", gives "SGE", a real acronym of that table
  // entry; "MC" has none to answer it and gives the name.
  for (const auto& c : cas) {
    RapportDepseudonymisation r;
    const CarteInverse carte = carte_inverse(t.entrees, r);
    EXPECT_EQ(rendre_identites(c.texte, carte, r), c.attendu) << c.nom;
  }
  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(t.entrees, r);
  rendre_identites("L. Aubriot, Léon", carte, r);
  // An initial and the name after it are one mention, so the text counts two occurrences, not
  // three.
  EXPECT_EQ(r.rendues_par_code, (std::map<std::string, std::uint64_t>{{"P1", 2}}));
}

// Les initiales du faux prénom après le faux nom de famille, comme devant :
// celles du vrai prénom, dans leur forme ; d'autres initiales, une
// civilité ou une autre ligne restent hors du nom. Par la table comme
// quand une paire du dossier porte le nom seul.
TEST(PasseDesIdentites, LesInitialesApresLeNomSontCellesDuVraiPrenom) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean-Baptiste Lemarquis"}), faux_personne("Bernard-Robert", "Breaubert")),
      avec(personne("P2", {"Paul Girard"}), faux_personne("Léon", "Aubriot")),
  });
  const std::vector<PaireReversible> dossier = {{"Breaubert", "Lemarquis", "P1"}, {"Aubriot", "Girard", "P2"}};
  // The same cases run through two routes: without pairs the table finds the family name, and with
  // them a pair of the file does. Initials must be handled alike after both, otherwise a pair for
  // the lone name would leave the false initials in the text.
  const RenduDuDossier par_la_table(t, {});
  const RenduDuDossier avec_paires(t, dossier);
  // Initials are compared as a group with those of the false first name. "B.-R." and "B.R." both
  // match Bernard-Robert and give "J.-B." and "J.B.", keeping the punctuation of the text. "L.-M."
  // holds one initial more than Léon has, so the whole group stays, even though its first letter
  // matches.
  const struct {
    const char* nom;
    std::string texte, attendu;
  } cas[] = {
      {"capitales et initiales liées", "BREAUBERT B.-R. signe.", "LEMARQUIS J.-B. signe."},
      {"une initiale pour un prénom composé", "Breaubert B.R. et Aubriot L.", "Lemarquis J.B. et Girard P."},
      {"suivies d'une ponctuation", "(Aubriot L.), Breaubert B.-R. ;", "(Girard P.), Lemarquis J.-B. ;"},
      {"d'autres initiales restent", "Aubriot X. et Aubriot L.-M.", "Girard X. et Girard L.-M."},
      {"sur une autre ligne : hors du nom", "Aubriot\nL. Roy", "Girard\nL. Roy"},
      {"devant le nom, comme avant", "L. Aubriot", "P. Girard"},
  };
  for (const RenduDuDossier* rendu : {&par_la_table, &avec_paires}) {
    for (const auto& c : cas) {
      const DocumentEnClair d = rendu->rendre(c.texte);
      EXPECT_EQ(rendu_de(d), c.attendu) << c.nom << (rendu == &avec_paires ? " (paires)" : "");
      // Foreign initials beside a rendered name are ordinary text, so they must not be reported as
      // passages to read again.
      EXPECT_TRUE(d.rapport.passages.empty()) << c.nom;
    }
  }
}

// Dans un texte neuf, le faux nom d'une organisation rend son vrai nom sans
// forme juridique ajoutée, même quand une paire du dossier lui donnait un
// seul mot du nom ou la forme juridique de sa source ; la copie du
// document de ces paires les suit.
TEST(PasseDesIdentites, UneOrganisationDansUnTexteNeufRendCeQueLaTableEnSait) {
  // O1 has its legal form at the end and O2 at the start, so removal is tested on both sides of
  // the name.
  const TableCorrespondance t = table_de({
      avec(organisation("O1", {"Cabinet Girard Expertise SARL"}), faux_organisation("Miravel", "Conseil")),
      avec(organisation("O2", {"SARL Menuiserie Lorrain"}), faux_organisation("Cobalt", "Studio")),
  });
  const std::vector<PaireReversible> paires = {{"Miravel", "Expertise", "O1"},
                                               {"Cobalt Studio", "SARL Menuiserie Lorrain", "O2"}};
  const RenduDuDossier rendu(t, paires);
  const struct {
    const char* nom;
    std::string texte, neuf, copie;
  } cas[] = {
      {"un mot du nom", "Miravel paie.", "Cabinet Girard Expertise paie.", "Expertise paie."},
      {"forme juridique de la paire", "Cobalt Studio livre.", "Menuiserie Lorrain livre.",
       "SARL Menuiserie Lorrain livre."},
      {"forme juridique du texte", "la SARL Cobalt Studio", "la SARL Menuiserie Lorrain",
       "la SARL SARL Menuiserie Lorrain"},
  };
  for (const auto& c : cas) {
    // Without document pairs the text is new, and the table decides: one word such as "Expertise"
    // was right where the pair was made, but would be an incomplete name elsewhere.
    EXPECT_EQ(rendu_de(rendu.rendre(c.texte)), c.neuf) << c.nom;
    // Passing the same pairs as those of the document makes them binding: they are applied as they
    // are, even when the text already writes the legal form in front.
    EXPECT_EQ(rendu_de(rendu.rendre(c.texte, paires)), c.copie) << c.nom;
  }
}

// Le faux sigle seul d'une organisation se rend par la table dans un texte
// neuf ; dans la copie d'un document connu, seules ses paires le rendent :
// sa source peut écrire un sigle que le faux sigle écrit aussi.
TEST(PasseDesIdentites, LeFauxSigleSeulNeSeRendParLaTableQueDansUnTexteNeuf) {
  // "MC" is made of the initials of "Miravel Conseil". The entry has a second form, "Girard", but
  // no acronym, so a new text receives the full name without its legal form.
  const TableCorrespondance t = table_de({
      avec(organisation("O1", {"Cabinet Girard Expertise SARL", "Girard"}), faux_organisation("Miravel", "Conseil")),
  });
  const std::vector<PaireReversible> du_document = {{"Miravel", "Girard", "O1"}};
  const RenduDuDossier rendu(t, {});
  EXPECT_EQ(rendu_de(rendu.rendre("MC paie.")), "Cabinet Girard Expertise paie.");
  // The pair passed here does not mention "MC"; its presence alone marks the text as the copy of a
  // known document and stops the table from rendering the acronym.
  EXPECT_EQ(rendu_de(rendu.rendre("MC paie.", du_document)), "MC paie.");
}

// Un faux nom d'un seul mot dans un nom de lieu ou un composé n'est pas
// une mention : ni la table ni une paire du dossier ne le rendent.
TEST(PasseDesIdentites, UnMotSeulDansUnLieuOuUnComposeNEstPasUneMention) {
  // "Aubin" is known through the table alone and "Denis" also through a pair of the file, so the
  // same refusals are checked on both routes.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Paul Girard"}), faux_personne("Aubin", "Côme")),
      avec(personne("P2", {"Ana Petit"}), faux_personne("Denis", "Vasseur")),
  });
  const std::vector<PaireReversible> dossier = {{"Denis", "Ana", "P2"}};
  const RenduDuDossier rendu(t, dossier);
  // The word before is examined through linking words, up to two of them in "place de la Denis",
  // and through an elision in "Place d'Aubin". The refusal holds for a single word: "rue Aubin
  // Côme" is a full name and is rendered. It also stops at the place itself, so the second "Denis"
  // in the same sentence is rendered.
  struct Cas {
    std::string nom, texte, attendu;
  } cas[] = {
      {"composé", "Saint-Aubin, Aubin-sur-Mer, Saint-Denis", "Saint-Aubin, Aubin-sur-Mer, Saint-Denis"},
      {"après un mot de lieu", "rue Aubin, place Denis, lac de Côme, Place d'Aubin",
       "rue Aubin, place Denis, lac de Côme, Place d'Aubin"},
      {"après un mot de lieu et deux liaisons", "place de la Denis", "place de la Denis"},
      {"une mention tout près", "Aubin passe rue Denis ; Denis aussi.", "Paul passe rue Denis ; Ana aussi."},
      {"le nom complet reste une mention", "rue Aubin Côme", "rue Paul Girard"},
      {"un mot qui n'est pas de lieu", "chez Aubin, avec Denis", "chez Paul, avec Ana"},
  };
  for (const auto& c : cas) EXPECT_EQ(rendu_de(rendu.rendre(c.texte)), c.attendu) << c.nom;
  // La paire du document de la copie sait ce qui était à sa place.
  EXPECT_EQ(rendu_de(rendu.rendre("rue Denis", dossier)), "rue Ana");
}

// Un faux nom mal écrit (accents omis, une lettre changée, ajoutée ou
// retirée) se rend quand une seule entrée en est si proche, et reste sinon ;
// un mot ordinaire, un mot court, un mot sans capitale ne sont jamais pris
// pour un nom mal écrit. Le rapport cite chaque passage rapproché.
TEST(PasseDesIdentites, UnFauxNomMalEcritSeRendOuResteSignale) {
  // "Vasseur" and "Vasseul" differ by one letter, so "Vasseu" is one step from each and cannot be
  // assigned. "Barton" is one letter from the ordinary word "carton", and "Noa" is too short for a
  // near match to mean anything.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Kévin Morel"}), faux_personne("Séverin", "Sarzeau")),
      avec(personne("P2", {"Paul Girard"}), faux_personne("Léon", "Aubriot")),
      avec(personne("P3", {"Ana Petit"}), faux_personne("Flore", "Vasseur")),
      avec(personne("P4", {"Luc Roy"}), faux_personne("Hugo", "Vasseul")),
      avec(personne("P5", {"Marc Dion"}), faux_personne("Noa", "Barton")),
  });
  // Une paire du dossier d'un autre qui porte aussi « Séverin ».
  const std::vector<PaireReversible> dossier = {{"Séverin", "Rémi", "P9"}};
  const RenduDuDossier rendu(t, dossier);
  // The last field counts the passages quoted in the report. A word near two entries is left but
  // quoted, because it probably was a name; an ordinary word, a short one or one without a capital
  // is left in silence, or the report would fill with noise. "Sarzaux" needs two changes, one
  // letter removed and one added, and is beyond the limit.
  const struct {
    const char* nom;
    std::string texte, attendu;
    std::size_t passages;
  } cas[] = {
      {"une lettre retirée", "Vu M. Sarzau hier.", "Vu M. Morel hier.", 1},
      {"une lettre ajoutée", "Vu M. Sarzeaux hier.", "Vu M. Morel hier.", 1},
      {"une lettre changée", "Selon Aubriat,", "Selon Girard,", 1},
      {"accents omis", "Severin Sarzeau et Leon", "Kévin Morel et Paul", 2},
      {"un mot du nom complet mal écrit, devant une paire d'un autre", "Séverin Sarzau signe.",
       "Kévin Morel signe.", 1},
      {"en capitales", "AUBRIAT", "GIRARD", 1},
      {"proche de deux entrées : laissé", "Mme Vasseu.", "Mme Vasseu.", 1},
      {"un mot ordinaire du lexique", "Carton plein.", "Carton plein.", 0},
      {"un faux mot de trois lettres", "Nox arrive.", "Nox arrive.", 0},
      {"sans capitale", "le sarzau", "le sarzau", 0},
      {"deux fautes", "Sarzaux", "Sarzaux", 0},
      {"un composé n'est pas une mention", "Saint-Aubrio", "Saint-Aubrio", 0},
  };
  // In "Séverin Sarzau" the near match on the full name must come before the exact pair for the
  // first word. Otherwise the pair of P9 would give "Rémi" and split one person into two.
  for (const auto& c : cas) {
    const DocumentEnClair d = rendu.rendre(c.texte);
    EXPECT_EQ(rendu_de(d), c.attendu) << c.nom;
    EXPECT_EQ(d.rapport.passages.size(), c.passages) << c.nom;
  }

  const DocumentEnClair d = rendu.rendre("Bonjour,\n\nla lettre de M. Sarzau est arrivée ; Mme Vasseu répond.");
  ASSERT_EQ(d.rapport.passages.size(), 2u);
  // The quotation shows the words of the input text, on one line, with the false spelling; the
  // real name put in its place is given apart. This lets the reader find the passage and judge the
  // match.
  EXPECT_EQ(d.rapport.passages[0],
            (PassageSignale{"Sarzau", "Bonjour, la lettre de M. Sarzau est arrivée ; Mme Vasseu répond.",
                            MotifPassage::approche_rendu, "Morel"}));
  EXPECT_EQ(d.rapport.passages[1].passage, "Vasseu");
  EXPECT_EQ(d.rapport.passages[1].motif, MotifPassage::approche_laisse);
  // A near match that was rendered counts as an occurrence of its identity; the one left in place
  // counts for nobody.
  EXPECT_EQ(d.rapport.rendues_par_code, (std::map<std::string, std::uint64_t>{{"P1", 1}}));
  EXPECT_NE(d.texte.find("⚠ 2 passage(s) à relire ou à finir à la main : dans « Bonjour, la lettre de M. Sarzau est "
                         "arrivée ; Mme Vasseu répond. », « Sarzau » : faux nom mal écrit, rendu « Morel » ; dans"),
            std::string::npos);

  // Dans la copie d'un document connu, le mot est peut-être de sa source :
  // laissé, signalé.
  const std::vector<PaireReversible> du_document = {{"Léon Aubriot", "Paul Girard", "P2"}};
  // The same misspelling was rendered just above in a new text. Here a single document pair, on
  // another name, is enough to forbid it.
  const DocumentEnClair copie = rendu.rendre("Léon Aubriot et M. Sarzau.", du_document);
  EXPECT_EQ(rendu_de(copie), "Paul Girard et M. Sarzau.");
  ASSERT_EQ(copie.rapport.passages.size(), 1u);
  EXPECT_EQ(copie.rapport.passages[0].motif, MotifPassage::approche_laisse);
}

// Deux lettres voisines échangées sont une faute de frappe comme une autre :
// le nom entier se rend. Un nom de plusieurs mots dont seule une part se
// rend (le reste s'en écarte trop) est cité au rapport, par la table comme
// par une paire du dossier.
TEST(PasseDesIdentites, DeuxLettresEchangeesEtNomRenduEnPartie) {
  // Both false family names are long enough for a swap of letters to be recognised, and the pair
  // given for "Barnabé" lets the partial rendering come from a pair as well as from the table.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Thierry Lemarquis"}), faux_personne("Barnabé", "Marcheteau")),
      avec(personne("P2", {"Paul Girard"}), faux_personne("Léon", "Aubriot")),
  });
  const std::vector<PaireReversible> dossier = {{"Barnabé", "Thierry", "P1"}};
  const RenduDuDossier par_la_table(t, {});
  const RenduDuDossier avec_paires(t, dossier);
  // A swap of neighbours counts as one fault wherever it falls, the first two letters included.
  // "Mrachetaeu" has two swaps and is not accepted as a family name, so the first name is rendered
  // alone and the pair of words is quoted. "Paris" is too far from "Marcheteau" to be its remains,
  // so "Barnabé Paris" is not quoted.
  const struct {
    const char* nom;
    std::string texte, attendu;
    std::vector<MotifPassage> motifs;
  } cas[] = {
      {"deux lettres échangées dans le nom", "Barnabé Marchetaeu signe.", "Thierry Lemarquis signe.",
       {MotifPassage::approche_rendu}},
      {"deux lettres échangées, nom seul", "M. Aubirot", "M. Girard", {MotifPassage::approche_rendu}},
      {"deux lettres échangées au début", "M. Uabriot", "M. Girard", {MotifPassage::approche_rendu}},
      {"deux échanges : rendu en partie, cité", "Barnabé Mrachetaeu signe.", "Thierry Mrachetaeu signe.",
       {MotifPassage::en_partie}},
      {"un autre mot après le prénom : rien à citer", "Barnabé Paris", "Thierry Paris", {}},
      {"le nom entier : rien à citer", "Barnabé Marcheteau", "Thierry Lemarquis", {}},
      {"deux lettres non voisines échangées : pas une faute", "M. Auirobt", "M. Auirobt", {}},
  };
  for (const RenduDuDossier* rendu : {&par_la_table, &avec_paires}) {
    for (const auto& c : cas) {
      const DocumentEnClair d = rendu->rendre(c.texte);
      EXPECT_EQ(rendu_de(d), c.attendu) << c.nom;
      // The reasons are compared as an ordered list, so an extra passage fails the test just as a
      // missing one does.
      std::vector<MotifPassage> motifs;
      for (const PassageSignale& p : d.rapport.passages) motifs.push_back(p.motif);
      EXPECT_EQ(motifs, c.motifs) << c.nom;
    }
  }
  const DocumentEnClair d = avec_paires.rendre("Bonjour, Barnabé Mrachetaeu signe.");
  ASSERT_EQ(d.rapport.passages.size(), 1u);
  // For a name rendered in part, the passage quoted is the one found in the output, with the real
  // first name, unlike a misspelled name, which is quoted as the input wrote it.
  EXPECT_EQ(d.rapport.passages[0].passage, "Thierry Mrachetaeu");
  EXPECT_NE(d.texte.find("« Thierry Mrachetaeu » : nom de plusieurs mots rendu en partie, le reste laissé tel quel"),
            std::string::npos);
}

// Chaque passage laissé tel quel est nommé au rapport, dans l'ordre du
// texte, avec ce qui l'entoure sur une ligne.
TEST(PasseDesIdentites, ChaquePassageLaisseEstNomme) {
  // Four words are left for different causes: "Flore" is shared by P1 and P2 in the table, "P1" is
  // a code, "Gaspard" has two values in the pairs, and "Delatour" belongs to an entry without a
  // real form.
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Kévin Morel"}), faux_personne("Flore", "Sarzeau")),
      avec(personne("P2", {"Paul Girard"}), faux_personne("Flore", "Aubriot")),
      avec(personne("P3", {}), faux_personne("Inès", "Delatour")),
  });
  const std::vector<PaireReversible> dossier = {{"Gaspard", "Luc", "P7"}, {"Gaspard", "Rémi", "P8"}};
  const DocumentEnClair d =
      RenduDuDossier(t, dossier).rendre("Flore\u202e écrit à P1.\nGaspard et Delatour répondent.");
  EXPECT_EQ(rendu_de(d), "Flore\u202e écrit à P1.\nGaspard et Delatour répondent.");
  const std::vector<std::pair<std::string, MotifPassage>> attendus = {{"Flore", MotifPassage::ambigu},
                                                                      {"P1", MotifPassage::code_table},
                                                                      {"Gaspard", MotifPassage::ambigu},
                                                                      {"Delatour", MotifPassage::sans_forme}};
  // ASSERT is needed here because the loop below indexes both lists with the same k. The order
  // matters too: "Gaspard" is found through the pairs and the others through the table, yet the
  // report lists them as the text does.
  ASSERT_EQ(d.rapport.passages.size(), attendus.size());
  for (std::size_t k = 0; k < attendus.size(); ++k) {
    EXPECT_EQ(d.rapport.passages[k].passage, attendus[k].first);
    EXPECT_EQ(d.rapport.passages[k].motif, attendus[k].second);
  }
  // The direction override is written out as a code in the quotation, as it could otherwise
  // reverse the display of the report; in the rendered text it is kept unchanged. The line break
  // becomes a space, and the ellipsis shows that the context was cut.
  EXPECT_EQ(d.rapport.passages[0].contexte, "Flore<U+202E> écrit à P1. Gaspard et Delatour…");
  EXPECT_NE(d.texte.find("« P1 » : code de table, laissé tel quel ; "), std::string::npos);
}

TEST(PasseDesIdentites, OccurrencesLaisseesCompteesParMotif) {
  // P1 has no form and P2, its alias, has one, so the identity lives on borrowed text: "Basile"
  // gives "J. Roy", the entire form, as the first name is known only by an initial. P4 is declared
  // twice and blocks both of its entries.
  EntreeCorrespondance repli = avec(personne("P2", {"J. Roy"}), faux_personne("Hugo", "Marchal"));
  repli.alias_de = "P1";
  const std::vector<EntreeCorrespondance> entrees = {
      avec(personne("P1", {}), faux_personne("Basile", "Carbonnel")),
      repli,
      avec(personne("P3", {}), faux_personne("Inès", "Delatour")),
      avec(personne("P4", {"A"}), faux_personne("Odile", "Quilliec")),
      avec(personne("P4", {"B"}), faux_personne("Sarah", "Vasseur")),
  };
  RapportDepseudonymisation r;
  const CarteInverse carte = carte_inverse(entrees, r);
  EXPECT_EQ(rendre_identites("Basile, Hugo Marchal, Inès, Delatour, Odile Quilliec, Vasseur", carte, r),
            "J. Roy, J. Roy, Inès, Delatour, Odile Quilliec, Vasseur");
  // Both "Basile" and "Hugo Marchal" count as borrowed, since the form comes from the alias
  // whichever of the two false names was met, and both are credited to the root P1. The other two
  // counters have two occurrences each: "Inès" and "Delatour", then "Odile Quilliec" and
  // "Vasseur".
  EXPECT_EQ(r.occurrences_par_repli, 2u);
  EXPECT_EQ(r.occurrences_sans_forme, 2u);
  EXPECT_EQ(r.occurrences_code_duplique, 2u);
  EXPECT_EQ(r.rendues_par_code, (std::map<std::string, std::uint64_t>{{"P1", 2}}));
}

// --- Document en clair ------------------------------------------------------

std::string paragraphe_nul(std::string_view dossier, std::uint64_t contestees) {
  // The paragraph is spelled out in full rather than searched for piece by piece, so a change of
  // wording, order or punctuation in the report breaks the test. The file name and the number of
  // contested forms are the two values that vary; the other counts are written as 0.
  return "Dossier : « " + std::string(dossier) +
         " ». 0 occurrence(s) rendue(s), couvrant 0 identité(s) sur 0 à pseudonyme, dont 0 par REPLI de forme "
         "(racine sans forme réelle : une forme de la même identité sert). ⚠ 0 occurrence(s) d'un substitut qui tient "
         "lieu de PLUSIEURS textes réels : une forme de l'identité l'emporte sur un rapprochement approché, À RELIRE. "
         "⚠ 0 occurrence(s) de CODE de table (« P1 », "
         "« O1 ») rencontrée(s) et LAISSÉES TELLES QUELLES : la chaîne n'insère jamais un code dans un texte, donc "
         "celui-ci vient du document dérivé — où il peut désigner une priorité d'incident, un lot ou une case de "
         "questionnaire aussi bien qu'une identité. À RELIRE toi-même : rien n'est deviné ici. 0 occurrence(s) de "
         "surface AMBIGUË (revendiquée par plusieurs identités) laissée(s) telles quelles (jamais devinées), sur 0 "
         "surface(s) ambiguë(s) que porte la table ; 0 entrée(s) sans pseudonyme ; 0 identité(s) sans AUCUNE forme "
         "réelle — 0 surface(s) NON AMBIGUËS laissée(s) en pseudonyme faute de forme, 0 occurrence(s) dans ce "
         "document ; 0 alias pendant(s) (chaîne d'alias cassée, identité possiblement fragmentée — table à "
         "réconcilier) ; 0 code(s) DUPLIQUÉ(S) — plusieurs identités CONFONDUES sous un même code, 0 surface(s) "
         "laissée(s) en pseudonyme pour ce motif et 0 occurrence(s) dans ce document : rien n'est rendu pour elles, "
         "car leur forme réelle pourrait appartenir à QUELQU'UN D'AUTRE — table à corriger AVANT toute lecture. ⚠ "
         "POOL « INCONNUS » : " +
         std::to_string(contestees) +
         " forme(s) contestée(s) au moment du rendu — leurs mentions sont parties au pool à l'aller, et leurs "
         "pseudonymes (personnes FICTIVES, jamais persistées) sont INDISCERNABLES des identités réelles de ce "
         "document ; 0 étiquette(s) [INCONNU_n] (mode jetons) laissée(s) telle(s) quelle(s).";
}

TEST(DocumentEnClair, SansPaireNiEntreeOctetsExacts) {
  TableCorrespondance t = table_de({});
  // A date shift is set although the rendering does not use it: the report must say nothing of
  // dates, which the last check of the test confirms.
  t.decalage_dates_jours = -45;
  // Two contested forms, each with two claimants: the report counts the forms, so 2 and not 4.
  t.formes_contestees = {FormeContestee{"Lefort", {"P1", "P2"}}, FormeContestee{"Roy", {"P3", "P4"}}};
  const std::string texte = "Bonjour Basile,\nrien à rendre ici.";
  const DocumentEnClair d = document_en_clair_avec_paires(texte, t, {});
  const std::string attendu =
      "⚠⚠ **DOCUMENT EN CLAIR — identités réelles rendues.** Ce document ne se ré-ingère JAMAIS dans une chaîne LLM, ne "
      "se committe JAMAIS, ne quitte JAMAIS le poste (la frontière de confidentialité est le poste — ADR-018).\n\n" +
      paragraphe_nul("dossier-local", 2) + "\n\n---\n\n" + texte;
  // The whole document is compared: banner, paragraph, separator and text. The text must come out
  // unchanged, its line break included, since neither table nor pairs offer anything to render.
  EXPECT_EQ(d.texte, attendu);
  EXPECT_EQ(d.rapport.contestees_au_rendu, 2u);
  EXPECT_EQ(d.texte.find("DATES"), std::string::npos);
}

TEST(DocumentEnClair, RapportComplet) {
  // P6 points to P9, which is not in the table. The alias is counted as dangling, but P6 becomes
  // its own root and is still rendered: "Sarah" gives "Léa".
  EntreeCorrespondance pendant = avec(personne("P6", {"Léa Roy"}), faux_personne("Sarah", "Vasseur"));
  pendant.alias_de = "P9";
  TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Fontaine")),
      avec(personne("P2", {"Luc Morel"}), faux_personne("Hugo", "Fontaine")),
      avec(personne("P3", {}), faux_personne("Inès", "Delatour")),
      pendant,
      personne("P5", {"Zoé Tison"}),
  });
  t.dossier = "D7";
  // One pair is a direct identifier and the other a name. Both are rendered, but the code "tel" is
  // no identity, which separates the two totals checked below.
  const std::vector<PaireReversible> paires = {{"01 99 00 05 73", "01 23 45 67 89", "tel"},
                                               {"Basile Fontaine", "Jean Dupont", "P1"}};
  // The text brings together the outcomes that the report must tell apart. "Fontaine" is shared by
  // P1 and P2 and stays, although the full name just before it was rendered through a pair.
  const std::string copie =
      "Basile Fontaine (01 99 00 05 73) voit Hugo, Fontaine et Inès ; P2 ; Sarah. [INCONNU_3] [INCONNU_3] [INCONNU_] "
      "[[INCONNU_1]";
  const DocumentEnClair d = document_en_clair_avec_paires(copie, t, paires);
  EXPECT_EQ(rendu_de(d),
            "Jean Dupont (01 23 45 67 89) voit Luc, Fontaine et Inès ; P2 ; Léa. [INCONNU_3] [INCONNU_3] "
            "[INCONNU_] [[INCONNU_1]");
  const RapportDepseudonymisation& r = d.rapport;
  EXPECT_EQ(r.rendues_par_code, (std::map<std::string, std::uint64_t>{{"P1", 1}, {"P2", 1}, {"P6", 1}, {"tel", 1}}));
  EXPECT_EQ(r.total_rendues(), 4u);
  // The four rendered occurrences fall under P1, P2, P6 and "tel"; the last is left out here, so 3
  // identities remain.
  EXPECT_EQ(r.identites_rendues(), 3u);
  // The two "[INCONNU_3]" and the one inside "[[INCONNU_1]" make 3: a stray bracket in front does
  // not hide a label, and repeats are counted. "[INCONNU_]" has no digit and is not a label.
  EXPECT_EQ(r.etiquettes_inconnu, 3u);
  EXPECT_EQ(r.occurrences_codes_table, 1u);
  EXPECT_EQ(r.occurrences_sans_forme, 1u);
  EXPECT_EQ(r.alias_pendants, 1u);
  EXPECT_EQ(r.entrees_sans_pseudonyme, 1u);
  // P1, P2, P3 and P6 have a pseudonym; P5 has none and is counted on its own.
  EXPECT_EQ(r.identites_a_pseudonyme, 4u);
  EXPECT_EQ(r.identites_sans_forme, 1u);
  const std::string tete = "Dossier : « D7 ». 4 occurrence(s) rendue(s), couvrant 3 identité(s) sur 4 à pseudonyme";
  EXPECT_NE(d.texte.find("\n\n" + tete), std::string::npos);
  EXPECT_NE(d.texte.find(" 1 occurrence(s) de surface AMBIGUË"), std::string::npos);
  EXPECT_NE(d.texte.find("; 3 étiquette(s) [INCONNU_n]"), std::string::npos);
}

}  // namespace
}  // namespace pseudonymisation::depseudonymisation
