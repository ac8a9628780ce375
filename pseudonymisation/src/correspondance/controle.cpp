/*
 * Settles which real forms may still be searched for, then counts what is wrong with a drawn
 * table. resoudre_injectivite changes the table: it indexes entries by normalised form, strips
 * disputed forms from their carriers and records them in formes_contestees. controler_tirage only
 * reads, and takes those recorded forms back in as real ones. Both compare normalised text, and
 * both accept a real surname shared by relatives through the helpers of noms_partages.
 */
#include "correspondance/controle.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "correspondance/noms_partages.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::correspondance {

using modele::EntreeCorrespondance;
using modele::TableCorrespondance;
using modele::Zozudanyme;

namespace {

// The views point into formes, so the set must no longer be read once that list changes. Being
// sorted, it can be given to std::ranges::includes.
std::set<std::string_view> rognees(const std::vector<std::string>& formes) {
  std::set<std::string_view> ensemble;
  for (const auto& f : formes) ensemble.insert(unicode::rogner(f));
  return ensemble;
}

void retirer_normalisees(std::vector<std::string>& formes, const std::string& n) {
  std::erase_if(formes, [&](const std::string& f) { return gazetteer::normaliser_agressif(f) == n; });
}

// Clé sonore d'un pseudonyme : celle du nom, de la racine, ou l'étiquette.
std::string cle_sonore(const Zozudanyme& z) {
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
    return gazetteer::code_phonetique(gazetteer::normaliser_agressif(p->nom));
  }
  if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) {
    return gazetteer::code_phonetique(gazetteer::normaliser_agressif(o->racine));
  }
  return std::get<Zozudanyme::Jeton>(z.valeur).etiquette;
}

}  // namespace

std::vector<std::vector<std::string>> resoudre_injectivite(TableCorrespondance& table) {
  std::map<std::string, std::vector<std::size_t>> porteurs;
  for (std::size_t i = 0; i < table.entrees.size(); ++i) {
    for (const auto& forme : table.entrees[i].formes_reelles) {
      std::string n = gazetteer::normaliser_agressif(forme);
      if (n.empty()) continue;
      auto& liste = porteurs[std::move(n)];
      // An entry that writes the same normalised form twice counts as one carrier, otherwise it
      // would dispute the form with itself.
      if (std::ranges::find(liste, i) == liste.end()) liste.push_back(i);
    }
  }

  std::vector<std::vector<std::string>> conflits;
  for (const auto& [n, indices] : porteurs) {
    if (indices.size() < 2) continue;
    // The form stays when it is the main surname of each carrier: "anne lefevre" and "paul
    // lefevre" may both also hold "lefevre". If one carrier has another main surname, the form is
    // taken from all of them.
    const bool patronyme_commun = std::ranges::all_of(indices, [&](std::size_t i) {
      const auto nom = patronyme_principal(table.entrees[i]);
      return nom && *nom == n;
    });
    if (patronyme_commun) continue;

    std::vector<std::string> codes;
    std::optional<std::string> premiere;
    for (std::size_t i : indices) {
      EntreeCorrespondance& e = table.entrees[i];
      codes.push_back(e.code);
      // The spelling to record must be picked up before the removal below erases it; the first
      // carrier supplies it.
      if (!premiere) {
        for (const auto& f : e.formes_reelles) {
          if (gazetteer::normaliser_agressif(f) == n) {
            premiere = f;
            break;
          }
        }
      }
      retirer_normalisees(e.formes_reelles, n);
      retirer_normalisees(e.formes_douteuses, n);
    }
    // codes is copied here because the next step moves it into conflits.
    table.formes_contestees.push_back({premiere.value_or(std::string()), codes});
    conflits.push_back(std::move(codes));
  }

  // Une identité dont toutes les formes sont douteuses les garde toutes comme
  // sûres : sinon elle ne serait plus cherchée nulle part.
  for (auto& e : table.entrees) {
    const auto reelles = rognees(e.formes_reelles);
    if (reelles.empty()) continue;
    const auto douteuses = rognees(e.formes_douteuses);
    // Sure forms {A, B} with doubtful {A, B, C} empty the doubtful list; sure {A, B} with doubtful
    // {A} leave it as it is.
    if (std::ranges::includes(douteuses, reelles)) e.formes_douteuses.clear();
  }
  return conflits;
}

RapportTirage controler_tirage(const TableCorrespondance& table) {
  std::unordered_set<std::string> reelles;
  for (const auto& e : table.entrees) {
    for (const auto& f : e.formes_reelles) reelles.insert(gazetteer::normaliser_agressif(f));
  }
  // Contested forms were taken out of the entries, but they are still real names that a pseudonym
  // must not equal.
  for (const auto& c : table.formes_contestees) reelles.insert(gazetteer::normaliser_agressif(c.forme));
  std::unordered_set<std::string> sons_reels;
  for (const auto& n : reelles) {
    for (std::string_view mot : mots_normalises(n)) {
      if (unicode::nombre_scalaires(mot) >= 2) sons_reels.insert(gazetteer::code_phonetique(mot));
    }
  }

  RapportTirage rapport;
  std::unordered_set<std::string_view> codes_vus;
  for (const auto& e : table.entrees) {
    if (!codes_vus.insert(e.code).second) ++rapport.codes_dupliques;
  }

  std::unordered_set<std::string> complets_vus;
  std::unordered_map<std::string, std::vector<std::size_t>> groupes;
  for (std::size_t i = 0; i < table.entrees.size(); ++i) {
    const auto& e = table.entrees[i];
    if (!e.pseudonyme) {
      ++rapport.sans_pseudonyme;
      continue;
    }
    std::string f = gazetteer::normaliser_agressif(e.pseudonyme->complet());
    // One person can add up to three collisions: the full name, the sound of the surname and the
    // sound of the first name.
    if (reelles.contains(f)) ++rapport.collisions;
    if (!complets_vus.insert(std::move(f)).second) ++rapport.pseudonymes_dupliques;

    std::string cle = cle_sonore(*e.pseudonyme);
    if (sons_reels.contains(cle)) ++rapport.collisions;
    groupes[std::move(cle)].push_back(i);

    if (const auto* p = std::get_if<Zozudanyme::Personne>(&e.pseudonyme->valeur)) {
      // Un prénom vide (nom seul imposé) ne sonne comme rien ; sa clé vide
      // égalerait celle d'un mot sans lettre latine.
      const std::string prenom = gazetteer::normaliser_agressif(p->prenom);
      if (!prenom.empty() && sons_reels.contains(gazetteer::code_phonetique(prenom))) ++rapport.collisions;
    }
  }

  for (const auto& [cle, groupe] : groupes) {
    if (groupe.size() < 2) continue;
    // Groups are formed on the fake sound, but the exemption looks at the real surnames: relatives
    // may share a fake name, strangers may not. A refused group of three adds two.
    if (indices_du_meme_patronyme(table.entrees, groupe)) continue;
    rapport.pseudonymes_dupliques += static_cast<std::uint32_t>(groupe.size() - 1);
  }
  return rapport;
}

}  // namespace pseudonymisation::correspondance
