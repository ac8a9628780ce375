// Table de correspondance des cibles qui cherchent des noms dans un texte.
//
// Sans octet nul, l'entrée est tout entière le texte, cherché avec la table
// fixe. Avec un octet nul, ce qui le précède donne la table : une forme par
// ligne (seize au plus), « o: » en tête pour une organisation, « ? » en fin
// pour une forme douteuse, « + » en tête pour ajouter la forme à l'entrée
// précédente ; ce qui le suit est le texte.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "commun.hpp"
#include "modele/table.hpp"

namespace fuzz {

namespace m = pseudonymisation::modele;

// Takes its strings and lists by value and moves them into the entry, so a caller can pass
// temporaries or braced lists; a field not set here keeps its default.
inline m::EntreeCorrespondance entree_fixe(std::string code, m::CategorieCorrespondance categorie,
                                           std::vector<std::string> formes, std::vector<std::string> douteuses,
                                           m::Zozudanyme pseudonyme) {
  m::EntreeCorrespondance e;
  e.code = std::move(code);
  e.categorie = categorie;
  e.formes_reelles = std::move(formes);
  e.formes_douteuses = std::move(douteuses);
  e.pseudonyme = std::move(pseudonyme);
  return e;
}

// Built once, on the first call, then handed out by const reference, so each later input in the
// process searches the same table without rebuilding it.
inline const m::TableCorrespondance& table_fixe() {
  static const m::TableCorrespondance table = [] {
    using P = m::Zozudanyme::Personne;
    using O = m::Zozudanyme::Organisation;
    m::TableCorrespondance t;
    t.dossier = "dossier-fuzz";
    t.graine = 7;
    t.entrees = {
        entree_fixe("P001", m::CategorieCorrespondance::Personne, {"Zoé Martin", "Martin", "Z. Martin"}, {"Martin"},
                    {P{"Léa", "Bernard"}}),
        entree_fixe("P002", m::CategorieCorrespondance::Personne, {"Jean-Pierre Dupont-Aignan", "JP Dupont"}, {},
                    {P{"Marc", "Lefèvre"}}),
        entree_fixe("P003", m::CategorieCorrespondance::Personne, {"Éloïse d'Ornano", "Eloise Dornano"}, {},
                    {P{"Inès", "Garnier"}}),
        entree_fixe("P004", m::CategorieCorrespondance::Personne, {"Mohamed Ben Ali", "Ben Ali"}, {"Ben Ali"},
                    {P{"Karim", "Haddad"}}),
        entree_fixe("O001", m::CategorieCorrespondance::Organisation,
                    {"Société Générale des Eaux de Lyon", "SGEL", "Générale des Eaux"}, {}, {O{"Boréal", "SA"}}),
        entree_fixe("O002", m::CategorieCorrespondance::Organisation, {"ACME France", "Acme"}, {},
                    {m::Zozudanyme::Jeton{"[ORGANISATION_2]"}}),
    };
    // "Martin" is contested between P001 and P009, and P009 has no entry above: that code exists
    // only through this list.
    t.formes_contestees = {m::FormeContestee{"Martin", {"P001", "P009"}}};
    return t;
  }();
  return table;
}

// La table fixe en mode codes : chaque pseudonyme devient une étiquette.
inline const m::TableCorrespondance& table_fixe_en_codes() {
  // Works on a copy, so the table in the other mode stays intact. Codes and forms are kept; only
  // the mode and the pseudonyms change. The two counters run separately: P001 to P004 become
  // [PERSONNE_1] to [PERSONNE_4], and O001 and O002 become [ORGANISATION_1] and [ORGANISATION_2].
  static const m::TableCorrespondance table = [] {
    m::TableCorrespondance t = table_fixe();
    t.mode = m::ModeSubstituts::Codes;
    int personnes = 0;
    int organisations = 0;
    for (auto& e : t.entrees) {
      const bool personne = e.categorie == m::CategorieCorrespondance::Personne;
      const std::string etiquette = personne ? "[PERSONNE_" + std::to_string(++personnes) + "]"
                                             : "[ORGANISATION_" + std::to_string(++organisations) + "]";
      e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Jeton{etiquette}};
    }
    return t;
  }();
  return table;
}

struct Recherche {
  m::TableCorrespondance table;
  bool fixe = true;
  std::string texte;  // UTF-8
};

inline Recherche recherche_depuis(std::string_view octets) {
  Recherche r;
  // Only the first null byte separates; later ones stay in the text. An input that starts with one
  // gives a table without entries.
  const std::size_t nul = octets.find('\0');
  if (nul == std::string_view::npos) {
    r.table = table_fixe();
    r.texte = en_utf8(octets);
    return r;
  }
  r.fixe = false;
  r.table.dossier = "dossier-fuzz";
  r.texte = en_utf8(octets.substr(nul + 1));
  std::string_view lignes = octets.substr(0, nul);
  std::size_t n = 0;
  // The limit counts lines read, not entries, so empty lines and additions use it up too.
  while (!lignes.empty() && n < 16) {
    const std::size_t fin = std::min(lignes.find('\n'), lignes.size());
    // The cut at 64 bytes comes before decoding: a character split there turns into U+FFFD, and a
    // final "?" beyond it is lost. The rest of the line is skipped, not read as another form.
    std::string ligne = en_utf8(lignes.substr(0, std::min<std::size_t>(fin, 64)));
    // Without the bound, a last line with no newline would remove one byte more than the view
    // holds.
    lignes.remove_prefix(std::min(fin + 1, lignes.size()));
    ++n;
    // With no entry yet to extend, a leading "+" stays in the form and the line opens an entry.
    const bool ajout = ligne.starts_with('+') && !r.table.entrees.empty();
    if (ajout) ligne.erase(0, 1);
    // On an addition the prefix is still removed, but the category of the existing entry does not
    // change.
    const bool organisation = ligne.starts_with("o:");
    if (organisation) ligne.erase(0, 2);
    const bool douteuse = ligne.ends_with('?');
    if (douteuse) ligne.pop_back();
    if (!ajout) {
      m::EntreeCorrespondance e;
      // The number is that of the line, so additions leave gaps: "A", "+B", "C" give P1 with two
      // forms, then P3.
      e.code = (organisation ? "O" : "P") + std::to_string(n);
      e.categorie = organisation ? m::CategorieCorrespondance::Organisation : m::CategorieCorrespondance::Personne;
      e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Personne{"Léa", "Bernard" + std::to_string(n)}};
      r.table.entrees.push_back(std::move(e));
    }
    auto& e = r.table.entrees.back();
    e.formes_reelles.push_back(ligne);
    // A doubtful form stands in both lists, as in the fixed table.
    if (douteuse) e.formes_douteuses.push_back(ligne);
  }
  return r;
}

// Contested forms are searched as well, because they can name a code that no entry carries, such
// as P009 in the fixed table.
inline bool code_connu(const m::TableCorrespondance& table, std::string_view code) {
  for (const auto& e : table.entrees)
    if (e.code == code) return true;
  for (const auto& c : table.formes_contestees)
    for (const auto& k : c.codes)
      if (k == code) return true;
  return false;
}

}  // namespace fuzz
