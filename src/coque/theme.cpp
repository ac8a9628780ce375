// Clair ou sombre : le réglage « color-scheme » du portail des réglages du
// bureau, lu au départ puis suivi ; sans portail, le thème GTK décide. La
// vue en tire `prefers-color-scheme` pour la page.
#include "interne.hpp"

namespace coque {

namespace {

constexpr const char* kPortail = "org.freedesktop.portal.Desktop";
constexpr const char* kChemin = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";
constexpr const char* kEspace = "org.freedesktop.appearance";
constexpr const char* kCle = "color-scheme";
constexpr int kDelaiMs = 3000;

// 1 : le bureau préfère le sombre ; 2 : le clair ; 0 : pas d'avis, le thème
// GTK de départ reprend la main.
void appliquer(Coque::Interne& interne, GVariant* valeur) {
  // Takes over the caller's reference to valeur, which must not be used after the call. Each turn
  // removes one variant wrapping; the inner value has its own reference, so the outer one can be
  // released first.
  while (valeur != nullptr && g_variant_is_of_type(valeur, G_VARIANT_TYPE_VARIANT)) {
    GVariant* dedans = g_variant_get_variant(valeur);
    g_variant_unref(valeur);
    valeur = dedans;
  }
  if (valeur == nullptr) return;
  if (g_variant_is_of_type(valeur, G_VARIANT_TYPE_UINT32)) {
    const guint32 schema = g_variant_get_uint32(valeur);
    // 1 gives dark and 2 gives light; 0, or a number such as 7, brings back the value saved by
    // suivre_theme.
    const gboolean sombre = schema == 1 ? TRUE : schema == 2 ? FALSE : interne.sombre_gtk_initial;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", sombre, nullptr);
  }
  g_variant_unref(valeur);
}

void sur_changement(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* parametres,
                    gpointer donnees) {
  const char* espace = nullptr;
  const char* cle = nullptr;
  GVariant* valeur = nullptr;
  // The two strings are borrowed from parametres and need no free, but valeur is a new reference:
  // appliquer consumes it, or the other branch releases it.
  g_variant_get(parametres, "(&s&sv)", &espace, &cle, &valeur);
  // The subscription already filters on the namespace; the key still has to be checked, since
  // other settings of that namespace arrive here too.
  if (g_strcmp0(espace, kEspace) == 0 && g_strcmp0(cle, kCle) == 0) {
    appliquer(*static_cast<Coque::Interne*>(donnees), valeur);
  } else {
    g_variant_unref(valeur);
  }
}

void sur_lecture(GObject* source, GAsyncResult* resultat, gpointer donnees);

void lire(Coque::Interne& interne, const char* methode) {
  // The method name travels as the user data so that sur_lecture knows which call failed. It must
  // be a string that outlives the call, as the literals passed here do. A reply that is not of
  // type (v) comes back as an error.
  g_dbus_connection_call(interne.bus, kPortail, kChemin, kInterface, methode, g_variant_new("(ss)", kEspace, kCle),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kDelaiMs, interne.annulation, sur_lecture,
                         const_cast<char*>(methode));
}

void sur_lecture(GObject* source, GAsyncResult* resultat, gpointer donnees) {
  GError* erreur = nullptr;
  GVariant* reponse = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), resultat, &erreur);
  if (reponse == nullptr) {
    const bool annule = g_error_matches(erreur, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const bool readone = g_strcmp0(static_cast<const char*>(donnees), "ReadOne") == 0;
    const bool methode_inconnue = g_error_matches(erreur, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
    // The three tests above read erreur, so it is freed only after them.
    g_error_free(erreur);
    // Un portail d'avant « ReadOne » a « Read », qui emballe la valeur une fois de plus.
    if (!annule && readone && methode_inconnue) {
      auto* interne = static_cast<Coque::Interne*>(g_object_get_data(source, "coque-interne"));
      // At most one retry: the second call carries "Read", so readone is false if it fails as
      // well.
      if (interne != nullptr) lire(*interne, "Read");
    }
    return;
  }
  // The pointer is fetched from the bus object, not from donnees: arreter_theme clears it there,
  // so a late reply finds null and only releases its value.
  auto* interne = static_cast<Coque::Interne*>(g_object_get_data(source, "coque-interne"));
  GVariant* valeur = nullptr;
  g_variant_get(reponse, "(v)", &valeur);
  g_variant_unref(reponse);
  if (interne != nullptr) {
    appliquer(*interne, valeur);
  } else {
    g_variant_unref(valeur);
  }
}

void sur_bus(GObject*, GAsyncResult* resultat, gpointer donnees) {
  GError* erreur = nullptr;
  GDBusConnection* bus = g_bus_get_finish(resultat, &erreur);
  if (bus == nullptr) {
    // Annulé, ou pas de bus de session : le thème GTK décide.
    g_error_free(erreur);
    return;
  }
  // donnees is used only once the bus is obtained; after a cancellation, the object it points to
  // may be gone.
  auto& interne = *static_cast<Coque::Interne*>(donnees);
  // The reference returned by g_bus_get_finish is kept here until arreter_theme releases it.
  interne.bus = bus;
  g_object_set_data(G_OBJECT(bus), "coque-interne", &interne);
  // Subscribed before the first read, so that a change made between the two is not missed.
  interne.abonnement_theme =
      g_dbus_connection_signal_subscribe(bus, kPortail, kInterface, "SettingChanged", kChemin, kEspace,
                                         G_DBUS_SIGNAL_FLAGS_NONE, sur_changement, &interne, nullptr);
  lire(interne, "ReadOne");
}

}  // namespace

void suivre_theme(Coque::Interne& interne) {
  // Saved before the portal can overwrite this same property; appliquer returns to it when the
  // desktop has no preference.
  g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &interne.sombre_gtk_initial, nullptr);
  interne.annulation = g_cancellable_new();
  g_bus_get(G_BUS_TYPE_SESSION, interne.annulation, sur_bus, &interne);
}

void arreter_theme(Coque::Interne& interne) {
  if (interne.annulation != nullptr) {
    // Reaches both the wait for the bus and a read in progress, which share this object.
    g_cancellable_cancel(interne.annulation);
    g_object_unref(interne.annulation);
    interne.annulation = nullptr;
  }
  if (interne.bus != nullptr) {
    if (interne.abonnement_theme != 0) g_dbus_connection_signal_unsubscribe(interne.bus, interne.abonnement_theme);
    // The session bus connection is shared within the process and can outlive interne, so the
    // pointer left on it must be cleared before our reference goes. With both fields back to null,
    // a second call does nothing.
    g_object_set_data(G_OBJECT(interne.bus), "coque-interne", nullptr);
    g_object_unref(interne.bus);
    interne.bus = nullptr;
  }
}

}  // namespace coque
