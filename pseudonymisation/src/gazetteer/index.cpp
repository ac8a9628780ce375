/*
 * Turns the correspondence table into the lookup maps used to recognise names, and holds the small
 * key helpers those maps rest on. Each real form is trimmed for the exact index, then normalised
 * into keys; for persons, leading civilities are cut from those keys. indexer_cle expands a key
 * into words, glued spellings and phonetic codes, which avec_seuils_et_brides spreads over the
 * indexes. Entries are referred to by their position in the input vector, so that order must not
 * change. The known words have to be sorted before the ordinary-word lists are filtered against
 * them, and the acceleration structure comes last.
 */
#include "gazetteer/index.hpp"

#include <algorithm>

#include "gazetteer/acceleration.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::gazetteer {

namespace {

// Several forms of one entry can lead to the same key, hence the search before adding. Entries are
// visited by rising index, so appending is enough to keep the list ascending.
void ajouter(Gazetteer::ListeIndices& liste, std::size_t i) {
  if (std::find(liste.begin(), liste.end(), i) == liste.end()) liste.push_back(i);
}

// Drapeaux (réelle, douteuse) d'une chaîne pour une entrée.
using Drapeaux = std::map<std::string, std::pair<bool, bool>, std::less<>>;

// The two flags are set independently: a key reached by both a doubtful and a reliable form ends
// up with both, and the caller then treats it as reliable.
void marquer(Drapeaux& drapeaux, std::string_view cle, bool douteuse) {
  auto it = drapeaux.find(cle);
  if (it == drapeaux.end()) it = drapeaux.emplace(std::string(cle), std::pair{false, false}).first;
  (douteuse ? it->second.second : it->second.first) = true;
}

bool est_un_des_mots(std::string_view chaine, const std::vector<std::string>& mots) {
  return std::find(mots.begin(), mots.end(), chaine) != mots.end();
}

// For « jean de la tour », cle_triee is « de jean la tour », the glued forms are « jeandelatour »
// and « jeantour », significatifs is {0, 3}, and prefixes_soudes runs « jean », « jeande », «
// jeandela », « jeandelatour ».
FormeIndexee indexer_cle(const std::string& cle, const SeuilsGazetteer& seuils) {
  FormeIndexee f;
  f.normalisee = cle;
  f.jetons = mots_de_cle(cle);
  std::vector<std::string> tries = f.jetons;
  std::sort(tries.begin(), tries.end());
  for (std::size_t i = 0; i < tries.size(); ++i) {
    if (i > 0) f.cle_triee.push_back(' ');
    f.cle_triee += tries[i];
  }
  auto [soudure, sans] = soudures(cle);
  f.soudure = std::move(soudure);
  f.soudure_sans_particules = std::move(sans);
  f.code_soudure = code_phonetique(f.soudure);
  f.code_soudure_sans_particules = code_phonetique(f.soudure_sans_particules);
  // The shorter of the two codes decides. With the default min_car_code of 0 this test holds for
  // any key, and only the initials rule below can clear the flag.
  f.approchable = std::min(unicode::nombre_scalaires(f.code_soudure),
                           unicode::nombre_scalaires(f.code_soudure_sans_particules)) >= seuils.min_car_code;
  // Des initiales seules (« s », « j b ») n'ont pas de variante : une autre
  // lettre est un autre nom.
  if (!f.jetons.empty() &&
      std::all_of(f.jetons.begin(), f.jetons.end(), [](const std::string& w) { return unicode::nombre_scalaires(w) == 1; })) {
    f.approchable = false;
  }
  std::string prefixe;
  for (std::size_t p = 0; p < f.jetons.size(); ++p) {
    const std::string& mot = f.jetons[p];
    f.codes_jetons.push_back(code_phonetique(mot));
    // Ranks are stored instead of copies; they index both jetons and codes_jetons, which must
    // therefore stay parallel, particles included.
    if (!est_particule_nominale(mot)) f.significatifs.push_back(static_cast<std::uint32_t>(p));
    prefixe += mot;
    f.prefixes_soudes.push_back(prefixe);
  }
  return f;
}

// The binary search requires `connus` to be sorted already. A listed word that also belongs to a
// form of the table is dropped, so it does not count as ordinary.
Gazetteer::Mots sans_les_connus(std::span<const std::string_view> liste, const std::vector<std::string>& connus) {
  Gazetteer::Mots mots;
  for (std::string_view mot : liste) {
    if (!std::binary_search(connus.begin(), connus.end(), mot, std::less<>{})) mots.emplace(mot);
  }
  return mots;
}

}  // namespace

std::vector<EntreeGazetteer> gazetteer_depuis_table(const modele::TableCorrespondance& table) {
  std::vector<EntreeGazetteer> entrees;
  entrees.reserve(table.entrees.size());
  for (const auto& e : table.entrees) {
    // Positional initialisation: the order follows the fields of EntreeGazetteer. An entry without
    // forms is copied too, which keeps positions equal to those of the table.
    entrees.push_back({e.code, e.formes_reelles, e.formes_douteuses, e.categorie});
  }
  return entrees;
}

std::optional<std::size_t> BudgetDistance::pour_longueur(std::size_t longueur) const {
  // Half the length, rounded up: 5 gives 5 - 2 = 3, and 6 gives 3.
  if (std::holds_alternative<MoitieLongueur>(valeur)) return longueur - longueur / 2;
  if (const auto* par_classe = std::get_if<ParClasse>(&valeur)) return par_classe->budgets[classe_longueur(longueur)];
  return std::nullopt;
}

// The result indexes the four budgets of ParClasse directly, so it must stay between 0 and 3.
std::size_t classe_longueur(std::size_t longueur) {
  if (longueur <= 3) return 0;
  if (longueur <= 5) return 1;
  if (longueur <= 9) return 2;
  return 3;
}

bool est_particule_nominale(std::string_view mot) {
  // Demandé pour chaque mot de chaque forme jugée : la longueur trie d'abord.
  switch (mot.size()) {
    case 1:
      return mot[0] == 'd' || mot[0] == 'l';
    case 2:
      return mot == "de" || mot == "du" || mot == "le" || mot == "la" || mot == "et" || mot == "au";
    case 3:
      return mot == "des" || mot == "les" || mot == "aux";
    case 4:
      return mot == "chez";
    default:
      return false;
  }
}

bool est_civilite(std::string_view mot) {
  static constexpr std::string_view kCivilites[] = {
      "madame", "mesdames",  "mademoiselle", "mesdemoiselles", "monsieur", "messieurs",  "mme",         "mmes",
      "mlle",   "mlles",     "m",            "mm",             "mr",       "maitre",     "maitres",     "me",
      "dr",     "docteur",   "docteurs",     "pr",             "professeur", "professeurs", "monseigneur", "mgr"};
  return std::find(std::begin(kCivilites), std::end(kCivilites), mot) != std::end(kCivilites);
}

// With « m et mme dupont », « m » moves the cut to 1, « et » is crossed because « mme » follows,
// the cut moves to 3 and « dupont » remains. With « mme de la tour », the particles lead to no
// civility, so the cut stays at 1 and « de la tour » keeps them.
std::string sans_civilites_de_tete(std::string_view cle) {
  const std::vector<std::string> mots = mots_de_cle(cle);
  // Civilités de tête, et les particules qui les relient (« m et mme »).
  std::size_t coupe = 0;
  for (std::size_t i = 0; i < mots.size();) {
    if (est_civilite(mots[i])) {
      coupe = ++i;
      continue;
    }
    std::size_t j = i;
    while (j < mots.size() && est_particule_nominale(mots[j])) ++j;
    if (j == i || j == mots.size() || !est_civilite(mots[j])) break;
    i = j;
  }
  if (coupe == 0) return std::string(cle);
  std::string reste;
  for (std::size_t i = coupe; i < mots.size(); ++i) {
    if (!reste.empty()) reste.push_back(' ');
    reste += mots[i];
  }
  return reste;
}

// The views point into this form's own strings, so the pairs must not outlive it.
std::vector<std::pair<std::string_view, std::string_view>> FormeIndexee::jetons_significatifs() const {
  std::vector<std::pair<std::string_view, std::string_view>> paires;
  for (const std::uint32_t p : significatifs) paires.emplace_back(jetons[p], codes_jetons[p]);
  return paires;
}

std::vector<std::string> normalisations_indexables(std::string_view forme) {
  std::vector<std::string> cles;
  std::string k1 = normaliser_agressif(forme);
  if (!k1.empty()) cles.push_back(k1);
  if (forme.find('\'') == std::string_view::npos && forme.find("\u2019") == std::string_view::npos) return cles;
  std::string sans;
  sans.reserve(forme.size());
  std::size_t pos = 0;
  while (pos < forme.size()) {
    const std::size_t debut = pos;
    // Reading advances `pos`, so the bytes from `debut` to `pos` are one whole character, copied
    // unchanged unless it is a straight or curly apostrophe.
    const char32_t c = unicode::lire_scalaire(forme, pos);
    if (c != U'\'' && c != U'\u2019') sans.append(forme.substr(debut, pos - debut));
  }
  std::string k2 = normaliser_agressif(sans);
  if (!k2.empty() && k2 != k1) cles.push_back(std::move(k2));
  return cles;
}

// The result has one more piece than there are spaces, so it is never empty: an empty key gives a
// single empty word.
std::vector<std::string> mots_de_cle(std::string_view cle) {
  std::vector<std::string> mots;
  mots.reserve(static_cast<std::size_t>(std::count(cle.begin(), cle.end(), ' ')) + 1);
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = cle.find(' ', debut);
    if (fin == std::string_view::npos) {
      mots.emplace_back(cle.substr(debut));
      return mots;
    }
    mots.emplace_back(cle.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

std::pair<std::string, std::string> soudures(std::string_view cle) { return soudures_des_mots(mots_de_cle(cle)); }

std::pair<std::string, std::string> soudures_des_mots(std::span<const std::string> mots) {
  std::pair<std::string, std::string> s;
  for (const std::string& mot : mots) {
    s.first += mot;
    if (!est_particule_nominale(mot)) s.second += mot;
  }
  return s;
}

Mention mention_de(Appariement a, std::size_t debut, std::size_t fin) {
  // Positional initialisation again: `ambigu` and `douteuse` are neighbouring booleans, and
  // swapping them, here or in Mention, would still compile.
  return {std::move(a.code), std::move(a.candidats), debut, fin, a.score, a.ambigu, a.douteuse, a.methode, a.regle};
}

Gazetteer Gazetteer::avec_seuils_et_brides(std::vector<EntreeGazetteer> entrees, const SeuilsGazetteer& seuils,
                                          std::set<std::string> brides) {
  Gazetteer g;
  g.seuils = seuils;
  g.formes_par_entree.reserve(entrees.size());
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    const EntreeGazetteer& e = entrees[i];
    Drapeaux formes;
    Drapeaux cles;
    std::vector<FormeIndexee> indexees;
    for (const std::string& f : e.formes_reelles) {
      const std::string_view t = unicode::rogner(f);
      // A blank form adds no key, but its entry keeps its place in formes_par_entree.
      if (t.empty()) continue;
      const bool d = modele::forme_est_douteuse_parmi(e.formes_reelles, e.formes_douteuses, f);
      marquer(formes, t, d);
      std::vector<std::string> normalisations = normalisations_indexables(f);
      if (e.categorie == CategorieCorrespondance::Personne) {
        // « Mme Delorme » est cherchée comme « Delorme » : la civilité reste
        // hors de la mention, et « Mme » seule n'en est jamais une.
        std::vector<std::string> sans;
        // Removing civilities can make two keys equal or leave one empty; both cases are filtered
        // here. A form made only of civilities thus has no normalised key, though its trimmed text
        // still enters index_exact below.
        for (const std::string& k : normalisations) {
          std::string reste = sans_civilites_de_tete(k);
          if (!reste.empty() && !est_un_des_mots(reste, sans)) sans.push_back(std::move(reste));
        }
        normalisations = std::move(sans);
      } else {
        g.codes_d_organisations.insert(e.code);
        for (const std::string& k : normalisations) {
          for (const std::string& mot : mots_de_cle(k)) {
            if (est_civilite(mot)) g.civilites_des_organisations.insert(mot);
          }
        }
      }
      for (const std::string& k : normalisations) marquer(cles, k, d);
      ajouter(g.index_exact[std::string(t)], i);
      for (const std::string& k : normalisations) {
        FormeIndexee forme = indexer_cle(k, seuils);
        g.max_jetons = std::max(g.max_jetons, forme.jetons.size());
        ajouter(g.index_normalise[k], i);
        if (forme.jetons.size() >= 2) {
          for (const std::string* soudure : {&forme.soudure, &forme.soudure_sans_particules}) {
            // « de la tour » gives « delatour », 8 characters, which is indexed, while « tour » is
            // too short. For « le martin », the particle-free « martin » is long enough but is
            // already one of the words; indexing it would let that word alone stand for the whole
            // form.
            if (unicode::nombre_scalaires(*soudure) >= 6 && !est_un_des_mots(*soudure, forme.jetons)) {
              marquer(cles, *soudure, d);
              ajouter(g.index_normalise[*soudure], i);
            }
          }
        }
        if (forme.approchable) {
          std::vector<std::string> codes = forme.codes_jetons;
          // Sorting the codes makes the key independent of word order: « jean dupont » and «
          // dupont jean » share it.
          std::sort(codes.begin(), codes.end());
          std::string cle_phonetique;
          for (std::size_t c = 0; c < codes.size(); ++c) {
            if (c > 0) cle_phonetique.push_back('|');
            cle_phonetique += codes[c];
          }
          ajouter(g.index_phonetique[cle_phonetique], i);
        }
        const std::size_t n = std::min(forme.jetons.size(), forme.codes_jetons.size());
        for (std::size_t p = 0; p < n; ++p) {
          const std::string& w = forme.jetons[p];
          if (est_particule_nominale(w)) continue;
          // Only persons can be found by a single word. With the default minimum of 4 characters,
          // « marie » qualifies and « luc » does not.
          if (e.categorie == CategorieCorrespondance::Personne && seuils.jetons_personne_seuls && !est_civilite(w) &&
              unicode::nombre_scalaires(w) >= seuils.min_car_jeton_personne) {
            ajouter(g.index_jetons_personne[w], i);
          }
          // Outside the test above on purpose: short words and words of organisations must be
          // known too, or they could later pass for ordinary words.
          g.jetons_connus.push_back(w);
          g.codes_connus.push_back(forme.codes_jetons[p]);
        }
        g.jetons_connus.push_back(forme.soudure);
        g.jetons_connus.push_back(forme.soudure_sans_particules);
        g.codes_connus.push_back(forme.code_soudure);
        g.codes_connus.push_back(forme.code_soudure_sans_particules);
        indexees.push_back(std::move(forme));
      }
    }
    for (const auto& [t, drapeau] : formes) {
      // A key is doubtful for this entry only if no reliable form of the same entry produced it.
      if (drapeau.second && !drapeau.first) g.douteuses_exactes[t].insert(i);
    }
    for (const auto& [k, drapeau] : cles) {
      if (drapeau.second && !drapeau.first) g.douteuses_normalisees[k].insert(i);
    }
    // Pushed even when empty, so that formes_par_entree[i] always describes entrees[i].
    g.formes_par_entree.push_back(std::move(indexees));
  }
  for (auto* liste : {&g.jetons_connus, &g.codes_connus}) {
    // std::unique removes only adjacent duplicates, and sans_les_connus searches by bisection;
    // both need this sort first.
    std::sort(liste->begin(), liste->end());
    liste->erase(std::unique(liste->begin(), liste->end()), liste->end());
  }
  g.mots_communs = sans_les_connus(liste_mots_communs(), g.jetons_connus);
  g.mots_outils = sans_les_connus(liste_mots_outils(), g.jetons_connus);
  // Moved only now, because the loop above reads the entries by reference.
  g.entrees = std::move(entrees);
  g.brides = std::move(brides);
  // Built from `g` itself, hence after all its other fields are in place.
  g.acceleration_ = std::make_shared<const detail::Acceleration>(g);
  return g;
}

}  // namespace pseudonymisation::gazetteer
