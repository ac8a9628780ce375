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

// Un mot de nom : des lettres, liées au plus par un trait ou une apostrophe.
bool mot_de_nom(std::u32string_view mot) {
  if (mot.empty() || !unicode::est_lettre(mot.front()) || !unicode::est_lettre(mot.back())) return false;
  for (std::size_t k = 0; k < mot.size(); ++k) {
    if (unicode::est_lettre(mot[k])) continue;
    if (!est_liant(mot[k]) || !unicode::est_lettre(mot[k + 1])) return false;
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
  while (e < t.size() && (unicode::est_lettre(t[e]) ||
                          (est_liant(t[e]) && e > p && e + 1 < t.size() && unicode::est_lettre(t[e + 1])))) {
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
    if (sc.mots.empty() || std::holds_alternative<Cible::CodeTable>(sc.cible.valeur)) continue;
    if (!std::ranges::all_of(sc.mots, [](const std::u32string& m) { return mot_de_nom(m); })) continue;
    std::vector<std::u32string> cles;
    for (const std::u32string& m : sc.mots) cles.push_back(cle_du_mot(m));
    const std::u32string& premier = cles.front();
    voisins_[premier].push_back(k);
    if (premier.size() >= kLettresPourUneFaute) {
      for (std::size_t j = 0; j < premier.size(); ++j) {
        std::u32string sans = premier;
        sans.erase(j, 1);
        auto& rangs = voisins_[std::move(sans)];
        if (rangs.empty() || rangs.back() != k) rangs.push_back(k);
      }
    }
    mots_max_ = std::max(mots_max_, cles.size());
    cles_[k] = std::move(cles);
  }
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
  const auto prendre = [&](const std::u32string& cle) {
    if (auto it = voisins_.find(cle); it != voisins_.end()) rangs.insert(rangs.end(), it->second.begin(), it->second.end());
  };
  const std::u32string& premier = mots.front().cle;
  prendre(premier);
  for (std::size_t j = 0; j < premier.size(); ++j) {
    std::u32string sans = premier;
    sans.erase(j, 1);
    prendre(sans);
  }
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
