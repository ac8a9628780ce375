/*
 * Builds a proposed list of identities from one document or a folder. inventorier drives the run:
 * it checks the settings, picks the documents, reads them in waves into one corpus, then harvests
 * candidates, groups them, has them judged and assembles the result. The other functions serve a
 * single stage, either filtering input before it or turning engine results into page values after
 * it. Failures come back as std::unexpected and end the run at once, so no partial view is
 * returned. The stop flag is polled while reading and then handed to the judging stage.
 */
#include "campagne.hpp"
#include "pseudonymisation/src/fichiers.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <system_error>
#include <utility>
#include <variant>

#include "langue.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/parallele.hpp"
#include "pseudonymisation/src/saisie.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "traitement/sources.hpp"

namespace application::campagne {

namespace {

namespace unicode = pseudonymisation::unicode;
namespace inv = application::inventaire;

// Shared by the early settings check and both stop checks in the reading loop, so a stop reads the
// same wherever it is noticed there.
constexpr std::string_view kArrete = "traitement arrêté.";
constexpr std::size_t kEtapes = 4;
// Une vague de documents lus à la fois : de quoi occuper les fils, sans
// tenir tous les extraits d'un dossier en mémoire.
constexpr std::uintmax_t kVagueLue = std::uintmax_t{64} << 20;

std::string affichable(const fs::path& p) { return paquet::texte_affichable(p.native()); }

// Saturates instead of wrapping: 5,000,000,000 becomes 4,294,967,295, whereas a bare cast would
// show a small, believable number.
std::uint32_t en_u32(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// A null flag means that no stop can be requested, so callers need not supply one.
bool arrete(const inv::Arret& arret) { return arret && arret->load(std::memory_order_seq_cst); }

// The error_code overload keeps an unreadable entry from throwing; it simply counts as not a file.
bool est_fichier(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// A path ending in a separator has an empty filename, so the whole path is shown rather than empty
// quotes.
std::string refus_copie(const fs::path& p) {
  const std::string nom = p.filename().empty() ? affichable(p) : affichable(p.filename());
  return "« " + nom + " » est déjà une copie protégée. Choisissez l'original.";
}

// Three independent signs are enough on their own: the path lies in a package, its direct parent
// is named exactly kSuffixe, or the file name is that of a copy.
bool est_copie_choisie(const fs::path& p) {
  const bool parent_suffixe = p.has_parent_path() && p.parent_path().filename().native() == paquet::kSuffixe;
  return paquet::est_dans_paquet(p) || parent_suffixe || traitement::est_nom_copie(p);
}

// Les réglages, dans l'ordre où la page les montre ; rien n'est encore lu.
std::optional<std::string> refus_reglages(std::string_view endpoint, std::string_view modele,
                                          std::optional<std::uint32_t> max_jetons,
                                          std::optional<std::uint32_t> paralleles, const inv::Arret& arret) {
  // The caller has already trimmed both texts, so one made only of spaces arrives here empty and
  // is refused. The first failing check decides the message.
  if (endpoint.empty()) return "indiquez où se trouve votre assistant. Sans lui, la recherche ne peut pas partir.";
  if (modele.empty()) return "indiquez le nom de l'assistant, comme il s'affiche chez vous.";
  if (max_jetons && *max_jetons == 0) return "le réglage avancé du volume de réponse doit être strictement positif.";
  // An absent value passes and later takes the default. 1 and 16 are accepted; 0 and 17 are
  // refused.
  if (paralleles && (*paralleles < 1 || *paralleles > 16)) {
    return "le nombre d'appels en même temps doit être vide (réglage normal), ou un nombre entre 1 et 16.";
  }
  if (arrete(arret)) return std::string(kArrete);
  return std::nullopt;
}

std::string texte_genre(pseudonymisation::modele::Genre genre) {
  return std::string(pseudonymisation::modele::nom_json(genre));
}

}  // namespace

std::expected<DocumentsALire, std::string> documents_a_lire(const fs::path& dossier) {
  std::error_code ec;
  fs::directory_iterator it(dossier, ec);
  if (ec) return std::unexpected("impossible de lire ce dossier : " + pseudonymisation::fichiers::texte_errno(ec.value()));
  std::vector<fs::path> chemins;
  for (const fs::directory_iterator fin; it != fin; it.increment(ec)) {
    if (ec) break;
    chemins.push_back(it->path());
  }
  // Directory iteration order is unspecified. Sorting on native bytes, independent of locale,
  // gives the same corpus order on each run over the same folder.
  std::ranges::sort(chemins, [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
  DocumentsALire choix;
  for (const fs::path& p : chemins) {
    // Comme pour un lot : ni fichier caché ni fichier chiffré du programme.
    const std::string nom = p.filename().native();
    // These leave no trace in the result, unlike files of an unknown format, which go to ecartes
    // and are counted for the user. For example, ".notes.txt" and "bilan.pdf.chiffree" both vanish
    // here.
    if (nom.starts_with('.') || nom.ends_with(".chiffree")) continue;
    if (!est_fichier(p) || traitement::est_nom_copie(p)) continue;
    if (traitement::est_extension_reconnue(p)) {
      choix.documents.push_back(p);
    } else {
      choix.ecartes.push_back(p);
    }
  }
  // Set-aside files do not count: a folder holding only unknown formats is refused too. Callers
  // may therefore rely on documents being non-empty on success.
  if (choix.documents.empty()) {
    return std::unexpected(
        "aucun fichier lisible dans ce dossier (texte, Word, PowerPoint, PDF, Markdown, HTML, tableur…).");
  }
  return choix;
}

// Category and gender become their JSON names, while the code and forms are moved out of the local
// result, which is not used afterwards.
std::expected<std::vector<vues::SaisieEntree>, std::string> saisie_depuis_table(std::string_view table) {
  auto lues = pseudonymisation::saisie::lire_table_saisie(table);
  if (!lues) return std::unexpected(std::move(lues.error()));
  std::vector<vues::SaisieEntree> entrees;
  entrees.reserve(lues->size());
  for (auto& e : *lues) {
    entrees.push_back({std::move(e.code), std::string(pseudonymisation::modele::nom_json(e.categorie)),
                       texte_genre(e.genre), std::move(e.formes), std::move(e.formes_douteuses)});
  }
  return entrees;
}

// Two passes, first match wins. The first table matches the start of the reason and can append a
// cause; the second looks for a fragment anywhere. A reason that matches neither is returned
// unchanged.
std::string pourquoi_depuis(std::string_view motif) {
  // Un appel qui a eu une réponse sans verdict : ce qui est arrivé, puis la
  // cause détaillée (ce qui suit le premier « : » du motif).
  static constexpr std::pair<std::string_view, std::string_view> kAvecCause[] = {
      {"verdict coupé par le budget de jetons",
       "La réponse de l'assistant a été coupée par son budget de jetons : augmentez le nombre maximal de jetons dans "
       "les réglages de l'assistant, ou videz-le."},
      {"le juge a répondu par une erreur",
       "L'assistant a répondu par une erreur. Vérifiez qu'il est prêt et que le modèle choisi dans les réglages "
       "existe bien chez lui."},
      {"réponse du juge coupée ou hors délai", "La réponse de l'assistant est arrivée coupée ou trop tard."},
      {"réponse du juge inexploitable", "L'assistant a répondu de façon illisible."},
      {"échec de l'appel au juge :", "L'assistant n'a pas répondu. Est-il allumé ?"},
  };
  for (const auto& [debut, texte] : kAvecCause) {
    if (!motif.starts_with(debut)) continue;
    // The cause starts after the first " : ", three bytes long. "échec de l'appel au juge : délai
    // dépassé" gives "L'assistant n'a pas répondu. Est-il allumé ? (délai dépassé)". Without that
    // separator, the sentence stands alone.
    const std::size_t deux_points = motif.find(" : ");
    if (deux_points == std::string_view::npos) return std::string(texte);
    return std::string(texte) + " (" + std::string(motif.substr(deux_points + 3)) + ")";
  }
  static constexpr std::pair<std::string_view, std::string_view> kTextes[] = {
      {"incapable de trancher", "L'assistant n'a pas pu dire si c'est quelqu'un à protéger."},
      {"sans catégorie", "L'assistant n'a pas dit s'il s'agit d'une personne ou d'une organisation."},
      {"contradictoires", "L'assistant s'est contredit. C'est à vous de décider."},
      {"recopie", "La réponse de l'assistant n'était pas fiable. C'est à vous de décider."},
      {"illisible", "L'assistant a répondu de façon illisible."},
      {"échec de l'appel", "L'assistant n'a pas répondu. Est-il allumé ?"},
  };
  for (const auto& [morceau, texte] : kTextes) {
    if (motif.find(morceau) != std::string_view::npos) return std::string(texte);
  }
  return std::string(motif);
}

// Verdicts of any other kind are skipped, so the list may be shorter than the input or empty.
std::vector<vues::VueAVerifier> a_verifier_depuis(const std::vector<inv::GroupeJuge>& verdicts) {
  std::vector<vues::VueAVerifier> liste;
  for (const auto& [groupe, verdict] : verdicts) {
    const auto* a_verifier = std::get_if<inv::AVerifier>(&verdict);
    if (a_verifier == nullptr) continue;
    liste.push_back({groupe.variantes, en_u32(groupe.occurrences), pourquoi_depuis(a_verifier->motif),
                     groupe.extraits});
  }
  return liste;
}

std::expected<vues::VueInventaire, vues::ErreurCommande> inventorier(
    const fs::path& chemin, std::string_view endpoint_brut, std::string_view modele_brut,
    std::optional<std::uint32_t> max_jetons, const std::optional<std::string>& effort,
    std::optional<std::uint32_t> paralleles_reglage, const inv::Arret& arret,
    const std::shared_ptr<pseudonymisation::Progression>& progression, client_local::Milieu milieu,
    std::size_t fils) {
  // These views point into the caller's strings, which must stay alive for the whole run.
  const std::string_view endpoint = unicode::rogner(endpoint_brut);
  const std::string_view modele = unicode::rogner(modele_brut);
  if (auto refus = refus_reglages(endpoint, modele, max_jetons, paralleles_reglage, arret)) {
    return std::unexpected(std::move(*refus));
  }
  const std::uint32_t paralleles = paralleles_reglage.value_or(kParallelesParDefaut);
  // Dereferenced without a check: progression must not be null. The shared pointer itself is
  // passed on later to the judge.
  pseudonymisation::Progression& p = *progression;

  // Le choix des documents.
  DocumentsALire choix;
  std::error_code ec;
  const fs::file_status etat = fs::status(chemin, ec);
  // fs::status follows symbolic links, so a link to a file or folder is treated as its target. A
  // status error falls through to the last branch.
  if (!ec && fs::is_regular_file(etat)) {
    // A copy chosen directly gets an explicit refusal, whereas documents_a_lire passes over copies
    // silently.
    if (est_copie_choisie(chemin)) return std::unexpected(refus_copie(chemin));
    // Choisi seul, un fichier va à l'extraction quelle que soit son
    // extension : c'est elle qui dira pourquoi elle ne le lit pas.
    choix.documents.push_back(chemin);
  } else if (!ec && fs::is_directory(etat)) {
    auto liste = documents_a_lire(chemin);
    if (!liste) return std::unexpected(std::move(liste.error()));
    choix = std::move(*liste);
  } else {
    return std::unexpected("ce chemin n'existe pas : " + affichable(chemin));
  }

  // Étape 1 : lecture et moisson.
  p.debut_etape(1, kEtapes, "Lecture du dossier", false);
  p.message(std::to_string(choix.documents.size()) + " fichier(s) lu(s), " + std::to_string(choix.ecartes.size()) +
                " écarté(s)",
            false);
  for (const fs::path& e : choix.ecartes) p.message("écarté (format non lu) : " + affichable(e), true);

  vues::VueInventaire vue;
  vue.ignores = en_u32(choix.ecartes.size());
  std::string corpus;
  std::size_t lus = 0;
  // Lus sur tous les fils par vagues, entre lesquelles l'arrêt est relevé ;
  // pris dans l'ordre des documents, comme lus un à un.
  fils = pseudonymisation::parallele::fils_effectifs(fils);
  for (std::size_t premier = 0; premier < choix.documents.size();) {
    if (arrete(arret)) return std::unexpected(vues::ErreurCommande(vues::GenreErreur::Arret, std::string(kArrete)));
    std::size_t dernier = premier;
    std::uintmax_t octets = 0;
    // The first document always enters, so an oversized file still makes progress. The byte test
    // runs before adding, so the last file may cross the limit: with 4 threads and files of 40, 30
    // and 10 MiB, the wave takes the first two, 70 MiB, and stops.
    while (dernier < choix.documents.size() &&
           (dernier == premier || (octets < kVagueLue && dernier - premier < 2 * fils))) {
      std::error_code taille;
      const std::uintmax_t n = fs::file_size(choix.documents[dernier], taille);
      // A file whose size cannot be read adds nothing to the total but stays in the wave;
      // extraction reports any real problem.
      if (!taille) octets += n;
      ++dernier;
    }
    const std::span<const fs::path> vague(choix.documents.data() + premier, dernier - premier);
    auto lectures = langue::extraire_si_francais(vague, fils);
    for (std::size_t k = 0; k < vague.size(); ++k) {
      const fs::path& document = vague[k];
      // Checked again per document, so a stop requested while the wave was being read takes effect
      // before its texts are joined.
      if (arrete(arret)) return std::unexpected(vues::ErreurCommande(vues::GenreErreur::Arret, std::string(kArrete)));
      auto& lecture = lectures[k];
      // One unreadable document ends the whole run, unlike one in another language, which is only
      // listed when there are several.
      if (!lecture) {
        return std::unexpected(vues::ErreurCommande(vues::GenreErreur::FichierRefuse,
                                                    "lecture de " + langue::nom_fichier(document) + " : " + lecture.error()));
      }
      if (const auto* autre = std::get_if<langue::PasFrancais>(&*lecture)) {
        if (choix.documents.size() == 1) {
          return std::unexpected(vues::ErreurCommande(
              vues::GenreErreur::HorsLangue, langue::message_pas_francais(langue::nom_fichier(document), autre->langue)));
        }
        vue.hors_langue.push_back(langue::nom_fichier(document));
        continue;
      }
      // L'extrait (et ses segments) meurt ici : seul le texte reste, dans
      // le corpus.
      corpus += std::get<pseudonymisation::modele::ExtraitSegmente>(*lecture).texte;
      // Keeps the last word of one document from fusing with the first word of the next, which
      // would create a false mention.
      corpus += '\n';
      // Overwriting the slot destroys the extract now instead of at the end of the wave. Its text
      // has already been copied, and the slot must not be read again.
      lecture = std::unexpected(std::string());
      ++lus;
    }
    premier = dernier;
  }
  // Reached with several documents, all in another language, since a single one has already
  // returned above.
  if (lus == 0) {
    return std::unexpected(vues::ErreurCommande(vues::GenreErreur::HorsLangue, langue::message_aucun_francais(vue.hors_langue)));
  }
  vue.fichiers = en_u32(lus);

  inv::Moisson moisson = inv::moissonner(corpus);
  // Swapping with a temporary releases the buffer; clear() would normally keep its capacity
  // through the long judging stage.
  std::string().swap(corpus);  // les extraits des candidats sont des copies
  p.message(std::to_string(moisson.retenues.size()) + " mention(s) candidate(s), " +
                std::to_string(moisson.ecartees.size()) + " écartée(s) par heuristique",
            false);
  if (moisson.retenues.size() > kSeuilCout) {
    p.message("⚠ COÛT : " + std::to_string(moisson.retenues.size()) + " surfaces distinctes, au-delà du seuil de " +
                  std::to_string(kSeuilCout) +
                  ". Le regroupement est en O(n²), puis un appel à l'assistant par groupe.",
              false);
  }
  vue.ecartees_moisson = en_u32(moisson.ecartees.size());

  // Étape 2 : regroupement.
  p.debut_etape(2, kEtapes, "Regroupement des écritures proches", false);
  // Only retenues is moved out, so its size had to be reported earlier. moisson.ecartees stays
  // intact for the assembly in step 4.
  std::vector<inv::Cluster> groupes = inv::regrouper(std::move(moisson.retenues));
  p.message(std::to_string(groupes.size()) + " groupe(s) à examiner", false);

  // Étape 3 : jugement. Le point d'accès est vérifié et résolu même sans
  // groupe à juger.
  p.debut_etape(3, kEtapes, "L'assistant examine les noms", false);
  p.message("endpoint déclaré : " + std::string(endpoint) + " — modèle « " + std::string(modele) + " »", true);
  auto cree = inv::nouveau_avec(endpoint, modele, progression, std::move(milieu));
  if (!cree) return std::unexpected(vues::ErreurCommande(vues::GenreErreur::AssistantInjoignable, std::move(cree.error())));
  // Without an effort setting the judge is kept as created; likewise its own token budget stands
  // unless max_jetons is given.
  inv::JugeDesMentions juge = effort ? inv::avec_effort(std::move(*cree), *effort) : std::move(*cree);
  if (max_jetons) juge.max_jetons = *max_jetons;
  p.message("budget de jetons du juge : " + std::to_string(juge.max_jetons), false);
  p.message(std::to_string(paralleles) + " appel(s) en même temps", false);
  auto jugements = inv::juger_lot(juge, std::move(groupes), paralleles, arret, p);
  // The error from juger_lot is passed on as it is, with no added wording.
  if (!jugements) return std::unexpected(std::move(jugements.error()));

  // Étape 4 : assemblage et relecture.
  p.debut_etape(4, kEtapes, "Préparation de la liste proposée", false);
  inv::InventaireAssemble assemble = inv::assembler(jugements->verdicts, moisson.ecartees);
  // A divergence discards the whole result, even though the judging is done, rather than showing a
  // list that failed its re-reading.
  if (assemble.divergence) {
    return std::unexpected("la liste proposée n'a pas pu être relue : " + *assemble.divergence +
                           " — rien n'est affiché");
  }
  // With no identity the table is not parsed: entrees stays empty and table_vide is set below,
  // which is a success and not an error.
  if (assemble.identites > 0) {
    auto entrees = saisie_depuis_table(assemble.table);
    if (!entrees) return std::unexpected(std::move(entrees.error()));
    vue.entrees = std::move(*entrees);
  }
  // This is the number of calls counted by the judging stage, not the size of groupes, which was
  // moved into juger_lot.
  vue.groupes = en_u32(jugements->comptes.appels);
  vue.identites = en_u32(assemble.identites);
  vue.ambigues = en_u32(assemble.ambigues);
  vue.basculees = en_u32(assemble.basculees);
  vue.mots_communs = en_u32(assemble.mots_communs);
  vue.echecs_appel = en_u32(jugements->comptes.echecs_appel);
  vue.coupes_budget = en_u32(jugements->comptes.coupes_budget);
  vue.table_vide = assemble.identites == 0;
  vue.rapport = std::move(assemble.rapport);
  vue.a_verifier = a_verifier_depuis(jugements->verdicts);
  return vue;
}

}  // namespace application::campagne
