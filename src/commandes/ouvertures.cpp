// Restituer, ouvrir un fichier ou son dossier, la notice, et les réglages
// de l'assistant.
#include <optional>
#include <system_error>
#include <utility>

#include "commandes.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/licences.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "reglages.hpp"
#include "traitement/restitution.hpp"

namespace application::commandes {

namespace unicode = pseudonymisation::unicode;

namespace {

using pseudonymisation::unicode::rogne;

// Le chemin rogné, rendu absolu : jamais un argument qui commence par « - ».
Issue<std::pair<fs::path, fs::file_status>> designe(std::string_view chemin) {
  const std::string r = rogne(chemin);
  std::error_code ec;
  const fs::file_status statut = fs::status(fs::path(r), ec);
  if (r.empty() || ec || !fs::exists(statut)) return std::unexpected("introuvable : " + r);
  fs::path absolu = fs::absolute(fs::path(r), ec);
  if (ec) return std::unexpected("introuvable : " + r);
  return std::pair{std::move(absolu), statut};
}

// L'application par défaut ne reçoit qu'un document : un fichier ordinaire,
// nommé lui-même (pas un lien, qui pourrait mener à un programme ou à un
// fichier du système), d'un des formats que l'app lit ou écrit. Un
// exécutable, un raccourci .desktop, un dossier ou un fichier spécial n'y
// vont jamais. Rien : il peut partir.
std::optional<std::string> refus_d_ouvrir(const fs::path& absolu) {
  const std::string nom = paquet::texte_pour_message(absolu.filename());
  std::error_code ec;
  const fs::file_status propre = fs::symlink_status(absolu, ec);
  if (ec) return "impossible d’ouvrir ce fichier.";
  if (fs::is_symlink(propre)) {
    return "« " + nom + " » est un lien : l’app n’ouvre un document que par son propre nom. Ouvrez le fichier "
           "qu’il désigne depuis son dossier.";
  }
  if (!fs::is_regular_file(propre)) {
    return "« " + nom + " » n’est pas un document : l’app n’ouvre que des fichiers.";
  }
  if (!pseudonymisation::sortie_locale::SortieLocale::synthetique(absolu).format_depuis_nom()) {
    return "« " + nom + " » n’est pas un document que l’app lit ou écrit (texte, Word, PowerPoint, PDF, Markdown, "
           "HTML, tableur, CSV, XML, RTF) : elle ne l’ouvre pas.";
  }
  return std::nullopt;
}

}  // namespace

Issue<vues::VueRendu> zozuda_rendre(const EtatPartage& etat, std::string_view chemin, std::string_view phrase) {
  const std::string r = rogne(chemin);
  if (r.empty()) return std::unexpected(std::string("indiquez le fichier ou le dossier à restituer."));
  const fs::path designe_(r);
  auto chemin_table = paquet::trouver_table_paquet(designe_);
  if (!chemin_table) return std::unexpected(std::move(chemin_table.error()));
  auto table = paquet::lire_table_paquet(*chemin_table, phrase);
  if (!table) return std::unexpected(std::move(table.error()));
  auto validee = pseudonymisation::facade::TableValidee::depuis_table_chargee(std::move(*table));
  if (!validee) return std::unexpected(validee.error().affichage());

  auto session = etat.verrouiller();
  // Un seul écrivain dans le dossier des copies, le temps de la restitution.
  auto verrou = paquet::verrouiller_paquet(chemin_table->parent_path());
  if (!verrou) return std::unexpected(std::move(verrou.error()));
  paquet::retirer_temporaires_laisses(chemin_table->parent_path());
  // La table s'est ouverte : une liste qui ne s'ouvre pas est abîmée, et le
  // dépôt la remplace.
  // Un disque qui refuse d'écrire la liste refaite refusera aussi les
  // documents : le message est celui de la restitution.
  pseudonymisation::fichiers::GuetDisque guet;
  auto avis = paquet::reparer_listes(*chemin_table, phrase, *session->depot, validee->table());
  if (!avis && guet.constat()) return std::unexpected(traitement::arret_avant_la_restitution(*guet.constat(), designe_));
  if (!avis) return std::unexpected(std::move(avis.error()));
  auto ecrites = paquet::lire_paires_paquet(*chemin_table, phrase);
  if (!ecrites) return std::unexpected(std::move(ecrites.error()));
  auto fichiers = paquet::lire_fichiers_paquet(*chemin_table, phrase);
  if (!fichiers) return std::unexpected(std::move(fichiers.error()));
  const auto paires = traitement::paires_pour_rendre(*session->depot, validee->table(), *chemin_table, *ecrites, *fichiers);
  auto vue = traitement::rendre_sources(*validee, designe_, paires, *fichiers);
  if (!vue) return vue;
  vue->avis = std::move(*avis);
  return vue;
}

Issue<void> zozuda_ouvrir(surface::HoteCommandes& hote, std::string_view chemin) {
  auto cible = designe(chemin);
  if (!cible) return std::unexpected(std::move(cible.error()));
  if (auto refus = refus_d_ouvrir(cible->first)) return std::unexpected(std::move(*refus));
  if (!hote.ouvrir(cible->first)) return std::unexpected(std::string("impossible d’ouvrir ce fichier."));
  return {};
}

Issue<fs::path> dossier_a_reveler(std::string_view chemin) {
  auto cible = designe(chemin);
  if (!cible) return std::unexpected(std::move(cible.error()));
  fs::path dossier = cible->first;
  if (!fs::is_directory(cible->second) && dossier.has_parent_path()) dossier = dossier.parent_path();
  return dossier;
}

std::string refus_reveler(const fs::path& dossier) {
  return "aucun programme n’a pu montrer le dossier « " + paquet::texte_pour_message(dossier) +
         " ». Ouvrez-le depuis votre gestionnaire de fichiers.";
}

Issue<void> zozuda_reveler(surface::HoteCommandes& hote, std::string_view chemin) {
  auto dossier = dossier_a_reveler(chemin);
  if (!dossier) return std::unexpected(std::move(dossier.error()));
  const std::string argument[] = {dossier->string()};
  // L'ouvreur du bureau qui ne trouve aucun programme finit en échec : la page le dit.
  if (auto fait = hote.executer("xdg-open", argument); !fait || *fait != 0) return std::unexpected(refus_reveler(*dossier));
  return {};
}

Issue<void> zozuda_ouvrir_dans_editeur(surface::HoteCommandes& hote, std::string_view chemin) {
  auto cible = designe(chemin);
  if (!cible) return std::unexpected(std::move(cible.error()));
  const std::string argument[] = {cible->first.string()};
  if (!hote.demarrer("calvendre", argument)) {
    return std::unexpected(std::string("Calvendre n’est pas installé sur cet ordinateur."));
  }
  return {};
}

std::string zozuda_notice() { return pseudonymisation::licences::texte(); }

Issue<vues::JugeLocal> zozuda_juge(const HoteApp& hote) { return reglages::lire(hote); }

Issue<vues::JugeLocal> enregistrer_juge(const HoteApp& hote, const vues::JugeLocal& juge, bool exiger_modele) {
  auto propre = reglages::normaliser(juge);
  if (!propre) return std::unexpected(std::move(propre.error()));
  if (exiger_modele && propre->modele.empty()) {
    return std::unexpected(std::string("indiquez le nom de l'assistant, comme il s'affiche chez vous."));
  }
  if (auto ecrit = reglages::enregistrer(hote, *propre); !ecrit) return std::unexpected(std::move(ecrit.error()));
  return std::move(*propre);
}

}  // namespace application::commandes
