// L'état de la coquille, partagé par ses fichiers (fenêtre, thème, contrôle
// des essais). Réservé à src/coque/.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "coque.hpp"

namespace coque {

struct Emetteur::Cible {
  GWeakRef vue;
  Cible() { g_weak_ref_init(&vue, nullptr); }
  ~Cible() { g_weak_ref_clear(&vue); }
};

struct Coque::Interne {
  GResource* paquet = nullptr;
  Repartiteur* repartiteur = nullptr;

  GtkWidget* fenetre = nullptr;
  GtkWidget* boite = nullptr;  // la barre de menus se place au-dessus de la vue
  WebKitWebView* vue = nullptr;
  WebKitWebContext* contexte = nullptr;
  WebKitUserContentManager* contenu = nullptr;
  GdkPixbuf* icone = nullptr;
  std::shared_ptr<Emetteur::Cible> cible = std::make_shared<Emetteur::Cible>();

  std::map<std::string, CommandeCoquille, std::less<>> commandes;
  // Par événement, les écouteurs de la page ; vidé à chaque nouveau document.
  std::map<std::string, std::set<long long>, std::less<>> ecoutes;

  // Une adresse hors de notre origine que le contrôle des essais peut charger une fois.
  std::string navigation_permise;
  int navigations_refusees = 0;
  int fenetres_refusees = 0;
  int telechargements_refuses = 0;
  int arrets_moteur = 0;

  // Réponse préparée par le contrôle des essais pour le prochain dialogue
  // d'ouverture : un chemin, ou rien (dialogue annulé).
  std::optional<std::optional<std::string>> reponse_dialogue;

  // Thème : le portail des réglages du bureau.
  GCancellable* annulation = nullptr;
  GDBusConnection* bus = nullptr;
  guint abonnement_theme = 0;
  gboolean sombre_gtk_initial = FALSE;

  void* controle = nullptr;
  bool en_boucle = false;

  // La barre de menus : ses entrées propres par identifiant.
  GtkWidget* barre = nullptr;
  GtkAccelGroup* raccourcis = nullptr;
  std::map<std::string, GtkWidget*, std::less<>> entrees;
  std::function<void(const std::string&)> sur_choix;
  std::string nom, version, avertissement;
  GtkWidget* a_propos = nullptr;

  // La fermeture retenue : la page a été prévenue ; sans nouvelle d'elle
  // (close, destroy, message) avant le délai, la coquille pose la question.
  bool fermeture_permise = false;
  guint minuteur_fermeture = 0;
  GtkWidget* question_fermeture = nullptr;
};

// dialogues.cpp : dialogues d'ouverture et de message, fermeture retenue.
void commandes_dialogues(Coque::Interne& interne);
gboolean sur_demande_fermeture(GtkWidget* fenetre, GdkEvent* evenement, gpointer donnees);
// La page a répondu (close, destroy, message) : plus de question à poser.
void page_a_repondu(Coque::Interne& interne);
void oublier_fermeture(Coque::Interne& interne);

// theme.cpp : suit le réglage clair ou sombre du bureau.
void suivre_theme(Coque::Interne& interne);
void arreter_theme(Coque::Interne& interne);

#ifdef COQUE_CONTROLE
// controle.cpp : la prise de contrôle des essais, ouverte si la variable
// d'environnement COQUE_CONTROLE nomme son chemin.
void ouvrir_controle(Coque::Interne& interne, const char* chemin);
void fermer_controle(Coque::Interne& interne);
#endif

}  // namespace coque
