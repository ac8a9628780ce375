/*
 * Pins down the JSON exchanged through the view types, in both directions. Writing is checked by
 * turning each struct into a Json value with en_json and comparing its compact text with a
 * literal, so key order, null values and escaping all count as part of the contract. Reading goes
 * the other way: text is parsed, handed to a reader, and the result is either a filled struct or
 * an error. Round trips join the two halves by feeding written text back to the matching reader.
 * Most fixtures are filled by position, so reordering the fields of a view struct affects these
 * tests too.
 */
#include "vues.hpp"

#include <gtest/gtest.h>

namespace application::vues {
namespace {

namespace json = pseudonymisation::json;

TEST(Vues, FormesCompactesToutesClesDansLOrdre) {
  JugeLocal juge;
  // Only effort and modeles_decouverts are set; the endpoint, logiciel and null values in the
  // expected text therefore pin the defaults of JugeLocal.
  juge.effort = "medium";
  juge.modeles_decouverts = {"Mistral « 7B »"};
  // Each en_json call runs while the array is being built, so juge has to be fully set up before
  // this point. Default-built views are listed beside filled ones to show that empty lists are
  // still written as [] and that no key is dropped.
  const std::pair<Json, std::string> cas[] = {
      {en_json(juge),
       R"({"endpoint":"http://127.0.0.1:1234/v1","modele":"","logiciel":"lmstudio","max_jetons":null,)"
       R"("effort":"medium","paralleles":null,"modeles_decouverts":["Mistral « 7B »"]})"},
      {en_json(VueSonde{}), R"({"joignable":false,"modeles":[],"message":""})"},
      {en_json(VueSonde{true, {"a", "b"}, "Connexion réussie — 2 modèles disponibles"}),
       R"({"joignable":true,"modeles":["a","b"],"message":"Connexion réussie — 2 modèles disponibles"})"},
      {en_json(VueAutodetect{false, true}), R"({"lmstudio":false,"ollama":true})"},
      {en_json(VueRendu{}), R"({"fichiers":[],"ignores":[],"rendues":0,"non_rendus":[],"avis":[]})"},
      {en_json(VueRendu{{{"/d/1.docx", "/d/Contrat.docx", 3}, {"/d/1.md", "/d/Contrat.md", 2}},
                        {"photo.png"},
                        5,
                        {{"/d/3.docx", "illisible"}},
                        {"refait"}}),
       R"({"fichiers":[{"source":"/d/1.docx","destination":"/d/Contrat.docx","rendues":3},)"
       R"({"source":"/d/1.md","destination":"/d/Contrat.md","rendues":2}],"ignores":["photo.png"],"rendues":5,)"
       R"("non_rendus":[{"fichier":"/d/3.docx","raison":"illisible"}],"avis":["refait"]})"},
  };
  // The comparison is on text, not on parsed values: the same keys in another order would fail.
  // EXPECT lets the remaining cases run after a mismatch.
  for (const auto& [valeur, attendu] : cas) EXPECT_EQ(json::ecrire_compact(valeur), attendu);
}

TEST(Vues, EnregistrementsDeLaSessionToutesClesEcrites) {
  VueRelecture relecture;
  // The two entries cover both states of the substitute: a name is written as a string,
  // std::nullopt as null. The quotes around Lenoir check that inner quotes are escaped.
  relecture.entrees = {{"P1", "personne", "feminin", {"Élodie Marchal", "Mme Marchal"}, "Agathe Royer"},
                       {"O1", "organisation", "inconnu", {"Cabinet \"Lenoir\""}, std::nullopt}};
  // Pairs and triples are written as plain arrays without keys, so ["P1","P2"] and
  // ["Marchal","P1","P2"] carry their meaning by position alone.
  relecture.alertes_proches = {{"P1", "P2"}};
  relecture.conflits = {{"Marchal", "P1", "P2"}};
  // Several values sit here for their edge cases. The tab must be written as the two characters
  // \t, the enum value IdentifiantDirect as the hyphenated text identifiant-direct, and
  // 4294967295, the largest 32-bit unsigned number, in full rather than as -1. The counters of the
  // filled VueInventaire are mostly different from each other, so two swapped fields would usually
  // show up.
  const std::pair<Json, std::string> cas[] = {
      {en_json(VueLot{}),
       R"({"ecrits":[],"ignores":[],"hors_langue":[],"en_cours":null,"restants":0,"residus":[],"hotes":[],)"
       R"("message":null,"termine":false})"},
      {en_json(EtatEcran{}),
       R"({"ecran":"corpus","attestee":false,"chemin_source":null,"phrase_prete":false,"indice":null,)"
       R"("chemin_copies":null})"},
      {en_json(relecture),
       R"({"dossier":"dossier-local","entrees":[{"code":"P1","categorie":"personne","genre":"feminin",)"
       R"("formes":["Élodie Marchal","Mme Marchal"],"substitut":"Agathe Royer"},{"code":"O1",)"
       R"("categorie":"organisation","genre":"inconnu","formes":["Cabinet \"Lenoir\""],"substitut":null}],)"
       R"("alertes_proches":[["P1","P2"]],"conflits":[["Marchal","P1","P2"]],"attestee":false,)"
       R"("chemin_source":null,"phrase_prete":false,"indice":null,"chemin_copies":null})"},
      {en_json(VueLot{{{"a.txt", "/c/1.docx", true, 2, {"santé", "rémunération"}, 31, {"1 commentaire non repris"}},
                       {"b.txt", "/c/2.docx", false, 0, {}, 0, {}}},
                      {"image.png"},
                      {"english.txt"},
                      "b.txt",
                      2,
                      {{0, "P1", "forme_complete", "Marchal", "… Marchal …", "e0", std::nullopt, "\t", {{"bruit", "p"}}, std::nullopt,
                        GenreNonArbitrable::IdentifiantDirect}},
                      {{"intra.exemple.fr", {"x"}}},
                      "m",
                      false}),
       R"({"ecrits":[{"source":"a.txt","destination":"/c/1.docx","fuite_assumee":true,"passages_laisses":2,)"
       R"("themes_laisses":["santé","rémunération"],"mots_laisses":31,"parties_non_reprises":["1 commentaire non repris"]},)"
       R"({"source":"b.txt","destination":"/c/2.docx",)"
       R"("fuite_assumee":false,"passages_laisses":0,"themes_laisses":[],"mots_laisses":0,"parties_non_reprises":[]}],)"
       R"("ignores":["image.png"],)"
       R"("hors_langue":["english.txt"],"en_cours":"b.txt","restants":2,"residus":[{"index":0,"code":"P1",)"
       R"("type_constat":"forme_complete","surface":"Marchal","contexte":"… Marchal …","empreinte_contexte":"e0",)"
       R"("variante":null,"raison_non_arbitrable":"\t","especes":[{"mot":"bruit","promesse":"p"}],"forme_de":null,)"
       R"("genre_non_arbitrable":"identifiant-direct"}],)"
       R"("hotes":[{"hote":"intra.exemple.fr","extraits":["x"]}],"message":"m","termine":false})"},
      {en_json(VueInventaire{}),
       R"({"fichiers":0,"ignores":0,"hors_langue":[],"groupes":0,"identites":0,"ambigues":0,"basculees":0,)"
       R"("mots_communs":0,"ecartees_moisson":0,"echecs_appel":0,"coupes_budget":0,"table_vide":false,)"
       R"("rapport":"","entrees":[],"a_verifier":[]})"},
      {en_json(VueInventaire{3, 1, {"english.txt"}, 4, 2, 1, 0, 5, 6, 7, 8, true, "r",
                             {{"P1", "personne", "inconnu", {"Léa Roux"}, {}}},
                             {{{"Roux", "roux"}, 4294967295u, "mot courant", {"… Roux …"}}}}),
       R"({"fichiers":3,"ignores":1,"hors_langue":["english.txt"],"groupes":4,"identites":2,"ambigues":1,)"
       R"("basculees":0,"mots_communs":5,"ecartees_moisson":6,"echecs_appel":7,"coupes_budget":8,)"
       R"("table_vide":true,"rapport":"r","entrees":[{"code":"P1","categorie":"personne","genre":"inconnu",)"
       R"("formes":["Léa Roux"],"formes_douteuses":[]}],"a_verifier":[{"formes":["Roux","roux"],)"
       R"("occurrences":4294967295,"pourquoi":"mot courant","extraits":["… Roux …"]}]})"},
  };
  for (const auto& [valeur, attendu] : cas) EXPECT_EQ(json::ecrire_compact(valeur), attendu);
}

TEST(Vues, LectureDUnJugeVenuDeLaPage) {
  // The parse result is dereferenced without a check, so each text passed in must be valid JSON;
  // the refusals below concern the shape of the data, not its syntax.
  const auto lire = [](std::string_view texte) { return lire_juge_local(*json::analyser(texte)); };
  auto complet = lire(R"({"endpoint":"http://h/v1","modele":"m","max_jetons":null,"effort":"low","paralleles":3})");
  // ASSERT stops the test here on failure, because the following lines dereference the result.
  ASSERT_TRUE(complet.has_value()) << complet.error();
  EXPECT_EQ(complet->logiciel, "") << "absent : vide, la normalisation le déduit";
  // An explicit null in the input reads as no value, the same state that en_json writes as null.
  EXPECT_EQ(complet->max_jetons, std::nullopt);
  EXPECT_EQ(complet->effort, "low");
  EXPECT_EQ(complet->paralleles, 3u);

  // Une forme écrite se relit telle quelle.
  JugeLocal juge;
  juge.max_jetons = 7;
  // The first text above leaves this list out, so the round trip is what checks that it is read
  // back.
  juge.modeles_decouverts = {"x"};
  EXPECT_EQ(*lire(json::ecrire_compact(en_json(juge))), juge);

  // In order: a number where text is expected, a missing endpoint, a negative count, a string in
  // place of a list, and a bare string instead of an object. Only the refusal is checked, not its
  // wording.
  for (std::string_view refuse : {R"({"endpoint":1,"modele":"m"})", R"({"modele":"m"})",
                                  R"({"endpoint":"e","modele":"m","paralleles":-1})",
                                  R"({"endpoint":"e","modele":"m","modeles_decouverts":"x"})", R"("e")"}) {
    EXPECT_FALSE(lire(refuse).has_value()) << refuse;
  }
}

TEST(Vues, LectureDUneSaisieEntree) {
  const auto lire = [](std::string_view texte) { return lire_saisie_entree(*json::analyser(texte)); };
  const SaisieEntree complete{"P1", "personne", "feminin", {"Léa Fontaine", "Fontaine"}, {"Fontaine"}};
  // Expected when formes_douteuses is left out, in the object form or the array form: the list is
  // then empty. An explicit null for that key is refused instead.
  const SaisieEntree sans_douteuses{"O1", "organisation", "inconnu", {"Morel"}, {}};
  struct Cas {
    std::string_view texte;
    // Decides which branch of the loop applies: a value means the text must be accepted and give
    // exactly this entry, std::nullopt means it must be refused.
    std::optional<SaisieEntree> attendu;
    std::string_view erreur = "";  // début du refus
  };
  // An entry may come as an object or as an array in the order code, categorie, genre, formes,
  // formes_douteuses. The array takes four or five elements; three or six are refused. In an
  // object an unknown key is ignored, but a repeated one is refused, so the parser must not
  // silently merge the two code keys.
  const Cas cas[] = {
      {R"({"code":"P1","categorie":"personne","genre":"feminin","formes":["Léa Fontaine","Fontaine"],)"
       R"("formes_douteuses":["Fontaine"]})",
       complete},
      {R"({"formes":["Morel"],"genre":"inconnu","inconnue":1,"categorie":"organisation","code":"O1"})", sans_douteuses},
      {R"(["P1","personne","feminin",["Léa Fontaine","Fontaine"],["Fontaine"]])", complete},
      {R"(["O1","organisation","inconnu",["Morel"]])", sans_douteuses},
      // Le premier champ manquant dans l'ordre des clés, quel que soit
      // l'ordre de l'objet.
      {R"({"formes":[],"categorie":"personne"})", std::nullopt, "missing field `code`"},
      {R"({"code":"P1","formes":[]})", std::nullopt, "missing field `categorie`"},
      {R"({"code":"P1","categorie":"personne","formes":[]})", std::nullopt, "missing field `genre`"},
      {R"({"code":"P1","categorie":"personne","genre":"inconnu"})", std::nullopt, "missing field `formes`"},
      {R"({"code":"P1","categorie":"personne","genre":"inconnu","formes":[],"formes_douteuses":null})", std::nullopt},
      {R"({"code":"P1","code":"P2","categorie":"personne","genre":"inconnu","formes":[]})", std::nullopt},
      {R"({"code":"P1","categorie":"personne","genre":"inconnu","formes":["a",1]})", std::nullopt},
      {R"(["P1","personne","inconnu",[],[],[]])", std::nullopt},
      {R"(["P1","personne","inconnu"])", std::nullopt},
      {R"("P1")", std::nullopt},
  };
  for (const Cas& c : cas) {
    // Adds the input text to any failure message, since all cases share the same assertions.
    SCOPED_TRACE(c.texte);
    auto lu = lire(c.texte);
    if (c.attendu) {
      ASSERT_TRUE(lu.has_value()) << lu.error();
      EXPECT_EQ(*lu, *c.attendu);
    } else {
      ASSERT_FALSE(lu.has_value());
      // Only the start of the message is compared, so a reader may add detail after the field
      // name.
      EXPECT_TRUE(lu.error().starts_with(c.erreur)) << lu.error();
    }
  }
  // Une forme écrite se relit telle quelle.
  EXPECT_EQ(*lire(json::ecrire_compact(en_json(complete))), complete);
}

}  // namespace
}  // namespace application::vues
