// Verdicts de l'opérateur : validation, empreinte du contexte, application
// aux constats d'un texte.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "scan.hpp"
#include "unicode.hpp"
#include "verdicts_manuels.hpp"

namespace s = pseudonymisation::scan;
namespace u = pseudonymisation::unicode;
namespace v = pseudonymisation::verdicts_manuels;
using s::TypeConstat;
using s::VarianteIndexee;
using v::VerdictManuel;

namespace {

// These four helpers wrap one kind of verdict each, so the tables below stay on one line per case.
// The arguments go in the order code, surface, fingerprint of the sentence; a Bruit verdict is
// tied to that sentence.
VerdictManuel bruit(std::string code, std::string surface, std::string empreinte) {
  return {VerdictManuel::Bruit{std::move(code), std::move(surface), std::move(empreinte)}};
}
// Takes no fingerprint, as this kind applies to the whole text and not to one sentence.
VerdictManuel partout(std::string code, std::string surface) {
  return {VerdictManuel::BruitPartout{std::move(code), std::move(surface)}};
}
VerdictManuel identite(std::string code, std::string surface, std::string empreinte) {
  return {VerdictManuel::Identite{std::move(code), std::move(surface), std::move(empreinte)}};
}
// The extra motif is the operator's written reason, which valider requires for this kind alone.
VerdictManuel fuite(std::string code, std::string surface, std::string empreinte, std::string motif) {
  return {VerdictManuel::FuiteAssumee{std::move(code), std::move(surface), std::move(empreinte), std::move(motif)}};
}

// Positions count characters, not bytes, and fin is exclusive: 0 and 6 cover "Martin".
s::ConstatScan constat(std::vector<std::string> codes, std::size_t debut, std::size_t fin, TypeConstat type,
                       std::optional<VarianteIndexee> variante = std::nullopt) {
  s::ConstatScan c;
  c.codes = std::move(codes);
  c.debut = debut;
  c.fin = fin;
  c.type_constat = type;
  c.variante = variante;
  // The length is filled in only for a finding that has a variant; the others keep the default, so
  // comparisons with == depend on this.
  if (variante) c.nb_caracteres = fin - debut;
  return c;
}

// Le même « Martin » trouvé de quatre façons, dans quatre phrases.
const std::string kTexte = "Martin. Martin! Martin? Martinez, P1+P3 ; appelez le 01 23 45 67 89.";

// The tests name these findings by their index, 0 to 5, so a new one must go at the end. Indices 3
// and 4 start at the same place: 24 to 30 is the "Martin" inside "Martinez", and 24 to 32 is the
// whole word, with two codes.
std::vector<s::ConstatScan> constats() {
  return {
      constat({"P1"}, 0, 6, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere),
      constat({"P1"}, 8, 14, TypeConstat::FormeComplete, VarianteIndexee::Soudure),
      constat({"P1"}, 16, 22, TypeConstat::FormeComplete, VarianteIndexee::JetonDePersonne),
      constat({"P1"}, 24, 30, TypeConstat::SousChaineBrute),
      constat({"P1", "P3"}, 24, 32, TypeConstat::JetonContenant),
      constat({"tel"}, 53, 67, TypeConstat::MotifTelephone),
  };
}

// Empreinte de la phrase du constat d'indice i, comme la ligne de résidu
// la montre.
std::string empreinte_de(std::size_t i) {
  // The text is decoded first because the bounds of a finding are character positions.
  // lire_occurrence returns a pair whose second part is the sentence, and the fingerprint must be
  // taken from exactly that string to match.
  const std::u32string caracteres = u::decoder_valide(kTexte);
  return v::empreinte_contexte(s::lire_occurrence(caracteres, constats()[i]).second);
}

// Builds the expected remainder: the findings whose indices are not listed, in their original
// order. Order matters, as the tests compare whole vectors.
std::vector<s::ConstatScan> sauf(std::initializer_list<std::size_t> retires) {
  std::vector<s::ConstatScan> r;
  const auto tous = constats();
  for (std::size_t i = 0; i < tous.size(); ++i) {
    if (std::find(retires.begin(), retires.end(), i) == retires.end()) r.push_back(tous[i]);
  }
  return r;
}

}  // namespace

TEST(VerdictManuelValider, RefusDansLOrdre) {
  const std::string e = "0123456789abcdef";
  // Checks run in the order code, surface, fingerprint, reason, and the first fault gives the
  // message. The row with a blank code, no surface and no fingerprint therefore reports the code,
  // and the leak with neither fingerprint nor reason reports the fingerprint. Blank is meant in
  // the Unicode sense: a surface made of a no-break space and a space is refused.
  const struct {
    VerdictManuel verdict;
    std::optional<std::string> refus;
  } cas[] = {
      {bruit("P1", "Martin", e), std::nullopt},
      {partout("P1", "Martin"), std::nullopt},
      {identite("P1+P3", "Martin", e), std::nullopt},
      {fuite("P1", "Martin", e, "citation"), std::nullopt},
      {bruit("P1 ", "Martin", e), std::nullopt},  // accepté, mais ne réglera rien
      {bruit(" \t", "", ""), "verdict sans code d'entité"},
      {partout("", "Martin"), "verdict sans code d'entité"},
      {identite("P1", "\u00A0 ", e), "verdict sans surface"},
      {bruit("P1", "Martin", " "), "verdict d'occurrence sans empreinte de contexte"},
      {identite("P1", "Martin", ""), "verdict d'occurrence sans empreinte de contexte"},
      {fuite("P1", "Martin", "", ""), "fuite assumée sans empreinte de contexte"},
      {fuite("P1", "Martin", e, "   "),
       "FUITE ASSUMÉE SANS MOTIF : une identité qui part en clair doit porter la raison écrite de l'opérateur"},
  };
  for (const auto& c : cas) {
    const auto r = c.verdict.valider();
    if (c.refus) {
      // ASSERT stops the test here if the verdict was accepted, because error() may not be read on
      // a result that holds a value. In the other branch the message is built only when the check
      // fails.
      ASSERT_FALSE(r.has_value()) << *c.refus;
      EXPECT_EQ(r.error(), *c.refus);
    } else {
      EXPECT_TRUE(r.has_value()) << r.error();
    }
  }
}

TEST(EmpreinteContexte, SeizePremiersChiffresDuSha256) {
  EXPECT_EQ(v::empreinte_contexte("abc"), "ba7816bf8f01cfea");
  EXPECT_EQ(v::empreinte_contexte(""), "e3b0c44298fc1c14");
  EXPECT_NE(empreinte_de(0), empreinte_de(1));  // chaque phrase a la sienne
}

TEST(AppliquerVerdicts, SansVerdictRienNeChange) {
  // An empty list of verdicts must return the findings untouched and in order, with a
  // default-built summary.
  const auto r = v::appliquer_verdicts_et_confirmees(kTexte, constats(), {});
  EXPECT_EQ(r.restants, constats());
  EXPECT_EQ(r.bilan, v::BilanVerdictsManuels{});
  EXPECT_TRUE(r.confirmees.empty());
}

TEST(AppliquerVerdicts, ChaqueEspeceDeVerdict) {
  const struct {
    const char* nom;
    std::vector<VerdictManuel> verdicts;
    // Findings left in the text. A verdict tied to a sentence can remove a whole form or a weld
    // (indices 0 and 1), while BruitPartout for "Martin" removes only 2 and 3. Index 4 escapes it
    // because both its codes, joined as P1+P3, and its surface "Martinez" differ.
    std::vector<s::ConstatScan> restants;
    // The flags hold one entry per verdict, in the order given, and tell whether it settled
    // something. In the counts that follow, the first is for Bruit, the second for BruitPartout,
    // the third for Identite and the fifth for FuiteAssumee; the fourth stays at zero in these
    // rows. When two verdicts fit index 2, the first takes it and the second stays false.
    v::BilanVerdictsManuels bilan;
    // An identity confirmed by the operator leaves the remainder but is not dropped: it is
    // returned apart, and this is how many are expected there.
    std::size_t confirmees;
  } cas[] = {
      {"bruit à cette occurrence", {bruit("P1", "Martin", empreinte_de(1))}, sauf({1}), {{true}, 1, 0, 0, 0, 0}, 0},
      {"bruit de la première phrase : elle seule", {bruit("P1", "Martin", empreinte_de(0))}, sauf({0}),
       {{true}, 1, 0, 0, 0, 0}, 0},
      {"bruit d'une phrase qui ne le contient pas", {bruit("P1", "Martin", v::empreinte_contexte("autre phrase"))},
       constats(), {{false}, 0, 0, 0, 0, 0}, 0},
      {"bruit partout : jamais une forme entière ni une soudure", {partout("P1", "Martin")}, sauf({2, 3}),
       {{true}, 0, 2, 0, 0, 0}, 0},
      {"codes joints par « + »", {partout("P1+P3", "Martinez")}, sauf({4}), {{true}, 0, 1, 0, 0, 0}, 0},
      {"identité confirmée mise à part", {identite("P1", "Martin", empreinte_de(0))}, sauf({0}),
       {{true}, 0, 0, 1, 0, 0}, 1},
      {"fuite assumée", {fuite("P1", "Martin", empreinte_de(2), "citation")}, sauf({2}), {{true}, 0, 0, 0, 0, 1},
       0},
      {"le premier verdict qui convient l'emporte",
       {partout("P1", "Martin"), bruit("P1", "Martin", empreinte_de(2))},
       sauf({2, 3}),
       {{true, false}, 0, 2, 0, 0, 0},
       0},
      {"comparaison exacte : espace de queue, casse",
       {partout("P1 ", "Martin"), partout("P1", "martin")},
       constats(),
       {{false, false}, 0, 0, 0, 0, 0},
       0},
      {"un identifiant direct reste, quoi qu'on en dise",
       {partout("tel", "01 23 45 67 89"), bruit("tel", "01 23 45 67 89", empreinte_de(5)),
        fuite("tel", "01 23 45 67 89", empreinte_de(5), "public")},
       constats(),
       {{false, false, false}, 0, 0, 0, 0, 0},
       0},
  };
  for (const auto& c : cas) {
    const auto r = v::appliquer_verdicts_et_confirmees(kTexte, constats(), c.verdicts);
    EXPECT_EQ(r.restants, c.restants) << c.nom;
    EXPECT_EQ(r.bilan, c.bilan) << c.nom;
    EXPECT_EQ(r.confirmees.size(), c.confirmees) << c.nom;
  }
}

TEST(AppliquerVerdicts, IdentiteConfirmeeRemiseEnFin) {
  const std::vector<VerdictManuel> verdicts = {identite("P1", "Martin", empreinte_de(1)),
                                               bruit("P1", "Martin", empreinte_de(2))};
  // This form keeps the confirmed identity out of the remainder, while appliquer_verdicts below
  // appends it at the end. With 1 confirmed and 2 dismissed, the order becomes 0, 3, 4, 5, 1.
  const auto separes = v::appliquer_verdicts_et_confirmees(kTexte, constats(), verdicts);
  EXPECT_EQ(separes.confirmees, std::vector<s::ConstatScan>{constats()[1]});

  const auto [restants, bilan] = v::appliquer_verdicts(kTexte, constats(), verdicts);
  auto attendus = sauf({1, 2});
  attendus.push_back(constats()[1]);
  EXPECT_EQ(restants, attendus);
  EXPECT_EQ(bilan.appliques, (std::vector<bool>{true, true}));
  EXPECT_EQ(bilan.identite, 1u);
  EXPECT_EQ(bilan.bruit, 1u);
  EXPECT_EQ(bilan.substitutions_forcees, 0u);
}

// Un verdict gardé d'un lot d'avant, sur une source en texte brut changée
// depuis : il désigne son passage par la phrase qui le contient, jamais par
// le rang d'un segment. La phrase déplacée ailleurs reste réglée ; un autre
// passage venu à sa place, ou la même phrase retouchée, ne l'est pas.
TEST(AppliquerVerdicts, UneSourceChangeeNeDeplacePasUnVerdict) {
  const std::string avant = "Martin viendra lundi.\n\nLe devis de Martin est joint.";
  const auto occurrence = [](const std::string& texte, std::size_t k) {
    std::size_t pos = 0;
    // Finds occurrence k, counted from zero, by starting again one byte after the last hit. The
    // text must hold at least k + 1 occurrences.
    for (std::size_t i = 0; i <= k; ++i) pos = texte.find("Martin", i == 0 ? 0 : pos + 1);
    // find gives a byte offset, while a finding needs a character position, so the characters
    // before it are counted. In the old text the second "Martin" starts at 21 + 2 + 12 = 35.
    const std::size_t debut = u::nombre_scalaires(std::string_view(texte).substr(0, pos));
    return constat({"P1"}, debut, debut + 6, TypeConstat::SousChaineBrute);
  };
  const auto empreinte = [](const std::string& texte, const s::ConstatScan& c) {
    return v::empreinte_contexte(s::lire_occurrence(u::decoder_valide(texte), c).second);
  };
  // Réglé sur la première phrase, premier segment de la source d'avant.
  const std::vector<VerdictManuel> verdicts = {bruit("P1", "Martin", empreinte(avant, occurrence(avant, 0)))};
  const struct {
    const char* nom;
    std::string texte;
    std::vector<bool> regles;  // par occurrence de « Martin », dans l'ordre
  } cas[] = {
      {"source inchangée", avant, {true, false}},
      {"paragraphes permutés : la phrase réglée, au second segment", "Le devis de Martin est joint.\n\nMartin viendra lundi.",
       {false, true}},
      {"un paragraphe ajouté devant", "Objet : devis.\n\nMartin viendra lundi.\n\nLe devis de Martin est joint.",
       {true, false}},
      {"la phrase réglée retouchée", "Martin viendra mardi.\n\nLe devis de Martin est joint.", {false, false}},
      {"une autre phrase à sa place", "Le devis de Martin est joint.\n\nMartin signera.", {false, false}},
  };
  for (const auto& c : cas) {
    std::vector<s::ConstatScan> trouves;
    for (std::size_t k = 0; k < c.regles.size(); ++k) trouves.push_back(occurrence(c.texte, k));
    const auto r = v::appliquer_verdicts_et_confirmees(c.texte, trouves, verdicts);
    std::vector<s::ConstatScan> restants;
    // An occurrence marked true must have been removed by the verdict, so only the others are
    // expected back.
    for (std::size_t k = 0; k < trouves.size(); ++k) {
      if (!c.regles[k]) restants.push_back(trouves[k]);
    }
    EXPECT_EQ(r.restants, restants) << c.nom;
  }
}
