/*
 * Turns an address asked by the view into a key of the package, its content type and whether the
 * content policy applies. resoudre gets a decoded path from chemin_demande, then asks the caller's
 * existe about that path and its fallbacks in turn. Nothing is read here: existe alone knows what
 * the package holds.
 */
#include "ressources.hpp"

#include <array>
#include <utility>

#include "pseudonymisation/src/unicode.hpp"

namespace coque::ressources {

namespace {

int valeur_hexa(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX décodés ; un % qui n'est pas suivi de deux chiffres reste tel quel.
std::string decoder_pourcents(std::string_view texte) {
  std::string octets;
  octets.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    // Both digits must be inside the text: "%41" gives 4 * 16 + 1 = 65, the letter A, while a
    // final "%4" is copied as it is.
    if (texte[i] == '%' && i + 2 < texte.size()) {
      const int h = valeur_hexa(texte[i + 1]);
      const int l = valeur_hexa(texte[i + 2]);
      if (h >= 0 && l >= 0) {
        octets.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    octets.push_back(texte[i]);
  }
  // Un UTF-8 mal formé devient U+FFFD : le chemin ne trouve alors rien.
  std::string sortie;
  sortie.reserve(octets.size());
  std::size_t pos = 0;
  while (pos < octets.size()) {
    pseudonymisation::unicode::ajouter_utf8(sortie, pseudonymisation::unicode::lire_scalaire(octets, pos));
  }
  return sortie;
}

bool finit_par(std::string_view texte, std::string_view fin) {
  return texte.size() >= fin.size() && texte.substr(texte.size() - fin.size()) == fin;
}

}  // namespace

bool est_de_l_origine(std::string_view adresse) {
  if (!adresse.starts_with(kOrigine)) return false;
  const auto reste = adresse.substr(kOrigine.size());
  return reste.empty() || reste.front() == '/' || reste.front() == '?' || reste.front() == '#';
}

std::string chemin_demande(std::string_view adresse) {
  // Cut before decoding, so an encoded question mark stays in the path: "/a%3Fb?x=1" gives "/a?b".
  adresse = adresse.substr(0, adresse.find_first_of("?#"));
  std::string_view chemin;
  if (est_de_l_origine(adresse)) chemin = adresse.substr(kOrigine.size());
  if (chemin.ends_with('/')) chemin.remove_suffix(1);
  std::string decode = decoder_pourcents(chemin);
  // An address of another origin also ends here, its path having stayed empty.
  if (decode.empty()) return "/index.html";
  decode.erase(0, 1);
  // Two leading slashes become one: "//a" loses the first and keeps the second, while "/a" gets
  // its only one back.
  if (!decode.starts_with('/')) decode.insert(0, 1, '/');
  return decode;
}

std::string type_du_chemin(std::string_view chemin) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (finit_par(chemin, extension)) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<Resolution> resoudre(std::string_view adresse,
                                   const std::function<bool(std::string_view cle)>& existe) {
  const std::string chemin = chemin_demande(adresse);
  const std::array<std::string, 4> essais{chemin, chemin + ".html", chemin + "/index.html", "/index.html"};
  for (const auto& cle : essais) {
    if (!existe(cle)) continue;
    Resolution r;
    r.cle = cle;
    // The type follows the key found, not the address: "/aide" served from "/aide.html" is
    // text/html and carries the policy.
    r.type = type_du_chemin(cle);
    r.politique = finit_par(cle, ".html");
    return r;
  }
  return std::nullopt;
}

}  // namespace coque::ressources
