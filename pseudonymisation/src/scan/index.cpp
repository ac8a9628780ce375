/*
 * Builds the lookup structures that a scan of outgoing text reads. The table is walked twice:
 * pseudonyms are gathered first, then each real form goes through indexing, followed by the
 * contested forms. Indexing derives several spellings of a form and files each by its first word;
 * those without a space also feed the word list and the folded list. When a spelling comes back,
 * its codes are united and its doubt survives only if each contribution was doubtful. The automata
 * are derived last, because any further indexing discards them.
 */
#include "scan/index.hpp"

#include <algorithm>

#include "contexte.hpp"
#include "erreur.hpp"
#include "gazetteer/index.hpp"
#include "gazetteer/normalisation.hpp"
#include "scan/automate.hpp"
#include "scan/repli.hpp"
#include "unicode.hpp"

namespace pseudonymisation::scan {

namespace {

// Splits on single spaces and returns at least one piece, so callers may use front() unchecked: an
// empty input gives one empty piece, and a doubled space gives an empty piece in the middle. The
// views point into s, which must outlive them.
std::vector<std::string_view> mots_de(std::string_view s) {
  std::vector<std::string_view> mots;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = s.find(' ', debut);
    mots.push_back(s.substr(debut, fin == std::string_view::npos ? std::string_view::npos : fin - debut));
    if (fin == std::string_view::npos) return mots;
    debut = fin + 1;
  }
}

bool que_des_chiffres_ascii(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Une forme numérique (des groupes de chiffres) ne donne aucun mot isolé.
bool est_numerique(std::string_view premiere) {
  if (premiere.empty()) return false;
  for (std::string_view piece : mots_de(premiere)) {
    if (!que_des_chiffres_ascii(piece)) return false;
  }
  return true;
}

void ajouter_pseudonyme(std::set<std::string>& pseudonymes, std::string_view texte) {
  // Spaces are erased after normalising, so pseudonyms are stored fused; a result of fewer than
  // two characters is dropped.
  std::string soude = gazetteer::normaliser_agressif(texte);
  std::erase(soude, ' ');
  if (unicode::nombre_scalaires(soude) >= 2) pseudonymes.insert(std::move(soude));
}

}  // namespace

std::string_view libelle_type_constat(TypeConstat type) {
  const auto v = static_cast<std::size_t>(type);
  if (v >= LIBELLES_TYPE_CONSTAT.size()) faute_de_programmation("espèce de constat hors table");
  return LIBELLES_TYPE_CONSTAT[v];
}

std::string_view libelle_origine(std::optional<VarianteIndexee> variante) {
  if (!variante) return LIBELLES_ORIGINE[0];
  // Slot 0 is the label for an absent variant, hence the shift by one: Soudure is 1 and reads slot
  // 2.
  const auto v = static_cast<std::size_t>(*variante) + 1;
  if (v >= LIBELLES_ORIGINE.size()) faute_de_programmation("variante indexée hors table");
  return LIBELLES_ORIGINE[v];
}

std::string replier(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) sortie += detail::repli_du_caractere(unicode::lire_scalaire(texte, pos));
  return sortie;
}

IndexScan IndexScan::depuis_table(const modele::TableCorrespondance& table) {
  IndexScan index;
  for (const modele::EntreeCorrespondance& e : table.entrees) {
    if (!e.pseudonyme) continue;
    ajouter_pseudonyme(index.pseudonymes, e.pseudonyme->complet());
    // An organisation's root is stored as a key of its own beside the complete pseudonym.
    if (const auto* o = std::get_if<modele::Zozudanyme::Organisation>(&e.pseudonyme->valeur)) {
      ajouter_pseudonyme(index.pseudonymes, o->racine);
    }
  }
  for (const modele::EntreeCorrespondance& e : table.entrees) {
    const std::string codes[1] = {e.code};
    const bool personne = e.categorie == modele::CategorieCorrespondance::Personne;
    for (const std::string& forme : e.formes_reelles) {
      const bool douteuse = modele::forme_est_douteuse_parmi(e.formes_reelles, e.formes_douteuses, forme);
      index.indexer(forme, codes, personne, douteuse);
    }
  }
  // Contested forms carry all their candidate codes, are split into isolated words like a
  // person's, and are entered as not doubtful, which clears the doubt of any equal variant already
  // filed.
  for (const modele::FormeContestee& c : table.formes_contestees) index.indexer(c.forme, c.codes, true, false);
  index.acceleration_ = detail::AccelerationScan::construire(index);
  return index;
}

void IndexScan::indexer(std::string_view forme, std::span<const std::string> codes, bool jetons, bool douteuse) {
  // Automata derived from the previous contents would no longer match the fields, so they are
  // dropped before anything changes.
  acceleration_.reset();

  std::vector<std::pair<std::string, VarianteIndexee>> variantes;
  const auto present = [&](std::string_view s) {
    return std::any_of(variantes.begin(), variantes.end(), [&](const auto& v) { return v.first == s; });
  };
  for (std::string& k : gazetteer::normalisations_indexables(forme)) {
    variantes.emplace_back(std::move(k), VarianteIndexee::FormeEntiere);
  }
  bool numerique = false;
  if (!variantes.empty()) {
    auto [soudure, sans_particules] = gazetteer::soudures(variantes.front().first);
    for (std::string* s : {&soudure, &sans_particules}) {
      if (!s->empty() && !present(*s)) variantes.emplace_back(std::move(*s), VarianteIndexee::Soudure);
    }
    numerique = est_numerique(variantes.front().first);
  }
  if (jetons) {
    // The bound is frozen here so that only whole and fused variants are split, not the isolated
    // words appended by this loop.
    const std::size_t deja = variantes.size();
    for (std::size_t v = 0; v < deja; ++v) {
      const std::string source = variantes[v].first;  // la liste grandit pendant le parcours
      for (std::string_view piece : mots_de(source)) {
        if (unicode::nombre_scalaires(piece) < min_car_jeton) continue;
        if (gazetteer::est_particule_nominale(piece)) continue;
        // « Mme », « Me » d'une forme ne sont le jeton de personne de
        // personne : chaque civilité du texte sortant serait un constat.
        if (gazetteer::est_civilite(piece)) continue;
        // For a form like "06 12 34" no digit group becomes a word to search for, whereas "Martin
        // 75" is not numeric as a whole and keeps "75".
        if (numerique && que_des_chiffres_ascii(piece)) continue;
        if (!present(piece)) variantes.emplace_back(std::string(piece), VarianteIndexee::JetonDePersonne);
      }
    }
  }

  for (const auto& [s, k] : variantes) {
    if (s.empty()) continue;
    const std::size_t n = unicode::nombre_scalaires(s);
    const std::vector<std::string_view> mots_s = mots_de(s);
    // An isolated word of a person is filed as certain even when the form it comes from is
    // doubtful.
    const bool f = douteuse && k != VarianteIndexee::JetonDePersonne;

    std::vector<NormeIndexee>& liste = normes[std::string(mots_s.front())];
    const auto meme_reste = [&](const NormeIndexee& x) {
      return std::equal(x.reste.begin(), x.reste.end(), mots_s.begin() + 1, mots_s.end());
    };
    if (auto it = std::find_if(liste.begin(), liste.end(), meme_reste); it != liste.end()) {
      it->codes.insert(codes.begin(), codes.end());
      // The lowest variant wins whatever the order of arrival: a word first filed as a person's
      // isolated word becomes FormeEntiere once a form consists of that word alone.
      if (k < it->variante) {
        it->variante = k;
        it->nb_caracteres = n;
      }
      it->douteuse = it->douteuse && f;
    } else {
      NormeIndexee nouvelle;
      nouvelle.reste.assign(mots_s.begin() + 1, mots_s.end());
      nouvelle.codes.insert(codes.begin(), codes.end());
      nouvelle.nb_caracteres = n;
      nouvelle.douteuse = f;
      nouvelle.variante = k;
      liste.push_back(std::move(nouvelle));
    }

    // A variant of several words stops here; the two lists below hold single words only.
    if (mots_s.size() > 1) continue;

    if (n >= min_car_mot) {
      // The rank is taken before push_back, so it is exactly the slot the new entry will occupy.
      // Entries must therefore be appended only, never reordered or removed.
      const auto [it, neuf] = rang_mots_.try_emplace(s, mots.size());
      if (neuf) {
        mots.push_back({s, n, std::set<std::string>(codes.begin(), codes.end()), f});
      } else {
        MotIndexe& m = mots[it->second];
        m.codes.insert(codes.begin(), codes.end());
        m.douteuse = m.douteuse && f;
      }
    }

    std::string r = replier(s);
    // The threshold applies to the folded text, not to s: "a-b-cd" has six characters but folds to
    // "abcd", four, and is left out.
    if (unicode::nombre_scalaires(r) >= min_car_replie) {
      const auto [it, neuf] = rang_replies_.try_emplace(r, replies.size());
      if (neuf) {
        replies.push_back({std::move(r), std::set<std::string>(codes.begin(), codes.end()), f});
      } else {
        RepliIndexe& p = replies[it->second];
        p.codes.insert(codes.begin(), codes.end());
        p.douteuse = p.douteuse && f;
      }
    }
  }
}

std::pair<std::string, std::string> lire_occurrence(std::u32string_view caracteres, const ConstatScan& constat) {
  const std::size_t n = caracteres.size();
  // The end is clamped first and the start then clamped to it, so the subtraction cannot wrap:
  // with 10 characters, bounds 12 and 15 both become 10 and the surface is empty.
  const std::size_t fin = std::min(constat.fin, n);
  const std::size_t debut = std::min(constat.debut, fin);
  return {unicode::encoder(caracteres.substr(debut, fin - debut)),
          contexte::phrase_autour(caracteres, constat.debut, constat.fin)};
}

}  // namespace pseudonymisation::scan
