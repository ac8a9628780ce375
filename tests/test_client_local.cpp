/*
 * Exercises the local model client from the endpoint string to the parsed reply. The first tests
 * call the pure helpers directly: endpoint parsing, JSON body building and removal of reflection
 * blocks. The others build a client through `client_pour`, send prompts through `demander`, and
 * compare the raw requests the test server recorded and the result or error the client returned. A
 * `Milieu` carries what would otherwise come from the machine, such as variables, name resolution
 * and time limits, so a test changes one hook and keeps the rest. A `Carnet` stands as the journal
 * and keeps the announcements and warnings to be counted.
 */
#include "client_local.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "soutien/carnet.hpp"
#include "soutien/serveur_modele.hpp"

namespace application::client_local {
namespace {

using essais::Cadrage;
using essais::Carnet;
using essais::Message;
using essais::Reponse;
using essais::ServeurModele;

// Base settings for the clients here. Its completion silence limit is 400 ms, which is where the
// "0,4 s" expected in SilenceEtGouttes comes from; tests that need a slower server raise that
// limit on their own copy.
client_local::Milieu rapide() { return essais::milieu_d_essai(); }

Milieu avec_cle(std::string cle) {
  Milieu m = rapide();
  // The key is captured by copy because the lambda goes into the client and outlives this call.
  // Other variable names read as unset, so the real environment cannot lend a key to these tests.
  m.variable = [cle](const char* nom) {
    return std::string(nom) == "LLM_CLE_API" ? std::optional<std::string>(cle) : std::nullopt;
  };
  return m;
}

// Un résolveur qui donne `adresses` pour `nom` et passe la main au système
// pour les autres noms.
Milieu resolvant(std::string nom, std::vector<std::string> adresses) {
  Milieu m = rapide();
  // Captures by value for the same reason: the resolver is still held by the `Milieu` after the
  // arguments are gone.
  m.resolveur = [nom, adresses](const std::string& hote, std::uint16_t port)
      -> std::expected<std::vector<std::string>, std::string> {
    if (hote == nom) return adresses;
    return Milieu::systeme().resolveur(hote, port);
  };
  return m;
}

// For endpoints that must be accepted; tests of a refusal call `depuis_endpoint_declare_avec`
// themselves to read the error. The default journal is a new `Carnet` for each call, so
// announcements made for one client never count against another test.
ClientLocal client_pour(const std::string& endpoint, Milieu milieu = rapide(),
                        ClientLocal::Journal journal = std::make_shared<Carnet>()) {
  auto c = ClientLocal::depuis_endpoint_declare_avec(endpoint, std::move(journal), std::move(milieu));
  if (!c) ADD_FAILURE() << c.error().message;
  return std::move(*c);
}

// Model, label, token limit and temperature are fixed here. The expected body in
// RequeteTelleQueLeServeurLaRecoit repeats these values, and the label "essai" appears in the
// warning text of DestinationHorsDeLaMachine, so a change here must be carried to both.
Issue<ReponseModele> demander(const ClientLocal& client, std::string_view invite = "Bonjour") {
  return client.completion("mistral-7b", invite, "essai", 64, 0.0);
}

class ClientLocalTest : public ::testing::Test {
 protected:
  // Runs once before the first test of this fixture. Plain `TEST` cases that build a client do not
  // pass through here and call `preparer_http` themselves.
  static void SetUpTestSuite() { preparer_http(); }
  void SetUp() override {
    // A new server for each test, so recorded requests, connection counts and prepared replies
    // start empty.
    serveur = ServeurModele::demarrer();
    // A fatal failure in `SetUp` makes GoogleTest skip the test body, so the tests can use
    // `serveur` without checking it again.
    ASSERT_NE(serveur, nullptr);
  }
  std::unique_ptr<ServeurModele> serveur;
};

TEST(AnalyseEndpoint, HoteportEtCheminDeBase) {
  struct Cas {
    std::string endpoint;
    std::string hote;
    std::uint16_t port;
    std::string base;
  };
  // Surrounding blanks and every trailing slash go: "/a/b///" gives "/a/b", and "//" gives an
  // empty base. Without a port the result is 80. IPv6 brackets delimit the host but are not kept
  // in it. A leading plus sign and port 0 are accepted, and an empty host passes at this stage: it
  // is refused later, at resolution.
  const Cas cas[] = {
      {"http://127.0.0.1:1234/v1/", "127.0.0.1", 1234, "/v1"},
      {"  http://modele.lan  ", "modele.lan", 80, ""},
      {"http://[::1]:11434/v1", "::1", 11434, "/v1"},
      {"http://[::1]/v1", "::1", 80, "/v1"},
      {"http://[::1]x/v1", "::1", 80, "/v1"},
      {"http://hote:+8080//", "hote", 8080, ""},
      {"http://hote:0/a/b///", "hote", 0, "/a/b"},
      {"http://", "", 80, ""},
  };
  for (const auto& c : cas) {
    auto pa = analyser_endpoint(c.endpoint);
    ASSERT_TRUE(pa.has_value()) << c.endpoint << " : " << pa.error().message;
    EXPECT_EQ(pa->hote, c.hote) << c.endpoint;
    EXPECT_EQ(pa->port, c.port) << c.endpoint;
    EXPECT_EQ(pa->chemin_base, c.base) << c.endpoint;
  }
}

TEST(AnalyseEndpoint, Refus) {
  struct Cas {
    // Optional because an undeclared endpoint is a case of its own; a blank one gets the same kind
    // of refusal.
    std::optional<std::string> endpoint;
    SorteEchec sorte;
    std::string debut;
  };
  const Cas cas[] = {
      {std::nullopt, SorteEchec::Declaration, "REFUS (fail-closed, ADR-037) : aucun endpoint LLM déclaré."},
      {" \t", SorteEchec::Declaration, "REFUS (fail-closed, ADR-037)"},
      {"https://hote/v1", SorteEchec::Schema,
       "REFUS : ce client est raw TCP sans TLS — seul le schéma http:// est accepté (reçu \"https://hote/v1\")."},
      {"HTTP://hote", SorteEchec::Schema, "REFUS : ce client est raw TCP sans TLS"},
      {"http://[::1:80/v1", SorteEchec::Declaration, "adresse IPv6 mal formée dans \"http://[::1:80/v1\""},
      {"http://hote:/v1", SorteEchec::Declaration, "port illisible dans \"http://hote:/v1\""},
      {"http://hote:65536", SorteEchec::Declaration, "port illisible dans \"http://hote:65536\""},
      {"http://hote:-1", SorteEchec::Declaration, "port illisible"},
      {"http://hote:+", SorteEchec::Declaration, "port illisible"},
      {"http://hote:8o", SorteEchec::Declaration, "port illisible"},
  };
  for (const auto& c : cas) {
    auto pa = analyser_endpoint(c.endpoint);
    ASSERT_FALSE(pa.has_value()) << c.endpoint.value_or("(absent)");
    EXPECT_EQ(pa.error().sorte, c.sorte) << pa.error().message;
    // Only the start is compared, which lets a row give a short prefix when the full text is
    // already checked by another row.
    EXPECT_TRUE(pa.error().message.starts_with(c.debut)) << pa.error().message;
  }
}

TEST(Construction, HoteVideOuIrresoluble) {
  preparer_http();
  auto vide = ClientLocal::depuis_endpoint_declare_avec("http://", nullptr, rapide());
  ASSERT_FALSE(vide.has_value());
  EXPECT_EQ(vide.error().sorte, SorteEchec::Resolution);
  EXPECT_TRUE(vide.error().message.starts_with("hôte \"\" ")) << vide.error().message;

  Milieu sans_adresse = rapide();
  // The resolver succeeds but returns an empty list. That is different from a resolver error and
  // must also stop construction, since there would be no address to connect to.
  sans_adresse.resolveur = [](const std::string&, std::uint16_t) {
    return std::expected<std::vector<std::string>, std::string>(std::vector<std::string>{});
  };
  auto aucune = ClientLocal::depuis_endpoint_declare_avec("http://nulle-part:1/v1", nullptr, sans_adresse);
  ASSERT_FALSE(aucune.has_value());
  EXPECT_EQ(aucune.error().message, "hôte \"nulle-part\" ne résout vers aucune adresse");
}

TEST(CorpsCompletion, OctetsExacts) {
  // Whole-string comparison, so key order counts: keys come out in alphabetical order at both
  // levels. Accented text stays as raw UTF-8, the newline is escaped, and a zero temperature keeps
  // its decimal part. No effort means no `reasoning_effort` key, not a null one.
  EXPECT_EQ(corps_completion("mistral", "Qui est « Zoé » ?\n", 512, 0.0, std::nullopt),
            "{\"chat_template_kwargs\":{\"enable_thinking\":false},\"max_tokens\":512,"
            "\"messages\":[{\"content\":\"Qui est « Zoé » ?\\n\",\"role\":\"user\"}],\"model\":\"mistral\","
            "\"stream\":false,\"temperature\":0.0}");
  // With an effort set, the key takes its alphabetical place between "model" and "stream".
  EXPECT_EQ(corps_completion("m", "x", 1, 0.5, std::string("high")),
            "{\"chat_template_kwargs\":{\"enable_thinking\":false},\"max_tokens\":1,"
            "\"messages\":[{\"content\":\"x\",\"role\":\"user\"}],\"model\":\"m\",\"reasoning_effort\":\"high\","
            "\"stream\":false,\"temperature\":0.5}");
}

TEST(BlocsDeReflexion, RetraitSelonLesBalises) {
  // Each closed block becomes one newline, so words on either side are not glued together:
  // "x<think>b</think>y" gives "x\ny". A block never closed removes everything to the end, and a
  // closing tag without an opening one stays as ordinary text.
  const std::pair<std::string, std::string> cas[] = {
      {"<think>a</think>Oui", "\nOui"},
      {"Oui<think>reste", "Oui"},
      {"<think>a</think>x<think>b</think>y", "\nx\ny"},
      {"<reasoning>r</reasoning>Non <think>t</think>", "\nNon \n"},
      {"</think>seul", "</think>seul"},
  };
  for (const auto& [entree, attendu] : cas) EXPECT_EQ(sans_blocs_de_reflexion(entree), attendu) << entree;
}

TEST_F(ClientLocalTest, RequeteTelleQueLeServeurLaRecoit) {
  serveur->par_defaut(Reponse::chat("Oui"));
  const std::string p = std::to_string(serveur->port());
  struct Cas {
    std::string endpoint;
    std::optional<std::string> cle;
    std::string ligne_et_entetes;
  };
  // Dot segments are not collapsed and the colon stays. The space becomes %20 and the line break
  // %0d%0a, so "X: y" remains inside the path instead of becoming a header. The last row fixes the
  // place of the key, between Host and Content-Type.
  const Cas cas[] = {
      {serveur->endpoint("/v1/"), std::nullopt, "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n"},
      {serveur->endpoint(""), std::nullopt, "POST /chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n"},
      // Le chemin part tel quel, sauf les octets qui casseraient la ligne de requête.
      {serveur->endpoint("/a/../v 1\r\nX: y"), std::nullopt,
       "POST /a/../v%201%0d%0aX:%20y/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\n"},
      {serveur->endpoint("/v1"), "sk-local 42",
       "POST /v1/chat/completions HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nAuthorization: Bearer sk-local 42\r\n"},
  };
  const std::string corps = corps_completion("mistral-7b", "Bonjour", 64, 0.0, std::nullopt);
  for (const auto& c : cas) {
    auto client = client_pour(c.endpoint, c.cle ? avec_cle(*c.cle) : rapide());
    ASSERT_TRUE(demander(client).has_value());
    // `size()` counts bytes, which is what Content-Length needs. As the complete request is
    // compared, one extra header or a different header order fails the test.
    const std::string attendu = c.ligne_et_entetes + "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(corps.size()) + "\r\nConnection: close\r\n\r\n" + corps;
    EXPECT_EQ(serveur->requetes().back(), attendu) << c.endpoint;
  }

  // Un gros corps ne fait pas attendre un « 100 Continue ». Le serveur d'essai
  // relit ce corps en JSON avant de répondre, ce qui passe les 400 ms de
  // silence permis sous les sanitiseurs d'une machine chargée : l'attente
  // est large ici, et l'en-tête Expect absent dit seul la faute.
  Milieu patient = rapide();
  patient.silence_completion = std::chrono::seconds(10);
  auto client = client_pour(serveur->endpoint(), patient);
  // The prompt is made only of the letter "a", so the search for "Expect" below cannot match
  // inside the body.
  const auto gros = demander(client, std::string(300'000, 'a'));
  ASSERT_TRUE(gros.has_value()) << gros.error().message;
  EXPECT_EQ(serveur->requetes().back().find("Expect"), std::string::npos);

  // Uses the same base path as the completion. A GET has no body, so neither Content-Type nor
  // Content-Length is expected.
  auto liste = client.demander_modeles();
  ASSERT_TRUE(liste.has_value()) << liste.error().message;
  EXPECT_EQ(serveur->requetes().back(), "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1:" + p + "\r\nConnection: close\r\n\r\n");
}

TEST_F(ClientLocalTest, TableDesReponses) {
  struct Cas {
    // Serves three purposes: label in failure messages, prompt sent to the model, and key by which
    // the server picks the reply. Names must therefore stay distinct.
    std::string nom;
    Reponse reponse;
    std::optional<std::string> effort;
    std::string texte;        // attendu en cas de succès
    std::string raisonnement;
    std::string fin;
    // Decides which columns are read: when empty, the text, reasoning and end columns are checked;
    // when set, only the kind and the message are.
    std::optional<SorteEchec> sorte;  // attendu en cas d'échec
    std::string message;
  };
  // The excerpt kept in the error is 400 characters after trimming: the two leading spaces go, 398
  // "x" and two "é" stay, and the ten "y" are cut. Each "é" takes two bytes, so the kept part is
  // 402 bytes long; a limit counted in bytes would lose the last letter.
  const std::string corps_long = "  " + std::string(398, 'x') + "éé" + std::string(10, 'y');
  // Reasoning channels are joined by a newline and blank ones skipped, so "a", " " and "c" give
  // "a\nc". A reply fails only when both text and reasoning are blank: "<think>a</think>" leaves
  // just a newline, yet passes when a reasoning channel holds "b". For such a failure the end
  // reason picks the kind: "length" gives `Coupee`, "stop" gives `Reponse`.
  const Cas cas[] = {
      {"contenu et raisonnement", Reponse::chat(Message{.content = "Oui", .reasoning_content = "Je pense que oui"}),
       std::nullopt, "Oui", "Je pense que oui", "stop", std::nullopt, ""},
      {"trois canaux de raisonnement",
       Reponse::chat(Message{.content = "Non", .reasoning_content = "a", .reasoning = " ", .thinking = "c"}),
       std::nullopt, "Non", "a\nc", "stop", std::nullopt, ""},
      {"bloc puis mot", Reponse::chat("<think>hésitation</think>Oui"), std::nullopt, "\nOui", "", "stop",
       std::nullopt, ""},
      {"sans finish_reason", Reponse::chat(Message{.content = "Oui", .finish_reason = std::nullopt}), std::nullopt,
       "Oui", "", "inconnu", std::nullopt, ""},
      {"bloc seul", Reponse::chat("<think>tout</think>  "), std::nullopt, "", "", "", SorteEchec::Reponse,
       "réponse du modèle sans texte exploitable (finish_reason=stop) — endpoint sans /v1, ou sortie rangée hors "
       "des canaux lus ? (aucun corps affiché : formes réelles)"},
      // Un raisonnement seul est une réponse : contenu vide, rien d'échoué.
      {"raisonnement sans contenu",
       Reponse::chat(Message{.content = "", .reasoning_content = "Oui", .finish_reason = "length"}), std::nullopt, "",
       "Oui", "length", std::nullopt, ""},
      {"raisonnement, contenu absent", Reponse::chat(Message{.thinking = "Oui"}), std::nullopt, "", "Oui", "stop",
       std::nullopt, ""},
      {"bloc et raisonnement", Reponse::chat(Message{.content = "<think>a</think>", .reasoning = "b"}),
       std::nullopt, "\n", "b", "stop", std::nullopt, ""},
      {"rien que des blancs",
       Reponse::chat(Message{.content = " ", .reasoning_content = "\n", .finish_reason = "length"}), std::nullopt, "",
       "", "", SorteEchec::Coupee, "réponse du modèle sans texte exploitable (finish_reason=length)"},
      {"sans message", Reponse{.corps = R"({"choices":[{"finish_reason":"stop"}]})"}, std::nullopt, "", "", "",
       SorteEchec::Reponse,
       "réponse du modèle sans /choices/0/message (finish_reason=stop) — endpoint sans /v1 ? (aucun corps affiché : "
       "formes réelles)"},
      {"pas du JSON", Reponse{.corps = "<html>Bonjour</html>"}, std::nullopt, "", "", "", SorteEchec::Reponse,
       "réponse du modèle illisible : "},
      {"404 corps blanc", Reponse{.statut = 404, .corps = " \n "}, std::nullopt, "", "", "", SorteEchec::Statut,
       "le modèle local a répondu : HTTP/1.1 404 Not Found (corps vide)"},
      {"500 corps long", Reponse{.statut = 500, .corps = corps_long}, std::nullopt, "", "", "", SorteEchec::Statut,
       "le modèle local a répondu : HTTP/1.1 500 Internal Server Error — " + std::string(398, 'x') + "éé"},
      {"400 avec effort", Reponse{.statut = 400, .corps = "unknown field"}, "low", "", "", "", SorteEchec::EffortRefuse,
       "le modèle local a refusé la requête (HTTP/1.1 400 Bad Request) — il n'accepte peut-être pas d'effort de "
       "raisonnement : videz ce réglage."},
      {"400 sans effort", Reponse{.statut = 400, .corps = "unknown field"}, std::nullopt, "", "", "",
       SorteEchec::Statut, "le modèle local a répondu : HTTP/1.1 400 Bad Request — unknown field"},
  };
  for (const auto& c : cas) {
    serveur->sur_invite(c.nom, c.reponse);
    auto client = client_pour(serveur->endpoint());
    // The client is new for each row, so an effort cannot carry over to the next. The two 400 rows
    // differ only by this setting: with an effort the refusal becomes `EffortRefuse`, without one
    // it remains a plain `Statut`.
    client.fixer_effort(c.effort);
    auto r = demander(client, c.nom);
    if (c.sorte) {
      ASSERT_FALSE(r.has_value()) << c.nom;
      EXPECT_EQ(r.error().sorte, *c.sorte) << c.nom;
      // These messages are compared in full, which is what proves that the long body was cut at
      // the right place. The others are compared by their start, as a row may stop before the
      // parser detail or the closing hint.
      if (c.sorte == SorteEchec::Statut || c.sorte == SorteEchec::EffortRefuse) {
        EXPECT_EQ(r.error().message, c.message) << c.nom;
      } else {
        EXPECT_TRUE(r.error().message.starts_with(c.message)) << c.nom << " : " << r.error().message;
      }
    } else {
      ASSERT_TRUE(r.has_value()) << c.nom << " : " << r.error().message;
      EXPECT_EQ(r->texte, c.texte) << c.nom;
      EXPECT_EQ(r->raisonnement, c.raisonnement) << c.nom;
      EXPECT_EQ(r->fin, c.fin) << c.nom;
    }
  }
  // L'effort part dans le corps quand il est réglé, et seulement alors.
  for (const auto& requete : serveur->requetes()) {
    // The prompt is the row name, so the one row with an effort can be recognised in the recorded
    // request itself.
    const bool avec_effort = requete.find("400 avec effort") != std::string::npos;
    EXPECT_EQ(requete.find("\"reasoning_effort\":\"low\"") != std::string::npos, avec_effort);
  }
}

TEST_F(ClientLocalTest, LesTroisCadragesDonnentLaMemeReponse) {
  const std::string texte = "Oui — « Élodie Marchand » est une personne.";
  // The same reply is sent with its end marked in three ways: by declared length, by chunks, or by
  // closing the connection. The accented text must come back unchanged, with no framing bytes left
  // in it.
  for (Cadrage cadrage : {Cadrage::Longueur, Cadrage::Morceaux, Cadrage::Fermeture}) {
    Reponse r = Reponse::chat(texte);
    r.cadrage = cadrage;
    serveur->par_defaut(r);
    auto reponse = demander(client_pour(serveur->endpoint()));
    ASSERT_TRUE(reponse.has_value()) << reponse.error().message;
    EXPECT_EQ(reponse->texte, texte);
  }
}

TEST_F(ClientLocalTest, ReponseCoupeeDansLesEntetes) {
  serveur->par_defaut(Reponse{.couper_entetes = true});
  auto r = demander(client_pour(serveur->endpoint()));
  ASSERT_FALSE(r.has_value());
  // A reply cut before the blank line that ends the headers is a reading failure, not a bad model
  // reply: there is no status or body to judge yet.
  EXPECT_EQ(r.error().sorte, SorteEchec::Lecture);
  EXPECT_EQ(r.error().message, "réponse HTTP sans séparateur d'en-têtes");
}

TEST(ClientLocalIpv6, AdresseEntreCrochets) {
  preparer_http();
  // Starts its own server on ::1 instead of using the fixture. A machine without IPv6 skips the
  // test rather than failing it.
  auto serveur = ServeurModele::demarrer(true);
  if (!serveur) GTEST_SKIP() << "::1 indisponible sur cette machine";
  serveur->par_defaut(Reponse::chat("Oui"));
  auto carnet = std::make_shared<Carnet>();
  auto client = client_pour(serveur->endpoint(), rapide(), carnet);
  // The brackets belong to the written URL, not to the address: `hote()` gives the bare form,
  // while the Host header below must put them back so the port can be told from the address.
  EXPECT_EQ(client.hote(), "::1");
  auto r = demander(client);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_TRUE(serveur->requetes().back().starts_with("POST /v1/chat/completions HTTP/1.1\r\nHost: [::1]:" +
                                                     std::to_string(serveur->port()) + "\r\n"));
  // ::1 counts as loopback, so the request raises no warning.
  EXPECT_EQ(client.avertissements_emis(), 0u);
}

TEST_F(ClientLocalTest, ChaqueAdresseResolueEstEssayee) {
  serveur->par_defaut(Reponse::chat("Oui"));
  // Rien n'écoute sur ::1 à ce port : la connexion passe par 127.0.0.1.
  auto client = client_pour("http://modele.essai:" + std::to_string(serveur->port()) + "/v1",
                            resolvant("modele.essai", {"::1", "127.0.0.1"}));
  auto r = demander(client);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  // The Host header keeps the declared name, whichever address the connection went through.
  EXPECT_TRUE(serveur->requetes().back().find("\r\nHost: modele.essai:" + std::to_string(serveur->port()) + "\r\n") !=
              std::string::npos);
  // Both resolved addresses are loopback, so a declared name does not by itself trigger the
  // warning.
  EXPECT_EQ(client.avertissements_emis(), 0u);
}

TEST_F(ClientLocalTest, SilenceEtGouttes) {
  // Un octet toutes les 15 ms passe sous une attente de 600 ms sans octet,
  // même quand la réponse entière dure plus longtemps (60 octets, 0,9 s).
  Reponse lente{.corps = R"({"choices":[{"message":{"content":"Oui"}}]}                )",
                .goutte = std::chrono::milliseconds(15)};
  serveur->sur_invite("goutte", lente);
  // 1200 ms is three times the 400 ms limit, so the client gives up before the first byte arrives.
  serveur->sur_invite("silence", Reponse{.corps = "{}", .delai = std::chrono::milliseconds(1200)});
  serveur->sur_invite("suspendu", Reponse{.corps = "{}", .suspendre = true});

  Milieu patient = rapide();
  patient.silence_completion = std::chrono::milliseconds(600);
  auto r = demander(client_pour(serveur->endpoint(), patient), "goutte");
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->texte, "Oui");
  auto client = client_pour(serveur->endpoint());
  // A late reply and one that never comes look the same to the client, so both must give the same
  // kind and the same message.
  for (const char* invite : {"silence", "suspendu"}) {
    auto muet = demander(client, invite);
    ASSERT_FALSE(muet.has_value()) << invite;
    EXPECT_EQ(muet.error().sorte, SorteEchec::Lecture);
    EXPECT_EQ(muet.error().message, "lecture : délai dépassé, rien reçu pendant 0,4 s");
  }
  // Lets go the reply still held for "suspendu" before the fixture destroys the server.
  serveur->liberer();
}

TEST(ClientLocalConnexion, RefuseeOuSansReponse) {
  preparer_http();
  Milieu impatient = rapide();
  // The two limits are set far apart so that an unanswered connection ends on the 300 ms
  // connection limit and not on the 10 s silence limit. It must also be reported as `Connexion`,
  // not `Lecture`.
  impatient.delai_connexion = std::chrono::milliseconds(300);
  impatient.silence_completion = std::chrono::milliseconds(10'000);
  for (bool engorge : {false, true}) {
    essais::PortFerme ferme(engorge);
    auto r = demander(client_pour(ferme.endpoint(), impatient));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().sorte, SorteEchec::Connexion) << r.error().message;
    EXPECT_TRUE(r.error().message.starts_with("connexion au modèle local impossible : ")) << r.error().message;
  }
}

TEST_F(ClientLocalTest, UnMandataireDeLEnvironnementNEstJamaisPris) {
  auto mandataire = ServeurModele::demarrer();
  ASSERT_NE(mandataire, nullptr);
  mandataire->par_defaut(Reponse::chat("par le mandataire"));
  serveur->par_defaut(Reponse::chat("en direct"));
  const std::string adresse = "http://127.0.0.1:" + std::to_string(mandataire->port());
  const char* variables[] = {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"};
  for (const char* v : variables) ::setenv(v, adresse.c_str(), 1);
  ::unsetenv("no_proxy");
  ::unsetenv("NO_PROXY");
  auto client = client_pour(serveur->endpoint());
  auto r = demander(client);
  auto liste = client.demander_modeles();
  // Cleared before the first assertion. A failed `ASSERT` returns at once and would leave the
  // variables set for the later tests of the same process.
  for (const char* v : variables) ::unsetenv(v);
  ASSERT_TRUE(r.has_value()) << r.error().message;
  EXPECT_EQ(r->texte, "en direct");
  // The count covers the completion and the model list, since both were sent while the variables
  // were set.
  EXPECT_EQ(mandataire->connexions(), 0u);
}

TEST_F(ClientLocalTest, CleDApi) {
  // Une clé avec un saut de ligne refuse le client : rien ne part.
  for (const char* cle : {"sk\r\nX-Injecte: 1", "sk\n", "\rsk"}) {
    auto c = ClientLocal::depuis_endpoint_declare_avec(serveur->endpoint(), nullptr, avec_cle(cle));
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().message, "la clé d'API (LLM_CLE_API) contient un saut de ligne : elle n'est pas envoyée.");
  }
  EXPECT_EQ(serveur->connexions(), 0u);

  // Une clé blanche est absente : ni en-tête, ni mention dans l'annonce.
  serveur->par_defaut(Reponse::chat("Oui"));
  auto carnet = std::make_shared<Carnet>();
  auto client = client_pour(serveur->endpoint(), avec_cle("   "), carnet);
  ASSERT_TRUE(demander(client).has_value());
  EXPECT_EQ(serveur->requetes().back().find("Authorization"), std::string::npos);
  ASSERT_EQ(carnet->messages().size(), 1u);
  // Full equality shows that no key is mentioned, as a mention would be added at the end of this
  // line.
  EXPECT_EQ(carnet->messages()[0].first,
            "→ ClientLocal : endpoint déclaré 127.0.0.1:" + std::to_string(serveur->port()) +
                " (http, destination souveraine de l'opérateur — ADR-037)");
  // The second member is true for the announcement and false for the clear-text warning in
  // DestinationHorsDeLaMachine.
  EXPECT_TRUE(carnet->messages()[0].second);

  // Une valeur hors UTF-8 est illisible : pas de clé non plus.
  ASSERT_TRUE(demander(client_pour(serveur->endpoint(), avec_cle("sk-\xff"))).has_value());
  EXPECT_EQ(serveur->requetes().back().find("Authorization"), std::string::npos);

  auto carnet_cle = std::make_shared<Carnet>();
  // The client is dropped at once: the announcement is made at construction and needs no request.
  client_pour(serveur->endpoint(), avec_cle("sk-1"), carnet_cle);
  ASSERT_EQ(carnet_cle->messages().size(), 1u);
  EXPECT_TRUE(carnet_cle->messages()[0].first.ends_with(", clé API présente (LLM_CLE_API)"));
}

TEST_F(ClientLocalTest, UneAnnonceParJournalHoteEtPort) {
  auto a = std::make_shared<Carnet>();
  auto b = std::make_shared<Carnet>();
  client_pour(serveur->endpoint(), rapide(), a);
  client_pour(serveur->endpoint("/autre"), rapide(), a);  // même hôte et port
  client_pour(serveur->endpoint(), rapide(), b);
  essais::PortFerme autre_port;
  client_pour(autre_port.endpoint(), rapide(), a);
  // One announcement for each journal, host and port. The two paths on the first server count once
  // and the other port adds one, so `a` holds two; `b` is a different journal and gets its own.
  EXPECT_EQ(a->messages().size(), 2u);
  EXPECT_EQ(b->messages().size(), 1u);

  // Un journal nouveau, même s'il reprend la place d'un disparu, est annoncé.
  for (int i = 0; i < 3; ++i) {
    // Each `Carnet` dies at the end of its turn, and the next may be allocated at the same
    // address. Remembering journals by bare address alone could therefore lose an announcement.
    auto c = std::make_shared<Carnet>();
    client_pour(serveur->endpoint(), rapide(), c);
    EXPECT_EQ(c->messages().size(), 1u);
  }
}

TEST_F(ClientLocalTest, DestinationHorsDeLaMachine) {
  serveur->par_defaut(Reponse::chat("Oui"));
  // ::ffff:127.0.0.1 mène ici, mais n'est pas une adresse de boucle locale.
  struct Cas {
    std::vector<std::string> adresses;
  };
  const Cas cas[] = {{{"::ffff:127.0.0.1"}}, {{"127.0.0.1", "::ffff:127.0.0.1"}}};
  for (const auto& c : cas) {
    auto carnet = std::make_shared<Carnet>();
    auto client = client_pour("http://modele.lan:" + std::to_string(serveur->port()) + "/v1",
                              resolvant("modele.lan", c.adresses), carnet);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(demander(client).has_value());
    // The counter rises with each request although the journal receives the warning only once.
    EXPECT_EQ(client.avertissements_emis(), 3u);
    const auto messages = carnet->messages();
    ASSERT_EQ(messages.size(), 2u);  // l'annonce, puis un seul avertissement
    EXPECT_EQ(messages[1].first, "⚠ FORMES RÉELLES EN CLAIR vers un endpoint NON-LOOPBACK (modele.lan:" +
                                     std::to_string(serveur->port()) +
                                     ") — essai. Destination souveraine déclarée par l'opérateur (ADR-037) : aucun "
                                     "blocage.\n  (signalé une seule fois pour ce client ; `avertissements_emis()` en "
                                     "tient le compte)");
    EXPECT_FALSE(messages[1].second) << "l'avertissement doit se voir sur la page";
  }
}

TEST_F(ClientLocalTest, PlusieursFilsSurLeMemeClient) {
  // `Reponse::chat` is used only for its JSON body, so that the same reply can be held until
  // `liberer`.
  serveur->par_defaut(Reponse{.corps = Reponse::chat("Oui").corps, .suspendre = true});
  auto carnet = std::make_shared<Carnet>();
  // A non-loopback address makes each request go through the warning path, so its counter and its
  // once-only message are tested under concurrent calls.
  Milieu patient = resolvant("modele.lan", {"::ffff:127.0.0.1"});
  // The replies are held on purpose, so the silence limit must be well above the time needed to
  // bring the four requests together.
  patient.silence_completion = std::chrono::milliseconds(10'000);
  const auto client =
      client_pour("http://modele.lan:" + std::to_string(serveur->port()) + "/v1", std::move(patient), carnet);
  std::vector<std::jthread> fils;
  // Raised from four threads at once, hence atomic.
  std::atomic<int> reussites{0};
  for (int i = 0; i < 4; ++i) {
    fils.emplace_back([&] {
      if (demander(client).has_value()) ++reussites;
    });
  }
  // Les quatre requêtes attendent ensemble avant d'être servies.
  while (serveur->connexions() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // A connection can be open before its request has been read, so a short pause comes before the
  // release.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  serveur->liberer();
  // Clearing joins the threads, so the counts below are final. It cannot be left to the end of the
  // scope: `reussites` is declared after `fils` and would be destroyed first, while threads could
  // still write to it.
  fils.clear();
  EXPECT_EQ(reussites.load(), 4);
  // Four requests in flight together show that the client does not put calls in a queue behind a
  // lock.
  EXPECT_EQ(serveur->simultanees_max(), 4u);
  EXPECT_EQ(client.avertissements_emis(), 4u);
  // The announcement plus a single warning, even though four threads reached the warning at nearly
  // the same time.
  EXPECT_EQ(carnet->messages().size(), 2u);
}

}  // namespace
}  // namespace application::client_local
