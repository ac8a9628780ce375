#include "depseudonymisation/approche.hpp"

#include <algorithm>
#include <string_view>
#include <variant>

#include "depseudonymisation/texte.hpp"
#include "gazetteer/normalisation.hpp"
#include "lexique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {

namespace {

// Un faux mot plus court ne se rapproche qu'aux accents près : « Luc » à
// une lettre près est « Lux », « Duc », « Lue »…
constexpr std::size_t kLettresPourUneFaute = 4;

bool est_liant(char32_t c) { return c == U'-' || c == U'\'' || c == U'\u2019'; }

// Un caractère replié, sans ses accents français, l'apostrophe typographique
// ramenée à la droite.
char32_t cle_du_char(char32_t c) {
  if (c == U'\u2019') return U'\'';
  return unicode::sans_accent_francais(replier_char(c));
}

std::u32string cle_du_mot(std::u32string_view mot) {
  std::u32string cle;
  cle.reserve(mot.size());
  for (const char32_t c : mot) cle.push_back(cle_du_char(c));
  return cle;
}

// Une lettre, au plus vite : ni chiffre ni blanc parmi les alphanumériques.
bool lettre(char32_t c) {
  if (c < 0x80) return (c | 32) >= U'a' && (c | 32) <= U'z';
  return est_alphanumerique(c) && !unicode::est_chiffre_decimal(c);
}

// L'empreinte de la clé sans son caractère `sauf` (aucun quand il la
// dépasse) : FNV-1a sur les caractères.
std::uint64_t empreinte(std::u32string_view cle, std::size_t sauf) {
  std::uint64_t h = 0xCBF29CE484222325ULL;
  for (std::size_t k = 0; k < cle.size(); ++k) {
    if (k == sauf) continue;
    h ^= static_cast<std::uint64_t>(cle[k]);
    h *= 0x100000001B3ULL;
  }
  return h;
}

// Un mot de nom : des lettres, liées au plus par un trait ou une apostrophe.
bool mot_de_nom(std::u32string_view mot) {
  if (mot.empty() || !lettre(mot.front()) || !lettre(mot.back())) return false;
  for (std::size_t k = 0; k < mot.size(); ++k) {
    if (lettre(mot[k])) continue;
    if (!est_liant(mot[k]) || !lettre(mot[k + 1])) return false;
  }
  return true;
}

// Exactement une lettre changée, ajoutée ou retirée.
bool a_une_lettre_pres(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t k = 0;
  while (k < a.size() && a[k] == b[k]) ++k;
  if (a.size() == b.size()) return k < a.size() && a.substr(k + 1) == b.substr(k + 1);
  return a.substr(k) == b.substr(k + 1);
}

struct MotLu {
  std::size_t debut;
  std::size_t fin;
  std::u32string cle;
};

// Le mot de nom qui commence en p, fermé, ou rien.
bool lire_mot(const std::u32string& t, std::size_t p, MotLu& mot) {
  std::size_t e = p;
  while (e < t.size() && (lettre(t[e]) || (est_liant(t[e]) && e > p && e + 1 < t.size() && lettre(t[e + 1])))) {
    ++e;
  }
  if (e == p || (e < t.size() && est_alphanumerique(t[e]))) return false;
  mot = {p, e, cle_du_mot(std::u32string_view(t).substr(p, e - p))};
  return true;
}

bool mot_du_lexique(const std::u32string& t, const MotLu& mot) {
  return lexique::contient(gazetteer::normaliser_agressif(unicode::encoder(std::u32string_view(t).substr(mot.debut, mot.fin - mot.debut))));
}

}  // namespace

SurfacesApprochees::SurfacesApprochees(const CarteInverse& carte) : carte_(&carte), cles_(carte.size()) {
  for (std::uint32_t k = 0; k < carte.size(); ++k) {
    const SurfaceCible& sc = carte[k];
    // Un sigle n'a pas de faute d'orthographe.
    if (sc.mots.empty() || sc.sigle || std::holds_alternative<Cible::CodeTable>(sc.cible.valeur)) continue;
    if (!std::ranges::all_of(sc.mots, [](const std::u32string& m) { return mot_de_nom(m); })) continue;
    std::vector<std::u32string> cles;
    for (const std::u32string& m : sc.mots) cles.push_back(cle_du_mot(m));
    const std::u32string& premier = cles.front();
    voisins_.emplace_back(empreinte(premier, premier.size()), k);
    if (premier.size() >= kLettresPourUneFaute) {
      for (std::size_t j = 0; j < premier.size(); ++j) voisins_.emplace_back(empreinte(premier, j), k);
    }
    mots_max_ = std::max(mots_max_, cles.size());
    cles_[k] = std::move(cles);
  }
  std::ranges::sort(voisins_);
  const auto [fin, fin_voisins] = std::ranges::unique(voisins_);
  voisins_.erase(fin, fin_voisins);
}

Approchee SurfacesApprochees::chercher(const std::u32string& t, std::size_t i, std::size_t fin_exacte) const {
  Approchee approchee;
  if (voisins_.empty() || i >= t.size() || !est_capitale(t[i])) return approchee;
  std::vector<MotLu> mots;
  for (std::size_t p = i; mots.size() < mots_max_;) {
    MotLu mot;
    if (!lire_mot(t, p, mot)) break;
    mots.push_back(std::move(mot));
    std::size_t q = mots.back().fin;
    while (q < t.size() && est_blanc(t[q])) ++q;
    if (q == mots.back().fin) break;
    p = q;
  }
  if (mots.empty() || mots.back().fin <= fin_exacte) return approchee;

  // Les rangs dont le premier mot est à une lettre près de celui du texte.
  std::vector<std::uint32_t> rangs;
  const auto prendre = [&](std::uint64_t h) {
    auto it = std::ranges::lower_bound(voisins_, std::pair<std::uint64_t, std::uint32_t>(h, 0));
    for (; it != voisins_.end() && it->first == h; ++it) rangs.push_back(it->second);
  };
  const std::u32string& premier = mots.front().cle;
  prendre(empreinte(premier, premier.size()));
  for (std::size_t j = 0; j < premier.size(); ++j) prendre(empreinte(premier, j));
  if (rangs.empty()) return approchee;
  std::ranges::sort(rangs);
  const auto [fin_unique, fin_rangs] = std::ranges::unique(rangs);
  rangs.erase(fin_unique, fin_rangs);

  std::size_t meilleurs_mots = 0;
  std::size_t nombre = 0;
  for (const std::uint32_t k : rangs) {
    const std::vector<std::u32string>& cles = cles_[k];
    if (cles.size() > mots.size() || mots[cles.size() - 1].fin <= fin_exacte || cles.size() < meilleurs_mots) continue;
    std::size_t fautes = 0;
    bool differe = false;
    bool proche = true;
    for (std::size_t m = 0; m < cles.size() && proche; ++m) {
      const std::u32string_view ecrit = std::u32string_view(t).substr(mots[m].debut, mots[m].fin - mots[m].debut);
      // Le mot écrit tel que la carte le porte, casse à part.
      const bool tel_quel = replier_chars(unicode::encoder(ecrit)) == (*carte_)[k].mots[m];
      if (tel_quel) continue;
      if (mots[m].cle == cles[m]) {
        differe = true;
      } else if (cles[m].size() >= kLettresPourUneFaute && a_une_lettre_pres(mots[m].cle, cles[m])) {
        differe = true;
        ++fautes;
      } else {
        proche = false;
      }
      // Un mot ordinaire bien écrit n'est pas un nom mal écrit.
      if (proche && mot_du_lexique(t, mots[m])) proche = false;
    }
    if (!proche || !differe || fautes > 1) continue;
    if (cles.size() > meilleurs_mots) {
      meilleurs_mots = cles.size();
      nombre = 0;
    }
    ++nombre;
    approchee.indice = k;
  }
  if (meilleurs_mots == 0) return approchee;
  approchee.fin = mots[meilleurs_mots - 1].fin;
  if (nombre == 1) approchee.retenue = &(*carte_)[approchee.indice];
  return approchee;
}

}  // namespace pseudonymisation::depseudonymisation
