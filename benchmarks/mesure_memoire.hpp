// Mesures de mémoire des programmes de mesure : /proc/self/status (VmRSS,
// VmHWM), le pic remis au niveau courant en écrivant « 5 » dans
// /proc/self/clear_refs, et le maximum de getrusage là où le noyau refuse
// (il ne redescend jamais).
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace banc {

// Kio d'une ligne de /proc/self/status ; 0 si elle manque.
inline std::uint64_t statut_kio(std::string_view cle) {
  std::ifstream f("/proc/self/status");
  std::string ligne;
  while (std::getline(f, ligne)) {
    if (ligne.starts_with(cle) && ligne.size() > cle.size() && ligne[cle.size()] == ':') {
      return std::strtoull(ligne.c_str() + cle.size() + 1, nullptr, 10);
    }
  }
  return 0;
}

// Ramène VmHWM au niveau courant ; faux si le noyau ne le permet pas.
inline bool remettre_pic() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
  f.flush();
  return static_cast<bool>(f);
}

inline std::uint64_t pic_getrusage_kio() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<std::uint64_t>(u.ru_maxrss);
}

}  // namespace banc
