#include "remplacement/paires.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "gazetteer/normalisation.hpp"
#include "remplacement/positions.hpp"
#include "remplacement/substituts.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::remplacement {

namespace {

using modele::ModeSubstituts;
using modele::Remplacement;

regex_fr::TirageSubstituts& tirage_de(EtatSubstitutionDossier& etat, NatureMotif nature) {
  switch (nature) {
    case NatureMotif::Telephone: return etat.telephones;
    case NatureMotif::Iban: return etat.ibans;
    case NatureMotif::Siret:
    case NatureMotif::Siren: return etat.siret_siren;
    case NatureMotif::Nir: return etat.nirs;
    case NatureMotif::Courriel:
    case NatureMotif::Hote: break;
  }
  faute_de_programmation("tirage_de : espèce sans tirage de valeurs");
}

// Rangent dans l'état le substitut consigné d'un identifiant comme son
// tirage l'y avait rangé : même valeur, même substitut ; substitut pris,
// jamais redonné à une autre valeur.
void ranger_etiquette(NatureMotif nature, std::string_view reel, const std::string& consigne, PoolInconnus& pool) {
  const std::string_view mot = mot_etiquette(nature);
  const auto rang = Zozudanyme::rang_d_etiquette(mot, consigne);
  if (!rang) return;
  pool.jetons.try_emplace(std::string(mot) + ":" + regex_fr::forme_canonique(reel, nature), consigne);
  auto& compteur = pool.compteurs[std::string(mot)];
  compteur = std::max(compteur, *rang);
}

void ranger_valeur(NatureMotif nature, std::string_view reel, const std::string& consigne,
                   regex_fr::TirageSubstituts& tirage) {
  std::string canonique = regex_fr::cle_de_tirage(reel, nature);
  if (tirage.par_valeur.contains(canonique)) return;
  std::string compact = regex_fr::cle_de_tirage(consigne, nature);
  tirage.utilises.insert(compact);
  tirage.par_valeur.emplace(std::move(canonique), std::move(compact));
}

// Rejoue un identifiant : l'état avance comme à la substitution ; rend le
// substitut consigné, ou à défaut celui que le calcul retrouve.
std::optional<std::string> rejouer_motif(NatureMotif nature, std::string_view reel, const std::string& consigne,
                                         const modele::TableCorrespondance& table, const scan::IndexScan& index,
                                         EtatSubstitutionDossier& etat) {
  if (!consigne.empty()) {
    if (table.mode == ModeSubstituts::Codes) {
      ranger_etiquette(nature, reel, consigne, etat.pool);
      return consigne;
    }
    if (nature != NatureMotif::Courriel && nature != NatureMotif::Hote) {
      ranger_valeur(nature, reel, consigne, tirage_de(etat, nature));
      return consigne;
    }
    // Courriel ou hôte réaliste : le pseudonyme tiré ne se lit pas dans le
    // substitut, seul le tirage rejoué remet le pool dans son état.
  }
  auto calcule = recomputer_substitut_motif(code_reserve(nature), reel, table, index, etat);
  if (!consigne.empty()) return consigne;
  if (!calcule) return std::nullopt;
  return std::move(*calcule);
}

// Catégorie avec laquelle la substitution a tiré une mention non résolue :
// celle du premier code candidat que la table connaît.
CategorieCorrespondance categorie_des_candidats(std::string_view codes, const modele::TableCorrespondance& table) {
  std::size_t debut = 0;
  while (debut <= codes.size()) {
    std::size_t fin = codes.find('|', debut);
    if (fin == std::string_view::npos) fin = codes.size();
    const std::string_view code = codes.substr(debut, fin - debut);
    for (const auto& e : table.entrees) {
      if (e.code == code) return e.categorie;
    }
    debut = fin + 1;
  }
  return CategorieCorrespondance::Personne;
}

}  // namespace

std::vector<PaireReversible> paires_reversibles_depuis_cartes(std::vector<CarteDocument> documents,
                                                              const modele::TableCorrespondance& table) {
  std::vector<PaireReversible> paires;
  if (documents.empty()) return paires;
  const scan::IndexScan index = scan::IndexScan::depuis_table(table);
  // Un seul état pour tout le dossier, comme à la substitution.
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(table);
  for (CarteDocument& document : documents) {
    const PositionsOctets positions(document.texte);
    std::vector<Remplacement> carte = std::move(document.remplacements);
    std::ranges::stable_sort(carte, {}, &Remplacement::ordre);
    for (Remplacement& r : carte) {
      const std::string_view reel = positions.tranche(r.debut_source, r.fin_source);
      if (reel.empty()) continue;
      std::optional<std::string> substitut;
      if (auto nature = nature_depuis_code(r.code)) {
        substitut = rejouer_motif(*nature, reel, r.substitut, table, index, etat);
      } else {
        if (r.non_resolu) {
          // Le tirage fait avancer le pool pour les identifiants qui suivent.
          (void)etat.pool.tirer(index, gazetteer::normaliser_agressif(reel), categorie_des_candidats(r.code, table));
        }
        if (!r.substitut.empty()) substitut = std::move(r.substitut);
      }
      if (!substitut || substitut->empty() || *substitut == reel) continue;
      paires.push_back({std::move(*substitut), std::string(reel), std::move(r.code)});
    }
  }
  return paires;
}

}  // namespace pseudonymisation::remplacement
