/*
 * Exercises the matching labels, the rule that turns a mention into a replacement origin, and the
 * JSON forms of replacements, per-document summaries, sending entries and replacement maps. Most
 * tests compare the exact written text, then parse and read it back to an equal value. The others
 * feed hand-written JSON to a reader, to pin down what it tolerates (unknown keys, null options,
 * positional sequences) and the exact message when it refuses. The two sample builders supply
 * fully populated values that tests copy or trim.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.hpp"
#include "modele.hpp"

using namespace pseudonymisation::modele;
namespace js = pseudonymisation::json;
using pseudonymisation::Erreur;

namespace {

// Columns in the messages count from the start of the text given here, so a test that passes a
// lone fragment expects positions within that fragment. A parse failure is recorded at once, which
// keeps it apart from a refusal by lecteur.
template <typename F>
auto lire(std::string_view texte, F lecteur) {
  auto noeud = js::analyser(texte);
  EXPECT_TRUE(noeud.has_value()) << noeud.error();
  return lecteur(*noeud);
}

// The five numbers all differ, so two fields swapped in the writer or the reader would show up.
// The origin is the one kind that carries a rule, and so the one written as an object.
Remplacement remplacement_approche() {
  return {3, 10, 15, 12, 19, "P1|P3", true, true, OrigineRemplacement::approchee(RegleApprochee::SousForme),
          "d'Claire"};
}

// Fills in each optional field, so that the sending test can first check the longest form and then
// clear the options one by one.
EntreeEnvoi entree_envoyee() {
  EntreeEnvoi e;
  e.id = "01890a5d-ac96-774b-bcce-b302099a8057";
  e.document_id = "D001";
  e.dossier = "dossier-local";
  e.fournisseur = "poste-local";
  e.empreinte_texte = std::string(64, 'f');
  e.date_preparation = "2024-05-06T07:08:09+00:00";
  e.statut = StatutEnvoi::Envoye;
  // Nine fractional digits must come back unchanged, so the date cannot be reduced to milliseconds
  // on the way.
  e.date_envoi = "2024-05-06T08:00:00.000000001+00:00";
  e.nb_segments_inclus = 4;
  e.nb_segments_exclus = 1;
  // The quotes in the second reason force escaping on output and unescaping on input.
  e.derogations = {{"D001-S0001", "accord"}, {"D001-S0004", "motif \"cité\""}};
  e.adr_aipd = "AIPD-7";
  // Empty but present: it has to be written as "adr_charte":"" and not be taken for an absent
  // value.
  e.adr_charte = "";
  return e;
}

}  // namespace

// Two spellings coexist: texte_methode and texte_regle give the identifier used in error messages,
// while nom_json gives the hyphenated form stored in JSON.
TEST(Appariement, FormesTexteEtNomsJson) {
  EXPECT_EQ(texte_methode(MethodeAppariement::Phonetique), "Phonetique");
  EXPECT_EQ(texte_regle(RegleApprochee::SousForme), "SousForme");
  EXPECT_EQ(nom_json(RegleApprochee::SousForme), "sous-forme");
  EXPECT_EQ(nom_json(RegleApprochee::DistanceCourte), "distance-courte");
  // An optional rule is spelled with its wrapper, None or Some(...). The error text of
  // origine_de_mention depends on this form.
  EXPECT_EQ(texte_regle(std::optional<RegleApprochee>{}), "None");
  EXPECT_EQ(texte_regle(std::optional<RegleApprochee>{RegleApprochee::Couverture}), "Some(Couverture)");
  for (auto r : {RegleApprochee::DistanceCourte, RegleApprochee::DistanceMoyenne, RegleApprochee::Prefixe,
                 RegleApprochee::Couverture, RegleApprochee::SousForme}) {
    EXPECT_EQ(regle_depuis_nom_json(nom_json(r)), r);
  }
  // The reverse lookup takes the JSON spelling alone. "Prefixe" differs from "prefixe" by one
  // capital and is still refused.
  EXPECT_EQ(regle_depuis_nom_json("SousForme"), std::nullopt);
  EXPECT_EQ(regle_depuis_nom_json("Prefixe"), std::nullopt);
}

// A rule must accompany the method Approchee and must be absent for the other three. Either
// mismatch gives an error instead of an origin.
TEST(Appariement, OrigineDUneMention) {
  using M = MethodeAppariement;
  EXPECT_EQ(origine_de_mention("P1", M::Exacte, std::nullopt), OrigineRemplacement::exacte());
  EXPECT_EQ(origine_de_mention("P1", M::Normalisee, std::nullopt), OrigineRemplacement::normalisee());
  EXPECT_EQ(origine_de_mention("P1", M::Phonetique, std::nullopt), OrigineRemplacement::phonetique());
  EXPECT_EQ(origine_de_mention("P1", M::Approchee, RegleApprochee::Prefixe),
            OrigineRemplacement::approchee(RegleApprochee::Prefixe));

  auto incoherente = origine_de_mention("P1", M::Exacte, RegleApprochee::Prefixe);
  ASSERT_FALSE(incoherente.has_value());
  // Compares the whole error, kind included, and not just its text. The first argument of the call
  // reappears in the message, which tells the reader which mention is at fault.
  EXPECT_EQ(incoherente.error(),
            Erreur::donnee_invalide("appariement incohérent pour P1 : méthode Exacte avec règle Some(Prefixe)"));
  auto sans_regle = origine_de_mention("O2", M::Approchee, std::nullopt);
  ASSERT_FALSE(sans_regle.has_value());
  EXPECT_EQ(sans_regle.error().detail, "appariement incohérent pour O2 : méthode Approchee avec règle None");
}

TEST(RemplacementJson, FormeIndenteeEtAllerRetour) {
  const auto r = remplacement_approche();
  // The approximate origin is an object whose key is the kind and whose value is the JSON name of
  // the rule, "sous-forme" and not "SousForme".
  const std::string attendu =
      "{\n"
      "  \"ordre\": 3,\n"
      "  \"debut_source\": 10,\n"
      "  \"fin_source\": 15,\n"
      "  \"debut_zozuda\": 12,\n"
      "  \"fin_zozuda\": 19,\n"
      "  \"code\": \"P1|P3\",\n"
      "  \"ambigu\": true,\n"
      "  \"non_resolu\": true,\n"
      "  \"origine\": {\n"
      "    \"Approchee\": \"sous-forme\"\n"
      "  },\n"
      "  \"substitut\": \"d'Claire\"\n"
      "}";
  EXPECT_EQ(js::ecrire_indente(en_json(r)), attendu);
  auto relu = lire(attendu, lire_remplacement);
  ASSERT_TRUE(relu.has_value()) << relu.error();
  EXPECT_EQ(*relu, r);

  // Les autres origines sont une chaîne nue ; un substitut vide s'écrit.
  for (auto origine : {OrigineRemplacement::exacte(), OrigineRemplacement::normalisee(),
                       OrigineRemplacement::phonetique(), OrigineRemplacement::motif()}) {
    // Zero positions and an empty substitute are accepted as they are: neither the writer nor the
    // reader demands a non-empty span.
    Remplacement m{0, 0, 0, 0, 0, "tel", false, false, origine, ""};
    const std::string compact = js::ecrire_compact(en_json(m));
    EXPECT_EQ(compact.find("\"origine\":{"), std::string::npos) << compact;
    // The closing brace in the pattern also checks that substitut is the last field.
    EXPECT_NE(compact.find(",\"substitut\":\"\"}"), std::string::npos) << compact;
    EXPECT_EQ(*lire(compact, lire_remplacement), m);
  }
}

TEST(RemplacementJson, LectureDesOrigines) {
  struct Cas {
    std::string origine;
    // Empty for a refusal, in which case message holds the full expected error. For an accepted
    // origin, message stays empty and is not looked at.
    std::optional<OrigineRemplacement> attendue;
    std::string message;
  };
  // A kind without data may be a bare string or an object holding null, but Approchee needs its
  // rule and so is refused as a bare string. An object must have exactly one key: with two, the
  // error falls on the closing brace, column 28. For {"Approchee":"Prefixe"} it falls on the
  // closing quote of the rule, which fills columns 14 to 22.
  const std::vector<Cas> cas = {
      {R"("Exacte")", OrigineRemplacement::exacte(), ""},
      {R"({"Exacte":null})", OrigineRemplacement::exacte(), ""},
      {R"("Motif")", OrigineRemplacement::motif(), ""},
      {R"({"Approchee":"prefixe"})", OrigineRemplacement::approchee(RegleApprochee::Prefixe), ""},
      {R"("Approchee")", std::nullopt, "invalid type: unit variant, expected newtype variant at line 1 column 11"},
      {R"("exacte")", std::nullopt,
       "unknown variant `exacte`, expected one of `Exacte`, `Normalisee`, `Phonetique`, `Approchee`, `Motif` at line "
       "1 column 8"},
      {R"({"Approchee":"Prefixe"})", std::nullopt,
       "unknown variant `Prefixe`, expected one of `distance-courte`, `distance-moyenne`, `prefixe`, `couverture`, "
       "`sous-forme` at line 1 column 22"},
      {R"({"Approchee":null})", std::nullopt, "invalid type: null, expected variant identifier at line 1 column 17"},
      {R"({"Exacte":1})", std::nullopt, "invalid type: integer `1`, expected unit variant at line 1 column 12"},
      {R"({"Exacte":null,"Motif":null})", std::nullopt,
       "invalid value: map, expected map with a single key at line 1 column 28"},
      {R"(null)", std::nullopt, "invalid type: null, expected variant identifier at line 1 column 4"},
  };
  for (const auto& c : cas) {
    auto o = lire(c.origine, lire_origine_remplacement);
    if (c.attendue) {
      ASSERT_TRUE(o.has_value()) << c.origine << " : " << o.error();
      EXPECT_EQ(*o, *c.attendue) << c.origine;
    } else {
      ASSERT_FALSE(o.has_value()) << c.origine;
      EXPECT_EQ(o.error(), c.message) << c.origine;
    }
  }
}

TEST(RemplacementJson, ChampsRequisDefautsEtSequence) {
  // Left without its closing brace so that each case can append its own ending. It holds 120
  // characters, which is why the missing origin is reported at column 121, where "}" is added.
  const std::string tete =
      R"({"ordre":0,"debut_source":1,"fin_source":2,"debut_zozuda":1,"fin_zozuda":4,"code":"P1","ambigu":false,)"
      R"("non_resolu":false)";
  // An unknown key is skipped whatever its value, here an array holding an object. The missing
  // substitut becomes an empty string.
  auto sans_substitut = lire(tete + R"(,"origine":"Exacte","inconnu":[{}]})", lire_remplacement);
  ASSERT_TRUE(sans_substitut.has_value()) << sans_substitut.error();
  EXPECT_EQ(sans_substitut->substitut, "");

  auto sans_origine = lire(tete + "}", lire_remplacement);
  ASSERT_FALSE(sans_origine.has_value());
  EXPECT_EQ(sans_origine.error(), "missing field `origine` at line 1 column 121");

  // The default covers a missing key, not a null one: substitut is a plain string, so null is
  // refused, unlike in the optional fields of a sending entry.
  auto substitut_null = lire(tete + R"(,"origine":"Exacte","substitut":null})", lire_remplacement);
  ASSERT_FALSE(substitut_null.has_value());

  auto drapeau = lire(R"({"ordre":0,"debut_source":1,"fin_source":2,"debut_zozuda":1,"fin_zozuda":4,"code":"P1",)"
                      R"("ambigu":1})",
                      lire_remplacement);
  // non_resolu and origine are missing too, but the wrong type of ambigu is met first and ends the
  // reading, so it is the error reported.
  ASSERT_FALSE(drapeau.has_value());
  EXPECT_EQ(drapeau.error(), "invalid type: integer `1`, expected a boolean at line 1 column 98");

  // Nine values for ten fields: the last one, substitut, takes its default just as in the object
  // form.
  auto seq = lire(R"([5,0,3,0,6,"mail",false,false,"Motif"])", lire_remplacement);
  ASSERT_TRUE(seq.has_value()) << seq.error();
  EXPECT_EQ(*seq, (Remplacement{5, 0, 3, 0, 6, "mail", false, false, OrigineRemplacement::motif(), ""}));
  // With eight values it is origine that is missing, and it has no default.
  EXPECT_FALSE(lire(R"([5,0,3,0,6,"mail",false,false])", lire_remplacement).has_value());
}

TEST(ZozudanymisationJson, AllerRetourEtRefus) {
  // Counters at zero are still written, so their keys cannot be skipped as if they were empty
  // options.
  const Zozudanymisation z{"D001", std::string(64, '0'), "2024-05-06T07:08:09.5+00:00", 0, 0, 0};
  const std::string compact = js::ecrire_compact(en_json(z));
  EXPECT_EQ(compact, R"({"document_id":"D001","empreinte_zozuda":")" + std::string(64, '0') +
                         R"(","date":"2024-05-06T07:08:09.5+00:00","nb_remplacements":0,"nb_ambigus":0,)"
                         R"("nb_non_resolus":0})");
  EXPECT_EQ(*lire(js::ecrire_indente(en_json(z)), lire_zozudanymisation), z);
  auto manque = lire(R"({"document_id":"D001","empreinte_zozuda":"e","date":"d","nb_remplacements":1})",
                     lire_zozudanymisation);
  ASSERT_FALSE(manque.has_value());
  // nb_non_resolus is missing as well. The message names the first missing field in field order,
  // and column 77 is the closing brace.
  EXPECT_EQ(manque.error(), "missing field `nb_ambigus` at line 1 column 77");
}

TEST(EntreeEnvoiJson, AllerRetourAvecEtSansOptionnels) {
  const auto envoyee = entree_envoyee();
  const std::string compact = js::ecrire_compact(en_json(envoyee));
  EXPECT_EQ(compact,
            R"({"id":"01890a5d-ac96-774b-bcce-b302099a8057","document_id":"D001","dossier":"dossier-local",)"
            R"("fournisseur":"poste-local","empreinte_texte":")" + std::string(64, 'f') +
                R"(","date_preparation":"2024-05-06T07:08:09+00:00","statut":"envoye",)"
                R"("date_envoi":"2024-05-06T08:00:00.000000001+00:00","nb_segments_inclus":4,"nb_segments_exclus":1,)"
                R"("derogations":[{"segment_id":"D001-S0001","motif":"accord"},)"
                R"({"segment_id":"D001-S0004","motif":"motif \"cité\""}],"adr_aipd":"AIPD-7","adr_charte":""})");
  auto relue = lire(js::ecrire_indente(en_json(envoyee)), lire_entree_envoi);
  ASSERT_TRUE(relue.has_value()) << relue.error();
  EXPECT_EQ(*relue, envoyee);

  // Starting from the full entry and clearing its options shows that nothing else in the text
  // depends on them.
  auto preparee = envoyee;
  preparee.statut = StatutEnvoi::Prepare;
  preparee.date_envoi.reset();
  preparee.adr_aipd.reset();
  preparee.adr_charte.reset();
  preparee.derogations.clear();
  const std::string court = js::ecrire_compact(en_json(preparee));
  // Searching for "null" as well makes sure that an option is dropped and not written as null. An
  // empty list of exemptions is dropped in the same way.
  for (const char* absente : {"date_envoi", "derogations", "adr_aipd", "adr_charte", "null"}) {
    EXPECT_EQ(court.find(absente), std::string::npos) << absente;
  }
  // The missing derogations key must read back as an empty list, otherwise this comparison fails.
  EXPECT_EQ(*lire(court, lire_entree_envoi), preparee);

  // date_envoi null : absente, et partie à la réécriture ; clé inconnue
  // perdue ; dérogations en séquence.
  auto nulle = lire(R"({"id":"i","document_id":"D","dossier":"d","fournisseur":"f","empreinte_texte":"e",)"
                    R"("date_preparation":"p","statut":{"prepare":null},"date_envoi":null,"nb_segments_inclus":0,)"
                    R"("nb_segments_exclus":0,"futur":1,"derogations":[["s","m"]],"adr_aipd":null})",
                    lire_entree_envoi);
  ASSERT_TRUE(nulle.has_value()) << nulle.error();
  EXPECT_FALSE(nulle->date_envoi.has_value());
  EXPECT_EQ(nulle->derogations, (std::vector<DerogationSegment>{{"s", "m"}}));
  // The status came in as {"prepare":null} and the exemption as a sequence. Both go out in the
  // usual form, a bare string and an object with named fields.
  EXPECT_EQ(js::ecrire_compact(en_json(*nulle)),
            R"({"id":"i","document_id":"D","dossier":"d","fournisseur":"f","empreinte_texte":"e",)"
            R"("date_preparation":"p","statut":"prepare","nb_segments_inclus":0,"nb_segments_exclus":0,)"
            R"("derogations":[{"segment_id":"s","motif":"m"}]})");

  auto statut = lire(R"({"id":"i","document_id":"D","dossier":"d","fournisseur":"f","empreinte_texte":"e",)"
                     R"("date_preparation":"p","statut":"Envoye"})",
                     lire_entree_envoi);
  ASSERT_FALSE(statut.has_value());
  // With two choices the message says "expected `a` or `b`"; the longer enumerations use "expected
  // one of". The remaining required fields are missing, but the bad status is met first.
  EXPECT_EQ(statut.error(), "unknown variant `Envoye`, expected `prepare` or `envoye` at line 1 column 122");
  auto derogation = lire(R"({"id":"i","document_id":"D","dossier":"d","fournisseur":"f","empreinte_texte":"e",)"
                         R"("date_preparation":"p","statut":"envoye","nb_segments_inclus":0,"nb_segments_exclus":0,)"
                         R"("derogations":[{"segment_id":"s"}]})",
                         lire_entree_envoi);
  ASSERT_FALSE(derogation.has_value());
  // Column 202 is the brace that closes the exemption, not the one that closes the entry: the
  // nested object is checked as soon as it ends.
  EXPECT_EQ(derogation.error(), "missing field `motif` at line 1 column 202");
}

TEST(CartesJson, AllerRetourEtDernierTableau) {
  CartesRemplacements cartes;
  cartes["D001"] = {remplacement_approche()};
  cartes["D002"] = {};
  const std::string indente = js::ecrire_indente(en_json(cartes));
  // A document without replacements keeps its key, and its empty array stays on one line even in
  // indented output.
  EXPECT_NE(indente.find("\"D002\": []"), std::string::npos);
  EXPECT_EQ(*lire(indente, lire_cartes), cartes);

  auto doublon = lire(R"({"D1":[[0,0,1,0,1,"P1",false,false,"Exacte","X"]],"D1":[]})", lire_cartes);
  ASSERT_TRUE(doublon.has_value()) << doublon.error();
  // The later array wins even when it is empty. The two are not merged, so the replacement listed
  // first is gone.
  EXPECT_TRUE(doublon->at("D1").empty());
  // Null does not stand for an empty list here: the value under a document name must be an array.
  EXPECT_FALSE(lire(R"({"D1":null})", lire_cartes).has_value());
}
