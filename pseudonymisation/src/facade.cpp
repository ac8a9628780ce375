/*
 * Builds a correspondence table from entered identities, carries it through human review, and
 * hands validated tables to the sending and restoring modules. Preparation derives seed and date
 * shift from the file identifier, draws pseudonyms, checks the draw, and only then touches the
 * path and the key. During review, decisions change the table and a separate list of derogations
 * in memory; that list is copied into the table whenever it is written. Attestation validates,
 * obtains the key and saves, in that order, before yielding a TableValidee. The sending functions
 * then pass on that object's derogations together with the table.
 */
#include "facade.hpp"

#include <algorithm>
#include <system_error>

#include "correspondance/conteneurs.hpp"
#include "correspondance/fournisseur_cle.hpp"
#include "correspondance/tirage.hpp"
#include "ingestion/empreinte.hpp"
#include "unicode.hpp"

namespace pseudonymisation::facade {

namespace fs = std::filesystem;
using modele::EntreeCorrespondance;
using modele::TableCorrespondance;

namespace {

// Seul « introuvable » laisse le chemin libre : un chemin qu'on ne peut pas
// examiner peut cacher la seule table qui permette de rendre les vrais noms.
Resultat<void> exiger_chemin_libre(const fs::path& chemin) {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is missing still counts as
  // something occupying the path.
  const fs::file_status etat = fs::symlink_status(chemin, ec);
  // Tested before ec, because a standard library may also set ec for a missing path; the other
  // order could refuse a path that is free.
  if (etat.type() == fs::file_type::not_found) return {};
  if (ec) {
    return echec(Erreur::chiffrement(
        "le chemin de la table « " + chemin.string() + " » ne peut pas être examiné (" + ec.message() +
        ") : une table existante s'y trouve peut-être, et la remplacer ferait perdre les vrais noms des "
        "documents déjà traités. Vérifier les droits du dossier, ou choisir un autre chemin."));
  }
  return echec(Erreur::chiffrement(
      "une table existe déjà en « " + chemin.string() +
      " » : la refabriquer remapperait les identités et rendrait illisibles les documents déjà traités. Charger "
      "la table existante (`charger_table`) et la reprendre par la relecture, ou choisir un autre chemin."));
}

Resultat<void> sauvegarder_sous_cle_du_dossier(const fs::path& chemin, const TableCorrespondance& table,
                                               std::string_view dossier, Progression& progression) {
  auto cle = correspondance::cle_du_dossier_annoncee(dossier, progression);
  if (!cle) return echec(std::move(cle.error()));
  return correspondance::sauvegarder_table(chemin, table, *cle);
}

// Morceaux d'une forme entre les caractères qui ne sont ni lettres ni
// chiffres, en minuscules (les accents restent).
std::vector<std::u32string> jetons_de_forme(std::string_view forme) {
  // "Val d'OR" gives val, d, or: the space and the apostrophe each close a token. A form made only
  // of separators gives an empty list, which callers must filter out before comparing.
  std::vector<std::u32string> jetons;
  std::u32string courant;
  for (char32_t c : unicode::decoder_valide(forme)) {
    if (unicode::est_alphanumerique(c)) {
      courant.push_back(c);
    } else if (!courant.empty()) {
      jetons.push_back(std::move(courant));
      // A moved-from string has an unspecified value; clearing it guarantees that the next token
      // starts empty.
      courant.clear();
    }
  }
  if (!courant.empty()) jetons.push_back(std::move(courant));
  for (std::u32string& j : jetons) {
    std::u32string bas;
    for (char32_t c : j) bas += unicode::minuscule_complete(c);
    j = std::move(bas);
  }
  return jetons;
}

// Tests inclusion without regard to order or repetition. An empty first list would be included in
// anything.
bool contient_tous(const std::vector<std::u32string>& petits, const std::vector<std::u32string>& grands) {
  return std::ranges::all_of(petits, [&](const std::u32string& j) { return std::ranges::find(grands, j) != grands.end(); });
}

// Both lists must be non-empty, since back() is called on them. Two forms are close when the
// tokens of the shorter all occur in the longer, as with {durand} and {paul, durand}, or when they
// share a last token of at least four code points. Identical lists skip the first rule and depend
// on the second: two {roy} are not close, two {durand} are.
bool jetons_proches(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
  const bool inclus = a.size() <= b.size() ? contient_tous(a, b) : contient_tous(b, a);
  if (inclus && a != b) return true;
  return a.back() == b.back() && a.back().size() >= 4;
}

}  // namespace

std::uint64_t graine_du_dossier(std::string_view dossier) {
  const std::string empreinte = ingestion::empreinte_sha256(dossier);
  std::uint64_t graine = 0;
  for (std::size_t i = 0; i < 16; ++i) {
    const char c = empreinte[i];
    // Expects lowercase hexadecimal: 'c' gives 99 - 97 + 10 = 12. Sixteen digits of four bits fill
    // the 64-bit seed exactly, so no shift loses a digit.
    const unsigned chiffre = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
    graine = (graine << 4) | chiffre;
  }
  return graine;
}

std::int64_t decalage_des_dates(std::uint64_t graine) {
  // The remainder runs from 0 to 135, so the shift is between 30 and 165 days either way and never
  // zero. Seed 200 gives 30 + 64 = 94 with bit 128 set, hence +94; seed 5 gives 35 with the bit
  // clear, hence -35.
  const auto ecart = static_cast<std::int64_t>(30 + graine % 136);
  return (graine & 128) != 0 ? ecart : -ecart;
}

// Meant for a report that est_sain() has rejected. Zero counters are left out and the others
// joined with " · ", so two collisions and one duplicated code give two parts in that order.
Erreur refus_de_controle(const correspondance::RapportTirage& rapport, bool reprise) {
  std::string parties;
  const auto ajouter = [&](std::uint32_t compte, std::string_view texte) {
    if (compte == 0) return;
    if (!parties.empty()) parties += " · ";
    parties += std::to_string(compte);
    parties += texte;
  };
  ajouter(rapport.collisions, " collision(s) entre un pseudonyme et une forme réelle du dossier");
  ajouter(rapport.pseudonymes_dupliques, " pseudonyme(s) dupliqué(s)");
  ajouter(rapport.sans_pseudonyme, " entrée(s) sans pseudonyme");
  ajouter(rapport.codes_dupliques,
          " code(s) employé(s) par PLUSIEURS saisies — deux identités confondues sous un même code");
  std::string_view remede;
  // One remedy is chosen, by priority. A resumed table comes first, since its draw is not redone
  // here; duplicated codes come next, because they originate in the input and a new seed would
  // leave them in place, even when collisions are reported too.
  if (reprise) {
    remede =
        "cette table chiffrée a été tirée ailleurs et son tirage n'est pas sain : la refaire depuis la saisie "
        "(`preparer_table`, sur un chemin neuf) — la reprise ne peut pas la réparer";
  } else if (rapport.codes_dupliques != 0) {
    remede = "corriger les codes en double dans la saisie : changer l'identifiant de dossier n'y changerait rien";
  } else {
    remede = "changer l'identifiant de dossier (il fixe la graine du tirage) et relancer";
  }
  return Erreur::tirage_impossible("table refusée : " + parties + ". Remède : " + std::string(remede) + ".");
}

std::vector<AlerteProche> alertes_entites_proches(std::span<const EntreeCorrespondance> entrees) {
  // Indexed like entrees. Tokens are computed once per form, so the pairwise loops below only
  // compare them.
  std::vector<std::vector<std::vector<std::u32string>>> jetons(entrees.size());
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    for (const std::string& forme : entrees[i].formes_reelles) {
      auto j = jetons_de_forme(forme);
      // Dropping empty lists here is what lets jetons_proches call back() without a check.
      if (!j.empty()) jetons[i].push_back(std::move(j));
    }
  }
  std::vector<AlerteProche> alertes;
  for (std::size_t a = 0; a < entrees.size(); ++a) {
    // Starting at a + 1 visits each pair once and never compares an entry with itself; the codes
    // in an alert therefore follow table order.
    for (std::size_t b = a + 1; b < entrees.size(); ++b) {
      if (entrees[a].categorie != entrees[b].categorie) continue;
      bool proche = false;
      for (const auto& fa : jetons[a]) {
        for (const auto& fb : jetons[b]) {
          if (jetons_proches(fa, fb)) {
            proche = true;
            break;
          }
        }
        // Leaves the outer loop over forms as well, so a pair yields at most one alert however
        // many of its forms match.
        if (proche) break;
      }
      if (proche) alertes.emplace_back(entrees[a].code, entrees[b].code);
    }
  }
  return alertes;
}

gazetteer::SeuilsGazetteer seuils_par_defaut() { return gazetteer::SeuilsGazetteer{}; }

envoi::ResultatEnvoi traiter_arbitre(DepotHote& depot, const TableValidee& table, std::string_view document_id,
                                     std::string_view fournisseur, const envoi::ContexteEnvoi& contexte,
                                     Progression& progression, const envoi::ReglagesTraitement& reglages) {
  // Derogations come from the TableValidee accessor, so a caller cannot supply a different list
  // for this document.
  return envoi::preparer_envoi_arbitre(depot, table, document_id, fournisseur, table.derogations(),
                                       seuils_par_defaut(), contexte, progression, reglages);
}

std::expected<envoi::PreparationEnChaine, envoi::EchecEnvoi> substituer_pour_lot(
    const TableValidee& table, std::string texte, std::vector<modele::SegmentSource> segments,
    std::string_view fournisseur, const envoi::ContexteEnvoi& contexte, envoi::RecherchesGardees& recherches,
    Progression& progression, const envoi::ReglagesTraitement& reglages) {
  // The text and segments are received by value and moved on, which spares a copy when the caller
  // gives them up.
  return envoi::PreparationEnChaine::substituer(table, std::move(texte), std::move(segments), fournisseur,
                                                table.derogations(), contexte, recherches, progression, reglages);
}

std::vector<envoi::ResultatEnvoi> traiter_arbitres(DepotHote& depot, const TableValidee& table,
                                                   std::span<const std::string> documents,
                                                   std::string_view fournisseur, const envoi::ContexteEnvoi& contexte,
                                                   Progression& progression,
                                                   const envoi::ReglagesTraitement& reglages) {
  return envoi::preparer_envois_arbitres(depot, table, documents, fournisseur, table.derogations(),
                                         seuils_par_defaut(), contexte, progression, reglages);
}

depseudonymisation::DocumentEnClair rendre_avec_paires(std::string_view texte, const TableCorrespondance& table,
                                                       std::span<const remplacement::PaireReversible> paires) {
  return depseudonymisation::document_en_clair_avec_paires(texte, table, paires);
}

depseudonymisation::DocumentEnClair rendre_avec_paires(
    std::string_view texte, const TableCorrespondance& table,
    std::span<const remplacement::PaireReversible> paires_du_document,
    std::span<const remplacement::PaireReversible> paires_du_dossier) {
  // La première paire donnée pour un substitut l'emporte.
  return depseudonymisation::RenduDuDossier(table, paires_du_dossier).rendre(texte, paires_du_document);
}

Resultat<TablePreparee> preparer_table(std::string_view dossier, std::span<const EntreeSaisie> saisies,
                                       modele::ModeSubstituts mode, const fs::path& chemin,
                                       Progression& progression,
                                       std::shared_ptr<const correspondance::MotsDuDossier> mots) {
  TableCorrespondance table;
  table.version = 1;
  table.dossier = std::string(dossier);
  table.graine = graine_du_dossier(dossier);
  table.mode = mode;
  table.decalage_dates_jours = decalage_des_dates(table.graine);
  table.entrees.reserve(saisies.size());
  for (const EntreeSaisie& s : saisies) {
    EntreeCorrespondance e;
    e.code = s.code;
    e.categorie = s.categorie;
    e.genre = s.genre;
    e.secteur = s.secteur;
    e.formes_reelles = s.formes;
    e.formes_douteuses = s.formes_douteuses;
    table.entrees.push_back(std::move(e));
  }
  // Contested forms must be settled before the draw and the check, which both work on the table as
  // this step leaves it. The returned groups of codes are kept for the reviewer.
  std::vector<std::vector<std::string>> conflits = correspondance::resoudre_injectivite(table);
  if (auto tirage = correspondance::tirer_pseudonymes(table, mots); !tirage) return echec(std::move(tirage.error()));
  if (const auto rapport = correspondance::controler_tirage(table); !rapport.est_sain()) {
    return echec(refus_de_controle(rapport, false));
  }
  // Checked after the draw has been accepted and before the key is requested, so an occupied path
  // costs the user no key prompt and leaves the existing file untouched.
  if (auto libre = exiger_chemin_libre(chemin); !libre) return echec(std::move(libre.error()));
  if (auto ecrite = sauvegarder_sous_cle_du_dossier(chemin, table, dossier, progression); !ecrite) {
    return echec(std::move(ecrite.error()));
  }
  TablePreparee preparee;
  // Must precede the move of table on the next line, after which its entries can no longer be
  // read.
  preparee.alertes_proches = alertes_entites_proches(table.entrees);
  preparee.table = std::move(table);
  preparee.conflits = std::move(conflits);
  preparee.dossier = std::string(dossier);
  preparee.chemin = chemin;
  preparee.mots_du_dossier = std::move(mots);
  return preparee;
}

Resultat<void> TablePreparee::decider(DepotHote& depot, const DecisionRelecture& decision) {
  // Attestation must consume the whole TablePreparee and save it, which this in-memory path does
  // not do. Other decisions may alter both table and derogations; they reach the disk only through
  // persister or attester_relecture.
  if (std::holds_alternative<DecisionRelecture::Attester>(decision.valeur)) {
    return echec(Erreur::decision_invalide(
        "l'attestation de relecture ne passe pas par `decider` : elle a son entrée, `attester_relecture`, qui "
        "seule persiste la preuve"));
  }
  return relecture::appliquer_decision(depot, table, decision, derogations, mots_du_dossier);
}

Resultat<void> TablePreparee::persister(Progression& progression) const {
  // The method is const, so the current derogations go into a copy and the member table keeps its
  // own list. exiger_chemin_libre is not called: the path normally already holds this table's
  // earlier file, which that check would refuse.
  TableCorrespondance copie = table;
  copie.derogations = derogations;
  return sauvegarder_sous_cle_du_dossier(chemin, copie, dossier, progression);
}

Resultat<TablePreparee> TablePreparee::reprendre_pour_relecture(TableCorrespondance table, std::string dossier,
                                                                fs::path chemin) {
  // The same check as in preparer_table, but passing true selects the remedy for a table drawn
  // elsewhere.
  if (const auto rapport = correspondance::controler_tirage(table); !rapport.est_sain()) {
    return echec(refus_de_controle(rapport, true));
  }
  TablePreparee preparee;
  // Seeds the review list from the table before it is moved. Without this, the next write would
  // replace the stored derogations with an empty list. conflits and mots_du_dossier stay empty, so
  // later decisions run with a null word set.
  preparee.derogations = table.derogations;
  preparee.alertes_proches = alertes_entites_proches(table.entrees);
  preparee.table = std::move(table);
  preparee.dossier = std::move(dossier);
  preparee.chemin = std::move(chemin);
  return preparee;
}

// Takes the preparation by value and gives it back inside AttestationRefusee on failure, so the
// reviewer's decisions are not lost and the attestation can be tried again.
std::expected<TableValidee, AttestationRefusee> TablePreparee::attester_relecture(TablePreparee preparee,
                                                                                  std::string_view horodatage,
                                                                                  Progression& progression) {
  // Done before validation, so that the table being validated carries the same derogations as the
  // one saved.
  preparee.table.derogations = preparee.derogations;
  if (auto validee = relecture::valider_table(preparee.table, horodatage); !validee) {
    return std::unexpected(AttestationRefusee{std::move(preparee), std::move(validee.error())});
  }
  auto cle = correspondance::cle_du_dossier_annoncee(preparee.dossier, progression);
  if (!cle) {
    // The table was already marked validated in memory. The mark is withdrawn before the table
    // goes back, otherwise it would look attested although it was never saved; the failed save
    // below does the same.
    preparee.table.invalider_validation();
    return std::unexpected(AttestationRefusee{std::move(preparee), std::move(cle.error())});
  }
  if (auto ecrite = correspondance::sauvegarder_table(preparee.chemin, preparee.table, *cle); !ecrite) {
    preparee.table.invalider_validation();
    return std::unexpected(AttestationRefusee{std::move(preparee), std::move(ecrite.error())});
  }
  // Reached only once the save has succeeded. The constructor is private, and friendship gives
  // this method access to it.
  return TableValidee(std::move(preparee.table), std::move(preparee.derogations));
}

Resultat<TableValidee> TableValidee::depuis_table_chargee(TableCorrespondance table) {
  if (!table.validee_le) {
    return echec(Erreur::envoi_bloque(
        "table de correspondance non validée par la relecture humaine : la façade exige la relecture attestée "
        "(A3) avant toute pseudonymisation"));
  }
  // Copied in its own statement because the order in which arguments are evaluated is unspecified:
  // reading the list in the same call that moves table could find it already emptied.
  std::vector<modele::DerogationSegment> derogations = table.derogations;
  return TableValidee(std::move(table), std::move(derogations));
}

}  // namespace pseudonymisation::facade
