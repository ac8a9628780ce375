/*
 * Decides whether a text may be sent, from the findings of the residual scan and the state of the
 * correspondence table. Arbitration comes first: uncertain findings go to the judge in one batch,
 * those it finds ordinary are removed, and a tally records how the pass went. The final verdict
 * then checks the table's validation and fingerprint, and refuses if any finding remains. The
 * tally never turns a refusal into a success; it only changes the wording of the refusal, so that
 * the operator knows whether the arbitration can be relied on.
 */
#include "scan/verdict.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "unicode.hpp"

namespace pseudonymisation::scan {

// Direct identifiers such as a phone number or an IBAN fall into the default case and stay with no
// judge consulted; a complete form can be submitted only while it is marked doubtful.
bool est_arbitrable(const ConstatScan& constat) {
  switch (constat.type_constat) {
    case TypeConstat::JetonContenant:
    case TypeConstat::SousChaineBrute:
      return true;
    case TypeConstat::FormeComplete:
      return constat.douteuse;
    default:
      return false;
  }
}

std::optional<std::string> BilanArbitrageConstats::pourquoi_non_concluante() const {
  if (destination_refusee) {
    return "le juge fourni pour les constats ne déclare pas la destination des surfaces réelles qu'il reçoit "
           "(poste local ou endpoint déclaré par l'opérateur) — aucun constat n'a été soumis";
  }
  if (juge_des_mentions) {
    return "le juge fourni pour les constats est configuré pour les MENTIONS (texte source), pas pour les "
           "constats du scan (texte déjà pseudonymisé) — aucun constat n'a été soumis";
  }
  // A single readable verdict is enough to make the pass conclusive: 3 submitted with 2 unreadable
  // gives no reason, 3 with 3 unreadable does. With nothing submitted the test is false as well.
  if (soumis > 0 && sans_verdict == soumis) {
    return "les " + std::to_string(soumis) +
           " constat(s) soumis sont tous revenus sans verdict lisible (juge injoignable, réponse illisible, ou "
           "budget de jetons épuisé)";
  }
  return std::nullopt;
}

std::pair<std::vector<ConstatScan>, BilanArbitrageConstats> arbitrer_constats(
    std::string_view texte, std::vector<ConstatScan> constats, const arbitre::ArbitreContextuel* juge) {
  BilanArbitrageConstats bilan;
  // Holds indices into constats, so the k-th passage and the k-th verdict both refer to
  // constats[arbitrables[k]].
  std::vector<std::size_t> arbitrables;
  for (std::size_t i = 0; i < constats.size(); ++i) {
    if (est_arbitrable(constats[i])) arbitrables.push_back(i);
    else ++bilan.non_arbitrables;
  }
  if (juge == nullptr) return {std::move(constats), bilan};
  // This check and the next come before any passage is built, so a refused judge receives no real
  // surface. Each early return hands back the findings untouched.
  if (!arbitre::refuser_destination_non_declaree("constats", *juge)) {
    bilan.destination_refusee = true;
    return {std::move(constats), bilan};
  }
  // Toute valeur non nulle se lit « constats ».
  if (static_cast<std::uint8_t>(juge->sujet()) == static_cast<std::uint8_t>(arbitre::SujetArbitrage::Mentions)) {
    bilan.juge_des_mentions = true;
    return {std::move(constats), bilan};
  }
  // Nothing to ask: submitted stays at zero, which later reads as no reason for doubt rather than
  // as a failed pass.
  if (arbitrables.empty()) return {std::move(constats), bilan};

  // Findings are positioned in characters, not bytes, so the text is decoded once for the whole
  // batch.
  const std::u32string caracteres = unicode::decoder_valide(texte);
  std::vector<arbitre::PassageArbitre> passages;
  passages.reserve(arbitrables.size());
  for (std::size_t i : arbitrables) passages.push_back(lire_occurrence(caracteres, constats[i]));
  juge->declarer_avancement(1, 1);
  const std::vector<arbitre::VerdictArbitre> verdicts = juge->arbitrer_lot(passages);

  bilan.soumis = passages.size();
  // Verdicts are matched to passages by rank alone. If the counts differ no pairing can be relied
  // on, so everything is kept and counted as without verdict, which makes the pass inconclusive.
  if (verdicts.size() != passages.size()) {
    bilan.maintenus = passages.size();
    bilan.sans_verdict = passages.size();
    return {std::move(constats), bilan};
  }
  std::vector<bool> ecarte(constats.size(), false);
  for (std::size_t k = 0; k < verdicts.size(); ++k) {
    const auto v = static_cast<std::uint8_t>(verdicts[k]);
    // Contenu is the only value that removes a finding. Nom keeps it, and any other value also
    // keeps it but is counted as unreadable.
    if (v == static_cast<std::uint8_t>(arbitre::VerdictArbitre::Contenu)) {
      ecarte[arbitrables[k]] = true;
      ++bilan.ecartes;
    } else {
      ++bilan.maintenus;
      if (v != static_cast<std::uint8_t>(arbitre::VerdictArbitre::Nom)) ++bilan.sans_verdict;
    }
  }
  std::vector<ConstatScan> gardes;
  // The indices in arbitrables are distinct, so ecartes equals the number of flags set and the
  // subtraction cannot go below zero.
  gardes.reserve(constats.size() - bilan.ecartes);
  for (std::size_t i = 0; i < constats.size(); ++i) {
    if (!ecarte[i]) gardes.push_back(std::move(constats[i]));
  }
  return {std::move(gardes), bilan};
}

namespace {

// The fingerprint passed in must have been computed from the table's present content, since it is
// the only means here of noticing a change made after validation. Both optional fields are tested
// before the stored fingerprint is read.
Resultat<void> verdict_table_d_empreinte(const modele::TableCorrespondance& table, std::string_view empreinte) {
  if (!table.validee_le) return echec(Erreur::envoi_bloque("table de correspondance non validée par la relecture humaine"));
  if (!table.validee_empreinte) {
    return echec(Erreur::envoi_bloque(
        "table validée sans empreinte de validation (validation antérieure à la correction du 2026-08-24) : "
        "re-valider la table par la relecture avant tout envoi"));
  }
  if (empreinte != *table.validee_empreinte) {
    return echec(Erreur::envoi_bloque(
        "le contenu de la table a été modifié depuis sa validation (empreinte différente) : la relecture humaine "
        "n'a pas vu l'état courant — re-valider avant tout envoi"));
  }
  return {};
}

}  // namespace

Resultat<void> verdict_table(const modele::TableCorrespondance& table) {
  return verdict_table_d_empreinte(table, table.empreinte_pour_validation());
}

namespace {

// Groups the findings by kind, origin and length, then joins the groups into one line. Two whole
// forms of 6 characters with codes A and B give "2 forme complète [forme entière, 6 car.] (A B)".
// The ordered map and sets make the text independent of the order of the findings.
std::string etat_du_scan(std::span<const ConstatScan> constats) {
  struct Groupe {
    std::size_t nombre = 0;
    std::set<std::string> codes;
  };
  // Clés : libellé d'espèce, libellé d'origine (comparés en octets), puis
  // nombre de caractères.
  std::map<std::tuple<std::string_view, std::string_view, std::size_t>, Groupe> groupes;
  for (const ConstatScan& c : constats) {
    // A finding without a length is keyed under 0, and the bracketed part is then left out below.
    // The views used as keys point into constant tables, so they outlive the map.
    Groupe& g = groupes[{libelle_type_constat(c.type_constat), libelle_origine(c.variante), c.nb_caracteres.value_or(0)}];
    ++g.nombre;
    g.codes.insert(c.codes.begin(), c.codes.end());
  }
  std::string lignes;
  for (const auto& [cle, g] : groupes) {
    const auto& [espece, origine, nb] = cle;
    std::string codes;
    for (const std::string& code : g.codes) {
      if (!codes.empty()) codes.push_back(' ');
      codes += code;
    }
    if (!lignes.empty()) lignes += " ; ";
    lignes += std::to_string(g.nombre);
    lignes += ' ';
    lignes += espece;
    if (nb != 0) {
      lignes += " [";
      lignes += origine;
      lignes += ", " + std::to_string(nb) + " car.]";
    }
    lignes += " (" + codes + ")";
  }
  return std::to_string(constats.size()) + " occurrence(s) résiduelle(s) détectée(s) — " + lignes;
}

}  // namespace

Resultat<void> verdict_envoi(std::span<const ConstatScan> constats) {
  if (constats.empty()) return {};
  return echec(Erreur::envoi_bloque(etat_du_scan(constats)));
}

Resultat<void> verdict_envoi_arbitre(const modele::TableCorrespondance& table, std::span<const ConstatScan> constats,
                                     const BilanArbitrageConstats& bilan) {
  return verdict_envoi_arbitre(table, table.empreinte_pour_validation(), constats, bilan);
}

Resultat<void> verdict_envoi_arbitre(const modele::TableCorrespondance& table, std::string_view empreinte,
                                     std::span<const ConstatScan> constats, const BilanArbitrageConstats& bilan) {
  // The table is judged before the findings, so an unvalidated or modified table is refused even
  // when the scan found nothing.
  if (auto t = verdict_table_d_empreinte(table, empreinte); !t) return t;
  if (constats.empty()) return {};
  const std::string etat = etat_du_scan(constats);
  const std::optional<std::string> raison = bilan.pourquoi_non_concluante();
  // From here on the answer is a refusal in each case. Without a reason, which includes the case
  // of no judge at all, the plain state of the scan is enough.
  if (!raison) return echec(Erreur::envoi_bloque(etat));
  const bool forme_complete = std::any_of(constats.begin(), constats.end(), [](const ConstatScan& c) {
    return c.type_constat == TypeConstat::FormeComplete;
  });
  if (forme_complete) {
    return echec(Erreur::envoi_bloque(
        etat +
        "\n⚠ Ce refus porte au moins une `forme complète` — une identité présente TELLE QUELLE dans le texte "
        "sortant. Elle n'a jamais été soumise à aucun juge et ne dépend d'aucune panne : elle est réelle. (Par "
        "ailleurs, l'arbitrage des constats de bruit n'a pas eu lieu : " +
        *raison + " — d'autres constats peuvent donc être du bruit.)"));
  }
  return echec(Erreur::envoi_bloque(
      "⛔ L'ARBITRAGE DES CONSTATS N'A PAS EU LIEU : " + *raison +
      ". Ce refus ne dit donc RIEN de l'état du texte — corriger le juge et relancer avant d'en conclure quoi que "
      "ce soit. (État brut du scan : " +
      etat + ")"));
}

}  // namespace pseudonymisation::scan
