/*
 * Turns source documents into protected copies and turns what blocks a copy into lines the user
 * can settle. A source is first matched to a depot document, by its fingerprint or by a fresh
 * extraction that must be French. The engine then prepares it, either in one call with optional
 * judges or in a chain that substitutes first and records later; both routes end in the same step,
 * which writes the copy or returns a blocked result. Blocked lines become views listing the
 * verdicts they accept, and a chosen verdict is checked against the same rules on its way back.
 * Stop requests are tested between steps, so a document can end as stopped without a copy.
 */
#include "traitement/protection.hpp"

#include "pseudonymisation/src/arbitre.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <initializer_list>
#include <system_error>

#include "langue.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/ingestion/empreinte.hpp"
#include "pseudonymisation/src/ingestion/extraction.hpp"
#include "pseudonymisation/src/ingestion/hors_texte.hpp"
#include "pseudonymisation/src/ingestion/plafond.hpp"
#include "pseudonymisation/src/langue.hpp"
#include "pseudonymisation/src/parallele.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "traitement/sources.hpp"

namespace application::traitement {

namespace facade = pseudonymisation::facade;
namespace ingestion = pseudonymisation::ingestion;
namespace modele = pseudonymisation::modele;
namespace unicode = pseudonymisation::unicode;
using scan::TypeConstat;
using scan::VarianteIndexee;

namespace {

// The order here is the order in which the choices reach the page. The first word of each row is
// also compared as text further down, so renaming or adding one means changing the verdict
// construction and the filter on the views too.
const std::array<vues::VueEspece, 4> kEspeces = {{
    {"bruit", "coïncidence de lettres, ICI seulement"},
    {"bruit-partout", "n'identifie personne, PARTOUT"},
    {"identite", "vraie mention (on remplace ; écriture ajoutée s'il n'y a qu'une carte)"},
    {"fuite-assumee", "part en clair, et je l'assume"},
}};

// Les octets d'une source lisible d'un format reconnu, sous le plafond ;
// rien sinon : l'extraction par le chemin dira alors pourquoi.
struct OctetsSource {
  std::string octets;
  modele::FormatSource format;
};

std::optional<OctetsSource> lire_octets(const fs::path& source) {
  // The extension alone decides the format, before the disk is touched; an unknown one ends here
  // without opening the file.
  const auto format = modele::format_depuis_extension(ingestion::extension_du_chemin(source));
  if (!format) return std::nullopt;
  std::error_code code;
  const auto taille = fs::file_size(source, code);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (code || taille > ingestion::PLAFOND_OCTETS) return std::nullopt;
  std::ifstream f(source, std::ios::binary);
  if (!f) return std::nullopt;
  OctetsSource lu{std::string(), *format};
  // One byte more than the announced size, to detect growth: for a 100-byte file the buffer holds
  // 101, and getting all 101 means the file has grown since it was measured.
  lu.octets.resize(static_cast<std::size_t>(taille) + 1);
  f.read(lu.octets.data(), static_cast<std::streamsize>(lu.octets.size()));
  // Asking for one byte too many normally ends at end of file, which sets the fail bit as well.
  // Testing the stream itself would reject ordinary files, hence the test for a bad stream alone.
  if (f.bad()) return std::nullopt;
  // Cut back to what was really read, so the spare byte never enters the fingerprint or the
  // extraction.
  lu.octets.resize(static_cast<std::size_t>(f.gcount()));
  // Un fichier qui a grandi depuis sa taille : le chemin le refusera.
  if (lu.octets.size() > taille) return std::nullopt;
  return lu;
}

// Ce que la copie ne porte pas de la source, relu de ses octets : le dépôt
// ne garde que le texte courant. Rien si elle ne se relit pas.
std::vector<std::string> parties_non_reprises_de(const fs::path& source) {
  std::vector<std::string> phrases;
  if (auto lu = lire_octets(source)) {
    for (const auto& partie : ingestion::parties_non_reprises(lu->octets, lu->format)) {
      phrases.push_back(ingestion::phrase_partie(partie));
    }
  }
  return phrases;
}

// Stored texts and fresh extractions are refused through this one function, so the page gets the
// same error kind and wording whichever route found the language.
vues::ErreurCommande refus_pas_francais(const fs::path& source, std::string_view langue) {
  return {vues::GenreErreur::HorsLangue, langue::message_pas_francais(langue::nom_fichier(source), langue)};
}

// La barrière du français sur le texte qu'un document du dépôt garde.
std::expected<void, vues::ErreurCommande> francais_au_depot(const depot::DepotFichiers& depot, const std::string& id,
                                                   const fs::path& source) {
  auto texte = depot.texte_du_document(id);
  if (!texte) return std::unexpected(texte.error().affichage());
  // A filled result is the refusal: it holds the language found. An empty one means the text
  // passes.
  if (auto autre = pseudonymisation::langue::exiger_francais(*texte)) {
    return std::unexpected(refus_pas_francais(source, *autre));
  }
  return {};
}

// An unknown identifier gives an empty optional, which compares unequal to any fingerprint, so the
// caller treats a vanished document like a changed one.
std::optional<std::string> empreinte_au_depot(const depot::DepotFichiers& depot, std::string_view id) {
  for (const modele::DocumentIngere& d : depot.documents()) {
    if (d.id == id) return d.empreinte_source;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> ingerer(depot::DepotFichiers& depot, const fs::path& source,
                                                modele::ExtraitSegmente extrait) {
  auto ingere = depot.ingerer_document(paquet::texte_affichable(source.native()), std::nullopt, std::move(extrait));
  if (!ingere) return std::unexpected(depot::texte_d_echec(ingere.error()));
  return ingere->document.id;
}

// La source ne se lit pas (format, taille, contenu) : c'est le fichier qui
// est refusé, où que la lecture ait échoué.
vues::ErreurCommande refus_du_fichier(std::string phrase) {
  return {vues::GenreErreur::FichierRefuse, std::move(phrase)};
}

// L'identifiant de la source au dépôt, la source lue une seule fois et
// extraite seulement si le dépôt ne tient pas déjà ses octets.
std::expected<std::string, vues::ErreurCommande> document_de_la_source(depot::DepotFichiers& depot,
                                                                       const fs::path& source,
                                                                       const std::optional<std::string>& connu,
                                                                       SourceLue* lue = nullptr) {
  // Le document déjà connu sous cette empreinte, s'il y en a un : l'identifiant
  // gardé par le lot d'abord, tant que la source n'a pas changé.
  auto deja = [&](const std::string& empreinte) -> std::optional<std::string> {
    // The identifier kept by the lot is trusted only while its stored fingerprint equals that of
    // the current bytes. If the source was edited since, the search falls back to the fingerprint,
    // and if that finds nothing the source is extracted as new.
    if (connu && empreinte_au_depot(depot, *connu) == empreinte) return *connu;
    return depot.id_pour_empreinte(empreinte);
  };
  // A document found in the depot goes through the French check on its stored text; otherwise a
  // match would bypass the barrier that new extractions meet.
  auto retenir = [&](const std::string& id) -> std::expected<std::string, vues::ErreurCommande> {
    if (auto ok = francais_au_depot(depot, id, source); !ok) return std::unexpected(std::move(ok.error()));
    return id;
  };

  modele::ExtraitSegmente extrait;
  // One read feeds both the fingerprint and the extraction, so the two cannot describe different
  // states of the file.
  if (auto lu = lire_octets(source)) {
    const std::string empreinte = ingestion::empreinte_sha256(lu->octets);
    if (auto id = deja(empreinte)) return retenir(*id);
    // Lue d'avance, mêmes octets : l'extrait est celui qu'on ferait ici.
    if (lue != nullptr && lue->lecture && lue->empreinte == empreinte) {
      auto lecture = std::move(*lue->lecture);
      // Moving out of an optional leaves it filled with an emptied value. The reset marks the
      // extract as used, so a second call with the same object extracts again instead of taking
      // the empty shell.
      lue->lecture.reset();
      if (!lecture) return std::unexpected(refus_du_fichier(std::move(lecture.error())));
      if (auto* pas = std::get_if<langue::PasFrancais>(&*lecture)) {
        return std::unexpected(refus_pas_francais(source, pas->langue));
      }
      return ingerer(depot, source, std::get<modele::ExtraitSegmente>(std::move(*lecture)));
    }
    auto tire = ingestion::extraire_octets(lu->octets, lu->format);
    if (!tire) return std::unexpected(refus_du_fichier(tire.error().affichage()));
    if (auto autre = pseudonymisation::langue::exiger_francais(tire->texte)) {
      return std::unexpected(refus_pas_francais(source, *autre));
    }
    extrait = std::move(*tire);
  } else {
    // The bytes were not obtained, so extraction by path either states the reason or succeeds by
    // its own means. The fingerprint comes with the extract here, which is why the depot is
    // searched after extraction on this branch and before it on the other.
    auto tire = langue::extraire_si_francais(source);
    if (!tire) return std::unexpected(refus_du_fichier(std::move(tire.error())));
    if (auto* pas = std::get_if<langue::PasFrancais>(&*tire)) return std::unexpected(refus_pas_francais(source, pas->langue));
    extrait = std::get<modele::ExtraitSegmente>(std::move(*tire));
    if (auto id = deja(extrait.empreinte)) return retenir(*id);
  }
  return ingerer(depot, source, std::move(extrait));
}

std::string texte_systeme(const std::error_code& code) { return pseudonymisation::fichiers::texte_errno(code.value()); }

// Ce que l'assistant n'a pas rendu pendant l'arbitrage d'un document.
std::optional<std::string> cause_des_pannes(const arbitre_llm::ArbitreLlmLocal::Pannes& pannes) {
  // The two failures are counted apart and may both appear. With 2 unanswered and 3 unreadable
  // passages, the text holds one sentence for the 2 and a second for the 3.
  std::string texte;
  if (pannes.sans_reponse > 0) {
    texte = "L'assistant n'a rendu aucun verdict pour " + std::to_string(pannes.sans_reponse) +
            " passage(s) : " + pannes.derniere + ".";
  }
  if (pannes.illisibles > 0) {
    if (!texte.empty()) texte += " ";
    texte += "Il a répondu sans verdict lisible pour " + std::to_string(pannes.illisibles) + " passage(s)";
    // Answers cut short change the advice: with at least one, the user is told to raise the token
    // budget; with none, to check the model. With 3 unreadable and 1 cut, the sentence says 3, of
    // which 1 cut.
    texte += pannes.coupees > 0 ? ", dont " + std::to_string(pannes.coupees) +
                                      " coupé(s) par son budget de jetons : augmentez-le dans les réglages de "
                                      "l'assistant."
                                : " : vérifiez que le modèle choisi sait répondre au format demandé.";
  }
  if (texte.empty()) return std::nullopt;
  return texte;
}

// L'écriture d'une copie ou de son jumeau a échoué : le fichier et le
// dossier des copies nommés, puis la cause du système, tels que l'écriture
// les rend. Les autres échecs (un jumeau qui reviendrait à la source…)
// gardent le texte du moteur.
std::string echec_ecriture_copie(const envoi::BordereauEnvoi::EchecEcriture& echec) {
  if (!echec.fichier) return echec.erreur.affichage();
  const fs::path& fichier = echec.fichier->chemin;
  return "la copie « " + paquet::texte_pour_message(fichier.filename()) +
         " » ne s'écrit pas dans le dossier des copies « " + paquet::texte_pour_message(fichier.parent_path()) +
         " » : " + echec.fichier->cause_systeme;
}

std::expected<void, std::string> dossier_des_copies(const fs::path& destination) {
  // A bare file name has an empty parent and needs no folder. A folder that already exists is not
  // an error for create_directories, so repeating this for each document is harmless.
  if (const fs::path parent = destination.parent_path(); !parent.empty()) {
    std::error_code code;
    fs::create_directories(parent, code);
    if (code) {
      // Reported against the folder above, since the copies folder is the one that could not be
      // created.
      pseudonymisation::fichiers::signaler_refus_disque(parent.parent_path(), code.value(), true);
      return std::unexpected("création du dossier des copies « " + paquet::texte_pour_message(parent) +
                             " » : " + texte_systeme(code));
    }
  }
  return {};
}

// Le destinataire que le lot déclare au journal des envois.
constexpr std::string_view kFournisseur = "poste-local";

// Ce que rend la préparation d'une source : la source bloquée sur ses
// résidus (avec ce que les juges n'ont pas rendu), ou sa copie écrite.
std::expected<IssueTraitement, std::string> issue_de_la_preparation(
    depot::DepotFichiers& depot, const facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, envoi::ResultatEnvoi bordereau,
    std::initializer_list<const arbitre_llm::ArbitreLlmLocal*> juges, const std::optional<commandes::Interrupteur>& stop);

}  // namespace

std::string_view libelle_variante(VarianteIndexee variante) { return scan::libelle_origine(variante); }

// The span points at a constant with static lifetime, so callers may keep it.
std::span<const vues::VueEspece> especes() { return kEspeces; }

// The tests go from the most specific to the most general: a judge refused by the barrier, then
// nothing to send, then the engine's own text.
std::string message_du_refus(const pseudonymisation::Erreur& erreur,
                             std::span<const pseudonymisation::arbitre::ArbitreContextuel* const> juges) {
  // Le refus d'un juge se reconnaît à la barrière de destination elle-même,
  // que le moteur a passée avant de l'utiliser, et non aux mots de son texte.
  if (erreur.espece == pseudonymisation::Erreur::Espece::EnvoiBloque) {
    // Other causes can also block a send, so each judge is put through the barrier again and the
    // judge message is used only if one fails. Null entries stand for judges that were not
    // configured and are skipped.
    for (const auto* juge : juges) {
      if (juge != nullptr && !pseudonymisation::arbitre::refuser_destination_non_declaree("mentions", *juge)) {
        return std::string(kJugeRefuse);
      }
    }
  }
  // The cause is a separate field from the kind tested above. The engine's detail is kept in
  // parentheses after the fixed phrase.
  if (erreur.cause == pseudonymisation::Erreur::Cause::RienAEnvoyer) {
    return std::string(kRienACopier) + " (" + erreur.affichage() + ")";
  }
  return depot::texte_d_echec(erreur);
}

// When a source read in advance is passed, its extract may be moved out, so it serves a single
// call.
std::expected<std::string, vues::ErreurCommande> identifier_document(depot::DepotFichiers& depot, const fs::path& source,
                                                            const std::optional<std::string>& connu,
                                                            SourceLue* lue) {
  return document_de_la_source(depot, source, connu, lue);
}

// Works in three passes: fingerprints in parallel, depot searches one by one, then extraction in
// parallel of what the depot lacks. The result has one slot per source at the same index; an empty
// slot means the bytes could not be read in advance, and identification will then go by the path.
std::vector<std::optional<SourceLue>> lire_sources(const depot::DepotFichiers& depot, std::span<const fs::path> sources,
                                                   std::size_t fils) {
  // Resolved once so that both parallel passes use the same thread count.
  fils = pseudonymisation::parallele::fils_effectifs(fils);
  std::vector<std::optional<SourceLue>> lues(sources.size());
  // Les octets de chacune lus pour leur empreinte, puis rendus.
  pseudonymisation::parallele::pour_chaque(sources.size(), fils, [&](std::size_t k, std::size_t) {
    // Each worker writes to its own slot of a vector sized beforehand, so no lock is needed. The
    // bytes are released at the end of each turn, which keeps about one file per thread in memory
    // and not the whole lot.
    if (auto lu = lire_octets(sources[k])) lues[k] = SourceLue{ingestion::empreinte_sha256(lu->octets), {}, {}};
  });
  // Le dépôt tient déjà ces octets : rien à extraire.
  std::vector<fs::path> a_extraire;
  // Maps each extraction back to its source. With four sources where the second is unreadable and
  // the third already in the depot, the ranks are 0 and 3, and the second extraction belongs to
  // slot 3.
  std::vector<std::size_t> rangs;
  for (std::size_t k = 0; k < sources.size(); ++k) {
    if (!lues[k]) continue;
    // Done on the calling thread after the parallel pass, so the workers do not touch the depot.
    lues[k]->au_depot = depot.id_pour_empreinte(lues[k]->empreinte);
    if (lues[k]->au_depot) continue;
    a_extraire.push_back(sources[k]);
    rangs.push_back(k);
  }
  auto lectures = langue::extraire_si_francais(a_extraire, fils);
  for (std::size_t t = 0; t < rangs.size(); ++t) {
    SourceLue& lue = *lues[rangs[t]];
    // Un fichier changé entre les deux lectures : l'extrait ne sert pas.
    if (lectures[t]) {
      if (const auto* extrait = std::get_if<modele::ExtraitSegmente>(&*lectures[t]);
          extrait != nullptr && extrait->empreinte != lue.empreinte) {
        // The slot keeps its fingerprint but no extract, so identification will extract the source
        // itself.
        continue;
      }
    }
    // Refusals are stored like extracts: an unreadable or non-French file is then refused from
    // this result if its bytes are unchanged, without a second extraction.
    lue.lecture = std::move(lectures[t]);
  }
  return lues;
}

// Builds one judge for one subject: 0 for mentions, any other value for findings. Fails when the
// model name is blank or the client rejects the address.
std::expected<arbitre_llm::ArbitreLlmLocal, std::string> construire_juge(
    const vues::JugeLocal& juge, std::uint8_t sujet, std::shared_ptr<pseudonymisation::Progression> journal,
    const std::optional<commandes::Interrupteur>& stop, const client_local::Milieu& milieu) {
  const std::string modele(unicode::rogner(juge.modele));
  if (modele.empty()) return std::unexpected(std::string(kAucunModele));
  // The journal is shared here by copy because the judge built below takes the remaining
  // reference.
  auto client = client_local::ClientLocal::depuis_endpoint_declare_avec(juge.endpoint, journal, milieu);
  if (!client) return std::unexpected(std::move(client.error().message));
  if (juge.effort) client->fixer_effort(*juge.effort);
  std::optional<std::uint32_t> budget;
  // A budget of 0 is treated as if none had been given.
  if (juge.max_jetons && *juge.max_jetons != 0) budget = *juge.max_jetons;
  std::size_t paralleles = 8;
  // Without a setting, 8 requests run side by side. A value outside 1 to 16 falls back to 1 and is
  // not brought to the nearest bound: 16 stays 16, but 0 and 20 both give 1.
  if (juge.paralleles) paralleles = (*juge.paralleles >= 1 && *juge.paralleles <= 16) ? *juge.paralleles : 1;
  return arbitre_llm::ArbitreLlmLocal(std::move(*client), std::move(journal), modele, budget, paralleles, stop,
                                      sujet == 0 ? pseudonymisation::arbitre::SujetArbitrage::Mentions
                                                 : pseudonymisation::arbitre::SujetArbitrage::Constats);
}

std::expected<IssueTraitement, std::string> traiter_un(
    depot::DepotFichiers& depot, const facade::TableValidee& table, const fs::path& source,
    const std::optional<std::string>& document_id, const fs::path& destination,
    std::span<const VerdictManuel> verdicts, const pseudonymisation::hotes::DecisionsHotes& decisions_hotes,
    const std::optional<vues::JugeLocal>& juge, std::shared_ptr<pseudonymisation::Progression> progression,
    const std::optional<commandes::Interrupteur>& stop,
    pseudonymisation::remplacement::EtatSubstitutionDossier* etat_dossier, const client_local::Milieu& milieu) {
  // Tested before identification, so a stopped run does not add the document to the depot.
  if (stop && stop->leve()) return IssueTraitement{IssueTraitement::Arrete{}};

  auto id = document_de_la_source(depot, source, document_id);
  // This function's error is plain text, so the kind of refusal is dropped and only the phrase is
  // passed on. Callers that need the kind identify the document themselves first.
  if (!id) return std::unexpected(std::move(id.error().phrase));
  return traiter_identifie(depot, table, source, *id, destination, verdicts, decisions_hotes, juge,
                           std::move(progression), stop, etat_dossier, milieu, AppuiLot{});
}

std::expected<IssueTraitement, std::string> traiter_identifie(
    depot::DepotFichiers& depot, const facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, std::span<const VerdictManuel> verdicts,
    const pseudonymisation::hotes::DecisionsHotes& decisions_hotes, const std::optional<vues::JugeLocal>& juge,
    std::shared_ptr<pseudonymisation::Progression> progression, const std::optional<commandes::Interrupteur>& stop,
    pseudonymisation::remplacement::EtatSubstitutionDossier* etat_dossier, const client_local::Milieu& milieu,
    const AppuiLot& appui) {
  // Tested again because a lot may come straight here with a document already identified.
  if (stop && stop->leve()) return IssueTraitement{IssueTraitement::Arrete{}};
  // The engine takes a reference to the progress object, so a null pointer is replaced by a silent
  // one before it is dereferenced.
  if (!progression) progression = std::make_shared<pseudonymisation::Muette>();
  const std::string* id = &document_id;

  // Done before the judges and the engine start, so a folder that cannot be created is reported
  // without spending any assistant time.
  if (auto dossier = dossier_des_copies(destination); !dossier) return std::unexpected(std::move(dossier.error()));

  // The engine context below holds raw pointers to these two, and their failure counts are read
  // after the engine returns. They must stay in this scope until the last line.
  std::optional<arbitre_llm::ArbitreLlmLocal> juge_mentions;
  std::optional<arbitre_llm::ArbitreLlmLocal> juge_constats;
  // Without settings or with a blank model name both judges stay empty, and the engine receives
  // null pointers for them.
  if (juge && !unicode::rogner(juge->modele).empty()) {
    auto mentions = construire_juge(*juge, 0, progression, stop, milieu);
    if (!mentions) return std::unexpected(std::move(mentions.error()));
    juge_mentions.emplace(std::move(*mentions));
    // A second judge with the same settings but the other subject; each keeps its own failure
    // counts, which are added together if the document is blocked.
    auto constats = construire_juge(*juge, 1, progression, stop, milieu);
    if (!constats) return std::unexpected(std::move(constats.error()));
    juge_constats.emplace(std::move(*constats));
  }

  // The context borrows what it is given: verdicts, host decisions, folder state and kept searches
  // must all outlive the engine call.
  envoi::ContexteEnvoi contexte;
  contexte.verdicts = verdicts;
  contexte.juge_mentions = juge_mentions ? &*juge_mentions : nullptr;
  contexte.juge_constats = juge_constats ? &*juge_constats : nullptr;
  contexte.hotes = &decisions_hotes;
  contexte.etat_dossier = etat_dossier;
  contexte.recherches = appui.recherches;
  envoi::ReglagesTraitement reglages;
  reglages.fils = appui.fils;
  auto bordereau = facade::traiter_arbitre(depot, table, *id, kFournisseur, contexte, *progression, reglages);
  // The judges go along so that a blocked result can say what the assistant failed to answer.
  return issue_de_la_preparation(depot, table, source, *id, destination, std::move(bordereau),
                                 {juge_mentions ? &*juge_mentions : nullptr, juge_constats ? &*juge_constats : nullptr},
                                 stop);
}

std::expected<void, std::string> creer_dossier_des_copies(const fs::path& destination) {
  return dossier_des_copies(destination);
}

// First half of the chained route. It takes neither a depot nor a document identifier, so nothing
// is recorded until the conclusion. No judge is set in the context, so this route does not consult
// the assistant.
std::expected<envoi::PreparationEnChaine, envoi::EchecEnvoi> substituer_en_chaine(
    const facade::TableValidee& table, std::string texte, std::vector<modele::SegmentSource> segments,
    std::span<const VerdictManuel> verdicts, const pseudonymisation::hotes::DecisionsHotes& decisions_hotes,
    pseudonymisation::remplacement::EtatSubstitutionDossier& etat_dossier, envoi::RecherchesGardees& recherches,
    pseudonymisation::Progression& progression, std::size_t fils) {
  envoi::ContexteEnvoi contexte;
  contexte.verdicts = verdicts;
  contexte.hotes = &decisions_hotes;
  // Required here and therefore a reference, whereas the single-document route accepts a null
  // folder state.
  contexte.etat_dossier = &etat_dossier;
  contexte.recherches = &recherches;
  envoi::ReglagesTraitement reglages;
  reglages.fils = fils;
  return facade::substituer_pour_lot(table, std::move(texte), std::move(segments), kFournisseur, contexte, recherches,
                                     progression, reglages);
}

envoi::PreparationEnChaine::DemandeDeRendu demande_de_rendu(const facade::TableValidee& table,
                                                           const fs::path& destination) {
  envoi::PreparationEnChaine::DemandeDeRendu demande;
  // Le format que l'écriture lira au nom de la copie.
  const std::string nom = destination.filename().native();
  // The last dot counts, and a leading one does not start an extension: "note.final.md" gives
  // "md", while ".md" and "note" have none and keep the default format of the request.
  const std::size_t point = nom.rfind('.');
  // The extension is checked as UTF-8 before it is lowercased, since a file name may hold
  // arbitrary bytes. An extension that is valid text but unknown is rendered as txt.
  if (point != std::string::npos && point != 0 && unicode::est_utf8_valide(std::string_view(nom).substr(point + 1))) {
    demande.format = modele::format_depuis_extension(unicode::minuscules(std::string_view(nom).substr(point + 1)))
                         .value_or(modele::FormatSource::txt);
  }
  // Depends on the format settled just above, so it must come after it. A Markdown copy needs no
  // Markdown twin.
  demande.jumeau = demande.format != modele::FormatSource::md;
  // The closure holds a view of the table's entries, not a copy, so the table must outlive the
  // request. The map is copied at the call because the function it reaches takes it by value.
  demande.substituts = [entrees = std::span<const modele::EntreeCorrespondance>(table.table().entrees)](
                           const std::vector<modele::Remplacement>& carte) {
    return substituts_a_marquer(entrees, carte);
  };
  return demande;
}

std::expected<IssueTraitement, std::string> conclure_en_chaine(
    depot::DepotFichiers& depot, const facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, envoi::PreparationEnChaine preparation,
    std::shared_ptr<pseudonymisation::Progression> progression, const std::optional<commandes::Interrupteur>& stop) {
  // Tested before the preparation is recorded, so a stopped document leaves no trace of this run
  // in the depot.
  if (stop && stop->leve()) return IssueTraitement{IssueTraitement::Arrete{}};
  if (!progression) progression = std::make_shared<pseudonymisation::Muette>();
  if (auto dossier = dossier_des_copies(destination); !dossier) return std::unexpected(std::move(dossier.error()));
  // Recording consumes the preparation, which must not be used again afterwards.
  auto bordereau = std::move(preparation).consigner(depot, document_id, *progression);
  // The judge list is empty because the chained route had none, so no assistant failure is added
  // to a blocked message.
  return issue_de_la_preparation(depot, table, source, document_id, destination, std::move(bordereau), {}, stop);
}

namespace {

// A blocked document is a normal outcome, returned as a value with its lines; the error side is
// kept for failures to set up or write the copy. The caller can thus collect blocked sources
// without treating them as breakdowns.
std::expected<IssueTraitement, std::string> issue_de_la_preparation(
    depot::DepotFichiers& depot, const facade::TableValidee& table, const fs::path& source,
    const std::string& document_id, const fs::path& destination, envoi::ResultatEnvoi bordereau,
    std::initializer_list<const arbitre_llm::ArbitreLlmLocal*> juges, const std::optional<commandes::Interrupteur>& stop) {
  const std::string* id = &document_id;
  if (!bordereau) {
    const envoi::EchecEnvoi& echec = bordereau.error();
    // The refusal message works on the base type, so the pointers are converted here; null ones
    // are carried over and skipped there.
    std::vector<const pseudonymisation::arbitre::ArbitreContextuel*> bases(juges.begin(), juges.end());
    IssueTraitement::Bloque bloque{source, *id, {}, message_du_refus(echec.erreur, bases)};
    // Les doutes que l'assistant n'a pas tranchés faute de réponse : dits
    // avec leur cause, pour que l'utilisateur sache quoi réparer.
    arbitre_llm::ArbitreLlmLocal::Pannes pannes;
    // Counts from both judges are added up, and the last non-empty cause wins. If the first left 1
    // passage unanswered and the second 2, the message speaks of 3 and quotes the second judge's
    // cause if it gave one.
    for (const auto* juge_du_lot : juges) {
      if (juge_du_lot == nullptr) continue;
      const auto siennes = juge_du_lot->pannes();
      pannes.sans_reponse += siennes.sans_reponse;
      pannes.illisibles += siennes.illisibles;
      pannes.coupees += siennes.coupees;
      if (!siennes.derniere.empty()) pannes.derniere = siennes.derniere;
    }
    if (auto cause = cause_des_pannes(pannes)) bloque.message += " " + *cause;
    // A refusal without a residue leaves the list empty, and the message alone explains it.
    if (echec.residu) bloque.lignes = echec.residu->lignes();
    return IssueTraitement{std::move(bloque)};
  }
  // Last stop test before anything is written. It comes after the blocked branch, so a document
  // that was blocked is reported as such even if a stop arrived meanwhile.
  if (stop && stop->leve()) return IssueTraitement{IssueTraitement::Arrete{}};

  auto sortie = pseudonymisation::sortie_locale::SortieLocale::pour_copie_protegee(destination, source);
  if (!sortie) return std::unexpected(std::move(sortie.error()));
  // Read from the depot after the preparation, because the document's replacement map is stored
  // there under its identifier.
  const std::vector<std::string> a_marquer = substituts_a_marquer(depot, table.table().entrees, *id);
  if (auto ecrit = bordereau->ecrire_en_zone_locale_marque_detaille(*sortie, a_marquer); !ecrit) {
    return std::unexpected(echec_ecriture_copie(ecrit.error()));
  }

  // Built by position, so the values must follow the declaration order of the fields. The parts
  // missing from the copy are found by reading the source once more.
  IssueTraitement::Ecrit ecrit{source,
                               destination,
                               std::nullopt,
                               bordereau->bilan_verdicts.fuite_assumee > 0,
                               bordereau->entree.nb_segments_exclus,
                               bordereau->themes_exclus,
                               bordereau->mots_exclus,
                               parties_non_reprises_de(source)};
  // The name of a twin does not prove it was written, so it is reported only when the file is
  // there. An error while looking counts as absent.
  if (auto jumeau = jumeau_markdown(destination)) {
    std::error_code code;
    if (fs::exists(*jumeau, code) && !code) ecrit.jumeau = std::move(*jumeau);
  }
  return IssueTraitement{std::move(ecrit)};
}

}  // namespace

std::vector<std::string> substituts_a_marquer(const pseudonymisation::DepotHote& depot,
                                              std::span<const modele::EntreeCorrespondance> entrees,
                                              std::string_view document_id) {
  // A document without a map is not an error: the pseudonyms of the table are still returned.
  auto carte = depot.carte_du_document(document_id);
  return substituts_a_marquer(entrees, carte ? std::move(*carte) : std::vector<modele::Remplacement>{});
}

// Gathers table pseudonyms and the document's own substitutes, longest first. The map is taken by
// value so that its texts can be moved out.
std::vector<std::string> substituts_a_marquer(std::span<const modele::EntreeCorrespondance> entrees,
                                              std::vector<modele::Remplacement> carte) {
  struct Texte {
    std::string texte;
    std::size_t longueur;
  };
  std::vector<Texte> textes;
  auto garder = [&](std::string texte) {
    // Length is counted in Unicode scalars, not bytes: "É" takes two bytes but counts as 1 and is
    // dropped, as a single character would match far too much text.
    const std::size_t longueur = unicode::nombre_scalaires(texte);
    if (longueur >= 2) textes.push_back({std::move(texte), longueur});
  };
  for (const modele::EntreeCorrespondance& e : entrees) {
    if (e.pseudonyme) garder(e.pseudonyme->complet());
  }
  for (modele::Remplacement& r : carte) garder(std::move(r.substitut));
  // A longer text comes before a shorter one it contains, such as "Lyon Est" (8) before "Lyon"
  // (4), so taking them in order tries the whole form first. The stable sort keeps table entries
  // ahead of the map's at equal length.
  std::stable_sort(textes.begin(), textes.end(), [](const Texte& a, const Texte& b) { return a.longueur > b.longueur; });
  std::vector<std::string> sortie;
  sortie.reserve(textes.size());
  for (Texte& t : textes) {
    if (sortie.empty() || sortie.back() != t.texte) sortie.push_back(std::move(t.texte));
  }
  return sortie;
}

std::expected<VerdictManuel, std::string> verdict_depuis_ligne(const envoi::LigneCahier& ligne, std::string_view mot,
                                                               const std::optional<std::string>& motif) {
  // Unknown words are rejected first, which is what lets the last branch below stand for the one
  // remaining word without testing it.
  if (std::ranges::none_of(kEspeces, [&](const vues::VueEspece& e) { return e.mot == mot; })) {
    return std::unexpected("verdict inconnu : « " + std::string(mot) + " »");
  }
  const auto refus = [&] {
    return std::unexpected("« " + std::string(mot) + " » ne s'applique pas à un constat « " +
                           std::string(scan::libelle_type_constat(ligne.type_constat)) + " »");
  };
  // Findings of the pattern kind accept no verdict at all, whatever the word.
  if (scan::est_motif(ligne.type_constat)) return refus();
  // A complete form cannot be declared harmless everywhere unless its variant is the person token.
  // A line without a variant compares unequal and is refused too. The views apply the same
  // condition when listing choices; the two must change together, or the page would offer a
  // verdict that is refused here.
  if (mot == "bruit-partout" && ligne.type_constat == TypeConstat::FormeComplete &&
      ligne.variante != VarianteIndexee::JetonDePersonne) {
    return refus();
  }
  VerdictManuel verdict;
  if (mot == "bruit") {
    // The context fingerprint ties this verdict to one place. The next branch leaves it out, which
    // is what makes that verdict apply everywhere.
    verdict.valeur = VerdictManuel::Bruit{ligne.code, ligne.surface, ligne.empreinte_contexte};
  } else if (mot == "bruit-partout") {
    verdict.valeur = VerdictManuel::BruitPartout{ligne.code, ligne.surface};
  } else if (mot == "identite") {
    verdict.valeur = VerdictManuel::Identite{ligne.code, ligne.surface, ligne.empreinte_contexte};
  } else {
    // The reason is used by this verdict alone and ignored for the others; a missing one becomes
    // an empty text.
    verdict.valeur = VerdictManuel::FuiteAssumee{ligne.code, ligne.surface, ligne.empreinte_contexte,
                                                 motif ? std::string(unicode::rogner(*motif)) : std::string()};
  }
  // The verdict's own validation has the last word, after the rules that depend on the line.
  if (auto valide = verdict.valider(); !valide) return std::unexpected(std::move(valide.error()));
  return verdict;
}

// Decides both whether a line gets choices and whether it shows a possible form, so the two stay
// consistent.
bool ligne_reglable(const envoi::LigneCahier& ligne) {
  return !ligne.raison_non_arbitrable && !scan::est_motif(ligne.type_constat);
}

std::optional<std::string> forme_possible_de(const envoi::LigneCahier& ligne,
                                             std::span<const modele::EntreeCorrespondance> entrees) {
  if (!ligne_reglable(ligne)) return std::nullopt;
  std::vector<std::string> noms;
  std::string_view codes = ligne.code;
  while (!codes.empty()) {
    // Takes one code per turn from a joined list: "A1+B2" yields "A1" and leaves "B2", and the
    // next turn finds no plus sign, takes the rest and empties the list.
    const std::size_t plus = codes.find('+');
    const std::string_view code = codes.substr(0, plus);
    codes = plus == std::string_view::npos ? std::string_view() : codes.substr(plus + 1);
    const auto e = std::ranges::find(entrees, code, &modele::EntreeCorrespondance::code);
    // The remaining codes were already advanced above, so skipping an unknown code or an entry
    // without real forms cannot loop forever.
    if (e == entrees.end() || e->formes_reelles.empty()) continue;
    // The first real form represents the entry. Two codes that share it give one name, so the
    // sentence does not repeat itself.
    if (std::ranges::find(noms, e->formes_reelles.front()) == noms.end()) noms.push_back(e->formes_reelles.front());
  }
  if (noms.empty()) return std::nullopt;
  std::string texte = "forme possible de : ";
  for (std::size_t i = 0; i < noms.size(); ++i) {
    if (i > 0) texte += " ou ";
    texte += noms[i];
  }
  return texte;
}

std::vector<vues::VueLigneResidu> lignes_vers_vues(std::span<const envoi::LigneCahier> lignes,
                                                   std::span<const modele::EntreeCorrespondance> entrees) {
  std::vector<vues::VueLigneResidu> vues_;
  vues_.reserve(lignes.size());
  for (std::size_t i = 0; i < lignes.size(); ++i) {
    const envoi::LigneCahier& l = lignes[i];
    vues::VueLigneResidu v;
    // The position in the given list, so it identifies a line only while that list keeps its
    // content and order.
    v.index = i;
    v.code = l.code;
    v.type_constat = std::string(scan::libelle_type_constat(l.type_constat));
    v.surface = l.surface;
    v.contexte = l.contexte;
    v.empreinte_contexte = l.empreinte_contexte;
    if (l.variante) v.variante = std::string(libelle_variante(*l.variante));
    v.raison_non_arbitrable = l.raison_non_arbitrable;
    // Tested first, so a pattern finding is shown as a direct identifier even when it also carries
    // a reason. Otherwise a reason with a joined code means several people, and any other reason
    // falls under the general kind.
    if (scan::est_motif(l.type_constat)) {
      v.genre_non_arbitrable = vues::GenreNonArbitrable::IdentifiantDirect;
    } else if (l.raison_non_arbitrable) {
      // Les codes joints par « + » : la forme est à plusieurs entrées.
      v.genre_non_arbitrable = l.code.find('+') != std::string::npos ? vues::GenreNonArbitrable::PlusieursPersonnes
                                                                      : vues::GenreNonArbitrable::Autre;
    }
    v.forme_de = forme_possible_de(l, entrees);
    // A line that cannot be settled keeps an empty list of choices.
    if (ligne_reglable(l)) {
      for (const vues::VueEspece& e : kEspeces) {
        // Leaves out the choice that verdict construction would refuse for this line; the
        // remaining three are offered for any line that can be settled.
        if (e.mot == "bruit-partout" && l.type_constat == TypeConstat::FormeComplete &&
            l.variante != VarianteIndexee::JetonDePersonne) {
          continue;
        }
        v.especes.push_back(e);
      }
    }
    vues_.push_back(std::move(v));
  }
  return vues_;
}

}  // namespace application::traitement
