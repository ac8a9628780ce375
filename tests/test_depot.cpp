/*
 * Exercises the file-backed store through opening, changing, reopening and failing to write. A
 * change either rewrites etat.json as a whole or appends a line to a journal beside it, and
 * opening the folder again must rebuild the same content from the two. Expected bytes are rebuilt
 * separately from JSON trees and compared with what the store wrote. The clock is fixed so that
 * dates and the names of files set aside can be predicted. Disk failures come from a scoped helper
 * that changes process-wide limits, so a failure must be lifted before the test goes on to write.
 */
#include "depot.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>

#include "pseudonymisation/src/json.hpp"
#include "pseudonymisation/tests/soutien/contrat_depot_hote.hpp"
#include "soutien/dossier_temporaire.hpp"

namespace application::depot {
namespace {

namespace fs = std::filesystem;
namespace json = pseudonymisation::json;
namespace contrat = pseudonymisation::essais::contrat;
using contrat::entree;
using contrat::extrait;
using contrat::propose;
using contrat::texte_pseudonymise;
using essais::DossierTemporaire;
using essais::ecrire_fichier;
using essais::lire_fichier;
using pseudonymisation::Erreur;
using namespace modele;

// The date shows up in text as 2024-05-06T07:08:09+00:00, both in ingestion dates and in the names
// of files set aside. Changing it here means changing those strings.
pseudonymisation::horodatage::Instant instant_fixe() {
  using namespace std::chrono;
  return sys_days(2024y / May / 6) + 7h + 8min + 9s;
}

// Each call gives the same instant. This makes two files set aside by successive openings compete
// for one name, which is how the "-2" suffix gets tested.
pseudonymisation::horodatage::Horloge horloge_fixe() {
  return [] { return instant_fixe(); };
}

// Le disque refuse d'écrire : dossier en lecture seule (sans effet pour
// root) et fichiers bornés à `limite` octets (effectif pour tous ; au-delà
// d'une limite non nulle, une écriture s'arrête en chemin).
class PanneDisque {
 public:
  // SIGXFSZ is ignored before the limit is lowered: by default, writing past the limit kills the
  // process, while with the signal ignored the write returns an error that the store can report.
  explicit PanneDisque(fs::path dossier, rlim_t limite = 0) : dossier_(std::move(dossier)) {
    ::getrlimit(RLIMIT_FSIZE, &avant_);
    ancien_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit borne = avant_;
    // The soft limit alone is lowered. The hard limit stays as it was, which allows the destructor
    // to raise the soft one again without privileges.
    borne.rlim_cur = limite;
    ::setrlimit(RLIMIT_FSIZE, &borne);
    // Without write permission, names in the folder can be neither created, renamed nor removed.
    // Files already there could still be opened for writing, which is what the size limit covers.
    fs::permissions(dossier_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  // Undoes the failure, so the folder must still exist at this point. owner_all is 0700, the mode
  // the store gives its folder at opening.
  ~PanneDisque() {
    fs::permissions(dossier_, fs::perms::owner_all);
    ::setrlimit(RLIMIT_FSIZE, &avant_);
    std::signal(SIGXFSZ, ancien_);
  }

 private:
  fs::path dossier_;
  // Limits found on entry. The constructor copies them before changing the soft one, and the
  // destructor puts them back as they were.
  rlimit avant_{};
  void (*ancien_)(int) = SIG_DFL;
};

// For tests where opening has to succeed. The result is moved out because it owns the store
// through a unique_ptr and cannot be copied.
Ouverture ouvrir_ok(const fs::path& dossier, pseudonymisation::horodatage::Horloge horloge = horloge_fixe()) {
  auto o = ouvrir(dossier, std::move(horloge));
  EXPECT_TRUE(o.has_value()) << o.error();
  return std::move(*o);
}

// Le dépôt de fichiers sous le contrat commun des dépôts.
class BancFichiers {
 public:
  // Uses dossier_ while initialising depot_, which works because dossier_ is declared first and so
  // is built first.
  BancFichiers() : depot_(ouvrir_ok(dossier_ / "depot").depot) {}
  pseudonymisation::DepotHote& depot() { return *depot_; }
  // Joins both files, since a change may land in either one. A check on what reached the disk then
  // need not know which was chosen.
  std::string trace_persistee() const {
    return lire_fichier(dossier_ / "depot" / kNomEtat) + "\n#\n" + lire_fichier(dossier_ / "depot" / kNomJournal);
  }
  // The failure lasts as long as the optional holds a value; retablir_persistance() empties it,
  // and that runs the PanneDisque destructor.
  void faire_echouer_persistance() { panne_.emplace(dossier_ / "depot"); }
  void retablir_persistance() { panne_.reset(); }
  std::vector<DocumentIngere> documents() const { return depot_->contenu().documents; }
  std::vector<Zozudanymisation> pseudonymisations() const { return depot_->contenu().pseudonymisations; }
  std::vector<EntreeEnvoi> journal() const { return depot_->contenu().envois; }

 private:
  DossierTemporaire dossier_{"contrat-depot"};
  std::unique_ptr<DepotFichiers> depot_;
  // Declared last, so destroyed first: permissions and limits are restored before the store goes
  // and before the temporary folder is removed.
  std::optional<PanneDisque> panne_;
};

}  // namespace
}  // namespace application::depot

namespace pseudonymisation::essais::contrat {
// The instantiation sits in the namespace of the contract suite because the macro refers to names
// generated there. BancFichiers is still reachable from here, as its unnamed namespace is part of
// application::depot.
INSTANTIATE_TYPED_TEST_SUITE_P(Fichiers, ContratDepotHote, ::testing::Types<application::depot::BancFichiers>);
}  // namespace pseudonymisation::essais::contrat

namespace application::depot {
namespace {

// Un contenu où paraît chaque sorte d'enregistrement.
Contenu contenu_garni(DepotFichiers& depot) {
  // Bounds count characters, not bytes: "Élise Durand" is [0, 12) although É takes two bytes in
  // UTF-8, and "a écrit." is [13, 21). The metadata is given with b before a, to check the sorting
  // later.
  EXPECT_TRUE(depot.ingerer_document("/src/é.docx", json::Json{{"b", 1}, {"a", "x"}},
                                     extrait("Élise Durand a écrit.", "e1", {propose(0, 0, 12), propose(1, 13, 21)})));
  EXPECT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("Autre\ntexte", "e2", {})));
  // The number in a segment id is its order, so D001-S0001 is the second segment proposed above,
  // the one of order 1.
  EXPECT_TRUE(depot.marquer_sensibilite_segment("D001-S0001", Sensibilite::haute, OrigineSensibilite::regle));
  EXPECT_TRUE(depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z1", 2)));
  EXPECT_TRUE(depot.consigner_envoi(entree("u1", "D001")));
  // Refers to the same entry u1 and to the imprint z1 recorded two steps earlier, so these calls
  // cannot be reordered freely.
  EXPECT_TRUE(depot.marquer_envoi_effectue({entree("u1", "D001"), "", "z1"}, "aipd", "charte"));
  return depot.contenu();
}

// La forme attendue d'etat.json : l'écrivain indenté du moteur sur l'objet
// entier.
std::string forme_attendue(const Contenu& c) {
  // Members are inserted in the order the file must show, the one visible in kVide. The comparison
  // is on bytes, so moving one of these blocks breaks it.
  json::Json etat = json::Json::object();
  json::Json documents = json::Json::array();
  for (const auto& d : c.documents) documents.push_back(en_json(d));
  etat["documents"] = std::move(documents);
  json::Json textes = json::Json::object();
  for (const auto& [id, t] : c.textes) textes[id] = t;
  etat["textes"] = std::move(textes);
  etat["segments"] = en_json(c.segments);
  json::Json pseudonymisations = json::Json::array();
  for (const auto& z : c.pseudonymisations) pseudonymisations.push_back(en_json(z));
  etat["pseudonymisations"] = std::move(pseudonymisations);
  etat["cartes"] = en_json(c.cartes);
  json::Json envois = json::Json::array();
  for (const auto& e : c.envois) envois.push_back(en_json(e));
  etat["envois"] = std::move(envois);
  return json::ecrire_indente(etat);
}

// An empty store still writes its six members, and the text ends on the brace without a newline.
// Tests that cut or extend the serialised state count on that ending.
constexpr char kVide[] =
    "{\n  \"documents\": [],\n  \"textes\": {},\n  \"segments\": {},\n  \"pseudonymisations\": [],\n"
    "  \"cartes\": {},\n  \"envois\": []\n}";

// Keeps the nine permission bits and drops the file type. The word struct is required because a
// function called stat hides the type.
unsigned mode_de(const fs::path& chemin) {
  struct stat st {};
  EXPECT_EQ(::stat(chemin.c_str(), &st), 0) << chemin;
  return st.st_mode & 0777;
}

// Sorted because directory iteration has no defined order, so expected lists have to be written in
// sorted order as well.
std::vector<std::string> noms_du_dossier(const fs::path& dossier) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(dossier)) noms.push_back(e.path().filename().string());
  std::ranges::sort(noms);
  return noms;
}

TEST(Depot, FormeDuFichierEtRelecture) {
  DossierTemporaire d;
  auto depot = ouvrir_ok(d / "depot").depot;
  const Contenu c = contenu_garni(*depot);
  // Two independent routes to the same bytes: the store's own writer and the JSON tree built by
  // forme_attendue.
  EXPECT_EQ(*serialiser(c), forme_attendue(c));
  EXPECT_EQ(*serialiser(Contenu{}), kVide);

  const fs::path chemin = d / "ailleurs.json";
  ASSERT_TRUE(ecrire(chemin, c));
  EXPECT_EQ(lire_fichier(chemin), forme_attendue(c));
  auto relu = lire_contenu(chemin);
  ASSERT_TRUE(relu.has_value()) << relu.error();
  EXPECT_EQ(*relu, c);
  // The temporary file must be gone after a successful write, as one left behind could be picked
  // up by a later opening.
  EXPECT_FALSE(fs::exists(d / "ailleurs.json.tmp"));
  EXPECT_EQ(mode_de(chemin), 0600u);
}

// La lecture par morceaux contre l'analyse d'un bloc, sur la forme écrite
// par le dépôt et ses altérations : coupée à chaque octet, un caractère
// glissé à chaque position, un caractère remplacé. Les deux lectures
// doivent rendre le même contenu ou la même erreur.
TEST(Depot, LectureParMorceauxEgaleLAnalyseEntiere) {
  DossierTemporaire d;
  auto depot = ouvrir_ok(d / "depot").depot;
  contenu_garni(*depot);
  const std::string forme = *serialiser(depot->contenu());
  // Besides the plain form, two variants: trailing blanks, which are harmless, and the whole
  // object wrapped in an array.
  std::vector<std::string> entrees = {forme, forme + " \n", "[" + forme + "]"};
  // Une position sur cinq, décalée d'un caractère à l'autre : toutes les
  // positions sont couvertes par l'un ou l'autre.
  const std::string glisses = " ,\"\\}]x\x01";
  // The upper bound is included: at i = size the prefix is the complete form and the insertion
  // goes at the very end. At i = 0 the prefix is the empty input.
  for (std::size_t i = 0; i <= forme.size(); ++i) {
    entrees.push_back(forme.substr(0, i));
    for (char c : glisses) {
      // The filter keeps one position in five for each character. The codes of the eight
      // characters cover the five remainders: at i % 5 == 0 it is } and x (125 and 120), at 1 the
      // comma and the quote (44 and 34), at 4 the control character.
      if ((i + static_cast<std::size_t>(c)) % 5 != 0) continue;
      entrees.push_back(forme.substr(0, i) + c + forme.substr(i));
      // Replacing needs a character at i. At the end of the form, substr(i + 1) would start past
      // the end and throw.
      if (i < forme.size()) entrees.push_back(forme.substr(0, i) + c + forme.substr(i + 1));
    }
  }
  std::size_t acceptees = 0;
  for (const std::string& e : entrees) {
    // The flag picks the reader: true for reading in pieces, false for parsing the whole. The
    // second serves as reference for results and for error texts.
    const auto rapide = analyser_contenu(e, true);
    const auto entiere = analyser_contenu(e, false);
    ASSERT_EQ(rapide.has_value(), entiere.has_value()) << e;
    if (rapide) {
      ++acceptees;
      EXPECT_EQ(*rapide, *entiere) << e;
    } else {
      EXPECT_EQ(rapide.error(), entiere.error()) << e;
    }
  }
  // Guards against an empty success: if both readers refused everything, the comparisons above
  // would pass without having compared any content.
  EXPECT_GT(acceptees, forme.size() / 5) << "des altérations anodines (blancs) restent lisibles";
}

TEST(Depot, ChangementsGardesDUneOuvertureALAutre) {
  DossierTemporaire d;
  Contenu c;
  {
    auto depot = ouvrir_ok(d / "depot").depot;
    EXPECT_FALSE(fs::exists(d / "depot" / kNomEtat)) << "rien n'est écrit à l'ouverture";
    EXPECT_EQ(mode_de(d / "depot"), 0700u);
    c = contenu_garni(*depot);
    EXPECT_EQ(mode_de(d / "depot" / kNomEtat), 0600u);
    // The journal must exist here, otherwise the reopening below would test a plain read of
    // etat.json and no replay.
    ASSERT_TRUE(fs::exists(d / "depot" / kNomJournal));
    EXPECT_EQ(mode_de(d / "depot" / kNomJournal), 0600u);
  }
  // The first store was destroyed with its block, so what is read now comes from the disk alone.
  auto rouvert = ouvrir_ok(d / "depot");
  EXPECT_FALSE(rouvert.avis.has_value());
  EXPECT_EQ(rouvert.depot->contenu(), c);
  EXPECT_EQ(c.documents[0].meta, (json::Json{{"a", "x"}, {"b", 1}})) << "membres triés comme le fichier les relit";
  // Et la suite des changements continue sur ce qui a été rejoué.
  auto troisieme = rouvert.depot->ingerer_document(std::nullopt, std::nullopt, extrait("x", "e3", {}));
  ASSERT_TRUE(troisieme.has_value());
  // Two documents were replayed, so the next number is 3. Numbering that started afresh would give
  // D001 and clash with an existing id.
  EXPECT_EQ(troisieme->document.id, "D003");
  EXPECT_EQ(ouvrir_ok(d / "depot").depot->contenu().documents.size(), 3u);
}

TEST(Depot, LeJournalSeReplieQuandIlDepasseLEtat) {
  DossierTemporaire d;
  auto depot = ouvrir_ok(d / "depot").depot;
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait("petit", "e1", {})));
  EXPECT_FALSE(fs::exists(d / "depot" / kNomJournal)) << "le premier changement pose etat.json";
  ASSERT_TRUE(depot->consigner_envoi(entree("u1", "D001")));
  ASSERT_TRUE(fs::exists(d / "depot" / kNomJournal));
  // Kept to prove at the end that etat.json has really been rewritten, and not just that the
  // journal has vanished.
  const std::string etat = lire_fichier(d / "depot" / kNomEtat);
  // Un grand texte dépasse etat.json : tout est reposé, le journal effacé.
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(std::string(10000, 'a'), "e2", {})));
  EXPECT_FALSE(fs::exists(d / "depot" / kNomJournal));
  // The rewritten state must also contain u1, which until then was held in the journal alone.
  // Deleting the journal without folding it in would lose that entry.
  EXPECT_EQ(lire_fichier(d / "depot" / kNomEtat), forme_attendue(depot->contenu()));
  EXPECT_NE(lire_fichier(d / "depot" / kNomEtat), etat);
}

TEST(Depot, JournalCoupePerimeOuAbime) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  Contenu avant;
  std::string journal;
  {
    auto depot = ouvrir_ok(dossier).depot;
    // Five hundred characters make etat.json larger than the entry that follows, so that entry
    // goes to the journal instead of triggering a full rewrite.
    ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(std::string(500, 'a'), "e1", {})));
    avant = depot->contenu();
    ASSERT_TRUE(depot->consigner_envoi(entree("u1", "D001")));
    journal = lire_fichier(dossier / kNomJournal);
    ASSERT_FALSE(journal.empty());
  }
  const fs::path chemin_journal = dossier / kNomJournal;

  // Une dernière ligne coupée (arrêt brutal au milieu) ne compte pas.
  ecrire_fichier(chemin_journal, journal.substr(0, journal.size() - 5));
  {
    auto o = ouvrir_ok(dossier);
    EXPECT_FALSE(o.avis.has_value());
    // The cut removed the newline and four more bytes, so the line is incomplete. The store falls
    // back to the content before u1, without a notice.
    EXPECT_EQ(o.depot->contenu(), avant);
    // La prochaine écriture repose tout et efface ce reste.
    ASSERT_TRUE(o.depot->consigner_envoi(entree("u2", "D001")));
    EXPECT_FALSE(fs::exists(chemin_journal));
    // One entry and not two: u2 was recorded, and the truncated u1 has not come back.
    EXPECT_EQ(ouvrir_ok(dossier).depot->contenu().envois.size(), 1u);
  }

  // Un journal d'un autre etat.json (déjà replié) n'est pas rejoué.
  ecrire_fichier(chemin_journal, journal);
  {
    auto o = ouvrir_ok(dossier);
    EXPECT_EQ(o.depot->contenu().envois.size(), 1u);
    // The journal put back carries u1 but belongs to the earlier etat.json. Replaying it would
    // bring u1 back beside u2.
    EXPECT_EQ(o.depot->contenu().envois[0].id, "u2");
    EXPECT_FALSE(fs::exists(chemin_journal));
  }

  // Une ligne entière illisible : le journal est mis de côté, avec un avis.
  {
    auto depot = ouvrir_ok(dossier).depot;
    ASSERT_TRUE(depot->consigner_envoi(entree("u3", "D001")));
  }
  std::string abime = lire_fichier(chemin_journal);
  // The brace goes in just before the final newline. The line thus stays complete but is no longer
  // valid JSON, which separates damage from the cut tail tested earlier.
  abime.insert(abime.size() - 1, "}");
  ecrire_fichier(chemin_journal, abime);
  auto o = ouvrir_ok(dossier);
  ASSERT_TRUE(o.avis.has_value());
  EXPECT_TRUE(o.avis->starts_with("Le journal du dépôt de l'app était illisible (")) << *o.avis;
  // u3 was in the damaged journal and is not loaded; u2 remains because it is in etat.json.
  EXPECT_EQ(o.depot->contenu().envois.size(), 1u);
  EXPECT_FALSE(fs::exists(chemin_journal));
  EXPECT_TRUE(fs::exists(chemin_journal.string() + ".illisible-2024-05-06T07:08:09+00:00"));
}

// Ouverture selon ce que tient le dossier.
struct CasOuverture {
  // Becomes the suffix of the test name, where googletest accepts letters, digits and underscores.
  const char* nom;
  const char* etat;        // nullptr : absent
  const char* temporaire;  // nullptr : absent
  std::size_t documents;   // documents chargés
  const char* illisible;   // extrait attendu de l'avis ; nullptr : aucun avis
  // The complete sorted listing of the folder after opening, so a leftover or missing file fails
  // the case.
  std::vector<std::string> fichiers_apres;
};

// Built with the store's own serialiser, so the cases derived from it start from the exact layout
// and the cuts below fall where expected.
std::string etat_d_un_document() {
  Contenu c;
  DocumentIngere d;
  d.id = "D001";
  d.empreinte_source = "e1";
  d.date_ingestion = "2024-05-06T07:08:09+00:00";
  d.nb_caracteres = 3;
  c.documents.push_back(d);
  c.textes["D001"] = "abc";
  return *serialiser(c);
}

// Must come first, as the next three strings are cut from it. They live at namespace scope because
// the cases keep c_str() pointers into them.
const std::string kUnDocument = etat_d_un_document();
// Cuts at the comma before "envois", the last member, and closes the object again. The result is
// valid JSON with one member missing.
const std::string kSansEnvois = kUnDocument.substr(0, kUnDocument.rfind(",\n  \"envois\"")) + "\n}";
// Dropping two characters removes the final newline and brace, which leaves room for one more
// member before closing again.
const std::string kEnTrop = kUnDocument.substr(0, kUnDocument.size() - 2) + ",\n  \"plus\": [1, 2]\n}";
const std::string kDouble = kUnDocument.substr(0, kUnDocument.size() - 2) + ",\n  \"textes\": {}\n}";
const char kIllisible[] = "etat.json.illisible-2024-05-06T07:08:09+00:00";

class OuvertureDuDepot : public ::testing::TestWithParam<CasOuverture> {};

TEST_P(OuvertureDuDepot, ChargeReprendOuMetDeCote) {
  const CasOuverture& cas = GetParam();
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  // The folder is created by hand so that files can be placed in it before the store sees it.
  fs::create_directories(dossier);
  if (cas.etat != nullptr) ecrire_fichier(dossier / kNomEtat, cas.etat);
  if (cas.temporaire != nullptr) ecrire_fichier(dossier / "etat.json.tmp", cas.temporaire);
  auto o = ouvrir(dossier, horloge_fixe());
  ASSERT_TRUE(o.has_value()) << o.error();
  EXPECT_EQ(o->depot->contenu().documents.size(), cas.documents);
  if (cas.illisible == nullptr) {
    // The dereference after << runs only when the expectation fails, that is when a notice exists.
    EXPECT_FALSE(o->avis.has_value()) << *o->avis;
  } else {
    ASSERT_TRUE(o->avis.has_value());
    EXPECT_TRUE(o->avis->starts_with("Le dépôt de l'app était illisible (")) << *o->avis;
    EXPECT_NE(o->avis->find(cas.illisible), std::string::npos) << *o->avis;
    // The end of the notice is checked too: it names the file set aside and says that the app
    // starts from an empty store.
    EXPECT_TRUE(o->avis->ends_with(std::string(kIllisible) + " », rien n'a été effacé. L'app repart d'un dépôt vide."))
        << *o->avis;
  }
  EXPECT_EQ(noms_du_dossier(dossier), cas.fichiers_apres);
}

// Some results are not obvious. A readable etat.json wins and the temporary file is left alone,
// even if damaged; with no etat.json, a complete temporary is renamed to it. An unknown member is
// ignored, but a missing or repeated one is an error. An array of six values in member order is
// accepted like the object, while one of five is refused.
INSTANTIATE_TEST_SUITE_P(
    Depot, OuvertureDuDepot,
    ::testing::Values(
        CasOuverture{"rien", nullptr, nullptr, 0, nullptr, {}},
        CasOuverture{"etat", kUnDocument.c_str(), nullptr, 1, nullptr, {"etat.json"}},
        CasOuverture{"etat_et_temporaire", kUnDocument.c_str(), "{abîmé", 1, nullptr, {"etat.json", "etat.json.tmp"}},
        CasOuverture{"temporaire_valide", nullptr, kUnDocument.c_str(), 1, nullptr, {"etat.json"}},
        CasOuverture{"temporaire_invalide", nullptr, "{\"documents\": [", 0, "unexpected end of input", {kIllisible}},
        CasOuverture{"json_invalide", "{\"documents\": [}", nullptr, 0, "at line 1", {kIllisible}},
        CasOuverture{"membre_manquant", kSansEnvois.c_str(), nullptr, 0, "missing field `envois`", {kIllisible}},
        CasOuverture{"membre_en_double", kDouble.c_str(), nullptr, 0, "duplicate field `textes`", {kIllisible}},
        CasOuverture{"membre_en_trop", kEnTrop.c_str(), nullptr, 1, nullptr, {"etat.json"}},
        CasOuverture{"tableau_de_six", "[[], {}, {}, [], {}, []]", nullptr, 0, nullptr, {"etat.json"}},
        CasOuverture{"tableau_de_cinq", "[[], {}, {}, [], {}]", nullptr, 0, "invalid length 5", {kIllisible}},
        CasOuverture{"autre_valeur", "42", nullptr, 0, "struct Contenu", {kIllisible}},
        CasOuverture{"caracteres_apres", "{\"documents\": [], \"textes\": {}, \"segments\": {}, "
                                         "\"pseudonymisations\": [], \"cartes\": {}, \"envois\": []} x",
                     nullptr, 0, "invalid literal", {kIllisible}}),
    [](const auto& info) { return std::string(info.param.nom); });

TEST(Depot, OuvertureEtMiseDeCote) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  // Le temporaire repris est ensuite l'etat.json.
  fs::create_directories(dossier);
  ecrire_fichier(dossier / "etat.json.tmp", kUnDocument);
  ASSERT_EQ(ouvrir_ok(dossier).depot->contenu().documents.size(), 1u);
  // The bytes are identical: the temporary file is adopted as it is, not parsed and written again.
  EXPECT_EQ(lire_fichier(dossier / kNomEtat), kUnDocument);
  ASSERT_EQ(ouvrir_ok(dossier).depot->contenu().documents.size(), 1u);

  // Un membre en trop disparaît à la prochaine écriture.
  ecrire_fichier(dossier / kNomEtat, kEnTrop);
  {
    auto depot = ouvrir_ok(dossier).depot;
    // Emptying and then adding forces the state to be written from memory, where the extra member
    // was not kept.
    ASSERT_TRUE(depot->vider());
    ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e9", {})));
  }
  EXPECT_EQ(lire_fichier(dossier / kNomEtat).find("\"plus\""), std::string::npos);

  // Deux mises de côté au même instant ne s'écrasent pas.
  ecrire_fichier(dossier / kNomEtat, "{");
  // The fixed clock gives this file and the next one the same name. The first keeps the plain name
  // and the second gets "-2", so neither content is lost.
  ASSERT_TRUE(ouvrir_ok(dossier).avis.has_value());
  ecrire_fichier(dossier / kNomEtat, "[");
  ASSERT_TRUE(ouvrir_ok(dossier).avis.has_value());
  EXPECT_EQ(lire_fichier(dossier / kIllisible), "{");
  EXPECT_EQ(lire_fichier(dossier / (std::string(kIllisible) + "-2")), "[");

  // Un fichier qu'on ne peut pas lire du tout arrête l'ouverture.
  fs::create_directories(d / "autre" / kNomEtat);
  // etat.json is a directory here. It cannot be read at all, which differs from unreadable
  // content: opening fails instead of setting it aside.
  auto o = ouvrir(d / "autre", horloge_fixe());
  ASSERT_FALSE(o.has_value());
  EXPECT_TRUE(o.error().starts_with("lecture du dépôt « ")) << o.error();

  // Un dossier qu'on ne peut pas créer aussi.
  ecrire_fichier(d / "fichier", "x");
  // The parent is a plain file, so the folder cannot be created, and the error must carry the
  // system's cause.
  auto c = ouvrir(d / "fichier" / "depot", horloge_fixe());
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), "création du dépôt « " + (d / "fichier" / "depot").string() +
                           " » : un élément du chemin n'est pas un dossier (Not a directory)");
}

TEST(Depot, UneEcritureRateeNeChangeNiMemoireNiFichiers) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  auto depot = ouvrir_ok(dossier).depot;
  const Contenu c = contenu_garni(*depot);
  // Reads both files at once, since a failed write must leave the two of them untouched.
  const auto fichiers = [&] { return lire_fichier(dossier / kNomEtat) + "#" + lire_fichier(dossier / kNomJournal); };
  const std::string sur_disque = fichiers();
  {
    // With the default limit of 0 no byte can be written to a file, even where root ignores the
    // folder's permissions.
    PanneDisque panne(dossier);
    auto r = depot->consigner_envoi(entree("u2", "D002"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().espece, Erreur::Espece::DonneeInvalide);
    EXPECT_TRUE(r.error().detail.starts_with("écriture du dépôt « ")) << r.error().detail;
    // Emptying reports its error as plain text, whereas the change above wraps it in an Erreur
    // with a kind and a detail.
    auto v = depot->vider();
    ASSERT_FALSE(v.has_value());
    EXPECT_TRUE(v.error().starts_with("écriture du dépôt « ")) << v.error();
  }
  // Memory is compared as well as the disk: a change applied before the write failed would leave
  // the store ahead of its files.
  EXPECT_EQ(depot->contenu(), c);
  EXPECT_EQ(fichiers(), sur_disque);
  EXPECT_EQ(ouvrir_ok(dossier).depot->contenu(), c);

  // Une ligne de journal écrite en partie est retirée.
  auto rouvert = ouvrir_ok(dossier).depot;
  ASSERT_TRUE(rouvert->consigner_envoi(entree("u2", "D002")));
  const std::string avec_u2 = fichiers();
  const auto taille_journal = fs::file_size(dossier / kNomJournal);
  {
    // Ten bytes past the current size: the new line starts to be written and stops after ten
    // bytes, which a limit of 0 cannot produce.
    PanneDisque panne(dossier, taille_journal + 10);
    auto r = rouvert->consigner_envoi(entree("u3", "D002"));
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().detail.starts_with("écriture du dépôt « ")) << r.error().detail;
  }
  // The ten bytes must have been removed. Left in place, they would sit in front of the next line
  // appended and spoil it.
  EXPECT_EQ(fichiers(), avec_u2);
  EXPECT_EQ(ouvrir_ok(dossier).depot->contenu().envois.size(), 2u);
  // Releases this second store before going back to `depot`, which was opened earlier on the same
  // folder and does not know about u2.
  rouvert.reset();

  // Disque rétabli : vider écrit les six membres vides, la numérotation
  // repart de D001.
  ASSERT_TRUE(depot->vider());
  EXPECT_EQ(depot->contenu(), Contenu{});
  EXPECT_EQ(lire_fichier(dossier / kNomEtat), kVide);
  EXPECT_FALSE(fs::exists(dossier / kNomJournal));
  // Numbering follows the content and not a counter that outlives it: with no document left, the
  // next one is D001.
  EXPECT_EQ(depot->ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {}))->document.id, "D001");
}

TEST(Depot, NumerosBornesEnCaracteresEtDates) {
  DossierTemporaire d;
  // 999 documents déjà là : le suivant est D1000.
  Contenu c;
  for (int i = 1; i <= 999; ++i) {
    DocumentIngere doc;
    // Pads to three digits: 7 gives D007, 42 gives D042 and 999 gives D999. The number after that
    // takes four digits without padding.
    doc.id = "D" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i);
    doc.empreinte_source = "e" + std::to_string(i);
    c.documents.push_back(doc);
    c.textes[doc.id] = "t";
  }
  fs::create_directories(d / "depot");
  ASSERT_TRUE(ecrire(d / "depot" / kNomEtat, c));
  using namespace std::chrono_literals;
  // The extra 120 ms show up as .120 in the ingestion date expected below. Dates on a whole second
  // have no fraction.
  auto depot = ouvrir_ok(d / "depot", [] { return instant_fixe() + 120ms; }).depot;
  EXPECT_EQ(depot->id_pour_empreinte("e17"), "D017");
  EXPECT_EQ(depot->id_pour_empreinte("inconnue"), std::nullopt);

  struct Cas {
    std::string texte;
    std::vector<SegmentPropose> segments;
    std::string refus;  // vide : accepté
  };
  // The accented text has 5 characters but 10 bytes, so [6, 6) would be accepted if bounds were
  // counted in bytes. The last case shows what is allowed: an empty segment at the very end, [5,
  // 5), and segments that overlap.
  const std::vector<Cas> cas = {
      {"ééééé", {propose(0, 6, 6)}, "bornes [6, 6) hors du texte de 5 caractères (ordre 0)"},
      {"ééééé", {propose(2, 0, 9)}, "bornes [0, 9) hors du texte de 5 caractères (ordre 2)"},
      // Le premier défaut dans l'ordre croissant : le doublon de 1 avant les bornes de 2.
      {"abc", {propose(2, 0, 4), propose(1, 0, 1), propose(1, 1, 2)}, "ordre 1 dupliqué"},
      {"ééééé", {propose(3, 0, 5), propose(1, 5, 5), propose(2, 2, 4)}, ""},
  };
  for (const auto& k : cas) {
    auto r = depot->ingerer_document(std::nullopt, std::nullopt, extrait(k.texte, "x" + k.refus, k.segments));
    if (!k.refus.empty()) {
      ASSERT_FALSE(r.has_value()) << k.refus;
      EXPECT_EQ(r.error(), Erreur::donnee_invalide(k.refus));
      continue;
    }
    ASSERT_TRUE(r.has_value()) << r.error().affichage();
    // The three refusals before it have not used up a number: the accepted document gets D1000,
    // right after the 999 loaded.
    EXPECT_EQ(r->document.id, "D1000");
    EXPECT_EQ(r->document.nb_caracteres, 5u);
    EXPECT_EQ(r->document.date_ingestion, "2024-05-06T07:08:09.120+00:00");
    ASSERT_EQ(r->segments.size(), 3u);
    // The segments were proposed in the order 3, 1, 2 and come back sorted by order, so the first
    // is S0001.
    EXPECT_EQ(r->segments[0].id, "D1000-S0001");
    EXPECT_EQ(r->segments[2].id, "D1000-S0003");
  }
  EXPECT_EQ(depot->contenu().documents.size(), 1000u);
}

TEST(Depot, PairesDansLOrdreDesDernieresPseudonymisations) {
  DossierTemporaire d;
  auto depot = ouvrir_ok(d / "depot").depot;
  // Each text also serves as its own imprint, which keeps the three documents distinct.
  for (const char* t : {"Jean Dupont vient.", "Anne Morel part.", "Rien ici."}) {
    ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(t, t, {})));
  }
  // `fin` is the end, in characters, of the passage replaced from 0: 11 covers "Jean Dupont", 10
  // "Anne Morel" and 4 "Jean". A fatal assertion in a lambda leaves the lambda, not the test.
  const auto pseudonymiser = [&](const char* id, std::uint64_t fin, const char* substitut, const char* code) {
    TexteZozudanymise t;
    t.empreinte = std::string("z-") + id;
    t.remplacements.push_back({0, 0, fin, 0, 5, code, false, false, OrigineRemplacement::exacte(), substitut});
    ASSERT_TRUE(depot->enregistrer_pseudonymisation(id, t));
  };
  pseudonymiser("D001", 11, "Paul Roy", "P1");
  pseudonymiser("D002", 10, "Lise Bon", "P2");
  pseudonymiser("D001", 4, "Marc", "P1");  // D001 repasse après D002

  const TableCorrespondance table;
  // Mixes the awkward cases: D003 has no pseudonymisation, D404 does not exist and D001 is asked
  // for twice. Two pairs are expected in the end.
  const std::vector<std::string> demandes = {"D001", "D003", "D404", "D002", "D001"};
  const auto paires = depot->paires_reversibles(table, demandes);
  // The reference is computed from the cards in the order D002, D001, because D001 was
  // pseudonymised again last. The order of the request plays no part.
  const auto attendues = pseudonymisation::remplacement::paires_reversibles_depuis_cartes(
      {{"Anne Morel part.", *depot->carte_du_document("D002")}, {"Jean Dupont vient.", *depot->carte_du_document("D001")}},
      table);
  EXPECT_EQ(paires, attendues);
  ASSERT_EQ(paires.size(), 2u);
  EXPECT_EQ(paires[0].reel, "Anne Morel");
  // "Jean" and not "Jean Dupont": the second pseudonymisation of D001 has replaced the card of the
  // first.
  EXPECT_EQ(paires[1].reel, "Jean");
  EXPECT_EQ(paires[1].substitut, "Marc");
}

}  // namespace
}  // namespace application::depot

namespace application::depot {
namespace {

// Des liens plantés aux noms du dépôt pendant qu'il tourne : chaque écriture
// remplace le nom, jamais le fichier que le lien désigne.
TEST(Depot, UnLienPlanteAuxNomsDuDepotNEstJamaisSuivi) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  const fs::path victime = d / "victime.txt";
  ecrire_fichier(victime, "à garder");
  {
    auto depot = ouvrir_ok(dossier).depot;
    // Two hundred characters leave enough room for the following entry to go to the journal, so
    // that a journal exists before the links are planted.
    ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(std::string(200, 'a'), "e1", {})));
    ASSERT_TRUE(depot->consigner_envoi(entree("u1", "D001")));
    ASSERT_TRUE(fs::exists(dossier / kNomJournal));
  }
  struct Cas {
    const char* nom;
    bool grand;  // un changement plus grand que l'état : tout est reposé
  };
  const Cas cas[] = {{kNomJournal, false}, {"etat.json.tmp", true}, {kNomEtat, true}};
  std::uint64_t n = 2;
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    auto depot = ouvrir_ok(dossier).depot;
    const std::size_t avant = depot->contenu().envois.size();
    // The name is freed first, because creating a symbolic link fails when something already bears
    // it.
    fs::remove(dossier / c.nom);
    fs::create_symlink(victime, dossier / c.nom);
    // Plus grand que tout l'état déjà posé : le changement repose tout.
    const std::string texte =
        c.grand ? std::string(depot->contenu().textes.size() * 40000, 'b') + std::to_string(n) : "petit " + std::to_string(n);
    // For the two large cases the text grows with the number of documents: 2 texts give 80000
    // characters, then 3 give 120000, more than the state holds by then. The journal case needs a
    // small text instead, so that the write goes to the journal.
    ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(texte, "e" + std::to_string(n), {})));
    ASSERT_TRUE(depot->consigner_envoi(entree("u" + std::to_string(n), "D001")));
    EXPECT_EQ(lire_fichier(victime), "à garder");
    // The name must now belong to a regular file, proof that it was replaced and not written
    // through.
    EXPECT_FALSE(fs::is_symlink(dossier / c.nom));
    EXPECT_EQ(ouvrir_ok(dossier).depot->contenu().envois.size(), avant + 1);
    ++n;
  }
}

// Un etat.json illisible à côté d'un temporaire complet : le contenu du
// temporaire est repris (jamais tronqué par l'écriture suivante) ; illisible
// lui aussi, il est mis de côté avec le dépôt. Chaque mise de côté est dite.
TEST(Depot, TemporaireCompletACoteDUnDepotIllisible) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  fs::create_directories(dossier);
  ecrire_fichier(dossier / kNomEtat, "{abîmé");
  ecrire_fichier(dossier / "etat.json.tmp", kUnDocument);
  {
    auto o = ouvrir_ok(dossier);
    EXPECT_EQ(o.depot->contenu().documents.size(), 1u);
    ASSERT_TRUE(o.avis.has_value());
    EXPECT_TRUE(o.avis->starts_with("Le dépôt de l'app était illisible (")) << *o.avis;
    EXPECT_NE(o.avis->find(kIllisible), std::string::npos) << *o.avis;
    EXPECT_TRUE(o.avis->ends_with("L'app reprend le contenu complet que la dernière écriture avait laissé dans « " +
                                  (dossier / "etat.json.tmp").string() + " »."))
        << *o.avis;
    // The temporary file has taken the name etat.json, and the damaged one has been kept under its
    // dated name.
    EXPECT_EQ(noms_du_dossier(dossier), (std::vector<std::string>{"etat.json", kIllisible}));
    EXPECT_EQ(lire_fichier(dossier / kNomEtat), kUnDocument);
    EXPECT_EQ(lire_fichier(dossier / kIllisible), "{abîmé");
    // La suite des changements part du contenu repris.
    ASSERT_TRUE(o.depot->ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e9", {})));
  }
  EXPECT_EQ(ouvrir_ok(dossier).depot->contenu().documents.size(), 2u);

  // Les deux illisibles : les deux mis de côté, dits l'un après l'autre.
  DossierTemporaire autre;
  const fs::path second = autre / "depot";
  fs::create_directories(second);
  ecrire_fichier(second / kNomEtat, "{");
  ecrire_fichier(second / "etat.json.tmp", "[");
  auto o = ouvrir_ok(second);
  EXPECT_EQ(o.depot->contenu().documents.size(), 0u);
  ASSERT_TRUE(o.avis.has_value());
  EXPECT_NE(o.avis->find("Son fichier temporaire était illisible aussi ("), std::string::npos) << *o.avis;
  EXPECT_TRUE(o.avis->ends_with("L'app repart d'un dépôt vide.")) << *o.avis;
  // etat.json is set aside first and takes the plain name. The temporary file gets the same base
  // name with "-2", not one derived from its own.
  EXPECT_EQ(lire_fichier(second / kIllisible), "{");
  EXPECT_EQ(lire_fichier(second / (std::string(kIllisible) + "-2")), "[");
}

// Un dossier de données plein ou en lecture seule : l'échec dit que le dépôt
// ne s'écrit pas, avec son fichier et la cause, jamais « donnée invalide ».
TEST(Depot, UneEcritureRateeSeDitCommeTelle) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  auto depot = ouvrir_ok(dossier).depot;
  // Declared outside the block so the failure can be examined once the disk is writable again.
  pseudonymisation::Resultat<void> r;
  {
    PanneDisque panne(dossier);
    r = depot->consigner_envoi(entree("u1", "D001"));
  }
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(texte_d_echec(r.error())
                  .starts_with("le dépôt de l'app ne s'écrit pas dans son dossier de données : écriture du dépôt « " +
                               (dossier / kNomEtat).string() + " » : "))
      << texte_d_echec(r.error());
  const Erreur autre = Erreur::donnee_invalide("document inconnu : D9");
  // An error that does not come from a write keeps the engine's own wording, unchanged by
  // texte_d_echec.
  EXPECT_EQ(texte_d_echec(autre), autre.affichage());
  // Les mots ne décident de rien : un détail qui commence comme une écriture
  // ratée, sans la cause, garde l'affichage du moteur.
  const Erreur mots = Erreur::donnee_invalide("écriture du dépôt « /x » : disque plein");
  EXPECT_EQ(texte_d_echec(mots), mots.affichage());
}

// Les lignes du journal après son entête.
std::vector<std::string> lignes_du_journal(const fs::path& dossier) {
  // getline drops the newlines, so lines compare directly with compact JSON. The first line is the
  // header and is removed; an empty journal gives an empty list.
  std::istringstream flux(lire_fichier(dossier / kNomJournal));
  std::vector<std::string> lignes;
  for (std::string l; std::getline(flux, l);) lignes.push_back(std::move(l));
  if (!lignes.empty()) lignes.erase(lignes.begin());
  return lignes;
}

// A journal line is an object with a single member, whose key is the kind of change and whose
// value is the record.
json::Json ligne_attendue(std::string_view sorte, json::Json corps) {
  json::Json l = json::Json::object();
  l[std::string(sorte)] = std::move(corps);
  return l;
}

// Les octets d'etat.json et des lignes du journal, écrits sans passer par
// l'arbre JSON, contre ceux des écrivains du moteur sur les formes JSON des
// enregistrements : chaque sorte de segment et de remplacement, chaque
// origine, un libellé ou non, des chaînes à échapper, des métadonnées de
// toute sorte.
TEST(Depot, FormeEcriteSansArbreEgaleCelleDesEcrivains) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  auto depot = ouvrir_ok(dossier).depot;
  // Un premier texte assez grand pour que la suite aille au journal.
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(std::string(100000, 'a'), "e0", {})));
  // Gathers what escaping must handle: quote, backslash, control characters with and without a
  // short form, DEL, accents, and a character outside the basic plane that takes four bytes in
  // UTF-8.
  const std::string bizarre = "guillemet \" barre \\ \b\f\n\r\t \x01\x1f\x7f é ’ 𝄞 fin";
  const std::string texte = "Élise " + bizarre + " et le reste du texte, assez long pour tout couvrir.";
  std::vector<SegmentPropose> proposes;
  std::uint64_t ordre = 0;
  // Three types, three sensitivities and three origins give 27 segments, of orders 0 to 26, each
  // one character long.
  for (TypeSegment type : {TypeSegment::paragraphe, TypeSegment::fenetre_asr, TypeSegment::champ}) {
    for (Sensibilite sens : {Sensibilite::basse, Sensibilite::moyenne, Sensibilite::haute}) {
      for (OrigineSensibilite origine :
           {OrigineSensibilite::defaut, OrigineSensibilite::regle, OrigineSensibilite::validation}) {
        SegmentPropose s = propose(ordre, ordre, ordre + 1);
        s.type_segment = type;
        s.sensibilite = sens;
        s.origine_sensibilite = origine;
        // Odd orders get a label and even ones none, so both forms are written. Order 1 carries
        // the text that needs escaping.
        if (ordre % 2 == 1) s.libelle = ordre == 1 ? bizarre : "colonne " + std::to_string(ordre);
        proposes.push_back(s);
        ++ordre;
      }
    }
  }
  const json::Json meta = {{"z", -3}, {"r\u00e9el", 2.5}, {"rien", nullptr}, {"liste", {1, "deux", false, {{"k", {}}}}},
                           {"vide", json::Json::object()}, {"tableau_vide", json::Json::array()}, {"c", bizarre}};
  auto ingere = depot->ingerer_document("/src/" + bizarre + ".docx", meta, extrait(texte, "e1", proposes));
  ASSERT_TRUE(ingere.has_value()) << ingere.error().affichage();

  TexteZozudanymise t;
  t.texte = "z";
  t.empreinte = "z1";
  // Four plain origins here, then five approximate ones, one for each rule listed, make nine
  // replacements.
  std::vector<OrigineRemplacement> origines = {OrigineRemplacement::exacte(), OrigineRemplacement::normalisee(),
                                               OrigineRemplacement::phonetique(), OrigineRemplacement::motif()};
  for (RegleApprochee r : {RegleApprochee::DistanceCourte, RegleApprochee::DistanceMoyenne, RegleApprochee::Prefixe,
                           RegleApprochee::Couverture, RegleApprochee::SousForme}) {
    origines.push_back(OrigineRemplacement::approchee(r));
  }
  for (std::uint64_t i = 0; i < origines.size(); ++i) {
    t.remplacements.push_back({i, 10 * i, 10 * i + 3, 9 * i, 9 * i + 2, i == 0 ? "P1|P2" : "O" + std::to_string(i),
                               i % 2 == 0, i % 3 == 0, origines[i], i == 1 ? bizarre : "[PERSONNE_" + std::to_string(i) + "]"});
  }
  // The largest 64-bit unsigned value: a writer passing through a signed type would print it as
  // -1.
  t.remplacements.back().ordre = 18446744073709551615ull;
  ASSERT_TRUE(depot->enregistrer_pseudonymisation("D002", t));
  EntreeEnvoi e = entree("u1", "D002");
  e.derogations = {{"D002-S0001", bizarre}};
  e.nb_segments_inclus = 26;
  ASSERT_TRUE(depot->consigner_envoi(e));
  ASSERT_TRUE(depot->marquer_sensibilite_segment("D002-S0003", Sensibilite::haute, OrigineSensibilite::validation));
  ASSERT_TRUE(depot->marquer_envoi_effectue({e, "", "z1"}, "aipd", bizarre));

  const Contenu c = depot->contenu();
  EXPECT_EQ(*serialiser(c), forme_attendue(c));
  const std::vector<std::string> lignes = lignes_du_journal(dossier);
  // Five changes follow the large first document, which went to etat.json, so five lines are
  // expected, in the order of the calls.
  ASSERT_EQ(lignes.size(), 5u);
  json::Json liste = json::Json::array();
  for (const auto& s : c.segments.at("D002")) liste.push_back(en_json(s));
  // The content read at the end already has the sensitivity changed on segment 3, while the
  // ingestion line was written before that. Order 3 falls on "moyenne" and "defaut" in the nested
  // loops, so those two values are put back.
  json::Json avant = liste;
  avant[3]["sensibilite"] = "moyenne";
  avant[3]["origine_sensibilite"] = "defaut";
  json::Json carte = json::Json::array();
  for (const auto& r : c.cartes.at("D002")) carte.push_back(en_json(r));
  EXPECT_EQ(lignes[0], json::ecrire_compact(ligne_attendue(
                           "ingestion", {{"document", en_json(c.documents[1])}, {"texte", texte}, {"segments", avant}})));
  EXPECT_EQ(lignes[1], json::ecrire_compact(ligne_attendue(
                           "pseudonymisation", {{"pseudonymisation", en_json(c.pseudonymisations[0])}, {"carte", carte}})));
  // The third line dates from before the sending was marked. The final entry is therefore taken
  // back to the prepared state, without date or references.
  EntreeEnvoi prepare = c.envois[0];
  prepare.statut = StatutEnvoi::Prepare;
  prepare.date_envoi.reset();
  prepare.adr_aipd.reset();
  prepare.adr_charte.reset();
  EXPECT_EQ(lignes[2], json::ecrire_compact(ligne_attendue("envoi", en_json(prepare))));
  EXPECT_EQ(lignes[3], json::ecrire_compact(ligne_attendue("sensibilite", liste[3])));
  EXPECT_EQ(lignes[4], json::ecrire_compact(ligne_attendue("envoi_effectue", en_json(c.envois[0]))));
  EXPECT_EQ(ouvrir_ok(dossier).depot->contenu(), c);
}

// Un texte qui n'est pas de l'UTF-8 est refusé comme le sérialiseur le
// refuse, et rien ne change.
TEST(Depot, UnTexteHorsUtf8EstRefuseSansRienChanger) {
  // Refusé en posant etat.json, ou en écrivant au journal.
  for (const std::size_t premier : {std::size_t{1}, std::size_t{100000}}) {
  // A first text of one character leaves a small etat.json that the next change rewrites; one of
  // 100000 characters sends it to the journal. Both ways of writing must refuse.
  SCOPED_TRACE(premier);
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  auto depot = ouvrir_ok(dossier).depot;
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait(std::string(premier, 'a'), "e0", {})));
  const std::string avant = lire_fichier(dossier / kNomEtat);
  // Five ways of being invalid: a sequence cut short, a surrogate, an overlong form in two bytes,
  // a value above U+10FFFF, and an overlong form in three bytes.
  const std::string mauvais_textes[] = {"ab\xC3", "\xED\xA0\x80", "x\xC0\xAFy", "\xF4\x90\x80\x80", "\xE0\x80\xAF"};
  for (const std::string& mauvais : mauvais_textes) {
    std::string attendu;
    // The expected message is taken from the JSON library itself, so the store's own writer has to
    // report the same fault in the same words. The check below makes sure the library did refuse.
    try {
      (void)json::Json(mauvais).dump(-1, ' ', false, json::Json::error_handler_t::strict);
    } catch (const json::Json::exception& e) {
      attendu = std::string("donnée invalide en base : sérialisation du dépôt : ") + e.what();
    }
    ASSERT_FALSE(attendu.empty());
    auto r = depot->ingerer_document(std::nullopt, std::nullopt, extrait(mauvais, "e-" + std::to_string(mauvais.size()), {}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().affichage(), attendu);
  }
  EXPECT_EQ(depot->contenu().documents.size(), 1u);
  // A journal holding nothing but its header is tolerated; what must not be there is a line for
  // the refused document.
  EXPECT_FALSE(fs::exists(dossier / kNomJournal) && !lignes_du_journal(dossier).empty());
  EXPECT_EQ(lire_fichier(dossier / kNomEtat), avant);
  }
}

// Une source que le lot prépare (ingestion, pseudonymisation, envoi
// consigné) va sur le disque une fois, avec l'envoi ; ses lignes sont
// écrites dès leur réponse, si bien qu'un programme tué juste après les
// garde. Les autres changements vont sur le disque chacun.
TEST(Depot, LesLignesDUneSourceVontSurLeDisqueEnUneFois) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  auto depot = ouvrir_ok(dossier).depot;
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt,
                                      extrait(std::string(100000, 'a'), "e0", {propose(0, 0, 3)})));
  ASSERT_EQ(depot->synchronisations_du_journal(), 0u) << "le premier changement pose etat.json";
  ASSERT_TRUE(depot->ingerer_document(std::nullopt, std::nullopt, extrait("second", "e1", {propose(0, 0, 3)})));
  EXPECT_EQ(lignes_du_journal(dossier).size(), 1u) << "écrite avant la réponse";
  ASSERT_TRUE(depot->enregistrer_pseudonymisation("D002", texte_pseudonymise("z2", 2)));
  EXPECT_EQ(lignes_du_journal(dossier).size(), 2u);
  EXPECT_EQ(depot->synchronisations_du_journal(), 0u);
  ASSERT_TRUE(depot->consigner_envoi(entree("u2", "D002")));
  // One synchronisation covers the three lines of the source: the count stayed at 0 until the
  // entry was recorded.
  EXPECT_EQ(depot->synchronisations_du_journal(), 1u);
  ASSERT_TRUE(depot->marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, OrigineSensibilite::validation));
  EXPECT_EQ(depot->synchronisations_du_journal(), 2u);
  ASSERT_TRUE(depot->marquer_envoi_effectue({entree("u2", "D002"), "", "z2"}, "aipd", "charte"));
  EXPECT_EQ(depot->synchronisations_du_journal(), 3u);

  // Un programme tué après une ingestion et une pseudonymisation qui
  // attendent encore leur mise sur disque : rouvert, le dépôt les tient.
  const pid_t fils = ::fork();
  // The child inherits the open store and works on the same folder, while the parent's copy in
  // memory does not see what it adds.
  ASSERT_GE(fils, 0);
  if (fils == 0) {
    bool ok = depot->ingerer_document(std::nullopt, std::nullopt, extrait("troisième", "e2", {})).has_value() &&
              depot->enregistrer_pseudonymisation("D003", texte_pseudonymise("z3", 1)).has_value();
    // _exit skips destructors and googletest's shutdown, which must not run a second time in the
    // child. Code 3 means a change failed, as opposed to the expected death by SIGKILL.
    if (!ok) ::_exit(3);
    ::kill(::getpid(), SIGKILL);
    ::_exit(4);
  }
  int statut = 0;
  ASSERT_EQ(::waitpid(fils, &statut, 0), fils);
  // SIGKILL cannot be caught, so nothing runs in the child after its two changes. Any other ending
  // would mean the scenario did not take place.
  ASSERT_TRUE(WIFSIGNALED(statut) && WTERMSIG(statut) == SIGKILL) << statut;
  // Read back by a new store: what the child wrote is on disk but absent from the parent's
  // `depot`.
  const Contenu rouvert = ouvrir_ok(dossier).depot->contenu();
  ASSERT_EQ(rouvert.documents.size(), 3u);
  EXPECT_EQ(rouvert.textes.at("D003"), "troisième");
  EXPECT_EQ(rouvert.pseudonymisations.back().empreinte_zozuda, "z3");
  EXPECT_EQ(rouvert.cartes.at("D003").size(), 1u);
}

// Un journal qui ne suit pas le dépôt chargé, mis de côté à l'ouverture, est
// annoncé comme le dépôt.
TEST(Depot, JournalMisDeCoteALOuvertureEstAnnonce) {
  DossierTemporaire d;
  const fs::path dossier = d / "depot";
  fs::create_directories(dossier);
  // The line is valid JSON, but it names a state that matches nothing here, since there is no
  // etat.json. The journal is set aside for not following the store, not for being damaged.
  ecrire_fichier(dossier / kNomJournal, "{\"etat\":\"inconnu\"}\n");
  auto o = ouvrir_ok(dossier);
  ASSERT_TRUE(o.avis.has_value());
  const std::string mis_de_cote = (dossier / kNomJournal).string() + ".illisible-2024-05-06T07:08:09+00:00";
  EXPECT_EQ(*o.avis, "Le journal du dépôt de l'app ne suivait pas le dépôt chargé : il a été mis de côté sous « " +
                         mis_de_cote + " », rien n'a été effacé.");
  // The file set aside keeps its bytes exactly, as the notice promises.
  EXPECT_EQ(lire_fichier(mis_de_cote), "{\"etat\":\"inconnu\"}\n");
}

}  // namespace
}  // namespace application::depot
