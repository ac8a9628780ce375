/*
 * Checks the folder of copies that goes with a treated file or directory: where it is placed, how
 * its table is found again from any related path, and what is stored in it. The functions take the
 * path of table.chiffree and reach the pairs, the numbered list of copies and the hint as its
 * neighbours. The table and both lists are encrypted under a trimmed phrase, while the hint is
 * plain text. Lists are read, merged or numbered in memory, then written back whole. The tests
 * share the process-wide cache of derived keys, which one of them empties in order to count
 * derivations.
 */
#include "paquet.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "pseudonymisation/src/correspondance/conteneurs.hpp"
#include "soutien/dossier_temporaire.hpp"

namespace application::paquet {
namespace {

namespace correspondance = pseudonymisation::correspondance;
using essais::DossierTemporaire;
using essais::ecrire_fichier;
using essais::lire_fichier;

// Chaque Argon2id coûte 19 Mio et deux passes : une seule phrase pour tout
// le fichier, dont les clés restent dans le cache du processus.
constexpr std::string_view kPhrase = "cheval correct agrafe pile";
// Reply expected for a phrase that is blank once trimmed. The tests compare it whole, so the
// wording has to change on both sides together.
constexpr std::string_view kPhraseAbsente = "indiquez la clé de restitution.";

// Builds the same table at each call, with fixed seed and date, so that a table read back can be
// compared with a fresh call. The empreinte is computed from the table itself and comes last, once
// the entries are in place.
TableCorrespondance table_exemple() {
  TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 7;
  pseudonymisation::modele::EntreeCorrespondance p1;
  p1.code = "P1";
  p1.formes_reelles = {"Élise Martin"};
  p1.pseudonyme = pseudonymisation::modele::Zozudanyme{pseudonymisation::modele::Zozudanyme::Personne{"Claire", "Dubois"}};
  t.entrees = {p1};
  t.validee_le = "2026-01-02T03:04:05Z";
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

// Googletest makes a new fixture for each test, so each one works in its own temporary directory
// and sees no file of the others. Names given to d and fichier are relative to it.
class Paquet : public ::testing::Test {
 protected:
  fs::path d(std::string_view nom) const { return tmp_ / nom; }
  // Creates the parent directories first, so a test can name a nested file directly. The default
  // content is enough where only paths matter: a table.chiffree holding "x" can be located but is
  // not meant to be decrypted.
  void fichier(std::string_view nom, std::string_view contenu = "x") const {
    fs::create_directories(d(nom).parent_path());
    ecrire_fichier(d(nom), contenu);
  }
  DossierTemporaire tmp_{"paquet"};
};

TEST_F(Paquet, NomEtPlaceDuDossierDesCopies) {
  fichier("b/rapport.docx");
  fichier("b/archive.tar.gz");
  fichier("b/ .txt");
  fs::create_directories(d("archives.2024"));
  fs::create_directories(d("Dossier X"));
  // For a file, the folder goes beside it and the last extension is dropped, so archive.tar.gz
  // gives archive.tar_fichiers_zozuda. For a directory it goes inside, so b gives
  // b/b_fichiers_zozuda. A blank stem, or the root, which has no name, falls back on "dossier". A
  // bare file name gets ./ as parent. In the last case the literal is cut in two because b is a
  // hexadecimal digit and would otherwise be taken into the \xff escape.
  struct Cas {
    fs::path chemin;
    fs::path attendu;
  } cas[] = {
      {d("b/rapport.docx"), d("b/rapport_fichiers_zozuda")},
      {d("b/archive.tar.gz"), d("b/archive.tar_fichiers_zozuda")},
      {d("b/ .txt"), d("b/dossier_fichiers_zozuda")},
      {d("b"), d("b/b_fichiers_zozuda")},
      {d("Dossier X"), d("Dossier X/Dossier X_fichiers_zozuda")},
      // Un dossier existant au nom pointé garde son nom entier ; absent, c'est
      // un fichier.
      {d("archives.2024"), d("archives.2024/archives.2024_fichiers_zozuda")},
      {d("absent/archives.2024"), d("absent/archives_fichiers_zozuda")},
      // Absents : avec extension un fichier, sans extension un dossier.
      {d("neuf/rapport.docx"), d("neuf/rapport_fichiers_zozuda")},
      {d("neuf/sans"), d("neuf/sans/sans_fichiers_zozuda")},
      {"rapport.docx", "./rapport_fichiers_zozuda"},
      {"/", "/dossier_fichiers_zozuda"},
      {fs::path("a\xff" "b.txt"), "./a\xef\xbf\xbd" "b_fichiers_zozuda"},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(dossier_paquet(chemin), attendu) << chemin;
  EXPECT_EQ(nom_dossier_paquet(d("Rapport final.docx")), "Rapport final_fichiers_zozuda");
}

TEST_F(Paquet, EstDansPaquetNeRegardeQueLeParentDirect) {
  // None of these paths is created: the answer comes from the text of the path. The parent's name
  // must end in _fichiers_zozuda, and that suffix alone is enough, but without its leading
  // underscore it is not. A parent name outside UTF-8 is refused even though its ending matches.
  const std::pair<fs::path, bool> cas[] = {
      {"x/rapport_fichiers_zozuda/1.docx", true},
      {"x/_fichiers_zozuda/1.docx", true},
      {"x/fichiers_zozuda/1.docx", false},
      {"x/rapport_fichiers_zozuda/sous/1.docx", false},
      {"1.docx", false},
      {fs::path("x/r\xff_fichiers_zozuda/1.docx"), false},
  };
  for (const auto& [chemin, attendu] : cas) EXPECT_EQ(est_dans_paquet(chemin), attendu) << chemin;
}

TEST_F(Paquet, TrouverLaTableDUnFichierOuDUnDossierTraite) {
  // Un fichier traité, et un dossier traité.
  fichier("f/rapport.docx");
  // The table of a treated file lies in a folder named after the file, here rapport; that of a
  // treated directory, as with g below, lies in a folder named after the directory and placed
  // inside it.
  fichier("f/rapport_fichiers_zozuda/table.chiffree");
  fichier("f/rapport_fichiers_zozuda/1.docx");
  fichier("g/note.txt");
  fichier("g/g_fichiers_zozuda/table.chiffree");
  fichier("g/g_fichiers_zozuda/1.docx");
  const fs::path table_f = d("f/rapport_fichiers_zozuda/table.chiffree");
  const fs::path table_g = d("g/g_fichiers_zozuda/table.chiffree");
  // Three ways to designate each table: the source, its folder of copies, or one copy in that
  // folder.
  const std::pair<fs::path, fs::path> trouvees[] = {
      {d("f/rapport.docx"), table_f},
      {d("f/rapport_fichiers_zozuda"), table_f},
      {d("f/rapport_fichiers_zozuda/1.docx"), table_f},
      {d("g"), table_g},
      {d("g/g_fichiers_zozuda"), table_g},
      {d("g/g_fichiers_zozuda/1.docx"), table_g},
  };
  // Both lookups must agree when there is a table. table_si_presente wraps an optional in an
  // expected, so it is unwrapped twice: first for the error, then for the presence.
  for (const auto& [designe, attendu] : trouvees) {
    auto t = trouver_table_paquet(designe);
    ASSERT_TRUE(t) << designe << " : " << t.error();
    EXPECT_EQ(*t, attendu);
    auto presente = table_si_presente(designe);
    ASSERT_TRUE(presente && *presente) << designe;
    EXPECT_EQ(**presente, attendu);
  }
  // Un fichier d'un dossier traité n'a pas de dossier à lui.
  EXPECT_EQ(trouver_table_paquet(d("g/note.txt")), std::unexpected(std::string(kAucuneTable)));
  // Here table_si_presente succeeds with nothing, even for a path that does not exist, whereas
  // trouver_table_paquet makes an error of it. Directory f has no table of its own: the one below
  // it belongs to rapport.docx.
  for (const fs::path& sans_table : {d("g/note.txt"), d("absent.docx"), d("f")}) {
    auto presente = table_si_presente(sans_table);
    ASSERT_TRUE(presente) << presente.error();
    EXPECT_EQ(*presente, std::nullopt) << sans_table;
  }
  EXPECT_EQ(trouver_table_paquet(d("absent.docx")),
            std::unexpected("chemin introuvable : " + d("absent.docx").string()));

  // Deux écritures d'une même table comptent une fois : par un lien (le
  // dossier des copies de k est k lui-même), par un chemin relatif.
  fichier("k/table.chiffree");
  // The link makes k/table.chiffree and k/k_fichiers_zozuda/table.chiffree two spellings of one
  // file. Counted as two, they would give the ambiguity error tested further down.
  fs::create_directory_symlink(d("k"), d("k/k_fichiers_zozuda"));
  EXPECT_EQ(trouver_table_paquet(d("k")), d("k/table.chiffree"));
  const fs::path courant = fs::current_path();
  // The current directory belongs to the whole process, so it is put back right after the call,
  // before an assertion can leave the test. The relative path given must still lead to the
  // absolute table path.
  fs::current_path(d("g"));
  auto relative = trouver_table_paquet("g_fichiers_zozuda/1.docx");
  fs::current_path(courant);
  ASSERT_TRUE(relative) << relative.error();
  EXPECT_EQ(*relative, table_g);

  // Le fichier dans un dossier qui a sa table, et le dossier nommé d'après lui
  // qui en a une autre : ambigu.
  fichier("h/contrat.docx");
  fichier("h/table.chiffree");
  fichier("h/contrat_fichiers_zozuda/table.chiffree");
  const std::string ambigu =
      "plusieurs dossiers de copies se présentent — désignez celui des copies, pas un parent ambigu.";
  // With two distinct tables in reach, neither is chosen. table_si_presente reports it as an error
  // as well, since an ambiguity is not an absence.
  EXPECT_EQ(trouver_table_paquet(d("h/contrat.docx")), std::unexpected(ambigu));
  EXPECT_EQ(table_si_presente(d("h/contrat.docx")).error(), ambigu);
}

// Both entries are trimmed before they are compared, and case counts. The no-break space U+00A0 is
// trimmed like an ordinary blank, so two such entries are a missing phrase and not a match. A
// blank second entry facing a filled first one is reported as a difference.
TEST_F(Paquet, PhrasesConcordent) {
  EXPECT_TRUE(phrases_concordent(" une phrase ", "une phrase\t"));
  EXPECT_EQ(phrases_concordent(" \u00a0", " \u00a0"), std::unexpected(std::string(kPhraseAbsente)));
  const std::string differentes = "les deux saisies ne sont pas identiques. Retapez-les.";
  EXPECT_EQ(phrases_concordent("une phrase", "Une phrase"), std::unexpected(differentes));
  EXPECT_EQ(phrases_concordent("une phrase", "  "), std::unexpected(differentes));
}

TEST_F(Paquet, TableEtListesSousLaPhraseRognee) {
  const fs::path table = d("r/r_fichiers_zozuda/table.chiffree");
  // Listes absentes : vides, même sous une mauvaise phrase.
  EXPECT_EQ(lire_paires_paquet(table, "mauvaise"), std::vector<Paire>{});
  EXPECT_EQ(lire_fichiers_paquet(table, "mauvaise"), std::vector<FichierNumerote>{});

  // The folder r/r_fichiers_zozuda does not exist yet, so this first write has to create it.
  ASSERT_TRUE(ecrire_table_paquet(table, table_exemple(), kPhrase));
  const std::vector<Paire> paires = {{"Claire Dubois", "Élise Martin", "P1"}, {"06 00 00 00 01", "06 12 34 56 78", "tel"}};
  // Number 5 after 1 shows that gaps are kept. The second name holds a backslash followed by a
  // double quote, two characters that JSON must escape, so it has to come back unchanged from the
  // round trip.
  const std::vector<FichierNumerote> fichiers = {{1, "Contrat « final ».docx"}, {5, "b\\\"c"}};
  ASSERT_TRUE(ecrire_paires_paquet(table, paires, kPhrase));
  ASSERT_TRUE(ecrire_fichiers_paquet(table, fichiers, kPhrase));

  // Une phrase tapée avec des blancs autour ouvre les mêmes fichiers.
  const std::string entouree = "  " + std::string(kPhrase) + " \n";
  auto relue = lire_table_paquet(table, entouree);
  ASSERT_TRUE(relue) << relue.error();
  EXPECT_EQ(*relue, table_exemple());
  EXPECT_EQ(lire_paires_paquet(table, entouree), paires);
  EXPECT_EQ(lire_fichiers_paquet(table, entouree), fichiers);

  // One message covers both a wrong key and an altered file. The table's refusal is compared
  // whole, that of the pairs only on its common part.
  const std::string refus = "chiffrement de la table de correspondance : déchiffrement refusé (mauvaise clé ou fichier altéré)";
  EXPECT_EQ(lire_table_paquet(table, "mauvaise"), std::unexpected(refus));
  auto paires_refusees = lire_paires_paquet(table, "mauvaise");
  ASSERT_FALSE(paires_refusees);
  EXPECT_NE(paires_refusees.error().find("déchiffrement refusé"), std::string::npos);
  // With nothing left after trimming, the reply is the one for a missing phrase, not the
  // decryption refusal, although the table does exist. The write takes another path on purpose, to
  // show that its folder is not created.
  for (std::string_view blanche : {"", " \t"}) {
    EXPECT_EQ(lire_table_paquet(table, blanche), std::unexpected(std::string(kPhraseAbsente)));
    EXPECT_EQ(ecrire_paires_paquet(d("autre/table.chiffree"), paires, blanche),
              std::unexpected(std::string(kPhraseAbsente)));
  }
  EXPECT_FALSE(fs::exists(d("autre"))) << "une phrase blanche ne touche à rien";
}

TEST_F(Paquet, FormesEnClairDesListes) {
  EXPECT_EQ(paires_en_json(std::vector<Paire>{{"Zoé \"Z\"", "a\\b\x01", "P1"}}),
            "[[\"Zoé \\\"Z\\\"\",\"a\\\\b\\u0001\",\"P1\"]]");
  EXPECT_EQ(fichiers_en_json(std::vector<FichierNumerote>{{3, "Note été.txt"}}),
            R"([{"indice":3,"source":"Note été.txt"}])");

  // An entry may be an object or an array of exactly two values, and unknown keys are ignored. A
  // repeated or missing key, a third value, or a second document after the first make the whole
  // list unreadable. The number must fit in 32 unsigned bits: 4294967296 is one too many and -1 is
  // below the range.
  const std::pair<std::string_view, std::optional<std::vector<FichierNumerote>>> fichiers[] = {
      {R"( [{"indice":1,"source":"a.txt","autre":true},[2,"b.pdf"]] )",
       std::vector<FichierNumerote>{{1, "a.txt"}, {2, "b.pdf"}}},
      {"[]", std::vector<FichierNumerote>{}},
      {R"([{"indice":1,"indice":2,"source":"a"}])", std::nullopt},
      {R"([{"source":"a"}])", std::nullopt},
      {R"([{"indice":4294967296,"source":"a"}])", std::nullopt},
      {R"([{"indice":-1,"source":"a"}])", std::nullopt},
      {R"([[1]])", std::nullopt},
      {R"([[1,"a",3]])", std::nullopt},
      {R"([] [])", std::nullopt},
      {R"({"indice":1})", std::nullopt},
      // Une note de copie mal formée vaut une note absente : la copie sera refaite.
      {R"([{"indice":1,"source":"a","copie":{"taille_source":"3"}}])", std::vector<FichierNumerote>{{1, "a"}}},
      {R"([{"indice":1,"source":"a","copie":[1]}])", std::vector<FichierNumerote>{{1, "a"}}},
  };
  for (const auto& [texte, attendu] : fichiers) EXPECT_EQ(fichiers_depuis_json(texte), attendu) << texte;

  // La note d'une copie faite va et revient telle quelle ; une liste écrite
  // avant les notes se lit sans elles.
  const std::vector<FichierNumerote> notee{
      {1, "a.txt",
       CopieFaite{12, std::string(64, 'a'), std::string(64, 'b'), {{"1.docx", "c"}, {"1.md", "d"}}, true, 2, {"santé"}, 40,
                  {"2 commentaires non repris"}}},
      {2, "b.txt"}};
  // The first entry carries a note and the second none, so the round trip covers both forms in one
  // list.
  EXPECT_EQ(fichiers_depuis_json(fichiers_en_json(notee)), notee);
  auto ancienne = fichiers_depuis_json(R"([{"indice":1,"source":"a.txt"}])");
  ASSERT_TRUE(ancienne.has_value());
  EXPECT_FALSE(ancienne->front().copie.has_value());

  // Each pair needs exactly three strings, and the outer value must be an array: two, four, or a
  // number in third place are refused.
  const std::pair<std::string_view, bool> paires[] = {
      {R"([["a","b","c"]])", true}, {R"([["a","b"]])", false}, {R"([["a","b","c","d"]])", false},
      {R"([["a","b",1]])", false},  {R"(["a"])", false},       {R"({})", false},
  };
  for (const auto& [texte, lisible] : paires) EXPECT_EQ(paires_depuis_json(texte).has_value(), lisible) << texte;
}

TEST_F(Paquet, ListeIllisibleApresDechiffrement) {
  // The table itself is never written in this test. Its path only serves to find the two lists
  // beside it.
  const fs::path table = d("i/table.chiffree");
  fs::create_directories(d("i"));
  // The lists are encrypted through the lower layer, past the functions that would write a correct
  // form. The phrase is right, so decryption succeeds and the reading fails on the content alone;
  // the message must then speak of the schema and not of a wrong key.
  ASSERT_TRUE(correspondance::sauvegarder_octets_avec_phrase(d("i/paires.chiffree"), R"([["a","b"]])", kPhrase));
  ASSERT_TRUE(correspondance::sauvegarder_octets_avec_phrase(d("i/fichiers.chiffree"), R"({})", kPhrase));
  EXPECT_EQ(lire_paires_paquet(table, kPhrase),
            std::unexpected(std::string("paires de retour illisibles (schéma incompatible — versions à vérifier)")));
  EXPECT_EQ(lire_fichiers_paquet(table, kPhrase),
            std::unexpected(
                std::string("correspondance des copies illisible (schéma incompatible — versions à vérifier)")));
}

TEST_F(Paquet, DixReecrituresDesListesCoutentUnArgon2idParFichier) {
  const fs::path table = d("lot/lot_fichiers_zozuda/table.chiffree");
  // Other tests in the process use the same phrase, and keys already in the cache would hide
  // derivations. The counter is not assumed to be at zero, so its value is noted and only the
  // difference is compared.
  correspondance::interne::oublier_cles_derivees();
  const auto depart = correspondance::interne::derivations_calculees();
  std::vector<Paire> paires;
  std::vector<FichierNumerote> fichiers;
  // In the first round both files are missing and read as empty lists. From the second on, each
  // round decrypts and rewrites the two files left by the one before.
  for (std::uint32_t i = 1; i <= 10; ++i) {
    // Comme le lot : relire, fusionner ou numéroter, réécrire.
    auto gardees = lire_paires_paquet(table, kPhrase);
    ASSERT_TRUE(gardees) << gardees.error();
    const std::vector<Paire> nouvelle = {{"Sub" + std::to_string(i), "Réel" + std::to_string(i), "P" + std::to_string(i)}};
    auto fusion = fusionner_paires(*gardees, nouvelle);
    ASSERT_TRUE(ecrire_paires_paquet(table, fusion, kPhrase));
    auto lus = lire_fichiers_paquet(table, kPhrase);
    ASSERT_TRUE(lus) << lus.error();
    auto numero = attribuer_indice(std::move(*lus), "source" + std::to_string(i) + ".txt");
    ASSERT_TRUE(numero);
    // Each source name is new, so the number follows the round: 1 for source1.txt, 10 for
    // source10.txt.
    EXPECT_EQ(numero->first, i);
    ASSERT_TRUE(ecrire_fichiers_paquet(table, numero->second, kPhrase));
    // Kept in clear from the last round, for comparison with what the files hold once the loop is
    // over.
    paires = std::move(fusion);
    fichiers = std::move(numero->second);
  }
  // Ten rounds make 20 writes and 18 reads of existing files, yet only two derivations: one for
  // paires.chiffree, one for fichiers.chiffree. A new derivation at each write would already give
  // 20.
  EXPECT_EQ(correspondance::interne::derivations_calculees(), depart + 2);
  EXPECT_EQ(lire_paires_paquet(table, kPhrase), paires);
  EXPECT_EQ(lire_fichiers_paquet(table, kPhrase), fichiers);
}

// La liste des copies gardée déchiffrée vaut tant que le fichier est celui
// qu'elle a lu ou écrit, pour la même table et la même clé ; un fichier
// remplacé depuis, même par une liste de même taille, se relit.
TEST_F(Paquet, ListeDesCopiesGardeeTantQueLeFichierEstLeSien) {
  const fs::path table = d("g/g_fichiers_zozuda/table.chiffree");
  const fs::path autre_table = d("h/h_fichiers_zozuda/table.chiffree");
  const std::vector<FichierNumerote> une = {{1, "a.txt"}};
  // Same number and a name of the same length as in the first list, so the size of the content
  // cannot reveal the replacement.
  const std::vector<FichierNumerote> meme_taille = {{1, "b.txt"}};
  ASSERT_TRUE(ecrire_fichiers_paquet(table, une, kPhrase));
  ASSERT_TRUE(ecrire_fichiers_paquet(autre_table, une, kPhrase));
  auto lue = lire_liste_des_copies(table, kPhrase);
  ASSERT_TRUE(lue) << lue.error();
  EXPECT_EQ(lue->fichiers, une);
  const struct {
    const char* quoi;
    // Each step changes either the list in memory or the file on disk. The return type must be
    // void because ASSERT_TRUE, used in one of the steps, returns without a value; a failure there
    // leaves the step and not the test.
    std::function<void(ListeDesCopies&)> faire;
    bool valable;
  } cas[] = {
      {"rien de changé", [](ListeDesCopies&) {}, true},
      {"autre table", [&](ListeDesCopies& l) { l.chemin_table = autre_table; }, false},
      {"autre clé", [](ListeDesCopies& l) { l.phrase = "autre clé de restitution"; }, false},
      {"remplacée d'une liste de même taille",
       [&](ListeDesCopies&) { ASSERT_TRUE(ecrire_fichiers_paquet(table, meme_taille, kPhrase)); }, false},
      {"retirée", [&](ListeDesCopies&) { fs::remove(d("g/g_fichiers_zozuda/fichiers.chiffree")); }, false},
  };
  for (const auto& c : cas) {
    // The file is put back at each round, since the last cases replace or delete it, and the list
    // is read again so that it matches the disk before the step acts.
    ASSERT_TRUE(ecrire_fichiers_paquet(table, une, kPhrase));
    auto l = lire_liste_des_copies(table, kPhrase);
    ASSERT_TRUE(l) << l.error();
    c.faire(*l);
    EXPECT_EQ(liste_encore_valable(*l, table, kPhrase), c.valable) << c.quoi;
  }

  // Ce que la liste écrit, elle le tient : la note suivante ne relit rien.
  auto l = lire_liste_des_copies(table, kPhrase);
  ASSERT_TRUE(l) << l.error();
  // The list is changed in memory and then written from the same object. After that write it must
  // count as up to date without being read again.
  l->fichiers.push_back({2, "c.txt"});
  ASSERT_TRUE(ecrire_liste_des_copies(*l));
  EXPECT_TRUE(liste_encore_valable(*l, table, kPhrase));
  EXPECT_EQ(lire_fichiers_paquet(table, kPhrase), l->fichiers);
  // Une écriture manquée ne vaut pour aucun fichier.
  fs::remove(d("g/g_fichiers_zozuda/fichiers.chiffree"));
  // A directory that is not empty takes the place of the file, so the replacement cannot succeed.
  // The list, with its third entry in memory only, must then stop being valid.
  fs::create_directories(d("g/g_fichiers_zozuda/fichiers.chiffree/plein"));
  l->fichiers.push_back({3, "d.txt"});
  EXPECT_FALSE(ecrire_liste_des_copies(*l));
  EXPECT_FALSE(liste_encore_valable(*l, table, kPhrase));
  // Sans fichier, une liste vide, qui vaut tant qu'il manque.
  auto vide = lire_liste_des_copies(autre_table.parent_path() / "x" / "table.chiffree", kPhrase);
  ASSERT_TRUE(vide) << vide.error();
  // Neither the file nor its directory x exists. That is a success with an empty list, and the
  // absence is itself the state against which the list stays valid.
  EXPECT_TRUE(vide->fichiers.empty());
  EXPECT_TRUE(liste_encore_valable(*vide, autre_table.parent_path() / "x" / "table.chiffree", kPhrase));
}

TEST_F(Paquet, FusionGardeLOrdreEtChaqueValeurDUnSubstitut) {
  const Paire a{"A", "a", "P1"}, b{"B", "b", "P2"}, c{"C", "c", "P3"};
  // Pairs already kept come first, in their order, then the new ones that are not yet there. From
  // {a, b} and {b, c, c}, b is skipped and c is added once. The next line shows that a duplicate
  // already in the kept list is not removed.
  EXPECT_EQ(fusionner_paires(std::vector{a, b}, std::vector{b, c, c}), (std::vector{a, b, c}));
  EXPECT_EQ(fusionner_paires(std::vector{a, a}, std::vector<Paire>{}), (std::vector{a, a}));
  // Même substitut, codes différents mais même réel : gardés tous les deux.
  const Paire a_autre_code{"A", "a", "O1"};
  // Two pairs are the same only if substitute, real value and code are all equal.
  EXPECT_EQ(fusionner_paires(std::vector{a}, std::vector{a_autre_code}), (std::vector{a, a_autre_code}));

  // Un substitut pour deux valeurs réelles ne bloque jamais le dossier :
  // les deux paires restent, la restitution les départage ou les laisse.
  const std::vector<Paire> deux_valeurs[] = {
      {{"Noravel", "Dupuis", "P1|P2"}, {"Noravel", "S. Dupuis", "P1"}},
      {{"Noravel", "S. Dupuis", "P1"}, {"Noravel", "M. Dupuis", "P2"}},
      {{"Claire", "Élise", "P1"}, {"Claire", "Nathalie", "P2"}},
      {{"Claire", "Élise", "P1|P2"}, {"Claire", "Nathalie", "P2"}},
      {{"06 00 00 00 01", "06 12 34 56 78", "tel"}, {"06 00 00 00 01", "06 99 99 99 99", "tel"}},
      {{"Paul Roy", "Jean Dupont", "P1|P2"}, {"Paul Roy", "Marc Durand", "P3|P4"}},
      {{"x@y.fr", "a@b.fr", "mail"}, {"x@y.fr", "c@d.fr", "mail"}},
  };
  // Each case is tried in two ways: the second pair joins a list that already holds the first,
  // then both arrive together in an empty list. Neither way may drop one or change the order.
  for (const auto& paires : deux_valeurs) {
    EXPECT_EQ(fusionner_paires(std::vector{paires[0]}, std::vector{paires[1]}), paires) << paires[1].reel;
    EXPECT_EQ(fusionner_paires(std::vector<Paire>{}, paires), paires) << paires[1].reel;
  }
}

TEST_F(Paquet, Numerotation) {
  auto vide = attribuer_indice({}, "a.txt");
  ASSERT_TRUE(vide);
  EXPECT_EQ(vide->first, 1u);
  EXPECT_EQ(vide->second, (std::vector<FichierNumerote>{{1, "a.txt"}}));

  // A new source gets the highest number plus one, here 5 + 1 = 6, and the gap from 2 to 4 is not
  // filled. A source already listed keeps its number and the list comes back unchanged, so copies
  // named by number keep pointing to the same source.
  const std::vector<FichierNumerote> trouee = {{1, "a.txt"}, {5, "b.txt"}};
  auto nouveau = attribuer_indice(trouee, "c.txt");
  EXPECT_EQ(nouveau->first, 6u);
  EXPECT_EQ(nouveau->second.back(), (FichierNumerote{6, "c.txt"}));
  auto connu = attribuer_indice(trouee, "b.txt");
  EXPECT_EQ(connu->first, 5u);
  EXPECT_EQ(connu->second, trouee);
  EXPECT_EQ(attribuer_indice(trouee, "B.txt")->first, 6u) << "la casse compte";
  // 4294967295 is the largest 32-bit number. It has no successor, so the result is an error and
  // not a return to 0.
  EXPECT_FALSE(attribuer_indice({{4294967295u, "z"}}, "y"));
}

TEST_F(Paquet, Indice) {
  const fs::path table = d("x/table.chiffree");
  EXPECT_EQ(lire_indice(table), std::nullopt);
  // Directory x does not exist yet and is created by this write. The hint is trimmed before it is
  // stored, and it can be read from the file as plain text.
  ASSERT_TRUE(ecrire_indice(table, "  le nom du chat \n"));
  EXPECT_EQ(lire_fichier(d("x/indice.txt")), "le nom du chat");
  EXPECT_EQ(lire_indice(table), "le nom du chat");
  // A blank hint deletes the file instead of leaving an empty one. The same request succeeds again
  // just after, when there is nothing left to delete.
  ASSERT_TRUE(ecrire_indice(table, " \t "));
  EXPECT_FALSE(fs::exists(d("x/indice.txt")));
  ASSERT_TRUE(ecrire_indice(table, ""));
  EXPECT_FALSE(fs::exists(d("x/indice.txt")));
  // Written directly, past ecrire_indice, to check that reading holds up by itself: blank content
  // or bytes outside UTF-8 count as no hint, with no error raised.
  ecrire_fichier(d("x/indice.txt"), "  \n");
  EXPECT_EQ(lire_indice(table), std::nullopt);
  ecrire_fichier(d("x/indice.txt"), "\xff\xfe");
  EXPECT_EQ(lire_indice(table), std::nullopt);
}

// Un échec d'écriture dans le dossier des copies nomme ce qui s'écrivait
// (la liste des copies, les paires), le fichier et la cause ; jamais « la
// table » ni « un secret » pour un autre fichier.
TEST_F(Paquet, UnEchecDEcritureNommeLeFichierEtLaCause) {
  const fs::path table = d("n/n_fichiers_zozuda/table.chiffree");
  // Creates the folder of copies, so that the failures below come from the names that are blocked
  // and not from a missing directory.
  ASSERT_TRUE(ecrire_table_paquet(table, table_exemple(), kPhrase));
  const fs::path copies = table.parent_path();
  const std::vector<FichierNumerote> fichiers = {{1, "a.txt"}};
  const std::vector<Paire> paires = {{"Claire Dubois", "Élise Martin", "P1"}};
  struct Cas {
    std::string nom;
    std::function<Issue<void>()> ecrire;
    std::string debut;
  };
  // Each case pairs a file name with the call that writes it and the opening words of its message.
  // Those words are used twice, whole for a failed write and without their first word for a failed
  // replacement.
  const Cas cas[] = {
      {"fichiers.chiffree", [&] { return ecrire_fichiers_paquet(table, fichiers, kPhrase); },
       "écriture de la liste des copies « "},
      {"paires.chiffree", [&] { return ecrire_paires_paquet(table, paires, kPhrase); },
       "écriture des paires de restitution « "},
  };
  for (const Cas& c : cas) {
    // Un dossier non vide à la place du temporaire : l'écriture échoue, même pour root.
    fs::create_directories(copies / (c.nom + ".en-cours") / "plein");
    auto r = c.ecrire();
    ASSERT_FALSE(r) << c.nom;
    // What blocks is the .en-cours name, but the message gives the final file, the one the user
    // knows.
    EXPECT_EQ(r.error(), c.debut + (copies / c.nom).string() + " » : c'est un dossier (Is a directory)") << c.nom;
    fs::remove_all(copies / (c.nom + ".en-cours"));
    // Un dossier à la place du fichier : écrit, le temporaire ne le remplace pas.
    const fs::path ancien = copies / c.nom;
    // Nothing has been written under this name so far; fs::remove then returns false without
    // throwing.
    fs::remove(ancien);
    fs::create_directories(ancien / "plein");
    r = c.ecrire();
    ASSERT_FALSE(r) << c.nom;
    // Taking "écriture " off the opening words leaves "de la liste des copies « " or "des paires
    // de restitution « ", which follows "remplacement ". The length is counted in bytes, where é
    // takes two, so it is computed and not written as a number.
    EXPECT_EQ(r.error(), "remplacement " + c.debut.substr(std::string_view("écriture ").size()) + ancien.string() +
                             " » : c'est un dossier (Is a directory) — l'ancien fichier est INTACT")
        << c.nom;
    fs::remove_all(ancien);
  }
  // Un fichier à la place du dossier des copies : le dossier est nommé.
  fichier("p_fichiers_zozuda");
  // p_fichiers_zozuda is a regular file here, so the folder cannot be created. The message names
  // that folder and not the list that was to go into it.
  auto r = ecrire_fichiers_paquet(d("p_fichiers_zozuda/table.chiffree"), fichiers, kPhrase);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("création du dossier des copies « " + d("p_fichiers_zozuda").string() + " » : "))
      << r.error();
}

TEST_F(Paquet, UnLienPlanteAuNomDeLIndiceNEstPasSuivi) {
  const fs::path table = d("y/table.chiffree");
  fichier("dehors.txt", "à garder");
  fs::create_directories(d("y"));
  // Opening indice.txt for writing in place would follow this link and overwrite dehors.txt. The
  // name itself has to be replaced by a regular file.
  fs::create_symlink(d("dehors.txt"), d("y/indice.txt"));
  ASSERT_TRUE(ecrire_indice(table, "le nom du chat"));
  EXPECT_EQ(lire_fichier(d("dehors.txt")), "à garder");
  EXPECT_FALSE(fs::is_symlink(d("y/indice.txt")));
  EXPECT_EQ(lire_indice(table), "le nom du chat");
}

TEST_F(Paquet, DocumentsDuPaquetSeulementLesSiens) {
  fichier("c/Contrat.docx");
  fichier("c/Note.txt");
  fichier("c/Ancien.txt");
  fichier("seul.docx");
  using pseudonymisation::modele::DocumentIngere;
  // The original path is left unset when none is given. Such a document, like D004, cannot be tied
  // to any folder.
  const auto doc = [](std::string id, std::optional<fs::path> chemin) {
    DocumentIngere d;
    d.id = std::move(id);
    if (chemin) d.chemin_original = chemin->string();
    return d;
  };
  const std::vector<DocumentIngere> documents = {
      doc("D001", d("c/Contrat.docx")),      // du dossier c, dans la liste
      doc("D002", d("c/Ancien.txt")),        // du dossier c, hors de la liste
      doc("D003", d("autre/Contrat.docx")),  // même nom, autre dossier
      doc("D004", std::nullopt),
      doc("D005", d("c/Note.txt")),
      doc("D006", d("seul.docx")),
  };
  // A document is kept when its original path is one this folder was made for and its file name is
  // in the list. For c, D002 fails on the list and D003 on the directory. For the folder of
  // Contrat.docx alone, the same list keeps only D001: Note.txt is listed, but it is not that
  // file.
  const std::vector<FichierNumerote> fichiers = {{1, "Contrat.docx"}, {2, "Note.txt"}};
  EXPECT_EQ(documents_du_paquet(documents, d("c/c_fichiers_zozuda"), fichiers),
            (std::vector<std::string>{"D001", "D005"}));
  EXPECT_EQ(documents_du_paquet(documents, d("seul_fichiers_zozuda"), std::vector<FichierNumerote>{{1, "seul.docx"}}),
            (std::vector<std::string>{"D006"}));
  // Le fichier traité seul a son dossier à lui, pas celui du dossier parent.
  EXPECT_EQ(documents_du_paquet(documents, d("c/Contrat_fichiers_zozuda"), fichiers),
            (std::vector<std::string>{"D001"}));
}

// Un nom cité dans une phrase : tout caractère de contrôle, de direction ou
// de fin de ligne écrit « <U+XXXX> », le reste tel quel (un octet hors
// UTF-8 devient U+FFFD, comme à l'affichage).
TEST(TexteDesMessages, EchappeControlesEtDirections) {
  struct Cas {
    std::string_view entree;
    std::string_view attendu;
  };
  // The NUL case gives its length because a plain literal would stop at the first zero byte.
  // U+007F, U+0080 and U+009F are escaped while the next one, U+00A0, passes through. The zero
  // width joiner U+200D and the word joiner U+2060 are invisible but pass too, being neither
  // control, direction nor line end characters.
  const Cas cas[] = {
      {"Élodie.docx", "Élodie.docx"},
      {"a\u202Eb", "a<U+202E>b"},
      {"\u202A\u202B\u202C\u202D", "<U+202A><U+202B><U+202C><U+202D>"},
      {"\u2066\u2067\u2068\u2069", "<U+2066><U+2067><U+2068><U+2069>"},
      {"\u061C\u200E\u200F", "<U+061C><U+200E><U+200F>"},
      {"l1\nl2\r\t", "l1<U+000A>l2<U+000D><U+0009>"},
      {std::string_view("\0x", 2), "<U+0000>x"},
      {"\x7f\xc2\x80\xc2\x9f\xc2\xa0", "<U+007F><U+0080><U+009F>\u00A0"},
      {"\u2028\u2029", "<U+2028><U+2029>"},
      {"\u200D\u2060", "\u200D\u2060"},
      {"a\xffz", "a\uFFFDz"},
  };
  for (const Cas& c : cas) EXPECT_EQ(texte_pour_message(c.entree), c.attendu) << c.attendu;
}

}  // namespace
}  // namespace application::paquet
