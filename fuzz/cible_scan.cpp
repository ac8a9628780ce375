// Balayage résiduel d'un texte quelconque (entrée décrite dans
// table_fuzz.hpp) : constats triés par portée, un par portée, dans le
// texte ; codes triés et distincts, de la table ou pseudo-codes des
// identifiants directs ; la lecture de chaque occurrence reste de l'UTF-8.
#include <algorithm>
#include <memory>

#include "hotes.hpp"
#include "scan.hpp"
#include "table_fuzz.hpp"
#include "unicode.hpp"

namespace {

namespace s = pseudonymisation::scan;

// Table codes are tried first; a code absent from the table is still accepted if it is one of the
// fixed pseudo-codes.
bool code_admis(const fuzz::m::TableCorrespondance& table, std::string_view code) {
  if (fuzz::code_connu(table, code)) return true;
  return std::find(s::PSEUDO_CODES_MOTIF.begin(), s::PSEUDO_CODES_MOTIF.end(), code) != s::PSEUDO_CODES_MOTIF.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  namespace u = pseudonymisation::unicode;
  // Built on the first call and kept for later inputs, so only an input with its own table pays
  // for an index.
  static const s::IndexScan fixe = s::IndexScan::depuis_table(fuzz::table_fixe());
  const fuzz::Recherche r = fuzz::recherche_depuis(fuzz::vue(donnees, taille));
  std::unique_ptr<s::IndexScan> propre;
  if (!r.fixe) propre = std::make_unique<s::IndexScan>(s::IndexScan::depuis_table(r.table));
  // Both arms are lvalues, so the reference binds without copying; propre must outlive it.
  const s::IndexScan& index = r.fixe ? fixe : *propre;

  const std::u32string car = u::decoder_valide(r.texte);
  const auto hotes = pseudonymisation::hotes::DecisionsHotes::depuis({"intranet.acme.com"}, {"www.exemple.fr"});
  // The cast gives both list elements one pointer type, which deduction requires. The text is
  // scanned once without host decisions, then once with them.
  for (const auto* decisions : {static_cast<const pseudonymisation::hotes::DecisionsHotes*>(nullptr), &hotes}) {
    const std::vector<s::ConstatScan> constats = index.scanner_avec_hotes(r.texte, decisions);
    for (std::size_t i = 0; i < constats.size(); ++i) {
      const s::ConstatScan& c = constats[i];
      fuzz::exiger(c.debut < c.fin && c.fin <= car.size(), "un constat est une portée non vide du texte");
      if (i > 0) {
        const s::ConstatScan& p = constats[i - 1];
        // Pairs compare by start, then end, and strictly: [3, 8) before [3, 10) passes, so
        // overlaps are allowed, but the same span twice fails.
        fuzz::exiger(std::pair(p.debut, p.fin) < std::pair(c.debut, c.fin),
                     "les constats sont triés par portée, un par portée");
      }
      fuzz::exiger(!c.codes.empty(), "un constat nomme au moins un code");
      // is_sorted accepts equal neighbours, so adjacent_find is needed to reject duplicates: A, A,
      // B passes the first test and fails the second.
      fuzz::exiger(std::is_sorted(c.codes.begin(), c.codes.end()) &&
                       std::adjacent_find(c.codes.begin(), c.codes.end()) == c.codes.end(),
                   "les codes d'un constat sont triés et distincts");
      for (const auto& code : c.codes) fuzz::exiger(code_admis(r.table, code), "un constat nomme un code connu");
      fuzz::exiger(c.variante.has_value() == c.nb_caracteres.has_value(),
                   "un constat a une longueur de variante exactement quand il a une variante");
      // Read only after the bounds check, since the finding's positions index car.
      const auto [surface, phrase] = s::lire_occurrence(car, c);
      fuzz::exiger(u::est_utf8_valide(surface) && u::est_utf8_valide(phrase), "une occurrence se lit en UTF-8");
    }
  }
  fuzz::exiger(u::est_utf8_valide(s::replier(r.texte)), "un repli est de l'UTF-8");
  return 0;
}
