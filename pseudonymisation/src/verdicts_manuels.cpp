/*
 * Checks an operator's verdicts and applies them to the residual findings of a text. For each
 * finding, the surface and its context are read back from the decoded text, the context is
 * fingerprinted, and the first matching verdict decides the outcome. Unmatched findings stay in
 * restants, those settled as Identite go to confirmees, and the others survive only as counts in
 * the bilan. valider is a separate step that the two apply functions do not call.
 */
#include "verdicts_manuels.hpp"

#include "ingestion/empreinte.hpp"
#include "unicode.hpp"

namespace pseudonymisation::verdicts_manuels {

namespace {

bool vide(std::string_view champ) { return unicode::rogner(champ).empty(); }

// Merges several lambdas into one overload set for std::visit. A lambda naming an exact type wins
// over a generic one, which lets a single branch serve the remaining alternatives.
template <typename... F>
struct Visiteur : F... {
  using F::operator()...;
};

// The order of the codes counts, since the result is compared as a whole: "A" then "B" gives
// "A+B", which a verdict written "B+A" does not match.
std::string joindre_codes(const std::vector<std::string>& codes) {
  std::string k;
  for (const std::string& c : codes) {
    if (!k.empty()) k.push_back('+');
    k += c;
  }
  return k;
}

}  // namespace

std::expected<void, std::string> VerdictManuel::valider() const {
  using Refus = std::unexpected<std::string>;
  // The pair holds views into valeur, not copies; they stay valid because valeur is untouched
  // during the call.
  const auto [code, surface] = std::visit(
      [](const auto& v) { return std::pair<std::string_view, std::string_view>(v.code, v.surface); }, valeur);
  if (vide(code)) return Refus("verdict sans code d'entité");
  if (vide(surface)) return Refus("verdict sans surface");
  return std::visit(
      Visiteur{
          [](const Bruit& v) -> std::expected<void, std::string> {
            if (vide(v.empreinte_contexte)) return Refus("verdict d'occurrence sans empreinte de contexte");
            return {};
          },
          [](const Identite& v) -> std::expected<void, std::string> {
            if (vide(v.empreinte_contexte)) return Refus("verdict d'occurrence sans empreinte de contexte");
            return {};
          },
          [](const FuiteAssumee& v) -> std::expected<void, std::string> {
            if (vide(v.empreinte_contexte)) return Refus("fuite assumée sans empreinte de contexte");
            if (vide(v.motif)) {
              return Refus(
                  "FUITE ASSUMÉE SANS MOTIF : une identité qui part en clair doit porter la raison écrite de "
                  "l'opérateur");
            }
            return {};
          },
          [](const BruitPartout&) -> std::expected<void, std::string> { return {}; },
      },
      valeur);
}

std::string empreinte_contexte(std::string_view contexte) {
  return ingestion::empreinte_sha256(contexte).substr(0, 16);
}

VerdictsAppliques appliquer_verdicts_et_confirmees(std::string_view texte, std::vector<ConstatScan> constats,
                                                   std::span<const VerdictManuel> verdicts) {
  VerdictsAppliques r;
  if (verdicts.empty()) {
    r.restants = std::move(constats);
    return r;
  }
  r.bilan.appliques.assign(verdicts.size(), false);
  const std::u32string caracteres = unicode::decoder_valide(texte);
  for (ConstatScan& constat : constats) {
    // Findings of this kind go back before any comparison, so no verdict can settle them.
    if (scan::est_motif(constat.type_constat)) {
      r.restants.push_back(std::move(constat));
      continue;
    }
    const auto [surface, contexte] = scan::lire_occurrence(caracteres, constat);
    const std::string empreinte = empreinte_contexte(contexte);
    const std::string k = joindre_codes(constat.codes);
    // Le bruit partout ne règle jamais une forme réelle entière, sauf un
    // mot de personne isolé.
    const bool bruit_partout_admis = constat.type_constat != scan::TypeConstat::FormeComplete ||
                                     constat.variante == scan::VarianteIndexee::JetonDePersonne;
    // verdicts.size() stands for "none found". It also keeps the loop below going, so the first
    // match ends the search: if verdicts 0 and 2 both fit, only 0 is counted and marked as
    // applied.
    std::size_t retenu = verdicts.size();
    for (std::size_t i = 0; i < verdicts.size() && retenu == verdicts.size(); ++i) {
      const bool convient = std::visit(
          Visiteur{
              [&](const VerdictManuel::BruitPartout& v) {
                return v.code == k && v.surface == surface && bruit_partout_admis;
              },
              [&](const auto& v) {
                return v.code == k && v.surface == surface && v.empreinte_contexte == empreinte;
              },
          },
          verdicts[i].valeur);
      if (convient) retenu = i;
    }
    if (retenu == verdicts.size()) {
      r.restants.push_back(std::move(constat));
      continue;
    }
    r.bilan.appliques[retenu] = true;
    std::visit(Visiteur{
                   [&](const VerdictManuel::Bruit&) { ++r.bilan.bruit; },
                   [&](const VerdictManuel::BruitPartout&) { ++r.bilan.bruit_partout; },
                   [&](const VerdictManuel::Identite&) {
                     ++r.bilan.identite;
                     // Only this branch keeps the finding itself; after the other three it appears
                     // in neither list.
                     r.confirmees.push_back(constat);
                   },
                   [&](const VerdictManuel::FuiteAssumee&) { ++r.bilan.fuite_assumee; },
               },
               verdicts[retenu].valeur);
  }
  return r;
}

std::pair<std::vector<ConstatScan>, BilanVerdictsManuels> appliquer_verdicts(
    std::string_view texte, std::vector<ConstatScan> constats, std::span<const VerdictManuel> verdicts) {
  VerdictsAppliques r = appliquer_verdicts_et_confirmees(texte, std::move(constats), verdicts);
  for (ConstatScan& c : r.confirmees) r.restants.push_back(std::move(c));
  return {std::move(r.restants), std::move(r.bilan)};
}

}  // namespace pseudonymisation::verdicts_manuels
