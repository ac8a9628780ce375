/*
 * Runs commands by name through a Harnais, with JSON text as the body, and compares the serialized
 * reply or error text that comes back. Small trial commands expose what happens between call and
 * reply: argument reading, stop requests, session locking and failures. Where calls must overlap,
 * one asynchronous command takes the session, signals that it holds it, and keeps it until the
 * test lets go. Those tests follow a strict order: wait for the signal, launch the rivals,
 * release, then collect the blocked futures, since collecting them first would wait for ever.
 */
#include "surface.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>

#include "soutien/harnais.hpp"

namespace application::surface {
namespace {

using essais::Harnais;
using namespace std::chrono_literals;

// Une commande d'essai qui lit un argument de chaque sorte et les renvoie.
Commande commande_arguments() {
  // Each argument is checked before the next one is read, so the first unreadable one alone
  // decides the error. A body without chemin is refused for chemin, whatever its noms holds.
  return {"essai_arguments", Sorte::Synchrone,
          [](Contexte&, const Arguments& a) -> Reponse {
            auto texte = a.texte("chemin");
            if (!texte) return std::unexpected(texte.error());
            auto option = a.texte_optionnel("indice");
            if (!option) return std::unexpected(option.error());
            auto drapeau = a.booleen("fauxNoms");
            if (!drapeau) return std::unexpected(drapeau.error());
            auto liste = a.liste<std::string>("noms", pseudonymisation::json::lire_texte);
            if (!liste) return std::unexpected(liste.error());
            Json j = Json::object();
            j["chemin"] = *texte;
            // Two layers are unwrapped here: the outer one carries a reading error, the inner one
            // says whether a value was given. An absent indice stays in the reply as null instead
            // of dropping out.
            j["indice"] = *option ? Json(**option) : Json(nullptr);
            j["fauxNoms"] = *drapeau;
            j["noms"] = *liste;
            return j;
          },
          {}};
}

TEST(Surface, ArgumentsLusParCleEtRefusAvantLaCommande) {
  // The unknown key autre is ignored, and " a " comes back with its spaces: reading an argument
  // does not trim it, so trimming is up to the command.
  Harnais h({commande_arguments()});
  EXPECT_EQ(h.invoquer("essai_arguments", R"({"chemin":" a ","fauxNoms":true,"noms":["x"],"autre":1})"),
            R"({"chemin":" a ","indice":null,"fauxNoms":true,"noms":["x"]})");
  EXPECT_EQ(h.invoquer("essai_arguments", R"({"chemin":"","indice":"i","fauxNoms":false,"noms":[]})"),
            R"({"chemin":"","indice":"i","fauxNoms":false,"noms":[]})");
  // An array, or text that is not JSON, counts as a body without keys. It therefore gives the same
  // refusal as a missing chemin, the first key the command reads.
  const struct {
    const char* corps;
    const char* attendu;
  } refus[] = {
      {R"({"fauxNoms":true,"noms":[]})",
       "invalid args `chemin` for command `essai_arguments`: command essai_arguments missing required key chemin"},
      {"[1,2]",
       "invalid args `chemin` for command `essai_arguments`: command essai_arguments missing required key chemin"},
      {"pas du json",
       "invalid args `chemin` for command `essai_arguments`: command essai_arguments missing required key chemin"},
      {R"({"chemin":3,"fauxNoms":true,"noms":[]})",
       "invalid args `chemin` for command `essai_arguments`: invalid type: integer `3`, expected a string"},
      {R"({"chemin":"a","indice":false,"fauxNoms":true,"noms":[]})",
       "invalid args `indice` for command `essai_arguments`: invalid type: boolean `false`, expected a string"},
      {R"({"chemin":"a","fauxNoms":"oui","noms":[]})",
       "invalid args `fauxNoms` for command `essai_arguments`: invalid type: string \"oui\", expected a boolean"},
      {R"({"chemin":"a","fauxNoms":true,"noms":["x",null]})",
       "invalid args `noms` for command `essai_arguments`: invalid type: null, expected a string"},
      {R"({"chemin":"a","fauxNoms":true,"noms":{}})",
       "invalid args `noms` for command `essai_arguments`: invalid type: map, expected a sequence"},
  };
  // Le lecteur JSON ajoute la ligne et la colonne de la valeur fautive.
  for (const auto& [corps, attendu] : refus) {
    const auto reponse = h.invoquer("essai_arguments", corps);
    // Stops the test if a bad body was accepted, because error() may not be read on a result that
    // holds a value.
    ASSERT_FALSE(reponse.has_value()) << corps;
    EXPECT_TRUE(reponse.error().starts_with(attendu)) << reponse.error();
  }
  EXPECT_EQ(h.invoquer("zozuda_inconnue"), std::unexpected(std::string("Command zozuda_inconnue not found")));
  // Lookup is exact, letter case included: the same name in lower case is a command that answers.
  EXPECT_EQ(h.invoquer("ZOZUDA_LIMITES"), std::unexpected(std::string("Command ZOZUDA_LIMITES not found")));
}

TEST(Surface, LimitesAuxOctetsPres) {
  Harnais h;
  // Adjacent raw literals join with nothing between them, so the cuts only limit line width. The
  // whole serialized text is compared, which makes key order, accents and spaces count.
  const std::string attendu =
      R"({"f1":"Un nom qui n'est pas dans votre liste restera visible dans les copies. L'app en propose trop )"
      R"(plutôt que trop peu : retirer est facile, rattraper une oubli ne l'est pas.",)"
      R"("corpus":"Pour l'instant, l'app ne lit que le français. Un document dans une autre langue est refusé : )"
      R"(les noms n'y seraient pas bien trouvés.",)"
      R"("os":"Fonctionne sur Mac, Windows et Linux.",)"
      R"("coffre":"La clé des vrais noms vit dans le dossier des copies, ouverte par une clé de restitution. )"
      R"(Nouveau traitement vide la liste dans l'app, pas ce dossier. Fermer avant d'avoir confirmé les faux )"
      R"(noms abandonne la liste — l'app le dit.",)"
      R"("lecture":"Word : le corps seulement. PowerPoint : les diapositives, pas les notes. PDF : la couche )"
      R"(texte — un PDF scanné (photo de pages) est refusé. Pas les commentaires, en-têtes, ni propriétés )"
      R"(cachées.",)"
      R"("juge":"L'app envoie le texte à l'assistant que VOUS avez choisi — pas chez nous. Cet ordinateur, le )"
      R"(réseau local, un tunnel SSH ou WireGuard : c'est possible, et c'est vous qui en êtes responsable. Sans )"
      R"(assistant allumé, la recherche ne part pas.",)"
      R"("responsable":"Cette application est une aide à la pseudonymisation, au sens du RGPD. Elle ne remplace )"
      R"(pas une relecture attentive. Vous êtes responsable des données, de ce que vous en faites, et de leurs )"
      R"(sauvegardes. Nous ne voyons pas vos fichiers. Le logiciel ne choisit pas votre base légale.",)"
      R"("conservation":"Les listes restent tant que vous les gardez. Rien n'est effacé tout seul à )"
      R"(l'expiration."})";
  EXPECT_EQ(h.invoquer("zozuda_limites"), attendu);
  EXPECT_EQ(h.invoquer("zozuda_limites", "n'importe quoi"), attendu) << "sans argument, le corps n'est pas lu";
}

// Un travail bloquant d'essai : il prend la session et la garde jusqu'au
// signal, ou lève une exception quand on le lui demande.
struct Bloqueur {
  // Counts down once, so one Bloqueur serves a single run that reaches the hold; a second
  // count_down on a latch already at zero would be undefined.
  std::latch tient{1};
  std::promise<void> relache;
  // Must stay declared after relache, since members are initialized in declaration order and this
  // one takes its future from that promise.
  std::shared_future<void> relache_futur = relache.get_future().share();

  // The work captures this, so the Bloqueur has to outlive the harness that runs it. The tests
  // declare it first, which makes it the last destroyed. The second function turns the text of an
  // escaped exception into an error reply.
  Commande commande() {
    return {"essai_lot", Sorte::Asynchrone,
            [this](Contexte& c, const Arguments& a) -> Reponse {
              auto lever = a.booleen("lever");
              if (!lever) return std::unexpected(lever.error());
              // Lowers the stop with the value taken at the call, not with the present one. A stop
              // asked before the call is forgotten, while one asked after it stays raised.
              c.stop.baisser(a.levees_a_l_appel());
              auto session = c.etat.verrouiller();
              // Written before the possible throw, so that a later command can show both that the
              // session had been taken and that its contents survived the failure.
              session->ignores.push_back("pris par le lot");
              if (*lever) throw std::runtime_error("panne du lot");
              // Signals only once the lock is held: a test that returns from tient.wait() knows
              // that anything needing the session will now wait.
              tient.count_down();
              relache_futur.wait();
              return Json(c.stop.leve());
            },
            [](std::string_view description) -> Reponse {
              return std::unexpected("traitement interrompu : " + std::string(description));
            }};
  }
};

Commande commande_session() {
  return {"essai_session", Sorte::Synchrone,
          [](Contexte& c, const Arguments&) -> Reponse {
            // Needs the same lock as the lot, so this reply cannot come before the lot lets go,
            // and it then contains the mark the lot left.
            auto session = c.etat.verrouiller();
            return Json(session->ignores);
          },
          {}};
}

TEST(Surface, InterrompreRepondPendantQueLeLotTientLaSession) {
  Bloqueur b;
  Harnais h({b.commande(), commande_session()});
  auto lot = h.lancer("essai_lot", R"({"lever":false})");
  b.tient.wait();
  // La session est prise : la commande synchrone attend sans bloquer l'appelant.
  auto session = h.lancer("essai_session");
  auto etat = h.lancer("zozuda_etat");
  // A command that did not need the session would have time to answer within these 50 ms. The next
  // check can use a zero wait because that time has already passed for both calls.
  EXPECT_EQ(session.wait_for(50ms), std::future_status::timeout);
  EXPECT_EQ(etat.wait_for(0ms), std::future_status::timeout);
  // invoquer waits for the reply, so getting past this line while the lot is still held shows that
  // the stop does not go through the session.
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  EXPECT_EQ(h.invoquer("zozuda_interrompre", "[]"), "null");
  b.relache.set_value();
  EXPECT_EQ(lot.get(), "true") << "le lot voit l'arrêt demandé pendant qu'il tourne";
  EXPECT_EQ(session.get(), R"(["pris par le lot"])");
  EXPECT_TRUE(etat.get().has_value());
}

// Des préparations qui attendent la session occupent tous les fils qui
// préparent : les sondes de l'assistant, qui ne la prennent pas, répondent
// quand même, sans attendre la fin du lot.
TEST(Surface, UneSondeRepondPendantQueDesPreparationsAttendentLaSession) {
  Bloqueur b;
  // This command locks the session in its own body, before any separate work is returned, so each
  // call to it keeps a preparing thread waiting.
  Commande attente{"essai_attente", Sorte::Asynchrone,
                   [](Contexte& c, const Arguments&) -> Reponse {
                     const auto session = c.etat.verrouiller();
                     return Json(nullptr);
                   },
                   {}};
  Harnais h({b.commande(), attente});
  auto lot = h.lancer("essai_lot", R"({"lever":false})");
  b.tient.wait();
  auto premiere = h.lancer("essai_attente");
  auto seconde = h.lancer("essai_attente");
  auto sonde = h.lancer("zozuda_juge_sonder", R"({"endpoint":"http://127.0.0.1:9/v1"})");
  auto detection = h.lancer("zozuda_juge_autodetect");
  // The 20 s is a ceiling, not a delay: wait_for returns as soon as the reply is ready. The result
  // is kept in a variable so that nothing is judged before the release.
  const bool sonde_prete = sonde.wait_for(20s) == std::future_status::ready;
  const bool detection_prete = detection.wait_for(20s) == std::future_status::ready;
  const bool lot_en_cours = lot.wait_for(0ms) == std::future_status::timeout;
  // Relâché avant tout verdict : un échec ne laisse pas la surface attendre le lot.
  b.relache.set_value();
  EXPECT_TRUE(sonde_prete) << "la sonde a attendu la fin du lot";
  EXPECT_TRUE(detection_prete) << "la détection a attendu la fin du lot";
  EXPECT_TRUE(lot_en_cours) << "le lot tenait encore la session";
  // An assistant that cannot be reached is a normal reply with joignable at false, not an error,
  // which is why the result is read as a value.
  EXPECT_NE(sonde.get()->find(R"("joignable":false)"), std::string::npos);
  EXPECT_EQ(lot.get(), "false");
  EXPECT_EQ(premiere.get(), "null");
  EXPECT_EQ(seconde.get(), "null");
}

TEST(Surface, UnArretDemandeAuReposEstOublieAuDepartSuivant) {
  Bloqueur b;
  Harnais h({b.commande()});
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  EXPECT_TRUE(h.contexte().stop.leve());
  // Released in advance because the next line blocks until the lot answers; otherwise nobody would
  // be left to free it.
  b.relache.set_value();
  // The stop was raised before this call, so the lot lowers it at its start and reads false at its
  // end.
  EXPECT_EQ(h.invoquer("essai_lot", R"({"lever":false})"), "false");
}

// Un second lot attend la session que le premier tient ; Stop, pressé
// pendant cette attente, vaut aussi pour lui : il ne l'oublie pas en partant.
TEST(Surface, UnArretDemandePendantQueLaCommandeAttendVautAuDepart) {
  Bloqueur b;
  // Answers in two stages: the preparation takes the session and lowers the stop, then returns a
  // Travail. The lock is a local of the preparation, so it is gone when that function returns, and
  // the work reads the stop without it.
  Commande suivant{"essai_suivant", Sorte::Asynchrone,
                   [](Contexte& c, const Arguments& a) -> Issue {
                     const auto session = c.etat.verrouiller();
                     // Runs only after the wait for the session, when the stop has already been
                     // pressed. The value from the call keeps that press, whereas lowering
                     // unconditionally here would erase it.
                     c.stop.baisser(a.levees_a_l_appel());
                     return Travail([&c] { return Reponse(Json(c.stop.leve())); });
                   },
                   {}};
  Harnais h({b.commande(), suivant});
  auto lot = h.lancer("essai_lot", R"({"lever":false})");
  b.tient.wait();
  auto attente = h.lancer("essai_suivant");
  EXPECT_EQ(h.invoquer("zozuda_interrompre"), "null");
  b.relache.set_value();
  EXPECT_EQ(lot.get(), "true");
  EXPECT_EQ(attente.get(), "true") << "l'arrêt demandé pendant l'attente est oublié";
  // Un arrêt demandé avant l'appel, lui, ne vaut pas pour le suivant.
  EXPECT_EQ(h.invoquer("essai_suivant"), "false");
}

TEST(Surface, UnTravailBloquantQuiEchoueRepondSonTexteEtLibereLaSession) {
  Bloqueur b;
  Harnais h({b.commande(), commande_session()});
  // The exception text "panne du lot" ends up behind the prefix added by the command's failure
  // function. Unwinding destroys the session guard, so the next command gets the lock.
  EXPECT_EQ(h.invoquer("essai_lot", R"({"lever":true})"),
            std::unexpected(std::string("traitement interrompu : panne du lot")));
  EXPECT_EQ(h.invoquer("essai_session"), R"(["pris par le lot"])");
  EXPECT_EQ(h.invoquer("zozuda_reprendre"), "null") << "la session sert encore";
  // An argument refusal is returned, not thrown, so it keeps its own text without the "traitement
  // interrompu" prefix.
  EXPECT_TRUE(h.invoquer("essai_lot", R"({"lever":"oui"})")
                  .error()
                  .starts_with("invalid args `lever` for command `essai_lot`: invalid type: string \"oui\""));
}

TEST(Surface, LesCommandesSynchronesPassentDansLOrdreDArrivee) {
  // Filled without a lock: this relies on synchronous commands running one at a time, and on
  // reading the vector only after every future has been collected.
  std::vector<int> ordre;
  Commande note{"essai_note", Sorte::Synchrone,
                [&ordre](Contexte&, const Arguments& a) -> Reponse {
                  auto n = a.texte("n");
                  ordre.push_back(std::stoi(*n));
                  return Json(nullptr);
                },
                {}};
  Harnais h({note});
  std::vector<std::future<std::expected<std::string, std::string>>> appels;
  // The number travels as a JSON string, such as "3", because the command reads it with texte
  // before converting it.
  for (int i = 0; i < 20; ++i) appels.push_back(h.lancer("essai_note", R"({"n":")" + std::to_string(i) + R"("})"));
  for (auto& appel : appels) appel.get();
  std::vector<int> attendu(20);
  for (int i = 0; i < 20; ++i) attendu[i] = i;
  EXPECT_EQ(ordre, attendu);
}

TEST(Surface, LeHarnaisInjecteEnvironnementDelaisHorlogeEtMode) {
  // A fixed date lets the clock be compared for equality, which the real time would not allow.
  const auto instant = std::chrono::sys_days{std::chrono::year{2031} / 7 / 2};
  essais::OptionsHarnais options;
  options.environnement = {{"LLM_CLE_API", "clé d'essai"}};
  // The two delays differ, 5 and 7 ms, so swapping them on the way to the context would be
  // noticed.
  options.delai_connexion = 5ms;
  options.silence_completion = 7ms;
  options.horloge = [instant] { return instant; };
  options.cibles.ollama = "http://127.0.0.1:9/v1";
  options.mode = pseudonymisation::modele::ModeSubstituts::Codes;
  Harnais h(std::move(options));
  const Contexte& c = h.contexte();
  EXPECT_EQ(c.milieu.variable("LLM_CLE_API"), "clé d'essai");
  EXPECT_EQ(c.milieu.variable("PATH"), std::nullopt) << "rien du poste";
  EXPECT_EQ(c.milieu.delai_connexion, 5ms);
  EXPECT_EQ(c.milieu.silence_completion, 7ms);
  // No resolver was set in the options, yet one must be present.
  EXPECT_TRUE(static_cast<bool>(c.milieu.resolveur));
  EXPECT_EQ(c.cibles.ollama, "http://127.0.0.1:9/v1");
  EXPECT_EQ(c.horloge(), instant);
  // Le mode des faux noms atteint la préparation : des étiquettes.
  auto vue = h.invoquer("zozuda_preparer",
                        R"({"entrees":[{"code":"P1","categorie":"personne","genre":"inconnu","formes":["Léa Roux"]}]})");
  ASSERT_TRUE(vue.has_value()) << vue.error();
  EXPECT_NE(vue->find(R"("substitut":"[)"), std::string::npos) << *vue;
}

TEST(SurfaceMort, UneExceptionDansUneCommandeSynchroneArreteSurEtatHote) {
  // In this style the child process runs the test binary again instead of carrying on from a fork,
  // which suits a harness that uses threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Commande panne{"essai_panne", Sorte::Synchrone,
                 [](Contexte& c, const Arguments&) -> Reponse {
                   auto session = c.etat.verrouiller();
                   throw std::runtime_error("panne");
                 },
                 {}};
  // The harness is built inside the statement, so it exists only in the process meant to die. The
  // pattern is searched in what that process writes to its error output.
  EXPECT_DEATH(
      {
        Harnais h({panne});
        (void)h.invoquer("essai_panne");
      },
      "état hôte");
}

}  // namespace
}  // namespace application::surface
