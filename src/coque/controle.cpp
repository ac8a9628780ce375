// La prise de contrôle des essais : une prise Unix, une requête JSON par
// ligne, une réponse JSON par ligne, { "ok": … } ou { "erreur": "…" }.
// Seules les constructions d'essai la contiennent, et elle ne s'ouvre que si
// COQUE_CONTROLE nomme son chemin ; la prise n'est lisible que par son
// propriétaire.
//
// Opérations :
//   executer { code }         corps d'une fonction asynchrone lancée dans la page ; sa valeur
//   capture { chemin, cible } PNG de la « fenetre » ou de la « page »
//   entetes                   en-têtes du document principal, tels que la page les reçoit
//   fenetre                   taille, titre, icône, adresse, refus comptés
//   menu                      l'arbre de la barre de menus
//   activer { id }            active l'élément de menu de cet identifiant
//   dialogue { reponse }      réponse (chemin ou null) du prochain dialogue d'ouverture
//   fermer                    demande de fermeture, comme la croix de la fenêtre
//   charger { uri }           charge une page d'une autre origine
//   messages                  les dialogues de message ouverts : texte, boutons
//   repondre { bouton }       clique ce bouton du premier dialogue de message ouvert
//   a_propos                  les champs de la boîte « À propos » ouverte, ou null
//   ouvrir_menu { libelle }   déroule ce menu de la barre ; fermer_menus les replie
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "interne.hpp"

namespace coque {

namespace {

using Json = nlohmann::json;

// Answers test requests over a Unix socket, driven by the GLib main loop. sur_connexion creates a
// Session per client, lire_suivante waits for a line, sur_ligne passes it to traiter, and traiter
// answers at once or starts a WebKit call whose callback answers later. Each path ends in one
// repondre, which writes the answer and only then starts the next read, so a session handles one
// request at a time, in order. A failed read or write ends in finir_session, which frees the
// Session. The Controle hangs off the Interne and lists the open sessions so that closing can
// cancel them.
struct Session;

struct Controle {
  GSocketService* service = nullptr;
  std::string chemin;
  // Not owned: finir_session removes and deletes each session, while fermer_controle only cancels
  // those still listed.
  std::set<Session*> sessions;
};

struct Session {
  Coque::Interne* interne;
  GSocketConnection* connexion;
  // Buffered, so bytes received after the first newline wait here for the next read; the same
  // stream must therefore serve the whole session.
  GDataInputStream* entree;
  // Plays two parts: it interrupts a pending read, and once cancelled it tells finir_session that
  // the Controle has been deleted.
  GCancellable* annulation;
};

// Null before the socket opens and after it closes.
Controle* controle_de(Coque::Interne& interne) { return static_cast<Controle*>(interne.controle); }

void lire_suivante(Session* session);

void finir_session(Session* session) {
  // A cancelled session outlives its Controle, and perhaps the Interne too, so neither may be
  // touched; only the session's own references are released. Callers must not use the session
  // after this function.
  if (!g_cancellable_is_cancelled(session->annulation)) {
    if (auto* c = controle_de(*session->interne)) c->sessions.erase(session);
  }
  g_object_unref(session->entree);
  g_object_unref(session->connexion);
  g_object_unref(session->annulation);
  delete session;
}

void repondre(Session* session, const Json& reponse) {
  // Compact output escapes newlines inside strings, so an answer takes exactly one line. The
  // replace handler turns invalid UTF-8 into the replacement character, where the default would
  // throw.
  const std::string ligne = reponse.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  GOutputStream* sortie = g_io_stream_get_output_stream(G_IO_STREAM(session->connexion));
  // The write is synchronous: the main loop waits until the whole line is accepted. On failure the
  // session is deleted, so a caller must not touch it after repondre returns.
  if (!g_output_stream_write_all(sortie, ligne.data(), ligne.size(), nullptr, nullptr, nullptr)) {
    finir_session(session);
    return;
  }
  lire_suivante(session);
}

// nlohmann reads a list of pairs as an object: ok(nullptr) gives {"ok":null}, the answer of
// operations that have no value to return.
Json ok(Json valeur) { return Json{{"ok", std::move(valeur)}}; }
Json echec(std::string texte) { return Json{{"erreur", std::move(texte)}}; }

// --- executer ---

void sur_execution(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  // Shared by "executer" and "entetes", which differ only in the script they run.
  auto* session = static_cast<Session*>(donnees);
  GError* erreur = nullptr;
  JSCValue* valeur = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur);
  // Null means that the script threw, its promise was rejected or the call itself failed; the
  // error text goes back to the client and the session carries on.
  if (valeur == nullptr) {
    const std::string texte = erreur ? erreur->message : "échec";
    if (erreur) g_error_free(erreur);
    repondre(session, echec(texte));
    return;
  }
  Json rendu = nullptr;
  // undefined has no JSON form, so it is answered as null, just like a JavaScript null.
  if (!jsc_value_is_undefined(valeur)) {
    char* json = jsc_value_to_json(valeur, 0);
    if (json != nullptr) {
      rendu = Json::parse(json, nullptr, false);
      g_free(json);
    }
  }
  g_object_unref(valeur);
  repondre(session, ok(rendu));
}

// --- capture ---

struct Capture {
  // One Capture travels through both callbacks of the operation and is freed in sur_instantane, on
  // success as on failure.
  Session* session;
  std::string chemin;
  bool fenetre;  // la fenêtre entière, la page posée à sa place
};

// La fenêtre lue sur l'écran, où la page peut ne pas être encore peinte :
// on y pose l'instantané que la vue fait d'elle-même.
bool ecrire_fenetre(Coque::Interne& i, cairo_surface_t* page, const std::string& chemin) {
  GdkWindow* fenetre = gtk_widget_get_window(i.fenetre);
  // A window that is not realized has no GdkWindow; the client then gets the same answer as for a
  // failed file write.
  if (fenetre == nullptr) return false;
  const int largeur = gdk_window_get_width(fenetre), hauteur = gdk_window_get_height(fenetre);
  GdkPixbuf* ecran = gdk_pixbuf_get_from_window(fenetre, 0, 0, largeur, hauteur);
  if (ecran == nullptr) return false;
  int x = 0, y = 0;
  // Gives the position of the view inside the window. If the page starts 30 pixels below the top
  // edge, x is 0 and y is 30, and the snapshot is painted from there, leaving the menu bar as read
  // from the screen.
  gtk_widget_translate_coordinates(GTK_WIDGET(i.vue), i.fenetre, 0, 0, &x, &y);
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, largeur, hauteur);
  cairo_t* cr = cairo_create(image);
  gdk_cairo_set_source_pixbuf(cr, ecran, 0, 0);
  cairo_paint(cr);
  // Painted second so that it covers the screen's version of the page; in the reverse order, an
  // area not yet drawn on screen would hide the snapshot.
  cairo_set_source_surface(cr, page, x, y);
  cairo_paint(cr);
  cairo_destroy(cr);
  const bool ecrit = cairo_surface_write_to_png(image, chemin.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(image);
  g_object_unref(ecran);
  return ecrit;
}

void sur_instantane(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  auto* capture = static_cast<Capture*>(donnees);
  GError* erreur = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), resultat, &erreur);
  Json reponse;
  if (surface == nullptr) {
    reponse = echec(erreur ? erreur->message : "échec");
    if (erreur) g_error_free(erreur);
  } else {
    const bool ecrit = capture->fenetre ? ecrire_fenetre(*capture->session->interne, surface, capture->chemin)
                                        : cairo_surface_write_to_png(surface, capture->chemin.c_str()) ==
                                              CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    reponse = ecrit ? ok(nullptr) : echec("écriture de la capture");
  }
  // Taken out before the Capture is deleted, since the answer still needs it.
  Session* session = capture->session;
  delete capture;
  repondre(session, reponse);
}

// A requestAnimationFrame callback runs before its frame is painted. The first therefore comes too
// early; the second runs at the start of the next frame, once the first has had its turn to be
// painted.
constexpr const char* kDeuxImages =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));";

void sur_images_peintes(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  // The result does not matter and a failure is ignored: the snapshot is attempted either way, and
  // only a returned value has to be released.
  if (JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), resultat, nullptr)) {
    g_object_unref(v);
  }
  webkit_web_view_get_snapshot(WEBKIT_WEB_VIEW(source), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, sur_instantane, donnees);
}

// --- fenetre, entetes, menu ---

Json etat_fenetre(Coque::Interne& i) {
  Json j = Json::object();
  int largeur = 0, hauteur = 0;
  gtk_window_get_size(GTK_WINDOW(i.fenetre), &largeur, &hauteur);
  j["largeur"] = largeur;
  j["hauteur"] = hauteur;
  j["titre"] = gtk_window_get_title(GTK_WINDOW(i.fenetre));
  j["redimensionnable"] = static_cast<bool>(gtk_window_get_resizable(GTK_WINDOW(i.fenetre)));
  j["decoree"] = static_cast<bool>(gtk_window_get_decorated(GTK_WINDOW(i.fenetre)));
  j["maximisee"] = static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(i.fenetre)));
  if (GdkPixbuf* icone = gtk_window_get_icon(GTK_WINDOW(i.fenetre))) {
    const int l = gdk_pixbuf_get_width(icone), h = gdk_pixbuf_get_height(icone);
    const int canaux = gdk_pixbuf_get_n_channels(icone), pas = gdk_pixbuf_get_rowstride(icone);
    const guchar* pixels = gdk_pixbuf_read_pixels(icone);
    // Starts true only for a four-channel image with alpha, then falls at the first pixel whose
    // alpha is not 0xff, which also stops both loops. An icon without an alpha channel is
    // therefore reported as not opaque.
    bool opaque = gdk_pixbuf_get_has_alpha(icone) && canaux == 4;
    for (int y = 0; opaque && y < h; ++y) {
      // Rows may be padded, so the row offset uses the rowstride and not the width. With a
      // rowstride of 192, the alpha of pixel x = 2, y = 1 is at 1 * 192 + 2 * 4 + 3 = 203.
      for (int x = 0; opaque && x < l; ++x) opaque = pixels[y * pas + x * 4 + 3] == 0xff;
    }
    j["icone"] = Json{{"largeur", l}, {"hauteur", h}, {"canaux", canaux}, {"opaque", opaque}};
  } else {
    j["icone"] = nullptr;
  }
  int fenetres = 0;
  GList* toutes = gtk_window_list_toplevels();
  for (GList* l = toutes; l != nullptr; l = l->next) {
    auto* w = GTK_WINDOW(l->data);
    // Menus open in popup windows, which this type test leaves out; visible dialogs are counted
    // along with the main window.
    if (gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL && gtk_widget_get_visible(GTK_WIDGET(w))) ++fenetres;
  }
  // The list belongs to the caller but the windows do not, so only its links are freed.
  g_list_free(toutes);
  j["fenetres"] = fenetres;
  const char* uri = i.vue ? webkit_web_view_get_uri(i.vue) : nullptr;
  // WebKit gives a null address until something has been loaded; the answer then holds an empty
  // string.
  j["uri"] = uri ? uri : "";
  j["navigations_refusees"] = i.navigations_refusees;
  j["fenetres_refusees"] = i.fenetres_refusees;
  j["telechargements_refuses"] = i.telechargements_refuses;
  return j;
}

// WebKit ne montre les en-têtes d'une réponse que pour HTTP : on les lit
// comme la page les voit, en redemandant le document principal.
constexpr const char* kLireEntetes =
    "const r = await fetch(location.href, { cache: 'no-store' }); return Object.fromEntries(r.headers);";

std::string identifiant(GtkWidget* element) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(element), "coque-id"));
  // Widgets that installer_menu did not tag, such as a title without an id, give an empty string.
  return id ? id : "";
}

// Calls itself for submenus, so the JSON nests as the menus do: "sous" is present only where there
// is a submenu, and a separator carries nothing but its own flag.
Json arbre_menu(GtkMenuShell* coquille) {
  Json liste = Json::array();
  GList* enfants = gtk_container_get_children(GTK_CONTAINER(coquille));
  for (GList* l = enfants; l != nullptr; l = l->next) {
    GtkWidget* element = GTK_WIDGET(l->data);
    if (GTK_IS_SEPARATOR_MENU_ITEM(element)) {
      liste.push_back(Json{{"separateur", true}});
      continue;
    }
    if (!GTK_IS_MENU_ITEM(element)) continue;
    Json e = Json::object();
    e["id"] = identifiant(element);
    const char* libelle = gtk_menu_item_get_label(GTK_MENU_ITEM(element));
    e["libelle"] = libelle ? libelle : "";
    e["sensible"] = static_cast<bool>(gtk_widget_get_sensitive(element));
    e["raccourci"] = nullptr;
    // The shortcut is read back from the label, where installer_menu wrote it, so the answer
    // reflects what is displayed. gtk_accelerator_name gives GTK's parseable form, not the
    // localized key names shown to the user.
    if (GtkWidget* etiquette = gtk_bin_get_child(GTK_BIN(element)); etiquette && GTK_IS_ACCEL_LABEL(etiquette)) {
      guint touche = 0;
      GdkModifierType modifs{};
      gtk_accel_label_get_accel(GTK_ACCEL_LABEL(etiquette), &touche, &modifs);
      if (touche != 0) {
        gchar* nom = gtk_accelerator_name(touche, modifs);
        e["raccourci"] = nom;
        g_free(nom);
      }
    }
    if (GtkWidget* sous = gtk_menu_item_get_submenu(GTK_MENU_ITEM(element))) {
      e["sous"] = arbre_menu(GTK_MENU_SHELL(sous));
    }
    liste.push_back(std::move(e));
  }
  g_list_free(enfants);
  return liste;
}

// Depth-first search that stops at the first match; an entry is tested before its own submenu.
GtkWidget* chercher_element(GtkContainer* conteneur, const std::string& id) {
  GtkWidget* trouve = nullptr;
  GList* enfants = gtk_container_get_children(conteneur);
  for (GList* l = enfants; l != nullptr && trouve == nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (GTK_IS_MENU_ITEM(w)) {
      if (identifiant(w) == id) {
        trouve = w;
      } else if (GtkWidget* sous = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) {
        // A submenu is attached to its item but is not among the item's children, so it has to be
        // followed explicitly.
        trouve = chercher_element(GTK_CONTAINER(sous), id);
      }
    } else if (GTK_IS_CONTAINER(w)) {
      // Lets the search start from the window's box: it goes through the menu bar, a plain
      // container here, to reach the items.
      trouve = chercher_element(GTK_CONTAINER(w), id);
    }
  }
  g_list_free(enfants);
  return trouve;
}

// Looks among the direct children of the box and returns null when there is no bar; "menu" then
// answers an empty list, while opening or closing menus is refused.
GtkMenuShell* barre_de_menus(Coque::Interne& i) {
  GtkMenuShell* barre = nullptr;
  GList* enfants = gtk_container_get_children(GTK_CONTAINER(i.boite));
  for (GList* l = enfants; l != nullptr; l = l->next) {
    if (GTK_IS_MENU_BAR(l->data)) barre = GTK_MENU_SHELL(l->data);
  }
  g_list_free(enfants);
  return barre;
}

// --- dialogues de message ---

void relever_boutons(GtkWidget* w, gpointer donnees) {
  auto* boutons = static_cast<std::vector<GtkWidget*>*>(donnees);
  if (GTK_IS_BUTTON(w)) {
    boutons->push_back(w);
  } else if (GTK_IS_CONTAINER(w)) {
    // forall, unlike foreach, also visits internal children, which a dialog uses for part of its
    // layout. The same vector is passed down, so buttons from every level end up in one list.
    gtk_container_forall(GTK_CONTAINER(w), relever_boutons, donnees);
  }
}

std::vector<GtkWidget*> boutons_de(GtkDialog* dialogue) {
  std::vector<GtkWidget*> boutons;
  gtk_container_forall(GTK_CONTAINER(dialogue), relever_boutons, &boutons);
  return boutons;
}

std::vector<GtkMessageDialog*> dialogues_ouverts() {
  std::vector<GtkMessageDialog*> dialogues;
  GList* toutes = gtk_window_list_toplevels();
  for (GList* l = toutes; l != nullptr; l = l->next) {
    // Hidden dialogs are left out. "messages" and "repondre" both go through this function, so
    // they look at the same set of dialogs.
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      dialogues.push_back(GTK_MESSAGE_DIALOG(l->data));
    }
  }
  g_list_free(toutes);
  return dialogues;
}

Json messages_ouverts() {
  Json liste = Json::array();
  for (GtkMessageDialog* d : dialogues_ouverts()) {
    gchar* texte = nullptr;
    gchar* secondaire = nullptr;
    // g_object_get hands back copies, freed at the end of each turn once the JSON holds its own.
    g_object_get(d, "text", &texte, "secondary-text", &secondaire, nullptr);
    Json boutons = Json::array();
    for (GtkWidget* b : boutons_de(GTK_DIALOG(d))) {
      const char* libelle = gtk_button_get_label(GTK_BUTTON(b));
      boutons.push_back(libelle ? libelle : "");
    }
    const char* titre = gtk_window_get_title(GTK_WINDOW(d));
    liste.push_back(Json{{"texte", texte ? texte : ""},
                         {"secondaire", secondaire ? Json(secondaire) : Json(nullptr)},
                         {"titre", titre ? titre : ""},
                         {"modal", static_cast<bool>(gtk_window_get_modal(GTK_WINDOW(d)))},
                         {"boutons", std::move(boutons)}});
    g_free(texte);
    g_free(secondaire);
  }
  return liste;
}

bool cliquer(const std::string& libelle) {
  for (GtkMessageDialog* d : dialogues_ouverts()) {
    for (GtkWidget* b : boutons_de(GTK_DIALOG(d))) {
      const char* l = gtk_button_get_label(GTK_BUTTON(b));
      // Exact comparison with the raw label, the same one "messages" reports, so a client can send
      // back a label as it received it. Buttons without a label cannot be clicked this way.
      if (l != nullptr && libelle == l) {
        gtk_button_clicked(GTK_BUTTON(b));
        // Return at once: the click may destroy the dialog, and the local lists still hold plain
        // pointers to it and its buttons.
        return true;
      }
    }
  }
  return false;
}

Json a_propos_ouvert() {
  // Stays null when no About box is visible, which is how the client tells a closed box from one
  // with empty fields.
  Json champs = nullptr;
  GList* toutes = gtk_window_list_toplevels();
  for (GList* l = toutes; l != nullptr; l = l->next) {
    if (!GTK_IS_ABOUT_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    auto* a = GTK_ABOUT_DIALOG(l->data);
    // Null and empty text both become null. This matters for "logo": montrer_a_propos sets an
    // empty icon name, which must count as no logo.
    const auto ou_null = [](const char* t) { return t != nullptr && *t != '\0' ? Json(t) : Json(nullptr); };
    Json auteurs = Json::array();
    if (const gchar* const* noms = gtk_about_dialog_get_authors(a)) {
      for (; *noms != nullptr; ++noms) auteurs.push_back(*noms);
    }
    champs = Json{{"nom", ou_null(gtk_about_dialog_get_program_name(a))},
                  {"version", ou_null(gtk_about_dialog_get_version(a))},
                  {"commentaire", ou_null(gtk_about_dialog_get_comments(a))},
                  {"copyright", ou_null(gtk_about_dialog_get_copyright(a))},
                  {"licence", ou_null(gtk_about_dialog_get_license(a))},
                  {"site", ou_null(gtk_about_dialog_get_website(a))},
                  {"auteurs", std::move(auteurs)},
                  {"logo", gtk_about_dialog_get_logo(a) != nullptr || ou_null(gtk_about_dialog_get_logo_icon_name(a)) != nullptr}};
  }
  g_list_free(toutes);
  return champs;
}

// --- distribution ---

std::string texte(const Json& j, const char* cle) {
  // An absent key and a value of another type both give an empty string. contains must come first,
  // because reading a missing key from a const object is undefined in nlohmann.
  return j.contains(cle) && j[cle].is_string() ? j[cle].get<std::string>() : std::string();
}

void traiter(Session* session, const std::string& ligne) {
  Coque::Interne& i = *session->interne;
  // Parsing with exceptions off yields a discarded value on bad text. That is not an object, so it
  // gets the same refusal as valid JSON of another kind, such as an array.
  const Json requete = Json::parse(ligne, nullptr, false);
  if (!requete.is_object()) return repondre(session, echec("requête illisible"));
  const std::string op = texte(requete, "op");
  // Checked once for all operations, so the branches below can use both pointers directly.
  if (i.fenetre == nullptr || i.vue == nullptr) return repondre(session, echec("fenêtre fermée"));

  if (op == "executer") {
    // The session is the callback's user data and stays idle until sur_execution answers: no read
    // is pending meanwhile, so a second line from the client waits. The length -1 means that the
    // code ends at its null byte.
    webkit_web_view_call_async_javascript_function(i.vue, texte(requete, "code").c_str(), -1, nullptr, nullptr,
                                                   nullptr, nullptr, sur_execution, session);
  } else if (op == "capture") {
    // Deux images de la page d'abord : ce qui vient d'être posé y est peint.
    webkit_web_view_call_async_javascript_function(i.vue, kDeuxImages, -1, nullptr, nullptr, nullptr, nullptr,
                                                   sur_images_peintes,
                                                   new Capture{session, texte(requete, "chemin"),
                                                               texte(requete, "cible") != "page"});
  } else if (op == "entetes") {
    // The fetch script returns a plain object of headers, so sur_execution can serialize it like
    // any other script value.
    webkit_web_view_call_async_javascript_function(i.vue, kLireEntetes, -1, nullptr, nullptr, nullptr, nullptr,
                                                   sur_execution, session);
  } else if (op == "fenetre") {
    repondre(session, ok(etat_fenetre(i)));
  } else if (op == "menu") {
    GtkMenuShell* barre = barre_de_menus(i);
    repondre(session, ok(barre ? arbre_menu(barre) : Json::array()));
  } else if (op == "activer") {
    GtkWidget* element = chercher_element(GTK_CONTAINER(i.boite), texte(requete, "id"));
    if (element == nullptr) return repondre(session, echec("élément de menu inconnu"));
    gtk_menu_item_activate(GTK_MENU_ITEM(element));
    repondre(session, ok(nullptr));
  } else if (op == "dialogue") {
    // A missing "reponse" or one that is not a string counts as null.
    const bool chemin = requete.contains("reponse") && requete["reponse"].is_string();
    i.reponse_dialogue = chemin ? std::optional<std::string>(requete["reponse"].get<std::string>()) : std::nullopt;
    repondre(session, ok(nullptr));
  } else if (op == "fermer") {
    // Answered before the close is requested, so that the client's reply does not depend on what
    // closing sets off.
    repondre(session, ok(nullptr));
    if (i.fenetre) gtk_window_close(GTK_WINDOW(i.fenetre));
  } else if (op == "messages") {
    repondre(session, ok(messages_ouverts()));
  } else if (op == "repondre") {
    repondre(session, cliquer(texte(requete, "bouton")) ? ok(nullptr) : echec("aucun bouton de ce nom"));
  } else if (op == "ouvrir_menu" || op == "fermer_menus") {
    GtkMenuShell* barre = barre_de_menus(i);
    if (barre == nullptr) return repondre(session, echec("pas de barre de menus"));
    if (op == "fermer_menus") {
      gtk_menu_shell_deactivate(barre);
      return repondre(session, ok(nullptr));
    }
    GtkWidget* titre = nullptr;
    GList* enfants = gtk_container_get_children(GTK_CONTAINER(barre));
    for (GList* l = enfants; l != nullptr; l = l->next) {
      const char* libelle = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
      // The loop does not stop at a match, so with two menus of the same label the last one is
      // opened.
      if (libelle != nullptr && texte(requete, "libelle") == libelle) titre = GTK_WIDGET(l->data);
    }
    g_list_free(enfants);
    if (titre == nullptr) return repondre(session, echec("menu inconnu"));
    gtk_menu_shell_select_item(barre, titre);
    repondre(session, ok(nullptr));
  } else if (op == "a_propos") {
    repondre(session, ok(a_propos_ouvert()));
  } else if (op == "charger") {
    // Stored before the load starts, so the permitted address is already in place when the
    // navigation begins. The answer means that the load was started, not that the page is ready.
    i.navigation_permise = texte(requete, "uri");
    webkit_web_view_load_uri(i.vue, i.navigation_permise.c_str());
    repondre(session, ok(nullptr));
  } else {
    repondre(session, echec("opération inconnue"));
  }
}

void sur_ligne(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  auto* session = static_cast<Session*>(donnees);
  gsize taille = 0;
  char* ligne = g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), resultat, &taille, nullptr);
  // End of stream, read error, cancellation and a line that is not valid UTF-8 all arrive as null,
  // and each ends the session.
  if (ligne == nullptr) {
    finir_session(session);
    return;
  }
  const std::string texte_ligne(ligne, taille);
  g_free(ligne);
  traiter(session, texte_ligne);
}

void lire_suivante(Session* session) {
  g_data_input_stream_read_line_async(session->entree, G_PRIORITY_DEFAULT, session->annulation, sur_ligne, session);
}

gboolean sur_connexion(GSocketService*, GSocketConnection* connexion, GObject*, gpointer donnees) {
  // The service gives up its own reference after this handler, so the session takes one to keep
  // the connection open between requests.
  auto* session = new Session{static_cast<Coque::Interne*>(donnees), G_SOCKET_CONNECTION(g_object_ref(connexion)),
                              g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connexion))),
                              g_cancellable_new()};
  // Registered before the first read, so that fermer_controle can cancel it from the start.
  controle_de(*session->interne)->sessions.insert(session);
  lire_suivante(session);
  return TRUE;
}

}  // namespace

void ouvrir_controle(Coque::Interne& interne, const char* chemin) {
  auto* controle = new Controle{g_socket_service_new(), chemin, {}};
  ::unlink(chemin);
  // The path has just been unlinked: binding to a socket file left by an earlier run would fail
  // with "address in use".
  GSocketAddress* adresse = g_unix_socket_address_new(chemin);
  // The socket file is created during the bind, with mode 0777 & ~0177 = 0600, so only its owner
  // can connect. The mask is process-wide, hence its restoration right after.
  const mode_t masque = ::umask(0177);
  GError* erreur = nullptr;
  const bool ouvert = g_socket_listener_add_address(G_SOCKET_LISTENER(controle->service), adresse,
                                                    G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, nullptr,
                                                    nullptr, &erreur);
  ::umask(masque);
  g_object_unref(adresse);
  // A failed opening is reported but not fatal: interne.controle is left untouched and the app
  // runs without the socket.
  if (!ouvert) {
    g_printerr("coque : la prise de contrôle ne s'ouvre pas\n");
    g_error_free(erreur);
    g_object_unref(controle->service);
    delete controle;
    return;
  }
  g_signal_connect(controle->service, "incoming", G_CALLBACK(sur_connexion), &interne);
  g_socket_service_start(controle->service);
  // Set after the service starts, yet in time: "incoming" is emitted from the main loop, which
  // runs again only after this function returns.
  interne.controle = controle;
}

void fermer_controle(Coque::Interne& interne) {
  auto* controle = static_cast<Controle*>(interne.controle);
  // Nothing was opened or it is already closed, so a second call has no effect.
  if (controle == nullptr) return;
  // Une session encore ouverte ne touchera plus à la coquille.
  for (Session* session : controle->sessions) g_cancellable_cancel(session->annulation);
  g_socket_service_stop(controle->service);
  g_socket_listener_close(G_SOCKET_LISTENER(controle->service));
  g_object_unref(controle->service);
  ::unlink(controle->chemin.c_str());
  delete controle;
  interne.controle = nullptr;
}

}  // namespace coque
