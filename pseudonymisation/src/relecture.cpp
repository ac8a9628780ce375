/*
 * Applies one human decision at a time to a correspondence table, to the segment depot or to a
 * list of pending derogations. Control enters through appliquer_decision, which dispatches on the
 * variant held by the decision; table edits are handed on to the correspondance functions, while
 * segment decisions first turn a document id and an ordre into a segment. Failures travel back as
 * error values, so a caller must check the result. Order matters between two decisions: a
 * derogation is accepted only once the segment's sensitivity carries the human-validation origin,
 * which confirming it sets.
 */
#include "relecture.hpp"

#include "correspondance/changements.hpp"
#include "remplacement.hpp"
#include "scan.hpp"
#include "unicode.hpp"

namespace pseudonymisation::relecture {

using modele::DerogationSegment;
using modele::EntreeCorrespondance;
using modele::TableCorrespondance;

namespace {

// Gathers the lambdas' call operators into one overload set, so std::visit picks the one matching
// the alternative held. An alternative that no lambda accepts is a compile error, not a silent
// no-op.
template <typename... F>
struct Visiteur : F... {
  using F::operator()...;
};

// Returns a pointer into table.entrees, or null when no entry has the code. Use it before any call
// that may add or remove entries.
EntreeCorrespondance* entree_de_code(TableCorrespondance& table, std::string_view code) {
  for (EntreeCorrespondance& e : table.entrees) {
    if (e.code == code) return &e;
  }
  return nullptr;
}

Erreur entree_inconnue(std::string_view code) {
  return Erreur::decision_invalide("entrée inconnue : " + std::string(code));
}

std::string coordonnees(std::string_view document_id, std::uint64_t ordre) {
  return std::string(document_id) + ", ordre " + std::to_string(ordre);
}

// Checks run from segment to reason, and the pending list is touched only after the last one
// passes, so a refusal adds nothing to it.
Resultat<void> deroger(const DepotHote& depot, const TableCorrespondance& table,
                       const DecisionRelecture::Deroger& d, std::vector<DerogationSegment>& en_attente) {
  auto segment = segment_par_coordonnees(depot, d.document_id, d.ordre);
  if (!segment) return echec(std::move(segment.error()));
  const std::string ou = coordonnees(d.document_id, d.ordre);
  if (segment->sensibilite != modele::Sensibilite::haute) {
    return echec(Erreur::decision_invalide("dérogation sur un segment non `haute` (" + ou + ")"));
  }
  // High sensitivity alone is not enough. A segment marked haute with another origin is refused
  // here; after ConfirmerSensibilite with haute, the same request gets past this test.
  if (segment->origine_sensibilite != modele::OrigineSensibilite::validation) {
    return echec(Erreur::decision_invalide(
        "dérogation refusée : la sensibilité du segment (" + ou +
        ") n'a pas été confirmée par validation humaine — la confirmer d'abord (décision confirmer_sensibilite)"));
  }
  // A reason made only of blanks trims to empty and is refused like a missing one.
  const std::string_view motif = unicode::rogner(d.motif);
  if (motif.empty()) return echec(Erreur::decision_invalide("dérogation sans motif (" + ou + ")"));
  // Le motif est consigné au journal des envois : il ne doit nommer personne.
  const scan::IndexScan index = scan::IndexScan::depuis_table(table);
  if (!index.scanner_avec_hotes(d.motif, nullptr).empty()) {
    return echec(Erreur::decision_invalide(
        "le motif de dérogation (" + ou +
        ") contient une forme réelle de la table ou un motif e-mail/téléphone — le reformuler sans nommer "
        "personne ni coordonnées"));
  }
  // The trimmed reason is a view into the decision, so it is copied into a string that can outlive
  // it.
  en_attente.push_back(DerogationSegment{segment->id, std::string(motif)});
  return {};
}

}  // namespace

// Scans the document's segments in order and returns the first whose ordre matches. The depot's
// own error is passed on unchanged; a document without that ordre gives segment_introuvable.
Resultat<modele::SegmentSource> segment_par_coordonnees(const DepotHote& depot, std::string_view document_id,
                                                        std::uint64_t ordre) {
  auto segments = depot.segments_du_document(document_id);
  if (!segments) return echec(std::move(segments.error()));
  for (modele::SegmentSource& s : *segments) {
    if (s.ordre == ordre) return std::move(s);
  }
  return echec(Erreur::segment_introuvable("document " + std::string(document_id) + ", ordre " +
                                           std::to_string(ordre)));
}

// Checks the date, then the codes, then that each entry has a pseudonym, and stops at the first
// failure. A table without entries passes the last check.
Resultat<void> valider_table(TableCorrespondance& table, std::string_view horodatage) {
  const std::string_view date = unicode::rogner(horodatage);
  if (date.empty()) return echec(Erreur::decision_invalide("validation sans horodatage"));
  if (auto codes = remplacement::valider_codes(table); !codes) return codes;
  for (const EntreeCorrespondance& e : table.entrees) {
    if (!e.pseudonyme) return echec(Erreur::zozudanyme_manquant(e.code));
  }
  // Both attestation fields are written only once nothing further can refuse, so a date never
  // stands without its matching fingerprint.
  table.validee_le = std::string(date);
  table.validee_empreinte = table.empreinte_pour_validation();
  return {};
}

Resultat<void> appliquer_decision(DepotHote& depot, TableCorrespondance& table, const DecisionRelecture& decision,
                                  std::vector<DerogationSegment>& derogations_en_attente,
                                  std::shared_ptr<const correspondance::MotsDuDossier> mots) {
  using D = DecisionRelecture;
  return std::visit(
      Visiteur{
          [&](const D::Retirer& d) -> Resultat<void> {
            table.invalider_validation();
            return correspondance::retirer_entree(table, d.code, mots);
          },
          [&](const D::Imposer& d) -> Resultat<void> {
            table.invalider_validation();
            return correspondance::imposer_pseudonyme(table, d.code, d.texte);
          },
          [&](const D::ChangerGenre& d) -> Resultat<void> {
            table.invalider_validation();
            EntreeCorrespondance* e = entree_de_code(table, d.code);
            if (!e) return echec(entree_inconnue(d.code));
            // The genre is stored before retirer_entree is called, so that call works on the
            // corrected entry.
            e->genre = d.genre;
            return correspondance::retirer_entree(table, d.code, mots);
          },
          [&](const D::ChangerSecteur& d) -> Resultat<void> {
            table.invalider_validation();
            EntreeCorrespondance* e = entree_de_code(table, d.code);
            if (!e) return echec(entree_inconnue(d.code));
            e->secteur = d.secteur;
            return correspondance::retirer_entree(table, d.code, mots);
          },
          [&](const D::TrancherForme& d) -> Resultat<void> {
            table.invalider_validation();
            return correspondance::trancher_forme(table, d.forme, d.code);
          },
          [&](const D::ConfirmerSensibilite& d) -> Resultat<void> {
            auto segment = segment_par_coordonnees(depot, d.document_id, d.ordre);
            if (!segment) return echec(std::move(segment.error()));
            // Recording the origin as validation is what later lets deroger accept this segment,
            // provided the confirmed level is haute.
            auto marque =
                depot.marquer_sensibilite_segment(segment->id, d.sensibilite, modele::OrigineSensibilite::validation);
            if (!marque) return echec(std::move(marque.error()));
            return {};
          },
          [&](const D::Deroger& d) -> Resultat<void> { return deroger(depot, table, d, derogations_en_attente); },
          [&](const D::Attester& d) -> Resultat<void> { return valider_table(table, d.horodatage); },
      },
      decision.valeur);
}

}  // namespace pseudonymisation::relecture
