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

}  // namespace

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

  for (std::size_t i = 0; i < g.entrees.size(); ++i) {
    if (g.brides.contains(g.entrees[i].code)) continue;
    const auto& liste = g.formes_par_entree[i];
    for (std::size_t r = 0; r < liste.size(); ++r) {
      const FormeIndexee& f = liste[r];
      if (!f.approchable) continue;
      const auto id = static_cast<std::uint32_t>(formes.size());
      formes.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r)});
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
    prendre_longueurs(par_longueur_code, q.code_soudure.size(), borne_distance, ids);
    prendre_longueurs(par_longueur_code_sans, q.code_soudure_sans_particules.size(), borne_distance, ids);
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
