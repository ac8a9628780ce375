/*
 * Works out the main real surname of each entry, tries to give people who share one the same fake
 * surname, and picks the replacement for a mention made of a surname alone. Words of normalised
 * forms feed two separate choices: the fullest form, which ignores particles and leading titles,
 * and the main surname, which does not. Entries grouped by that surname have their pseudonyms
 * aligned in place. The lookup for a lone surname relies on that shared name, and falls back on
 * name-only entries when there is none.
 */
#include "correspondance/noms_partages.hpp"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "gazetteer/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::correspondance {

using modele::CategorieCorrespondance;
using modele::EntreeCorrespondance;
using modele::TableCorrespondance;
using modele::Zozudanyme;

namespace {

// Civilités et titres, en forme normale. Ils disent comment on s'adresse à la
// personne, pas qui elle est : « Madame Lefèvre » ne doit pas valoir « Geneviève
// Lefèvre » comme forme la plus complète, sans quoi « Geneviève » seul ne
// ressemble plus au prénom et reçoit le faux nom entier.
bool est_civilite(std::string_view mot) {
  static constexpr std::string_view kCivilites[] = {
      "madame", "mademoiselle", "monsieur", "mesdames", "mesdemoiselles", "messieurs", "mme", "mmes", "mlle",
      "mlles",  "mm",           "maitre",   "me",       "docteur",        "dr",        "professeur", "pr"};
  return std::ranges::find(kCivilites, mot) != std::end(kCivilites);
}

// Les mots significatifs d'une forme normale : particules écartées et, pour
// une personne, les civilités de tête tant qu'il reste un mot après elles.
std::vector<std::string_view> significatifs(std::string_view normalise, bool personne) {
  std::vector<std::string_view> mots;
  for (std::string_view mot : mots_normalises(normalise)) {
    if (!est_particule(mot)) mots.push_back(mot);
  }
  if (personne) {
    // Particles are gone by now, so "madame le docteur lefevre" loses both titles and leaves
    // "lefevre". "docteur" alone stays, because the last word is not removed.
    std::size_t tete = 0;
    while (tete + 1 < mots.size() && est_civilite(mots[tete])) ++tete;
    mots.erase(mots.begin(), mots.begin() + static_cast<std::ptrdiff_t>(tete));
  }
  return mots;
}

// Takes the first entry with this code, or null for an unknown one. The pointer goes into the
// caller's array, which lets substitut_patronyme_partage turn it back into an index.
const EntreeCorrespondance* entree_de_code_parmi(std::span<const EntreeCorrespondance> entrees, std::string_view code) {
  for (const auto& e : entrees) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

const Zozudanyme::Personne* personne_de(const EntreeCorrespondance& e) {
  if (!e.pseudonyme) return nullptr;
  return std::get_if<Zozudanyme::Personne>(&e.pseudonyme->valeur);
}

}  // namespace

bool est_particule(std::string_view mot) {
  static constexpr std::string_view kParticules[] = {"d",  "l",   "de",  "du",  "le",  "la",
                                                     "et", "au", "des", "les", "aux", "chez"};
  return std::ranges::find(kParticules, mot) != std::end(kParticules);
}

// Returns views into normalise, which must outlive them. Repeated spaces give no empty word: in "a
// b" the second pass finds fin equal to debut and adds nothing.
std::vector<std::string_view> mots_normalises(std::string_view normalise) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0;
  while (debut <= normalise.size()) {
    std::size_t fin = normalise.find(' ', debut);
    if (fin == std::string_view::npos) fin = normalise.size();
    if (fin > debut) mots.push_back(normalise.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return mots;
}

std::optional<std::string> forme_canonique_normalisee(const EntreeCorrespondance& entree) {
  std::optional<std::string> gagnante;
  std::pair<std::size_t, std::size_t> meilleur{0, 0};
  const bool personne = entree.categorie == CategorieCorrespondance::Personne;
  for (const auto& forme : entree.formes_reelles) {
    std::string n = gazetteer::normaliser_agressif(forme);
    const auto mots = significatifs(n, personne);
    // Les mots écrits en entier d'abord : « M.-A. Lefèvre » a autant de mots
    // que « Marc-Antoine Lefèvre », mais ses initiales ne disent pas le
    // prénom que les autres formes écrivent.
    const auto entiers = static_cast<std::size_t>(
        std::ranges::count_if(mots, [](std::string_view m) { return unicode::nombre_scalaires(m) > 1; }));
    // Pairs compare by the first number, then the second: "m a lefevre" ranks {1, 3} and "marc
    // antoine lefevre" {3, 3}, so the latter wins. The rank is taken before n is moved, because
    // mots looks into n.
    const std::pair<std::size_t, std::size_t> rang{entiers, mots.size()};
    // Une forme plus tardive remplace la gagnante à égalité.
    if (!gagnante || rang >= meilleur) {
      gagnante = std::move(n);
      meilleur = rang;
    }
  }
  return gagnante;
}

// Copies the words out, since the views would point into the local canonique.
std::vector<std::string> jetons_significatifs_canoniques(const EntreeCorrespondance& entree) {
  std::vector<std::string> jetons;
  const auto canonique = forme_canonique_normalisee(entree);
  if (!canonique) return jetons;
  for (std::string_view mot : significatifs(*canonique, entree.categorie == CategorieCorrespondance::Personne)) {
    jetons.emplace_back(mot);
  }
  return jetons;
}

// Takes the last word of the form with the most words, so "lefevre" and "anne lefevre dubois" give
// "dubois". Particles and titles count as words here, unlike in forme_canonique_normalisee.
std::optional<std::string> patronyme_principal(const EntreeCorrespondance& entree) {
  if (entree.categorie == CategorieCorrespondance::Organisation) return std::nullopt;
  std::optional<std::string> gagnant;
  std::size_t meilleur_mots = 0;
  std::size_t meilleure_longueur = 0;
  for (const auto& forme : entree.formes_reelles) {
    const std::string n = gazetteer::normaliser_agressif(forme);
    const auto mots = mots_normalises(n);
    if (mots.empty()) continue;
    const std::string_view dernier = mots.back();
    const std::size_t longueur = unicode::nombre_scalaires(dernier);
    // A short last word rules out its form, not the entry: from "paul roy" and "roy lambert" only
    // "lambert" remains.
    if (longueur < 4) continue;
    // À égalité complète, la forme la plus ancienne garde la place.
    if (!gagnant || mots.size() > meilleur_mots ||
        (mots.size() == meilleur_mots && longueur > meilleure_longueur)) {
      gagnant = std::string(dernier);
      meilleur_mots = mots.size();
      meilleure_longueur = longueur;
    }
  }
  return gagnant;
}

// False for fewer than two indices, an index out of range or an entry without a main surname: each
// member has to prove the family.
bool indices_du_meme_patronyme(std::span<const EntreeCorrespondance> entrees, std::span<const std::size_t> indices) {
  if (indices.size() < 2) return false;
  std::optional<std::string> commun;
  for (std::size_t i : indices) {
    if (i >= entrees.size()) return false;
    auto nom = patronyme_principal(entrees[i]);
    if (!nom) return false;
    if (!commun) {
      commun = std::move(nom);
    } else if (*commun != *nom) {
      return false;
    }
  }
  return true;
}

std::vector<std::vector<std::size_t>> groupes_patronyme_partage(const TableCorrespondance& table) {
  // The ordered map fixes the order of the groups by surname, with rising indices inside each.
  // Alignment depends on it, as names given to one group limit the next.
  std::map<std::string, std::vector<std::size_t>> par_nom;
  for (std::size_t i = 0; i < table.entrees.size(); ++i) {
    if (auto nom = patronyme_principal(table.entrees[i])) par_nom[std::move(*nom)].push_back(i);
  }
  std::vector<std::vector<std::size_t>> groupes;
  for (auto& [nom, indices] : par_nom) {
    if (indices.size() >= 2) groupes.push_back(std::move(indices));
  }
  return groupes;
}

void aligner_patronymes_partages(TableCorrespondance& table) {
  if (table.mode == modele::ModeSubstituts::Codes) return;

  // Les formes réelles ne changent pas ici : calculées une fois.
  std::unordered_set<std::string> reelles;
  for (const auto& e : table.entrees) {
    for (const auto& f : e.formes_reelles) reelles.insert(gazetteer::normaliser_agressif(f));
  }
  for (const auto& c : table.formes_contestees) reelles.insert(gazetteer::normaliser_agressif(c.forme));

  for (const auto& groupe : groupes_patronyme_partage(table)) {
    std::vector<bool> dans_groupe(table.entrees.size(), false);
    for (std::size_t i : groupe) dans_groupe[i] = true;

    std::vector<std::size_t> alignes;
    for (std::size_t i : groupe) {
      const auto& e = table.entrees[i];
      // Entries whose code is in substituts_saisis keep their pseudonym, and those without a
      // person pseudonym have no surname to rewrite.
      if (!table.substituts_saisis.contains(e.code) && personne_de(e)) alignes.push_back(i);
    }
    if (alignes.empty()) continue;

    struct Candidat {
      std::string normalise;
      std::string texte;
      std::size_t porteurs = 0;
    };
    std::vector<Candidat> candidats;
    for (std::size_t i : alignes) {
      const std::string& nom = personne_de(table.entrees[i])->nom;
      std::string n = gazetteer::normaliser_agressif(nom);
      auto it = std::ranges::find(candidats, n, &Candidat::normalise);
      if (it == candidats.end()) {
        candidats.push_back({std::move(n), nom, 1});
      } else {
        ++it->porteurs;
      }
    }
    // The surname already carried most often is tried first, so fewer pseudonyms change. With
    // Martin twice and Durand once, Martin leads; at one each, Durand does.
    std::ranges::stable_sort(candidats, [](const Candidat& a, const Candidat& b) {
      if (a.porteurs != b.porteurs) return a.porteurs > b.porteurs;
      return a.texte < b.texte;
    });

    // Rebuilt for each group, because aligning an earlier one may have changed full names. The
    // entries about to be aligned are left out, or a candidate would clash with the name one of
    // them already bears.
    std::unordered_set<std::string> pris;
    for (std::size_t i = 0; i < table.entrees.size(); ++i) {
      const auto& e = table.entrees[i];
      if (!e.pseudonyme) continue;
      if (dans_groupe[i] && !table.substituts_saisis.contains(e.code)) continue;
      pris.insert(gazetteer::normaliser_agressif(e.pseudonyme->complet()));
    }

    const Candidat* choisi = nullptr;
    for (const Candidat& c : candidats) {
      std::unordered_set<std::string> obtenus;
      bool convient = true;
      for (std::size_t i : alignes) {
        std::string complet =
            gazetteer::normaliser_agressif(personne_de(table.entrees[i])->prenom + " " + c.texte);
        // complet is moved in the last test, after both lookups have read it. obtenus catches
        // relatives with the same fake first name: two "anne" would both become "anne martin". No
        // candidate can cure that, so such a group keeps its names.
        if (pris.contains(complet) || reelles.contains(complet) || !obtenus.insert(std::move(complet)).second) {
          convient = false;
          break;
        }
      }
      if (convient) {
        choisi = &c;
        break;
      }
    }
    if (!choisi) continue;
    const std::string nom = choisi->texte;
    for (std::size_t i : alignes) std::get<Zozudanyme::Personne>(table.entrees[i].pseudonyme->valeur).nom = nom;
  }
}

// Answers only for a one-word mention equal to the main surname of the first code's entry; a match
// with a later code alone gives nothing.
std::optional<std::string> substitut_patronyme_partage(const TableCorrespondance& table,
                                                       std::span<const std::string> codes,
                                                       std::string_view mention_normalisee) {
  if (mots_normalises(mention_normalisee).size() != 1) return std::nullopt;
  if (table.entrees.empty() || codes.empty()) return std::nullopt;
  const EntreeCorrespondance* premiere = entree_de_code_parmi(table.entrees, codes.front());
  if (!premiere) return std::nullopt;
  const auto nom = patronyme_principal(*premiere);
  if (!nom || *nom != mention_normalisee) return std::nullopt;
  // One code proves no family, so the fake surname is given only if the entry's fullest form is a
  // single significant word.
  if (codes.size() == 1) return substitut_carte_nom_seul(table.entrees, codes);

  bool partage = true;
  std::optional<std::string> faux_nom;
  std::vector<std::size_t> indices;
  for (const auto& code : codes) {
    const EntreeCorrespondance* e = entree_de_code_parmi(table.entrees, code);
    const Zozudanyme::Personne* p = e ? personne_de(*e) : nullptr;
    if (!p) {
      partage = false;
      break;
    }
    std::string n = gazetteer::normaliser_agressif(p->nom);
    if (!faux_nom) {
      faux_nom = std::move(n);
    } else if (*faux_nom != n) {
      partage = false;
      break;
    }
    indices.push_back(static_cast<std::size_t>(e - table.entrees.data()));
  }
  // Fake and real surnames must both agree. The first entry is then known to have a person
  // pseudonym, since the loop began with it.
  if (partage && indices_du_meme_patronyme(table.entrees, indices)) return personne_de(*premiere)->nom;
  return substitut_carte_nom_seul(table.entrees, codes);
}

// Keeps the fake surname of entries whose fullest form is one significant word, and requires them
// to agree. A person known as "anne lefevre" is passed over; one known only as "mme lefevre"
// counts.
std::optional<std::string> substitut_carte_nom_seul(std::span<const EntreeCorrespondance> entrees,
                                                    std::span<const std::string> codes) {
  std::optional<std::string> retenu;
  std::string retenu_normalise;
  for (const auto& code : codes) {
    const EntreeCorrespondance* e = entree_de_code_parmi(entrees, code);
    if (!e) return std::nullopt;
    if (jetons_significatifs_canoniques(*e).size() != 1) continue;
    // A name-only entry without pseudonym ends the search with no answer, whereas a pseudonym that
    // is not a person's is just skipped.
    if (!e->pseudonyme) return std::nullopt;
    const Zozudanyme::Personne* p = personne_de(*e);
    if (!p) continue;
    std::string n = gazetteer::normaliser_agressif(p->nom);
    if (!retenu) {
      retenu = p->nom;
      retenu_normalise = std::move(n);
    } else if (n != retenu_normalise) {
      return std::nullopt;
    }
  }
  return retenu;
}

}  // namespace pseudonymisation::correspondance
