/*
 * Answers membership queries against a sorted word list embedded in the executable as gzip data.
 * The first query inflates the data, records where each line starts and checks the order; later
 * queries only read that shared state. The lookup is a binary search on bytes, so it depends on
 * the strict order enforced at loading.
 */
#include "lexique.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "erreur.hpp"

namespace pseudonymisation::lexique {

extern const unsigned char kDonneesGz[];
extern const std::size_t kTailleDonneesGz;

namespace {

// Les clés, une par ligne, triées par octets ; `debuts` : le début de
// chacune dans `texte`.
struct Formes {
  std::string texte;
  std::vector<std::uint32_t> debuts;

  // Needs k < debuts.size(). The final newline is left out: in "ab\ncd\n", debuts is {0, 3}, key 0
  // covers bytes 0-1 and key 1 bytes 3-4.
  std::string_view cle(std::size_t k) const {
    const std::size_t debut = debuts[k];
    const std::size_t fin = k + 1 < debuts.size() ? debuts[k + 1] - 1 : texte.size() - 1;
    return std::string_view(texte).substr(debut, fin - debut);
  }
};

std::string decompresser() {
  z_stream flux{};
  // Adding 16 to MAX_WBITS makes zlib expect a gzip wrapper.
  if (inflateInit2(&flux, 16 + MAX_WBITS) != Z_OK) faute_de_programmation("lexique : zlib indisponible");
  flux.next_in = const_cast<Bytef*>(kDonneesGz);
  flux.avail_in = static_cast<uInt>(kTailleDonneesGz);
  std::string sortie;
  char tampon[1 << 16];
  int etat = Z_OK;
  // Truncated input ends in Z_BUF_ERROR, which leaves the loop and fails the Z_STREAM_END test.
  while (etat == Z_OK) {
    flux.next_out = reinterpret_cast<Bytef*>(tampon);
    flux.avail_out = sizeof tampon;
    etat = inflate(&flux, Z_NO_FLUSH);
    sortie.append(tampon, sizeof tampon - flux.avail_out);
  }
  inflateEnd(&flux);
  if (etat != Z_STREAM_END) faute_de_programmation("lexique : données embarquées illisibles");
  return sortie;
}

Formes charger() {
  Formes f;
  f.texte = decompresser();
  // Without a final newline, find would give npos, npos + 1 wraps to 0 and the loop below would
  // never end.
  if (!f.texte.empty() && f.texte.back() != '\n') faute_de_programmation("lexique : données embarquées tronquées");
  for (std::size_t pos = 0; pos < f.texte.size(); pos = f.texte.find('\n', pos) + 1) {
    f.debuts.push_back(static_cast<std::uint32_t>(pos));
  }
  for (std::size_t k = 1; k < f.debuts.size(); ++k) {
    // The strict comparison refuses duplicates too.
    if (!(f.cle(k - 1) < f.cle(k))) faute_de_programmation("lexique : clés embarquées non triées");
  }
  return f;
}

// État du processus, fait au premier usage (statique locale : une seule
// fois, même entre fils).
const Formes& formes() {
  static const Formes f = charger();
  return f;
}

}  // namespace

bool contient(std::string_view cle) {
  const Formes& f = formes();
  std::size_t bas = 0;
  std::size_t haut = f.debuts.size();
  while (bas < haut) {
    const std::size_t milieu = bas + (haut - bas) / 2;
    const std::string_view c = f.cle(milieu);
    if (c == cle) return true;
    if (c < cle) bas = milieu + 1;
    else haut = milieu;
  }
  return false;
}

std::size_t nombre_de_formes() { return formes().debuts.size(); }

}  // namespace pseudonymisation::lexique
