/*
 * Holds the JSON form of a correspondence table to fixed bytes, in both directions, and its
 * validation fingerprint to fixed digests. Two builders in the anonymous namespace each stand
 * beside the byte string their table must serialise to; the first tests write, reread and compare
 * these pairs. The reader then gets tolerant, malformed, truncated and altered texts, and a
 * refusal must come back as an error message with its position, compared word for word. The last
 * tests leave JSON aside and run lists of cases through the pseudonym and form helpers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ingestion/empreinte.hpp"
#include "modele.hpp"

using namespace pseudonymisation::modele;

namespace {

// The same digest stands as a literal at the end of kOctetsComplets, so a change to the content of
// table_complete() has to be carried to both copies as well as to the bytes.
constexpr char kEmpreinteComplete[] = "07fab6e33b7b9e1b8ccb9bca03540f335b2442051c51fbd93ef5633bf895450f";

// Chaque membre facultatif présent, chaque variante de pseudonyme, les
// bornes des entiers et les échappements.
TableCorrespondance table_complete() {
  TableCorrespondance t;
  t.version = 1;
  t.dossier = "dossier-local";
  t.graine = std::numeric_limits<std::uint64_t>::max();
  t.mode = ModeSubstituts::Codes;
  t.decalage_dates_jours = std::numeric_limits<std::int64_t>::min();

  EntreeCorrespondance p1;
  p1.code = "P1";
  p1.categorie = CategorieCorrespondance::Personne;
  p1.genre = Genre::Feminin;
  // Present but empty is not the same as absent: this gives "secteur":"" in the bytes, whereas p2
  // never sets the member and shows no secteur at all.
  p1.secteur = "";
  p1.formes_reelles = {"Élise Martin", "E. Martin"};
  p1.formes_douteuses = {"E. Martin"};
  p1.pseudonyme = Zozudanyme{Zozudanyme::Personne{"Claire", "Dubois"}};
  p1.alias_de = "P2";
  p1.tirages = std::numeric_limits<std::uint32_t>::max();

  EntreeCorrespondance o1;
  o1.code = "O1";
  o1.categorie = CategorieCorrespondance::Organisation;
  o1.genre = Genre::Inconnu;
  o1.secteur = "santé";
  o1.formes_reelles = {"Clinique\t\"Sud\"\x1b\\/\x7f"};
  o1.pseudonyme = Zozudanyme{Zozudanyme::Organisation{"Groupe", "Azur"}};
  o1.tirages = 3;

  // p2 leaves categorie at its default, which the bytes show as personne. Its empty formes_reelles
  // is still written as [], but its empty formes_douteuses is left out.
  EntreeCorrespondance p2;
  p2.code = "P2";
  p2.genre = Genre::Masculin;
  p2.pseudonyme = Zozudanyme{Zozudanyme::Jeton{"[PERSONNE_2]"}};

  t.entrees = {p1, o1, p2};
  t.formes_contestees = {{"Martin", {"P1", "P2"}}, {"Sud", {}}};
  t.derogations = {{"D001-S0003", "compte rendu validé"}};
  // Inserted as P2, O1, P10 but written as O1, P10, P2: the set sorts by character, so P10 comes
  // before P2 because 1 precedes 2.
  for (const char* code : {"P2", "O1", "P10"}) t.substituts_saisis.insert(code);
  t.validee_le = "2024-05-06T07:08:09.123+00:00";
  t.validee_empreinte = kEmpreinteComplete;
  return t;
}

// Compared byte for byte, so member order, the lack of spaces and the omission of unset members
// all count. Adjacent literals are joined with nothing between them, hence the commas at the ends
// of the pieces.
const std::string kOctetsComplets =
    "{\"version\":1,\"dossier\":\"dossier-local\",\"graine\":18446744073709551615,\"mode\":\"codes\","
    "\"decalage_dates_jours\":-9223372036854775808,\"entrees\":["
    "{\"code\":\"P1\",\"categorie\":\"personne\",\"genre\":\"feminin\",\"secteur\":\"\","
    "\"formes_reelles\":[\"Élise Martin\",\"E. Martin\"],\"formes_douteuses\":[\"E. Martin\"],"
    "\"pseudonyme\":{\"Personne\":{\"prenom\":\"Claire\",\"nom\":\"Dubois\"}},\"alias_de\":\"P2\","
    "\"tirages\":4294967295},"
    "{\"code\":\"O1\",\"categorie\":\"organisation\",\"genre\":\"inconnu\",\"secteur\":\"santé\","
    "\"formes_reelles\":[\"Clinique\\t\\\"Sud\\\"\\u001b\\\\/\x7f\"],"
    "\"pseudonyme\":{\"Organisation\":{\"racine\":\"Groupe\",\"suffixe\":\"Azur\"}},\"tirages\":3},"
    "{\"code\":\"P2\",\"categorie\":\"personne\",\"genre\":\"masculin\",\"formes_reelles\":[],"
    "\"pseudonyme\":{\"Jeton\":{\"etiquette\":\"[PERSONNE_2]\"}},\"tirages\":0}],"
    "\"formes_contestees\":[{\"forme\":\"Martin\",\"codes\":[\"P1\",\"P2\"]},{\"forme\":\"Sud\",\"codes\":[]}],"
    "\"derogations\":[{\"segment_id\":\"D001-S0003\",\"motif\":\"compte rendu validé\"}],"
    "\"substituts_saisis\":[\"O1\",\"P10\",\"P2\"],"
    "\"validee_le\":\"2024-05-06T07:08:09.123+00:00\","
    "\"validee_empreinte\":\"07fab6e33b7b9e1b8ccb9bca03540f335b2442051c51fbd93ef5633bf895450f\"}";

TableCorrespondance table_minimale() {
  // Version, seed, mode, date shift, category and gender stay at their defaults, so changing one
  // of those defaults shows up as a difference from kOctetsMinimaux.
  TableCorrespondance t;
  t.dossier = "dossier-local";
  EntreeCorrespondance e;
  e.code = "P1";
  e.formes_reelles = {"Jean"};
  t.entrees = {e};
  return t;
}

// Also reused with " x" appended among the malformed texts: the column 201 expected there is the
// 199 bytes of this string plus two, and moves with its length.
const std::string kOctetsMinimaux =
    "{\"version\":1,\"dossier\":\"dossier-local\",\"graine\":0,\"mode\":\"realistes\",\"decalage_dates_jours\":0,"
    "\"entrees\":[{\"code\":\"P1\",\"categorie\":\"personne\",\"genre\":\"inconnu\",\"formes_reelles\":[\"Jean\"],"
    "\"tirages\":0}]}";

}  // namespace

TEST(TableJson, OctetsFigesDeLaTableComplete) {
  const auto t = table_complete();
  EXPECT_EQ(table_en_json(t), kOctetsComplets);
  auto relue = table_depuis_json(kOctetsComplets);
  // The text after << is evaluated only when the check fails, so error() is not called on a result
  // that holds a table. ASSERT also ends the test before relue is dereferenced.
  ASSERT_TRUE(relue.has_value()) << relue.error();
  EXPECT_EQ(*relue, t);
  // Writing again from the reread table would reveal a loss in reading even if the comparison of
  // the two tables passed over it.
  EXPECT_EQ(table_en_json(*relue), kOctetsComplets);
}

TEST(TableJson, OctetsFigesDeLaTableSansFacultatifs) {
  const auto t = table_minimale();
  EXPECT_EQ(table_en_json(t), kOctetsMinimaux);
  auto relue = table_depuis_json(kOctetsMinimaux);
  ASSERT_TRUE(relue.has_value()) << relue.error();
  EXPECT_EQ(*relue, t);

  // With only dossier set, entrees is still written, as [], while the other empty collections
  // disappear from the text.
  TableCorrespondance vide;
  vide.dossier = "d";
  EXPECT_EQ(table_en_json(vide),
            "{\"version\":1,\"dossier\":\"d\",\"graine\":0,\"mode\":\"realistes\",\"decalage_dates_jours\":0,"
            "\"entrees\":[]}");
  EXPECT_EQ(*table_depuis_json(table_en_json(vide)), vide);
}

TEST(TableJson, EmpreinteDeValidationFigee) {
  auto t = table_complete();
  EXPECT_EQ(t.empreinte_pour_validation(), kEmpreinteComplete);
  EXPECT_EQ(t.empreinte_pour_validation(), *t.validee_empreinte);

  // Les champs de validation n'y entrent pas ; tout le reste y entre.
  auto sans_validation = t;
  sans_validation.invalider_validation();
  EXPECT_FALSE(sans_validation.validee_le.has_value());
  EXPECT_FALSE(sans_validation.validee_empreinte.has_value());
  EXPECT_EQ(sans_validation.empreinte_pour_validation(), kEmpreinteComplete);
  // A second call on an already cleared table must change nothing.
  sans_validation.invalider_validation();
  EXPECT_EQ(sans_validation.empreinte_pour_validation(), kEmpreinteComplete);

  auto permutee = t;
  // Same entries in another order: the fingerprint follows the order of the list.
  std::swap(permutee.entrees[0], permutee.entrees[1]);
  EXPECT_NE(permutee.empreinte_pour_validation(), kEmpreinteComplete);
  auto saisie = t;
  // P3 is not yet in the set, so the content really changes; inserting P2 again would leave both
  // the set and the fingerprint as they were.
  saisie.substituts_saisis.insert("P3");
  EXPECT_NE(saisie.empreinte_pour_validation(), kEmpreinteComplete);
  auto version = t;
  version.version = 2;
  EXPECT_NE(version.empreinte_pour_validation(), kEmpreinteComplete);

  // A fixed digest for a table that was never validated. It rests on default values too, so a new
  // default for version, for example, would alter it.
  EXPECT_EQ(table_minimale().empreinte_pour_validation(),
            "05a2ea9f26cb2987a410e5bd76fd98a20a54955ac75f7bc5d9ec6fc49060df54");
}

TEST(TableJson, LectureTolerante) {
  // Ordre libre, membres inconnus partout, null pour les optionnels,
  // ensemble désordonné et répété, saut de ligne final.
  const std::string texte =
      "{ \"entrees\": [ {\"tirages\": 2, \"inconnu\": {\"x\": [1, 2]}, \"formes_reelles\": [\"A\"],"
      " \"categorie\": \"organisation\", \"code\": \"O1\", \"secteur\": null, \"pseudonyme\": null,"
      " \"alias_de\": null} ],"
      " \"decalage_dates_jours\": -3, \"mode\": \"realistes\", \"graine\": 7, \"dossier\": \"d\","
      " \"version\": 4294967295, \"plus_tard\": true, \"substituts_saisis\": [\"P2\", \"O1\", \"P2\"],"
      " \"formes_contestees\": [{\"codes\": [], \"forme\": \"f\", \"n\": 1}],"
      " \"derogations\": [{\"motif\": \"m\", \"segment_id\": \"s\", \"z\": null}],"
      " \"validee_le\": null, \"validee_empreinte\": null }\n";
  auto t = table_depuis_json(texte);
  ASSERT_TRUE(t.has_value()) << t.error();
  // The highest value a u32 holds is accepted; one more is refused, as the case "version hors
  // plage" shows.
  EXPECT_EQ(t->version, 4294967295u);
  EXPECT_EQ(t->decalage_dates_jours, -3);
  ASSERT_EQ(t->entrees.size(), 1u);
  // The text has no genre, which falls back to Inconnu instead of being an error. The null secteur
  // and pseudonyme below come out as empty optionals.
  EXPECT_EQ(t->entrees[0].genre, Genre::Inconnu);
  EXPECT_EQ(t->entrees[0].tirages, 2u);
  EXPECT_FALSE(t->entrees[0].secteur.has_value());
  EXPECT_FALSE(t->entrees[0].pseudonyme.has_value());
  EXPECT_EQ(t->substituts_saisis, (std::set<std::string>{"O1", "P2"}));
  EXPECT_EQ(t->formes_contestees, (std::vector<FormeContestee>{{"f", {}}}));
  EXPECT_EQ(t->derogations, (std::vector<DerogationSegment>{{"s", "m"}}));
  EXPECT_FALSE(t->validee_le.has_value());

  // The same tolerance one level down, inside a pseudonym variant: age is skipped, and members are
  // matched by name, so nom given first still lands second in Personne{"P", "N"}.
  auto pseudo = table_depuis_json(
      "{\"version\":1,\"dossier\":\"d\",\"graine\":0,\"mode\":\"codes\",\"decalage_dates_jours\":0,\"entrees\":["
      "{\"code\":\"P1\",\"categorie\":\"personne\",\"formes_reelles\":[],"
      "\"pseudonyme\":{\"Personne\":{\"nom\":\"N\",\"age\":3,\"prenom\":\"P\"}}}]}");
  ASSERT_TRUE(pseudo.has_value()) << pseudo.error();
  EXPECT_EQ(pseudo->entrees[0].pseudonyme, (Zozudanyme{Zozudanyme::Personne{"P", "N"}}));
}

TEST(TableJson, LesEntreesMalFormeesSontRefuseesAvecLeurMessage) {
  // With its final comma this prefix is 78 bytes long, and entree_tete reaches 144. The expected
  // columns follow from that: a repeated code adds a comma and "code", 1 + 6 bytes, hence 151. Any
  // change of length here shifts the columns of the cases built on these two strings.
  const std::string tete = "{\"version\":1,\"dossier\":\"d\",\"graine\":0,\"mode\":\"codes\",\"decalage_dates_jours\":0,";
  const std::string entree_tete = tete + "\"entrees\":[{\"code\":\"P1\",\"categorie\":\"personne\",\"formes_reelles\":[]";
  struct Cas {
    std::string nom;
    std::string entree;
    // Columns count bytes from 1. A repeated key is reported at its closing quote, a missing field
    // at the closing brace of the object that lacks it, and a bad number one character after its
    // last digit, because only that character shows where it ends: in {"version":1,"dossier":5}
    // the 5 is byte 24 and the error says 25.
    std::string message;
  };
  // Two overflows give different messages. 18446744073709551616 exceeds u64 and is taken as a
  // floating point number, hence an invalid type; 9223372036854775808 still fits u64, so it stays
  // an integer and is an invalid value for i64.
  const std::vector<Cas> cas = {
      {"clé répétée", "{\"version\":1,\"version\":1}", "duplicate field `version` at line 1 column 22"},
      {"clé répétée dans une entrée", entree_tete + ",\"code\":\"P2\"}]}",
       "duplicate field `code` at line 1 column 151"},
      {"dossier manquant",
       "{\"version\":1,\"graine\":0,\"mode\":\"codes\",\"decalage_dates_jours\":0,\"entrees\":[]}",
       "missing field `dossier` at line 1 column 77"},
      {"entrées manquantes", tete.substr(0, tete.size() - 1) + "}", "missing field `entrees` at line 1 column 78"},
      {"champ de pseudonyme manquant", entree_tete + ",\"pseudonyme\":{\"Personne\":{\"prenom\":\"A\"}}}]}",
       "missing field `nom` at line 1 column 184"},
      {"mauvais type", "{\"version\":1,\"dossier\":5}", "invalid type: integer `5`, expected a string at line 1 column 25"},
      {"null hors optionnel", tete + "\"entrees\":[{\"code\":\"P1\",\"categorie\":\"personne\",\"formes_reelles\":null}]}",
       "invalid type: null, expected a sequence at line 1 column 146"},
      {"tableau au lieu de la table", "[1,\"d\",0,\"codes\",0,[]]",
       "invalid type: sequence, expected struct TableCorrespondance at line 1 column 22"},
      {"version hors plage", "{\"version\":4294967296}",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 22"},
      {"tirages négatif", entree_tete + ",\"tirages\":-1}]}",
       "invalid value: integer `-1`, expected u32 at line 1 column 158"},
      {"graine hors plage", "{\"version\":1,\"dossier\":\"d\",\"graine\":18446744073709551616}",
       "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column 57"},
      {"décalage hors plage",
       "{\"version\":1,\"dossier\":\"d\",\"graine\":0,\"mode\":\"codes\",\"decalage_dates_jours\":9223372036854775808}",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 96"},
      {"fraction dans un entier", "{\"version\":1.0}", "invalid type: floating point `1.0`, expected u32 at line 1 column 15"},
      {"exposant dans un entier", "{\"version\":1,\"dossier\":\"d\",\"graine\":1e3}",
       "invalid type: floating point `1e3`, expected u64 at line 1 column 40"},
      {"mode en capitale", "{\"version\":1,\"dossier\":\"d\",\"graine\":0,\"mode\":\"Codes\"}",
       "unknown variant `Codes`, expected `realistes` or `codes` at line 1 column 52"},
      {"genre inconnu", entree_tete + ",\"genre\":\"femme\"}]}",
       "unknown variant `femme`, expected one of `feminin`, `masculin`, `inconnu` at line 1 column 160"},
      {"pseudonyme à deux membres",
       entree_tete + ",\"pseudonyme\":{\"Personne\":{\"prenom\":\"A\",\"nom\":\"B\"},\"Jeton\":{\"etiquette\":\"[X_1]\"}}}]}",
       "invalid value: map, expected map with a single key at line 1 column 225"},
      {"pseudonyme vide", entree_tete + ",\"pseudonyme\":{}}]}",
       "invalid value: map, expected map with a single key at line 1 column 160"},
      {"variante de pseudonyme inconnue", entree_tete + ",\"pseudonyme\":{\"Code\":{\"etiquette\":\"x\"}}}]}",
       "unknown variant `Code`, expected one of `Personne`, `Organisation`, `Jeton` at line 1 column 184"},
      {"texte tronqué", "{\"version\":1,\"dossier\":\"doss",
       "syntax error while parsing value - invalid string: missing closing quote at line 1 column 28"},
      {"objet tronqué", "{\"version\":1,",
       "syntax error while parsing object key - unexpected end of input; expected string literal at line 1 column 13"},
      {"UTF-8 invalide", "{\"version\":1,\"dossier\":\"\xC3\x28\"}",
       "syntax error while parsing value - invalid string: ill-formed UTF-8 byte at line 1 column 26"},
      {"caractère après la valeur", kOctetsMinimaux + " x",
       "syntax error while parsing value - invalid literal at line 1 column 201"},
      {"entrée vide", "", "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 column 0"},
  };
  for (const auto& c : cas) {
    auto t = table_depuis_json(c.entree);
    // A text accepted by mistake stops the test here, before error() is asked of a result that has
    // none. A wrong message is only recorded, and the loop goes on.
    ASSERT_FALSE(t.has_value()) << c.nom;
    EXPECT_EQ(t.error(), c.message) << c.nom;
  }
}

TEST(TableJson, AucunPrefixeNiOctetAlterneNePlanteLaLecture) {
  // Chaque préfixe strict est refusé ; chaque octet remplacé lit ou échoue
  // sans planter.
  for (std::size_t n = 0; n < kOctetsComplets.size(); ++n) {
    // n stops at size() - 1, so the final brace is missing from each prefix and the outer object
    // never closes.
    EXPECT_FALSE(table_depuis_json(std::string_view(kOctetsComplets).substr(0, n)).has_value()) << n;
  }
  for (std::size_t i = 0; i < kOctetsComplets.size(); ++i) {
    // No verdict is asserted because some changes keep the text valid: 9 over the 1 of version
    // reads as version 9, while 9 over the first digit of graine goes beyond u64. The byte 0xff
    // cannot occur in valid UTF-8.
    for (char c : {'\0', '"', '}', '\xff', '9'}) {
      // A fresh copy each time, so that exactly one position is altered.
      std::string altere = kOctetsComplets;
      altere[i] = c;
      (void)table_depuis_json(altere);
    }
  }
}

TEST(Zozudanyme, Complet) {
  struct Cas {
    Zozudanyme z;
    std::string attendu;
  };
  const Cas cas[] = {
      {{Zozudanyme::Personne{"Claire", "Dubois"}}, "Claire Dubois"},
      {{Zozudanyme::Personne{" \u00a0", " Dubois\u202f"}}, "Dubois"},
      {{Zozudanyme::Personne{"", "\t"}}, ""},
      {{Zozudanyme::Personne{"Anne  Marie", "Lo"}}, "Anne  Marie Lo"},
      {{Zozudanyme::Organisation{"Groupe", "Azur"}}, "Groupe Azur"},
      {{Zozudanyme::Jeton{" [PERSONNE_1] "}}, " [PERSONNE_1] "},
  };
  for (const auto& c : cas) EXPECT_EQ(c.z.complet(), c.attendu) << c.attendu;
}

TEST(Zozudanyme, RangDEtiquette) {
  struct Cas {
    std::string texte;
    std::optional<std::uint64_t> attendu;
  };
  // The label must open the text, but what follows its closing bracket is ignored, so the second
  // case gives 3 and not 9. The limit bears on the value, not on the number of digits: a long run
  // of zeros before a 1 reads as 1, while 18446744073709551616, one above the u64 maximum, gives
  // nothing.
  const Cas cas[] = {
      {"[PERSONNE_007]", 7},
      {"[PERSONNE_3] et la suite [PERSONNE_9]", 3},
      {"[PERSONNE_18446744073709551615]", std::numeric_limits<std::uint64_t>::max()},
      {"[PERSONNE_000000000000000000000000001]", 1},
      {"[PERSONNE_18446744073709551616]", std::nullopt},
      {"[PERSONNE_123456789012345678901]", std::nullopt},
      {"[PERSONNE_]", std::nullopt},
      {"[PERSONNE_12", std::nullopt},
      {"[PERSONNE_1a]", std::nullopt},
      {"[personne_3]", std::nullopt},
      {"[PERSONNE_+3]", std::nullopt},
      {"[PERSONNE3]", std::nullopt},
      {" [PERSONNE_3]", std::nullopt},
      {"[ORGANISATION_3]", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(Zozudanyme::rang_d_etiquette("PERSONNE", c.texte), c.attendu) << c.texte;
  EXPECT_EQ(Zozudanyme::rang_d_etiquette("INCONNU", "[INCONNU_14]"), 14u);
}

TEST(Zozudanyme, PremiereEtiquetteDans) {
  struct Cas {
    std::string texte;
    std::optional<std::string> attendu;
  };
  // One letter before the underscore is not enough, so [A_1] is passed over for [AB_2]. After a
  // false start the search resumes at the next bracket, as in [[AB_3]. In the first case without a
  // result, each candidate breaks one condition: lower case, accented capital, second underscore,
  // no digit, no closing bracket.
  const Cas cas[] = {
      {"voir [A_1] puis [AB_2] fin", "[AB_2]"},
      {"[[AB_3]", "[AB_3]"},
      {"[PERSONNE_2] et [INCONNU_14]", "[PERSONNE_2]"},
      {"[Personne_2] [ÉTAT_1] [AB_C_1] [AB_] [AB_1", std::nullopt},
      {"rien ici", std::nullopt},
      {"", std::nullopt},
      {"é[XY_09]", "[XY_09]"},
  };
  for (const auto& c : cas) {
    // The result is a view into c.texte, which must outlive it; a temporary string passed here
    // would leave it dangling.
    auto trouvee = Zozudanyme::premiere_etiquette_dans(c.texte);
    // Presence is compared first, so that c.attendu is not dereferenced below when it is empty.
    ASSERT_EQ(trouvee.has_value(), c.attendu.has_value()) << c.texte;
    if (trouvee) {
      EXPECT_EQ(*trouvee, *c.attendu);
      // La vue pointe dans le texte donné.
      EXPECT_GE(trouvee->data(), c.texte.data());
      EXPECT_LE(trouvee->data() + trouvee->size(), c.texte.data() + c.texte.size());
    }
  }
}

TEST(Formes, EstDouteuseParmi) {
  struct Cas {
    std::vector<std::string> formes;
    std::vector<std::string> douteuses;
    std::string forme;
    bool attendu;
  };
  // The cases fit a count made on trimmed text: a form is doubtful when the doubtful list holds it
  // at least once and no fewer times than formes does. Martin twice against once gives false,
  // twice against twice gives true, and absent from formes against once gives true. Case matters:
  // martin does not count for Martin.
  const Cas cas[] = {
      {{"Martin"}, {"Martin"}, "Martin", true},
      {{"Martin", " Martin "}, {"Martin"}, "Martin", false},
      {{"Martin"}, {}, "Martin", false},
      {{}, {"Martin"}, "Martin", true},
      {{"Martin\u00a0"}, {" Martin"}, "\tMartin ", true},
      {{"Martin"}, {"martin"}, "Martin", false},
      {{"Martin", "Martin"}, {"Martin", "Martin"}, "Martin", true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(forme_est_douteuse_parmi(c.formes, c.douteuses, c.forme), c.attendu) << c.forme;
  }
}

TEST(Formes, JoindreNonVides) {
  // The two blank parts leave no extra space behind, and the double space in "b  c" stays because
  // only the ends of a part are trimmed.
  const std::string_view parties[] = {"  a ", "", " \u202f", "b  c"};
  EXPECT_EQ(joindre_non_vides(parties), "a b  c");
  EXPECT_EQ(joindre_non_vides({}), "");
}
