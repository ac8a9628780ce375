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

// Empreinte polynomiale d'une clé : celles de la clé privée de chacun de
// ses caractères se déduisent des préfixes et des suffixes, toutes en un
// seul parcours et sans rien allouer.
constexpr std::uint64_t kBase = 0x100000001B3ULL;

std::uint64_t empreinte(std::u32string_view cle) {
  std::uint64_t h = 0;
  for (const char32_t c : cle) h = h * kBase + static_cast<std::uint64_t>(c) + 1;
  return h;
}

// Appelle `f` sur l'empreinte de la clé entière, puis sur celle de la clé
// privée de son caractère j, pour chaque j (aucune quand `retraits` est
// faux).
template <class F>
void empreintes_voisines(std::u32string_view cle, bool retraits, F&& f) {
  f(empreinte(cle));
  if (!retraits) return;
  const std::size_t n = cle.size();
  // Les puissances et les suffixes : sur la pile pour un mot de nom, sur le
  // tas au-delà.
  constexpr std::size_t kPile = 48;
  std::uint64_t pile[2 * kPile + 2];
  std::vector<std::uint64_t> tas;
  std::uint64_t* puissance = pile;
  if (n + 1 > kPile) {
    tas.resize(2 * (n + 1));
    puissance = tas.data();
  }
  std::uint64_t* suffixe = puissance + (n + 1);  // suffixe[k] : empreinte de cle[k..n)
  puissance[0] = 1;
  for (std::size_t k = 1; k <= n; ++k) puissance[k] = puissance[k - 1] * kBase;
  suffixe[n] = 0;
  for (std::size_t k = n; k-- > 0;) suffixe[k] = (static_cast<std::uint64_t>(cle[k]) + 1) * puissance[n - 1 - k] + suffixe[k + 1];
  std::uint64_t prefixe = 0;  // empreinte de cle[0..j)
  for (std::size_t j = 0; j < n; ++j) {
    f(prefixe * puissance[n - 1 - j] + suffixe[j + 1]);
    prefixe = prefixe * kBase + static_cast<std::uint64_t>(cle[j]) + 1;
  }
}

// Les deux bits d'une empreinte dans le crible.
std::pair<std::size_t, std::size_t> bits_du_crible(std::uint64_t h, std::size_t masque) {
  const std::uint64_t m = h * 0x9E3779B97F4A7C15ULL;
  return {static_cast<std::size_t>(m >> 40) & masque, static_cast<std::size_t>(m >> 13) & masque};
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

// Exactement une lettre changée, ajoutée ou retirée, ou deux lettres
// voisines échangées (« Marchetaeu » pour « Marcheteau ») : une faute de
// frappe aussi.
bool a_une_lettre_pres(std::u32string_view a, std::u32string_view b) {
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  std::size_t k = 0;
  while (k < a.size() && a[k] == b[k]) ++k;
  if (a.size() == b.size()) {
    if (k >= a.size()) return false;
    if (a.substr(k + 1) == b.substr(k + 1)) return true;
    return k + 1 < a.size() && a[k] == b[k + 1] && a[k + 1] == b[k] && a.substr(k + 2) == b.substr(k + 2);
  }
  return a.substr(k) == b.substr(k + 1);
}

struct MotLu {
  std::size_t debut;
  std::size_t fin;
  std::u32string cle;
};

// La fin du mot de nom qui commence en p, fermé, ou rien.
bool fin_de_mot(const std::u32string& t, std::size_t p, std::size_t& fin) {
  std::size_t e = p;
  while (e < t.size() && (lettre(t[e]) || (est_liant(t[e]) && e > p && e + 1 < t.size() && lettre(t[e + 1])))) {
    ++e;
  }
  if (e == p || (e < t.size() && est_alphanumerique(t[e]))) return false;
  fin = e;
  return true;
}

// Le mot de nom qui commence en p, fermé, ou rien.
bool lire_mot(const std::u32string& t, std::size_t p, MotLu& mot) {
  std::size_t e = 0;
  if (!fin_de_mot(t, p, e)) return false;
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
    empreintes_voisines(premier, premier.size() >= kLettresPourUneFaute,
                        [&](std::uint64_t h) { voisins_.emplace_back(h, k); });
    mots_max_ = std::max(mots_max_, cles.size());
    cles_[k] = std::move(cles);
  }
  std::ranges::sort(voisins_);
  const auto [fin, fin_voisins] = std::ranges::unique(voisins_);
  voisins_.erase(fin, fin_voisins);
  // Le crible : deux bits par empreinte, une trentaine de bits par
  // empreinte ; un mot dont aucune empreinte n'y a ses deux bits n'a pas de
  // voisin, sans recherche.
  // Celui des surfaces de plusieurs mots à part : après un nom que la carte
  // a pris tel quel, seules elles peuvent aller plus loin.
  std::size_t bits = 1024;
  while (bits < 32 * voisins_.size()) bits *= 2;
  crible_.assign(bits / 64, 0);
  crible_plusieurs_.assign(bits / 64, 0);
  masque_ = bits - 1;
  const auto marquer = [&](std::vector<std::uint64_t>& crible, std::uint64_t h) {
    const auto [a, b] = bits_du_crible(h, masque_);
    crible[a / 64] |= std::uint64_t{1} << (a % 64);
    crible[b / 64] |= std::uint64_t{1} << (b % 64);
  };
  for (const auto& [h, rang] : voisins_) {
    marquer(crible_, h);
    if (cles_[rang].size() > 1) marquer(crible_plusieurs_, h);
  }
}

bool SurfacesApprochees::peut_etre(const std::vector<std::uint64_t>& crible, std::uint64_t h) const {
  const auto [a, b] = bits_du_crible(h, masque_);
  return ((crible[a / 64] >> (a % 64)) & 1) != 0 && ((crible[b / 64] >> (b % 64)) & 1) != 0;
}

Approchee SurfacesApprochees::chercher(const std::u32string& t, std::size_t i, std::size_t fin_exacte) const {
  Approchee approchee;
  if (voisins_.empty() || i >= t.size() || !est_capitale(t[i])) return approchee;
  // Le premier mot d'abord, sans rien allouer : la plupart des mots à
  // capitale n'ont aucun voisin dans le crible.
  std::size_t fin_premier = 0;
  if (!fin_de_mot(t, i, fin_premier)) return approchee;
  constexpr std::size_t kPile = 48;
  char32_t pile[kPile];
  std::u32string tas;
  std::u32string_view cle_premier;
  if (fin_premier - i <= kPile) {
    for (std::size_t p = i; p < fin_premier; ++p) pile[p - i] = cle_du_char(t[p]);
    cle_premier = std::u32string_view(pile, fin_premier - i);
  } else {
    tas = cle_du_mot(std::u32string_view(t).substr(i, fin_premier - i));
    cle_premier = tas;
  }
  // Une surface d'un seul mot ne passe que s'il finit après la prise exacte.
  const std::vector<std::uint64_t>& crible = fin_premier > fin_exacte ? crible_ : crible_plusieurs_;
  bool voisin = false;
  empreintes_voisines(cle_premier, true, [&](std::uint64_t h) { voisin = voisin || peut_etre(crible, h); });
  if (!voisin) return approchee;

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
  empreintes_voisines(mots.front().cle, true, [&](std::uint64_t h) {
    if (!peut_etre(crible, h)) return;
    auto it = std::ranges::lower_bound(voisins_, std::pair<std::uint64_t, std::uint32_t>(h, 0));
    for (; it != voisins_.end() && it->first == h; ++it) rangs.push_back(it->second);
  });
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
      const bool tel_quel = std::ranges::equal(ecrit, (*carte_)[k].mots[m], {}, replier_char);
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
