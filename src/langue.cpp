/*
 * Turns extraction results into a language verdict, and builds the texts shown when a document is
 * refused. Both extraction overloads go through si_francais, so a document in a batch is judged by
 * the same rule as one read alone. The other functions only assemble strings and insert the names
 * they are given unchanged. Nothing is kept between calls.
 */
#include "langue.hpp"

#include "paquet.hpp"
#include "pseudonymisation/src/ingestion/extraction.hpp"
#include "pseudonymisation/src/langue.hpp"
#include "pseudonymisation/src/parallele.hpp"

namespace application::langue {

namespace {

std::expected<Lecture, std::string> si_francais(pseudonymisation::Resultat<pseudonymisation::modele::ExtraitSegmente> extrait) {
  if (!extrait) return std::unexpected(extrait.error().affichage());
  // A value here means refusal and carries the language name; no value lets the document through.
  // The extraction error is handled first because a failed result has no text to test.
  if (auto autre = pseudonymisation::langue::exiger_francais(extrait->texte)) {
    return Lecture(PasFrancais{std::string(*autre)});
  }
  return Lecture(std::move(*extrait));
}

}  // namespace

std::expected<Lecture, std::string> extraire_si_francais(const std::filesystem::path& chemin) {
  return si_francais(pseudonymisation::ingestion::extraire_chemin(chemin));
}

std::vector<std::expected<Lecture, std::string>> extraire_si_francais(std::span<const std::filesystem::path> chemins,
                                                                      std::size_t fils) {
  auto extraits = pseudonymisation::ingestion::extraire_chemins(chemins, fils);
  // One slot per document is allocated before the threads start. Each task writes only slot k, so
  // no lock is needed and the order of the paths survives whichever thread finishes first.
  std::vector<std::expected<Lecture, std::string>> lectures(extraits.size());
  pseudonymisation::parallele::pour_chaque(extraits.size(), pseudonymisation::parallele::fils_effectifs(fils),
                                           [&](std::size_t k, std::size_t) {
                                             lectures[k] = si_francais(std::move(extraits[k]));
                                           });
  return lectures;
}

std::string nom_fichier(const std::filesystem::path& chemin) {
  const std::filesystem::path nom = chemin.filename();
  // « /a/b/ » has an empty last component, and « .. » would tell the user nothing, so the full
  // path is shown instead.
  if (nom.empty() || nom == "." || nom == "..") return paquet::texte_pour_message(chemin.native());
  return paquet::texte_pour_message(nom.native());
}

std::string message_pas_francais(std::string_view nom, std::string_view langue) {
  return "Ce document n'est pas en français : « " + std::string(nom) + " ». Il semble écrit en " +
         std::string(langue) +
         ".\n\nPour l'instant, l'app ne lit que le français. Dans une autre langue, les noms ne seraient pas bien "
         "trouvés — le document ne serait pas protégé.\n\nRien n'a été lu. Choisissez un fichier en français, ou "
         "écrivez la liste vous-même.";
}

// Two names a.pdf and b.pdf give « a.pdf », « b.pdf ». An empty list would leave nothing after the
// colon.
std::string message_aucun_francais(std::span<const std::string> noms) {
  std::string liste;
  for (const std::string& nom : noms) {
    if (!liste.empty()) liste += ", ";
    liste += "« " + nom + " »";
  }
  return "Aucun de ces documents n'est en français : " + liste +
         ".\n\nPour l'instant, l'app ne lit que le français. Dans une autre langue, les noms ne seraient pas bien "
         "trouvés — rien n'a été lu.\n\nChoisissez des fichiers en français, ou écrivez la liste vous-même.";
}

}  // namespace application::langue
