/*
 * Turns a hand-written table, one entry per line, into a list of entries, or into one French
 * message that refuses the whole table. `lire_table_saisie` cuts the text into lines and cells,
 * then has separate readers check the category, the written forms and the gender. The first reader
 * that fails ends the run, and the entries already read are dropped. Lines with too few cells or
 * no code are merely counted, and that count shows up only when no entry was found. Cells stay
 * views into the caller's text until they are copied into an entry, and nothing is kept between
 * calls.
 */
#include "saisie.hpp"

#include <algorithm>
#include <cstdio>
#include <set>
#include <utility>

#include "unicode.hpp"

namespace pseudonymisation::saisie {

namespace {

using modele::CategorieCorrespondance;
using modele::Genre;
using Refus = std::unexpected<std::string>;

// Empty pieces are kept: "a//b" gives "a", "" and "b", and an empty text gives one empty piece.
// The result therefore holds at least one element, which lets the caller read the first cell
// without a size check.
std::vector<std::string_view> couper(std::string_view texte, char separateur) {
  std::vector<std::string_view> morceaux;
  std::size_t debut = 0;
  while (true) {
    const auto fin = texte.find(separateur, debut);
    if (fin == std::string_view::npos) {
      morceaux.push_back(texte.substr(debut));
      return morceaux;
    }
    morceaux.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

// Rognée, puis sans ses étoiles d'emphase aux bords, puis rognée encore.
std::string_view nettoyer_cellule(std::string_view cellule) {
  // Blanks go first so that the stars really sit at the edges; the second trim removes those the
  // stars enclosed, so " ** Paul ** " ends as "Paul".
  cellule = unicode::rogner(cellule);
  while (cellule.starts_with('*')) cellule.remove_prefix(1);
  while (cellule.ends_with('*')) cellule.remove_suffix(1);
  return unicode::rogner(cellule);
}

// Matches the rule under a table header, such as "---|:--:|---". An empty rest is not a rule, so a
// line made only of pipes goes on to be counted as non-conforming.
bool est_ligne_de_regle(std::string_view reste) {
  return !reste.empty() && reste.find_first_not_of(" -:|") == std::string_view::npos;
}

// Folds A to Z only; bytes of accented letters must match exactly, which is enough for the ASCII
// word it is compared with.
bool egal_sans_casse_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto bas = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (bas(a[i]) != bas(b[i])) return false;
  }
  return true;
}

// Non imprimable : contrôles, formats, substituts, usage privé, non
// attribués, séparateurs autres que l'espace.
bool est_imprimable(char32_t c) {
  // The plain space belongs to a Z category, so it has to be accepted before the test below
  // rejects that whole group.
  if (c == U' ') return true;
  const std::string_view cat = unicode::categorie_generale(c);
  return !cat.starts_with('C') && !cat.starts_with('Z');
}

// Expects a cell already trimmed by `nettoyer_cellule`. The error quotes the lowercased cell, not
// the spelling that was typed.
std::expected<CategorieCorrespondance, std::string> lire_categorie(std::string_view cellule, std::string_view code) {
  const std::string c = unicode::minuscules(cellule);
  if (c == "p" || c == "personne") return CategorieCorrespondance::Personne;
  if (c == "o" || c == "org" || c == "organisation") return CategorieCorrespondance::Organisation;
  return Refus("catégorie inconnue " + citer(c) + " pour le code " + citer(code) +
               " — attendu « personne » ou « organisation »");
}

std::expected<Genre, std::string> lire_genre(std::string_view cellule, std::string_view code) {
  // Kept in a named string because `g` is a view into it and is still read when the error is
  // built.
  const std::string minuscule = unicode::minuscules(cellule);
  const std::string_view g = unicode::rogner(minuscule);
  if (g.empty() || g == "?" || g == "inconnu") return Genre::Inconnu;
  if (g == "f" || g == "femme" || g == "feminin" || g == "féminin") return Genre::Feminin;
  if (g == "m" || g == "homme" || g == "masculin") return Genre::Masculin;
  return Refus("genre inconnu " + citer(g) + " pour le code " + citer(code) + " — attendu « f », « m » ou vide");
}

// Caractères et mots (suites hors blancs) d'une forme.
std::pair<std::size_t, std::size_t> mesurer(std::string_view forme) {
  // A word is counted on each passage from blank to non-blank, so runs of blanks add characters
  // but no words: "Jean  Paul" with two spaces gives 10 and 2.
  std::size_t caracteres = 0;
  std::size_t mots = 0;
  bool dans_un_mot = false;
  for (std::size_t pos = 0; pos < forme.size();) {
    const char32_t c = unicode::lire_scalaire(forme, pos);
    ++caracteres;
    const bool blanc = unicode::est_espace_blanc(c);
    if (!blanc && !dans_un_mot) ++mots;
    dans_un_mot = !blanc;
  }
  return {caracteres, mots};
}

// Remplit `formes` et `formes_douteuses` depuis la troisième cellule.
std::expected<void, std::string> lire_formes(std::string_view cellule, EntreeSaisie& entree) {
  // The code must already be set in `entree` before the call, since every message here quotes it.
  const std::string& code = entree.code;
  std::set<std::string_view> lues;       // toutes les graphies lues sur la ligne
  std::set<std::string_view> douteuses;  // celles marquées « ? »
  std::size_t certaines = 0;
  const auto double_statut = [&](std::string_view forme) {
    return Refus("la graphie " + citer(forme) + " du code " + citer(code) +
                 " est déclarée à la fois certaine et douteuse (« ? ») — choisir l'un des deux");
  };
  // Blank pieces are skipped, so a trailing or doubled slash does no harm.
  for (const std::string_view morceau : couper(cellule, '/')) {
    const std::string_view piece = unicode::rogner(morceau);
    if (piece.empty()) continue;
    // The mark is removed and the form goes into both lists: "Martin ?" puts "Martin" in
    // `formes_douteuses` and in `formes`, so the doubtful forms are a subset of all forms.
    if (piece.ends_with('?')) {
      const std::string_view forme = unicode::rogner(piece.substr(0, piece.size() - 1));
      if (forme.empty())
        return Refus("forme vide (« ? » sans graphie) pour le code " + citer(code) +
                     " — retirer la part ou écrire la graphie devant la marque");
      if (lues.contains(forme)) return double_statut(forme);
      lues.insert(forme);
      douteuses.insert(forme);
      entree.formes_douteuses.emplace_back(forme);
      entree.formes.emplace_back(forme);
    } else {
      // Catches "Martin ? / Martin"; the opposite order, "Martin / Martin ?", is caught by the
      // lookup in `lues` above.
      if (douteuses.contains(piece)) return double_statut(piece);
      lues.insert(piece);
      ++certaines;
      entree.formes.emplace_back(piece);
    }
  }
  if (entree.formes.empty()) return Refus("aucune forme pour le code " + citer(code));
  if (certaines == 0)
    return Refus("toutes les formes du code " + citer(code) +
                 " sont marquées douteuses (« ? ») — il en faut au moins une certaine");
  for (const std::string& forme : entree.formes) {
    // Counts characters rather than bytes, so "É" is refused although UTF-8 stores it in two
    // bytes.
    const std::size_t n = unicode::nombre_scalaires(forme);
    if (n < 2)
      return Refus("forme trop courte (" + std::to_string(n) + " caractère) pour le code " + citer(code) +
                   " — une forme d'un seul caractère ne peut pas être appariée sans bruit ; la retirer ou l'allonger");
  }
  for (const std::string& forme : entree.formes) {
    if (!forme_trop_longue(forme)) continue;
    // Measured again only to put the figures in the message.
    const auto [caracteres, mots] = mesurer(forme);
    return Refus("forme trop longue (" + std::to_string(caracteres) + " caractères, " + std::to_string(mots) +
                 " mot(s)) pour le code " + citer(code) + " — une forme compte au plus " +
                 std::to_string(FORME_CARACTERES_MAX) + " caractères et " + std::to_string(FORME_MOTS_MAX) +
                 " mots ; la raccourcir ou la couper en plusieurs formes");
  }
  return {};
}

}  // namespace

// Exceeding either limit is enough; a form exactly at both limits is accepted.
bool forme_trop_longue(std::string_view forme) {
  const auto [caracteres, mots] = mesurer(forme);
  return caracteres > FORME_CARACTERES_MAX || mots > FORME_MOTS_MAX;
}

std::string citer(std::string_view valeur) {
  std::string sortie = "\"";
  for (std::size_t pos = 0; pos < valeur.size();) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(valeur, pos);
    switch (c) {
      case U'"': sortie += "\\\""; break;
      case U'\\': sortie += "\\\\"; break;
      case U'\t': sortie += "\\t"; break;
      case U'\r': sortie += "\\r"; break;
      case U'\n': sortie += "\\n"; break;
      case U'\0': sortie += "\\0"; break;
      default:
        if (est_imprimable(c)) {
          // Copies the original bytes of the character just read, from `debut` to the advanced
          // `pos`, with no re-encoding.
          sortie.append(valeur.substr(debut, pos - debut));
        } else {
          // Large enough for the worst case: three opening characters, eight hex digits, the
          // closing brace and the final zero make 13.
          char tampon[16];
          std::snprintf(tampon, sizeof tampon, "\\u{%x}", static_cast<unsigned>(c));
          sortie += tampon;
        }
    }
  }
  sortie += '"';
  return sortie;
}

std::expected<std::vector<EntreeSaisie>, std::string> lire_table_saisie(std::string_view texte) {
  std::vector<EntreeSaisie> entrees;
  std::size_t non_conformes = 0;
  for (std::string_view ligne : couper(texte, '\n')) {
    if (ligne.ends_with('\r')) ligne.remove_suffix(1);
    ligne = unicode::rogner(ligne);
    if (ligne.empty() || ligne.starts_with('#')) continue;
    // Border pipes are dropped so that "| P1 | p | Paul |" yields three cells, without an empty
    // one at either end that would shift the columns.
    std::string_view reste = ligne;
    while (reste.starts_with('|')) reste.remove_prefix(1);
    while (reste.ends_with('|')) reste.remove_suffix(1);
    if (est_ligne_de_regle(reste)) continue;
    // Chosen line by line, pipe before semicolon before comma: "P1 ; p ; Durand, Paul" splits at
    // the semicolons and the comma stays inside the form. The test reads `ligne`, so border pipes
    // count even though `reste` has lost them.
    const char delimiteur = ligne.find('|') != std::string_view::npos   ? '|'
                            : ligne.find(';') != std::string_view::npos ? ';'
                                                                        : ',';
    std::vector<std::string_view> cellules = couper(reste, delimiteur);
    for (std::string_view& c : cellules) c = nettoyer_cellule(c);
    if (cellules.size() < 3) {
      ++non_conformes;
      continue;
    }
    // Skips a header row without counting it as non-conforming; as a result, "code" in any casing
    // cannot serve as an entry's code.
    if (egal_sans_casse_ascii(cellules[0], "code")) continue;
    if (cellules[0].empty()) {
      ++non_conformes;
      continue;
    }
    EntreeSaisie entree;
    entree.code = std::string(cellules[0]);
    auto categorie = lire_categorie(cellules[1], entree.code);
    if (!categorie) return Refus(std::move(categorie.error()));
    entree.categorie = *categorie;
    if (auto formes = lire_formes(cellules[2], entree); !formes) return Refus(std::move(formes.error()));
    // The fourth and fifth cells are optional, and further cells are ignored. An unknown gender
    // still refuses the table, whereas an empty sector leaves the field at its default.
    if (cellules.size() >= 4) {
      auto genre = lire_genre(cellules[3], entree.code);
      if (!genre) return Refus(std::move(genre.error()));
      entree.genre = *genre;
    }
    if (cellules.size() >= 5 && !cellules[4].empty()) entree.secteur = std::string(cellules[4]);
    entrees.push_back(std::move(entree));
  }
  if (entrees.empty())
    return Refus("aucune entrée reconnue dans la table (" + std::to_string(non_conformes) +
                 " ligne(s) non conforme(s)) — format attendu : code ; catégorie ; formes séparées par /");
  return entrees;
}

}  // namespace pseudonymisation::saisie
