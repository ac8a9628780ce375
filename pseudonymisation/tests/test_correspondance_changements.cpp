// Changements manuels : faux nom imposé, nouveau tirage d'une entrée, forme
// contestée rendue à une entrée.
#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "correspondance/changements.hpp"
#include "correspondance/controle.hpp"
#include "correspondance/tirage.hpp"
#include "test_correspondance_outils.hpp"

namespace pseudonymisation::correspondance {
namespace {

using namespace essais;

// The refusal tests compare the whole detail, so this wording must match the one from
// imposer_pseudonyme character for character. Unlike the "se prononce comme" refusals, it names no
// card.
constexpr std::string_view kEncoreReel =
    "ce faux nom est encore un vrai nom de la liste — les copies ne pourraient pas s'écrire";

// Gives a table that already carries a validation date and fingerprint, so that a later
// has_value() == false proves the call under test erased them. Edits made to the table afterwards
// leave the stored fingerprint as it was.
TableCorrespondance table_validee(std::vector<EntreeCorrespondance> entrees,
                                  ModeSubstituts mode = ModeSubstituts::Realistes) {
  TableCorrespondance t = table_de(std::move(entrees), mode);
  t.validee_le = "2024-05-01T10:00:00Z";
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

// The names are chosen to collide. The false first name of P1, Claire, is also a real first name
// in P3; P2 and O2 have one-word real names, while P1 and O1 have two words. Changing a name here
// changes which refusal the cases below reach.
TableCorrespondance table_relue() {
  TableCorrespondance t = table_validee({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Claire", "Vasseur")),
      avec(personne("P2", {"Martin"}), faux_personne("Iris", "Odinot")),
      avec(personne("P3", {"Claire Moreau"}), faux_personne("Emma", "Sarzeau")),
      avec(organisation("O1", {"Cabinet Lefèvre"}), faux_organisation("Lumeris", "Conseil")),
      avec(organisation("O2", {"Acme"}), faux_organisation("Galvea", "Groupe")),
  });
  // P7 and P8 have no entry in the table, so a refusal that cites them must take its codes from
  // the contested form itself.
  t.formes_contestees.push_back({"Paul Ravel", {"P7", "P8"}});
  return t;
}

// Each case starts from a fresh table and compares the whole of it after the refusal: validation,
// draw counts and typed substitutes must all survive, not only the pseudonym.
TEST(Imposer, RefusAvantToutChangement) {
  // Blank text and text without letters get different messages: "  .  " is not empty but fails the
  // two-letter rule. "lumeris  conseil" is still the name held by O1, since case and repeated
  // spaces do not count. "Sarzau" is refused like "Sarzeau" because surnames are also compared by
  // sound.
  const struct {
    std::string code;
    std::string texte;
    std::string detail;
  } cas[] = {
      {"P9", "Moreau", "entrée inconnue : P9"},
      {"P1", " \t\n ", "indiquez le faux nom à enregistrer"},
      {"P1", "", "indiquez le faux nom à enregistrer"},
      {"P1", "x", "le faux nom doit avoir au moins deux lettres"},
      {"P1", "  .  ", "le faux nom doit avoir au moins deux lettres"},
      {"P1", "jean  DUPONT", std::string(kEncoreReel)},   // sa propre forme
      {"P1", "Martin", std::string(kEncoreReel)},         // celle d'une autre entrée
      {"P1", "Paul Ravel", std::string(kEncoreReel)},     // une forme contestée
      // « Moreau » garde le prénom Claire : « Claire Moreau » est réel.
      {"P1", "Moreau", std::string(kEncoreReel)},
      {"P1", "Moreaux",
       "ce faux nom se prononce comme un vrai nom de la carte P3 — les copies ne pourraient pas s'écrire"},
      // Le prénom gardé compte aussi.
      {"P1", "Berthaud",
       "ce faux nom se prononce comme un vrai nom de la carte P3 — les copies ne pourraient pas s'écrire"},
      {"P1", "Iris Odinot", "ce faux nom est déjà attribué à une autre carte"},
      {"O2", "lumeris  conseil", "ce faux nom est déjà attribué à une autre carte"},
      // Mêmes refus qu'un nom tiré : un mot qui sonne comme un mot réel.
      {"P2", "Basile Dupond",
       "ce faux nom se prononce comme un vrai nom de la carte P1 — les copies ne pourraient pas s'écrire"},
      {"P2", "Jan Aubriot",
       "ce faux nom se prononce comme un vrai nom de la carte P1 — les copies ne pourraient pas s'écrire"},
      {"O2", "Lefaivre Industries",
       "ce faux nom se prononce comme un vrai nom de la carte O1 — les copies ne pourraient pas s'écrire"},
      {"P2", "Basile Ravelle",
       "ce faux nom se prononce comme une forme contestée entre P7, P8 — les copies ne pourraient pas s'écrire"},
      // Un reste que le scan trouve sans qu'il sonne pareil.
      {"P2", "Basile Mondupont",
       "ce faux nom contient encore une forme réelle de la carte P1 — les copies ne pourraient pas s'écrire"},
      {"P2", "Basile 06 12 34 56 78",
       "ce faux nom contient un identifiant direct (téléphone) — les copies ne pourraient pas s'écrire"},
      // Même nom de famille qu'une personne d'une autre famille.
      {"P2", "Basile Sarzeau", "ce nom de famille est déjà porté par une autre personne, qui n'est pas de la même famille"},
      {"P2", "Basile Sarzau", "ce nom de famille est déjà porté par une autre personne, qui n'est pas de la même famille"},
  };
  for (const auto& c : cas) {
    TableCorrespondance t = table_relue();
    const TableCorrespondance avant = t;
    const auto r = imposer_pseudonyme(t, c.code, c.texte);
    ASSERT_FALSE(r.has_value()) << c.texte;
    EXPECT_EQ(r.error(), Erreur::decision_invalide(c.detail)) << c.texte;
    EXPECT_EQ(t, avant) << c.texte;
  }
}

// The last typed word becomes the surname, or the suffix of an organisation, and what precedes it
// is joined with single spaces: "Anne  Sophie\tBerthier" gives "Anne Sophie" and "Berthier". A
// single word replaces the surname or root; the other part stays when the real name has two words,
// as for O1, and is dropped when it has one, as for O2.
TEST(Imposer, FormeDuNouveauPseudonyme) {
  const struct {
    std::string code;
    std::string texte;
    Zozudanyme attendu;
  } cas[] = {
      // Deux jetons significatifs : le prénom tiré reste.
      {"P1", "Berthaud", faux_personne("Claire", "Berthaud")},
      {"P1", "Anne  Sophie\tBerthier", faux_personne("Anne Sophie", "Berthier")},
      // Connu sous un seul nom : pas de prénom.
      {"P2", "Berthier", faux_personne("", "Berthier")},
      {"O1", "Quandor", faux_organisation("Quandor", "Conseil")},
      {"O2", "Quandor", faux_organisation("Quandor", "")},
      {"O2", "Quandor Frères Associés", faux_organisation("Quandor Frères", "Associés")},
      // Le pseudonyme déjà tenu est accepté.
      {"P1", "Claire Vasseur", faux_personne("Claire", "Vasseur")},
      // Les particules d'un nom tapé ne sonnent comme rien.
      {"P2", "Marie de la Tour", faux_personne("Marie de la", "Tour")},
  };
  for (const auto& c : cas) {
    // Ici le prénom Claire ne sonne plus comme un vrai prénom de la table.
    TableCorrespondance t = table_relue();
    // Index 2 is P3. With "Claire Moreau" left in place, "Berthaud" for P1 would be refused, as in
    // the previous test.
    t.entrees[2].formes_reelles = {"Odile Moreau"};
    ASSERT_TRUE(imposer_pseudonyme(t, c.code, c.texte).has_value()) << c.texte;
    // The iterator is dereferenced without a check, so each code in cas must exist in table_relue.
    const auto& e = *std::ranges::find(t.entrees, c.code, &EntreeCorrespondance::code);
    EXPECT_EQ(e.pseudonyme, c.attendu) << c.texte;
    // A typed name is not a draw, so the count stays at 0; the code is recorded in
    // substituts_saisis instead, and the earlier validation no longer holds.
    EXPECT_EQ(e.tirages, 0u);
    EXPECT_TRUE(t.substituts_saisis.contains(c.code));
    EXPECT_FALSE(t.validee_le.has_value());
    EXPECT_FALSE(t.validee_empreinte.has_value());
  }
}

// In Codes mode the typed text is trimmed and kept whole as a label, with no split into first name
// and surname.
TEST(Imposer, ModeCodesEtFamille) {
  TableCorrespondance codes = table_validee(
      {avec(personne("P1", {"Jean Dupont"}), etiquette("[PERSONNE_1]"))}, ModeSubstituts::Codes);
  ASSERT_TRUE(imposer_pseudonyme(codes, "P1", " [AGENT_7] ").has_value());
  EXPECT_EQ(codes.entrees[0].pseudonyme, etiquette("[AGENT_7]"));

  // Un nom de même son dans la famille est accepté.
  TableCorrespondance famille = table_validee({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Ravenel")),
                                               avec(personne("P2", {"Marie Dupont"}), faux_personne("Iris", "Ravenel"))});
  // P1 and P2 share the real surname Dupont, so "Ravenelle" may sound like the "Ravenel" of P1.
  // Between unrelated people the same closeness is refused, as "Basile Sarzau" shows.
  ASSERT_TRUE(imposer_pseudonyme(famille, "P2", "Iris Ravenelle").has_value());
  EXPECT_EQ(famille.entrees[1].pseudonyme, faux_personne("Iris", "Ravenelle"));
}

TEST(Imposer, RefusDeFamilleRendLEtatDAvant) {
  // Déjà saisi avant : le code reste dans les substituts saisis.
  TableCorrespondance t = table_relue();
  // With P2 already marked as typed, a rollback that simply erased the code would lose this
  // earlier mark and fail the comparison with avant.
  t.substituts_saisis.insert("P2");
  const TableCorrespondance avant = t;
  ASSERT_FALSE(imposer_pseudonyme(t, "P2", "Basile Sarzeau").has_value());
  EXPECT_EQ(t, avant);
}

// An unknown code is reported here as tirage_impossible, whereas imposer_pseudonyme reports the
// same text as decision_invalide. The table, validation included, stays untouched.
TEST(Retirer, CodeInconnu) {
  TableCorrespondance t = table_relue();
  const TableCorrespondance avant = t;
  const auto r = retirer_entree(t, "P9");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Erreur::tirage_impossible("entrée inconnue : P9"));
  EXPECT_EQ(t, avant);
}

// Le nouveau tirage de la relecture évite lui aussi les mots des sources :
// ici tous les prénoms féminins sauf Valentine.
TEST(Retirer, LeNouveauTirageEviteLesMotsDesSources) {
  auto mots = std::make_shared<MotsDuDossier>();
  for (const auto& m : pools().prenoms_feminins) {
    if (m.texte != "Valentine") ajouter_mots_du_texte(*mots, m.texte);
  }
  // Each call adds one to the count, so these starting values cover draws 1 to 8. A single draw
  // could land on Valentine by chance even if the source words were ignored.
  for (int tirages = 0; tirages < 8; ++tirages) {
    TableCorrespondance t =
        table_validee({avec(personne("P1", {"Jeanne Roux"}, Genre::Feminin), faux_personne("Iris", "Odinot"))});
    t.entrees[0].tirages = static_cast<std::uint32_t>(tirages);
    ASSERT_TRUE(retirer_entree(t, "P1", mots).has_value());
    EXPECT_EQ(std::get<Zozudanyme::Personne>(t.entrees[0].pseudonyme->valeur).prenom, "Valentine");
  }
}

TEST(Retirer, ModeCodesGardeLEtiquette) {
  TableCorrespondance t = table_validee({avec(personne("P1", {"Jean Dupont"}), etiquette("[PERSONNE_2]")),
                                         avec(personne("P2", {"Luc Roux"}), faux_personne("Iris", "Odinot"))},
                                        ModeSubstituts::Codes);
  // Both codes are marked so that the check below can show that redrawing P1 removes its own mark
  // and leaves that of P2.
  t.substituts_saisis = {"P1", "P2"};
  ASSERT_TRUE(retirer_entree(t, "P1").has_value());
  // The label does not change, yet the redraw still counts: tirages goes up and the validation is
  // erased.
  EXPECT_EQ(t.entrees[0].pseudonyme, etiquette("[PERSONNE_2]"));
  EXPECT_EQ(t.entrees[0].tirages, 1u);
  EXPECT_FALSE(t.validee_le.has_value());
  EXPECT_FALSE(t.validee_empreinte.has_value());
  EXPECT_EQ(t.substituts_saisis, std::set<std::string>{"P2"});

  // Un nom réaliste dans une table en mode codes devient une étiquette.
  ASSERT_TRUE(retirer_entree(t, "P2").has_value());
  // The new number follows the highest one in use, 2, although [PERSONNE_1] is free.
  EXPECT_EQ(t.entrees[1].pseudonyme, etiquette("[PERSONNE_3]"));
}

TEST(Retirer, NouveauTirageRealiste) {
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont"}, Genre::Masculin), personne("P2", {"Luc Roux"})});
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  // Date and mark are set by hand after the first draw, so that their removal by retirer_entree
  // can be observed.
  t.validee_le = "2024-05-01T10:00:00Z";
  t.substituts_saisis.insert("P1");
  std::set<std::string> vus = {t.entrees[0].pseudonyme->complet()};
  for (std::uint32_t n = 1; n <= 3; ++n) {
    ASSERT_TRUE(retirer_entree(t, "P1").has_value());
    EXPECT_EQ(t.entrees[0].tirages, n);
    // Une graine nouvelle à chaque fois : en règle, un nom nouveau.
    EXPECT_TRUE(vus.insert(t.entrees[0].pseudonyme->complet()).second);
    EXPECT_TRUE(controler_tirage(t).est_sain());
  }
  EXPECT_FALSE(t.validee_le.has_value());
  EXPECT_TRUE(t.substituts_saisis.empty());

  // Le compte de tirages sature.
  t.entrees[1].tirages = std::numeric_limits<std::uint32_t>::max();
  ASSERT_TRUE(retirer_entree(t, "P2").has_value());
  EXPECT_EQ(t.entrees[1].tirages, std::numeric_limits<std::uint32_t>::max());
}

// Redrawing the middle member alone must still leave the three Dupont entries with one shared
// false surname. The test does not fix which surname that is, only that they agree.
TEST(Retirer, RealigneLaFamille) {
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont"}), personne("P2", {"Marie Dupont"}),
                                    personne("P3", {"Luc Dupont"})});
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  ASSERT_TRUE(retirer_entree(t, "P2").has_value());
  const auto nom = [&](std::size_t i) { return std::get<Zozudanyme::Personne>(t.entrees[i].pseudonyme->valeur).nom; };
  EXPECT_EQ(nom(0), nom(1));
  EXPECT_EQ(nom(1), nom(2));
}

TEST(Retirer, TirageImpossibleLaisseLEntreeSansPseudonyme) {
  const std::string tout = toutes_les_racines_d_organisation();
  // The real form contains the text in tout, which leaves no root to draw for O1.
  TableCorrespondance t = table_validee({avec(organisation("O1", {tout}), faux_organisation("Zzz", "Conseil"))});
  const auto r = retirer_entree(t, "O1");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Erreur::tirage_impossible("O1"));
  // Unlike a refused imposer_pseudonyme, a failed redraw does not restore the old state: the
  // former name is gone, the count has moved to 1 and the validation is erased. controler_tirage
  // then reports the gap.
  EXPECT_FALSE(t.entrees[0].pseudonyme.has_value());
  EXPECT_EQ(t.entrees[0].tirages, 1u);
  EXPECT_FALSE(t.validee_le.has_value());
  EXPECT_EQ(controler_tirage(t).sans_pseudonyme, 1u);
}

// Matching ignores case and outer spaces, but P3 receives "Jean Dupont" as stored, not "  JEAN
// dupont " as typed. Only the settled contest leaves the list.
TEST(Trancher, FormeRendueTelleQueStockee) {
  TableCorrespondance t = table_validee({personne("P1", {"J. Dupont"}), personne("P2", {}), personne("P3", {})});
  t.formes_contestees = {{"Jean Dupont", {"P1", "P3"}}, {"Société X", {"P1", "P2"}}};
  ASSERT_TRUE(trancher_forme(t, "  JEAN dupont ", "P3").has_value());
  EXPECT_EQ(t.entrees[2].formes_reelles, (std::vector<std::string>{"Jean Dupont"}));
  EXPECT_EQ(t.formes_contestees, (std::vector<modele::FormeContestee>{{"Société X", {"P1", "P2"}}}));
  EXPECT_FALSE(t.validee_le.has_value());
}

// The contest is looked up first, then the code among its claimants, then the entry: P3 is a
// claimant without an entry and gets the last message. Codes are case-sensitive, so "p1" is not
// P1. The length is in characters, not bytes: "Société" counts 7, though it takes 9 bytes in
// UTF-8.
TEST(Trancher, Refus) {
  const struct {
    std::string forme;
    std::string code;
    std::string detail;
  } cas[] = {
      {"Jean Dupond", "P1", "aucune forme contestée ne correspond à la forme saisie (11 caractère(s))"},
      {"Société", "P1", "aucune forme contestée ne correspond à la forme saisie (7 caractère(s))"},
      {"jean dupont", "P2", "la forme saisie ne se disputait pas entre P2 (codes en litige : P1, P3)"},
      {"jean dupont", "p1", "la forme saisie ne se disputait pas entre p1 (codes en litige : P1, P3)"},
      {"jean dupont", "P3", "entrée inconnue : P3"},
  };
  for (const auto& c : cas) {
    TableCorrespondance t = table_validee({personne("P1", {"J. Dupont"}), personne("P2", {})});
    t.formes_contestees = {{"Jean Dupont", {"P1", "P3"}}};
    const auto r = trancher_forme(t, c.forme, c.code);
    ASSERT_FALSE(r.has_value()) << c.forme;
    EXPECT_EQ(r.error(), Erreur::decision_invalide(c.detail));
    // Même refusée, la décision a effacé la validation ; rien d'autre ne bouge.
    EXPECT_FALSE(t.validee_le.has_value());
    EXPECT_EQ(t.formes_contestees.size(), 1u);
    EXPECT_EQ(t.entrees[0].formes_reelles, (std::vector<std::string>{"J. Dupont"}));
  }
}

}  // namespace
}  // namespace pseudonymisation::correspondance
