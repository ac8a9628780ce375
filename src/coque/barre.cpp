// La barre de menus : un GtkMenuBar et un seul groupe de raccourcis, posés
// au-dessus de la page. Chaque entrée propre porte son identifiant
// (« coque-id ») et se retrouve par la table de l'interne ; GTK n'active pas
// le raccourci d'une entrée inactive. Les entrées d'édition n'ont pas de
// raccourci à elles : Ctrl+C, V, X, A et Z restent aux champs de la page.
#include "interne.hpp"

namespace coque {

namespace {

// Turns a menu description into GTK widgets and routes activations back to the app. installer_menu
// gives each entry other than a separator its own Choix, which carries the entry's kind and id to
// sur_activation; from there the activation goes to the callback stored in the Interne, to a
// WebKit editing command, to the window or to the About box. The id table filled while building is
// the one activer_menu reads later to enable or disable an entry. Handlers hold the Interne by
// plain pointer, so it must outlive the widgets.
struct Choix {
  Coque::Interne* interne;
  ElementMenu::Sorte sorte;
  std::string id;
};

// GLib calls this when the handler is disconnected or its entry is destroyed, so a Choix lives
// exactly as long as the connection that reads it.
void liberer_choix(gpointer donnees, GClosure*) { delete static_cast<Choix*>(donnees); }

void montrer_a_propos(Coque::Interne& i) {
  // The pointer is non-null only while a box is open, so a second request raises that box instead
  // of stacking another.
  if (i.a_propos != nullptr) {
    gtk_window_present(GTK_WINDOW(i.a_propos));
    return;
  }
  GtkWidget* boite = gtk_about_dialog_new();
  auto* a = GTK_ABOUT_DIALOG(boite);
  gtk_about_dialog_set_program_name(a, i.nom.c_str());
  gtk_about_dialog_set_version(a, i.version.c_str());
  gtk_about_dialog_set_comments(a, i.avertissement.c_str());
  const char* credits[] = {i.avertissement.c_str(), nullptr};
  gtk_about_dialog_add_credit_section(a, "Avertissement", credits);
  // Aucun logo, pas même l'icône de la fenêtre.
  gtk_about_dialog_set_logo_icon_name(a, "");
  gtk_window_set_transient_for(GTK_WINDOW(boite), GTK_WINDOW(i.fenetre));
  // Any response destroys the box, which fires the "destroy" handler below; that handler resets
  // the pointer so that the next request builds a new box.
  g_signal_connect(boite, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(boite, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     static_cast<Coque::Interne*>(d)->a_propos = nullptr;
                   }),
                   &i);
  i.a_propos = boite;
  gtk_widget_show_all(boite);
}

void editer(Coque::Interne& i, const char* commande) {
  if (i.vue != nullptr) webkit_web_view_execute_editing_command(i.vue, commande);
}

// A click, a shortcut and the control socket's "activer" all emit "activate", so they all end up
// here.
void sur_activation(GtkMenuItem*, gpointer donnees) {
  auto* choix = static_cast<Choix*>(donnees);
  Coque::Interne& i = *choix->interne;
  using S = ElementMenu::Sorte;
  switch (choix->sorte) {
    case S::Propre:
      if (i.sur_choix) i.sur_choix(choix->id);
      break;
    case S::Quitter:
    case S::FermerFenetre:
      // Une demande de fermeture, que la garde de la page peut retenir.
      if (i.fenetre) gtk_window_close(GTK_WINDOW(i.fenetre));
      break;
    case S::Annuler: editer(i, WEBKIT_EDITING_COMMAND_UNDO); break;
    case S::Retablir: editer(i, WEBKIT_EDITING_COMMAND_REDO); break;
    case S::Couper: editer(i, WEBKIT_EDITING_COMMAND_CUT); break;
    case S::Copier: editer(i, WEBKIT_EDITING_COMMAND_COPY); break;
    case S::Coller: editer(i, WEBKIT_EDITING_COMMAND_PASTE); break;
    case S::ToutSelectionner: editer(i, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case S::Reduire:
      if (i.fenetre) gtk_window_iconify(GTK_WINDOW(i.fenetre));
      break;
    case S::Agrandir:
      if (i.fenetre) {
        // One entry works both ways: a maximized window goes back to its former size.
        if (gtk_window_is_maximized(GTK_WINDOW(i.fenetre))) {
          gtk_window_unmaximize(GTK_WINDOW(i.fenetre));
        } else {
          gtk_window_maximize(GTK_WINDOW(i.fenetre));
        }
      }
      break;
    case S::APropos: montrer_a_propos(i); break;
    // Not reached from the menu, since installer_menu connects no handler to separators; the case
    // keeps the switch complete.
    case S::Separateur: break;
  }
}

// L'identifiant que montre le contrôle pour une entrée prédéfinie.
const char* id_predefini(ElementMenu::Sorte sorte) {
  using S = ElementMenu::Sorte;
  switch (sorte) {
    case S::Quitter: return "predefini-quitter";
    case S::Annuler: return "predefini-annuler";
    case S::Retablir: return "predefini-retablir";
    case S::Couper: return "predefini-couper";
    case S::Copier: return "predefini-copier";
    case S::Coller: return "predefini-coller";
    case S::ToutSelectionner: return "predefini-tout-selectionner";
    case S::Reduire: return "predefini-reduire";
    case S::Agrandir: return "predefini-agrandir";
    case S::FermerFenetre: return "predefini-fermer-fenetre";
    case S::APropos: return "predefini-a-propos";
    // Covers Propre and Separateur, for which installer_menu does not call this function: the
    // first uses its own id, the second gets none.
    default: return "";
  }
}

// Les raccourcis se lisent en français quelle que soit la langue du bureau :
// « Maj » et « Ctrl », comme sur le clavier de ce poste.
void nommer_les_touches() {
  // The static initializer runs once per process. It edits the class, not one label, so it affects
  // every accelerator label; the class reference is deliberately kept, because releasing it could
  // let the class and these names go. The class frees its strings with g_free, hence g_strdup
  // rather than literals.
  static const bool fait = [] {
    auto* classe = static_cast<GtkAccelLabelClass*>(g_type_class_ref(GTK_TYPE_ACCEL_LABEL));
    g_free(classe->mod_name_shift);
    classe->mod_name_shift = g_strdup("Maj");
    g_free(classe->mod_name_control);
    classe->mod_name_control = g_strdup("Ctrl");
    g_free(classe->mod_name_alt);
    classe->mod_name_alt = g_strdup("Alt");
    g_free(classe->mod_separator);
    classe->mod_separator = g_strdup("+");
    return true;
  }();
  (void)fait;
}

}  // namespace

void Coque::installer_menu(const DescriptionBarre& description, std::function<void(const std::string&)> sur_choix) {
  Interne& i = *interne_;
  // Without a window, or when a bar already exists, the call does nothing: the first description
  // and the first callback stay in force.
  if (i.fenetre == nullptr || i.barre != nullptr) return;
  i.sur_choix = std::move(sur_choix);
  // These strings are kept because montrer_a_propos reads them later, when the description may be
  // gone.
  i.nom = description.nom;
  i.version = description.version;
  i.avertissement = description.avertissement;
  nommer_les_touches();
  i.raccourcis = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(i.fenetre), i.raccourcis);

  i.barre = gtk_menu_bar_new();
  for (const MenuDeBarre& m : description.menus) {
    GtkWidget* titre = gtk_menu_item_new_with_label(m.libelle.c_str());
    if (!m.id.empty()) g_object_set_data_full(G_OBJECT(titre), "coque-id", g_strdup(m.id.c_str()), g_free);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(menu), i.raccourcis);
    for (const ElementMenu& e : m.elements) {
      if (e.sorte == ElementMenu::Sorte::Separateur) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entree = gtk_menu_item_new_with_label(e.libelle.c_str());
      // Predefined entries ignore e.id and take a fixed id, so the tree read through the socket
      // names them the same way whatever the description says.
      const std::string id = e.sorte == ElementMenu::Sorte::Propre ? e.id : id_predefini(e.sorte);
      g_object_set_data_full(G_OBJECT(entree), "coque-id", g_strdup(id.c_str()), g_free);
      if (!e.raccourci.empty()) {
        guint touche = 0;
        GdkModifierType modifs{};
        gtk_accelerator_parse(e.raccourci.c_str(), &touche, &modifs);
        // gtk_accelerator_parse reports unreadable text as key 0; the entry is then built without
        // a shortcut. With "<Control>s", touche is the s key and modifs the Control mask.
        if (touche != 0) {
          gtk_widget_add_accelerator(entree, "activate", i.raccourcis, touche, modifs, GTK_ACCEL_VISIBLE);
          // Le même raccourci, écrit sur l'étiquette : lisible tel quel.
          if (GtkWidget* etiquette = gtk_bin_get_child(GTK_BIN(entree)); GTK_IS_ACCEL_LABEL(etiquette)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(etiquette), touche, modifs);
          }
        }
      }
      gtk_widget_set_sensitive(entree, e.actif);
      g_signal_connect_data(entree, "activate", G_CALLBACK(sur_activation), new Choix{&i, e.sorte, e.id},
                            liberer_choix, GConnectFlags{});
      // On a duplicate id the first entry keeps the table slot. The second is still shown and
      // still calls the callback, but activer_menu does not reach it.
      if (e.sorte == ElementMenu::Sorte::Propre && !i.entrees.contains(e.id)) i.entrees.emplace(e.id, entree);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), entree);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(titre), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(i.barre), titre);
  }
  gtk_box_pack_start(GTK_BOX(i.boite), i.barre, FALSE, FALSE, 0);
  gtk_widget_show_all(i.barre);
}

void Coque::activer_menu(std::string_view id, bool actif) {
  const auto it = interne_->entrees.find(id);
  // An unknown id is ignored. Menu titles and predefined entries are not in the table, so they
  // cannot be toggled here.
  if (it != interne_->entrees.end()) gtk_widget_set_sensitive(it->second, actif);
}

bool Coque::a_un_menu() const { return interne_->barre != nullptr; }

}  // namespace coque
