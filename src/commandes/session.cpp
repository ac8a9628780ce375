// Les commandes de la session : l'état des écrans, la reprise après un
// redémarrage, la source, la clé, et le dossier des copies.
#include <system_error>
#include <utility>

#include "commandes.hpp"
#include "lien.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/correspondance/conteneurs.hpp"
#include "pseudonymisation/src/unicode.hpp"

namespace application::commandes {

namespace facade = pseudonymisation::facade;
namespace unicode = pseudonymisation::unicode;

namespace {

using paquet::texte_de;
using paquet::pour_message;

using pseudonymisation::unicode::rogne;

// True only when the path leads to something that exists. Symbolic links are followed, so a link
// whose target is gone counts as absent. The error-code overload reports a refused lookup as false
// instead of throwing. `etat` is filled before the verdict, so it means something only when the
// answer is true.
bool metadonnees_lisibles(const fs::path& chemin, fs::file_status* etat = nullptr) {
  std::error_code ec;
  const fs::file_status lu = fs::status(chemin, ec);
  if (etat) *etat = lu;
  return !ec && fs::exists(lu);
}

// A confirmed table gives only its entries: the two empty lists stand where zozuda_reprendre
// passes the close alerts and conflicts of a prepared table, and the final true marks the view as
// attested.
vues::VueRelecture vue_attestee(const facade::TableValidee& table) {
  return vue_depuis_table(table.table().entrees, {}, {}, true);
}

}  // namespace

// Takes the session itself, not the shared state, so the caller must already hold the lock, as
// zozuda_etat does.
vues::EtatEcran etat_ecran(const EtatHote& session) {
  vues::EtatEcran etat;
  etat.chemin_source = session.chemin_source ? std::optional(texte_de(*session.chemin_source)) : std::nullopt;
  // A key made only of blanks is not ready: it is empty once trimmed.
  etat.phrase_prete = session.phrase && !unicode::rogner(*session.phrase).empty();
  etat.indice = session.chemin_table_paquet ? paquet::lire_indice(*session.chemin_table_paquet) : std::nullopt;
  etat.chemin_copies = chemin_copies_etat(session);
  // The confirmed table is tested first and wins over a prepared one: with both the screen is
  // "residus", with only a prepared one "relecture", with neither "corpus".
  etat.ecran = session.table_validee ? "residus" : session.table_preparee ? "relecture" : "corpus";
  etat.attestee = session.table_validee.has_value();
  return etat;
}

// The lock lasts for the whole reading, so the fields of the view all describe the same moment.
vues::EtatEcran zozuda_etat(const EtatPartage& etat) {
  auto session = etat.verrouiller();
  return etat_ecran(*session);
}

// Three outcomes: a view when a table is in memory, an empty optional when there is nothing to
// resume, an error when the link or the session table cannot be handled.
Issue<std::optional<vues::VueRelecture>> zozuda_reprendre(const HoteApp& hote, const EtatPartage& etat) {
  auto lu = lien::lire(hote);
  if (!lu) return std::unexpected(std::move(lu.error()));
  auto session = etat.verrouiller();
  if (*lu) {
    // The stored link only fills gaps: a path already set since the launch wins over the one from
    // the earlier run.
    if (!session->chemin_source) session->chemin_source = (*lu)->chemin_source;
    if (!session->chemin_table_paquet) session->chemin_table_paquet = (*lu)->chemin_table_paquet;
  }
  if (session->table_validee) return completer_vue(*session, vue_attestee(*session->table_validee));
  if (session->table_preparee) {
    const facade::TablePreparee& t = *session->table_preparee;
    return completer_vue(*session, vue_depuis_table(t.table.entrees, t.alertes_proches, t.conflits, false));
  }
  // Rien en mémoire : la table de session d'un lancement précédent ne
  // s'ouvre plus sous la nouvelle clé.
  auto chemin = chemin_table(hote);
  if (!chemin) return std::unexpected(std::move(chemin.error()));
  // Reached only when neither table is in memory, so no list in use loses its session table. A
  // failed removal is returned as an error instead of passing for an empty session.
  if (auto oubli = oublier_scratch(*chemin); !oubli) return std::unexpected(std::move(oubli.error()));
  return std::optional<vues::VueRelecture>{};
}

Issue<std::string> zozuda_poser_source(const HoteApp& hote, const EtatPartage& etat, std::string_view chemin) {
  const std::string rogne_chemin = rogne(chemin);
  if (rogne_chemin.empty()) return std::unexpected(std::string("désignez le fichier ou le dossier."));
  const fs::path source(rogne_chemin);
  fs::file_status statut;
  // The status read here is used again below to tell a file from a folder.
  if (!metadonnees_lisibles(source, &statut)) return std::unexpected("chemin introuvable : " + rogne_chemin);

  // Held from the check to the assignment, so a list cannot be confirmed between the two.
  auto session = etat.verrouiller();
  // Un autre fichier ne remplace pas la source d'une liste confirmée : ses
  // copies iraient ailleurs que dans le dossier de cette liste. On le dit
  // plutôt que de répondre un succès qui ne change rien.
  if (session->table_validee && session->chemin_source && fs::is_regular_file(statut) &&
      *session->chemin_source != source) {
    return std::unexpected("la liste confirmée vaut pour « " + pour_message(*session->chemin_source) +
                           " » : la source reste celle-là.");
  }
  // A folder gets here even with a confirmed list, and so does the same path given again. With
  // /a/x.txt confirmed, /a/y.txt is refused but /a is accepted. Paths are compared as written, not
  // resolved on disk.
  session->chemin_source = source;
  if (auto lien = session->persister_lien(hote); !lien) return std::unexpected(std::move(lien.error()));
  return texte_de(source);
}

Issue<void> zozuda_poser_phrase(const EtatPartage& etat, std::string_view phrase) {
  if (pseudonymisation::correspondance::phrase_absente(phrase)) {
    return std::unexpected(std::string("indiquez la clé de restitution."));
  }
  // The absence test works on the raw key, but the trimmed form is the one tried on the table and
  // kept.
  const std::string cle = rogne(phrase);
  auto session = etat.verrouiller();
  if (session->chemin_table_paquet) {
    // L'ouverture prouve la clé ; la table lue n'est pas gardée.
    if (auto table = paquet::lire_table_paquet(*session->chemin_table_paquet, cle); !table) {
      return std::unexpected(std::move(table.error()));
    }
  }
  // A key that fails to open the linked table returns earlier and leaves the former key in place.
  // With no linked table, the key is stored without proof.
  session->phrase = cle;
  return {};
}

// Whatever can fail in finding, opening or validating the table comes before the lock, so a wrong
// key or a damaged table leaves the current session as it was.
Issue<vues::VueRelecture> zozuda_charger_paquet(const HoteApp& hote, const EtatPartage& etat, std::string_view chemin,
                                                std::string_view phrase) {
  const std::string rogne_chemin = rogne(chemin);
  if (rogne_chemin.empty()) return std::unexpected(std::string("désignez le fichier ou le dossier de l’étape 1."));
  const fs::path source(rogne_chemin);
  auto chemin_table_paquet = paquet::trouver_table_paquet(source);
  if (!chemin_table_paquet) return std::unexpected(std::move(chemin_table_paquet.error()));
  auto table = paquet::lire_table_paquet(*chemin_table_paquet, phrase);
  if (!table) return std::unexpected(std::move(table.error()));
  auto validee = facade::TableValidee::depuis_table_chargee(std::move(*table));
  if (!validee) return std::unexpected(validee.error().affichage());
  // Built now because `validee` is moved into the session further down.
  auto vue = vue_attestee(*validee);

  auto session = etat.verrouiller();
  // Ce qu'un programme tué a laissé caché dans le dossier part dès qu'on le rouvre.
  paquet::retirer_temporaires_laisses(chemin_table_paquet->parent_path());
  // The prepared table goes first, so the session holds only the confirmed one. Source, key and
  // table path are then replaced under the same lock, because the key only makes sense with the
  // table it opened.
  session->table_preparee.reset();
  session->poser_validee(std::move(*validee));
  session->chemin_source = source;
  session->phrase = rogne(phrase);
  // Moved only now: the cleanup above still needed its parent folder.
  session->chemin_table_paquet = std::move(*chemin_table_paquet);
  session->reset_lot();
  if (auto lien = session->persister_lien(hote); !lien) return std::unexpected(std::move(lien.error()));
  return completer_vue(*session, std::move(vue));
}

// An empty path and a place without a table both give an empty optional, not an error; only a
// failed search is an error. No key is needed.
Issue<std::optional<std::string>> zozuda_lire_indice(std::string_view chemin) {
  const std::string rogne_chemin = rogne(chemin);
  if (rogne_chemin.empty()) return std::optional<std::string>{};
  auto table = paquet::table_si_presente(fs::path(rogne_chemin));
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return std::optional<std::string>{};
  return paquet::lire_indice(**table);
}

Issue<bool> zozuda_source_a_une_table(std::string_view chemin) {
  const std::string rogne_chemin = rogne(chemin);
  if (rogne_chemin.empty()) return false;
  auto table = paquet::table_si_presente(fs::path(rogne_chemin));
  if (!table) return std::unexpected(std::move(table.error()));
  return table->has_value();
}

// False means that nothing was linked and the session is unchanged: no source, no table beside it,
// or a key that does not open it.
Issue<bool> zozuda_lier_paquet_du_dossier(const EtatPartage& etat) {
  auto session = etat.verrouiller();
  if (!session->chemin_source) return false;
  auto table = paquet::table_si_presente(*session->chemin_source);
  if (!table) return std::unexpected(std::move(table.error()));
  if (!*table) return false;
  // Une table que la clé de la session n'ouvre pas n'est pas liée : la
  // clé et la table du dossier des copies vont toujours ensemble.
  if (session->phrase && !paquet::lire_table_paquet(**table, *session->phrase)) return false;
  // With no key in the session yet, the table is linked unopened, and zozuda_poser_phrase will try
  // the key on it when it arrives.
  session->chemin_table_paquet = std::move(**table);
  return true;
}

}  // namespace application::commandes
