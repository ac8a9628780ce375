// La préparation du texte sortant : un petit dossier par le dépôt en
// mémoire, les refus, les résidus, les identités confirmées et leur report.
#include <gtest/gtest.h>

#include "enveloppe/livrable.hpp"
#include "facade.hpp"
#include "ingestion/empreinte.hpp"
#include "soutien/depot_memoire.hpp"
#include "test_correspondance_outils.hpp"
#include "test_facade_outils.hpp"
#include "unicode.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::envoi;
using namespace pseudonymisation::modele;
using ::essais::avec;
using ::essais::faux_organisation;
using ::essais::faux_personne;
using ::essais::organisation;
using ::essais::personne;
using ::essais::Retenue;
using pseudonymisation::essais::DepotMemoire;
using namespace std::chrono;

namespace {

// The repository's clock has no milliseconds while the clock passed to the preparation has 123 of
// them, so an assertion on a date also shows which of the two clocks dated the record.
constexpr char kDateDepot[] = "2024-05-06T07:08:09+00:00";
const horodatage::Instant kInstant =
    horodatage::Instant(sys_days{2024y / May / 6d}.time_since_epoch() + 7h + 8min + 9s + 123ms);
constexpr char kDateEnvoi[] = "2024-05-06T07:08:09.123+00:00";

// The three entries on which the expected texts depend: Jean Martin becomes Clément Delatour,
// Claire Dubois becomes Iris Corbineau, Acme Industries becomes Lumeris Conseil. Tests alter
// entries by position, so the order matters: entrees[0] is P1 and entrees[1] is P2. « Dubois » is
// listed both as a real form and as a doubtful one, which leaves it unreplaced until the user
// answers.
TableCorrespondance table_de_base() {
  TableCorrespondance t = ::essais::table_de({
      avec(personne("P1", {"Jean Martin"}, Genre::Masculin), faux_personne("Clément", "Delatour")),
      avec(personne("P2", {"Claire Dubois", "Dubois"}, Genre::Feminin), faux_personne("Iris", "Corbineau")),
      avec(organisation("O1", {"Acme Industries"}), faux_organisation("Lumeris", "Conseil")),
  });
  t.entrees[1].formes_douteuses = {"Dubois"};
  return t;
}

// Works on a copy, and takes the fingerprint from the contents as they are at that moment. A form
// added afterwards no longer matches it, which OrdreDesPremiersRefus uses to obtain a stale
// validation.
TableCorrespondance attestee(TableCorrespondance t) {
  t.validee_le = kDateDepot;
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

// Attests the table just before loading it, so a test can first alter entries, the file name or
// derogations and still obtain a table that counts as validated.
facade::TableValidee validee(TableCorrespondance t = table_de_base()) {
  return *facade::TableValidee::depuis_table_chargee(attestee(std::move(t)));
}

// The defaults describe an ordinary segment that is sent, so a test spells out the sensitivity and
// its origin just for the segments it wants excluded or derogated.
struct Segment {
  std::string texte;
  Sensibilite sensibilite = Sensibilite::basse;
  OrigineSensibilite origine = OrigineSensibilite::defaut;
};

// Les segments mis bout à bout, séparés d'un saut de ligne.
ExtraitSegmente extrait(const std::vector<Segment>& segments, std::string empreinte) {
  ExtraitSegmente e;
  e.empreinte = std::move(empreinte);
  // Positions count characters, not bytes, and the newline between two segments takes one position
  // that belongs to neither. With « é » then « ab », the first segment is 0–1, the newline moves
  // the position to 2, and the second is 2–4, although the text is 5 bytes long.
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      e.texte += '\n';
      ++position;
    }
    SegmentPropose p;
    p.ordre = i;
    p.debut = position;
    position += unicode::nombre_scalaires(segments[i].texte);
    p.fin = position;
    p.sensibilite = segments[i].sensibilite;
    p.origine_sensibilite = segments[i].origine;
    e.texte += segments[i].texte;
    e.segments.push_back(p);
  }
  return e;
}

// The static counter gives each ingestion its own fingerprint, even when two documents hold the
// same text. A failed ingestion is recorded as a test failure and yields an empty identifier,
// because a helper that returns a value cannot use the ASSERT macros.
std::string ingerer(DepotMemoire& depot, const std::vector<Segment>& segments) {
  static int n = 0;
  auto r = depot.ingerer_document(std::nullopt, std::nullopt, extrait(segments, "e" + std::to_string(++n)));
  if (!r) ADD_FAILURE() << r.error().affichage();
  return r ? r->document.id : std::string();
}

// A judge that settles nothing: each passage gets SansVerdict, so the findings stay as the scan
// made them. It serves two purposes, declaring a chosen destination for the refusal tests and
// keeping the size of each batch it receives. The list of sizes is mutable because the interface
// calls the judge through const methods.
class JugeEssai final : public arbitre::ArbitreContextuel {
 public:
  explicit JugeEssai(arbitre::DestinationJuge d) : destination_(std::move(d)) {}
  arbitre::VerdictArbitre arbitrer(std::string_view, std::string_view) const override {
    return arbitre::VerdictArbitre::SansVerdict;
  }
  arbitre::DestinationJuge destination() const override { return destination_; }
  std::vector<arbitre::VerdictArbitre> arbitrer_lot(const std::vector<arbitre::PassageArbitre>& p) const override {
    lots.push_back(p.size());
    // One verdict per passage, in a list of the same size as the batch.
    return std::vector<arbitre::VerdictArbitre>(p.size(), arbitre::VerdictArbitre::SansVerdict);
  }
  arbitre::SujetArbitrage sujet() const override { return arbitre::SujetArbitrage::Constats; }
  void declarer_avancement(std::size_t, std::size_t) const override {}

  mutable std::vector<std::size_t> lots;  // taille de chaque lot reçu

 private:
  arbitre::DestinationJuge destination_;
};

// Un dépôt dont la consignation au journal échoue.
class JournalEnPanne final : public DepotHote {
 public:
  explicit JournalEnPanne(DepotMemoire& d) : d_(d) {}
  Resultat<std::vector<SegmentSource>> segments_du_document(std::string_view id) const override {
    return d_.segments_du_document(id);
  }
  Resultat<std::string> texte_du_document(std::string_view id) const override { return d_.texte_du_document(id); }
  Resultat<SegmentSource> marquer_sensibilite_segment(std::string_view id, Sensibilite s,
                                                      OrigineSensibilite o) override {
    return d_.marquer_sensibilite_segment(id, s, o);
  }
  Resultat<Zozudanymisation> enregistrer_pseudonymisation(std::string_view id,
                                                          const TexteZozudanymise& t) override {
    return d_.enregistrer_pseudonymisation(id, t);
  }
  // The one call that is not forwarded to the wrapped repository; everything before it in a
  // preparation therefore really takes place.
  Resultat<void> consigner_envoi(const EntreeEnvoi&) override {
    return std::unexpected(Erreur::donnee_invalide("journal en panne"));
  }
  Resultat<DocumentEtSegments> ingerer_document(std::optional<std::string> c, std::optional<json::Json> m,
                                                ExtraitSegmente e) override {
    return d_.ingerer_document(std::move(c), std::move(m), std::move(e));
  }
  Resultat<EntreeEnvoi> marquer_envoi_effectue(const modele::BordereauEnvoi& b, std::string_view a,
                                               std::string_view c) override {
    return d_.marquer_envoi_effectue(b, a, c);
  }
  Resultat<std::vector<Remplacement>> carte_du_document(std::string_view id) const override {
    return d_.carte_du_document(id);
  }

 private:
  // Held by reference: the wrapped repository must outlive this one, and the test reads from it
  // directly what was written in spite of the failure.
  DepotMemoire& d_;
};

// Shared ground of the preparation tests: an in-memory repository with a fixed date, a validated
// table and a recorder of progress steps. Tests ingest their documents first, replace the table
// when they need another one, then call preparer or refus. GoogleTest builds a new fixture for
// each test, so documents, journal and table do not pass from one to the next.
class Envoi : public ::testing::Test {
 protected:
  // The clock is frozen at kInstant, which makes the preparation date and the time part of the
  // identifier predictable.
  ResultatEnvoi preparer(const std::string& document, const std::vector<DerogationSegment>& derogations = {},
                         const ContexteEnvoi& contexte = {}, std::string_view fournisseur = "poste-local") {
    return preparer_envoi_arbitre(depot, table, document, fournisseur, derogations, facade::seuils_par_defaut(),
                                  contexte, progression, [] { return kInstant; });
  }
  // For refusals that carry no residue, meaning no outgoing text to show. If the preparation is
  // accepted after all, a failure is recorded and an empty error is returned, so the caller can go
  // on with its comparison instead of reading an error that does not exist.
  Erreur refus(const std::string& document, const std::vector<DerogationSegment>& derogations = {},
               const ContexteEnvoi& contexte = {}, std::string_view fournisseur = "poste-local") {
    auto r = preparer(document, derogations, contexte, fournisseur);
    if (r) {
      ADD_FAILURE() << "accepté : " << r->texte;
      return Erreur::donnee_invalide("");
    }
    EXPECT_FALSE(r.error().residu) << r.error().affichage();
    return r.error().erreur;
  }
  // The expected count is taken by the test after its ingestions, so a difference can come from a
  // preparation alone. The journal must also be empty, which means this check has to run before
  // the first accepted preparation of the test.
  void verifier_depot_intact(std::size_t persistances) {
    EXPECT_EQ(depot.nombre_persistances(), persistances);
    EXPECT_TRUE(depot.journal().empty());
  }

  DepotMemoire depot{[] { return std::string(kDateDepot); }};
  facade::TableValidee table = validee();
  Retenue progression;
};

// An index beyond the map gives « ? », so a map that is too short makes the comparison fail
// instead of reading out of bounds.
std::string texte_de(const std::vector<Remplacement>& carte, std::size_t i) {
  return i < carte.size() ? carte[i].substitut : std::string("?");
}

}  // namespace

// Trois documents d'un dossier : chacun consigne sa pseudonymisation puis
// son entrée de journal, dans cet ordre et rien d'autre ; la dérogation que
// la table porte pour un segment du premier ne gêne pas les deux autres.
TEST_F(Envoi, PetitDossierConsigneCeQuIlFaut) {
  const std::string d1 = ingerer(depot, {{"Jean Martin écrit à Acme Industries."},
                                         {"Passage confidentiel : Claire Dubois y figure.", Sensibilite::haute,
                                          OrigineSensibilite::validation},
                                         {"Note privée de Jean Martin.", Sensibilite::haute,
                                          OrigineSensibilite::validation}});
  const std::string d2 = ingerer(depot, {{"Claire Dubois appelle le 06 12 34 56 78."}});
  const std::string d3 = ingerer(depot, {{"Rien à signaler."}});
  TableCorrespondance t = table_de_base();
  // Segment identifiers count from zero, so S0001 is the second segment, the one that names Claire
  // Dubois. The third is just as sensitive but has no derogation, so it must stay out of the text.
  t.derogations = {{d1 + "-S0001", "pièce nécessaire à l'instruction"}};
  table = validee(t);
  // Taken once the three documents are in, so that what is counted afterwards comes from the
  // preparations.
  const std::size_t avant = depot.nombre_persistances();

  std::vector<envoi::BordereauEnvoi> bordereaux;
  for (const std::string& d : {d1, d2, d3}) {
    // The recorder adds to its list of started steps, so it is emptied before each document;
    // otherwise the second one would show eight steps.
    progression.debuts.clear();
    auto r = facade::traiter_arbitre(depot, table, d, "poste-local", {}, progression);
    ASSERT_TRUE(r) << r.error().affichage();
    EXPECT_EQ(progression.prevues, (std::vector<std::string>{"préparer", "substituer", "scanner", "consigner"}));
    EXPECT_EQ(progression.debuts,
              (std::vector<std::string>{"1/4 préparer", "2/4 substituer", "3/4 scanner", "4/4 consigner"}));
    bordereaux.push_back(std::move(*r));
  }
  // Two writes for each of the three documents, the pseudonymisation and the journal entry: 3 * 2
  // = 6.
  EXPECT_EQ(depot.nombre_persistances(), avant + 6);

  const auto carte1 = *depot.carte_du_document(d1);
  const auto carte2 = *depot.carte_du_document(d2);
  // Segments that are sent are joined by a blank line, whereas the ingested text separates them
  // with a single newline.
  EXPECT_EQ(bordereaux[0].texte,
            "Clément Delatour écrit à Lumeris Conseil.\n\nPassage confidentiel : Iris Corbineau y figure.");
  ASSERT_EQ(carte2.size(), 2u);
  EXPECT_EQ(carte2[1].code, "tel");
  EXPECT_NE(carte2[1].substitut, "06 12 34 56 78");
  // The expected sentence takes the telephone substitute from the map rather than from a literal,
  // so the test ties the text to the map without fixing which number is drawn.
  EXPECT_EQ(bordereaux[1].texte, "Iris Corbineau appelle le " + texte_de(carte2, 1) + ".");
  EXPECT_EQ(bordereaux[2].texte, "Rien à signaler.");
  // Le segment dérogé part, l'autre segment `haute` reste.
  ASSERT_EQ(carte1.size(), 4u);
  // The map covers the whole document, including what is not sent: the fourth replacement is the
  // Jean Martin of the excluded third segment.
  EXPECT_EQ(carte1[3].code, "P1");

  const auto pseudonymisations = depot.pseudonymisations();
  const auto journal = depot.journal();
  ASSERT_EQ(pseudonymisations.size(), 3u);
  ASSERT_EQ(journal.size(), 3u);
  const std::string documents[] = {d1, d2, d3};
  // Per document, segments sent and segments held back. The first has three segments, of which one
  // is excluded, hence 2 and 1.
  const std::uint64_t inclus[] = {2, 1, 1};
  const std::uint64_t exclus[] = {1, 0, 0};
  for (std::size_t i = 0; i < 3; ++i) {
    const envoi::BordereauEnvoi& b = bordereaux[i];
    const auto carte = *depot.carte_du_document(documents[i]);
    EXPECT_EQ(pseudonymisations[i].document_id, documents[i]);
    // The stored record and the slip must carry the same fingerprint, which covers the whole
    // pseudonymised document; empreinte_texte, checked further down, covers the outgoing text
    // alone. The two texts differ as soon as a segment is excluded.
    EXPECT_EQ(pseudonymisations[i].empreinte_zozuda, b.empreinte_zozuda);
    EXPECT_EQ(pseudonymisations[i].date, kDateDepot);
    EXPECT_EQ(pseudonymisations[i].nb_remplacements, carte.size());
    EXPECT_EQ(journal[i], b.entree);
    EXPECT_EQ(b.entree.document_id, documents[i]);
    EXPECT_EQ(b.entree.dossier, "dossier-local");
    EXPECT_EQ(b.entree.fournisseur, "poste-local");
    EXPECT_EQ(b.entree.empreinte_texte, ingestion::empreinte_sha256(b.texte));
    // A preparation sends nothing by itself: the entry is merely prepared, with no sending date
    // and no references, until marquer_envoi_effectue receives them.
    EXPECT_EQ(b.entree.statut, StatutEnvoi::Prepare);
    EXPECT_FALSE(b.entree.date_envoi);
    EXPECT_FALSE(b.entree.adr_aipd);
    EXPECT_FALSE(b.entree.adr_charte);
    EXPECT_EQ(b.entree.nb_segments_inclus, inclus[i]);
    EXPECT_EQ(b.entree.nb_segments_exclus, exclus[i]);
    ASSERT_EQ(b.entree.id.size(), 36u);
    // In the 36-character form of a UUID, index 14 is the version digit, here 7, the version that
    // starts with a timestamp.
    EXPECT_EQ(b.entree.id[14], '7');
    EXPECT_TRUE(b.lignes_revue.empty());
    EXPECT_EQ(b.nb_ambigus_envoyes, 0u);
  }
  // The table holds one derogation for the whole file, but the journal copies it just for the
  // document whose segment it names.
  EXPECT_EQ(journal[0].derogations, t.derogations);
  EXPECT_TRUE(journal[1].derogations.empty());
  EXPECT_TRUE(journal[2].derogations.empty());
  EXPECT_NE(journal[0].id, journal[1].id);
  EXPECT_NE(journal[1].id, journal[2].id);

  // Le paquet est ce que le dépôt reçoit pour marquer l'envoi effectué.
  auto envoye = depot.marquer_envoi_effectue(bordereaux[1], "AIPD-1", "charte-2");
  ASSERT_TRUE(envoye) << envoye.error().affichage();
  EXPECT_EQ(envoye->statut, StatutEnvoi::Envoye);
  // Marking the sending completes the entry already in the journal, under the same identifier.
  EXPECT_EQ(envoye->id, journal[1].id);

  // Une horloge figée date l'entrée ; les 48 premiers bits de l'identifiant
  // en sont les millisecondes.
  auto date = preparer(d3);
  ASSERT_TRUE(date);
  EXPECT_EQ(date->entree.date_preparation, kDateEnvoi);
  // The instant is 1714979289123 ms after the epoch, which is 018f4cbb3823 in hexadecimal. Those
  // 12 digits and the first hyphen make the 13 characters compared.
  EXPECT_EQ(date->entree.id.substr(0, 13), "018f4cbb-3823");
}

// La fuite plantée : un nom réel collé dans un mot que l'appariement ne
// remplace pas ; le refus porte les constats, leurs portées dans le texte
// sortant et leurs lignes ; rien n'est consigné.
TEST_F(Envoi, FuitePlanteeRapporteeAvecSesPortees) {
  const std::string d = ingerer(depot, {{"Jean Martin et Martinez."}});
  const std::size_t avant = depot.nombre_persistances();
  auto r = preparer(d);
  ASSERT_FALSE(r);
  // The run stops at the scan: « consigner » is never announced, which agrees with the unchanged
  // repository checked below.
  EXPECT_EQ(progression.debuts, (std::vector<std::string>{"1/4 préparer", "2/4 substituer", "3/4 scanner"}));
  const EchecEnvoi& e = r.error();
  EXPECT_EQ(e.erreur.espece, Erreur::Espece::EnvoiBloque);
  EXPECT_TRUE(e.erreur.detail.starts_with("2 occurrence(s) résiduelle(s) détectée(s) — 1 jeton contenant (P1) ; 1 "
                                          "sous-chaîne brute (P1)"))
      << e.erreur.detail;
  EXPECT_EQ(e.affichage(), e.erreur.affichage());
  EXPECT_EQ(e.bilan_verdicts, BilanVerdictsManuels{});
  ASSERT_TRUE(e.residu);
  EXPECT_EQ(e.residu->texte, "Clément Delatour et Martinez.");
  // The same word gives two findings, the raw name « Martin » at 20–26 and the token that contains
  // it, « Martinez », at 20–28. Positions are in characters of the outgoing text: 16 for « Clément
  // Delatour », then « et » with its two spaces brings the position to 20.
  ASSERT_EQ(e.residu->constats.size(), 2u);
  EXPECT_EQ(e.residu->constats[0].debut, 20u);
  EXPECT_EQ(e.residu->constats[0].fin, 26u);
  EXPECT_EQ(e.residu->constats[0].type_constat, scan::TypeConstat::SousChaineBrute);
  EXPECT_EQ(e.residu->constats[1].debut, 20u);
  EXPECT_EQ(e.residu->constats[1].fin, 28u);
  EXPECT_EQ(e.residu->constats[1].type_constat, scan::TypeConstat::JetonContenant);
  const auto lignes = e.residu->lignes();
  ASSERT_EQ(lignes.size(), 2u);
  EXPECT_EQ(lignes[1].code, "P1");
  EXPECT_EQ(lignes[1].surface, "Martinez");
  EXPECT_EQ(lignes[1].contexte, "Clément Delatour et Martinez.");
  // A verdict is made of the code, the surface and this fingerprint of the context, so the
  // operator's answer can be matched with the same line when the document is prepared again.
  EXPECT_EQ(lignes[1].empreinte_contexte, verdicts_manuels::empreinte_contexte("Clément Delatour et Martinez."));
  EXPECT_FALSE(lignes[1].raison_non_arbitrable);
  EXPECT_EQ(lignes[0].surface, "Martin");
  verifier_depot_intact(avant);

  // L'opérateur confirme l'identité : son substitut est écrit dans le texte
  // sortant et reporté dans la carte du document.
  const std::vector<VerdictManuel> identite = {
      {VerdictManuel::Identite{lignes[1].code, lignes[1].surface, lignes[1].empreinte_contexte}}};
  // Le balayage passe deux fois ; le bilan d'arbitrage rendu est celui de
  // la seconde passe, où rien ne reste à soumettre.
  const JugeEssai juge{arbitre::PosteLocal{}};
  auto forcee = preparer(d, {}, {identite, nullptr, &juge});
  ASSERT_TRUE(forcee) << forcee.error().affichage();
  EXPECT_EQ(juge.lots, std::vector<std::size_t>{2});
  EXPECT_EQ(forcee->bilan_arbitrage.soumis, 0u);
  // The whole word gives way to the surname of the substitute alone, not to the full « Clément
  // Delatour ».
  EXPECT_EQ(forcee->texte, "Clément Delatour et Delatour.");
  EXPECT_EQ(forcee->bilan_verdicts.identite, 1u);
  EXPECT_EQ(forcee->bilan_verdicts.substitutions_forcees, 1u);
  EXPECT_EQ(forcee->bilan_verdicts.appliques, std::vector<bool>{true});
  const auto carte = *depot.carte_du_document(d);
  ASSERT_EQ(carte.size(), 2u);
  // Source positions and outgoing positions differ because the first name changed length: «
  // Martinez » is at 15–23 in the source, but at 20–28 once « Jean Martin » has become five
  // characters longer.
  EXPECT_EQ(carte[1], (Remplacement{1, 15, 23, 20, 28, "P1", false, false, OrigineRemplacement::exacte(),
                                    "Delatour"}));
  EXPECT_EQ(forcee->empreinte_zozuda, ingestion::empreinte_sha256("Clément Delatour et Delatour."));
  EXPECT_EQ(depot.pseudonymisations().back().empreinte_zozuda, forcee->empreinte_zozuda);
  ASSERT_EQ(depot.journal().size(), 1u);

  // Ou bien il assume la fuite, par écrit, pour chaque ligne.
  std::vector<VerdictManuel> assumees;
  // Unlike an identity, an accepted leak changes nothing in the text, so both findings are still
  // there at the end and each needs its own written answer.
  for (const LigneCahier& l : lignes) {
    assumees.push_back({VerdictManuel::FuiteAssumee{l.code, l.surface, l.empreinte_contexte, "nom de produit"}});
  }
  auto assumee = preparer(d, {}, {assumees});
  ASSERT_TRUE(assumee) << assumee.error().affichage();
  EXPECT_EQ(assumee->texte, "Clément Delatour et Martinez.");
  EXPECT_EQ(assumee->bilan_verdicts.fuite_assumee, 2u);
  EXPECT_EQ(assumee->bilan_verdicts.substitutions_forcees, 0u);
}

// Un numéro coupé court reste en clair : il compte parmi les résidus.
TEST_F(Envoi, TelephoneTronqueParmiLesResidus) {
  const std::string d = ingerer(depot, {{"Appelez Jean Martin au 01 23 45 67."}});
  const std::size_t avant = depot.nombre_persistances();
  auto r = preparer(d);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().residu);
  // The name is replaced as usual, but eight digits do not make a full number, so they stay
  // readable and the scan reports them at 28–39.
  EXPECT_EQ(r.error().residu->texte, "Appelez Clément Delatour au 01 23 45 67.");
  ASSERT_EQ(r.error().residu->constats.size(), 1u);
  const ConstatScan& c = r.error().residu->constats[0];
  EXPECT_EQ(c.debut, 28u);
  EXPECT_EQ(c.fin, 39u);
  EXPECT_EQ(c.type_constat, scan::TypeConstat::MotifTelephone);
  const auto lignes = r.error().residu->lignes();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].code, "tel");
  EXPECT_EQ(lignes[0].surface, "01 23 45 67");
  // A reason is set because no verdict can settle this kind of line; for a name, as in the leak
  // test above, the field stays empty.
  EXPECT_EQ(lignes[0].raison_non_arbitrable,
            "C'est un numéro, une adresse e-mail, un site, un IBAN, un SIRET/SIREN ou un numéro de sécu encore en "
            "clair. Les sites se tranchent avant d'écrire les copies (garder / remplacer), pas ici.");
  verifier_depot_intact(avant);

  // Un numéro complet est remplacé, et son substitut n'est pas un reste.
  const std::string complet = ingerer(depot, {{"Appelez le 01 23 45 67 89."}});
  // With all ten digits the number is replaced. Its substitute looks like a telephone number too,
  // so the scan must recognise it as its own, or each document with a number would be refused.
  EXPECT_TRUE(preparer(complet));
}

// Un identifiant qu'une seule fin de ligne coupe (un PDF, une colonne
// étroite) est remplacé d'un tenant, son repli gardé ; coupé par une ligne
// blanche, il ne fait plus un identifiant, mais ses morceaux lus ensemble en
// feraient un : le texte ne part pas.
TEST_F(Envoi, IdentifiantCoupeParUneFinDeLigne) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::string reel;
  };
  const Cas remplaces[] = {
      {"téléphone", "Joignable au 06 71 28\n44 90 le matin.", "06 71 28\n44 90"},
      {"IBAN", "Versement sur FR14 2004\n1010 0505 0001 3M02 606 sous huit jours.", "FR14 2004\n1010 0505 0001 3M02 606"},
      {"SIRET", "Société 732 829 320\n00074 inscrite.", "732 829 320\n00074"},
  };
  // The refused document comes first because its repository check requires an empty journal, and
  // the accepted cases further down fill it.
  const std::string d = ingerer(depot, {{"Versement sur FR14 2004 1010\n\n0505 0001 3M02 606 reçu."}});
  const std::size_t avant = depot.nombre_persistances();
  auto r = preparer(d);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().residu);
  const auto lignes = r.error().residu->lignes();
  ASSERT_EQ(lignes.size(), 1u);
  // The reported surface runs across the blank line and keeps it, so the operator sees both halves
  // as they stand in the text.
  EXPECT_EQ(lignes[0].surface, "FR14 2004 1010\n\n0505 0001 3M02 606");
  EXPECT_EQ(lignes[0].code, "iban");
  EXPECT_EQ(lignes[0].type_constat, scan::TypeConstat::MotifIban);
  verifier_depot_intact(avant);


  for (const Cas& c : remplaces) {
    SCOPED_TRACE(c.nom);
    const std::string d = ingerer(depot, {{c.texte}});
    auto r = preparer(d);
    ASSERT_TRUE(r) << r.error().affichage();
    EXPECT_EQ(r->texte.find(c.reel), std::string::npos) << r->texte;
    // The source holds a single newline, inside the identifier. Finding one in the result shows
    // that the substitute kept the fold and that no other was added.
    EXPECT_EQ(std::ranges::count(r->texte, '\n'), 1) << r->texte;
  }

  // Des chiffres de part et d'autre d'une fin de ligne qui ne font pas un
  // identifiant, et un numéro entier en fin de ligne, laissent partir le
  // texte.
  const std::string sain = ingerer(depot, {{"Article 12\n34 salariés, appelez le 01 23 45 67 89\n12 rue Neuve."}});
  auto s = preparer(sain);
  ASSERT_TRUE(s) << s.error().affichage();
  // « 89 » is followed by a newline and « 12 »: the number must be recognised as ending with its
  // line, without taking the street number along.
  EXPECT_EQ(s->texte.find("01 23 45 67 89"), std::string::npos);
  EXPECT_NE(s->texte.find("Article 12\n34 salariés"), std::string::npos);
}

TEST_F(Envoi, DerogationsDuDocumentSeulement) {
  // Three situations in one document: S0000 is ordinary, S0001 is sensitive and confirmed by a
  // person, S0002 is sensitive by rule alone. Of the three, S0001 is the one that may be
  // derogated, and the cases below try the other two before giving S0001 a bad reason.
  const Segment haute_relue{"Passage relu.", Sensibilite::haute, OrigineSensibilite::validation};
  const std::string d = ingerer(depot, {{"Ouverture."}, haute_relue, {"Règle.", Sensibilite::haute,
                                                                      OrigineSensibilite::regle}});
  const std::string autre = ingerer(depot, {{"Autre."}});
  const std::string toute_haute = ingerer(depot, {haute_relue, haute_relue});
  const std::size_t avant = depot.nombre_persistances();

  // One wrong derogation per case. The last also carries one for another document, which is passed
  // over without comment, so the refusal concerns the reason that names Claire Dubois: that reason
  // would be written to the journal.
  struct Cas {
    std::vector<DerogationSegment> derogations;
    std::string refus;
  } cas[] = {
      {{{d + "-S0000", "motif"}},
       "dérogation sur un segment non `haute` : " + d + "-S0000 (une dérogation ne vaut que pour un segment haute)"},
      {{{d + "-S0002", "motif"}},
       "dérogation refusée : la sensibilité du segment " + d +
           "-S0002 n'a pas été confirmée par validation humaine (ADR-018 D4 — pas de dérogation sur une sensibilité "
           "que personne n'a relue)"},
      {{{d + "-S0001", "  "}}, "dérogation sans motif pour le segment " + d + "-S0001"},
      {{{autre + "-S0000", "sans rapport"}, {d + "-S0001", "pour Claire Dubois"}},
       "le motif de dérogation du segment " + d +
           "-S0001 contient une forme réelle de la table ou un motif e-mail/téléphone — le motif est persisté au "
           "journal, le reformuler sans nommer personne ni coordonnées"},
  };
  for (const Cas& c : cas) EXPECT_EQ(refus(d, c.derogations), Erreur::envoi_bloque(c.refus));
  // Rien ne sort : la cause le dit, pour que l'application le dise en mots à elle.
  Erreur rien = Erreur::envoi_bloque("aucun segment envoyable (tous exclus par la sensibilité D4)");
  rien.cause = Erreur::Cause::RienAEnvoyer;
  EXPECT_EQ(refus(toute_haute), rien);
  verifier_depot_intact(avant);

  // Une dérogation d'un autre document ne concerne pas celui-ci.
  const std::vector<DerogationSegment> ailleurs = {{toute_haute + "-S0001", "pièce utile"}};
  auto r = preparer(d, ailleurs);
  ASSERT_TRUE(r) << r.error().affichage();
  // The derogation names a segment of toute_haute, so both sensitive segments of this document
  // stay out: one sent and two excluded make the three counted below.
  EXPECT_EQ(r->texte, "Ouverture.");
  EXPECT_TRUE(r->entree.derogations.empty());
  EXPECT_EQ(r->entree.nb_segments_inclus + r->entree.nb_segments_exclus, 3u);

  // Dérogé, un segment `haute` relu part seul.
  auto seul = preparer(toute_haute, ailleurs);
  // The same derogation now applies, since the document is its own. Without it this document was
  // refused above for having nothing to send.
  ASSERT_TRUE(seul) << seul.error().affichage();
  EXPECT_EQ(seul->texte, "Passage relu.");
  EXPECT_EQ(seul->entree.nb_segments_inclus, 1u);
  EXPECT_EQ(seul->entree.nb_segments_exclus, 1u);
  EXPECT_EQ(seul->entree.derogations, ailleurs);
}

TEST_F(Envoi, OrdreDesPremiersRefus) {
  const std::string d = ingerer(depot, {{"Texte."}});
  const std::size_t avant = depot.nombre_persistances();
  const JugeEssai muet{arbitre::NonDeclaree{}};
  const JugeEssai local{arbitre::PosteLocal{}};
  // Le juge avant le destinataire, le destinataire avant le dépôt.
  EXPECT_EQ(refus("D404", {}, {{}, &local, &muet}, "   "),
            Erreur::envoi_bloque("le juge des constats ne déclare pas la destination des surfaces réelles qu'il "
                                 "reçoit (poste local ou endpoint déclaré par l'opérateur) : refusé — voir "
                                 "ArbitreContextuel::destination"));
  // The context takes the judge of mentions in second place and the judge of findings in third.
  // The first 18 characters are enough to tell their two messages apart.
  EXPECT_EQ(refus("D404", {}, {{}, &muet, nullptr}).detail.substr(0, 18), "le juge des mentio");
  EXPECT_EQ(refus("D404", {}, {}, " \t "),
            Erreur::envoi_bloque("fournisseur destinataire non renseigné (journal A7)"));
  EXPECT_EQ(refus("D404"), Erreur::donnee_invalide("document inconnu : D404"));
  // The unknown document is discovered during the first step, which has therefore already been
  // announced.
  EXPECT_EQ(progression.debuts.back(), "1/4 préparer");

  // Le dossier ne doit nommer personne.
  TableCorrespondance t = table_de_base();
  // The file's identifier is copied into each journal entry, so it is held to the same rule as a
  // derogation's reason.
  t.dossier = "dossier Jean Martin";
  table = validee(t);
  EXPECT_EQ(refus(d), Erreur::envoi_bloque("l'identifiant du dossier contient une forme réelle de la table ou un "
                                           "motif e-mail/téléphone — le renommer avant tout envoi"));
  // Changée depuis sa validation : refus sans résidu.
  t = attestee(table_de_base());
  // The change comes after the attestation, so the stored fingerprint is stale. Loading still
  // succeeds; it is the preparation that compares and refuses.
  t.entrees[0].formes_reelles.push_back("J. Martin");
  table = *facade::TableValidee::depuis_table_chargee(t);
  EXPECT_TRUE(refus(d).detail.starts_with("le contenu de la table a été modifié depuis sa validation"));
  verifier_depot_intact(avant);

  // Un destinataire entouré de blancs est consigné tel quel.
  table = validee();
  // Blanks decide whether a recipient is missing, but they are not trimmed from what is recorded.
  auto r = preparer(d, {}, {}, "  poste-local ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->entree.fournisseur, "  poste-local ");
}

TEST_F(Envoi, AssemblageEtLignesDeRevue) {
  // « Dubois », nom seul de Claire Dubois, donne un remplacement ambigu.
  TableCorrespondance t = table_de_base();
  // With the full name as the one real form and no doubtful form left, the surname alone is still
  // replaced, but the replacement is marked ambiguous and produces a line to review.
  t.entrees[1].formes_reelles = {"Claire Dubois"};
  t.entrees[1].formes_douteuses.clear();
  table = validee(t);
  const std::string d = ingerer(depot, {{"Dubois arrive.", Sensibilite::haute}, {"A"}, {""}, {"B"},
                                        {"Dubois part."}});
  auto r = preparer(d);
  ASSERT_TRUE(r) << r.error().affichage();
  // The empty segment counts among the four that are included, yet leaves no double gap: « A » and
  // « B » are separated by one blank line, as if it were absent.
  EXPECT_EQ(r->texte, "A\n\nB\n\nCorbineau part.");
  EXPECT_EQ(r->entree.nb_segments_inclus, 4u);
  EXPECT_EQ(r->entree.nb_segments_exclus, 1u);
  ASSERT_EQ(r->lignes_revue.size(), 2u);
  // Ambiguous replacements are listed even when their segment is not sent. The last field tells
  // the two apart, and the count of ambiguous ones sent keeps just the second.
  EXPECT_EQ(r->lignes_revue[0], (LigneRevue{"P2", "Dubois", "Dubois arrive.", 0, true}));
  EXPECT_EQ(r->lignes_revue[1], (LigneRevue{"P2", "Dubois", "Dubois part.", 1, false}));
  EXPECT_EQ(r->nb_ambigus_envoyes, 1u);
}

TEST_F(Envoi, FormeDouteuseLaisseeALaReponseDeLUtilisateur) {
  // « Dubois? » n'est pas remplacé sans réponse : il reste en clair, et le
  // balayage le montre ; la réponse « identité » le fait remplacer.
  const std::string d = ingerer(depot, {{"Dubois part. Claire Dubois reste."}});
  auto r = preparer(d);
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().residu) << r.error().affichage();
  // The full name is replaced in the same text, so the doubtful form is held back on its own, not
  // the whole entry.
  EXPECT_EQ(r.error().residu->texte, "Dubois part. Iris Corbineau reste.");
  const auto lignes = r.error().residu->lignes();
  ASSERT_EQ(lignes.size(), 1u);
  EXPECT_EQ(lignes[0].surface, "Dubois");
  const std::vector<VerdictManuel> verdicts = {
      VerdictManuel{VerdictManuel::Identite{lignes[0].code, lignes[0].surface, lignes[0].empreinte_contexte}}};
  ContexteEnvoi contexte;
  contexte.verdicts = verdicts;
  auto confirme = preparer(d, {}, contexte);
  ASSERT_TRUE(confirme) << confirme.error().affichage();
  // The answer brings in the surname of the substitute, which matches how a surname alone is
  // replaced elsewhere.
  EXPECT_EQ(confirme->texte, "Corbineau part. Iris Corbineau reste.");
}

TEST_F(Envoi, JournalEnPanneGardeLaPseudonymisation) {
  const std::string d = ingerer(depot, {{"Jean Martin."}});
  JournalEnPanne panne(depot);
  auto r = preparer_envoi_arbitre(panne, table, d, "poste-local", {}, facade::seuils_par_defaut(), {}, progression);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().erreur, Erreur::donnee_invalide("journal en panne"));
  // The pseudonymisation is written before the journal entry and is not undone when the entry
  // fails: the document keeps its record, but no slip is returned.
  EXPECT_EQ(depot.pseudonymisations().size(), 1u);
  EXPECT_TRUE(depot.journal().empty());
}

// Un constat qui a pris avec le nom la ponctuation, la fin de ligne et la
// marque de citation de la ligne suivante : seul le nom est remplacé, et
// seul il devient le réel de la paire.
TEST(EnvoiForcage, SeulLeNomDuConstatEstRemplace) {
  const TableCorrespondance table = table_de_base();
  ConstatScan c;
  c.codes = {"P1"};
  c.type_constat = scan::TypeConstat::JetonContenant;
  const struct {
    // Spans of the finding, then the result. « Martinez » occupies 6–14: a span of 6–21 that runs
    // on into the next line and one of 5–14 that starts on the space are both narrowed to it. The
    // span 14–20 holds no letter, so nothing is replaced.
    std::size_t debut, fin;
    const char* texte;
    std::vector<SubstitutionForcee> forcees;
  } cas[] = {
      {6, 21, "Merci Delatour ;\n> - voir", {{"Delatour", "Martinez", "P1", 6, 14}}},
      {5, 14, "Merci Delatour ;\n> - voir", {{"Delatour", "Martinez", "P1", 6, 14}}},
      {14, 20, "Merci Martinez ;\n> - voir", {}},
  };
  for (const auto& k : cas) {
    SCOPED_TRACE(k.debut);
    c.debut = k.debut;
    c.fin = k.fin;
    // A new tally for each case, since the function adds to the one it is given.
    BilanVerdictsManuels bilan;
    auto r = forcer_identites_confirmees("Merci Martinez ;\n> - voir", {c}, table, bilan);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->texte, k.texte);
    EXPECT_EQ(r->forcees, k.forcees);
  }
}

// Overlapping findings cannot all be replaced, so one must win. The longest is kept, the later one
// when lengths are equal, and a span that passes the end of the text is cut there.
TEST(EnvoiForcage, LaPlusLonguePorteeGagne) {
  const TableCorrespondance table = table_de_base();
  const auto constat = [](std::vector<std::string> codes, std::size_t debut, std::size_t fin) {
    ConstatScan c;
    c.codes = std::move(codes);
    c.debut = debut;
    c.fin = fin;
    c.type_constat = scan::TypeConstat::JetonContenant;
    return c;
  };
  const std::string texte = "0123456789abcdefghijklmnopqrstuvwxyz";
  struct Cas {
    std::vector<ConstatScan> confirmees;
    // Spans kept, from the end of the text to its beginning: replacing in that order leaves the
    // positions still to be treated unchanged. In the third case 30–40 becomes 30–36 because the
    // text has 36 characters, and 0–2 and 2–4 are both kept since they touch without overlapping.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> gardees;
  } cas[] = {
      {{constat({"P1"}, 15, 18), constat({"P1"}, 10, 20)}, {{10, 20}}},
      {{constat({"P1"}, 5, 8), constat({"P1"}, 7, 10)}, {{7, 10}}},
      {{constat({"P1"}, 0, 2), constat({"P2"}, 30, 40), constat({"O1"}, 2, 4)}, {{30, 36}, {2, 4}, {0, 2}}},
  };
  for (const Cas& c : cas) {
    BilanVerdictsManuels bilan;
    auto r = forcer_identites_confirmees(texte, c.confirmees, table, bilan);
    ASSERT_TRUE(r);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> vues;
    for (const auto& f : r->forcees) vues.emplace_back(f.debut, f.fin);
    EXPECT_EQ(vues, c.gardees);
    EXPECT_EQ(bilan.substitutions_forcees, c.gardees.size());
  }

  BilanVerdictsManuels bilan;
  auto r = forcer_identites_confirmees("Voir Martinez et Lemartin.",
                                       {constat({"P1"}, 5, 13), constat({"P1", "P2"}, 17, 25)}, table, bilan);
  ASSERT_TRUE(r);
  // Deux codes sans nom de famille partagé : le substitut du premier.
  EXPECT_EQ(r->texte, "Voir Delatour et Delatour.");
  ASSERT_EQ(r->forcees.size(), 2u);
  // The last word of the text comes first in the list, in line with the order of replacement, and
  // its span is that of the original text.
  EXPECT_EQ(r->forcees[0], (SubstitutionForcee{"Delatour", "Lemartin", "P1", 17, 25}));

  auto absent = forcer_identites_confirmees("Martinez", {constat({"P7"}, 0, 8)}, table, bilan);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().erreur,
            Erreur::donnee_invalide("verdict « identite » sur un code absent de la table : P7"));
  EXPECT_FALSE(absent.error().residu);
  // The tally passed in already holds the two replacements made above; the one returned with the
  // error is blank.
  EXPECT_EQ(absent.error().bilan_verdicts, BilanVerdictsManuels{});

  auto sans_code = forcer_identites_confirmees("Martinez", {constat({}, 0, 8)}, table, bilan);
  ASSERT_FALSE(sans_code);
  EXPECT_EQ(sans_code.error().erreur,
            Erreur::donnee_invalide("verdict « identite » sur un constat sans code d'entité"));

  // With nothing confirmed, the text comes back as it is and the call still succeeds.
  auto rien = forcer_identites_confirmees("inchangé", {}, table, bilan);
  ASSERT_TRUE(rien);
  EXPECT_EQ(rien->texte, "inchangé");
  EXPECT_TRUE(rien->forcees.empty());
}

TEST(EnvoiReport, PositionsRameneesALaSourceEtOrdreSuivant) {
  // Source « aaaaa bbbb cc dd », remplacements 0–5 → 0–7 et 10–12 → 12–15.
  TexteZozudanymise z;
  // The order numbers are deliberately not sorted. The new entry receives the highest plus one,
  // 42, and not the last plus one, which would give 8.
  z.remplacements = {
      {41, 0, 5, 0, 7, "P1", false, false, OrigineRemplacement::exacte(), "XXXXXXX"},
      {7, 10, 12, 12, 15, "P2", false, false, OrigineRemplacement::exacte(), "YYY"},
  };
  z.texte = "XXXXXXX bbbbYYY dd";
  const std::string source = "aaaaa bbbbcc dd";
  // Une tranche qui recouvre tout le texte pseudonymisé, décalée de 100.
  const std::vector<TrancheSortante> tranches = {{100, 118, 0, 18}};
  // 108–110 → pseudonymisé 8–10 → source 6–8 (« bb ») ; 113–114 → 13–14,
  // dans le second remplacement → source 10–12 (« cc » ≠ « Y ») : ignoré.
  reporter_forces_sur_la_carte(z, source, tranches,
                               {{SubstitutionForcee{"Z", "Y", "P2", 113, 114}, SubstitutionForcee{"QQQ", "bb", "P1", 108, 110}}});
  // « bb » gives way to « QQQ », one character longer, so the second replacement moves from 12–15
  // to 13–16, while its source span stays at 10–12.
  EXPECT_EQ(z.texte, "XXXXXXX QQQbbYYY dd");
  // The fingerprint is recomputed after the change; it would otherwise still describe the text as
  // it was before the report.
  EXPECT_EQ(z.empreinte, ingestion::empreinte_sha256(z.texte));
  ASSERT_EQ(z.remplacements.size(), 3u);
  EXPECT_EQ(z.remplacements[1].debut_zozuda, 13u);
  EXPECT_EQ(z.remplacements[1].fin_zozuda, 16u);
  // The source position is found from the replacement just before: 8 is one past its end at 7, and
  // its source end is 5, hence 6. The new entry goes to the end of the list, not to its place in
  // the text.
  EXPECT_EQ(z.remplacements[2], (Remplacement{42, 6, 8, 8, 11, "P1", false, false, OrigineRemplacement::exacte(), "QQQ"}));

  // Une carte vide : le premier report reçoit l'ordre 1 ; hors de toute
  // tranche, rien n'est reporté.
  TexteZozudanymise vide;
  vide.texte = "ab Martin";
  // The slice maps the text onto itself, so 3–9 is the same on both sides. The span 20–21 falls
  // outside it and leaves no trace.
  reporter_forces_sur_la_carte(vide, "ab Martin", {{TrancheSortante{0, 9, 0, 9}}},
                               {{SubstitutionForcee{"Delatour", "Martin", "P1", 3, 9},
                                 SubstitutionForcee{"X", "a", "P1", 20, 21}}});
  EXPECT_EQ(vide.texte, "ab Delatour");
  ASSERT_EQ(vide.remplacements.size(), 1u);
  EXPECT_EQ(vide.remplacements[0].ordre, 1u);
  EXPECT_EQ(vide.remplacements[0].debut_source, 3u);
  EXPECT_EQ(vide.remplacements[0].fin_source, 9u);
}

TEST(EnvoiCahier, LignesDesConstats) {
  ResiduBloquant residu;
  residu.texte = "Voir Jean Martin. Tél 01 23 45 67.";
  ConstatScan forme;
  forme.codes = {"P1", "P3"};
  forme.debut = 5;
  // Positions are in characters. « Jean Martin » ends at 16, and « Tél » with its space leads to
  // 22 for the number; counting bytes would shift the latter by one because of the é.
  forme.fin = 16;
  forme.variante = scan::VarianteIndexee::FormeEntiere;
  forme.nb_caracteres = 11;
  ConstatScan tel;
  tel.codes = {"tel"};
  tel.debut = 22;
  tel.fin = 33;
  tel.type_constat = scan::TypeConstat::MotifTelephone;
  residu.constats = {forme, tel};
  const auto lignes = residu.lignes();
  ASSERT_EQ(lignes.size(), 2u);
  // Several codes on one finding are joined with a plus sign, so an ambiguous surface keeps one
  // line.
  EXPECT_EQ(lignes[0].code, "P1+P3");
  EXPECT_EQ(lignes[0].surface, "Jean Martin");
  // The context is the sentence around the finding, not the whole text: each of the two lines
  // shows its own.
  EXPECT_EQ(lignes[0].contexte, "Voir Jean Martin.");
  EXPECT_EQ(lignes[0].variante, scan::VarianteIndexee::FormeEntiere);
  EXPECT_EQ(lignes[0].origine, "forme entière");
  EXPECT_FALSE(lignes[0].raison_non_arbitrable);
  EXPECT_EQ(lignes[1].surface, "01 23 45 67");
  EXPECT_EQ(lignes[1].contexte, "Tél 01 23 45 67.");
  EXPECT_EQ(lignes[1].type_constat, scan::TypeConstat::MotifTelephone);
  EXPECT_TRUE(lignes[1].raison_non_arbitrable);
  EXPECT_FALSE(lignes[1].origine);
}

// L'état de substitution prêté par l'appelant suit le dossier : un second
// numéro, dans un autre document, reçoit l'étiquette suivante.
TEST_F(Envoi, EtatDuDossierPreteParLAppelant) {
  // Code mode makes the numbering visible in the text, where invented names and numbers would not
  // show a counter.
  TableCorrespondance t =
      ::essais::table_de({avec(personne("P1", {"Jean Martin"}), ::essais::etiquette("[PERSONNE_1]"))},
                         ModeSubstituts::Codes);
  table = validee(t);
  const std::string d1 = ingerer(depot, {{"Jean Martin : 01 23 45 67 89."}});
  const std::string d2 = ingerer(depot, {{"Standard : 06 12 34 56 78."}});
  // Without a lent state each preparation starts counting again, so this document receives label
  // 1. It also serves as the reference for the last assertion, where the same document receives 2.
  auto seul = preparer(d2);
  ASSERT_TRUE(seul) << seul.error().affichage();
  EXPECT_EQ(seul->texte, "Standard : [TELEPHONE_1].");

  auto etat = remplacement::EtatSubstitutionDossier::nouveau(table.table());
  ContexteEnvoi contexte;
  // The context holds a pointer, so the state has to live as long as the calls that use it. Both
  // preparations write into the same one, and their order decides the numbers.
  contexte.etat_dossier = &etat;
  auto premier = preparer(d1, {}, contexte);
  ASSERT_TRUE(premier) << premier.error().affichage();
  EXPECT_EQ(premier->texte, "[PERSONNE_1] : [TELEPHONE_1].");
  auto second = preparer(d2, {}, contexte);
  ASSERT_TRUE(second) << second.error().affichage();
  EXPECT_EQ(second->texte, "Standard : [TELEPHONE_2].");
}

// --- Écriture du paquet -----------------------------------------------------

namespace {

std::vector<std::string> noms_du_dossier(const std::filesystem::path& d) {
  std::vector<std::string> noms;
  for (const auto& e : std::filesystem::directory_iterator(d)) noms.push_back(e.path().filename().string());
  // The order in which a directory is read is unspecified, so names are sorted before they are
  // compared.
  std::sort(noms.begin(), noms.end());
  return noms;
}

void ecrire_fichier(const std::filesystem::path& p, std::string_view octets) {
  // Binary mode keeps line endings as given. The stream closes when the function returns, so the
  // file is complete before a test reads it.
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << octets;
}

// Just the text is filled in: these tests concern what is written to disk, and the journal entry
// stays at its defaults.
envoi::BordereauEnvoi paquet(std::string texte) {
  envoi::BordereauEnvoi b;
  b.texte = std::move(texte);
  return b;
}

}  // namespace

TEST(EnvoiEcriture, LivrableEtJumeauSelonLExtension) {
  ::essais::DossierTemporaire d;
  ecrire_fichier(d / "source.txt", "Jean Martin");
  const envoi::BordereauEnvoi b = paquet("Clément Delatour appelle.");
  const std::vector<std::string> substituts = {"Clément Delatour"};
  // Output name, format expected for it, and markdown twin if there is one. The twin takes the
  // output's name with the extension .md, so an output that is already markdown has none, and an
  // unknown or missing extension is written as plain text.
  struct Cas {
    std::string sortie;
    FormatSource format;
    std::optional<std::string> jumeau;
  } cas[] = {
      {"copie.docx", FormatSource::docx, "copie.md"},
      {"note.md", FormatSource::md, std::nullopt},
      {"brut.inconnu", FormatSource::txt, "brut.md"},
      {"sans_extension", FormatSource::txt, "sans_extension.md"},
  };
  for (const auto& c : cas) {
    auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(d / c.sortie, d / "source.txt");
    ASSERT_TRUE(sortie.has_value());
    auto r = b.ecrire_en_zone_locale_marque(*sortie, substituts);
    ASSERT_TRUE(r.has_value()) << r.error().affichage();
    EXPECT_EQ(::essais::lire_fichier(d / c.sortie), *enveloppe::octets_du_livrable_colore(b.texte, c.format, substituts))
        << c.sortie;
    if (c.jumeau) {
      EXPECT_EQ(::essais::lire_fichier(d / *c.jumeau), b.texte) << c.sortie;
    }
  }
  // The full listing also shows that no extra file, such as a temporary one, is left beside the
  // deliverables.
  EXPECT_EQ(noms_du_dossier(d.chemin()),
            (std::vector<std::string>{"brut.inconnu", "brut.md", "copie.docx", "copie.md", "note.md", "sans_extension",
                                      "sans_extension.md", "source.txt"}));
  // Une nouvelle écriture remplace les deux fichiers.
  auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(d / "copie.docx", d / "source.txt");
  ASSERT_TRUE(paquet("autre").ecrire_en_zone_locale_marque(*sortie, {}).has_value());
  EXPECT_EQ(::essais::lire_fichier(d / "copie.md"), "autre");
}

TEST(EnvoiEcriture, UnJumeauQuiSeraitLaSourceNEcritRien) {
  ::essais::DossierTemporaire d;
  ecrire_fichier(d / "rapport.md", "Jean Martin, original");
  // The output differs from the source and is accepted here; it is its twin, rapport.md, that
  // would land on the original. The refusal therefore comes at writing time.
  auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(d / "rapport.docx", d / "rapport.md");
  ASSERT_TRUE(sortie.has_value());
  auto r = paquet("Clément Delatour").ecrire_en_zone_locale_marque(*sortie, {"Clément Delatour"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().affichage(), "envoi bloqué : REFUS : la copie protégée ne peut pas remplacer l'original.");
  EXPECT_EQ(::essais::lire_fichier(d / "rapport.md"), "Jean Martin, original");
  // The deliverable itself is absent too, so the twin is checked before the first byte is written.
  EXPECT_EQ(noms_du_dossier(d.chemin()), (std::vector<std::string>{"rapport.md"}));
}

TEST(EnvoiEcriture, EchecsDEcriture) {
  ::essais::DossierTemporaire d;
  ecrire_fichier(d / "source.txt", "x");
  // An output in a missing folder can be described; the failure shows up when it is written, not
  // when it is built.
  auto absente = sortie_locale::SortieLocale::pour_copie_protegee(d / "absent/copie.txt", d / "source.txt");
  ASSERT_TRUE(absente.has_value());
  auto r = paquet("t").ecrire_en_zone_locale_marque(*absente, {});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Erreur::lecture_source("écriture du texte sortant : écriture de la sortie locale impossible : "
                                              "fichier ou dossier introuvable (No such file or directory)"));
  // Un dossier à la place du jumeau : le livrable reste écrit.
  std::filesystem::create_directory(d / "copie.md");
  // A file inside makes the directory non-empty, and reading it back afterwards shows that the
  // failed write did not remove or empty the folder.
  ecrire_fichier(d / "copie.md/dedans", "garde");
  auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(d / "copie.txt", d / "source.txt");
  auto j = paquet("t").ecrire_en_zone_locale_marque(*sortie, {});
  ASSERT_FALSE(j.has_value());
  EXPECT_TRUE(j.error().detail.starts_with("écriture du jumeau markdown : écriture de la sortie locale impossible : "))
      << j.error().detail;
  EXPECT_EQ(::essais::lire_fichier(d / "copie.txt"), "t");
  EXPECT_EQ(::essais::lire_fichier(d / "copie.md/dedans"), "garde");

  // La forme détaillée dit quel fichier le système a refusé et pourquoi,
  // la même erreur à côté ; un refus du moteur ne nomme aucun fichier.
  ecrire_fichier(d / "rapport.md", "original");
  auto source_jumelle = sortie_locale::SortieLocale::pour_copie_protegee(d / "rapport.docx", d / "rapport.md");
  struct Cas {
    // A reference, so the three outputs created above must outlive this table.
    const sortie_locale::SortieLocale& sortie;
    std::optional<std::filesystem::path> fichier;
    std::string cause;
  } cas[] = {
      {*absente, absente->chemin(), "fichier ou dossier introuvable (No such file or directory)"},
      {*sortie, sortie->chemin().parent_path() / "copie.md", "c'est un dossier (Is a directory)"},
      {*source_jumelle, std::nullopt, ""},
  };
  for (const auto& c : cas) {
    auto detaille = paquet("t").ecrire_en_zone_locale_marque_detaille(c.sortie, {});
    ASSERT_FALSE(detaille.has_value()) << c.sortie.chemin();
    // Both forms must describe the failure with the same error; the detailed one adds the file and
    // the system's cause.
    EXPECT_EQ(detaille.error().erreur, paquet("t").ecrire_en_zone_locale_marque(c.sortie, {}).error());
    ASSERT_EQ(detaille.error().fichier.has_value(), c.fichier.has_value()) << c.sortie.chemin();
    if (c.fichier) {
      EXPECT_EQ(detaille.error().fichier->chemin, *c.fichier);
      EXPECT_EQ(detaille.error().fichier->cause_systeme, c.cause);
    }
  }
}

// Un traitement de plusieurs documents, sur un fil ou sur huit, rend pour
// chacun ce que rendent les préparations une à une, dans l'ordre : textes,
// cartes, refus (résidu, aucun segment envoyable, document inconnu) ; les
// téléphones sont tirés dans le même ordre, d'un document au suivant.
TEST_F(Envoi, UnTraitementRendCeQueRendentLesPreparationsUneAUne) {
  const std::vector<std::vector<Segment>> documents = {
      {{"Jean Martin appelle le 06 12 34 56 78."}, {"Acme Industries répond au 01 23 45 67 89."}},
      {{"Jean Martin et Martinez."}},
      {{"Claire Dubois, seule.", Sensibilite::haute, OrigineSensibilite::validation}},
      {{"Claire Dubois rappelle le 06 98 76 54 32."}, {""}, {"Puis Jean Martin, au 06 12 34 56 78."}},
  };
  const auto traiter = [&](std::optional<std::size_t> fils) {
    DepotMemoire d{[] { return std::string(kDateDepot); }};
    std::vector<std::string> ids;
    for (const auto& segments : documents) ids.push_back(ingerer(d, segments));
    // Placed at index 2, between the residue and the document with nothing to send, so a refusal
    // in the middle of the list must not shift the results that follow. The five results are then
    // accepted, three refusals, accepted.
    ids.insert(ids.begin() + 2, "document-inconnu");
    auto etat = remplacement::EtatSubstitutionDossier::nouveau(table.table());
    ContexteEnvoi contexte;
    contexte.etat_dossier = &etat;
    std::vector<ResultatEnvoi> r;
    // No thread count means one call per document, which provides the reference; a number selects
    // the grouped call.
    if (fils) {
      r = preparer_envois_arbitres(d, table, ids, "poste-local", {}, facade::seuils_par_defaut(), contexte,
                                   progression, {*fils}, [] { return kInstant; });
    } else {
      for (const std::string& id : ids) {
        r.push_back(preparer_envoi_arbitre(d, table, id, "poste-local", {}, facade::seuils_par_defaut(), contexte,
                                           progression, [] { return kInstant; }));
      }
    }
    std::vector<std::string> vu;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (!r[i]) {
        vu.push_back("refus : " + r[i].error().affichage() + (r[i].error().residu ? " / " + r[i].error().residu->texte : ""));
        continue;
      }
      std::string carte;
      const auto remplacements = d.carte_du_document(ids[i]);
      if (!remplacements) return std::vector<std::string>{"carte illisible"};
      // The substitutes in the map include the telephone numbers drawn, so a draw made in another
      // order would change this string even if the names agreed.
      for (const Remplacement& m : *remplacements) carte += m.code + "=" + m.substitut + ";";
      vu.push_back(r[i]->texte + " | " + carte + " | " + r[i]->entree.empreinte_texte);
    }
    return vu;
  };
  // Checks the reference before comparing with it: if each run refused everything for the same
  // wrong reason, the two equalities at the end would still hold.
  const std::vector<std::string> seul = traiter(std::nullopt);
  ASSERT_EQ(seul.size(), 5u);
  EXPECT_TRUE(seul[1].starts_with("refus : ")) << seul[1];
  EXPECT_TRUE(seul[2].starts_with("refus : ")) << seul[2];
  EXPECT_TRUE(seul[3].starts_with("refus : ")) << seul[3];
  EXPECT_FALSE(seul[0].starts_with("refus : ")) << seul[0];
  EXPECT_FALSE(seul[4].starts_with("refus : ")) << seul[4];
  EXPECT_EQ(traiter(1), seul);
  EXPECT_EQ(traiter(8), seul);
}

TEST_F(Envoi, RaisonsDesSegmentsLaissesHorsDuTexte) {
  // Les segments exclus et leurs raisons, une fois chacune, dans l'ordre des
  // lexiques ; un segment `haute` que nulle règle ne marque vient d'une
  // relecture.
  struct Cas {
    std::string nom;
    std::vector<Segment> segments;
    std::vector<std::string> themes;
  };
  // In the second case salary comes first in the text but health comes first in the result, and
  // the second mention of salary adds nothing.
  const std::vector<Cas> cas = {
      {"aucun exclu", {{"Ouverture."}, {"Suite."}}, {}},
      {"salaire puis arrêt maladie",
       {{"Son salaire change.", Sensibilite::haute}, {"Ouverture."}, {"Un arrêt maladie.", Sensibilite::haute},
        {"Le salaire encore.", Sensibilite::haute}},
       {"santé", "rémunération"}},
      {"classé à la relecture", {{"Ouverture."}, {"Rien de lexical.", Sensibilite::haute}},
       {std::string(kJugeSensible)}},
  };
  for (const Cas& c : cas) {
    const std::string d = ingerer(depot, c.segments);
    auto r = preparer(d);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    EXPECT_EQ(r->themes_exclus, c.themes) << c.nom;
    // A reason appears exactly when at least one segment is held back.
    EXPECT_EQ(r->entree.nb_segments_exclus == 0, c.themes.empty()) << c.nom;
  }
}

// Un seul document, sa recherche des noms répartie zone par zone sur huit
// fils, rend octet pour octet ce que rend la recherche sur un seul fil :
// texte sortant, carte, lignes de revue, résidus et étapes annoncées. Les
// noms coupés par une fin de segment, les segments vides et exclus, les
// formes douteuses, les fautes et les identifiants directs y passent.
TEST_F(Envoi, UnDocumentSurHuitFilsRendCeQueRendUnSeulFil) {
  // « Dubois » y est une forme sûre : douteuse, elle attendrait la réponse
  // de l'utilisateur et chaque document serait refusé.
  TableCorrespondance t = table_de_base();
  t.entrees[1].formes_douteuses.clear();
  table = validee(t);
  const std::vector<std::string> phrases = {
      "Jean Martin écrit à Acme Industries au sujet du contrat.",
      "Claire Dubois rappelle le 06 12 34 56 78 dans la matinée.",
      "Le dossier de Dubois attend la signature de Jean.",
      "Réunion avec ACME INDUSTRIES et claire dubois, puis jean martin.",
      "Jean Martn a laissé un message à c.dubois@exemple.fr hier.",
      "Rien à signaler dans ce paragraphe, sinon la pluie.",
      "La note de Jean",
      "Martin arrive en fin de segment, coupée en deux.",
      "Mme Dubois et M. Martin, au 01 23 45 67 89, pour Acme.",
  };
  struct Cas {
    std::string nom;
    std::string ajout;  // un dernier segment
    bool accepte;
  };
  const Cas cas[] = {
      {"accepté", "Fin du document.", true},
      {"refusé par un résidu", "Jean Martin et Martinez.", false},
  };
  for (const Cas& c : cas) {
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < 240; ++i) {
      Segment s{phrases[i % phrases.size()]};
      // Periods of 9, 37 and 53 share no factor, so the emptied and the excluded segments fall on
      // different phrases. Over 240 segments this empties 7, the first at 5, and replaces 5 by an
      // excluded one, the first at 7.
      if (i % 37 == 5) s.texte.clear();
      if (i % 53 == 7) s = {"Passage confidentiel de Claire Dubois.", Sensibilite::haute,
                            OrigineSensibilite::validation};
      segments.push_back(std::move(s));
    }
    segments.push_back({c.ajout});
    // Each run has its own repository and recorder, and flattens what can be observed into one
    // string. A single comparison then covers the steps, the text, the fingerprints, the review
    // lines and the map, and a difference shows where it lies.
    const auto traiter = [&](std::size_t fils) {
      DepotMemoire d{[] { return std::string(kDateDepot); }};
      const std::string id = ingerer(d, segments);
      Retenue suivi;
      auto r = preparer_envoi_arbitre(d, table, id, "poste-local", {}, facade::seuils_par_defaut(), {}, suivi,
                                      [] { return kInstant; }, {fils, 1024});
      std::string vu;
      for (const std::string& e : suivi.debuts) vu += e + ";";
      if (!r) {
        vu += "\nrefus : " + r.error().affichage();
        if (r.error().residu) {
          vu += "\n" + r.error().residu->texte;
          for (const LigneCahier& l : r.error().residu->lignes()) {
            vu += "\n" + l.code + "|" + l.surface + "|" + l.contexte + "|" + l.empreinte_contexte;
          }
        }
        return vu;
      }
      vu += "\n" + r->texte + "\n" + r->entree.empreinte_texte + "\n" + r->empreinte_zozuda;
      for (const LigneRevue& l : r->lignes_revue) {
        vu += "\n" + l.code + "|" + l.surface + "|" + l.contexte + "|" + std::to_string(l.ordre) + "|" +
              (l.hors_envoi ? "hors" : "dans");
      }
      const auto carte = d.carte_du_document(id);
      if (!carte) return std::string("carte illisible");
      for (const Remplacement& m : *carte) {
        vu += "\n" + std::to_string(m.ordre) + " " + m.code + "=" + m.substitut + " [" +
              std::to_string(m.debut_source) + "," + std::to_string(m.fin_source) + ")→[" +
              std::to_string(m.debut_zozuda) + "," + std::to_string(m.fin_zozuda) + ") " +
              json::ecrire_compact(modele::en_json(m.origine)) + (m.ambigu ? " ambigu" : "") +
              (m.non_resolu ? " non résolu" : "");
      }
      return vu;
    };
    const std::string seul = traiter(1);
    // Ensures the reference run ended as the case says, so that equal strings cannot come from an
    // unexpected refusal on both sides.
    EXPECT_EQ(seul.find("\nrefus : ") == std::string::npos, c.accepte) << c.nom << "\n" << seul.substr(0, 2000);
    // La carte du document accepté, les résidus du refusé.
    EXPECT_NE(seul.find(c.accepte ? " P1=" : "|Martinez|"), std::string::npos) << c.nom;
    EXPECT_EQ(traiter(8), seul) << c.nom;
    EXPECT_EQ(traiter(3), seul) << c.nom;
  }
}
