#include "processus.hpp"

#include <glib.h>
#include <unistd.h>

#include "pseudonymisation/src/fichiers.hpp"

namespace coque {

std::expected<Lancement, std::string> lancement_du_processus() {
  std::error_code ec;
  Lancement l;
  l.chemin = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("le chemin du programme ne se lit pas.");
  const auto ligne = pseudonymisation::fichiers::lire_tout("/proc/self/cmdline");
  if (!ligne) return std::unexpected("les arguments du programme ne se lisent pas.");
  // Des textes finis par un octet nul ; le premier est le nom du programme.
  std::size_t debut = 0;
  bool premier = true;
  while (debut < ligne->size()) {
    auto fin = ligne->find('\0', debut);
    if (fin == std::string::npos) fin = ligne->size();
    if (!premier) l.arguments.push_back(ligne->substr(debut, fin - debut));
    premier = false;
    debut = fin + 1;
  }
  return l;
}

std::expected<void, std::string> redemarrer(const Redemarrage& r) {
  // Avant de rendre le verrou : un chemin qui ne se lance pas ne laisse pas
  // le programme sans verrou.
  if (r.lancement.chemin.empty() || access(r.lancement.chemin.c_str(), X_OK) != 0) {
    return std::unexpected(std::string(kRedemarrageRate));
  }
  if (r.arreter_travaux) r.arreter_travaux();
  if (r.liberer_verrou) r.liberer_verrou();

  std::vector<std::string> textes;
  textes.push_back(r.lancement.chemin.string());
  textes.insert(textes.end(), r.lancement.arguments.begin(), r.lancement.arguments.end());
  std::vector<char*> argv;
  for (auto& t : textes) argv.push_back(t.data());
  argv.push_back(nullptr);
  // Sans G_SPAWN_DO_NOT_REAP_CHILD, GLib passe par un enfant intermédiaire :
  // le nouveau programme ne reste pas attaché à celui qui s'en va. Les
  // descripteurs au-delà de 2 sont fermés.
  // La marque dit au nouveau programme d'attendre un peu le verrou.
  gchar** environnement = g_environ_setenv(g_get_environ(), kVariableRedemarrage, "1", TRUE);
  GError* erreur = nullptr;
  const bool lance =
      g_spawn_async(nullptr, argv.data(), environnement, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &erreur);
  g_strfreev(environnement);
  if (!lance) {
    g_clear_error(&erreur);
    return std::unexpected(std::string(kRedemarrageRate));
  }
  return {};
}

bool apres_redemarrage() {
  static const bool marque = [] {
    const char* v = g_getenv(kVariableRedemarrage);
    const bool oui = v != nullptr && std::string_view(v) == "1";
    g_unsetenv(kVariableRedemarrage);
    return oui;
  }();
  return marque;
}

}  // namespace coque
