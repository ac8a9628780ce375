/*
 * Hosts a web page in a GTK window and joins it to native code through one JSON message channel. A
 * page call enters sur_message, which checks the origin, asks permissions for a route, then hands
 * the call to the host's repartiteur or to a command kept in the Interne; the answer travels back
 * through Reponse. Events go the other way: Emetteur::emettre builds a script that diffuser
 * evaluates in the view. Replies, events and remote closing pass through par_la_boucle, since the
 * view belongs to the GTK thread. Interne holds the state shared by the signal handlers, which
 * receive its address. Callers open the window with Coque::ouvrir, then block in executer until
 * the window is destroyed.
 */
#include "coque.hpp"

#include <glib/gstdio.h>
#include <libsoup/soup.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <utility>

#include <nlohmann/json.hpp>

#include "icone.hpp"
#include "interne.hpp"
#include "permissions.hpp"
#include "ressources.hpp"

namespace coque {

namespace {

// Must match the handler name used inside the bridge script and the detail after "::" in the
// signal connected in ouvrir; changing one alone cuts the page off.
constexpr const char* kCanal = "coque";
constexpr const char* kTitre = "Calvendre Viruzi";
constexpr int kLargeur = 880;
constexpr int kHauteur = 720;
// Au-delà, un message de la page n'est pas lu.
constexpr std::size_t kTailleMaxMessage = 64u << 20;

// Le pont de la page : posé avant tout script du document, dans le cadre du
// haut, pour notre origine seulement. Le canal est gardé dès le départ, si
// bien que la page ne peut pas le remplacer sous nos pieds.
constexpr const char* kPont = R"JS((() => {
  const canal = window.webkit.messageHandlers.coque;
  const ecouteurs = new Map();
  let suivant = 1;
  const invoke = (cmd, args) =>
    canal.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args })).then((texte) => {
      const r = JSON.parse(texte);
      if (Object.prototype.hasOwnProperty.call(r, "erreur")) {
        throw typeof r.genre === "string" ? { message: r.erreur, genre: r.genre } : r.erreur;
      }
      return r.ok;
    });
  const listen = async (event, rappel) => {
    const id = suivant++;
    if (!ecouteurs.has(event)) ecouteurs.set(event, new Map());
    ecouteurs.get(event).set(id, rappel);
    await invoke("plugin:event|listen", { event, handler: id });
    return () => {
      const liste = ecouteurs.get(event);
      if (!liste || !liste.delete(id)) return Promise.resolve();
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
  };
  const recevoir = (event, payload) => {
    const liste = ecouteurs.get(event);
    if (!liste) return;
    for (const [id, rappel] of [...liste]) {
      try { rappel({ event, id, payload }); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };
  Object.defineProperty(window, "__COQUE__", {
    value: Object.freeze({ invoke, listen, recevoir }),
    writable: false, configurable: false, enumerable: false,
  });
})();)JS";

// Sent in two cases: the last copy of a Reponse vanished without answering, or a command answered
// with text that is not JSON.
constexpr const char* kSansReponse = "la commande n'a pas répondu.";

void journal(const char* texte) { g_printerr("coque : %s\n", texte); }

// Le fil de GTK, relevé à l'initialisation : seul il touche la vue.
std::atomic<GThread*> fil_principal{nullptr};

// Before Coque::initialiser has run, the stored thread is null, so this is false on whichever
// thread asks.
bool sur_le_fil_principal() { return g_thread_self() == fil_principal.load(); }

// Confie `rappel` à la boucle principale. Sur le fil de la boucle en cours
// de tour, il s'exécute aussitôt ; ailleurs, il attend le prochain tour, et
// jamais sur le fil appelant : une réponse ou un événement donné après la fin
// de la boucle (un travail fini pendant la fermeture) ne s'exécute pas, et
// ne touche donc jamais la vue hors de son fil.
void par_la_boucle(GSourceFunc rappel, gpointer donnees) {
  GMainContext* boucle = g_main_context_default();
  if (sur_le_fil_principal() && g_main_context_is_owner(boucle)) {
    // The return value is ignored here, so a callback given to this function must be a one-shot
    // that returns G_SOURCE_REMOVE; one counting on being called again would run once on this
    // path.
    rappel(donnees);
    return;
  }
  GSource* source = g_idle_source_new();
  // Idle sources start below GTK's redraw priority; raising this one keeps replies and events from
  // waiting behind a busy repaint.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // No destroy function is registered: the callback owns donnees and has to free it itself.
  g_source_set_callback(source, rappel, donnees, nullptr);
  g_source_attach(source, boucle);
  // The context took its own reference when the source was attached, so the local one can go.
  g_source_unref(source);
}

// Le garde des rappels qui touchent WebKit ou GTK : hors du fil principal,
// rien n'est touché (ni même libéré) et le journal le dit.
bool hors_du_fil_principal() {
  if (sur_le_fil_principal()) return false;
  journal("rappel hors du fil principal : abandonné");
  return true;
}

// Judges the view's current address, not the sender of a message. A view with no address yet
// counts as foreign.
bool origine_de_la_vue(WebKitWebView* vue) {
  const char* uri = webkit_web_view_get_uri(vue);
  return uri != nullptr && ressources::est_de_l_origine(uri);
}

// --- Réponses -------------------------------------------------------------

struct Envoi {
  // Both pointers carry a reference taken over from Reponse::Etat, released in envoyer_reponse.
  WebKitScriptMessageReply* reponse;
  JSCContext* contexte;
  std::string enveloppe;
};

gboolean envoyer_reponse(gpointer donnees) {
  if (hors_du_fil_principal()) return G_SOURCE_REMOVE;
  auto* envoi = static_cast<Envoi*>(donnees);
  // The envelope travels as a JavaScript string, not as an object: the bridge runs JSON.parse on
  // it, then returns "ok" or throws "erreur".
  JSCValue* valeur = jsc_value_new_string(envoi->contexte, envoi->enveloppe.c_str());
  webkit_script_message_reply_return_value(envoi->reponse, valeur);
  g_object_unref(valeur);
  webkit_script_message_reply_unref(envoi->reponse);
  g_object_unref(envoi->contexte);
  delete envoi;
  return G_SOURCE_REMOVE;
}

}  // namespace

// Shared by the copies of one Reponse, which may sit on different threads. It takes a reference on
// the WebKit reply and on its context, so a command can answer long after sur_message has
// returned.
struct Reponse::Etat {
  WebKitScriptMessageReply* reponse;
  JSCContext* contexte;
  std::atomic<bool> donnee{false};

  Etat(WebKitScriptMessageReply* r, JSCContext* c)
      : reponse(webkit_script_message_reply_ref(r)), contexte(JSC_CONTEXT(g_object_ref(c))) {}
  Etat(const Etat&) = delete;
  Etat& operator=(const Etat&) = delete;
  // When the last copy goes away unanswered, the page's promise is rejected instead of staying
  // pending. If an answer was already given, finir returns at once and this changes nothing.
  ~Etat() { finir(nlohmann::json{{"erreur", kSansReponse}}.dump()); }

  // La première réponse part, par la boucle principale ; les suivantes
  // sont ignorées.
  void finir(std::string enveloppe) {
    // The exchange is atomic, so of two threads answering together exactly one reads false and
    // goes on.
    if (donnee.exchange(true)) return;
    // The two references move into the Envoi, which is why the destructor does not release them.
    // The count balances because the destructor itself calls finir, so the handover happens
    // exactly once in the life of an Etat.
    par_la_boucle(envoyer_reponse, new Envoi{reponse, contexte, std::move(enveloppe)});
  }
};

void Reponse::valeur(std::string json) const {
  // The text is pasted unchanged into the envelope below, so it has to be one complete JSON value.
  // An empty string fails this test and becomes an error reply.
  if (!nlohmann::json::accept(json)) {
    journal("réponse mal formée d'une commande");
    etat_->finir(nlohmann::json{{"erreur", kSansReponse}}.dump());
    return;
  }
  // For example, 42 gives {"ok":42} and null gives {"ok":null}.
  etat_->finir("{\"ok\":" + json + "}");
}

void Reponse::erreur(std::string phrase) const {
  // With the replace handler, bytes that are not valid UTF-8 become the replacement character; the
  // default handler would throw, and error texts may come from the system in another encoding.
  etat_->finir(nlohmann::json{{"erreur", phrase}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// With a genre, the bridge throws an object holding message and genre; the overload without one
// makes it throw the bare phrase.
void Reponse::erreur(std::string phrase, std::string_view genre) const {
  etat_->finir(nlohmann::json{{"erreur", phrase}, {"genre", std::string(genre)}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// --- Événements -----------------------------------------------------------

namespace {

// Owns a share of the target, so the weak reference inside it stays readable even if the Coque is
// gone when the loop reaches this event.
struct Diffusion {
  std::shared_ptr<Emetteur::Cible> cible;
  std::string script;
};

gboolean diffuser(gpointer donnees) {
  if (hors_du_fil_principal()) return G_SOURCE_REMOVE;
  auto* d = static_cast<Diffusion*>(donnees);
  // The weak reference yields either a strong reference, dropped below, or null once the view is
  // destroyed; in that case the event is silently lost.
  if (auto* vue = static_cast<WebKitWebView*>(g_weak_ref_get(&d->cible->vue))) {
    // Tested at delivery time, since the view may have changed document while the event was
    // queued.
    if (origine_de_la_vue(vue)) {
      webkit_web_view_evaluate_javascript(vue, d->script.c_str(), static_cast<gssize>(d->script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
    g_object_unref(vue);
  }
  delete d;
  return G_SOURCE_REMOVE;
}

}  // namespace

void Emetteur::emettre(std::string_view nom, std::string_view charge) const {
  // The payload is inserted as source text in a script, so it must be strict JSON; anything else
  // could break the statement or run as code.
  if (!nlohmann::json::accept(charge)) {
    journal("charge d'événement mal formée");
    return;
  }
  // Serialising the name as JSON supplies its quotes and escapes, so a quote in an event name
  // cannot end the string early.
  const auto texte_nom = nlohmann::json(std::string(nom)).dump(-1, ' ', false,
                                                               nlohmann::json::error_handler_t::replace);
  // The test before the call makes the script a no-op in a document without the bridge. With the
  // name maj and the payload {"n":1}, the call becomes recevoir("maj", {"n":1}).
  std::string script = "window.__COQUE__ && window.__COQUE__.recevoir(" + texte_nom + ", ";
  script.append(charge);
  script += ");";
  par_la_boucle(diffuser, new Diffusion{cible_, std::move(script)});
}

// --- Appels de la page ----------------------------------------------------

namespace {

// The defaults describe an unreadable call: empty name, empty argument object, lisible false.
// lire_appel returns them as they are on its early exits.
struct Appel {
  std::string nom;
  std::string arguments = "{}";
  bool lisible = false;
};

Appel lire_appel(JSCValue* valeur) {
  Appel appel;
  if (!jsc_value_is_string(valeur)) return appel;
  char* texte = jsc_value_to_string(valeur);
  std::string brut = texte ? texte : "";
  g_free(texte);
  // The limit is 64 × 1048576 = 67108864 bytes; a message of exactly that size is still parsed.
  if (brut.size() > kTailleMaxMessage) return appel;
  // Parsing without exceptions yields a discarded value on bad input, which then fails the
  // is_object test like a well-formed array or number would.
  const auto j = nlohmann::json::parse(brut, nullptr, false);
  if (!j.is_object() || !j.contains("cmd") || !j["cmd"].is_string()) return appel;
  appel.nom = j["cmd"].get<std::string>();
  // Des arguments qui ne sont pas un objet valent un objet sans clé : la
  // commande dit alors la clé qui lui manque.
  if (j.contains("args") && j["args"].is_object()) appel.arguments = j["args"].dump();
  // Set last, so the earlier returns leave the call marked unreadable.
  appel.lisible = true;
  return appel;
}

// Uses -1 for both a missing key and a value that is not an integer. The bridge numbers its
// listeners from 1, so -1 matches none of them.
long long lire_entier(const nlohmann::json& j, const char* cle) {
  if (!j.contains(cle) || !j[cle].is_number_integer()) return -1;
  return j[cle].get<long long>();
}

// Les commandes de la coquille tenues ici : l'écoute des événements, et la
// fermeture et la destruction de la fenêtre.
void commandes_de_base(Coque::Interne& interne) {
  // The lambdas capture the Interne by reference and are stored inside it, so it must stay at the
  // same address while they can be called.
  interne.commandes["plugin:event|listen"] = [&interne](const std::string& arguments, Reponse reponse) {
    const auto j = nlohmann::json::parse(arguments, nullptr, false);
    if (!j.is_object() || !j.contains("event") || !j["event"].is_string() || lire_entier(j, "handler") < 0) {
      reponse.erreur("invalid args `event` for command `listen`: missing required key event");
      return;
    }
    // Only the name and the number are kept here; the callback itself stays in the page. The
    // record lets native code know that somebody listens.
    interne.ecoutes[j["event"].get<std::string>()].insert(lire_entier(j, "handler"));
    reponse.valeur(std::to_string(lire_entier(j, "handler")));
  };
  interne.commandes["plugin:event|unlisten"] = [&interne](const std::string& arguments, Reponse reponse) {
    const auto j = nlohmann::json::parse(arguments, nullptr, false);
    if (!j.is_object() || !j.contains("event") || !j["event"].is_string()) {
      reponse.erreur("invalid args `event` for command `unlisten`: missing required key event");
      return;
    }
    const auto it = interne.ecoutes.find(j["event"].get<std::string>());
    if (it != interne.ecoutes.end()) {
      // An unknown number, or -1 for a missing eventId, removes nothing and the command still
      // succeeds.
      it->second.erase(lire_entier(j, "eventId"));
      // The entry has to go with its last listener, because Coque::ecoute tests for the presence
      // of the name, not for the size of the set.
      if (it->second.empty()) interne.ecoutes.erase(it);
    }
    reponse.valeur("null");
  };
  // La page laisse passer la fermeture qu'elle a retenue.
  interne.commandes["plugin:window|close"] = [&interne](const std::string&, Reponse reponse) {
    // Answered before closing: within a turn of the loop the reply leaves immediately, while the
    // view still exists.
    reponse.valeur("null");
    page_a_repondu(interne);
    // Set before gtk_window_close, which leads to a delete-event and so to sur_demande_fermeture.
    interne.fermeture_permise = true;
    if (interne.fenetre) gtk_window_close(GTK_WINDOW(interne.fenetre));
  };
  interne.commandes["plugin:window|destroy"] = [&interne](const std::string&, Reponse reponse) {
    reponse.valeur("null");
    page_a_repondu(interne);
    // Destroying the widget directly raises no delete-event, so sur_demande_fermeture is not
    // consulted on this path, unlike the close command.
    if (interne.fenetre) gtk_widget_destroy(interne.fenetre);
  };
  commandes_dialogues(interne);
}

gboolean sur_message(WebKitUserContentManager*, JSCValue* valeur, WebKitScriptMessageReply* brute,
                     gpointer donnees) {
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  // Built before the checks so that whichever way the call ends, even in a command that drops its
  // copy, the page gets an answer.
  Reponse reponse(std::make_shared<Reponse::Etat>(brute, jsc_value_get_context(valeur)));
  const Appel appel = lire_appel(valeur);
  const bool notre = interne.vue != nullptr && origine_de_la_vue(interne.vue);
  // The origin comes before readability: a foreign page gets a refusal whether or not its message
  // could be read.
  if (!notre) {
    reponse.erreur(permissions::texte_refus(appel.nom));
    return TRUE;
  }
  if (!appel.lisible) {
    reponse.erreur(permissions::texte_inconnue(appel.nom));
    // TRUE tells WebKit that the reply is taken care of, even when it will be sent later.
    return TRUE;
  }
  switch (permissions::voie(appel.nom, notre)) {
    case permissions::Voie::Refusee:
      reponse.erreur(permissions::texte_refus(appel.nom));
      break;
    case permissions::Voie::Inconnue:
      reponse.erreur(permissions::texte_inconnue(appel.nom));
      break;
    case permissions::Voie::Application:
      // A false return means the dispatcher does not know the name. Had it already replied, the
      // error below would be ignored, as the first answer wins.
      if (interne.repartiteur == nullptr || !interne.repartiteur->appeler(appel.nom, appel.arguments, reponse)) {
        reponse.erreur(permissions::texte_inconnue(appel.nom));
      }
      break;
    case permissions::Voie::Coquille: {
      // The permission table and the registered commands are separate, so a name may be routed
      // here and still have no handler.
      const auto it = interne.commandes.find(appel.nom);
      if (it == interne.commandes.end()) {
        reponse.erreur(permissions::texte_inconnue(appel.nom));
      } else {
        it->second(appel.arguments, reponse);
      }
      break;
    }
  }
  return TRUE;
}

// --- L'origine de la page -------------------------------------------------

void servir(WebKitURISchemeRequest* requete, gpointer donnees) {
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  const char* uri = webkit_uri_scheme_request_get_uri(requete);
  GBytes* octets = nullptr;
  // resoudre proposes resource keys and this callback says whether they exist, keeping the bytes
  // of the first hit so they need not be looked up again.
  const auto trouve = ressources::resoudre(uri ? uri : "", [&](std::string_view cle) {
    // After a hit, further questions get false; a second lookup would overwrite the pointer and
    // lose the reference it holds.
    if (octets != nullptr) return false;
    octets = g_resource_lookup_data(interne.paquet, std::string(cle).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    return octets != nullptr;
  });
  if (!trouve || octets == nullptr) {
    journal("une adresse de la page ne donne aucun fichier");
    GError* erreur = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "introuvable");
    webkit_uri_scheme_request_finish_error(requete, erreur);
    g_error_free(erreur);
    // The callback may have found bytes even though the resolution as a whole failed.
    if (octets) g_bytes_unref(octets);
    return;
  }
  GInputStream* flux = g_memory_input_stream_new_from_bytes(octets);
  WebKitURISchemeResponse* reponse = webkit_uri_scheme_response_new(flux, static_cast<gint64>(g_bytes_get_size(octets)));
  webkit_uri_scheme_response_set_status(reponse, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(reponse, trouve->type.c_str());
  SoupMessageHeaders* entetes = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(entetes, "Content-Type", trouve->type.c_str());
  if (trouve->politique) {
    // Copied into a std::string because libsoup needs a terminated string. The policy goes out
    // only with resources that resoudre marks for it.
    soup_message_headers_append(entetes, "Content-Security-Policy", std::string(ressources::kPolitique).c_str());
  }
  webkit_uri_scheme_response_set_http_headers(reponse, entetes);  // prend les en-têtes
  webkit_uri_scheme_request_finish_with_response(requete, reponse);
  g_object_unref(reponse);
  g_object_unref(flux);
  g_bytes_unref(octets);
}

// --- Ce que la page peut faire de la vue ----------------------------------

gboolean sur_decision(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                      gpointer donnees) {
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  // The branches decide and return TRUE, so WebKit's default handling does not come into play.
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      const std::string adresse = uri ? uri : "";
      // Une page déposée ou un lien sortant ne remplace jamais la page.
      if (ressources::est_de_l_origine(adresse)) {
        webkit_policy_decision_use(decision);
      } else if (!interne.navigation_permise.empty() && adresse == interne.navigation_permise) {
        // The permission is for one exact address and is used up by the first match. The emptiness
        // test above keeps a request without an address from matching the unset state.
        interne.navigation_permise.clear();
        webkit_policy_decision_use(decision);
      } else {
        ++interne.navigations_refusees;
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      ++interne.fenetres_refusees;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* reponse = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // WebKit cannot display this type and would otherwise offer it as a download, hence the
      // counter.
      if (!webkit_response_policy_decision_is_mime_type_supported(reponse)) {
        ++interne.telechargements_refuses;
        webkit_policy_decision_ignore(decision);
      } else {
        webkit_policy_decision_use(decision);
      }
      return TRUE;
    }
    default:
      webkit_policy_decision_ignore(decision);
      return TRUE;
  }
}

// Returning null tells WebKit that no view was made, so window.open yields nothing. Shares its
// counter with the new-window policy decision.
GtkWidget* sur_creation(WebKitWebView*, WebKitNavigationAction*, gpointer donnees) {
  ++static_cast<Coque::Interne*>(donnees)->fenetres_refusees;
  return nullptr;
}

// Covers downloads that start without going through the response decision above.
void sur_telechargement(WebKitWebContext*, WebKitDownload* telechargement, gpointer donnees) {
  ++static_cast<Coque::Interne*>(donnees)->telechargements_refuses;
  webkit_download_cancel(telechargement);
}

// Le menu contextuel ne garde que l'édition.
gboolean sur_menu_contextuel(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
  // Walks a copy, since removing an item changes the menu's own list under the loop. The copy is
  // shallow: freeing it leaves the items alone.
  GList* elements = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = elements; l != nullptr; l = l->next) {
    auto* element = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(element)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        break;
      // Separators end up here too, as they carry no editing action.
      default:
        webkit_context_menu_remove(menu, element);
    }
  }
  g_list_free(elements);
  return webkit_context_menu_first(menu) == nullptr;  // vrai : pas de menu du tout
}

void sur_chargement(WebKitWebView*, WebKitLoadEvent evenement, gpointer donnees) {
  // Un nouveau document n'a plus les écouteurs de l'ancien.
  if (evenement == WEBKIT_LOAD_COMMITTED) static_cast<Coque::Interne*>(donnees)->ecoutes.clear();
}

gboolean sur_arret_moteur(WebKitWebView* vue, WebKitWebProcessTerminationReason, gpointer donnees) {
  // Quelques reprises seulement : une page qui fait tomber le moteur à
  // chaque chargement ne doit pas tourner en boucle.
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  // Stops 1, 2 and 3 reload the page; the fourth is logged and the view is left as it is. This
  // handler does not reset the count, so stops far apart add up.
  if (++interne.arrets_moteur > 3) {
    journal("le moteur de la page s'est arrêté");
    return TRUE;
  }
  journal("le moteur de la page s'est arrêté, la page est rechargée");
  webkit_web_view_load_uri(vue, (std::string(ressources::kOrigine) + "/").c_str());
  return TRUE;
}

// Pas de zoom : un geste de pincement le remet aussitôt à 1.
void sur_zoom(WebKitWebView* vue, GParamSpec*, gpointer) {
  // Setting the level raises the same notification again; the comparison ends that second pass.
  if (webkit_web_view_get_zoom_level(vue) != 1.0) webkit_web_view_set_zoom_level(vue, 1.0);
}

// Runs for whatever destroys the window: user, command, closing function or ~Coque. Clearing the
// pointers is what tells the other methods that the window and view no longer exist.
void sur_destruction(GtkWidget*, gpointer donnees) {
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  oublier_fermeture(interne);
  interne.fenetre = nullptr;
  interne.barre = nullptr;
  interne.entrees.clear();
  interne.vue = nullptr;
  // Quits only the loop started by executer; a window destroyed outside it has no such loop to
  // stop.
  if (interne.en_boucle) gtk_main_quit();
}

std::expected<void, std::string> preparer_stockage(const std::filesystem::path& dossier) {
  // Creates missing parents as well, open to the owner only. A directory that already exists
  // counts as success and keeps its mode.
  if (g_mkdir_with_parents(dossier.c_str(), 0700) != 0) {
    return std::unexpected(std::string("stockage de la page : ") + g_strerror(errno));
  }
  return {};
}

}  // namespace

// --- La coquille ----------------------------------------------------------

bool Coque::initialiser() {
  // Runs once and keeps its result, failure included. The first caller's thread becomes the GTK
  // thread, so the first call must come from the thread that will run the loop.
  static const bool pret = [] {
    fil_principal.store(g_thread_self());
    return gtk_init_check(nullptr, nullptr);
  }();
  return pret;
}

Coque::Coque(std::unique_ptr<Interne> interne) : interne_(std::move(interne)) {}

std::expected<std::unique_ptr<Coque>, std::string> Coque::ouvrir(Options options) {
  if (!initialiser()) return std::unexpected("pas d'écran pour ouvrir la fenêtre");
  if (options.page == nullptr || options.page() == nullptr) return std::unexpected("la page manque");
  const auto web = options.dossier_donnees / "web";
  if (auto ok = preparer_stockage(web); !ok) return std::unexpected(ok.error());

  auto interne = std::make_unique<Interne>();
  // The signal handlers below keep this address. It stays valid when the unique_ptr moves into the
  // Coque, because the object itself does not move.
  Interne& i = *interne;
  i.paquet = options.page();
  i.repartiteur = options.repartiteur;
  // Registered before options.installation runs, so the host may replace one of these commands by
  // giving the same name to Coque::commande.
  commandes_de_base(i);

  const auto cache = web / "cache";
  // The storage directories can only be set at construction; the page's local storage lives under
  // the first one and survives between runs.
  WebKitWebsiteDataManager* donnees = webkit_website_data_manager_new(
      "base-data-directory", web.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  i.contexte = webkit_web_context_new_with_website_data_manager(donnees);
  g_object_unref(donnees);
  webkit_web_context_set_cache_model(i.contexte, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(i.contexte, std::string(ressources::kSchema).c_str(), servir, &i, nullptr);
  // Makes WebKit treat the custom scheme as a secure one, as it does https.
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(i.contexte),
                                                        std::string(ressources::kSchema).c_str());
  g_signal_connect(i.contexte, "download-started", G_CALLBACK(sur_telechargement), &i);

  i.contenu = webkit_user_content_manager_new();
  const std::string motif = std::string(ressources::kOrigine) + "/*";
  const char* liste[] = {motif.c_str(), nullptr};
  WebKitUserScript* pont = webkit_user_script_new(kPont, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, liste, nullptr);
  webkit_user_content_manager_add_script(i.contenu, pont);
  webkit_user_script_unref(pont);
  // A null world name means the default script world, the one the bridge is injected into.
  webkit_user_content_manager_register_script_message_handler_with_reply(i.contenu, kCanal, nullptr);
  g_signal_connect(i.contenu, "script-message-with-reply-received::coque", G_CALLBACK(sur_message), &i);

  WebKitSettings* reglages = webkit_settings_new();
  g_object_set(reglages, "enable-developer-extras", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "enable-write-console-messages-to-stdout", FALSE, "allow-file-access-from-file-urls", FALSE,
               "allow-universal-access-from-file-urls", FALSE, "enable-html5-local-storage", TRUE,
               "enable-back-forward-navigation-gestures", FALSE, nullptr);
  // The context and content manager are construct-only properties, so both must be ready, bridge
  // included, before the view is made.
  i.vue = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", i.contexte, "user-content-manager",
                                       i.contenu, "settings", reglages, nullptr));
  g_object_unref(reglages);
  // Emitters and closing functions reach the view through this weak reference, so they may outlive
  // it without keeping it alive.
  g_weak_ref_set(&i.cible->vue, i.vue);
  g_signal_connect(i.vue, "decide-policy", G_CALLBACK(sur_decision), &i);
  g_signal_connect(i.vue, "create", G_CALLBACK(sur_creation), &i);
  g_signal_connect(i.vue, "context-menu", G_CALLBACK(sur_menu_contextuel), &i);
  g_signal_connect(i.vue, "load-changed", G_CALLBACK(sur_chargement), &i);
  g_signal_connect(i.vue, "web-process-terminated", G_CALLBACK(sur_arret_moteur), &i);
  g_signal_connect(i.vue, "notify::zoom-level", G_CALLBACK(sur_zoom), nullptr);
  // Un fichier déposé sur la fenêtre ne fait rien.
  gtk_drag_dest_unset(GTK_WIDGET(i.vue));

  i.fenetre = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(i.fenetre), kTitre);
  gtk_window_set_default_size(GTK_WINDOW(i.fenetre), kLargeur, kHauteur);
  gtk_window_set_resizable(GTK_WINDOW(i.fenetre), TRUE);
  gtk_window_set_position(GTK_WINDOW(i.fenetre), GTK_WIN_POS_NONE);
  gtk_widget_set_name(i.fenetre, "main");
  // Les pixels sont prêtés, pas copiés : ils vivent autant que le programme.
  i.icone = gdk_pixbuf_new_from_data(icone::kPixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icone::kCote, icone::kCote,
                                     icone::kCote * 4, nullptr, nullptr);
  gtk_window_set_icon(GTK_WINDOW(i.fenetre), i.icone);
  i.boite = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed from the end and expanding, so a widget later packed at the start sits above the page.
  gtk_box_pack_end(GTK_BOX(i.boite), GTK_WIDGET(i.vue), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(i.fenetre), i.boite);
  g_signal_connect(i.fenetre, "destroy", G_CALLBACK(sur_destruction), &i);
  g_signal_connect(i.fenetre, "delete-event", G_CALLBACK(sur_demande_fermeture), &i);

  suivre_theme(i);
#ifdef COQUE_CONTROLE
  if (const char* chemin = std::getenv("COQUE_CONTROLE"); chemin != nullptr && *chemin != '\0') {
    ouvrir_controle(i, chemin);
  }
#endif

  gtk_widget_show_all(i.fenetre);
  gtk_widget_grab_focus(GTK_WIDGET(i.vue));
  std::unique_ptr<Coque> coque(new Coque(std::move(interne)));
  // The host adds its commands before the page is loaded, so the first script can already call
  // them. On failure the Coque is dropped and its destructor closes the window.
  if (options.installation) {
    if (auto installee = options.installation(*coque); !installee) return std::unexpected(installee.error());
  }
  webkit_web_view_load_uri(coque->interne_->vue, (std::string(ressources::kOrigine) + "/").c_str());
  return coque;
}

Coque::~Coque() {
  Interne& i = *interne_;
#ifdef COQUE_CONTROLE
  fermer_controle(i);
#endif
  arreter_theme(i);
  oublier_fermeture(i);
  // Destruction calls sur_destruction, which writes to the Interne, so it has to happen here while
  // that object is alive. The pointer is null if the window was closed earlier. The view goes with
  // its window and needs no release of its own.
  if (i.fenetre != nullptr) gtk_widget_destroy(i.fenetre);
  if (i.raccourcis != nullptr) g_object_unref(i.raccourcis);
  if (i.contenu != nullptr) g_object_unref(i.contenu);
  if (i.contexte != nullptr) g_object_unref(i.contexte);
  if (i.icone != nullptr) g_object_unref(i.icone);
}

Emetteur Coque::emetteur() const { return Emetteur(interne_->cible); }

namespace {

gboolean fermer_depuis_la_boucle(gpointer donnees) {
  if (hors_du_fil_principal()) return G_SOURCE_REMOVE;
  auto* cible = static_cast<std::shared_ptr<Emetteur::Cible>*>(donnees);
  if (auto* vue = static_cast<GtkWidget*>(g_weak_ref_get(&(*cible)->vue))) {
    GtkWidget* fenetre = gtk_widget_get_toplevel(vue);
    g_object_unref(vue);
    // For a view without a parent, gtk_widget_get_toplevel returns the view itself; the test
    // avoids destroying it as if it were the window.
    if (gtk_widget_is_toplevel(fenetre)) gtk_widget_destroy(fenetre);
  }
  delete cible;
  return G_SOURCE_REMOVE;
}

}  // namespace

// The function holds the target, not the Coque, so it can be called from another thread or after
// the Coque is gone, when it does nothing.
std::function<void()> Coque::fermeture() const {
  return [cible = interne_->cible] {
    par_la_boucle(fermer_depuis_la_boucle, new std::shared_ptr<Emetteur::Cible>(cible));
  };
}

// A name given twice keeps the latest handler. The page reaches it only if permissions::voie
// routes that name to Coquille.
void Coque::commande(std::string nom_complet, CommandeCoquille commande) {
  interne_->commandes[std::move(nom_complet)] = std::move(commande);
}

bool Coque::ecoute(std::string_view evenement) const {
  return interne_->ecoutes.find(evenement) != interne_->ecoutes.end();
}

namespace {

void sur_reponse_avertissement(GtkDialog* dialogue, gint, gpointer donnees) {
  // The pointer is null when nobody waits; then the dialog just closes itself and no loop is
  // stopped.
  if (auto* attente = static_cast<bool*>(donnees)) {
    *attente = false;
    gtk_main_quit();
  }
  gtk_widget_destroy(GTK_WIDGET(dialogue));
}

struct Attente {
  std::function<void(std::expected<int, std::string>)> fin;
};

void sur_fin_programme(GPid pid, gint etat, gpointer donnees) {
  // Takes back the object allocated in lancer_et_attendre and frees it once the callback has run.
  std::unique_ptr<Attente> attente(static_cast<Attente*>(donnees));
  g_spawn_close_pid(pid);
  // A program that exits with 3 yields 3; one killed by a signal has no exit code and yields -1.
  attente->fin(WIFEXITED(etat) ? WEXITSTATUS(etat) : -1);
}

// The pointers borrow the strings of ligne, which must stay alive and unchanged while the result
// is used. The closing null marks the end for g_spawn_async.
std::vector<char*> argv_de(const std::vector<std::string>& ligne) {
  std::vector<char*> argv;
  for (const auto& a : ligne) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace

void Coque::avertir(const std::string& texte, bool attendre) {
  // The text goes through a "%s" format, so a percent sign in it is shown as is.
  GtkWidget* dialogue = gtk_message_dialog_new(interne_->fenetre ? GTK_WINDOW(interne_->fenetre) : nullptr,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               GTK_MESSAGE_WARNING,
                                               GTK_BUTTONS_NONE, "%s", texte.c_str());
  gtk_window_set_title(GTK_WINDOW(dialogue), kTitre);
  gtk_dialog_add_button(GTK_DIALOG(dialogue), "OK", GTK_RESPONSE_OK);
  // Waiting needs a loop of its own, started only when executer is not running. Otherwise attendre
  // has no effect: the call returns at once and the running loop handles the answer.
  bool en_attente = attendre && !interne_->en_boucle;
  g_signal_connect(dialogue, "response", G_CALLBACK(sur_reponse_avertissement), en_attente ? &en_attente : nullptr);
  gtk_widget_show_all(dialogue);
  if (en_attente) {
    gtk_main();
  }
}

// Success means the program was launched, not that it went well: GLib collects the ended child and
// its exit code is not reported.
std::expected<void, std::string> demarrer(const std::vector<std::string>& ligne) {
  if (ligne.empty()) return std::unexpected("aucun programme");
  auto argv = argv_de(ligne);
  GError* erreur = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &erreur)) {
    std::string texte = erreur->message;
    g_error_free(erreur);
    return std::unexpected(std::move(texte));
  }
  return {};
}

void lancer_et_attendre(const std::vector<std::string>& ligne,
                        std::function<void(std::expected<int, std::string>)> fin) {
  // On an empty line or a failed launch, fin is called before this function returns; otherwise it
  // is called later from the main loop. Callers must cope with both.
  if (ligne.empty()) return fin(std::unexpected("aucun programme"));
  auto argv = argv_de(ligne);
  GError* erreur = nullptr;
  GPid pid = 0;
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr,
                     &pid, &erreur)) {
    std::string texte = erreur->message;
    g_error_free(erreur);
    return fin(std::unexpected(std::move(texte)));
  }
  // The watch fires only while the default main context is being run.
  g_child_watch_add(pid, sur_fin_programme, new Attente{std::move(fin)});
}

std::expected<void, std::string> ouvrir_avec_le_bureau(const std::filesystem::path& chemin) {
  // The launcher takes a URI, and GFile handles the conversion: relative paths become absolute and
  // a space becomes %20.
  GFile* fichier = g_file_new_for_path(chemin.c_str());
  char* uri = g_file_get_uri(fichier);
  g_object_unref(fichier);
  GError* erreur = nullptr;
  const bool ouvert = g_app_info_launch_default_for_uri(uri, nullptr, &erreur);
  g_free(uri);
  if (!ouvert) {
    std::string texte = erreur ? erreur->message : "échec";
    if (erreur) g_error_free(erreur);
    return std::unexpected(std::move(texte));
  }
  return {};
}

int Coque::executer() {
  // If the window is already gone, sur_destruction has run and nothing would be left to quit the
  // loop.
  if (interne_->fenetre == nullptr) return 0;
  // Set before gtk_main because sur_destruction reads it to decide whether to quit, and avertir to
  // decide whether to start its own loop.
  interne_->en_boucle = true;
  gtk_main();
  interne_->en_boucle = false;
  return 0;
}

}  // namespace coque
