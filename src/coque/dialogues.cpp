// Les dialogues que la page demande, et la fermeture retenue.
//
// "plugin:dialog|open" (`directory`, `multiple` faux) ouvre un sélecteur
// natif et répond un chemin ou null ; "plugin:dialog|message" pose une
// question modale « Oui » / « Non » et répond un booléen. Les deux
// répondent depuis leur signal de réponse, jamais depuis une boucle
// imbriquée ; les boutons sont nommés en français, quelle que soit la
// langue du système.
//
// Tant que la page écoute "coque-fermeture-demandee", une demande de
// fermeture (croix de la fenêtre, « Quitter », « Fermer la fenêtre ») est
// retenue et la page prévenue ; elle ferme par "plugin:window|close" ou
// "plugin:window|destroy". Une page qui ne donne aucune nouvelle dans les
// 5 s ne piège pas la fenêtre : la coquille pose elle-même la question.
#include <nlohmann/json.hpp>

#include "interne.hpp"

namespace coque {

namespace {

constexpr guint kDelaiPageSecondes = 5;
constexpr const char* kPageMuette =
    "La page ne répond pas. Si une liste n'est pas confirmée, elle sera perdue. Fermer quand même ?";

GtkWidget* question_oui_non(GtkWindow* parent, const std::string& titre, const std::string& texte) {
  GtkWidget* d = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                        GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", texte.c_str());
  gtk_window_set_title(GTK_WINDOW(d), titre.c_str());
  gtk_dialog_add_button(GTK_DIALOG(d), "Oui", GTK_RESPONSE_YES);
  gtk_dialog_add_button(GTK_DIALOG(d), "Non", GTK_RESPONSE_NO);
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_NO);
  return d;
}

struct Attente {
  Reponse reponse;
};

void sur_reponse_message(GtkDialog* d, gint reponse, gpointer donnees) {
  std::unique_ptr<Attente> a(static_cast<Attente*>(donnees));
  a->reponse.valeur(reponse == GTK_RESPONSE_YES ? "true" : "false");
  gtk_widget_destroy(GTK_WIDGET(d));
}

void sur_reponse_ouverture(GtkNativeDialog* d, gint reponse, gpointer donnees) {
  std::unique_ptr<Attente> a(static_cast<Attente*>(donnees));
  std::string json = "null";
  if (reponse == GTK_RESPONSE_ACCEPT) {
    if (char* chemin = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
      json = nlohmann::json(std::string(chemin)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      g_free(chemin);
    }
  }
  a->reponse.valeur(std::move(json));
  g_object_unref(d);
}

bool booleen(const nlohmann::json& j, const char* cle) { return j.contains(cle) && j[cle].is_boolean() && j[cle].get<bool>(); }

std::string texte(const nlohmann::json& j, const char* cle, std::string defaut = {}) {
  return j.contains(cle) && j[cle].is_string() ? j[cle].get<std::string>() : defaut;
}

void sur_reponse_question(GtkDialog* d, gint reponse, gpointer donnees) {
  auto& i = *static_cast<Coque::Interne*>(donnees);
  i.question_fermeture = nullptr;
  gtk_widget_destroy(GTK_WIDGET(d));
  if (reponse == GTK_RESPONSE_YES && i.fenetre != nullptr) gtk_widget_destroy(i.fenetre);
}

gboolean sur_page_muette(gpointer donnees) {
  auto& i = *static_cast<Coque::Interne*>(donnees);
  i.minuteur_fermeture = 0;
  if (i.fenetre == nullptr || i.question_fermeture != nullptr) return G_SOURCE_REMOVE;
  i.question_fermeture = question_oui_non(GTK_WINDOW(i.fenetre), "Calvendre Viruzi", kPageMuette);
  g_signal_connect(i.question_fermeture, "response", G_CALLBACK(sur_reponse_question), &i);
  gtk_widget_show_all(i.question_fermeture);
  return G_SOURCE_REMOVE;
}

}  // namespace

void commandes_dialogues(Coque::Interne& interne) {
  interne.commandes["plugin:dialog|open"] = [&interne](const std::string& arguments, Reponse reponse) {
    const auto j = nlohmann::json::parse(arguments, nullptr, false);
    const bool dossier = j.is_object() && booleen(j, "directory");
    if (interne.reponse_dialogue) {
      // Réponse préparée par le contrôle des essais.
      const auto preparee = *interne.reponse_dialogue;
      interne.reponse_dialogue.reset();
      reponse.valeur(preparee ? nlohmann::json(*preparee).dump() : "null");
      return;
    }
    GtkFileChooserNative* d = gtk_file_chooser_native_new(
        dossier ? "Choisir un dossier" : "Choisir un fichier", interne.fenetre ? GTK_WINDOW(interne.fenetre) : nullptr,
        dossier ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "Choisir", "Annuler");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(d), TRUE);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(d), FALSE);
    g_signal_connect(d, "response", G_CALLBACK(sur_reponse_ouverture), new Attente{std::move(reponse)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(d));
  };
  interne.commandes["plugin:dialog|message"] = [&interne](const std::string& arguments, Reponse reponse) {
    // La page est là : une fermeture retenue n'attend plus qu'elle.
    page_a_repondu(interne);
    const auto j = nlohmann::json::parse(arguments, nullptr, false);
    const std::string message = j.is_object() ? texte(j, "message") : std::string();
    const std::string titre = j.is_object() ? texte(j, "title", "Calvendre Viruzi") : std::string("Calvendre Viruzi");
    GtkWidget* d = question_oui_non(interne.fenetre ? GTK_WINDOW(interne.fenetre) : nullptr, titre, message);
    g_signal_connect(d, "response", G_CALLBACK(sur_reponse_message), new Attente{std::move(reponse)});
    gtk_widget_show_all(d);
  };
}

gboolean sur_demande_fermeture(GtkWidget*, GdkEvent*, gpointer donnees) {
  auto& i = *static_cast<Coque::Interne*>(donnees);
  if (i.fermeture_permise) return FALSE;
  if (i.ecoutes.find(kEvenementFermeture) == i.ecoutes.end()) return FALSE;
  Emetteur(i.cible).emettre(kEvenementFermeture, "null");
  if (i.minuteur_fermeture == 0 && i.question_fermeture == nullptr) {
    i.minuteur_fermeture = g_timeout_add_seconds(kDelaiPageSecondes, sur_page_muette, &i);
  }
  return TRUE;
}

void page_a_repondu(Coque::Interne& i) {
  if (i.minuteur_fermeture != 0) {
    g_source_remove(i.minuteur_fermeture);
    i.minuteur_fermeture = 0;
  }
}

void oublier_fermeture(Coque::Interne& i) {
  page_a_repondu(i);
  i.question_fermeture = nullptr;
}

}  // namespace coque
