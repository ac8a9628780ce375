/*
 * Drives the commands that inventory and process a source, from the call to the session, the link
 * file on disk and the stop flag. The first group uses the real commands on a fresh harness and
 * checks what a refusal has already changed and what it leaves alone. The second group keeps the
 * real preparation but swaps in fake work that holds the session and writes to a shared journal,
 * so the order of events can be compared line by line. Sessions locked by a test must be released
 * before it invokes a command that needs them.
 */
#include "taches.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <latch>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lien.hpp"
#include "paquet.hpp"
#include "repartition.hpp"
#include "soutien/harnais.hpp"
#include "soutien/serveur_modele.hpp"

namespace application::taches {
namespace {

using essais::Harnais;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Un journal d'ordre partagé entre l'essai et les travaux factices.
class Journal {
 public:
  // The test and the works write from different threads, so each access to the lines takes the
  // mutex.
  void noter(std::string quoi) {
    std::lock_guard l(m_);
    lignes_.push_back(std::move(quoi));
  }
  // Returns a copy made under the lock, so the caller can compare it while other threads go on
  // writing.
  std::vector<std::string> lignes() const {
    std::lock_guard l(m_);
    return lignes_;
  }
  bool contient(std::string_view quoi) const {
    std::lock_guard l(m_);
    return std::ranges::find(lignes_, quoi) != lignes_.end();
  }
  // Attend qu'une ligne soit notée (ordre seulement : pas de limite affirmée).
  void attendre(std::string_view quoi) const {
    while (!contient(quoi)) std::this_thread::sleep_for(1ms);
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lignes_;
};

// Reads in binary so that bytes are compared unchanged. A file that cannot be opened gives an
// empty string, not an error, so a caller comparing before and after must first know that the file
// was written.
std::string lire_fichier(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Un lot factice : il tient la session toute sa durée, comme le vrai, et
// s'achève sur le signal ou sur l'arrêt demandé.
struct LotFactice {
  // Held by reference, and the work captures this: journal and lot must both outlive the harness,
  // hence their place before it in the tests.
  Journal& journal;
  std::shared_future<void> fin;

  // Works made from the same lot share one end signal, so a single set_value frees them all. The
  // name is copied into each work to tell their lines apart.
  TravailLot travail(std::string nom) {
    return [this, nom](EntreeLot e) -> surface::Reponse {
      auto session = e.etat.verrouiller();
      // Noted after the lock is taken, so whoever sees this line knows the session is held.
      journal.noter("début " + nom);
      while (fin.wait_for(0s) != std::future_status::ready && !e.stop.leve()) std::this_thread::sleep_for(1ms);
      // Noted while the session is still held: a waiting lot cannot write its own "début" line
      // before this one.
      journal.noter("fin " + nom);
      // The stop is looked at first, so a lot that is both released and stopped replies as
      // stopped. The reply is a successful text, not an error.
      if (e.stop.leve()) return surface::Json("traitement arrêté.");
      return surface::Json(static_cast<std::uint64_t>(e.sources.sources.size()));
    };
  }
};

// Gives a command built by the real factory another name, so that two commands from the same
// factory can stand in one table and be called separately.
surface::Commande renommee(surface::Commande c, std::string_view nom) {
  c.nom = nom;
  return c;
}

// La table de la coquille sur le harnais, plus des commandes d'essai.
std::vector<surface::Commande> table(std::vector<surface::Commande> essais) {
  auto base = surface::table_des_commandes();
  // The shell's own commands are added behind the trial ones, so that a test can call both kinds
  // on one harness.
  for (auto& c : repartition::commandes_en_attente(base)) essais.push_back(std::move(c));
  return essais;
}

class Taches : public ::testing::Test {
 protected:
  // Each test gets its own fixture, so the session starts without key or source, and the source
  // folder holds exactly one text file.
  void SetUp() override {
    source_ = h_.travail() / "dossier";
    fs::create_directories(source_);
    std::ofstream(source_ / "note.txt") << "Madame Élise Martin a signé le bail à Lyon.\n";
  }
  Harnais h_{};
  fs::path source_;
};

TEST_F(Taches, UneMauvaiseCleNeChangeNiCleNiSourceNiLien) {
  const fs::path table_paquet = h_.travail() / "copies" / "table.chiffree";
  fs::create_directories(table_paquet.parent_path());
  pseudonymisation::modele::TableCorrespondance t;
  t.dossier = "dossier-local";
  // The table is sealed with the good key, which gives the command something to check the offered
  // key against.
  ASSERT_TRUE(paquet::ecrire_table_paquet(table_paquet, t, "la bonne clé"));
  {
    // The braces end the lock before the command is invoked; a session still held here would leave
    // that command waiting for ever.
    auto session = h_.contexte().etat.verrouiller();
    session->chemin_table_paquet = table_paquet;
    session->phrase = "la bonne clé";
    // Differs from the path sent below, so a source replaced too early would show up both in the
    // session and in the link.
    session->chemin_source = h_.travail() / "ancienne";
    ASSERT_TRUE(session->persister_lien(h_.hote()));
  }
  const std::string lien_avant = lire_fichier(h_.donnees() / lien::kNomFichier);
  h_.contexte().stop.lever();

  const auto reponse = h_.invoquer("zozuda_traiter", R"({"chemin":")" + source_.string() + R"(","phrase":" mauvaise "})");
  ASSERT_FALSE(reponse.has_value());
  EXPECT_FALSE(reponse.error().empty());
  auto session = h_.contexte().etat.verrouiller();
  EXPECT_EQ(session->phrase, std::optional<std::string>("la bonne clé"));
  EXPECT_EQ(session->chemin_source, std::optional<fs::path>(h_.travail() / "ancienne"));
  EXPECT_EQ(lire_fichier(h_.donnees() / lien::kNomFichier), lien_avant);
  EXPECT_TRUE(h_.contexte().stop.leve()) << "le drapeau n'est baissé qu'une fois tout vérifié";
}

TEST_F(Taches, LaBonneCleRogneeEstGardeeEtLaSourcePosee) {
  const fs::path table_paquet = h_.travail() / "copies" / "table.chiffree";
  fs::create_directories(table_paquet.parent_path());
  pseudonymisation::modele::TableCorrespondance t;
  t.dossier = "dossier-local";
  ASSERT_TRUE(paquet::ecrire_table_paquet(table_paquet, t, "la bonne clé"));
  // The lock lives in a temporary and ends with this statement, so the call below can take the
  // session.
  h_.contexte().etat.verrouiller()->chemin_table_paquet = table_paquet;
  h_.contexte().stop.lever();
  // Path and key both carry outer spaces. "  la bonne clé " opens the table only once trimmed, and
  // the trimmed form is what the session must keep.
  const auto reponse =
      h_.invoquer("zozuda_traiter", R"({"chemin":"  )" + source_.string() + R"(  ","phrase":"  la bonne clé "})");
  // Sans liste confirmée, le travail refuse ; la préparation a eu lieu.
  EXPECT_EQ(reponse, std::unexpected(std::string("confirmez les faux noms avant de créer les copies.")));
  auto session = h_.contexte().etat.verrouiller();
  EXPECT_EQ(session->phrase, std::optional<std::string>("la bonne clé"));
  EXPECT_EQ(session->chemin_source, std::optional<fs::path>(source_));
  const auto lien = lien::lire(h_.hote());
  // Two conditions: the reading succeeded, and there was a link to read.
  ASSERT_TRUE(lien && *lien);
  EXPECT_EQ((*lien)->chemin_source, std::optional<fs::path>(source_));
  // Unlike with a wrong key, the preparation passed, so the stop is lowered even though the work
  // then refuses for want of a confirmed list.
  EXPECT_FALSE(h_.contexte().stop.leve());
}

TEST_F(Taches, UnCheminBlancLaisseLeDrapeauLeveEtRienNeChange) {
  h_.contexte().stop.lever();
  // The third path is made of JSON escapes that become a no-break space, a tab and an em space, so
  // trimming only ASCII blanks would let it through as a real path.
  for (const char* chemin : {"", "   ", R"(\u00a0\t\u2003)"}) {
    const std::string corps = std::string(R"({"chemin":")") + chemin + R"(","phrase":"une clé"})";
    EXPECT_EQ(h_.invoquer("zozuda_traiter", corps), std::unexpected(std::string("indiquez un fichier ou un dossier.")));
    EXPECT_EQ(h_.invoquer("zozuda_inventorier", corps),
              std::unexpected(std::string("choisissez un fichier ou un dossier.")));
  }
  EXPECT_TRUE(h_.contexte().stop.leve());
  auto session = h_.contexte().etat.verrouiller();
  // The body did carry a key, but the path is refused first, so the key is not kept.
  EXPECT_FALSE(session->phrase);
  EXPECT_FALSE(session->chemin_source);
  EXPECT_FALSE(fs::exists(h_.donnees() / lien::kNomFichier));
}

TEST_F(Taches, UnePhraseBlancheGardeLaCle) {
  h_.contexte().etat.verrouiller()->phrase = "clé déjà là";
  // These pieces go into the body as they are, quotes included, so the second is a JSON null and
  // not the word.
  for (const char* phrase : {R"("   ")", "null"}) {
    // The reply is ignored because only the kept key matters here; each check locks the session
    // for one statement, which leaves it free for the next round.
    h_.invoquer("zozuda_traiter", R"({"chemin":")" + source_.string() + R"(","phrase":)" + phrase + "}");
    EXPECT_EQ(h_.contexte().etat.verrouiller()->phrase, std::optional<std::string>("clé déjà là")) << phrase;
  }
}

TEST_F(Taches, InventaireSansModeleRepondApresAvoirEcritLeLien) {
  h_.contexte().stop.lever();
  // The path is sent with a space on each side, so the equalities below also show that the trimmed
  // path is what gets stored.
  const auto reponse = h_.invoquer("zozuda_inventorier", R"({"chemin":" )" + source_.string() + R"( "})");
  EXPECT_EQ(reponse, std::unexpected(std::string(kSansAssistant)));
  const auto lien = lien::lire(h_.hote());
  ASSERT_TRUE(lien && *lien) << "le lien est écrit avant le refus";
  EXPECT_EQ((*lien)->chemin_source, std::optional<fs::path>(source_));
  EXPECT_EQ(h_.contexte().etat.verrouiller()->chemin_source, std::optional<fs::path>(source_));
  EXPECT_TRUE(h_.contexte().stop.leve()) << "un refus ne baisse pas le drapeau";
}

TEST_F(Taches, UnCheminIntrouvablePoseLaSourcePuisRepondLeRefusDuListage) {
  const fs::path absent = h_.travail() / "absent";
  // The body has no phrase at all, which is accepted. The refusal comes from listing the path,
  // after the source has been set and written to the link.
  const auto reponse = h_.invoquer("zozuda_traiter", R"({"chemin":")" + absent.string() + R"("})");
  EXPECT_EQ(reponse, std::unexpected("chemin introuvable : " + absent.string()));
  const auto lien = lien::lire(h_.hote());
  ASSERT_TRUE(lien && *lien);
  EXPECT_EQ((*lien)->chemin_source, std::optional<fs::path>(absent));
}

// Un texte français dont les seules capitales sont celles des noms donnés.
std::string prose(const std::vector<std::string>& noms) {
  std::string texte =
      "nous avons bien reçu le courrier du conseil et nous vous en remercions. le dossier est suivi avec "
      "attention par les services de la mairie, qui ont pris le temps de tout relire.\n";
  // A name given several times yields as many sentences, which is how a caller sets its number of
  // occurrences.
  for (const std::string& n : noms) {
    texte += "pendant la réunion, le témoin " + n + " a pris la parole devant le conseil et il a parlé de la suite.\n";
  }
  return texte;
}

TEST_F(Taches, LInventairePasseParLaSurfaceAvecSonAvancementEtSArrete) {
  client_local::preparer_http();
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  // The default answer denies that a text is an identity; only prompts about Jeanne Leroy get a
  // yes. Paul Durand, also in the text, therefore has no entry and the view holds one.
  serveur->par_defaut(essais::Reponse::chat(
      R"({"identite": false, "ambigu": false, "categorie": null, "genre": null, "douteuses": []})"));
  serveur->sur_invite("Jeanne Leroy", essais::Reponse::chat(
      R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": "f", "douteuses": []})"));
  // An output stream does not create folders, so the data folder must exist before the setting is
  // written.
  fs::create_directories(h_.donnees());
  // The stream is a temporary, closed at the end of the statement, so the setting is fully on disk
  // before a command reads it.
  std::ofstream(h_.donnees() / "juge-local.json")
      << R"({"endpoint":")" << serveur->endpoint()
      << R"(","modele":"mistral-7b","logiciel":"lmstudio","max_jetons":null,"effort":null,"paralleles":1,"modeles_decouverts":[]})";
  // Removes the fixture's note so that the source counts one file, as checked below.
  fs::remove(source_ / "note.txt");
  std::ofstream(source_ / "compte-rendu.txt") << prose({"Jeanne Leroy", "Jeanne Leroy", "Jeanne Leroy", "Paul Durand"});
  // Raised before the call, this stop must not end the inventory: a run that gets past its checks
  // lowers it.
  h_.contexte().stop.lever();

  const auto reponse = h_.invoquer("zozuda_inventorier", R"({"chemin":")" + source_.string() + R"("})");
  ASSERT_TRUE(reponse.has_value()) << reponse.error();
  const auto vue = surface::Json::parse(*reponse);
  ASSERT_EQ(vue["entrees"].size(), 1u) << *reponse;
  EXPECT_EQ(vue["entrees"][0]["formes"], surface::Json::array({"Jeanne Leroy"}));
  EXPECT_EQ(vue["fichiers"], 1);
  bool avance = false;
  for (const auto& [nom, charge] : h_.hote().evenements()) avance = avance || nom == "zozuda-avancement";
  EXPECT_TRUE(avance) << "l'avancement part vers la page";

  // Pendant que le modèle tient le premier appel, l'arrêt passe ; l'appel
  // suivant n'a pas lieu, l'inventaire le dit.
  auto lent = essais::ServeurModele::demarrer();
  ASSERT_NE(lent, nullptr);
  // A suspended reply keeps the inventory inside its first model call until liberer() is called.
  lent->par_defaut(essais::Reponse{.corps = "", .suspendre = true});
  std::ofstream(h_.donnees() / "juge-local.json")
      << R"({"endpoint":")" << lent->endpoint()
      << R"(","modele":"mistral-7b","logiciel":"lmstudio","max_jetons":null,"effort":null,"paralleles":1,"modeles_decouverts":[]})";
  // Waiting for the count to exceed this value ensures the run has reached the model. A stop sent
  // sooner could come before the call and be forgotten.
  const std::size_t avant = lent->connexions();
  auto encore = h_.lancer("zozuda_inventorier", R"({"chemin":")" + source_.string() + R"("})");
  while (lent->connexions() <= avant) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(h_.invoquer("zozuda_interrompre"), "null");
  // Without this the first model call would stay suspended, and the wait for the result below
  // might not end.
  lent->liberer();
  const auto fin = encore.get();
  EXPECT_EQ(fin, std::unexpected(std::string("traitement arrêté."))) << fin.value_or("");
}

TEST(TachesOrdre, DeuxLotsPassentChacunSonTour) {
  Journal journal;
  std::promise<void> fin;
  LotFactice lot{journal, fin.get_future().share()};
  Harnais h(table({renommee(commande_traiter(lot.travail("A")), "essai_lot_a"),
                   renommee(commande_traiter(lot.travail("B")), "essai_lot_b")}));
  const fs::path source = h.travail() / "note.txt";
  std::ofstream(source) << "Une note de Jeanne Leroy.\n";
  const std::string corps = R"({"chemin":")" + source.string() + R"("})";

  auto a = h.lancer("essai_lot_a", corps);
  // B is launched only once A holds the session; launched together, either could come first.
  journal.attendre("début A");
  auto b = h.lancer("essai_lot_b", corps);
  // Une sonde ne manque pas de fil pendant que B attend la session.
  EXPECT_EQ(h.invoquer("zozuda_juge_sonder", R"({"endpoint":"  "})"),
            R"({"joignable":false,"modeles":[],"message":"indiquez où se trouve votre assistant."})");
  journal.noter("sonde");
  // Both lots watch this signal. A leaves its loop and frees the session, then B starts, finds the
  // signal already set and ends at once.
  fin.set_value();
  // The reply is the number of sources found, here the single note.
  EXPECT_EQ(a.get(), "1");
  EXPECT_EQ(b.get(), "1");
  EXPECT_EQ(journal.lignes(), (std::vector<std::string>{"début A", "sonde", "fin A", "début B", "fin B"}));
}

TEST(TachesOrdre, PendantUnLotInterrompreEtLesCommandesLibresPassentLaSessionAttend) {
  Journal journal;
  // Never fulfilled, so the lot's loop can end only through the stop.
  std::promise<void> jamais;
  LotFactice lot{journal, jamais.get_future().share()};
  Harnais h(table({renommee(commande_traiter(lot.travail("lot")), "essai_lot")}));
  const fs::path source = h.travail() / "note.txt";
  std::ofstream(source) << "Une note de Jeanne Leroy.\n";

  auto reponse_lot = h.lancer("essai_lot", R"({"chemin":")" + source.string() + R"("})");
  journal.attendre("début lot");
  auto etat = h.lancer("zozuda_etat");
  EXPECT_TRUE(h.invoquer("zozuda_limites").has_value());
  journal.noter("limites");
  // The reply is not checked: returning while the lot holds the session is what counts.
  h.invoquer("zozuda_juge");
  journal.noter("juge");
  EXPECT_NE(etat.wait_for(0s), std::future_status::ready) << "la session est au lot";
  // Noté avant l'appel : le lot peut finir dès que l'arrêt est posé, avant le
  // retour de l'appel. Le lot ne finit que par cet arrêt : la réponse ne
  // peut donc pas attendre la fin du lot.
  journal.noter("interrompre");
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  // The quotes belong to the expected text, since a successful reply is serialized as JSON and a
  // string keeps its quotes.
  EXPECT_EQ(reponse_lot.get(), R"("traitement arrêté.")");
  etat.get();
  journal.noter("état");
  // "fin lot" must come before "état" because zozuda_etat gets the session only once the lot has
  // let it go.
  EXPECT_EQ(journal.lignes(),
            (std::vector<std::string>{"début lot", "limites", "juge", "interrompre", "fin lot", "état"}));
}

TEST(TachesOrdre, UnePanneDePreparationOuDeTravailRepondToujours) {
  // Both works throw at once, and each command must turn the exception into its own sentence, with
  // a prefix that differs between processing and inventory.
  Harnais h(table({renommee(commande_traiter([](EntreeLot) -> surface::Reponse { throw std::runtime_error("panne"); }),
                            "essai_lot_panne"),
                   renommee(commande_inventorier([](EntreeInventaire) -> surface::Reponse {
                              throw std::runtime_error("panne");
                            }),
                            "essai_inventaire_panne")}));
  const fs::path source = h.travail() / "note.txt";
  std::ofstream(source) << "Une note.\n";
  EXPECT_EQ(h.invoquer("essai_lot_panne", R"({"chemin":")" + source.string() + R"("})"),
            std::unexpected(std::string("traitement interrompu : panne")));
  // La session reste libre après la panne.
  EXPECT_TRUE(h.contexte().etat.verrouiller()->chemin_source);
  // Un réglage illisible fait échouer la préparation de l'inventaire par sa phrase.
  std::ofstream(h.donnees() / "juge-local.json") << R"({"endpoint":"http://127.0.0.1:9/v1","modele":"m"})";
  EXPECT_EQ(h.invoquer("essai_inventaire_panne", R"({"chemin":")" + source.string() + R"("})"),
            std::unexpected(std::string("inventaire interrompu : panne")));
}

}  // namespace
}  // namespace application::taches
