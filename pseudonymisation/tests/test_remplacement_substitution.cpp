// Substitution d'un texte segmenté : table de documents avec leur texte
// pseudonymisé et leurs remplacements attendus, frontières, juge, refus,
// état du dossier, carte des positions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "ingestion/empreinte.hpp"
#include "test_remplacement_textes.hpp"

namespace pseudonymisation::remplacement {
namespace {

using namespace essais;
using modele::OrigineRemplacement;
using modele::RegleApprochee;

// Short names for the origins, so that a row of the table below fits on one line; they fill its
// last column. A wraps the rule of an approximate match, which the comparison of origins then
// checks as well.
const OrigineRemplacement E = OrigineRemplacement::exacte();
const OrigineRemplacement N = OrigineRemplacement::normalisee();
const OrigineRemplacement Ph = OrigineRemplacement::phonetique();
const OrigineRemplacement M = OrigineRemplacement::motif();
OrigineRemplacement A(RegleApprochee r) { return OrigineRemplacement::approchee(r); }

// One expected replacement. Rows are filled by position, so adding or swapping a field here shifts
// the meaning of the values in the table rows. The two pairs of bounds are half-open and count
// characters, not bytes: the first in the source, the second in the rendered text.
struct Attendu {
  std::uint64_t debut_source, fin_source, debut_zozuda, fin_zozuda;
  // Holds one code, or the candidate codes joined by a bar when the mention fits several entries,
  // as "P3|P4" for Martin.
  std::string code;
  std::string substitut;
  // The two flags are separate. A lone "Dupont" is ambiguous yet resolved to P1, whereas Martin,
  // shared by P3 and P4, carries both flags. No row of the table is unresolved without being
  // ambiguous.
  bool ambigu;
  bool non_resolu;
  OrigineRemplacement origine;
};

// One document run from start to end: the mode selects the test table, the text is treated as a
// single segment, and the result is compared with the expected text and the expected replacements.
struct CasDocument {
  std::string nom;
  ModeSubstituts mode;
  std::string texte;
  // Without a value, the substitution receives a null pointer, meaning that no decision was taken
  // on hosts. In that case the name inside a host is replaced on its own: "dupont.fr" becomes
  // "carbonnel.fr".
  std::optional<hotes::DecisionsHotes> hotes;
  std::string pseudonymise;
  // Listed in the order of the text, since the rank in this list is also the expected order
  // number.
  std::vector<Attendu> remplacements;
};

// Shortcut for the tests that keep no state between documents. The index is rebuilt from the table
// it receives at each call, so a test can alter its table beforehand and the two stay in step.
Resultat<TexteZozudanymise> substituer(const TableCorrespondance& t, const std::string& texte,
                                       const std::vector<Frontiere>& segments,
                                       const hotes::DecisionsHotes* decisions = nullptr,
                                       const arbitre::ArbitreContextuel* juge = nullptr) {
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  return pseudonymiser_avec_frontieres_arbitrees(texte, segments, t, {}, index, {}, juge, decisions);
}

// One identifier of each kind, with the phone number 01 23 45 67 89 written twice, some distance
// apart, to show that a repeated value takes back its substitute. Rows of the table give positions
// in this text, so inserting a character here shifts the bounds that follow. The é of "Tél."
// counts for one: the first number starts at 5, although it is byte 6 in UTF-8.
const std::string kIdentifiants =
    "Tél. 01 23 45 67 89, jean@exemple.fr, www.exemple-site.fr, FR76 3000 6000 0112 3456 7890 189, SIRET 732 829 "
    "320 00074, SIREN 356 000 000, NIR 1 85 05 78 006 084 91, IP 192.168.1.20, encore 01 23 45 67 89 et 06 11 22 "
    "33 44.";

const hotes::DecisionsHotes kSitesARemplacer = hotes::DecisionsHotes::depuis({}, {"exemple-site.fr", "192.168.1.20"});

// Each row is run with its own table, so no draw passes from one row to the next. Output positions
// carry the length gained so far. In the first row, "Jean Dupont" (11) becomes "Basile Carbonnel"
// (16), a gain of 5, so the mention at 22 is expected at 27; that one gains 3 more (13 to 16), so
// the mention at 37 is expected at 45.
const CasDocument kDocuments[] = {
    {"personnes",
     ModeSubstituts::Realistes,
     "Jean Dupont a écrit à Marie Lefèvre. Dupont a répondu ; Jean aussi.",
     std::nullopt,
     "Basile Carbonnel a écrit à Colette Delatour. Carbonnel a répondu ; Basile aussi.",
     {
         {0, 11, 0, 16, "P1", "Basile Carbonnel", false, false, E},
         {22, 35, 27, 43, "P2", "Colette Delatour", false, false, E},
         {37, 43, 45, 54, "P1", "Carbonnel", true, false, N},
         {56, 60, 67, 73, "P1", "Basile", true, false, N},
     }},
    // Capitales (le substitut aussi), faute, accent perdu ; deux formes d'un
    // mot jointes par une espace ou par un saut de ligne, prénom et nom coupés
    // par un saut de ligne : une mention, un substitut, qui garde la coupure
    // dans la copie.
    {"variantes",
     ModeSubstituts::Realistes,
     "JEAN DUPONT, Jean Dupon, Lefevre. Yann Kerhervé puis Yann\nKerhervé, et Zoé\nBerthelot.",
     std::nullopt,
     "BASILE CARBONNEL, Basile Carbonne, Delatour. Odile Marchal puis Odile\nMarchal, et Inès\nQuilliec.",
     {
         {0, 11, 0, 16, "P1", "BASILE CARBONNEL", false, false, N},
         // La faute (« Dupon ») passe au substitut : le retour la redonne.
         {13, 23, 18, 33, "P1", "Basile Carbonne", false, false, Ph},
         {25, 32, 35, 43, "P2", "Delatour", true, false, N},
         {34, 47, 45, 58, "P8", "Odile Marchal", false, false, E},
         {53, 66, 64, 77, "P8", "Odile\nMarchal", false, false, E},
         {71, 84, 82, 95, "P7", "Inès\nQuilliec", false, false, N},
     }},
    // Nom entier, racine seule pour une sous-forme, élision en minuscule
    // gardée, « L' » capital compté dans le nom.
    {"organisations",
     ModeSubstituts::Realistes,
     "La Banque Lambert, L'Banque Lambert, Lambert seul ; l'Atelier Boisseau et L'Atelier Boisseau.",
     std::nullopt,
     "La Ravel Conseil, Ravel Conseil, Ravel seul ; l'Cobalt Studio et Cobalt Studio.",
     {
         {3, 17, 3, 16, "O1", "Ravel Conseil", false, false, E},
         {19, 35, 18, 31, "O1", "Ravel Conseil", false, false, N},
         {37, 44, 33, 38, "O1", "Ravel", true, false, A(RegleApprochee::SousForme)},
         {52, 70, 46, 61, "O2", "l'Cobalt Studio", false, false, N},
         {74, 92, 65, 78, "O2", "Cobalt Studio", false, false, N},
     }},
    // Martin : deux personnes, deux faux noms, tiré au pool (le même à la
    // seconde mention) ; Morel : faux nom aligné ; Lefort : forme contestée.
    {"ambigus et non résolus",
     ModeSubstituts::Realistes,
     "Martin et Morel sont venus ; Lefort aussi, puis Martin.",
     std::nullopt,
     "Traversol et Fontaine sont venus ; Kervadec aussi, puis Traversol.",
     {
         {0, 6, 0, 9, "P3|P4", "Traversol", true, true, N},
         {10, 15, 13, 21, "P5|P6", "Fontaine", true, false, N},
         {29, 35, 35, 43, "P1|P2", "Kervadec", true, true, E},
         {48, 54, 56, 65, "P3|P4", "Traversol", true, true, N},
     }},
    {"ambigus en mode codes",
     ModeSubstituts::Codes,
     "Martin et Morel sont venus ; Lefort aussi, puis Martin, Jean Dupont.",
     std::nullopt,
     "[INCONNU_1] et [INCONNU_2] sont venus ; [INCONNU_3] aussi, puis [INCONNU_1], [PERSONNE_1].",
     {
         {0, 6, 0, 11, "P3|P4", "[INCONNU_1]", true, true, N},
         {10, 15, 15, 26, "P5|P6", "[INCONNU_2]", true, true, N},
         {29, 35, 40, 51, "P1|P2", "[INCONNU_3]", true, true, E},
         {48, 54, 64, 75, "P3|P4", "[INCONNU_1]", true, true, N},
         {56, 67, 77, 89, "P1", "[PERSONNE_1]", false, false, E},
     }},
    // Chaque espèce ; « jean » dans l'adresse rend le courriel ambigu ; un
    // numéro répété garde son étiquette.
    {"identifiants en mode codes",
     ModeSubstituts::Codes,
     kIdentifiants,
     kSitesARemplacer,
     "Tél. [TELEPHONE_1], [COURRIEL_1], [SITE_1], [IBAN_1], SIRET [SIRET_1], SIREN [SIREN_1], NIR [NIR_1], IP "
     "[SITE_2], encore [TELEPHONE_1] et [TELEPHONE_2].",
     {
         {5, 19, 5, 18, "tel", "[TELEPHONE_1]", false, false, M},
         {21, 36, 20, 32, "mail", "[COURRIEL_1]", false, false, M},
         {38, 57, 34, 42, "site", "[SITE_1]", false, false, M},
         {59, 92, 44, 52, "iban", "[IBAN_1]", false, false, M},
         {100, 117, 60, 69, "siret", "[SIRET_1]", false, false, M},
         {125, 136, 77, 86, "siren", "[SIREN_1]", false, false, M},
         {142, 163, 92, 99, "nir", "[NIR_1]", false, false, M},
         {168, 180, 104, 112, "site", "[SITE_2]", false, false, M},
         {189, 203, 121, 134, "tel", "[TELEPHONE_1]", false, false, M},
         {207, 221, 138, 151, "tel", "[TELEPHONE_2]", false, false, M},
     }},
    // Même texte : valeurs fictives disposées comme les vraies ; le numéro
    // répété reprend son substitut.
    {"identifiants en mode réalistes",
     ModeSubstituts::Realistes,
     kIdentifiants,
     kSitesARemplacer,
     "Tél. 01 99 00 05 73, valentine.falconnet@example.org, www.ureance-conseil.example.net, FR02 0000 0147 1001 "
     "4359 9366 867, SIRET 000 842 408 41282, SIREN 000 058 578, NIR 0 00 66 90 279 002 51, IP "
     "novestra-conseil.example.net, encore 01 99 00 05 73 et 06 39 98 11 85.",
     {
         {5, 19, 5, 19, "tel", "01 99 00 05 73", false, false, M},
         {21, 36, 21, 52, "mail", "valentine.falconnet@example.org", false, false, M},
         {38, 57, 54, 85, "site", "www.ureance-conseil.example.net", false, false, M},
         {59, 92, 87, 120, "iban", "FR02 0000 0147 1001 4359 9366 867", false, false, M},
         {100, 117, 128, 145, "siret", "000 842 408 41282", false, false, M},
         {125, 136, 153, 164, "siren", "000 058 578", false, false, M},
         {142, 163, 170, 191, "nir", "0 00 66 90 279 002 51", false, false, M},
         {168, 180, 196, 224, "site", "novestra-conseil.example.net", false, false, M},
         {189, 203, 233, 247, "tel", "01 99 00 05 73", false, false, M},
         {207, 221, 251, 265, "tel", "06 39 98 11 85", false, false, M},
     }},
    // Gardé : intact, nom compris ; à remplacer : l'hôte entier ; indécis :
    // le nom seul, en forme d'hôte.
    {"hôtes gardés, remplacés, indécis",
     ModeSubstituts::Realistes,
     "dupont.fr gardé, www.lambert.fr remplacé, Lefèvre.com indécis.",
     hotes::DecisionsHotes::depuis({"dupont.fr"}, {"lambert.fr"}),
     "dupont.fr gardé, www.cordalis-conseil.example.net remplacé, delatour.com indécis.",
     {
         {17, 31, 17, 49, "site", "www.cordalis-conseil.example.net", true, false, M},
         {42, 49, 60, 68, "P2", "delatour", true, false, N},
     }},
    {"hôtes sans décisions",
     ModeSubstituts::Realistes,
     "dupont.fr et www.lambert.fr.",
     std::nullopt,
     "carbonnel.fr et www.ravel.fr.",
     {
         {0, 6, 0, 9, "P1", "carbonnel", true, false, N},
         {17, 24, 20, 25, "O1", "ravel", true, false, A(RegleApprochee::SousForme)},
     }},
    // Le nom dans une adresse : l'adresse entière est remplacée ; celle
    // d'une personne de la table (prénom.nom) suit son faux nom. En
    // minuscules, « martin » y est aussi un mot du lexique : il n'est pas
    // pris seul pour un nom, et l'adresse n'est pas marquée ambiguë.
    // (« Noël » n'est plus un prénom tiré : un lieu ou une fête, écrit seul.)
    {"nom dans un courriel",
     ModeSubstituts::Realistes,
     "Écrire à jean.dupont@exemple.fr ou à martin@exemple.fr.",
     std::nullopt,
     "Écrire à basile.carbonnel@example.org ou à fanny.nogaret@example.org.",
     {
         {9, 31, 9, 37, "mail", "basile.carbonnel@example.org", false, false, M},
         {37, 54, 43, 68, "mail", "fanny.nogaret@example.org", false, false, M},
     }},
    // Un nom qui déborde de l'adresse part avec elle : rien n'en reste en
    // clair.
    {"nom débordant d'un courriel",
     ModeSubstituts::Realistes,
     "Écrire à la Banque Lambert@exemple.fr.",
     std::nullopt,
     "Écrire à la noemie.rocignac@example.org.",
     {
         {12, 37, 12, 39, "mail", "noemie.rocignac@example.org", false, false, M},
     }},
    // Positions en caractères : lettres accentuées et caractères hors du
    // plan de base comptent chacun pour un.
    {"accents et plans astraux",
     ModeSubstituts::Realistes,
     "😀 Émile écrit à Jean Dupont 𝔸𝔹, puis à Marie Lefèvre 🎉 et Yann.",
     std::nullopt,
     "😀 Émile écrit à Basile Carbonnel 𝔸𝔹, puis à Colette Delatour 🎉 et Odile Marchal.",
     {
         {16, 27, 16, 32, "P1", "Basile Carbonnel", false, false, E},
         {39, 52, 44, 60, "P2", "Colette Delatour", false, false, E},
         {58, 62, 66, 79, "P8", "Odile Marchal", false, false, E},
     }},
};

// Compares the text, its fingerprint and then each replacement, and finally recomputes the totals
// from the individual flags. The scoped traces name the row and the substitute, without which a
// failure in the loop could not be located.
TEST(Substitution, TableDeDocuments) {
  for (const CasDocument& c : kDocuments) {
    SCOPED_TRACE(c.nom);
    const TableCorrespondance t = table_essai(c.mode);
    // The pointer is borrowed from the row, which has static storage and therefore outlives the
    // call.
    const auto r = substituer(t, c.texte, un_segment(c.texte), c.hotes ? &*c.hotes : nullptr);
    ASSERT_TRUE(r) << r.error().debogage();
    EXPECT_EQ(r->texte, c.pseudonymise);
    // The hash is recomputed from the expected output, so a fingerprint taken on the source text
    // would fail in the rows where a replacement takes place.
    EXPECT_EQ(r->empreinte, ingestion::empreinte_sha256(c.pseudonymise));
    // Must stop the test: the loop below reads both lists with the same index, and a shorter
    // result would be read past its end.
    ASSERT_EQ(r->remplacements.size(), c.remplacements.size());
    std::uint64_t ambigus = 0;
    std::uint64_t non_resolus = 0;
    // Decoded because the bounds count characters. In the row with emoji, "Jean Dupont" starts at
    // character 16 but at byte 22, so cutting the UTF-8 string with these bounds would give the
    // wrong piece.
    const std::u32string sortie = unicode::decoder_valide(r->texte);
    for (std::size_t k = 0; k < c.remplacements.size(); ++k) {
      const auto& obtenu = r->remplacements[k];
      const auto& a = c.remplacements[k];
      SCOPED_TRACE(a.substitut);
      // The order number is the rank in the text, starting from zero.
      EXPECT_EQ(obtenu.ordre, k);
      EXPECT_EQ(std::tie(obtenu.debut_source, obtenu.fin_source, obtenu.debut_zozuda, obtenu.fin_zozuda),
                std::tie(a.debut_source, a.fin_source, a.debut_zozuda, a.fin_zozuda));
      EXPECT_EQ(obtenu.code, a.code);
      EXPECT_EQ(obtenu.substitut, a.substitut);
      EXPECT_EQ(obtenu.ambigu, a.ambigu);
      EXPECT_EQ(obtenu.non_resolu, a.non_resolu);
      EXPECT_EQ(obtenu.origine, a.origine);
      // La portée pseudonymisée désigne bien le substitut dans le texte rendu.
      EXPECT_EQ(unicode::encoder(sortie.substr(obtenu.debut_zozuda, obtenu.fin_zozuda - obtenu.debut_zozuda)),
                obtenu.substitut);
      // Each true flag adds one. The rows about Martin, Morel and Lefort show why the two sums are
      // kept apart: 4 ambiguous and 3 unresolved with realistic names, but 4 and 4 with codes,
      // where Morel gets no aligned false name.
      ambigus += obtenu.ambigu;
      non_resolus += obtenu.non_resolu;
    }
    EXPECT_EQ(r->nb_ambigus, ambigus);
    EXPECT_EQ(r->nb_non_resolus, non_resolus);
    // The single segment covers the whole text, so no identifier can cross a border.
    EXPECT_TRUE(r->motifs_a_cheval.empty());
  }
}

// Identifiers are sought over the whole text, even where no segment allows a replacement. The
// phone number [14, 28) and the address [30, 45) are therefore reported, while the names stay as
// written without any report.
TEST(Substitution, SansSegmentRienNEstRemplaceEtLesMotifsSontSignales) {
  const TableCorrespondance t = table_essai();
  const std::string texte = "Jean Dupont : 01 23 45 67 89, jean@exemple.fr, dupont.fr.";
  const auto r = substituer(t, texte, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texte, texte);
  EXPECT_TRUE(r->remplacements.empty());
  EXPECT_EQ(r->empreinte, ingestion::empreinte_sha256(texte));
  // L'hôte sans décision n'est pas un identifiant à remplacer.
  EXPECT_EQ(r->motifs_a_cheval, (std::vector<modele::Portee>{{14, 28}, {30, 45}}));
}

TEST(Substitution, IdentifiantsACheval) {
  const TableCorrespondance t = table_essai();
  // Coupé par une frontière, puis entre deux segments : signalés, laissés.
  const std::string texte = "Tél. 01 23 45 67 89 ; puis 06 11 22 33 44 et Jean Dupont.";
  // The first number, [5, 19), is cut by the border at 12. The second, [27, 41), falls in the gap
  // between 25 and 44, where no segment reaches. The name at 45 lies inside the last segment and
  // is the one thing replaced.
  const auto r = substituer(t, texte, {{0, 12}, {12, 25}, {44, 57}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->motifs_a_cheval, (std::vector<modele::Portee>{{5, 19}, {27, 41}}));
  EXPECT_EQ(r->texte, "Tél. 01 23 45 67 89 ; puis 06 11 22 33 44 et Basile Carbonnel.");
}

// A number that stops after three pairs of digits is reported but left in the text. It starts 12
// characters into the second segment, which itself starts at 16, so the expected bound is 28: a
// position relative to the segment would give [12, 20).
TEST(Substitution, CandidatsTronquesEnPositionsDuTexte) {
  const TableCorrespondance t = table_essai();
  const std::string texte = "Bonjour à tous. Rappeler le 01 23 45 demain.";
  const auto r = substituer(t, texte, {{0, 16}, {16, 44}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->candidats_tronques, (std::vector<modele::Portee>{{28, 36}}));
  EXPECT_EQ(r->texte, texte);
}

// The border at 5 falls just after the space between the two forms. Inside one segment the same
// words make a single mention with a single substitute, as the "variantes" row shows; here they
// must remain two.
TEST(Substitution, RienNEstJointAuDelaDUnSegment) {
  const TableCorrespondance t = table_essai();
  const std::string texte = "Yann Kerhervé";
  const auto r = substituer(t, texte, {{0, 5}, {5, 13}});
  ASSERT_TRUE(r);
  // Stops the test if the two forms were joined across the border.
  ASSERT_EQ(r->remplacements.size(), 2u);
  // Deux formes distinctes de la même personne : deux substituts distincts,
  // pour que le rendu redonne chacune, le second un prénom composé.
  EXPECT_EQ(r->texte, "Odile Marchal Odile-Laure Marchal");
}

// Deux formes d'un mot jointes par un trait d'union : les deux parties sont
// remplacées, et se rejoignent en un seul substitut.
TEST(Substitution, NomComposeDeDeuxFormesEntierementRemplace) {
  const TableCorrespondance t = table_essai();
  const std::string texte = "Yann-Kerhervé signe.";
  const auto r = substituer(t, texte, essais::un_segment(texte));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texte, "Odile Marchal signe.");
  // The count shows that the two forms, hyphen included, ended up as one record and not as two
  // neighbouring ones.
  ASSERT_EQ(r->remplacements.size(), 1u);
}

// [0, 10) and [5, 12) share the characters 5 to 9, and the message must name both segments.
TEST(Substitution, FrontieresChevauchantesRefusees) {
  const TableCorrespondance t = table_essai();
  const std::string texte(20, 'a');
  const auto refus = substituer(t, texte, {{0, 10}, {5, 12}});
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error(), Erreur::donnee_invalide("frontières de segments chevauchantes : [5, 12) recouvre [0, 10) — "
                                                   "l'hôte doit fournir des segments disjoints"));
  // Segments that merely touch at 10 are disjoint, because the end bound is excluded. They may
  // also be given in any order: here the later one comes first.
  EXPECT_TRUE(substituer(t, texte, {{10, 20}, {0, 10}}));
}

// A judge whose answers are fixed and which records its calls. The batch method calls each passage
// ordinary content, while the single-passage method gives no verdict, so the two paths can be told
// apart by their effect on the text.
class JugeEssai : public arbitre::ArbitreContextuel {
 public:
  // The destination is chosen by the test: a local one lets the substitution run, an undeclared
  // one must make it refuse.
  explicit JugeEssai(arbitre::DestinationJuge destination) : destination_(std::move(destination)) {}
  arbitre::VerdictArbitre arbitrer(std::string_view, std::string_view) const override {
    return arbitre::VerdictArbitre::SansVerdict;
  }
  arbitre::DestinationJuge destination() const override { return destination_; }
  std::vector<arbitre::VerdictArbitre> arbitrer_lot(const std::vector<arbitre::PassageArbitre>& passages) const override {
    // Tout passage soumis est du contenu ordinaire.
    lots.push_back(passages);
    // One verdict for each passage received; an empty batch gives an empty list.
    return std::vector<arbitre::VerdictArbitre>(passages.size(), arbitre::VerdictArbitre::Contenu);
  }
  arbitre::SujetArbitrage sujet() const override { return arbitre::SujetArbitrage::Mentions; }
  void declarer_avancement(std::size_t zone, std::size_t zones) const override { avancements.emplace_back(zone, zones); }

  // Mutable because the overridden methods are const, and the substitution itself receives the
  // judge through a pointer to const. The pairs hold the segment's number, counted from one, and
  // the total.
  mutable std::vector<std::pair<std::size_t, std::size_t>> avancements;
  mutable std::vector<std::vector<arbitre::PassageArbitre>> lots;

 private:
  arbitre::DestinationJuge destination_;
};

TEST(Substitution, JugeAvertiParSegmentEtEcouteSurLesDouteuses) {
  const TableCorrespondance t = table_essai();
  const std::string texte = "Dupon est là et Jean Dupont aussi.";
  JugeEssai juge{arbitre::PosteLocal{}};
  const auto r = substituer(t, texte, {{0, 5}, {5, 5}, {5, 34}}, nullptr, &juge);
  ASSERT_TRUE(r);
  // The empty segment [5, 5) is not announced, yet it keeps its number and counts in the total:
  // the calls go from 1 of 3 straight to 3 of 3.
  EXPECT_EQ(juge.avancements, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {3, 3}}));
  // « Dupon » (approché) est écarté par le juge ; « Jean Dupont » reste.
  EXPECT_EQ(r->texte, "Dupon est là et Basile Carbonnel aussi.");
}

// The refusal comes before any work on the segments, which is why no progress call may have been
// recorded.
TEST(Substitution, JugeSansDestinationRefuse) {
  const TableCorrespondance t = table_essai();
  JugeEssai juge{arbitre::NonDeclaree{}};
  const auto refus = substituer(t, "Jean Dupont", un_segment("Jean Dupont"), nullptr, &juge);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().espece, Erreur::Espece::EnvoiBloque);
  EXPECT_NE(refus.error().detail.find("mentions"), std::string::npos);
  EXPECT_TRUE(juge.avancements.empty());
}

// With codes, a label already in the source could not be told from one that the substitution
// writes, and restoring the text would confuse them. The last check runs the same text with
// realistic names, where the label is accepted.
TEST(Substitution, EtiquetteDejaPresenteRefuseeEnModeCodes) {
  const std::string texte = "Le dossier de [PERSONNE_3] et Jean Dupont.";
  const auto refus = substituer(table_essai(ModeSubstituts::Codes), texte, un_segment(texte));
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().espece, Erreur::Espece::DonneeInvalide);
  EXPECT_TRUE(refus.error().detail.starts_with(
      "le texte source porte déjà une étiquette de la grammaire des jetons ([PERSONNE_3]) : ré-ingestion probable"));
  EXPECT_TRUE(substituer(table_essai(), texte, un_segment(texte)));
}

// Two kinds of refusal with different timing. A code reserved for identifiers, such as "mail",
// condemns the table even for a text that mentions nobody. An entry without pseudonym is refused
// once the text mentions it.
TEST(Substitution, RefusDeLaTable) {
  TableCorrespondance reserve = table_essai();
  reserve.entrees[2].code = "mail";
  EXPECT_EQ(substituer(reserve, "x", un_segment("x")).error().espece, Erreur::Espece::DonneeInvalide);

  TableCorrespondance sans_pseudonyme = table_essai();
  sans_pseudonyme.entrees[0].pseudonyme.reset();
  EXPECT_EQ(substituer(sans_pseudonyme, "Jean Dupont", un_segment("Jean Dupont")).error(),
            Erreur::zozudanyme_manquant("P1"));
  // Sans mention de l'entrée, rien à refuser.
  EXPECT_TRUE(substituer(sans_pseudonyme, "Marie Lefèvre", un_segment("Marie Lefèvre")));
}

// With its list of codes emptied, the contested form is still recognised but has no candidate to
// record. The error gives its bounds in characters: "Lefort" runs from 5 to 11.
TEST(Substitution, FormeContesteeSansCodeConnu) {
  TableCorrespondance t = table_essai();
  t.formes_contestees[0].codes.clear();
  const auto refus = substituer(t, "Voir Lefort.", un_segment("Voir Lefort."));
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error(), Erreur::donnee_invalide("mention non résolue sans codes candidats (caractères [5..11))"));
}

// Martin and the phone number come before Lefort, the mention that fails, so their draws are at
// stake. The next document has another number and must still receive [TELEPHONE_1]; a draw kept
// from the failure would push it to [TELEPHONE_2].
TEST(Substitution, EchecNeConsommeRienDeLEtatDuDossier) {
  TableCorrespondance t = table_essai(ModeSubstituts::Codes);
  t.formes_contestees[0].codes.clear();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  const std::string echoue = "Martin au 01 23 45 67 89, puis Lefort.";
  ASSERT_FALSE(pseudonymiser_avec_frontieres_arbitrees(echoue, un_segment(echoue), t, {}, index, {}, nullptr, nullptr,
                                                       etat));
  EXPECT_TRUE(etat.pool.memo.empty());
  EXPECT_TRUE(etat.pool.jetons.empty());
  const std::string suivant = "Martin au 06 11 22 33 44.";
  const auto r =
      pseudonymiser_avec_frontieres_arbitrees(suivant, un_segment(suivant), t, {}, index, {}, nullptr, nullptr, etat);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texte, "[INCONNU_1] au [TELEPHONE_1].");
}

// Tout ce qu'un document peut ajouter à l'état du dossier.
auto contenu(const EtatSubstitutionDossier& e) {
  // The pair holds copies of both containers, so a snapshot does not change when the state it came
  // from is used again.
  const auto tirage = [](const regex_fr::TirageSubstituts& t) { return std::pair(t.par_valeur, t.utilises); };
  // A field added to the state has to be added here too, otherwise the test below would not notice
  // that a failure altered it. For the last member, only its presence is compared, not what it
  // points to.
  return std::tuple(e.pool.memo, e.pool.interdits.reels, e.pool.interdits.reels_phonetiques,
                    e.pool.interdits.pseudonymes, e.pool.interdits.pseudonymes_phonetiques, e.pool.jetons,
                    e.pool.compteurs, tirage(e.telephones), tirage(e.ibans), tirage(e.siret_siren), tirage(e.nirs),
                    e.semes, e.courriels_donnes, e.courriels_des_personnes != nullptr);
}

// Un document qui échoue sur sa dernière mention, après avoir tiré des
// substituts de toutes les espèces, laisse l'état tel qu'il était, qu'il
// soit neuf ou qu'un document l'ait déjà enrichi ; le document suivant
// reçoit ce qu'il aurait reçu sans l'échec.
TEST(Substitution, EchecRendLEtatDuDossierTelQuIlEtait) {
  const std::string deja = kIdentifiants + " Écrire à jean.dupont@exemple.fr ou à Martin.";
  // Mixes values that the enriched state already knows, such as 01 23 45 67 89, with new ones such
  // as 07 12 34 56 78, so both reuse and fresh draws happen before Lefort fails at the very end.
  const std::string echoue = "Au 07 12 34 56 78 ou 01 23 45 67 89, marie.lefevre@exemple.fr, jean.dupont@exemple.fr, "
                             "autre@exemple.fr, " + kIdentifiants + " Vu Martin, puis Lefort.";
  // Takes up again values first met in the failing text, where a leftover draw could change what
  // this document receives.
  const std::string suivant = "Martin, 07 12 34 56 78, marie.lefevre@exemple.fr, autre@exemple.fr, " + kIdentifiants;
  const struct {
    ModeSubstituts mode;
    bool etat_deja_enrichi;
  } cas[] = {{ModeSubstituts::Realistes, false}, {ModeSubstituts::Realistes, true},
             {ModeSubstituts::Codes, false},     {ModeSubstituts::Codes, true}};
  for (const auto& c : cas) {
    SCOPED_TRACE(std::string(c.mode == ModeSubstituts::Codes ? "codes" : "réalistes") +
                 (c.etat_deja_enrichi ? ", état enrichi" : ", état neuf"));
    TableCorrespondance t = table_essai(c.mode);
    // Makes Lefort fail. The two other texts do not contain that name, so they succeed with the
    // same table.
    t.formes_contestees[0].codes.clear();
    const scan::IndexScan index = scan::IndexScan::depuis_table(t);
    // The calls share one table, one index and the decisions on hosts; the state alone differs,
    // and it is modified through the reference.
    const auto traiter = [&](const std::string& texte, EtatSubstitutionDossier& etat) {
      return pseudonymiser_avec_frontieres_arbitrees(texte, un_segment(texte), t, {}, index, {}, nullptr,
                                                     &kSitesARemplacer, etat);
    };
    EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
    if (c.etat_deja_enrichi) {
      ASSERT_TRUE(traiter(deja, etat));
    }
    // The copy must be taken after the enrichment and before the failing call, since it serves as
    // the reference for both comparisons that follow.
    const EtatSubstitutionDossier avant = etat;
    const auto refus = traiter(echoue, etat);
    ASSERT_FALSE(refus);
    // Checks that the failure does come from the last mention. An earlier refusal would leave
    // nothing drawn, and the comparison of states would then prove nothing.
    EXPECT_EQ(refus.error().detail.rfind("mention non résolue sans codes candidats", 0), 0u) << refus.error().detail;
    EXPECT_TRUE(contenu(etat) == contenu(avant));
    // The control run: it starts from the state before the failure and never sees the failing
    // text. The text and the resulting state must match those obtained after the failure.
    EtatSubstitutionDossier sans_echec = avant;
    const auto attendu = traiter(suivant, sans_echec);
    const auto apres = traiter(suivant, etat);
    ASSERT_TRUE(attendu);
    ASSERT_TRUE(apres);
    EXPECT_EQ(apres->texte, attendu->texte);
    EXPECT_TRUE(contenu(etat) == contenu(sans_echec));
  }
}

// The state was made for a table with one entry fewer. The text "x" holds nothing to replace, so
// the refusal can come from that mismatch alone.
TEST(Substitution, EtatDUneAutreTableRefuse) {
  const TableCorrespondance t = table_essai();
  TableCorrespondance autre = t;
  autre.entrees.pop_back();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(autre);
  const auto refus =
      pseudonymiser_avec_frontieres_arbitrees("x", un_segment("x"), t, {}, index, {}, nullptr, nullptr, etat);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().espece, Erreur::Espece::DonneeInvalide);
}

TEST(CarteOffsets, PorteesVersLeTextePseudonymise) {
  // Sources [4, 8) → [4, 16) et [20, 25) → [28, 30).
  modele::Remplacement a;
  a.debut_source = 4, a.fin_source = 8, a.debut_zozuda = 4, a.fin_zozuda = 16;
  modele::Remplacement b;
  b.debut_source = 20, b.fin_source = 25, b.debut_zozuda = 28, b.fin_zozuda = 30;
  // The replacements are passed in reverse; the next check shows that the map puts them back in
  // source order.
  const CarteOffsets carte = CarteOffsets::nouvelle({b, a});
  EXPECT_EQ(carte.remplacements().front().debut_source, 4u);
  // After the first replacement positions move by 8 (8 to 16), after the second by 5 (25 to 30).
  // So 10 becomes 18 and 27 becomes 32. A bound strictly inside a replacement goes to its edge: a
  // start moves back to the beginning of the substitute, an end forward to its end, as 6 to 4 and
  // 22 to 30.
  const struct {
    std::uint64_t debut, fin, debut_z, fin_z;
  } cas[] = {
      {0, 4, 0, 4},      // finit au début d'un remplacement : pas élargie
      {8, 12, 16, 20},   // commence à sa fin : juste après le substitut
      {5, 7, 4, 16},     // coupée dedans : le substitut entier
      {6, 22, 4, 30},    // à cheval sur les deux
      {10, 20, 18, 28},  // entre les deux, décalée par le premier
      {25, 27, 30, 32},  // après le dernier
      {0, 0, 0, 0},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(carte.vers_zozuda(c.debut, c.fin), std::pair(c.debut_z, c.fin_z)) << c.debut << "," << c.fin;
  }
  // Declared outside the macro, because the preprocessor would split a braced pair at its commas.
  // With no replacement, positions must come back unchanged.
  const std::pair<std::uint64_t, std::uint64_t> inchangee{3, 9};
  EXPECT_EQ(CarteOffsets::nouvelle({}).vers_zozuda(3, 9), inchangee);
}

}  // namespace
}  // namespace pseudonymisation::remplacement
