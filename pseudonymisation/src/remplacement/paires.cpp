#include "remplacement/paires.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "gazetteer/normalisation.hpp"
#include "remplacement/positions.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "remplacement/substituts.hpp"
#include "scan/index.hpp"
#include "regex_fr.hpp"
#include "unicode.hpp"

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

// Les écritures que les entrées de la table donnent à leurs mentions, dans
// toutes leurs formes écrites, normalisées.
std::set<std::string, std::less<>> ecritures_de_la_table(const modele::TableCorrespondance& table) {
  std::set<std::string, std::less<>> ecritures;
  for (const auto& e : table.entrees) {
    for (std::string& f : formes_ecrites_normalisees(e)) ecritures.insert(std::move(f));
  }
  return ecritures;
}

}  // namespace

void semer_depuis_paires(EtatSubstitutionDossier& etat, std::span<const PaireReversible> paires,
                         const modele::TableCorrespondance& table) {
  std::optional<std::set<std::string, std::less<>>> ecritures;
  // Les codes des entrées de la table, faits à la première paire d'un nom.
  std::optional<std::set<std::string, std::less<>>> codes_de_la_table;
  for (const PaireReversible& paire : paires) {
    if (paire.substitut.empty() || paire.reel.empty()) continue;
    if (auto nature = nature_depuis_code(paire.code)) {
      if (table.mode == ModeSubstituts::Codes) {
        ranger_etiquette(*nature, paire.reel, paire.substitut, etat.pool);
      } else if (*nature == NatureMotif::Courriel) {
        etat.semes.try_emplace("mail:" + unicode::minuscules(paire.reel), paire.substitut);
        etat.courriels_donnes.insert(paire.substitut);
      } else if (*nature == NatureMotif::Hote) {
        etat.semes.try_emplace("site:" + regex_fr::hote_canonique(paire.reel), paire.substitut);
      } else {
        ranger_valeur(*nature, paire.reel, paire.substitut, tirage_de(etat, *nature));
      }
      continue;
    }
    // Un nom : l'article élidé, écrit des deux côtés, ne fait pas la valeur.
    std::string_view reel = paire.reel;
    std::string_view substitut = paire.substitut;
    const std::string_view prefixe = prefixe_elision(reel);
    if (!prefixe.empty() && substitut.starts_with(prefixe)) {
      reel.remove_prefix(prefixe.size());
      substitut.remove_prefix(prefixe.size());
    }
    const std::string ecrit = gazetteer::blancs_replies(substitut);
    if (ecrit.empty()) continue;
    // La surface qu'un substitut d'organisation ou de personne a reçue la
    // première ; une autre n'en aura pas le même.
    if (!codes_de_la_table) {
      codes_de_la_table.emplace();
      for (const auto& e : table.entrees) codes_de_la_table->insert(e.code);
    }
    if (codes_de_la_table->contains(paire.code)) {
      etat.parties_prises.try_emplace(paire.code + '\x1f' + gazetteer::normaliser_agressif(ecrit),
                                      gazetteer::normaliser_agressif(reel));
    }
    if (!ecritures) ecritures = ecritures_de_la_table(table);
    if (ecritures->contains(gazetteer::normaliser_agressif(ecrit))) continue;
    const std::string normalise = gazetteer::normaliser_agressif(reel);
    if (normalise.empty()) continue;
    etat.semes.try_emplace("nom:" + normalise, ecrit);
    if (auto rang = Zozudanyme::rang_d_etiquette("INCONNU", ecrit)) {
      auto& dernier = etat.pool.compteurs["INCONNU"];
      dernier = std::max(dernier, *rang);
    }
    // Jamais retiré pour une autre forme.
    etat.pool.interdits.pseudonymes.insert(gazetteer::normaliser_agressif(ecrit));
  }
}

RejeuPaires::RejeuPaires(modele::TableCorrespondance table)
    : table_(std::move(table)),
      index_(scan::IndexScan::depuis_table(table_)),
      // Un seul état pour tout le dossier, comme à la substitution.
      etat_(EtatSubstitutionDossier::nouveau(table_)) {}

template <class Recevoir>
void RejeuPaires::rejouer(std::string_view texte, std::span<const Remplacement> carte, Recevoir&& recevoir) {
  const PositionsOctets positions(texte);
  // Rangée par ordre sans copier la carte : un grand document en porte des
  // centaines de milliers.
  std::vector<const Remplacement*> rangee;
  rangee.reserve(carte.size());
  for (const Remplacement& r : carte) rangee.push_back(&r);
  std::ranges::stable_sort(rangee, {}, &Remplacement::ordre);
  for (const Remplacement* r : rangee) {
    const std::string_view reel = positions.tranche(r->debut_source, r->fin_source);
    if (reel.empty()) continue;
    std::optional<std::string> substitut;
    if (auto nature = nature_depuis_code(r->code)) {
      substitut = rejouer_motif(*nature, reel, r->substitut, table_, index_, etat_);
    } else {
      if (r->non_resolu) {
        // Le tirage fait avancer le pool pour les identifiants qui suivent.
        (void)etat_.pool.tirer(index_, gazetteer::normaliser_agressif(reel), categorie_des_candidats(r->code, table_));
      }
      if (!r->substitut.empty()) substitut = r->substitut;
    }
    if (!substitut || substitut->empty() || *substitut == reel) continue;
    recevoir(PaireReversible{std::move(*substitut), std::string(reel), r->code});
  }
}

std::vector<PaireReversible> RejeuPaires::ajouter(CarteDocument document) {
  std::vector<PaireReversible> paires;
  rejouer(document.texte, document.remplacements, [&](PaireReversible p) { paires.push_back(std::move(p)); });
  return paires;
}

void RejeuPaires::ajouter(std::string_view texte, std::span<const Remplacement> carte, PairesDistinctes& distinctes) {
  rejouer(texte, carte, [&](PaireReversible p) { distinctes.ajouter(std::move(p)); });
}

bool PairesDistinctes::nouvelle(const PaireReversible& p) {
  ++recues_;
  // Le zéro ne paraît dans aucun des trois : la clé sépare chaque champ.
  std::string cle = p.substitut;
  cle += '\0';
  cle += p.reel;
  cle += '\0';
  cle += p.code;
  return vues_.insert(std::move(cle)).second;
}

void PairesDistinctes::ajouter(std::vector<PaireReversible> paires) {
  for (PaireReversible& p : paires) {
    if (nouvelle(p)) distinctes_.push_back(std::move(p));
  }
}

void PairesDistinctes::ajouter(PaireReversible paire) {
  if (nouvelle(paire)) distinctes_.push_back(std::move(paire));
}

void PairesDistinctes::ajouter(std::span<const PaireReversible> paires) {
  for (const PaireReversible& p : paires) {
    if (nouvelle(p)) distinctes_.push_back(p);
  }
}

std::vector<PaireReversible> paires_reversibles_depuis_cartes(std::vector<CarteDocument> documents,
                                                              const modele::TableCorrespondance& table) {
  std::vector<PaireReversible> paires;
  if (documents.empty()) return paires;
  RejeuPaires rejeu(table);
  for (CarteDocument& document : documents) {
    for (PaireReversible& p : rejeu.ajouter(std::move(document))) paires.push_back(std::move(p));
  }
  return paires;
}

bool meme_valeur_reelle(const PaireReversible& a, const PaireReversible& b) {
  if (a.reel == b.reel) return true;
  const auto na = nature_depuis_code(a.code);
  const auto nb = nature_depuis_code(b.code);
  if (na || nb) {
    if (na != nb) return false;
    return regex_fr::cle_de_tirage(a.reel, *na) == regex_fr::cle_de_tirage(b.reel, *nb);
  }
  if (a.code == b.code) return true;
  return gazetteer::normaliser_agressif(a.reel) == gazetteer::normaliser_agressif(b.reel);
}

}  // namespace pseudonymisation::remplacement
