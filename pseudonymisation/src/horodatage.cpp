/*
 * An instant is widened to nanoseconds, split into a UTC day and a time of day, and each part is
 * printed with fixed width. The fraction is added only when it is not zero.
 */
#include "horodatage.hpp"

#include <cstdint>
#include <cstdio>

namespace pseudonymisation::horodatage {

Instant maintenant() { return std::chrono::system_clock::now(); }

Horloge horloge_systeme() { return [] { return maintenant(); }; }

std::string rfc3339_utc(Instant instant) {
  using namespace std::chrono;
  const auto ns = time_point_cast<nanoseconds>(instant);
  // floor rounds towards the past, so the time of day is never negative: one second before the
  // epoch gives 1969-12-31T23:59:59.
  const auto jour = floor<days>(ns);
  const year_month_day date{jour};
  const hh_mm_ss heure{ns - jour};
  char tampon[48];
  std::snprintf(tampon, sizeof tampon, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                static_cast<int>(heure.seconds().count()));
  std::string texte = tampon;
  const auto fraction = static_cast<std::uint32_t>(heure.subseconds().count());
  if (fraction != 0) {
    char chiffres[16];
    std::snprintf(chiffres, sizeof chiffres, "%09u", static_cast<unsigned>(fraction));
    std::size_t garder = 9;
    // 120000000 ns keeps « 120 »; 1500 ns is no whole number of microseconds and keeps « 000001500
    // ».
    if (fraction % 1000000 == 0) {
      garder = 3;
    } else if (fraction % 1000 == 0) {
      garder = 6;
    }
    texte.push_back('.');
    texte.append(chiffres, garder);
  }
  texte += "+00:00";
  return texte;
}

}  // namespace pseudonymisation::horodatage
