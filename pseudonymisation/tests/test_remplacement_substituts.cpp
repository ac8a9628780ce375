// Substituts d'une cible : pool des inconnus et étiquettes, état d'un
// dossier, élisions, sous-formes de personne, codes réservés, substitut
// forcé, forme d'hôte.
#include <gtest/gtest.h>

#include "correspondance/noms_partages.hpp"
#include "correspondance/tirage.hpp"
#include "gazetteer/normalisation.hpp"
#include "remplacement/substituts.hpp"
#include "test_correspondance_outils.hpp"

namespace pseudonymisation::remplacement {
namespace {

using namespace essais;
using modele::CategorieCorrespondance;

// Both entries carry a fixed pseudonym, so tests can spell out an expected or forbidden
// substitute. Only the mode varies: Codes makes the pool number bracketed labels, while Realistes
// makes it draw names.
TableCorrespondance petite_table(ModeSubstituts mode = ModeSubstituts::Realistes) {
  return table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel")),
                   avec(organisation("O1", {"Banque Lambert"}), faux_organisation("Ravel", "Conseil"))},
                  mode);
}

TEST(PoolInconnus, EtiquettesInconnuNumeroteesParFormeEtMemorisees) {
  const TableCorrespondance t = petite_table(ModeSubstituts::Codes);
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  PoolInconnus pool = PoolInconnus::nouveau(t);
  // The counter is shared by all categories: "durand" gets 2 although it is the first organisation
  // asked for.
  EXPECT_EQ(pool.tirer(index, "martin", CategorieCorrespondance::Personne)->complet(), "[INCONNU_1]");
  EXPECT_EQ(pool.tirer(index, "durand", CategorieCorrespondance::Organisation)->complet(), "[INCONNU_2]");
  // The memo is keyed by the form, not by the category. Asking for "martin" again as an
  // organisation finds the label made for the person, which is why three draws leave two memo
  // entries.
  EXPECT_EQ(pool.tirer(index, "martin", CategorieCorrespondance::Organisation)->complet(), "[INCONNU_1]");
  EXPECT_EQ(pool.memo.size(), 2u);
}

TEST(PoolInconnus, TirageRealisteMemoriseEtJamaisRepete) {
  const TableCorrespondance t = petite_table();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  PoolInconnus pool = PoolInconnus::nouveau(t);
  const auto a = pool.tirer(index, "martin", CategorieCorrespondance::Personne);
  const auto b = pool.tirer(index, "durand", CategorieCorrespondance::Personne);
  // The draws return optional-like results; stopping here keeps the dereferences below from
  // running on an empty one.
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->complet(), b->complet());
  // A drawn name must also differ from the pseudonyms the table already gives, otherwise an
  // unlisted person and Jean Dupont would share one substitute.
  EXPECT_NE(a->complet(), "Basile Carbonnel");
  EXPECT_EQ(*pool.tirer(index, "martin", CategorieCorrespondance::Personne), *a);
  // Même graine, même suite de formes : mêmes pseudonymes.
  PoolInconnus autre = PoolInconnus::nouveau(t);
  // The equality holds because "martin" is the first form asked of both pools; the promise covers
  // the same forms in the same order.
  EXPECT_EQ(*autre.tirer(index, "martin", CategorieCorrespondance::Personne), *a);
}

// Un faux nom tiré pendant la copie pour une mention hors de la liste
// n'est pas plus un mot des sources du lot que ceux de la liste : il
// rendrait sinon, au retour, ce mot de la source en nom réel.
TEST(PoolInconnus, UnFauxNomTireNEstJamaisUnMotDesSources) {
  // The drawn name is not known in advance, so each case runs in two passes: draw once without
  // source words, then put that very name into a source text and draw again. The second draw is
  // thus certain to meet a collision.
  const TableCorrespondance t = petite_table();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const struct {
    const char* forme;
    CategorieCorrespondance categorie;
  } cas[] = {{"martin", CategorieCorrespondance::Personne}, {"durand", CategorieCorrespondance::Organisation}};
  for (const auto& c : cas) {
    SCOPED_TRACE(c.forme);
    EtatSubstitutionDossier libre = EtatSubstitutionDossier::nouveau(t);
    const auto a = libre.pool.tirer(index, c.forme, c.categorie);
    ASSERT_TRUE(a);
    // Les mots du faux nom tiré sans mots, écrits par une source du lot.
    auto mots = std::make_shared<correspondance::MotsDuDossier>();
    correspondance::ajouter_mots_du_texte(*mots, "L'arbre de " + a->complet() + ".");
    // A fresh state is needed here: the first pool has memorised the form and would simply return
    // the same name.
    EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
    // The words are set before the first draw, so that the draw can take them into account.
    etat.poser_mots_des_sources(mots);
    const auto b = etat.pool.tirer(index, c.forme, c.categorie);
    ASSERT_TRUE(b);
    EXPECT_NE(*b, *a);
    // Differing from the first name is not enough, since one shared word would still be a source
    // word. The new name is therefore normalised, split and checked word by word against the set.
    for (std::string_view mot : correspondance::mots_normalises(gazetteer::normaliser_agressif(b->complet()))) {
      EXPECT_FALSE(mots->contains(std::string(mot))) << b->complet();
    }
    // Sans mot en commun, le tirage reste celui d'un lot sans mots.
    auto autres = std::make_shared<correspondance::MotsDuDossier>();
    correspondance::ajouter_mots_du_texte(*autres, "Le bail commercial est signé.");
    EtatSubstitutionDossier sans_commun = EtatSubstitutionDossier::nouveau(t);
    sans_commun.poser_mots_des_sources(autres);
    // Source words only matter when they collide with a draw, so adding unrelated text to a batch
    // leaves its pseudonyms unchanged.
    EXPECT_EQ(*sans_commun.pool.tirer(index, c.forme, c.categorie), *a);
  }
}

// Each label word has its own counter, so COURRIEL starts at 1 after a telephone, and the next new
// number becomes TELEPHONE_2. Repeating a value returns its first label without advancing the
// counter.
TEST(PoolInconnus, EtiquettesDeMotifComptentParMot) {
  PoolInconnus pool = PoolInconnus::nouveau(petite_table(ModeSubstituts::Codes));
  EXPECT_EQ(pool.jeton_motif("TELEPHONE", "0123456789"), "[TELEPHONE_1]");
  EXPECT_EQ(pool.jeton_motif("COURRIEL", "a@b.fr"), "[COURRIEL_1]");
  EXPECT_EQ(pool.jeton_motif("TELEPHONE", "0611223344"), "[TELEPHONE_2]");
  EXPECT_EQ(pool.jeton_motif("TELEPHONE", "0123456789"), "[TELEPHONE_1]");
}

TEST(SubstitutMotif, EtiquettesParValeurCanoniqueEnModeCodes) {
  const TableCorrespondance t = petite_table(ModeSubstituts::Codes);
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  const struct {
    NatureMotif nature;
    std::string surface;
    std::string attendu;
  } cas[] = {
      {NatureMotif::Telephone, "01 23 45 67 89", "[TELEPHONE_1]"},
      {NatureMotif::Telephone, "+33 1 23 45 67 89", "[TELEPHONE_1]"},  // même numéro national
      {NatureMotif::Courriel, "Jean.Dupont@Exemple.fr", "[COURRIEL_1]"},
      {NatureMotif::Courriel, "jean.dupont@exemple.fr", "[COURRIEL_1]"},
      {NatureMotif::Hote, "www.dupont.fr", "[SITE_1]"},
      {NatureMotif::Hote, "dupont.fr", "[SITE_1]"},
      {NatureMotif::Iban, "FR76 3000 6000 0112 3456 7890 189", "[IBAN_1]"},
      {NatureMotif::Siret, "732 829 320 00074", "[SIRET_1]"},
      {NatureMotif::Siren, "732829320", "[SIREN_1]"},
      {NatureMotif::Nir, "1 85 05 78 006 084 91", "[NIR_1]"},
      {NatureMotif::Telephone, "06 11 22 33 44", "[TELEPHONE_2]"},
  };
  // All rows share one state, so their order matters. The first two telephones reduce to one
  // canonical value and use a single number, which leaves 2 for "06 11 22 33 44". The SIRET and
  // the SIREN start with the same nine digits but are still labelled separately.
  for (const auto& c : cas) EXPECT_EQ(*substitut_motif(c.nature, c.surface, t, index, etat), c.attendu) << c.surface;
  // Recomputing from a code and a canonical value must reach the label already given to the spaced
  // surface, not create a third telephone.
  EXPECT_EQ(*recomputer_substitut_motif("tel", "0611223344", t, index, etat), "[TELEPHONE_2]");
  // With a code that names no pattern, the value still gets an e-mail label. It is the second one
  // because the two spellings of jean.dupont share the first.
  EXPECT_EQ(*recomputer_substitut_motif("inconnu", "x@y.fr", t, index, etat), "[COURRIEL_2]");
}

TEST(SubstitutMotif, UneValeurUnSubstitutEnModeRealistes) {
  const TableCorrespondance t = petite_table();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  const struct {
    NatureMotif nature;
    std::string premiere;
    std::string meme_valeur;
    std::string autre_valeur;
  } cas[] = {
      {NatureMotif::Telephone, "01 23 45 67 89", "01 23 45 67 89", "01 23 45 67 88"},
      {NatureMotif::Courriel, "jean@exemple.fr", "JEAN@exemple.fr", "paul@exemple.fr"},
      {NatureMotif::Hote, "dupont.fr", "dupont.fr", "durand.fr"},
      {NatureMotif::Iban, "FR76 3000 6000 0112 3456 7890 189", "FR7630006000011234567890189",
       "FR1812345123451234567890123"},
      {NatureMotif::Siren, "732 829 320", "732829320", "356000000"},
      {NatureMotif::Nir, "1 85 05 78 006 084 91", "185057800608491", "2 84 12 2A 123 456 97"},
  };
  for (const auto& c : cas) {
    const auto a = substitut_motif(c.nature, c.premiere, t, index, etat);
    const auto b = substitut_motif(c.nature, c.meme_valeur, t, index, etat);
    const auto d = substitut_motif(c.nature, c.autre_valeur, t, index, etat);
    ASSERT_TRUE(a && b && d) << c.premiere;
    EXPECT_TRUE(regex_fr::est_substitut(*a, c.nature)) << *a;
    // Canonical forms are compared, not raw strings, because the layout follows each surface: the
    // spaced and compact IBAN get the same value written differently.
    EXPECT_EQ(regex_fr::forme_canonique(*a, c.nature), regex_fr::forme_canonique(*b, c.nature)) << c.premiere;
    EXPECT_NE(regex_fr::forme_canonique(*a, c.nature), regex_fr::forme_canonique(*d, c.nature)) << c.premiere;
  }
  // Un substitut garde la mise en page de la surface qu'il remplace.
  EXPECT_EQ(substitut_motif(NatureMotif::Telephone, "0123456789", t, index, etat)->size(), 10u);
}

TEST(EtatSubstitutionDossier, RefuseUneAutreTable) {
  TableCorrespondance t = petite_table();
  const EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  EXPECT_TRUE(etat.verifier_table(t));
  t.validee_le = "2024-05-01T10:00:00+00:00";  // la validation ne change pas la table
  EXPECT_TRUE(etat.verifier_table(t));
  // Changing one surname, Carbonnel to Delatour, is enough to make it another table. Names already
  // drawn in this state were chosen against the old pseudonyms.
  t.entrees[0].pseudonyme = faux_personne("Basile", "Delatour");
  const auto refus = etat.verifier_table(t);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().espece, Erreur::Espece::DonneeInvalide);
}

TEST(Elision, PrefixeTelQuEcrit) {
  const struct {
    std::string surface;
    std::string attendu;
  } cas[] = {
      {"d'Dupont", "d'"},
      {"d’Dupont", "d’"},
      {"jusqu'Lambert", "jusqu'"},  // pas « qu' »
      {"qu'Lambert", "qu'"},
      {"l'Banque", "l'"},
      {"D'Dupont", ""},  // une capitale appartient au nom
      {"L'Oréal", ""},
      {"d'", ""},  // l'élision seule n'est pas un préfixe
      {"dupont", ""},
      {"", ""},
      {"éd'x", ""},
      {"c’est", "c’"},
  };
  // The prefix comes back exactly as written, straight or curly apostrophe included, so it can be
  // put back before a pseudonym. It must open the surface: in "éd'x" the "d'" sits inside a word
  // and yields nothing.
  for (const auto& c : cas) EXPECT_EQ(prefixe_elision(c.surface), c.attendu) << c.surface;
}

// The test is "at most one", not "exactly one": an empty text and "de la", which have no
// significant word, both pass. "jean de la tour" fails because jean and tour both count.
TEST(JetonSignificatif, ParticulesNonComptees) {
  EXPECT_TRUE(un_seul_jeton_significatif(""));
  EXPECT_TRUE(un_seul_jeton_significatif("dupont"));
  EXPECT_TRUE(un_seul_jeton_significatif("de la tour"));
  EXPECT_TRUE(un_seul_jeton_significatif("de la"));
  EXPECT_FALSE(un_seul_jeton_significatif("jean dupont"));
  EXPECT_FALSE(un_seul_jeton_significatif("jean de la tour"));
}

TEST(SousFormePersonne, PrenomNomOuComplet) {
  const EntreeCorrespondance jean = personne("P1", {"Jean Dupont"});
  const struct {
    std::string surface;
    std::uint8_t attendu;
  } cas[] = {
      {"Jean Dupont", 0}, {"JEAN", 1}, {"Jean", 1}, {"Dupont", 2}, {"Dupond", 2}, {"M. Dupont", 2},
      {"Durand", 0},  // ni l'un ni l'autre
  };
  // The result 1 means first name, 2 means surname, and 0 covers both the full name and no match.
  // A near spelling such as "Dupond" still counts as the surname, but "Durand" is too far off.
  for (const auto& c : cas) EXPECT_EQ(sous_forme_personne(jean, c.surface), c.attendu) << c.surface;
  // A one-word name cannot be split into first name and surname, so even an exact match is treated
  // as the whole.
  EXPECT_EQ(sous_forme_personne(personne("P2", {"Dupont"}), "Dupont"), 0);
  // Écrite aussi avec sa civilité, la personne garde prénom et nom pour repères.
  const EntreeCorrespondance genevieve = personne("P3", {"Geneviève Lefèvre", "Madame Lefèvre"});
  EXPECT_EQ(sous_forme_personne(genevieve, "Geneviève"), 1);
  // The title is ignored when matching: "Madame" is not taken for a first name, so the surname
  // alone decides. With Geneviève present as well, the form is the whole name again.
  EXPECT_EQ(sous_forme_personne(genevieve, "Madame Lefèvre"), 2);
  EXPECT_EQ(sous_forme_personne(genevieve, "Madame Geneviève Lefèvre"), 0);
}

TEST(SubstitutForce, SelonLaSorteDePseudonyme) {
  const auto jean = avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel"));
  const auto banque = avec(organisation("O1", {"Banque Lambert"}), faux_organisation("Ravel", "Conseil"));
  const auto code = avec(personne("P2", {"Marie Curie"}), etiquette("[PERSONNE_2]"));
  EXPECT_EQ(*substitut_force(jean, "Jean Dupont"), "Basile Carbonnel");
  // The elision is set aside, "Dupont" is recognised as the surname, and the prefix is then put
  // back before the fake surname alone.
  EXPECT_EQ(*substitut_force(jean, "d'Dupont"), "d'Carbonnel");
  EXPECT_EQ(*substitut_force(jean, "Jean"), "Basile");
  // Case and doubled spaces do not stop a surface from matching the full name; a partial name, as
  // below, gets the short form "Ravel".
  EXPECT_EQ(*substitut_force(banque, "banque  LAMBERT"), "Ravel Conseil");
  EXPECT_EQ(*substitut_force(banque, "Lambert"), "Ravel");
  // A label has no first name or surname to pick from, so a partial surface receives it whole.
  EXPECT_EQ(*substitut_force(code, "Curie"), "[PERSONNE_2]");
  // Without a pseudonym the call returns an error carrying the entry's code, rather than letting
  // the real name through.
  const auto manquant = substitut_force(personne("P9", {"Luc Morel"}), "Morel");
  ASSERT_FALSE(manquant);
  EXPECT_EQ(manquant.error(), Erreur::zozudanyme_manquant("P9"));
}

TEST(ValiderCodes, CodesReservesRefuses) {
  const struct {
    std::string code;
    bool accepte;
  } cas[] = {{"P1", true}, {"TEL", true}, {"tel", false}, {"mail", false}, {"site", false},  {"iban", false},
             {"siret", false}, {"siren", false}, {"nir", false}, {"??0", false}, {"P1|P2", false}, {"?x", true}};
  for (const auto& c : cas) {
    // A valid entry comes first, so the check has to look beyond the start of the table. Matching
    // is case-sensitive, hence "TEL" passes and "tel" does not, and only a doubled question mark
    // is a reserved prefix, so "?x" passes.
    const auto r = valider_codes(table_de({personne("P0", {"Anne"}), personne(c.code, {"Jean Dupont"})}));
    EXPECT_EQ(r.has_value(), c.accepte) << c.code;
  }
  // The message depends on the reason: pattern codes are listed by name, while the reserved prefix
  // and separator have their own wording.
  EXPECT_EQ(valider_codes(table_de({personne("tel", {"x"})})).error().detail,
            "code d'entrée invalide : tel (« tel », « mail », « site », « iban », « siret », « siren » et « nir » "
            "sont réservés aux substitutions de l'étage regex)");
  EXPECT_EQ(valider_codes(table_de({personne("A|B", {"x"})})).error().detail,
            "code d'entrée invalide : A|B (le préfixe « ?? » et le caractère « | » sont réservés)");
}

TEST(PourHote, MotsColles) {
  // The third argument is the text after the surface. ".fr" followed by a space marks a host name,
  // so the pseudonym is lowercased and its space removed.
  EXPECT_EQ(pour_hote("Basile Carbonnel", "dupont", ".fr et la suite"), "basilecarbonnel");
  // The ending must stop at a word boundary: ".frites" starts with ".fr" but is not a domain, so
  // the name stays as it is.
  EXPECT_EQ(pour_hote("Basile Carbonnel", "Dupont", ".frites"), "Basile Carbonnel");
  EXPECT_EQ(pour_hote("Basile Carbonnel", "Dupont", " est venu"), "Basile Carbonnel");
  // The domain ending may also lie inside the surface, with nothing after it.
  EXPECT_EQ(pour_hote("Ravel Conseil", "lambert.fr", ""), "ravelconseil");
}

}  // namespace
}  // namespace pseudonymisation::remplacement
