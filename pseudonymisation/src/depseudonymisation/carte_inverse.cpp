#include "depseudonymisation/carte_inverse.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "depseudonymisation/texte.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {

namespace {

using modele::EntreeCorrespondance;
using modele::Zozudanyme;

constexpr std::array<std::string_view, 7> kCodesIdentifiants = {"tel", "mail", "site", "iban", "siret", "siren", "nir"};

// Un mot seul, capitale en tête.
bool mot_capitalise(std::string_view surface) {
  if (surface.empty()) return false;
  std::size_t pos = 0;
  if (!est_capitale(unicode::lire_scalaire(surface, pos))) return false;
  return segmenter_surface(surface).size() == 1;
}

struct Revendication {
  std::set<std::string> identites;
  bool surface_de_code = false;
  bool surface_de_pseudonyme = false;
  bool toujours_capitalisee = true;  // chaque surface de pseudonyme : un mot capitalisé
  std::vector<std::u32string> mots;
};

class Racines {
 public:
  Racines(std::span<const EntreeCorrespondance> entrees,
          const std::unordered_map<std::string, std::size_t>& index,
          const std::unordered_map<std::string, std::string>& cibles_pendantes)
      : entrees_(entrees), index_(index), pendantes_(cibles_pendantes) {}

  const std::string& de(const std::string& code) {
    if (auto it = connues_.find(code); it != connues_.end()) return it->second;
    return connues_.emplace(code, marcher(code)).first->second;
  }

 private:
  std::string marcher(const std::string& depart) const {
    std::vector<std::string> visites{depart};
    std::string courant = depart;
    while (true) {
      const EntreeCorrespondance& e = entrees_[index_.at(courant)];
      if (!e.alias_de) return courant;
      const std::string& cible = *e.alias_de;
      if (!index_.contains(cible)) return pendantes_.at(cible);
      const auto vu = std::find(visites.begin(), visites.end(), cible);
      if (vu != visites.end()) {
        // Cycle : son plus petit code le nomme, d'où qu'on y entre.
        return *std::min_element(vu, visites.end(), [](const std::string& a, const std::string& b) {
          return cle_ordre_code(a) < cle_ordre_code(b);
        });
      }
      visites.push_back(cible);
      courant = cible;
    }
  }

  std::span<const EntreeCorrespondance> entrees_;
  const std::unordered_map<std::string, std::size_t>& index_;
  const std::unordered_map<std::string, std::string>& pendantes_;
  std::unordered_map<std::string, std::string> connues_;
};

}  // namespace

bool est_code_d_identifiant(std::string_view code) {
  return std::find(kCodesIdentifiants.begin(), kCodesIdentifiants.end(), code) != kCodesIdentifiants.end();
}

std::uint64_t RapportDepseudonymisation::total_rendues() const {
  std::uint64_t total = 0;
  for (const auto& [code, n] : rendues_par_code) total += n;
  return total;
}

std::uint64_t RapportDepseudonymisation::identites_rendues() const {
  std::uint64_t n = 0;
  for (const auto& [code, compte] : rendues_par_code) {
    if (!est_code_d_identifiant(code)) ++n;
  }
  return n;
}

CarteInverse carte_inverse(std::span<const EntreeCorrespondance> entrees, RapportDepseudonymisation& rapport) {
  rapport.identites_a_pseudonyme = 0;
  rapport.identites_sans_forme = 0;
  rapport.entrees_sans_pseudonyme = 0;
  rapport.surfaces_ambigues = 0;
  rapport.surfaces_sans_forme = 0;
  rapport.surfaces_code_duplique = 0;
  rapport.alias_pendants = 0;
  rapport.codes_dupliques = 0;
  if (entrees.empty()) return {};

  std::unordered_map<std::string, std::size_t> index;
  std::unordered_map<std::string, std::size_t> porteurs;
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    index[entrees[i].code] = i;
    ++porteurs[entrees[i].code];
  }
  std::set<std::string> dupliques;
  for (const auto& [code, n] : porteurs) {
    if (n >= 2) dupliques.insert(code);
  }
  rapport.codes_dupliques = dupliques.size();

  std::unordered_map<std::string, std::string> pendantes;
  for (const EntreeCorrespondance& e : entrees) {
    if (!e.alias_de || index.contains(*e.alias_de)) continue;
    ++rapport.alias_pendants;
    auto [it, nouveau] = pendantes.try_emplace(*e.alias_de, e.code);
    if (!nouveau && cle_ordre_code(e.code) < cle_ordre_code(it->second)) it->second = e.code;
  }

  Racines racines(entrees, index, pendantes);

  std::set<std::string> bloquees(dupliques.begin(), dupliques.end());
  for (const EntreeCorrespondance& e : entrees) {
    if (dupliques.contains(e.code)) bloquees.insert(racines.de(e.code));
  }

  // Forme de repli de chaque racine : celle de l'entrée au plus petit code.
  std::unordered_map<std::string, std::pair<CleOrdreCode, std::string>> replis;
  for (const EntreeCorrespondance& e : entrees) {
    if (e.formes_reelles.empty()) continue;
    const std::string& r = racines.de(e.code);
    CleOrdreCode cle = cle_ordre_code(e.code);
    auto it = replis.find(r);
    if (it == replis.end()) {
      replis.emplace(r, std::make_pair(std::move(cle), e.formes_reelles.front()));
    } else if (cle < it->second.first) {
      it->second = {std::move(cle), e.formes_reelles.front()};
    }
  }

  std::map<std::string, Revendication> revendiquees;  // ordre des octets
  std::set<std::string> avec_pseudonyme;
  for (const EntreeCorrespondance& e : entrees) {
    if (!e.pseudonyme) {
      ++rapport.entrees_sans_pseudonyme;
      continue;
    }
    const std::string& r = racines.de(e.code);
    avec_pseudonyme.insert(r);
    const auto revendiquer = [&](std::string_view surface, bool de_code) {
      std::u32string replie = replier_chars(surface);
      std::vector<std::u32string> mots = segmenter_surface(std::u32string_view(replie));
      if (mots.empty()) return;
      Revendication& rv = revendiquees[unicode::encoder(replie)];
      rv.identites.insert(r);
      if (de_code) {
        rv.surface_de_code = true;
      } else {
        rv.surface_de_pseudonyme = true;
        if (!mot_capitalise(surface)) rv.toujours_capitalisee = false;
      }
      if (rv.mots.empty()) rv.mots = std::move(mots);
    };
    const Zozudanyme& z = *e.pseudonyme;
    revendiquer(z.complet(), false);
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
      revendiquer(p->nom, false);
    } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) {
      revendiquer(o->racine, false);
    } else {
      revendiquer(std::get<Zozudanyme::Jeton>(z.valeur).etiquette, false);
    }
    revendiquer(e.code, true);
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) revendiquer(p->prenom, false);
  }
  rapport.identites_a_pseudonyme = avec_pseudonyme.size();
  for (const std::string& r : avec_pseudonyme) {
    if (!replis.contains(r)) ++rapport.identites_sans_forme;
  }

  std::vector<SurfaceCible> surfaces;
  surfaces.reserve(revendiquees.size());
  std::uint64_t k = 0;
  for (auto& [surface, rv] : revendiquees) {
    SurfaceCible sc;
    sc.surface = surface;
    sc.mots = std::move(rv.mots);
    sc.exige_capitale = !rv.surface_de_code && rv.toujours_capitalisee;
    if (rv.identites.size() >= 2) {
      ++k;
      ++rapport.surfaces_ambigues;
      sc.cible.valeur = Cible::Collision{"collision-" + std::to_string(k) + "@" +
                                         std::to_string(rv.identites.size()) + "-identites"};
    } else {
      const std::string& r = *rv.identites.begin();
      const EntreeCorrespondance& porteuse = entrees[index.at(r)];
      if (bloquees.contains(r)) {
        ++rapport.surfaces_code_duplique;
        sc.cible.valeur = Cible::CodeDuplique{};
      } else if (rv.surface_de_code && !rv.surface_de_pseudonyme) {
        sc.cible.valeur = Cible::CodeTable{};
      } else if (!porteuse.formes_reelles.empty()) {
        sc.cible.valeur = Cible::Forme{r, porteuse.formes_reelles.front(), false};
      } else if (auto it = replis.find(r); it != replis.end()) {
        sc.cible.valeur = Cible::Forme{r, it->second.second, true};
      } else {
        ++rapport.surfaces_sans_forme;
        sc.cible.valeur = Cible::SansForme{};
      }
    }
    surfaces.push_back(std::move(sc));
  }
  // Les plus longues d'abord ; à longueur égale, l'ordre des octets reste.
  std::vector<std::pair<std::size_t, std::size_t>> ordre;
  ordre.reserve(surfaces.size());
  for (std::size_t k = 0; k < surfaces.size(); ++k) ordre.emplace_back(longueur_segmentee(surfaces[k].mots), k);
  std::stable_sort(ordre.begin(), ordre.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  CarteInverse carte;
  carte.reserve(surfaces.size());
  for (const auto& [longueur, k] : ordre) carte.push_back(std::move(surfaces[k]));
  return carte;
}

}  // namespace pseudonymisation::depseudonymisation
