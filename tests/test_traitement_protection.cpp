// La copie protégée d'une source, sur le vrai moteur et de petits documents
// français (tests/fixtures/protection/fabriquer.sh), avec le faux service de
// modèle de langue quand un juge est nommé.
#include "traitement/protection.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "depot.hpp"
#include "json.hpp"
#include "langue.hpp"
#include "pseudonymisation/src/saisie.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "pseudonymisation/tests/test_facade_outils.hpp"
#include "soutien/carnet.hpp"
#include "soutien/dossier_temporaire.hpp"
#include "soutien/serveur_modele.hpp"
#include "traitement/sources.hpp"

namespace application::traitement {
namespace {

namespace facade = pseudonymisation::facade;
namespace modele = pseudonymisation::modele;
using essais::DossierTemporaire;
using essais::lire_fichier;
using essais::Reponse;
using essais::ServeurModele;
using pseudonymisation::arbitre::SujetArbitrage;

// APP_FIXTURES has to be defined by the build as a path string. The tests work on copies made by
// source, so the fixtures themselves stay as they are.
const fs::path kFixtures = fs::path(APP_FIXTURES) / "protection";

// P2 lists the surname alone as well as the full name. The tests on soudure.docx need that short
// form: their residue is "LefortConseil", where it is joined to another word.
constexpr std::string_view kSaisie = R"(| code | catégorie | formes | genre | secteur |
|------|-----------|--------|-------|---------|
| P1 | personne | Hélène Marchetti / Marchetti | f | |
| P2 | personne | Jean-Baptiste Lefort / Lefort | m | |
| O1 | organisation | Transports Garnier | | transport |
)";

// gtest builds a new fixture for each test, so the depot, the table, the notebook and the model
// server start fresh every time. Tests that count documents or connections depend on this.
class Protection : public ::testing::Test {
 protected:
  // Runs once, before the first fixture of the suite is built, and so before the first serveur_ is
  // started.
  static void SetUpTestSuite() { client_local::preparer_http(); }

  void SetUp() override {
    ::essais::installer_cle_essai();
    auto ouvert = depot::ouvrir(tmp_ / "depot");
    ASSERT_TRUE(ouvert) << ouvert.error();
    depot_ = std::move(ouvert->depot);
    auto saisies = pseudonymisation::saisie::lire_table_saisie(kSaisie);
    ASSERT_TRUE(saisies) << saisies.error();
    pseudonymisation::Muette muette;
    auto preparee = facade::preparer_table("dossier-local", *saisies, modele::ModeSubstituts::Realistes,
                                           tmp_ / "session.chiffree", muette);
    ASSERT_TRUE(preparee) << preparee.error().affichage();
    // Attesting takes the prepared table by move and yields the validated type that traiter_un
    // asks for. From here on preparee holds a moved-from value and must not be read.
    auto validee =
        facade::TablePreparee::attester_relecture(std::move(*preparee), "2026-03-12T09:30:00+00:00", muette);
    ASSERT_TRUE(validee) << validee.error().erreur.affichage();
    table_.emplace(std::move(*validee));
    // source and the tests that write their own letters put files straight into this directory,
    // and copy_file does not create missing parents.
    fs::create_directories(tmp_ / "dossier");
  }

  // Une source du dossier de travail, copiée d'un document fabriqué.
  fs::path source(std::string_view fixture, std::string_view nom = {}) {
    // Without a second name the copy keeps the name of the fixture. With one, the same path can
    // receive other content later, thanks to overwrite_existing: this is how a test edits
    // note.docx between two runs.
    const fs::path chemin = tmp_ / "dossier" / (nom.empty() ? fixture : nom);
    fs::copy_file(kFixtures / fixture, chemin, fs::copy_options::overwrite_existing);
    return chemin;
  }

  fs::path copie(std::uint32_t numero) {
    // Works out a path and creates nothing. The first test relies on it when it checks that the
    // folder of the copies does not exist.
    return destination_copie_dans_paquet(tmp_ / "dossier", numero);
  }

  // Runs one source with the state of the fixture. By default there is no judge, no stop switch,
  // no document identifier kept from an earlier run and no substitution state shared between
  // sources; a test passes what it is about.
  std::expected<IssueTraitement, std::string> traiter(
      const fs::path& src, const fs::path& destination, std::optional<vues::JugeLocal> juge = std::nullopt,
      std::optional<commandes::Interrupteur> stop = std::nullopt, std::optional<std::string> document = std::nullopt,
      pseudonymisation::remplacement::EtatSubstitutionDossier* etat = nullptr) {
    return traiter_un(*depot_, *table_, src, document, destination, verdicts_, decisions_, juge, carnet_, stop, etat,
                      essais::milieu_d_essai());
  }

  // Sets the address and the model, and leaves the other settings at their defaults. A test that
  // wants no judge blanks the model afterwards.
  vues::JugeLocal juge_du_serveur() {
    vues::JugeLocal juge;
    juge.endpoint = serveur_->endpoint();
    juge.modele = "mistral-7b";
    return juge;
  }

  // Reads the markdown twin, which lies beside the Word copy under the same number: 3.docx gives
  // 3.md. The copy must have been written first.
  std::string texte_du_jumeau(std::uint32_t numero) { return lire_fichier(*jumeau_markdown(copie(numero))); }

  // Members are destroyed in reverse order, so the server stops and the depot closes before the
  // temporary directory goes away.
  DossierTemporaire tmp_{"protection"};
  std::unique_ptr<depot::DepotFichiers> depot_;
  std::optional<facade::TableValidee> table_;
  std::vector<VerdictManuel> verdicts_;
  pseudonymisation::hotes::DecisionsHotes decisions_ = pseudonymisation::hotes::DecisionsHotes::vide();
  std::shared_ptr<essais::Carnet> carnet_ = std::make_shared<essais::Carnet>();
  // The tests that set the server's answers first check that this pointer is not null, since a
  // failed start would otherwise crash them.
  std::unique_ptr<ServeurModele> serveur_ = ServeurModele::demarrer();
};

TEST_F(Protection, UnArretDemandeAvantToutNeLitRien) {
  commandes::Interrupteur stop;
  // Raised before the call. The source does not exist, so reading it would give an error; getting
  // Arrete instead shows that the switch is looked at first.
  stop.lever();
  // La source n'existe même pas : rien n'est lu.
  auto issue = traiter(tmp_ / "dossier" / "absente.docx", copie(1), juge_du_serveur(), stop);
  ASSERT_TRUE(issue) << issue.error();
  EXPECT_TRUE(std::holds_alternative<IssueTraitement::Arrete>(issue->valeur));
  EXPECT_TRUE(depot_->documents().empty());
  // Opening the depot in SetUp has not created its path on disk, so the absence of that path also
  // shows that nothing was stored by this run.
  EXPECT_FALSE(fs::exists(depot_->chemin()));
  EXPECT_FALSE(fs::exists(copie(1).parent_path()));
  // A judge was named, yet the server saw no connection: the stop comes before the model is
  // contacted.
  EXPECT_EQ(serveur_->connexions(), 0u);
}

TEST_F(Protection, UnDocumentAnglaisEstRefuseSansRienIngerer) {
  const fs::path memo = source("memo.docx");
  auto issue = traiter(memo, copie(1));
  ASSERT_FALSE(issue);
  // The refusal names the file and the language found, and the expected text is built with the
  // same function as the one under test. The next check pins a few words of it, so that an empty
  // message could not pass.
  EXPECT_EQ(issue.error(), langue::message_pas_francais("memo.docx", "anglais"));
  EXPECT_NE(issue.error().find("pas en français"), std::string::npos);
  EXPECT_TRUE(depot_->documents().empty());
  EXPECT_FALSE(fs::exists(copie(1)));
  auto id = identifier_document(*depot_, memo, std::nullopt);
  ASSERT_FALSE(id);
  // Identifying the document alone gives the same refusal as the full run, and neither path leaves
  // a document in the depot.
  EXPECT_EQ(id.error(), issue.error());
  EXPECT_TRUE(depot_->documents().empty());
}

TEST_F(Protection, LaCopieEtSonJumeauSansModeleNomme) {
  // Un modèle blanc, même avec une adresse : aucun juge, aucune requête.
  vues::JugeLocal juge = juge_du_serveur();
  // Two spaces and a tab: the name is not empty, but nothing is left once it is trimmed. The valid
  // address must not be enough to bring in a judge, which the connection count confirms below.
  juge.modele = "  \t";
  const fs::path convocation = source("convocation.docx");
  auto issue = traiter(convocation, copie(3), juge);
  ASSERT_TRUE(issue) << issue.error();
  const auto* ecrit = std::get_if<IssueTraitement::Ecrit>(&issue->valeur);
  ASSERT_NE(ecrit, nullptr);
  EXPECT_EQ(ecrit->source, convocation);
  EXPECT_EQ(ecrit->destination, copie(3));
  // Number 3 is given on a first and single source: the name of the copy comes from the number
  // received, not from a count of the files in the folder.
  EXPECT_EQ(copie(3).filename(), "3.docx");
  ASSERT_TRUE(ecrit->jumeau);
  EXPECT_EQ(*ecrit->jumeau, copie(3).parent_path() / "3.md");
  EXPECT_TRUE(fs::exists(*ecrit->jumeau));
  EXPECT_FALSE(ecrit->fuite_assumee);
  EXPECT_EQ(serveur_->connexions(), 0u);

  const std::string md = texte_du_jumeau(3);
  // Three names from the list and a telephone number that is not in it: both the table and the
  // engine's own detection must have done their part.
  for (std::string_view reel : {"Marchetti", "Lefort", "Garnier", "06 12 34 56 78"}) {
    EXPECT_EQ(md.find(reel), std::string::npos) << reel << " en clair :\n" << md;
  }
  // Without this check the loop above would also pass on an empty twin. An ordinary phrase of the
  // source has to survive.
  EXPECT_NE(md.find("planning des livraisons"), std::string::npos) << md;
  // Le Word colore les substituts : chacun paraît dans le document.
  const std::string docx = lire_fichier(copie(3));
  EXPECT_FALSE(docx.empty());
  ASSERT_EQ(depot_->documents().size(), 1u);
  // The depot remembers the path of the source as it was given, not the path of the copy.
  EXPECT_EQ(depot_->documents()[0].chemin_original, convocation.string());
}

TEST_F(Protection, UneDestinationQuiRevientALaSourceEstRefusee) {
  const fs::path convocation = source("convocation.docx");
  const std::string avant = lire_fichier(convocation);
  // Source and destination are the same path, so writing the copy would destroy the original. The
  // bytes are compared before and after, and the twin that would have landed beside it,
  // convocation.md, must not exist either.
  auto issue = traiter(convocation, convocation);
  ASSERT_FALSE(issue);
  EXPECT_FALSE(issue.error().empty());
  EXPECT_EQ(lire_fichier(convocation), avant);
  EXPECT_FALSE(fs::exists(tmp_ / "dossier" / "convocation.md"));
}

// Un courrier dont un paragraphe parle d'un salaire et un autre d'un arrêt
// maladie : la copie les laisse dehors, et l'issue dit combien et pourquoi.
TEST_F(Protection, LesPassagesLaissesHorsDeLaCopieSontDits) {
  const fs::path courrier = tmp_ / "dossier" / "courrier.txt";
  essais::ecrire_fichier(courrier,
                 "Madame Hélène Marchetti a rencontré la direction lundi pour parler de l'organisation du service.\n\n"
                 "Son salaire sera revu en mars, avec une part variable liée aux objectifs de l'équipe.\n\n"
                 "Elle sera en arrêt maladie à partir du 4 février, le temps de sa convalescence.\n\n"
                 "La réunion s'est terminée par le calendrier des formations et le déménagement du bureau.\n");
  auto issue = traiter(courrier, copie(1));
  ASSERT_TRUE(issue) << issue.error();
  const auto* ecrit = std::get_if<IssueTraitement::Ecrit>(&issue->valeur);
  ASSERT_NE(ecrit, nullptr);
  EXPECT_EQ(ecrit->passages_laisses, 2u);
  // Health comes before pay although the paragraph on the salary comes first in the letter: the
  // themes do not follow the order of the text.
  EXPECT_EQ(ecrit->themes_laisses, (std::vector<std::string>{"santé", "rémunération"}));
  // Both paragraphs hold fifteen words. "l'équipe" counts for one, and so does the figure 4 in "4
  // février".
  EXPECT_EQ(ecrit->mots_laisses, 15u + 15u);
  EXPECT_TRUE(ecrit->parties_non_reprises.empty());
  const std::string md = texte_du_jumeau(1);
  EXPECT_EQ(md.find("salaire"), std::string::npos) << md;
  EXPECT_EQ(md.find("arrêt maladie"), std::string::npos) << md;
  // The last paragraph comes after the two left out and must still be there: leaving a passage out
  // does not cut off the rest of the letter.
  EXPECT_NE(md.find("calendrier des formations"), std::string::npos) << md;

  // Rien de sensible : rien de laissé.
  const fs::path neutre = tmp_ / "dossier" / "neutre.txt";
  essais::ecrire_fichier(neutre, "Madame Hélène Marchetti propose de déplacer la réunion de chantier au jeudi après-midi, "
                         "afin que les entreprises puissent venir avec leurs plans et leurs devis.\n");
  auto autre = traiter(neutre, copie(2));
  ASSERT_TRUE(autre) << autre.error();
  const auto* tout = std::get_if<IssueTraitement::Ecrit>(&autre->valeur);
  ASSERT_NE(tout, nullptr);
  // The counters are read on the second issue, after a first run that left two passages out, so
  // they also show that nothing carries over from one source to the next.
  EXPECT_EQ(tout->passages_laisses, 0u);
  EXPECT_EQ(tout->mots_laisses, 0u);
  EXPECT_TRUE(tout->themes_laisses.empty());
}

// Une lettre faite par pandoc (RTF) et par LibreOffice (Word) dont un seul
// paragraphe parle de tarification : la copie ne laisse dehors que ce
// paragraphe, dit combien de mots il porte, et dit la note de bas de page
// qu'elle ne reprend pas.
TEST_F(Protection, UnParagrapheSensibleSeulEstLaisseEtLaNoteEstDite) {
  std::uint64_t numero = 1;
  for (const char* nom : {"tarifs.rtf", "tarifs.docx"}) {
    // A different number for each format keeps the second copy from replacing the first.
    const std::uint64_t n = numero++;
    auto issue = traiter(source(nom), copie(n));
    ASSERT_TRUE(issue) << nom << " : " << issue.error();
    const auto* ecrit = std::get_if<IssueTraitement::Ecrit>(&issue->valeur);
    ASSERT_NE(ecrit, nullptr) << nom;
    EXPECT_EQ(ecrit->passages_laisses, 1u) << nom;
    EXPECT_EQ(ecrit->themes_laisses, (std::vector<std::string>{"tarification"})) << nom;
    // « La tarification de la session reste celle convenue avec Madame
    // Hélène Marchetti, soit un prix de journée inchangé. »
    EXPECT_EQ(ecrit->mots_laisses, 18u) << nom;
    // What the copy does not take up is reported apart from the sensitive passages, as a counted
    // phrase. The note adds nothing to passages_laisses, which stays at 1.
    EXPECT_EQ(ecrit->parties_non_reprises, (std::vector<std::string>{"1 note de bas de page non reprise"})) << nom;
    const std::string md = texte_du_jumeau(n);
    EXPECT_EQ(md.find("tarification"), std::string::npos) << md;
    // Three phrases from passages that must be kept. They catch a run that would drop more of the
    // letter than its one sensitive paragraph.
    for (const char* garde : {"session de formation prévue au printemps", "question pratique", "salutations"}) {
      EXPECT_NE(md.find(garde), std::string::npos) << nom << " sans « " << garde << " » :\n" << md;
    }
    EXPECT_EQ(md.find("Lefort"), std::string::npos) << md;
  }
}

// Une copie qui ne s'écrit pas nomme la copie, le dossier des copies et la
// cause, au lieu d'une « lecture de la source ».
TEST_F(Protection, UneCopieQuiNeSEcritPasNommeCeQuiARate) {
  const fs::path convocation = source("convocation.docx");
  // A directory takes the place of the file 1.docx. The child inside keeps it from being empty, so
  // a plain removal cannot clear the way for the copy.
  fs::create_directories(copie(1) / "occupe");
  auto issue = traiter(convocation, copie(1));
  ASSERT_FALSE(issue);
  // The whole message is compared, including the system's own wording for the error. It has to
  // name the copy, the folder and the cause.
  EXPECT_EQ(issue.error(), "la copie « 1.docx » ne s'écrit pas dans le dossier des copies « " +
                               copie(1).parent_path().string() + " » : c'est un dossier (Is a directory)");
  fs::remove_all(copie(1));
  // The same obstacle, now in the way of the twin. The first one is removed beforehand, otherwise
  // the run would stop at 1.docx again and the message could not name 1.md.
  fs::create_directories(*jumeau_markdown(copie(1)) / "occupe");
  issue = traiter(convocation, copie(1));
  ASSERT_FALSE(issue);
  EXPECT_EQ(issue.error(), "la copie « 1.md » ne s'écrit pas dans le dossier des copies « " +
                               copie(1).parent_path().string() + " » : c'est un dossier (Is a directory)");
}

// Un assistant qui répond par une erreur à chaque arbitrage : le lot
// s'arrête sur le doute et dit pourquoi l'assistant n'a rien tranché.
TEST_F(Protection, UnArbitreEnPanneDitSaCause) {
  ASSERT_NE(serveur_, nullptr);
  // This becomes the server's answer to every request of the test, so no arbitration can succeed.
  serveur_->par_defaut(Reponse{.statut = 500, .corps = "panne du serveur"});
  auto issue = traiter(source("soudure.docx"), copie(1), juge_du_serveur());
  ASSERT_TRUE(issue) << issue.error();
  // A failing assistant gives a blocked issue, not an error of the call: the expected holds a
  // value, and that value is Bloque. The status code and the body sent by the server must both
  // reach the message.
  const auto* bloque = std::get_if<IssueTraitement::Bloque>(&issue->valeur);
  ASSERT_NE(bloque, nullptr);
  EXPECT_NE(bloque->message.find("L'assistant n'a rendu aucun verdict pour "), std::string::npos) << bloque->message;
  EXPECT_NE(bloque->message.find("500"), std::string::npos) << bloque->message;
  EXPECT_NE(bloque->message.find("panne du serveur"), std::string::npos) << bloque->message;
}

TEST_F(Protection, DesResidusQueLeJugeTientPourDesNomsBloquentLaCopie) {
  ASSERT_NE(serveur_, nullptr);
  // The judge takes every surface shown to it for a name, so the residue of soudure.docx counts as
  // a real leak and the copy is held back.
  serveur_->par_defaut(Reponse::chat("VERDICT: nom"));
  const fs::path note = source("soudure.docx");
  auto issue = traiter(note, copie(1), juge_du_serveur());
  ASSERT_TRUE(issue) << issue.error();
  const auto* bloque = std::get_if<IssueTraitement::Bloque>(&issue->valeur);
  ASSERT_NE(bloque, nullptr);
  EXPECT_EQ(bloque->source, note);
  // The document is already in the depot when the copy is blocked. Its identifier travels with the
  // issue, so a later run can pass it back.
  EXPECT_EQ(bloque->document, depot_->documents().at(0).id);
  ASSERT_FALSE(bloque->lignes.empty());
  EXPECT_NE(bloque->message.find("résiduelle"), std::string::npos) << bloque->message;
  for (const auto& l : bloque->lignes) {
    // The residue is tied to P2 because "LefortConseil" contains the listed form "Lefort". The
    // context shown must include the whole joined word, or the reader could not decide.
    EXPECT_EQ(l.code, "P2");
    EXPECT_NE(l.contexte.find("LefortConseil"), std::string::npos) << l.contexte;
  }
  // Le juge des constats a été consulté, sur des données citées.
  const auto requetes = serveur_->requetes();
  // The server keeps raw HTTP requests. The headers end at the first empty line, and the 4 added
  // skips its two line breaks to reach the JSON. The two searches then keep the requests sent by
  // the judge of findings, with the surface placed inside the block of quoted data.
  const auto constats = std::ranges::count_if(requetes, [](const std::string& requete) {
    const auto corps = pseudonymisation::json::Json::parse(requete.substr(requete.find("\r\n\r\n") + 4));
    const std::string r = corps["messages"][0]["content"].get<std::string>();
    return r.find("Tu contrôles un texte qui a DÉJÀ été pseudonymisé") != std::string::npos &&
           r.find("==== DÉBUT DES DONNÉES ====\nSurface : « Lefort") != std::string::npos;
  });
  EXPECT_GE(constats, 1) << requetes.size() << " requêtes";
  EXPECT_FALSE(fs::exists(copie(1)));
  // A blocked copy leaves neither the Word file nor its twin: a half-written pair would look like
  // a finished one.
  EXPECT_FALSE(fs::exists(*jumeau_markdown(copie(1))));

  const auto vues_ = lignes_vers_vues(bloque->lignes);
  ASSERT_EQ(vues_.size(), bloque->lignes.size());
  // Positions start at 0, and at least one verdict is offered, so the user has a way out of the
  // block.
  EXPECT_EQ(vues_[0].index, 0u);
  EXPECT_FALSE(vues_[0].especes.empty());
}

TEST_F(Protection, UnArretPendantLeTravailDuMoteurNEcritRien) {
  ASSERT_NE(serveur_, nullptr);
  // Le juge des constats tient le résidu pour une coïncidence : le moteur
  // accepte le texte, mais l'arrêt est demandé pendant qu'il attend.
  serveur_->par_defaut(Reponse{.corps = Reponse::chat("VERDICT: contenu").corps, .suspendre = true});
  commandes::Interrupteur stop;
  std::jthread arret([&] {
    // Les deux constats du document sont en cours d'arbitrage.
    for (int i = 0; i < 2000 && serveur_->connexions() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The switch goes up before the answers are released. In the other order the engine could
    // receive its verdicts and write the copy before the stop was seen. The test also relies on
    // the copy held by traiter_un sharing its state with this switch.
    stop.lever();
    serveur_->liberer();
  });
  client_local::Milieu patient = essais::milieu_d_essai();
  // Twenty seconds of silence are allowed, twice the longest wait of the thread above, so the
  // answers held back on purpose are not taken for a dead server.
  patient.silence_completion = std::chrono::milliseconds(20'000);
  // Called directly, because the helper of the fixture fixes the environment and this test needs
  // its own.
  auto issue = traiter_un(*depot_, *table_, source("soudure.docx"), std::nullopt, copie(1), verdicts_, decisions_,
                          juge_du_serveur(), carnet_, stop, nullptr, patient);
  arret.join();
  ASSERT_TRUE(issue) << issue.error();
  // On failure the message tells which other issue came out: the reason for the block, or "écrit".
  // std::get is reached when the variant does hold Bloque, so building the message cannot throw.
  ASSERT_TRUE(std::holds_alternative<IssueTraitement::Arrete>(issue->valeur))
      << (std::holds_alternative<IssueTraitement::Bloque>(issue->valeur)
              ? std::get<IssueTraitement::Bloque>(issue->valeur).message
              : "écrit");
  EXPECT_FALSE(fs::exists(copie(1)));
  EXPECT_FALSE(fs::exists(*jumeau_markdown(copie(1))));
}

TEST_F(Protection, UnRefusDeConformiteDuMoteurDevientLeTexteDuJugeRefuse) {
  // Un juge qui enverrait les surfaces hors du poste : le moteur le refuse.
  struct JugeDistant final : pseudonymisation::arbitre::ArbitreContextuel {
    pseudonymisation::arbitre::VerdictArbitre arbitrer(std::string_view, std::string_view) const override {
      return pseudonymisation::arbitre::VerdictArbitre::Nom;
    }
    pseudonymisation::arbitre::DestinationJuge destination() const override {
      // An address on another machine. The engine refuses on this declared destination; the
      // verdicts returned above play no part in the outcome.
      return pseudonymisation::arbitre::EndpointOperateur{"http://modele.lan:1234/v1"};
    }
    std::vector<pseudonymisation::arbitre::VerdictArbitre> arbitrer_lot(
        const std::vector<pseudonymisation::arbitre::PassageArbitre>& p) const override {
      // The reply has one verdict for each passage received, all at the default value, so its size
      // stays right whatever the batch.
      return std::vector<pseudonymisation::arbitre::VerdictArbitre>(p.size());
    }
    SujetArbitrage sujet() const override { return SujetArbitrage::Constats; }
    void declarer_avancement(std::size_t, std::size_t) const override {}
  } distant;
  auto id = identifier_document(*depot_, source("convocation.docx"), std::nullopt);
  ASSERT_TRUE(id) << id.error();
  pseudonymisation::envoi::ContexteEnvoi contexte;
  // The judge is put straight into the context, without going through construire_juge, so that the
  // refusal tested is the engine's own.
  contexte.juge_constats = &distant;
  pseudonymisation::Muette muette;
  auto refus = facade::traiter_arbitre(*depot_, *table_, *id, "poste-local", contexte, muette);
  ASSERT_FALSE(refus);
  // The first slot is null, as when one of the two judges is not set: message_du_refus has to skip
  // it and still find the refused one.
  const pseudonymisation::arbitre::ArbitreContextuel* juges[] = {nullptr, &distant};
  EXPECT_EQ(message_du_refus(refus.error().erreur, juges), kJugeRefuse);
  // L'espèce et la barrière décident, pas les mots : sans juge refusé, ou
  // pour un autre refus, le texte du moteur reste, même s'il parle de
  // conformité ou de prérequis.
  EXPECT_EQ(message_du_refus(refus.error().erreur, {}), refus.error().affichage());
  // Another kind of error whose text speaks of conformity, given with the refused judge present.
  // Its own text must come back unchanged.
  const auto autre = pseudonymisation::Erreur::donnee_invalide("l'attestation de conformité manque");
  EXPECT_EQ(message_du_refus(autre, juges), autre.affichage());
  // The counterpart of JugeDistant: same verdict and same subject, but its destination is the
  // machine itself.
  struct JugeLocalMuet final : pseudonymisation::arbitre::ArbitreContextuel {
    pseudonymisation::arbitre::VerdictArbitre arbitrer(std::string_view, std::string_view) const override {
      return pseudonymisation::arbitre::VerdictArbitre::Nom;
    }
    pseudonymisation::arbitre::DestinationJuge destination() const override {
      return pseudonymisation::arbitre::PosteLocal{};
    }
    std::vector<pseudonymisation::arbitre::VerdictArbitre> arbitrer_lot(
        const std::vector<pseudonymisation::arbitre::PassageArbitre>& p) const override {
      return std::vector<pseudonymisation::arbitre::VerdictArbitre>(p.size());
    }
    SujetArbitrage sujet() const override { return SujetArbitrage::Constats; }
    void declarer_avancement(std::size_t, std::size_t) const override {}
  } local;
  const pseudonymisation::arbitre::ArbitreContextuel* locaux[] = {&local};
  // Here the kind of error is a blocked sending and its text mentions the conformity requirement,
  // but the judge is local. Nothing was refused because of a destination, so the engine's text
  // stays.
  const auto bloque = pseudonymisation::Erreur::envoi_bloque("prérequis de conformité : 2 occurrence(s) résiduelle(s)");
  EXPECT_EQ(message_du_refus(bloque, locaux), bloque.affichage());
}

// Les refus du moteur qu'un utilisateur ne lirait pas reçoivent des mots à
// lui, choisis sur la cause et non sur le texte ; le texte du moteur suit.
TEST(MessageDuRefus, LesMotsDeLUtilisateurSuiventLaCause) {
  using pseudonymisation::Erreur;
  const std::string kD4 = "aucun segment envoyable (tous exclus par la sensibilité D4)";
  Erreur rien = Erreur::envoi_bloque(kD4);
  // The cause is set apart from the text. The table below repeats each text without a cause, and
  // the expected message then falls back to the engine's plain display; a choice made on the words
  // would fail those two rows.
  rien.cause = Erreur::Cause::RienAEnvoyer;
  Erreur disque = Erreur::donnee_invalide("écriture du dépôt « /d/etat.json » : plus de place");
  disque.cause = Erreur::Cause::EcritureImpossible;
  const struct {
    Erreur erreur;
    std::string attendu;
  } cas[] = {
      {rien, std::string(kRienACopier) + " (envoi bloqué : " + kD4 + ")"},
      {Erreur::envoi_bloque(kD4), "envoi bloqué : " + kD4},
      {disque, "le dépôt de l'app ne s'écrit pas dans son dossier de données : écriture du dépôt « /d/etat.json » : plus de place"},
      {Erreur::donnee_invalide("écriture du dépôt « /d/etat.json » : plus de place"),
       "donnée invalide en base : écriture du dépôt « /d/etat.json » : plus de place"},
  };
  for (const auto& c : cas) EXPECT_EQ(message_du_refus(c.erreur, {}), c.attendu) << c.erreur.debogage();
}

TEST_F(Protection, UnNumeroDeTelephoneGardeSonSubstitutDansLeDossier) {
  // One state is created for the whole dossier and passed by pointer to both runs. It carries the
  // substitute chosen in the first document over to the second.
  auto etat = pseudonymisation::remplacement::EtatSubstitutionDossier::nouveau(table_->table());
  const fs::path convocation = source("convocation.docx");
  const fs::path relance = source("relance.docx");
  for (auto [src, numero] : {std::pair{convocation, 1u}, std::pair{relance, 2u}}) {
    auto issue = traiter(src, copie(numero), std::nullopt, std::nullopt, std::nullopt, &etat);
    ASSERT_TRUE(issue) << issue.error();
    ASSERT_TRUE(std::holds_alternative<IssueTraitement::Ecrit>(issue->valeur))
        << std::get<IssueTraitement::Bloque>(issue->valeur).message;
  }
  // Returns the substitute of the first telephone replacement in the document's map, or an empty
  // string when there is none. It uses EXPECT because a gtest ASSERT cannot be used in a function
  // that returns a value.
  auto telephone = [&](const std::string& id) {
    auto carte = depot_->carte_du_document(id);
    EXPECT_TRUE(carte);
    for (const modele::Remplacement& r : *carte) {
      if (r.code == "tel") return r.substitut;
    }
    return std::string();
  };
  const auto documents = depot_->documents();
  ASSERT_EQ(documents.size(), 2u);
  const std::string premier = telephone(documents[0].id);
  // Two documents without a telephone number would both give an empty string and pass as equal, so
  // the first result must be non-empty before the comparison.
  ASSERT_FALSE(premier.empty());
  EXPECT_EQ(telephone(documents[1].id), premier);
  // The substitute is looked for in the written twins too: the map in the depot and the text
  // handed over have to agree.
  EXPECT_NE(texte_du_jumeau(1).find(premier), std::string::npos);
  EXPECT_NE(texte_du_jumeau(2).find(premier), std::string::npos);
  EXPECT_EQ(texte_du_jumeau(2).find("06 12 34 56 78"), std::string::npos);
}

TEST_F(Protection, UneSourceModifieeApresSonRefusEstRelue) {
  // Sans juge, le résidu bloque la copie ; le lot garde l'identifiant.
  const fs::path note = source("soudure.docx", "note.docx");
  auto premier = traiter(note, copie(1));
  ASSERT_TRUE(premier) << premier.error();
  const auto* bloque = std::get_if<IssueTraitement::Bloque>(&premier->valeur);
  ASSERT_NE(bloque, nullptr);
  // Copied out of the issue, because the identifier plays the part of what a batch keeps between
  // two attempts.
  const std::string garde = bloque->document;

  // Reprise sans changement : même document, rien de nouveau au dépôt.
  auto encore = traiter(note, copie(1), std::nullopt, std::nullopt, garde);
  ASSERT_TRUE(encore) << encore.error();
  ASSERT_TRUE(std::holds_alternative<IssueTraitement::Bloque>(encore->valeur));
  EXPECT_EQ(std::get<IssueTraitement::Bloque>(encore->valeur).document, garde);
  // Running again on unchanged bytes adds nothing: the blocked document is found again under its
  // own identifier.
  EXPECT_EQ(depot_->documents().size(), 1u);

  // L'utilisateur corrige le document avant de reprendre : la copie suit le
  // nouveau texte, sous un nouveau document.
  source("relance.docx", "note.docx");
  // The path is the same and the old identifier is passed, but the bytes have changed. The content
  // must win over the identifier, otherwise the old blocked text would be processed again.
  auto reprise = traiter(note, copie(1), std::nullopt, std::nullopt, garde);
  ASSERT_TRUE(reprise) << reprise.error();
  ASSERT_TRUE(std::holds_alternative<IssueTraitement::Ecrit>(reprise->valeur));
  const std::string md = texte_du_jumeau(1);
  // A phrase from the new text is present and the residue of the old one is gone, so the copy
  // really follows the corrected file.
  EXPECT_NE(md.find("heures de bureau"), std::string::npos) << md;
  EXPECT_EQ(md.find("LefortConseil"), std::string::npos) << md;
  ASSERT_EQ(depot_->documents().size(), 2u);
  // The corrected text becomes a second document; the first stays in the depot with its
  // identifier.
  EXPECT_NE(depot_->documents()[1].id, garde);
}

TEST_F(Protection, IdentifierUneSource) {
  const fs::path convocation = source("convocation.docx");
  auto premier = identifier_document(*depot_, convocation, std::nullopt);
  ASSERT_TRUE(premier) << premier.error();
  // Mêmes octets sous un autre nom : le document déjà gardé.
  const fs::path double_ = source("convocation.docx", "copie de convocation.docx");
  // Comparing two expected values requires both to hold the same identifier, or both the same
  // error; premier was checked above, so equality means the same document.
  EXPECT_EQ(identifier_document(*depot_, double_, std::nullopt), premier);
  EXPECT_EQ(identifier_document(*depot_, convocation, *premier), premier);
  // Un identifiant inconnu du dépôt ne vaut rien : la source est retrouvée.
  EXPECT_EQ(identifier_document(*depot_, convocation, std::string("D999")), premier);
  // Four calls under two names, one with a valid identifier and one with an unknown one, still
  // leave a single document.
  EXPECT_EQ(depot_->documents().size(), 1u);
  // Un fichier illisible : le texte de l'extraction.
  auto absent = identifier_document(*depot_, tmp_ / "dossier" / "absent.docx", std::nullopt);
  ASSERT_FALSE(absent);
  EXPECT_NE(absent.error().phrase.find("absent.docx"), std::string::npos) << absent.error();
  // This file does not exist either, yet the message must speak of its extension.
  auto inconnu = identifier_document(*depot_, tmp_ / "dossier" / "notes.odt", std::nullopt);
  ASSERT_FALSE(inconnu);
  EXPECT_NE(inconnu.error().phrase.find("odt"), std::string::npos) << inconnu.error();
}

TEST_F(Protection, UnJugeDesReglages) {
  struct Cas {
    std::optional<std::uint32_t> paralleles;
    std::optional<std::uint32_t> max_jetons;
    std::size_t paralleles_attendus;
    std::optional<std::uint32_t> budget_attendu;
  };
  // Unset gives 8 requests in parallel. Values from 1 to 16 are kept, and those outside fall to 1:
  // 0 gives 1, and 17 gives 1 rather than 16. For the token budget, 0 counts as no budget, while 1
  // and 300 pass as they are.
  const Cas cas[] = {
      {std::nullopt, std::nullopt, 8, std::nullopt}, {0, 0, 1, std::nullopt}, {1, 300, 1, 300},
      {16, std::nullopt, 16, std::nullopt},          {17, 1, 1, 1},
  };
  for (const Cas& c : cas) {
    vues::JugeLocal reglages = juge_du_serveur();
    // The spaces and the line feed around the name must be gone from what the judge reports.
    reglages.modele = "  mistral-7b \n";
    reglages.paralleles = c.paralleles;
    reglages.max_jetons = c.max_jetons;
    // Subject 0 builds the judge of mentions and subject 1 the judge of findings. Both must read
    // the settings in the same way.
    for (std::uint8_t sujet : {0, 1}) {
      auto juge = construire_juge(reglages, sujet, carnet_, std::nullopt, essais::milieu_d_essai());
      ASSERT_TRUE(juge) << juge.error();
      // The 99 appears in the failure message alone, to mark the row where the setting was left
      // unset.
      EXPECT_EQ(juge->paralleles(), c.paralleles_attendus) << c.paralleles.value_or(99);
      EXPECT_EQ(juge->budget(), c.budget_attendu);
      EXPECT_EQ(juge->modele(), "mistral-7b");
      EXPECT_EQ(juge->sujet(), sujet == 0 ? SujetArbitrage::Mentions : SujetArbitrage::Constats);
    }
  }
  vues::JugeLocal blanc = juge_du_serveur();
  blanc.modele = " ";
  EXPECT_EQ(construire_juge(blanc, 0, carnet_, std::nullopt), std::unexpected(std::string(kAucunModele)));
  vues::JugeLocal sans_adresse = juge_du_serveur();
  // An address whose scheme is not HTTP is refused when the judge is built. The exact wording is
  // left free; it just has to exist.
  sans_adresse.endpoint = "ftp://127.0.0.1/v1";
  auto refus = construire_juge(sans_adresse, 0, carnet_, std::nullopt);
  ASSERT_FALSE(refus);
  EXPECT_FALSE(refus.error().empty());
}

TEST_F(Protection, LesDeuxJugesDUneSourcePartagentLeJournal) {
  ASSERT_NE(serveur_, nullptr);
  serveur_->par_defaut(Reponse::chat("VERDICT: contenu"));
  auto issue = traiter(source("convocation.docx"), copie(1), juge_du_serveur());
  ASSERT_TRUE(issue) << issue.error();
  ASSERT_TRUE(std::holds_alternative<IssueTraitement::Ecrit>(issue->valeur));
  // L'annonce du point d'accès : une fois pour les deux juges.
  std::size_t annonces = 0;
  for (const auto& [texte, detail] : carnet_->messages()) {
    // Counts the messages that carry a detail and mention the server's port. The port stands for
    // the address, whatever the sentence around it.
    if (detail && texte.find(std::to_string(serveur_->port())) != std::string::npos) ++annonces;
  }
  // One source builds two judges on the same notebook, and the announcement made by one must not
  // be repeated by the other.
  EXPECT_EQ(annonces, 1u);
}

// --- Substituts à colorer, verdicts, lignes pour la page -------------------

modele::EntreeCorrespondance entree(std::string code, std::optional<modele::Zozudanyme> pseudonyme) {
  modele::EntreeCorrespondance e;
  e.code = std::move(code);
  e.pseudonyme = std::move(pseudonyme);
  return e;
}

TEST_F(Protection, SubstitutsDuPlusLongAuPlusCourt) {
  using Z = modele::Zozudanyme;
  // The rows cover the cases to leave out: P3 has an empty first name and a single letter, P4 has
  // no pseudonym, and P5 repeats the one of P2.
  const std::vector<modele::EntreeCorrespondance> entrees = {
      entree("P1", Z{Z::Personne{"Paul", "Roy"}}),        entree("P2", Z{Z::Personne{"Jean", "Dupont"}}),
      entree("P3", Z{Z::Personne{"", "X"}}),              entree("P4", std::nullopt),
      entree("O1", Z{Z::Organisation{"Élan", "SA"}}),     entree("P5", Z{Z::Personne{"Jean", "Dupont"}}),
      entree("P6", Z{Z::Jeton{"[PERSONNE_1]"}}),
  };
  // Sans carte au dépôt, la table seule.
  EXPECT_EQ(substituts_a_marquer(*depot_, entrees, "D001"),
            (std::vector<std::string>{"[PERSONNE_1]", "Jean Dupont", "Paul Roy", "Élan SA"}));

  auto issue = traiter(source("convocation.docx"), copie(1));
  ASSERT_TRUE(issue) << issue.error();
  // With a document in the depot, the substitutes of its map join those of the table. This brings
  // in values such as telephone numbers, which have no entry in the list.
  const auto marques = substituts_a_marquer(*depot_, table_->table().entrees, depot_->documents()[0].id);
  auto carte = depot_->carte_du_document(depot_->documents()[0].id);
  ASSERT_TRUE(carte);
  for (const modele::Remplacement& r : *carte) {
    EXPECT_NE(std::ranges::find(marques, r.substitut), marques.end()) << r.substitut;
  }
  // Starts at 1 to compare each item with the one before it: the length in characters may not
  // grow, and two neighbours may not be equal.
  for (std::size_t i = 1; i < marques.size(); ++i) {
    EXPECT_GE(pseudonymisation::unicode::nombre_scalaires(marques[i - 1]),
              pseudonymisation::unicode::nombre_scalaires(marques[i]));
    EXPECT_NE(marques[i - 1], marques[i]);
  }
}

// Builds a finding on P1 with a fixed surface and context; the tests vary the type, the variant
// and the reason.
pseudonymisation::envoi::LigneCahier ligne(scan::TypeConstat type, std::optional<scan::VarianteIndexee> variante,
                                           std::optional<std::string> raison = std::nullopt) {
  pseudonymisation::envoi::LigneCahier l;
  l.type_constat = type;
  l.variante = variante;
  l.code = "P1";
  l.surface = "Marchetti";
  l.contexte = "au restaurant Marchettiville";
  // Computed from the context just set, so the two agree. Verdicts limited to one place carry this
  // fingerprint, and an empty one makes them invalid.
  l.empreinte_contexte = pseudonymisation::verdicts_manuels::empreinte_contexte(l.contexte);
  l.raison_non_arbitrable = std::move(raison);
  return l;
}

TEST(Verdicts, LeMotDeLUtilisateurSurUneLigne) {
  using scan::TypeConstat;
  using scan::VarianteIndexee;
  using V = VerdictManuel;
  const auto jeton = ligne(TypeConstat::JetonContenant, std::nullopt);
  const std::string e = jeton.empreinte_contexte;
  struct Cas {
    pseudonymisation::envoi::LigneCahier ligne;
    std::string mot;
    std::optional<std::string> motif;
    std::expected<V, std::string> attendu;
  };
  // The rows fix four rules. The word is matched with its case, so "Bruit" is unknown. The reason
  // is dropped for "bruit" and trimmed for "fuite-assumee". "identite" does not apply to a pattern
  // such as an IBAN. "bruit-partout" is refused on a complete form unless the variant is a
  // person's lone token.
  const Cas cas[] = {
      {jeton, "bruit", "ignoré", V{V::Bruit{"P1", "Marchetti", e}}},
      {jeton, "bruit-partout", std::nullopt, V{V::BruitPartout{"P1", "Marchetti"}}},
      {jeton, "identite", std::nullopt, V{V::Identite{"P1", "Marchetti", e}}},
      {jeton, "fuite-assumee", "  nom d'un restaurant public \n",
       V{V::FuiteAssumee{"P1", "Marchetti", e, "nom d'un restaurant public"}}},
      {jeton, "Bruit", std::nullopt, std::unexpected(std::string("verdict inconnu : « Bruit »"))},
      {ligne(TypeConstat::MotifIban, std::nullopt), "identite", std::nullopt,
       std::unexpected(std::string("« identite » ne s'applique pas à un constat « IBAN (regex) »"))},
      {ligne(TypeConstat::FormeComplete, VarianteIndexee::Soudure), "bruit-partout", std::nullopt,
       std::unexpected(std::string("« bruit-partout » ne s'applique pas à un constat « forme complète »"))},
      {ligne(TypeConstat::FormeComplete, std::nullopt), "bruit-partout", std::nullopt,
       std::unexpected(std::string("« bruit-partout » ne s'applique pas à un constat « forme complète »"))},
      {ligne(TypeConstat::FormeComplete, VarianteIndexee::JetonDePersonne), "bruit-partout", std::nullopt,
       V{V::BruitPartout{"P1", "Marchetti"}}},
  };
  for (const Cas& c : cas) EXPECT_EQ(verdict_depuis_ligne(c.ligne, c.mot, c.motif), c.attendu) << c.mot;

  // Ce que la validation du moteur refuse, avec son texte.
  for (const std::optional<std::string>& motif : {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    // A missing reason and a blank one end the same way. The expected text is taken from the
    // engine's validation of a verdict with an empty reason, so the two cannot drift apart.
    auto refus = verdict_depuis_ligne(jeton, "fuite-assumee", motif);
    ASSERT_FALSE(refus);
    V brut{V::FuiteAssumee{"P1", "Marchetti", e, ""}};
    EXPECT_EQ(refus.error(), brut.valider().error());
  }
  // Without a fingerprint "bruit" is refused, since it is tied to one context. "bruit-partout"
  // carries the code and the surface alone, so it is still accepted.
  auto sans_empreinte = jeton;
  sans_empreinte.empreinte_contexte.clear();
  EXPECT_FALSE(verdict_depuis_ligne(sans_empreinte, "bruit", std::nullopt));
  EXPECT_TRUE(verdict_depuis_ligne(sans_empreinte, "bruit-partout", std::nullopt));
}

// Un mot douteux montre l'entrée dont il est une forme possible : « Petit »
// seul se tranche en sachant qu'il peut être « M. Petit » de la liste.
TEST(LignesVersVues, DitDeQuelleEntreeLeMotEstUneFormePossible) {
  using scan::TypeConstat;
  using scan::VarianteIndexee;
  // P1 has two forms, P2 has one and O1 has none: enough to test the choice of a form, the joining
  // of two entries and the empty case.
  std::vector<modele::EntreeCorrespondance> entrees(3);
  entrees[0].code = "P1";
  entrees[0].formes_reelles = {"Jean Petit", "M. Petit"};
  entrees[1].code = "P2";
  entrees[1].formes_reelles = {"Louise Petit"};
  entrees[2].code = "O1";
  const auto avec_code = [](pseudonymisation::envoi::LigneCahier l, std::string code) {
    l.code = std::move(code);
    return l;
  };
  // The first form of an entry is the one shown, so P1 gives "Jean Petit" and not "M. Petit". A
  // code such as "P1+P2" is split at the plus sign and the names are joined by "ou"; "P1+P1" names
  // its entry once.
  const struct {
    pseudonymisation::envoi::LigneCahier ligne;
    std::optional<std::string> attendu;
  } cas[] = {
      {ligne(TypeConstat::FormeComplete, VarianteIndexee::JetonDePersonne), "forme possible de : Jean Petit"},
      {avec_code(ligne(TypeConstat::SousChaineBrute, std::nullopt), "P1+P2"),
       "forme possible de : Jean Petit ou Louise Petit"},
      {avec_code(ligne(TypeConstat::JetonContenant, std::nullopt), "P1+P1"), "forme possible de : Jean Petit"},
      // Une entrée sans forme, un code hors de la table, un identifiant
      // direct, une ligne que le juge n'a pas tranchée : rien.
      {avec_code(ligne(TypeConstat::JetonContenant, std::nullopt), "O1"), std::nullopt},
      {avec_code(ligne(TypeConstat::JetonContenant, std::nullopt), "P9"), std::nullopt},
      {ligne(TypeConstat::MotifTelephone, std::nullopt), std::nullopt},
      {ligne(TypeConstat::SousChaineBrute, VarianteIndexee::Soudure, "le juge n'a pas répondu"), std::nullopt},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(forme_possible_de(c.ligne, entrees), c.attendu) << c.ligne.code;
    // The same answer must come out of the function alone and of the view built for the page. The
    // span covers just this one line.
    EXPECT_EQ(lignes_vers_vues(std::span(&c.ligne, 1), entrees).front().forme_de, c.attendu) << c.ligne.code;
  }
  // When no entries are passed the field stays empty, even for a line that has a possible form.
  EXPECT_EQ(lignes_vers_vues(std::span(&cas[0].ligne, 1)).front().forme_de, std::nullopt);
}

TEST(LignesVersVues, VerdictsOffertsSelonLaLigne) {
  using scan::TypeConstat;
  using scan::VarianteIndexee;
  const std::vector<pseudonymisation::envoi::LigneCahier> lignes = {
      ligne(TypeConstat::JetonContenant, std::nullopt),
      ligne(TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere),
      ligne(TypeConstat::FormeComplete, VarianteIndexee::JetonDePersonne),
      ligne(TypeConstat::SousChaineBrute, VarianteIndexee::Soudure, "le juge n'a pas répondu"),
      ligne(TypeConstat::MotifTelephone, std::nullopt),
      ligne(TypeConstat::SousChaineBrute, std::nullopt, "forme partagée"),
  };
  auto lignes_ = lignes;
  // A finding shared by two entries carries both codes joined by a plus sign. The change is made
  // on a copy, since the original list is constant.
  lignes_[5].code = "P1+P2";
  const auto vues_ = lignes_vers_vues(lignes_);
  ASSERT_EQ(vues_.size(), 6u);
  auto mots = [](const vues::VueLigneResidu& v) {
    std::vector<std::string> m;
    for (const auto& e : v.especes) m.push_back(e.mot);
    return m;
  };
  using Mots = std::vector<std::string>;
  // A containing token and a lone token of a person offer the four verdicts; a full form loses
  // "bruit-partout". The line with a stated reason and the telephone pattern offer none. The order
  // is checked too, because the promises are read by position further down.
  EXPECT_EQ(mots(vues_[0]), (Mots{"bruit", "bruit-partout", "identite", "fuite-assumee"}));
  EXPECT_EQ(mots(vues_[1]), (Mots{"bruit", "identite", "fuite-assumee"}));
  EXPECT_EQ(mots(vues_[2]), (Mots{"bruit", "bruit-partout", "identite", "fuite-assumee"}));
  EXPECT_EQ(mots(vues_[3]), Mots{});
  EXPECT_EQ(mots(vues_[4]), Mots{});
  for (std::size_t i = 0; i < vues_.size(); ++i) EXPECT_EQ(vues_[i].index, i);
  EXPECT_EQ(vues_[0].type_constat, "jeton contenant");
  EXPECT_EQ(vues_[0].variante, std::nullopt);
  EXPECT_EQ(vues_[1].variante, "forme entière");
  EXPECT_EQ(vues_[2].variante, "jeton de personne isolé");
  EXPECT_EQ(vues_[3].variante, "soudure");
  EXPECT_EQ(vues_[3].raison_non_arbitrable, "le juge n'a pas répondu");
  // L'espèce de la ligne qui ne se tranche pas ici : tirée du constat, jamais des mots de la raison.
  const std::optional<vues::GenreNonArbitrable> genres[] = {std::nullopt, std::nullopt, std::nullopt,
                                                            vues::GenreNonArbitrable::Autre,
                                                            vues::GenreNonArbitrable::IdentifiantDirect,
                                                            vues::GenreNonArbitrable::PlusieursPersonnes};
  // The telephone line has no reason text and still gets its kind, and the shared line is
  // recognised by its double code although its reason is also set. The welded line, with a reason
  // but neither of these marks, falls under Autre.
  for (std::size_t i = 0; i < vues_.size(); ++i) EXPECT_EQ(vues_[i].genre_non_arbitrable, genres[i]) << i;
  EXPECT_EQ(vues_[4].type_constat, "téléphone (regex)");
  EXPECT_EQ(vues_[0].code, "P1");
  EXPECT_EQ(vues_[0].surface, "Marchetti");
  EXPECT_EQ(vues_[0].contexte, "au restaurant Marchettiville");
  EXPECT_EQ(vues_[0].empreinte_contexte, lignes[0].empreinte_contexte);
  EXPECT_EQ(vues_[0].especes[3].promesse, "part en clair, et je l'assume");
  EXPECT_EQ(vues_[0].especes[2].promesse,
            "vraie mention (on remplace ; écriture ajoutée s'il n'y a qu'une carte)");
  // Chaque verdict offert est accepté par verdict_depuis_ligne.
  for (std::size_t i = 0; i < vues_.size(); ++i) {
    for (const auto& e : vues_[i].especes) {
      // The reason is passed with every word although "fuite-assumee" alone needs it; the other
      // verdicts ignore it. A word offered on the page but refused here would leave the user with
      // a button that fails.
      EXPECT_TRUE(verdict_depuis_ligne(lignes[i], e.mot, std::string("motif écrit"))) << i << " " << e.mot;
    }
  }
}

}  // namespace
}  // namespace application::traitement
