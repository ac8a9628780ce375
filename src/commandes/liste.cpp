// Les commandes de la liste : préparer, re-tirer, imposer, confirmer ; et
// les vues qu'elles rendent.
#include <system_error>
#include <utility>

#include "commandes.hpp"
#include "coffre.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/ingestion/extraction.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "traitement/sources.hpp"

namespace application::commandes {

namespace modele = pseudonymisation::modele;
namespace facade = pseudonymisation::facade;
namespace relecture = pseudonymisation::relecture;
namespace unicode = pseudonymisation::unicode;

namespace {

using paquet::pour_message;
using paquet::texte_de;

using pseudonymisation::unicode::rogne;

// Quelque chose au chemin, lien cassé compris.
bool quelque_chose_a(const fs::path& chemin) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(chemin, ec));
}

// Les métadonnées se lisent (le lien suivi) : le chemin désigne quelque chose.
bool chemin_existe(const fs::path& chemin) {
  // Unlike the test above, a broken link gives false here: its target is what counts.
  std::error_code ec;
  return fs::exists(fs::status(chemin, ec));
}

// Les mots des sources de l'étape 1, qu'aucun faux nom ne sera : un faux
// prénom « Noël » rendrait « l'arbre de Noël » de la source en nom réel. Une
// source illisible n'en donne aucun ; le lot la nommera.
std::shared_ptr<const pseudonymisation::correspondance::MotsDuDossier> mots_des_sources(
    const std::optional<fs::path>& chemin) {
  // A null pointer means there are no words to avoid: no source chosen, a source that can't be
  // listed, or an empty listing. Otherwise the words of all the readable sources gather in one
  // set, which callers receive as read-only.
  if (!chemin) return nullptr;
  auto liste = traitement::lister_sources(*chemin);
  if (!liste || liste->sources.empty()) return nullptr;
  auto mots = std::make_shared<pseudonymisation::correspondance::MotsDuDossier>();
  for (const auto& extrait : pseudonymisation::ingestion::extraire_chemins(liste->sources, 0)) {
    if (extrait) pseudonymisation::correspondance::ajouter_mots_du_texte(*mots, extrait->texte);
  }
  return mots;
}

// Order and duplicates are kept: " Dupont ", "  ", "Dupont" gives "Dupont", "Dupont". A list of
// blanks comes back empty, which convertir_saisie refuses for the forms but accepts for the
// doubtful ones.
std::vector<std::string> formes_gardees(const std::vector<std::string>& formes) {
  std::vector<std::string> gardees;
  for (const std::string& forme : formes) {
    std::string r = rogne(forme);
    if (!r.empty()) gardees.push_back(std::move(r));
  }
  return gardees;
}

constexpr std::string_view kDejaConfirmee =
    "les faux noms sont déjà confirmés. Nouveau traitement pour en proposer d'autres.";

// Le cadre commun de re-tirer et imposer : la liste relue sort de la
// session, reçoit la décision, est réécrite, puis revient, même quand le
// moteur refuse.
Issue<vues::VueRelecture> decider(const EtatPartage& etat, std::string_view code, std::string_view code_blanc,
                                  const auto& faire_decision) {
  // The lock is held from the first check to the finished view, so no other command sees the
  // session while its list is out. The refusals before the move leave the session as it was.
  auto session = etat.verrouiller();
  const std::string rogne_code = rogne(code);
  if (rogne_code.empty()) return std::unexpected(std::string(code_blanc));
  if (session->table_validee) return std::unexpected(std::string(kDejaConfirmee));
  if (!session->table_preparee) return std::unexpected(std::string("aucune liste à relire."));
  // Moving out of an optional leaves it engaged with a moved-from table, hence the reset: absence
  // is what the other commands test.
  facade::TablePreparee table = std::move(*session->table_preparee);
  session->table_preparee.reset();
  pseudonymisation::Muette muette;
  auto decide = table.decider(*session->depot, relecture::DecisionRelecture{faire_decision(rogne_code)});
  // The table is written only if the decision was accepted. Both steps share one result, so a
  // single branch below puts the list back whichever of them refused.
  if (decide) decide = table.persister(muette);
  if (!decide) {
    session->table_preparee = std::move(table);
    return std::unexpected(decide.error().affichage());
  }
  auto vue = vue_depuis_table(table.table.entrees, table.alertes_proches, table.conflits, false);
  session->table_preparee = std::move(table);
  return completer_vue(*session, std::move(vue));
}

}  // namespace

std::expected<modele::Genre, std::string> genre_depuis(std::string_view mot) {
  if (mot == "feminin") return modele::Genre::Feminin;
  if (mot == "masculin") return modele::Genre::Masculin;
  if (mot == "inconnu") return modele::Genre::Inconnu;
  return std::unexpected("genre inconnu : " + std::string(mot));
}

// The checks run in a fixed order: code, forms, category, gender. For example, code " P1 " with
// forms "Léa" and " ", category "personne" and gender "feminin" gives P1 with the single form
// "Léa". The same entry with only " " as a form is refused before its category is looked at.
std::expected<pseudonymisation::saisie::EntreeSaisie, std::string> convertir_saisie(const vues::SaisieEntree& saisie) {
  std::vector<std::string> formes = formes_gardees(saisie.formes);
  const std::string code = rogne(saisie.code);
  if (code.empty()) return std::unexpected(std::string("chaque entité doit avoir un code neutre (P1, O1…)."));
  if (formes.empty()) return std::unexpected("l'entité « " + saisie.code + " » n'a aucune forme.");
  pseudonymisation::saisie::EntreeSaisie entree;
  entree.formes_douteuses = formes_gardees(saisie.formes_douteuses);
  if (saisie.categorie == "personne") {
    entree.categorie = modele::CategorieCorrespondance::Personne;
  } else if (saisie.categorie == "organisation") {
    entree.categorie = modele::CategorieCorrespondance::Organisation;
  } else {
    return std::unexpected("catégorie inconnue : " + saisie.categorie);
  }
  auto genre = genre_depuis(saisie.genre);
  if (!genre) return std::unexpected(std::move(genre.error()));
  entree.code = code;
  entree.formes = std::move(formes);
  entree.genre = *genre;
  return entree;
}

// The view owns copies of everything it shows, so it stays valid once the table is moved, and
// callers build it before that move. An entry without a pseudonym keeps its substitute unset.
vues::VueRelecture vue_depuis_table(std::span<const modele::EntreeCorrespondance> entrees,
                                    std::span<const facade::AlerteProche> alertes,
                                    std::span<const std::vector<std::string>> conflits, bool attestee) {
  vues::VueRelecture vue;
  for (const modele::EntreeCorrespondance& e : entrees) {
    vues::VueEntree v;
    v.code = e.code;
    v.categorie = std::string(modele::nom_json(e.categorie));
    v.genre = std::string(modele::nom_json(e.genre));
    v.formes = e.formes_reelles;
    if (e.pseudonyme) v.substitut = e.pseudonyme->complet();
    vue.entrees.push_back(std::move(v));
  }
  vue.alertes_proches.assign(alertes.begin(), alertes.end());
  vue.conflits.assign(conflits.begin(), conflits.end());
  vue.attestee = attestee;
  return vue;
}

vues::VueRelecture completer_vue(const EtatHote& session, vues::VueRelecture vue) {
  vue.chemin_source = session.chemin_source ? std::optional(texte_de(*session.chemin_source)) : std::nullopt;
  // The view learns whether a key is held, not the key itself; a blank one counts as missing.
  vue.phrase_prete = session.phrase && !unicode::rogner(*session.phrase).empty();
  vue.indice = session.chemin_table_paquet ? paquet::lire_indice(*session.chemin_table_paquet) : std::nullopt;
  vue.chemin_copies = chemin_copies_etat(session);
  return vue;
}

std::optional<std::string> chemin_copies_etat(const EtatHote& session) {
  // The table already chosen wins over the source. A table path without a parent, such as a bare
  // file name, gives nothing at once and doesn't fall back on the source.
  if (session.chemin_table_paquet) {
    const fs::path parent = session.chemin_table_paquet->parent_path();
    if (parent.empty()) return std::nullopt;
    return texte_de(parent);
  }
  if (session.chemin_source) return texte_de(paquet::dossier_paquet(*session.chemin_source));
  return std::nullopt;
}

Issue<vues::VueRelecture> zozuda_preparer(const HoteApp& hote, const EtatPartage& etat,
                                          std::span<const vues::SaisieEntree> entrees, modele::ModeSubstituts mode) {
  if (entrees.empty()) {
    return std::unexpected(
        std::string("ajoutez au moins une personne ou une organisation. Un nom absent de la liste restera visible."));
  }
  std::vector<pseudonymisation::saisie::EntreeSaisie> saisies;
  saisies.reserve(entrees.size());
  // Every entry is converted before the session or the disk is touched, so one bad entry refuses
  // the whole list and changes nothing.
  for (const vues::SaisieEntree& entree : entrees) {
    auto convertie = convertir_saisie(entree);
    if (!convertie) return std::unexpected(std::move(convertie.error()));
    saisies.push_back(std::move(*convertie));
  }
  auto chemin = chemin_table(hote);
  if (!chemin) return std::unexpected(std::move(chemin.error()));
  // Les sources se lisent hors du verrou de la session.
  const std::optional<fs::path> source = etat.verrouiller()->chemin_source;
  // The lock taken above was a temporary, released at the end of its statement; only a copy of the
  // path remains. Reading many sources can therefore take its time without blocking the other
  // commands.
  auto mots = mots_des_sources(source);

  // Locked again, and held from the presence check until the new list is in the session, so two
  // preparations in this process can't both find the place free.
  auto session = etat.verrouiller();
  // La table d'un lancement précédent survit au redémarrage : seul Nouveau
  // traitement, ou une reprise sans liste, l'efface.
  if (quelque_chose_a(*chemin)) {
    return std::unexpected(vues::ErreurCommande(
        vues::GenreErreur::ListePresente,
        "une liste est déjà dans l’app. Reprenez-la, ou Nouveau traitement pour une liste neuve. Les dossiers déjà "
        "sortis restent."));
  }
  pseudonymisation::Muette muette;
  // The folder name must be this constant: CoffreHote::cle refuses any other one. A refusal here
  // returns before the session has been modified.
  auto table = facade::preparer_table(coffre::kDossierLocal, saisies, mode, *chemin, muette, std::move(mots));
  if (!table) return std::unexpected(table.error().affichage());
  auto vue = vue_depuis_table(table->table.entrees, table->alertes_proches, table->conflits, false);
  // The attested list is withdrawn as the new one arrives, because decider refuses any change
  // while one is present. The batch state goes too, since it belonged to the earlier list.
  session->poser_validee(std::nullopt);
  session->table_preparee = std::move(*table);
  session->reset_lot();
  return completer_vue(*session, std::move(vue));
}

Issue<vues::VueRelecture> zozuda_retirer(const EtatPartage& etat, std::string_view code) {
  return decider(etat, code, "indiquez le code de l'entité à re-tirer.",
                 [](const std::string& c) { return relecture::DecisionRelecture::Retirer{c}; });
}

Issue<vues::VueRelecture> zozuda_imposer_substitut(const EtatPartage& etat, std::string_view code,
                                                   std::string_view substitut) {
  // The lambda keeps a view of the caller's text, which is enough because decider calls it before
  // returning. The substitute is passed as typed; only the code is trimmed.
  return decider(etat, code, "indiquez le code de l'entité.", [substitut](const std::string& c) {
    return relecture::DecisionRelecture::Imposer{c, std::string(substitut)};
  });
}

// Turns the reviewed list into the confirmed one in this order: check the key and the source, lock
// the session then the copies folder, attest, write the table, and only then update the session.
// Until the table is written, each failure leaves the session with a list to review, if it had
// one, so the user can try again.
Issue<vues::VueRelecture> zozuda_attester(const HoteApp& hote, const EtatPartage& etat,
                                          const pseudonymisation::horodatage::Horloge& horloge,
                                          std::string_view chemin, std::string_view phrase,
                                          std::string_view confirmation, const std::optional<std::string>& indice) {
  if (auto concordent = paquet::phrases_concordent(phrase, confirmation); !concordent) {
    return std::unexpected(std::move(concordent.error()));
  }
  const std::string rogne_chemin = rogne(chemin);
  if (rogne_chemin.empty()) {
    return std::unexpected(
        std::string("désignez le fichier ou le dossier de l’étape 1 — la clé va dans le dossier des copies."));
  }
  const fs::path source(rogne_chemin);
  if (!chemin_existe(source)) return std::unexpected("chemin introuvable : " + rogne_chemin);
  const fs::path dossier = paquet::dossier_paquet(source);
  const fs::path chemin_table_paquet = dossier / paquet::kNomTable;

  auto session = etat.verrouiller();
  // Un seul écrivain dans le dossier des copies : tenu avant d'y regarder
  // la table, ou, pour un dossier encore à créer, avant d'y écrire.
  paquet::VerrouPaquet verrou;
  std::error_code ec;
  // The link is not followed, so a symbolic link to a directory counts as not existing and takes
  // the creation branch further down. That is how a table can be present while this is false, and
  // why that branch tests table_existait again.
  const bool existait = fs::is_directory(fs::symlink_status(dossier, ec));
  if (existait) {
    auto pris = paquet::verrouiller_paquet(dossier);
    if (!pris) return std::unexpected(std::move(pris.error()));
    verrou = std::move(*pris);
  }
  const bool table_existait = quelque_chose_a(chemin_table_paquet);
  if (table_existait) {
    // Une table qui ne s'ouvre pas sous cette clé n'est jamais remplacée,
    // même celle de la session : ses copies ne se rendraient plus.
    if (auto lue = paquet::lire_table_paquet(chemin_table_paquet, phrase); !lue) {
      return std::unexpected(vues::ErreurCommande(
          lue.error().genre, "le dossier des copies « " + pour_message(dossier) +
                                 " » a déjà une table que cette clé n'ouvre pas : rien n'a été remplacé."));
    }
    // An empty optional differs from any path, so a session that has not opened this folder is
    // refused even with the right key. A session already tied to this table may confirm a new list
    // over it.
    if (chemin_table_paquet != session->chemin_table_paquet) {
      return std::unexpected(std::string(
          "des copies existent déjà dans ce dossier. À l’étape 1, ouvrez-les avec la clé de restitution, ou "
          "Restituer."));
    }
  } else if (auto longue = paquet::cle_neuve_assez_longue(phrase); !longue) {
    // The length rule applies only when a first table is about to be created; a key that opens an
    // existing table is accepted whatever its length.
    return std::unexpected(std::move(longue.error()));
  }
  if (!session->table_preparee) {
    return std::unexpected(std::string("aucune liste à confirmer — validez d'abord les faux noms."));
  }
  facade::TablePreparee preparee = std::move(*session->table_preparee);
  session->table_preparee.reset();
  // Built now because the attestation consumes the list. It already says attested, but it is
  // returned only if everything below succeeds.
  auto vue = vue_depuis_table(preparee.table.entrees, preparee.alertes_proches, preparee.conflits, true);
  // Gardée pour une nouvelle tentative si la table ne s'écrit pas dans le
  // dossier des copies.
  facade::TablePreparee relue = preparee;
  pseudonymisation::Muette muette;
  auto attestee = facade::TablePreparee::attester_relecture(
      std::move(preparee), pseudonymisation::horodatage::rfc3339_utc(horloge()), muette);
  if (!attestee) {
    // A refused attestation hands the list back inside its error, so that one is restored. Once it
    // has succeeded, the copy kept above serves for the later failures.
    session->table_preparee = std::move(attestee.error().table);
    return std::unexpected(attestee.error().erreur.affichage());
  }
  if (!existait) {
    // The folder is created only after the attestation, so a refused list leaves no empty folder
    // behind. Its lock can't be taken earlier, as there was nothing to lock.
    fs::create_directories(dossier, ec);
    auto pris = paquet::verrouiller_paquet(dossier);
    if (!pris) {
      session->table_preparee = std::move(relue);
      return std::unexpected(std::move(pris.error()));
    }
    verrou = std::move(*pris);
    // Un autre programme a posé sa table pendant ce temps : elle reste.
    if (!table_existait && quelque_chose_a(chemin_table_paquet)) {
      session->table_preparee = std::move(relue);
      return std::unexpected(std::string(
          "des copies existent déjà dans ce dossier. À l’étape 1, ouvrez-les avec la clé de restitution, ou "
          "Restituer."));
    }
  }
  // Written before the session changes: a list shown as confirmed must have its table on disk, or
  // the copies made from it could not be restored.
  if (auto ecrite = paquet::ecrire_table_paquet(chemin_table_paquet, attestee->table(), phrase); !ecrite) {
    session->table_preparee = std::move(relue);
    return std::unexpected(std::move(ecrite.error()));
  }
  // La table est dans le dossier des copies : la liste est confirmée, même
  // si l'indice ne s'écrit pas.
  Issue<void> ecrit_indice;
  // Without a hint the result keeps its default value, which is success. An error is set aside
  // here and reported at the end.
  if (indice) ecrit_indice = paquet::ecrire_indice(chemin_table_paquet, *indice);
  // This comes first because it drops the pairs and substitution state tied to the previous list.
  // The source and table path must be set before persister_lien, which writes those two fields.
  session->poser_validee(std::move(*attestee));
  session->chemin_source = source;
  session->phrase = rogne(phrase);
  session->chemin_table_paquet = chemin_table_paquet;
  // From here on an error no longer undoes the confirmation: the caller gets the message, but the
  // session keeps the attested list. If the link and the hint both fail, the link's error is the
  // one returned.
  if (auto lien = session->persister_lien(hote); !lien) return std::unexpected(std::move(lien.error()));
  if (!ecrit_indice) return std::unexpected(std::move(ecrit_indice.error()));
  return completer_vue(*session, std::move(vue));
}

}  // namespace application::commandes
