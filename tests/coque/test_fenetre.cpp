// La vraie fenêtre sous Xvfb : ce que la page voit de la coquille (appels,
// événements, politique de contenu, thème, stockage) et ce qu'elle ne peut
// pas faire (sortir de son origine, ouvrir une fenêtre). Un seul programme
// d'essai sert la suite ; le stockage en lance deux de plus.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bureau.hpp"
#include "maj_essai.hpp"
#include "ressources.hpp"

namespace {

using essai::Json;

// Une page d'une autre origine, servie sur la boucle locale.
class PageEtrangere {
 public:
  PageEtrangere() {
    prise_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The braces leave the port at 0, so bind lets the kernel choose a free one and parallel runs
    // do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(prise_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The chosen port is known only after bind, so it is read back here, then converted from
    // network byte order to host order for use in adresse().
    socklen_t l = sizeof a;
    ::getsockname(prise_, reinterpret_cast<sockaddr*>(&a), &l);
    port_ = ntohs(a.sin_port);
    ::listen(prise_, 8);
    // Started last, once the socket is listening and the port is known, so the thread never sees a
    // half-prepared object.
    fil_ = std::thread([this] {
      while (!fin_) {
        pollfd p{prise_, POLLIN, 0};
        // A plain accept would block until a client came. Waking every 50 ms lets the loop notice
        // fin_, so the destructor is not held up when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept4(prise_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        // The request is read but not interpreted: every path gets the same page.
        char tampon[4096];
        (void)::read(c, tampon, sizeof tampon);
        const std::string corps = "<!DOCTYPE html><html><body><p>Page d’ailleurs.</p></body></html>";
        // The length is counted in bytes, as HTTP requires: the curly apostrophe in the text takes
        // three in UTF-8.
        const std::string reponse = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                    std::to_string(corps.size()) + "\r\nConnection: close\r\n\r\n" + corps;
        (void)::write(c, reponse.data(), reponse.size());
        ::close(c);
      }
    });
  }
  ~PageEtrangere() {
    // The thread is told to stop, then joined, and only then is the socket closed, since the
    // thread polls that descriptor until its last turn.
    fin_ = true;
    fil_.join();
    ::close(prise_);
  }
  std::string adresse() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int prise_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it from one thread while the server loop reads it in
  // another.
  std::atomic<bool> fin_{false};
  std::thread fil_;
};

// One window serves all these tests, so the state of the page carries over from one to the next. A
// test that leaves the app's page or changes the theme must put things back before it ends.
class Fenetre : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    bureau_ = new essai::Bureau();
    // Set before the program starts, so that the window opens in the dark theme.
    // LeThemeSuitLeReglageDuBureau relies on this starting value and restores it.
    bureau_->poser_schema(1);
    programme_ = new essai::Programme(*bureau_, bureau_->dossier() / "donnees");
    etrangere_ = new PageEtrangere();
  }
  static void TearDownTestSuite() {
    delete etrangere_;
    // The pointer is null if the preparation stopped early. Closing must give exit code 0, which
    // makes a clean exit part of what the suite verifies.
    if (programme_ != nullptr) {
      EXPECT_EQ(programme_->fermer(), 0);
    }
    // The program goes before the desktop it was launched on.
    delete programme_;
    delete bureau_;
  }

  static essai::Programme& p() { return *programme_; }

  // L'appel `invoke` de la page : { ok: valeur } ou { erreur: phrase }.
  static Json invoquer(const std::string& nom, const Json& arguments) {
    // dump() yields a quoted and escaped JavaScript literal, so names and arguments with quotes or
    // accents pass through intact. The catch turns a rejected promise into a value, which lets a
    // test compare success and failure in the same way.
    return p().executer("try { return { ok: await window.__COQUE__.invoke(" + Json(nom).dump() + ", " +
                        arguments.dump() + ") }; } catch (e) { return { erreur: e }; }");
  }

  // Attend qu'un compteur de la fenêtre dépasse `avant`.
  static void attendre_compteur(const char* compteur, int avant) {
    // Waits for a value strictly above avant, for about 400 × 25 ms, or 10 seconds, plus the time
    // of the requests. Running out of time reports nothing, so the caller must check the counter
    // afterwards.
    for (int i = 0; i < 400 && p().fenetre()[compteur].get<int>() <= avant; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  // Charge une adresse et attend que son document soit complet ; le script
  // d'attente peut tomber avec l'ancien document, d'où la reprise.
  static bool charger(const std::string& adresse, const char* condition = "true") {
    p().requete({{"op", "charger"}, {"uri", adresse}});
    // The address is compared as well as the loading state: just after the request the old
    // document is still there, and it is already complete.
    const std::string code = "return location.href === " + Json(adresse).dump() +
                             " && document.readyState === 'complete' && (" + condition + ");";
    for (int i = 0; i < 400; ++i) {
      // An exception in the page comes back as an object with an "erreur" key, which is not equal
      // to true, so it simply leads to another try.
      if (p().executer(code) == Json(true)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  static essai::Bureau* bureau_;
  static essai::Programme* programme_;
  static PageEtrangere* etrangere_;
};

// Null until the suite is prepared, which is what the test in TearDownTestSuite relies on.
essai::Bureau* Fenetre::bureau_ = nullptr;
essai::Programme* Fenetre::programme_ = nullptr;
PageEtrangere* Fenetre::etrangere_ = nullptr;

TEST_F(Fenetre, TailleTitreIconeEtCapture) {
  const Json f = p().fenetre();
  EXPECT_EQ(f["largeur"], 880);
  EXPECT_EQ(f["hauteur"], 720);
  EXPECT_EQ(f["titre"], "Calvendre Viruzi");
  EXPECT_EQ(f["redimensionnable"], true);
  EXPECT_EQ(f["decoree"], true);
  EXPECT_EQ(f["maximisee"], false);
  EXPECT_EQ(f["icone"], (Json{{"largeur", 32}, {"hauteur", 32}, {"canaux", 4}, {"opaque", true}}));
  EXPECT_EQ(f["fenetres"], 1);
  EXPECT_EQ(f["uri"], "calvendre://localhost/");

  std::filesystem::create_directories(COQUE_CAPTURES);
  for (const char* cible : {"fenetre", "page"}) {
    const auto chemin = std::filesystem::path(COQUE_CAPTURES) / (std::string(cible) + ".png");
    // An image from an earlier run would satisfy the size check below, so it is removed before the
    // capture.
    std::filesystem::remove(chemin);
    EXPECT_EQ(p().requete({{"op", "capture"}, {"cible", cible}, {"chemin", chemin.string()}}), Json({{"ok", nullptr}}));
    // A threshold of 1000 bytes rules out an empty or barely started file; what the image shows is
    // not examined.
    EXPECT_GT(std::filesystem::file_size(chemin), 1000u) << chemin;
  }
}

TEST_F(Fenetre, LaPriseDeControleSansBarreDeMenus) {
  // With no menu bar the list is empty, and activating an entry by its identifier, just below, has
  // to answer with an error rather than be ignored.
  EXPECT_EQ(p().requete({{"op", "menu"}}), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(p().requete({{"op", "activer"}, {"id", "parcours-nouveau-traitement"}}),
            (Json{{"erreur", "élément de menu inconnu"}}));
  EXPECT_EQ(p().requete({{"op", "dialogue"}, {"reponse", "/tmp/dossier"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(p().requete({{"op", "inconnue"}}), (Json{{"erreur", "opération inconnue"}}));
  // An exception in the page becomes an "erreur" holding the error converted to text, hence the
  // "Error: " prefix. charger() depends on this form to retry.
  EXPECT_EQ(p().executer("throw new Error('exprès');"), (Json{{"erreur", "Error: exprès"}}));
}

TEST_F(Fenetre, LaPolitiqueEstDansLEnTeteDuHtmlSeulement) {
  const Json r = p().requete({{"op", "entetes"}});
  ASSERT_TRUE(r.contains("ok")) << r.dump();
  // Compared with the constant compiled into the shell, so a change of policy needs no edit here.
  EXPECT_EQ(r["ok"]["content-security-policy"], std::string(coque::ressources::kPolitique));
  EXPECT_EQ(r["ok"]["content-type"], "text/html");
  // Les autres fichiers n'ont que leur type.
  const Json autres = p().executer(
      "const r = {}; for (const f of ['/assets/essai.js', '/assets/essai.css', '/notice']) {"
      " const h = (await fetch(f, { cache: 'no-store' })).headers;"
      " r[f] = [h.get('content-type'), h.get('content-security-policy')]; } return r;");
  // A null stands for a missing header. The script and the stylesheet have no policy, while
  // /notice, requested without an extension, is served as HTML and does carry it.
  EXPECT_EQ(autres, (Json{{"/assets/essai.js", {"text/javascript", nullptr}},
                          {"/assets/essai.css", {"text/css", nullptr}},
                          {"/notice", {"text/html", std::string(coque::ressources::kPolitique)}}}));
}

TEST_F(Fenetre, UnModuleSeChargeALaDemande) {
  EXPECT_EQ(p().executer("return (await import('/assets/a-la-demande.js')).valeur;"), Json("chargé à la demande"));
  // The list is not emptied beforehand, so this also requires that nothing earlier on the shared
  // page broke the policy.
  EXPECT_EQ(p().executer("return window.essai.violations;"), Json::array());
}

struct Refus {
  const char* quoi;
  const char* code;       // déclenche la violation
  const char* directive;  // celle que la page voit refusée
  // A JavaScript expression evaluated once the violation has been seen. For the <object> case it
  // is simply true: there the reported violation is the only evidence.
  const char* rien;       // vrai si rien ne s'est fait
};

TEST_F(Fenetre, LaPolitiqueRefuseCeQuElleDoitRefuser) {
  const Refus cas[] = {
      {"script en ligne",
       "const s = document.createElement('script'); s.textContent = 'window.essai.scriptEnLigne = true;';"
       " document.body.appendChild(s);",
       "script-src-elem", "window.essai.scriptEnLigne === false"},
      {"<base>",
       "const b = document.createElement('base'); b.href = 'http://exemple.invalid/'; document.head.appendChild(b);",
       "base-uri", "document.baseURI === 'calvendre://localhost/'"},
      {"formulaire",
       "const f = document.createElement('form'); f.method = 'post'; f.action = '/envoi';"
       " document.body.appendChild(f); f.submit();",
       "form-action", "location.href === 'calvendre://localhost/'"},
      {"<object>",
       "const o = document.createElement('object'); o.type = 'text/html'; o.data = '/notice.html';"
       " document.body.appendChild(o);",
       "object-src", "true"},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.quoi);
    // Empties the list, triggers the violation and waits for it to be reported, since the event
    // arrives later than the code that causes it. Only then is the absence of any effect
    // evaluated.
    const Json r = p().executer(std::string("window.essai.violations = []; ") + c.code +
                                " const vu = await window.essai.attendre(() => window.essai.violations.length > 0);"
                                " return { vu, violations: window.essai.violations, rien: (" + c.rien + ") };");
    // The list must hold exactly this one directive, so a second violation or one reported under
    // another name fails too.
    EXPECT_EQ(r["violations"], Json::array({c.directive})) << r.dump();
    EXPECT_EQ(r["rien"], true);
  }
  // La politique que la vue applique est mot pour mot celle de l'en-tête.
  const Json politique = p().executer(
      "const vu = new Promise((r) => document.addEventListener('securitypolicyviolation', (e) => r(e.originalPolicy),"
      " { once: true }));"
      " const s = document.createElement('script'); s.textContent = '1'; document.body.appendChild(s);"
      " return await vu;");
  // The text comes from the violation event, so it is the policy as the engine applied it. The
  // listener is installed before the script is added, otherwise the event could be missed.
  EXPECT_EQ(politique, std::string(coque::ressources::kPolitique));
}

TEST_F(Fenetre, LaPolitiqueLaissePasserStyleEnLigneEtImageData) {
  // The width is set once through the style object and once through the style attribute; the
  // policy governs only the second. The image gives its natural width when it loads, and -1 on
  // error, so a refusal shows as a value rather than an endless wait.
  const Json r = p().executer(
      "window.essai.violations = [];"
      " const d = document.createElement('div'); d.style.width = '37px'; d.setAttribute('style', 'width: 37px');"
      " document.body.appendChild(d);"
      " const img = new Image();"
      " const charge = new Promise((ok) => { img.onload = () => ok(img.naturalWidth); img.onerror = () => ok(-1); });"
      " img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';"
      " document.body.appendChild(img);"
      " const largeur = await charge;"
      " return { style: getComputedStyle(d).width, image: largeur, violations: window.essai.violations };");
  EXPECT_EQ(r, (Json{{"style", "37px"}, {"image", 1}, {"violations", Json::array()}}));
}

struct Appel {
  const char* nom;
  Json arguments;
  // The whole answer, with its "ok" or "erreur" key, so a refusal can never pass for a value.
  Json attendu;
};

TEST_F(Fenetre, InvokeRendValeursEtPhrasesExactes) {
  // Covers what a conversion could spoil: accents, spaces, a negative number, a fraction, null,
  // typographic quotes and an empty object. The echo must return it all unchanged.
  const Json riche = {{"chemin", "/home/léa/Dossier client/été 2024.docx"},
                      {"liste", {1, -2, 3.5, nullptr, true, "« guillemets » ’ …"}},
                      {"vide", Json::object()}};
  // Two kinds of refusal are told apart here: an unknown plain name is "not found", while the
  // listed plugin names are "not allowed by ACL". The page receives these texts as they are, so
  // they are compared word for word.
  const Appel cas[] = {
      {"zozuda_essai_echo", riche, {{"ok", riche}}},
      // Des arguments qui ne sont pas un objet valent un objet sans clé.
      {"zozuda_essai_echo", Json::array({1, 2}), {{"ok", Json::object()}}},
      {"zozuda_essai_echo", Json(7), {{"ok", Json::object()}}},
      {"zozuda_essai_echo", Json("chemin"), {{"ok", Json::object()}}},
      {"zozuda_etat", Json::object(), {{"ok", {{"etat", "essai"}}}}},
      {"zozuda_essai_erreur", Json::object(),
       {{"erreur", "REFUS : la clé de restitution ne correspond pas à cette table ; rien n’a été écrit."}}},
      {"zozuda_essai_fil", Json::object(), {{"ok", {{"fil", "autre"}}}}},
      {"zozuda_essai_muet", Json::object(), {{"erreur", "la commande n'a pas répondu."}}},
      {"zozuda_inconnue", Json::object(), {{"erreur", "Command zozuda_inconnue not found"}}},
      {"etat", Json::object(), {{"erreur", "Command etat not found"}}},
      {"plugin:window|title", Json::object(), {{"erreur", "Command plugin:window|title not allowed by ACL"}}},
      {"plugin:window|set_title", Json::object(), {{"erreur", "Command plugin:window|set_title not allowed by ACL"}}},
      {"plugin:log|log", Json::object(), {{"erreur", "Command plugin:log|log not allowed by ACL"}}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    EXPECT_EQ(invoquer(c.nom, c.arguments), c.attendu);
  }
}

TEST_F(Fenetre, VingtEvenementsDUnFilArriventDansLOrdre) {
  // The page subscribes before it asks for the events, then waits for the twentieth, because the
  // reply to invoke does not guarantee that they have all arrived. The second subscription, under
  // another name, must receive nothing.
  const Json r = p().executer(
      "const recus = []; const autres = [];"
      " const fin = await window.__COQUE__.listen('zozuda-essai', (e) => recus.push(e.payload.rang));"
      " const fin2 = await window.__COQUE__.listen('zozuda-autre', (e) => autres.push(e));"
      " const n = await window.__COQUE__.invoke('zozuda_essai_evenements', { nombre: 20 });"
      " await window.essai.attendre(() => recus.length >= 20);"
      " await fin(); await fin2();"
      " return { n, recus, autres: autres.length };");
  // The ranks run from 0 to 19; comparing the full list catches a lost, repeated or swapped event
  // at once.
  Json attendu = Json::array();
  for (int i = 0; i < 20; ++i) attendu.push_back(i);
  EXPECT_EQ(r, (Json{{"n", 20}, {"recus", attendu}, {"autres", 0}}));
}

TEST_F(Fenetre, LaNavigationResteDansLOrigine) {
  // A marker kept only in the page's memory: it would vanish if the document were reloaded, even
  // at the same address.
  ASSERT_EQ(p().executer("window.essai.marque = 'toujours là'; return true;"), Json(true));
  // Counters run for the whole life of the window, so only the increase since this reading means
  // anything.
  const int avant = p().fenetre()["navigations_refusees"];
  p().executer("location.href = 'file:///etc/passwd'; return true;");
  p().executer("location.href = " + Json(etrangere_->adresse()).dump() + "; return true;");
  attendre_compteur("navigations_refusees", avant);
  EXPECT_GT(p().fenetre()["navigations_refusees"].get<int>(), avant);
  // The address alone would not show a departure followed by a return; the marker does.
  EXPECT_EQ(p().executer("return [location.href, window.essai.marque];"),
            Json::array({"calvendre://localhost/", "toujours là"}));

  // Ni window.open ni un lien vers une nouvelle fenêtre n'ouvrent rien.
  const int fenetres = p().fenetre()["fenetres_refusees"];
  EXPECT_EQ(p().executer("return window.open('calvendre://localhost/notice.html') === null;"), Json(true));
  p().executer("const a = document.createElement('a'); a.href = '/notice.html'; a.target = '_blank';"
               " document.body.appendChild(a); a.click(); return true;");
  // Two attempts were made, and the wait ends only above the given value. Starting from 0, it is
  // given 1 and therefore waits until the counter reaches 2.
  attendre_compteur("fenetres_refusees", fenetres + 1);
  const Json f = p().fenetre();
  EXPECT_GE(f["fenetres_refusees"].get<int>(), fenetres + 2);
  EXPECT_EQ(f["fenetres"], 1);
  EXPECT_EQ(f["uri"], "calvendre://localhost/");
}

TEST_F(Fenetre, RienNeSeTelecharge) {
  ASSERT_EQ(p().executer("window.essai.marque = 'toujours là'; return true;"), Json(true));
  int avant = p().fenetre()["telechargements_refuses"];
  // Un fichier que la vue ne sait pas montrer, puis un lien « download ».
  p().executer("location.href = '/fichier.bin'; return true;");
  attendre_compteur("telechargements_refuses", avant);
  // Read again after the first refusal, so that the download link is judged on its own increase
  // and not on the one caused by the binary file.
  avant = p().fenetre()["telechargements_refuses"];
  p().executer("const a = document.createElement('a'); a.href = '/notice.html'; a.download = 'notice.html';"
               " document.body.appendChild(a); a.click(); return true;");
  attendre_compteur("telechargements_refuses", avant);
  EXPECT_GT(p().fenetre()["telechargements_refuses"].get<int>(), avant);
  // A download link points to a page the view could display, so the test also makes sure it was
  // not opened instead.
  EXPECT_EQ(p().executer("return [location.href, window.essai.marque];"),
            Json::array({"calvendre://localhost/", "toujours là"}));
}

TEST_F(Fenetre, UnePageDUneAutreOrigineNObtientRien) {
  // A data: address has an opaque origin, with neither host nor scheme in common with the app; the
  // other address is an ordinary page from a web server.
  const std::string data = "data:text/html,<p>donnees</p>";
  for (const std::string& adresse : {etrangere_->adresse(), data}) {
    SCOPED_TRACE(adresse);
    // The scripts below must run in the foreign document. Without this wait they could still run
    // in the app's page, where the bridge exists.
    ASSERT_TRUE(charger(adresse));
    // Le pont n'y est pas posé, et le canal, appelé tout droit, refuse tout.
    const Json r = p().executer(
        "const poster = async (cmd) => JSON.parse(await window.webkit.messageHandlers.coque.postMessage("
        "JSON.stringify({ cmd, args: {} })));"
        " return { pont: typeof window.__COQUE__, etat: await poster('zozuda_etat'),"
        " ecoute: await poster('plugin:event|listen'), brut: JSON.parse(await "
        "window.webkit.messageHandlers.coque.postMessage(42)) };");
    // The number 42 is not a command message, so the refusal carries an empty name, which explains
    // the two spaces in its text. Refusals arrive as JSON answers, not as exceptions.
    EXPECT_EQ(r, (Json{{"pont", "undefined"},
                       {"etat", {{"erreur", "Command zozuda_etat not allowed by ACL"}}},
                       {"ecoute", {{"erreur", "Command plugin:event|listen not allowed by ACL"}}},
                       {"brut", {{"erreur", "Command  not allowed by ACL"}}}}));
  }
  // Goes back to the app's page for the tests that follow. The extra condition waits for the
  // page's own script, and the call after it shows that the channel answers again.
  ASSERT_TRUE(charger("calvendre://localhost/", "window.essai !== undefined"));
  EXPECT_EQ(invoquer("zozuda_etat", Json::object()), (Json{{"ok", {{"etat", "essai"}}}}));
}

TEST_F(Fenetre, LeThemeSuitLeReglageDuBureau) {
  // The result says whether the page reached the expected theme within the wait, not which theme
  // it has. That is why every check below expects true, even for the light one.
  const auto attendre_sombre = [](bool sombre) {
    return p().executer(std::string("return await window.essai.attendre(() => "
                                    "matchMedia('(prefers-color-scheme: dark)').matches === ") +
                        (sombre ? "true" : "false") + ");");
  };
  EXPECT_EQ(attendre_sombre(true), Json(true));
  const auto chemin = std::filesystem::path(COQUE_CAPTURES) / "fenetre-sombre.png";
  std::filesystem::create_directories(COQUE_CAPTURES);
  EXPECT_EQ(p().requete({{"op", "capture"}, {"cible", "fenetre"}, {"chemin", chemin.string()}}), Json({{"ok", nullptr}}));
  // Changed while the window is open: the page must follow without being reloaded.
  bureau_->poser_schema(2);
  EXPECT_EQ(attendre_sombre(false), Json(true));
  const auto claire = std::filesystem::path(COQUE_CAPTURES) / "fenetre-claire.png";
  EXPECT_EQ(p().requete({{"op", "capture"}, {"cible", "fenetre"}, {"chemin", claire.string()}}), Json({{"ok", nullptr}}));
  // Returns to the setting chosen at the start of the suite, which later tests on the same window
  // inherit.
  bureau_->poser_schema(1);
  EXPECT_EQ(attendre_sombre(true), Json(true));
}

TEST_F(Fenetre, LeJournalNeDitRienDesAppelsNiDeLaConsole) {
  // A distinctive text sent by three routes: the arguments of a call that succeeds, the console,
  // and the arguments of an unknown command. Only its first part is searched for, so a shortened
  // copy would be found too.
  const std::string marque = "MARQUE-7f3a /home/léa/secret.docx";
  EXPECT_EQ(invoquer("zozuda_essai_echo", {{"chemin", marque}}), (Json{{"ok", {{"chemin", marque}}}}));
  p().executer("console.log(" + Json(marque).dump() + "); console.error(" + Json(marque).dump() +
               "); return true;");
  invoquer("zozuda_inconnue", {{"chemin", marque}});
  EXPECT_EQ(p().journal().find("MARQUE-7f3a"), std::string::npos) << p().journal();
}

TEST_F(Fenetre, SansCleLaRechercheDeMiseAJourLeDit) {
  // The suite's program is launched without any update option, so the search has to stop with this
  // phrase.
  EXPECT_EQ(invoquer("plugin:updater|check", Json::object()),
            (Json{{"erreur", "les mises à jour ne sont pas configurées dans cette version."}}));
}

// Depuis la page : recherche, installation, puis redémarrage sur le chemin
// relevé, où la nouvelle version note les arguments qu'elle reçoit.
TEST(MiseAJour, LaPageChercheInstalleEtRedemarre) {
  // Declared first and therefore destroyed last, after the server and the program that use files
  // under it.
  essai_maj::DossierTemporaire dossier;
  const auto d = dossier.chemin();
  const essai_maj::CleEssai cle(d / "cle");
  const essai_maj::Certificat certificat(d / "tls");
  std::filesystem::create_directories(d / "serveur");
  const essai_maj::ServeurMaj serveur(d / "serveur", certificat);
  const auto nouveau = d / "nouveau";
  essai_maj::ecrire(nouveau, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n");
  ASSERT_EQ(essai_maj::executer({PUBLIER_MAJ, nouveau.string(), "0.1.5", serveur.origine(), cle.secrete().string(),
                                 (d / "serveur").string(), "Corrections"}),
            0);
  std::filesystem::create_directories(d / "installation");
  const auto executable = d / "installation" / "calvendre-pseudo";
  // A small script plays the installed program. The running test binary is told to update this
  // path, so it is never replaced itself.
  essai_maj::ecrire(executable, "#!/bin/sh\nexit 0\n");
  std::filesystem::permissions(executable, std::filesystem::perms(0755));

  essai::Bureau bureau;
  essai::Programme::Options options;
  // These variables play the part that ReglagesMiseAJour fields have in the updater's own tests:
  // origin, public key, authority file and path to replace.
  options.environnement = {"COQUE_MAJ_ORIGINE=" + serveur.origine(), "COQUE_MAJ_CLE=" + cle.publique(),
                           "COQUE_MAJ_AC=" + certificat.certificat.string(),
                           "COQUE_MAJ_EXECUTABLE=" + executable.string()};
  // Given to the program at launch and expected again at the very end: the restart must pass them
  // on, keeping the one with a space whole.
  options.arguments = {"--essai", "deux mots"};
  essai::Programme programme(bureau, bureau.dossier() / "donnees", options);
  auto invoquer = [&](const std::string& nom) {
    return programme.executer("try { return { ok: await window.__COQUE__.invoke(" + Json(nom).dump() +
                              ", {}) }; } catch (e) { return { erreur: e }; }");
  };
  EXPECT_EQ(invoquer("plugin:updater|check"), (Json{{"ok", {{"version", "0.1.5"}, {"notes", "Corrections"}}}}));
  EXPECT_EQ(invoquer("plugin:updater|download_and_install"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(essai_maj::lire(executable), essai_maj::lire(nouveau));
  // La réponse ne vient pas : le programme s'en va.
  programme.executer("window.__COQUE__.invoke('plugin:process|restart', {}); return true;");
  // The script above does not await the restart, so it can return before the program goes. The
  // exit code then shows that the program ended by itself and normally.
  EXPECT_EQ(programme.attendre_fin(), 0);
  const std::filesystem::path marque = executable.string() + ".arguments";
  // Waits up to 20 seconds for the relaunched script, and for a non-empty file, since the shell
  // creates it before writing to it.
  for (int i = 0; i < 400 && !(std::filesystem::exists(marque) && std::filesystem::file_size(marque) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(essai_maj::lire(marque), "--essai\ndeux mots\n");
}

// Le programme livré porte sa page : l'étape 1 s'ouvre, sous la politique
// de contenu, avec des fichiers qui sont ceux que Vite a construits.
TEST(Programme, LaPageEmbarqueeSOuvreALEtape1) {
  essai::Bureau bureau;
  essai::Programme::Options options;
  // Replaces the test program with the delivered one. That one is considered ready when the
  // expression below becomes true in its page.
  options.executable = CALVENDRE_PSEUDO;
  options.page_prete = "document.body.innerText.includes('ÉTAPE 1')";
  essai::Programme programme(bureau, bureau.dossier() / "donnees", options);
  EXPECT_EQ(programme.executer("return document.body.innerText.includes('D’abord : quel dossier voulez-vous protéger ?');"),
            Json(true));
  const Json entetes = programme.requete({{"op", "entetes"}});
  ASSERT_TRUE(entetes.contains("ok")) << entetes.dump();
  EXPECT_EQ(entetes["ok"]["content-security-policy"], std::string(coque::ressources::kPolitique));
  // Chaque script et feuille de style de la page construite est servi tel quel.
  for (const auto& e : std::filesystem::recursive_directory_iterator(PAGE_LIVREE)) {
    if (!e.is_regular_file()) continue;
    // Turns a path in the build folder into the address the page would use: "assets/x.js" becomes
    // "/assets/x.js".
    const auto relatif = "/" + std::filesystem::relative(e.path(), PAGE_LIVREE).string();
    SCOPED_TRACE(relatif);
    // The page fetches the file itself, bypassing the cache, and returns its length in bytes.
    // Sizes are what is compared here, not contents.
    EXPECT_EQ(programme.executer("const r = await fetch(" + Json(relatif).dump() +
                                 ", { cache: 'no-store' }); return (await r.arrayBuffer()).byteLength;"),
              Json(static_cast<int>(std::filesystem::file_size(e.path()))));
  }
  // Uses a "programme" folder next to the captures of the other tests, so the two sets do not mix.
  std::filesystem::create_directories(std::filesystem::path(COQUE_CAPTURES).parent_path() / "programme");
  const auto capture = std::filesystem::path(COQUE_CAPTURES).parent_path() / "programme" / "etape-1.png";
  EXPECT_EQ(programme.requete({{"op", "capture"}, {"cible", "fenetre"}, {"chemin", capture.string()}}),
            Json({{"ok", nullptr}}));
  EXPECT_EQ(programme.fermer(), 0);
}

// Un appel dont la réponse vient d'un autre fil après la fin de la boucle
// (un travail qui finit pendant la fermeture) : ni la réponse ni un
// événement ne touchent la vue hors du fil principal ; le garde des rappels
// le dirait dans le journal.
TEST(Boucle, UneReponseApresLaBoucleNeToucheJamaisLaVueHorsDuFilPrincipal) {
  essai::Bureau bureau;
  essai::Programme programme(bureau, bureau.dossier() / "donnees-tardives");
  // L'écho répond après la commande gardée : elle a bien été reçue.
  EXPECT_EQ(programme.executer("window.__COQUE__.invoke('zozuda_essai_apres_boucle', {}).catch(() => {});"
                               "return await window.__COQUE__.invoke('zozuda_essai_echo', {});"),
            Json::object());
  // Closing ends the loop, and it is after this that the reply held back by the first command is
  // given.
  EXPECT_EQ(programme.fermer(), 0);
  const std::string journal = programme.journal();
  // Checked first because it proves that the late reply really took place; without it, the absence
  // of the warning below would prove nothing.
  EXPECT_NE(journal.find("réponse tardive donnée"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("hors du fil principal"), std::string::npos) << journal;
}

TEST(Stockage, LeStockageDeLaPagePasseDUnLancementALAutre) {
  essai::Bureau bureau;
  const auto donnees = bureau.dossier() / "donnees-neuves";
  {
    // The first program lives in its own block, so it is closed and destroyed before the second
    // opens the same data folder.
    essai::Programme premier(bureau, donnees);
    EXPECT_EQ(premier.executer("localStorage.setItem('calvendre-pseudo-mode', 'détaillé'); return true;"), Json(true));
    EXPECT_EQ(premier.fermer(), 0);
  }
  // The page's storage must be under the data folder passed at launch, which is what allows a
  // second launch to find it.
  EXPECT_TRUE(std::filesystem::is_directory(donnees / "com.ovk.calvendre-pseudo" / "web"));
  essai::Programme second(bureau, donnees);
  // The value contains accents, so this also shows that the text survives being written to disk
  // and read back by another process.
  EXPECT_EQ(second.executer("return localStorage.getItem('calvendre-pseudo-mode');"), Json("détaillé"));
  EXPECT_EQ(second.fermer(), 0);
}

}  // namespace
