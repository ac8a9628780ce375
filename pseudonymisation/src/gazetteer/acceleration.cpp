#include "gazetteer/acceleration.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace pseudonymisation::gazetteer::detail {

namespace {

template <typename V>
void recopier(const std::map<std::string, V, std::less<>>& source, TableTexte<const V*>& cible) {
  cible.reserve(source.size());
  for (const auto& [cle, valeur] : source) cible.emplace(cle, &valeur);
}

void ajouter_unique(std::vector<std::uint32_t>& liste, std::uint32_t id) {
  if (liste.empty() || liste.back() != id) liste.push_back(id);
}

void ajouter_longueur(std::vector<std::vector<std::uint32_t>>& par_longueur, std::size_t longueur, std::uint32_t id) {
  if (longueur == 0) return;  // pas de paire sans code
  if (par_longueur.size() <= longueur) par_longueur.resize(longueur + 1);
  par_longueur[longueur].push_back(id);
}

void prendre_longueurs(const std::vector<std::vector<std::uint32_t>>& par_longueur, std::size_t longueur,
                       std::size_t borne, std::vector<std::uint32_t>& sortie) {
  if (longueur == 0) return;
  const std::size_t bas = longueur > borne ? longueur - borne : 1;
  const std::size_t haut = std::min(longueur + borne, par_longueur.empty() ? 0 : par_longueur.size() - 1);
  for (std::size_t l = bas; l <= haut; ++l) sortie.insert(sortie.end(), par_longueur[l].begin(), par_longueur[l].end());
}

std::size_t case_de_code(unsigned char o) {
  if (o >= 'a' && o <= 'z') return o - 'a';
  if (o == 'S') return 26;
  if (o >= '1' && o <= '3') return 27 + (o - '1');
  if (o >= '0' && o <= '9') return 30;
  return 31;
}

// Borne inférieure de la distance d'édition : chaque édition change d'au
// plus un le surplus de chaque côté.
std::size_t ecart_de_comptes(const Signature& a, const Signature& b) {
  std::size_t plus = 0;
  std::size_t moins = 0;
  for (std::size_t c = 0; c < 32; ++c) {
    const int d = int{a.cases[c]} - int{b.cases[c]};
    if (d > 0) plus += static_cast<std::size_t>(d);
    else moins += static_cast<std::size_t>(-d);
  }
  return std::max(plus, moins);
}

std::size_t communs(const Signature& a, const Signature& b) {
  std::size_t n = 0;
  for (std::size_t c = 0; c < 32; ++c) n += std::min(a.cases[c], b.cases[c]);
  return n;
}

}  // namespace

Signature Signature::d_un_code(std::string_view code) {
  Signature s;
  s.longueur = static_cast<std::uint32_t>(code.size());  // les codes sont en ASCII
  if (code.size() > 255) {
    s.valide = false;
    return s;
  }
  for (char o : code) ++s.cases[case_de_code(static_cast<unsigned char>(o))];
  return s;
}

Signature Signature::d_une_cle(std::string_view cle) {
  Signature s;
  std::size_t pos = 0;
  while (pos < cle.size()) {
    const char32_t c = unicode::lire_scalaire(cle, pos);
    ++s.longueur;
    if (s.longueur > 255) {
      s.valide = false;
      continue;
    }
    std::size_t k;
    if (c >= U'a' && c <= U'z') k = c - U'a';
    else if (c >= U'0' && c <= U'9') k = 26;
    else if (c == U' ') k = 27;
    else k = 28 + (c % 4);
    ++s.cases[k];
  }
  return s;
}

bool Acceleration::distance_possible(std::uint32_t id, const Signature& code, const Signature& code_sans,
                                     const Signature& cle) const {
  bool possible = false;
  for (const auto& [q, f] : {std::pair{&code, &signature_code[id]}, std::pair{&code_sans, &signature_code_sans[id]}}) {
    if (q->longueur == 0 || f->longueur == 0) continue;
    const int plafond_ici = plafond(std::max(q->longueur, f->longueur));
    if (plafond_ici < 0) continue;
    std::size_t borne = q->longueur > f->longueur ? q->longueur - f->longueur : f->longueur - q->longueur;
    if (q->valide && f->valide) borne = std::max(borne, ecart_de_comptes(*q, *f));
    if (borne <= static_cast<std::size_t>(plafond_ici)) possible = true;
  }
  if (!possible) return false;
  // Jaro ≥ t exige m·(1/|a| + 1/|b|) ≥ 3t − 1, et m ne dépasse pas les
  // caractères communs ; la marge absorbe l'arrondi.
  const Signature& f = signature_cle[id];
  if (!cle.valide || !f.valide || cle.longueur == 0 || f.longueur == 0) return true;
  const double a = cle.longueur;
  const double b = f.longueur;
  const double m = static_cast<double>(communs(cle, f));
  return m * (a + b) >= (3.0 * jaro_minimal - 1.0) * a * b * (1.0 - 1e-9);
}

Acceleration::Acceleration(const Gazetteer& g) {
  recopier(g.index_exact, exact);
  recopier(g.index_normalise, normalise);
  recopier(g.index_phonetique, phonetique);
  recopier(g.index_jetons_personne, jetons_personne);
  recopier(g.douteuses_exactes, douteuses_exactes);
  recopier(g.douteuses_normalisees, douteuses_normalisees);

  for (const std::string& code : g.codes_connus) codes_connus.ajouter(code, true);
  for (const std::string& mot : g.jetons_connus) {
    if (unicode::nombre_scalaires(mot) >= 4) connus_de_quatre.insert(mot);
  }

  const SeuilsGazetteer& s = g.seuils;
  if (s.avec_distance_courte) borne_distance = 3;
  if (s.avec_distance_moyenne && !std::holds_alternative<BudgetDistance::Aucun>(s.budget_distance_moyenne.valeur)) {
    borne_distance = std::max(borne_distance, s.plafond_distance);
  }

  // Plafond d'acceptation par longueur de code, toutes règles de distance
  // confondues.
  std::size_t plus_long = 1;
  for (const auto& liste : g.formes_par_entree) {
    for (const FormeIndexee& f : liste) {
      plus_long = std::max({plus_long, f.code_soudure.size(), f.code_soudure_sans_particules.size()});
    }
  }
  // Au-delà de la plus longue forme, L ne vaut plus que le côté du candidat ;
  // les plafonds ne croissent plus après la classe 3 et le plafond absolu.
  const std::size_t kPlafondsCourte[] = {0, 1, 2, 3};
  plafond_par_longueur.resize(std::max<std::size_t>({plus_long, 16, 2 * s.plafond_distance + 2}) + 1, -1);
  for (std::size_t l = 0; l < plafond_par_longueur.size(); ++l) {
    int p = -1;
    if (s.avec_distance_courte) p = static_cast<int>(kPlafondsCourte[classe_longueur(l)]);
    if (s.avec_distance_moyenne) {
      if (const auto b = s.budget_distance_moyenne.pour_longueur(l)) p = std::max(p, static_cast<int>(std::min(*b, s.plafond_distance)));
    }
    plafond_par_longueur[l] = p;
  }
  jaro_minimal = s.avec_distance_moyenne ? std::min(s.seuil_jw, s.seuil_jw_moyenne) : s.seuil_jw;
  jaro_minimal = std::min(jaro_minimal, 0.7);  // au-dessus, Winkler peut ajouter

  for (std::size_t i = 0; i < g.entrees.size(); ++i) {
    if (g.brides.contains(g.entrees[i].code)) continue;
    const auto& liste = g.formes_par_entree[i];
    for (std::size_t r = 0; r < liste.size(); ++r) {
      const FormeIndexee& f = liste[r];
      if (!f.approchable) continue;
      const auto id = static_cast<std::uint32_t>(formes.size());
      formes.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r)});
      signature_code.push_back(Signature::d_un_code(f.code_soudure));
      signature_code_sans.push_back(Signature::d_un_code(f.code_soudure_sans_particules));
      signature_cle.push_back(Signature::d_une_cle(f.normalisee));
      ajouter_longueur(par_longueur_code, f.code_soudure.size(), id);
      ajouter_longueur(par_longueur_code_sans, f.code_soudure_sans_particules.size(), id);
      for (const std::string& prefixe : f.prefixes_soudes) ajouter_unique(par_prefixe_soude[prefixe], id);
      const auto significatifs = f.jetons_significatifs();
      for (const auto& [mot, code] : significatifs) {
        mots_significatifs.ajouter(code, id);
        if (significatifs.size() >= 2) ajouter_unique(par_code_de_mot[std::string(code)], id);
      }
    }
  }
}

std::vector<std::uint32_t> Acceleration::formes_candidates(const SeuilsGazetteer& seuils, const CandidatPrepare& q,
                                                           const std::vector<std::string>* codes_mots) const {
  std::vector<std::uint32_t> ids;
  if (seuils.avec_distance_courte || seuils.avec_distance_moyenne) {
    // d ≥ écart des longueurs, pour la paire retenue comme pour l'autre.
    std::vector<std::uint32_t> proches;
    prendre_longueurs(par_longueur_code, q.code_soudure.size(), borne_distance, proches);
    prendre_longueurs(par_longueur_code_sans, q.code_soudure_sans_particules.size(), borne_distance, proches);
    const Signature code = Signature::d_un_code(q.code_soudure);
    const Signature code_sans = Signature::d_un_code(q.code_soudure_sans_particules);
    const Signature cle = Signature::d_une_cle(q.normalisee);
    for (std::uint32_t id : proches) {
      if (distance_possible(id, code, code_sans, cle)) ids.push_back(id);
    }
  }
  if (seuils.avec_prefixe && unicode::nombre_scalaires(q.soudure) >= seuils.min_car_prefixe) {
    if (const auto it = par_prefixe_soude.find(q.soudure); it != par_prefixe_soude.end()) {
      ids.insert(ids.end(), it->second.begin(), it->second.end());
    }
  }
  if (seuils.avec_couverture && q.jetons.size() >= 2 && codes_mots != nullptr) {
    // Le premier et le dernier mot doivent chacun couvrir un mot de la forme.
    std::vector<std::uint32_t> premiers;
    std::vector<std::uint32_t> derniers;
    mots_significatifs.parcourir(codes_mots->front(), [&](std::uint32_t id) {
      premiers.push_back(id);
      return false;
    });
    mots_significatifs.parcourir(codes_mots->back(), [&](std::uint32_t id) {
      derniers.push_back(id);
      return false;
    });
    for (auto* l : {&premiers, &derniers}) {
      std::sort(l->begin(), l->end());
      l->erase(std::unique(l->begin(), l->end()), l->end());
    }
    std::set_intersection(premiers.begin(), premiers.end(), derniers.begin(), derniers.end(), std::back_inserter(ids));
  }
  if (seuils.avec_sous_forme && q.jetons.size() == 1) {
    if (const auto it = par_code_de_mot.find(q.code_soudure); it != par_code_de_mot.end()) {
      ids.insert(ids.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace pseudonymisation::gazetteer::detail
