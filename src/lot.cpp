#include "lot.hpp"

#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <ranges>
#include <set>
#include <thread>
#include <utility>
#include <variant>

#include "avancement.hpp"
#include "coffre.hpp"
#include "langue.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/ingestion/empreinte.hpp"
#include "pseudonymisation/src/ingestion/pdf.hpp"
#include "pseudonymisation/src/parallele.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "traitement/protection.hpp"
#include "traitement/restitution.hpp"

namespace application::lot {

namespace facade = pseudonymisation::facade;
namespace hotes = pseudonymisation::hotes;
namespace unicode = pseudonymisation::unicode;
using commandes::EtatHote;
using pseudonymisation::verdicts_manuels::VerdictManuel;

namespace {

using paquet::texte_de;
using paquet::pour_message;

constexpr std::string_view kConfirmez = "confirmez les faux noms avant de créer les copies.";
constexpr std::string_view kSansCle =
    "confirmez les faux noms avec la clé de restitution avant de créer les copies.";

std::vector<vues::VueHote> vues_hotes(std::span<const hotes::HoteVu> vus) {
  std::vector<vues::VueHote> v;
  for (const hotes::HoteVu& h : vus) v.push_back({h.hote, h.extraits});
  return v;
}

// Les copies vont dans le dossier des copies du chemin du lot ; la liste
// confirmée doit être celle de ce dossier.
Issue<void> verifier_dossier_de(const EtatHote& session, const fs::path& chemin) {
  const fs::path vise = paquet::dossier_paquet(chemin);
  const fs::path liste = session.chemin_table_paquet->parent_path();
  if (traitement::meme_cible(vise, liste)) return {};
  return std::unexpected("ces copies iraient dans « " + pour_message(vise) + " », mais la liste confirmée est celle de « " +
                         pour_message(liste) + " » : rien n'a été écrit.");
}

Issue<void> verifier_dossier(const EtatHote& session) {
  return verifier_dossier_de(session, session.chemin_lot     ? *session.chemin_lot
                                      : session.chemin_source ? *session.chemin_source
                                                              : session.file.front());
}

// Toute la file numérotée d'une lecture et d'une écriture de la liste des
// copies : nom affiché → numéro.
Issue<std::map<std::string, std::uint32_t, std::less<>>> numeroter(const EtatHote& session) {
  auto fichiers = paquet::lire_fichiers_paquet(*session.chemin_table_paquet, *session.phrase);
  if (!fichiers) return std::unexpected(std::move(fichiers.error()));
  const std::size_t avant = fichiers->size();
  std::map<std::string, std::uint32_t, std::less<>> numeros;
  for (const fs::path& source : session.file) {
    const std::string nom = paquet::nom_de_source(source);
    auto attribue = paquet::attribuer_indice(std::move(*fichiers), nom);
    if (!attribue) return std::unexpected(std::move(attribue.error()));
    numeros[nom] = attribue->first;
    *fichiers = std::move(attribue->second);
  }
  if (fichiers->size() != avant) {
    if (auto ecrit = paquet::ecrire_fichiers_paquet(*session.chemin_table_paquet, *fichiers, *session.phrase);
        !ecrit) {
      return std::unexpected(std::move(ecrit.error()));
    }
  }
  return numeros;
}

// Les paires (code, écriture rognée) des verdicts « identite ».
std::vector<std::pair<std::string, std::string>> identites_confirmees(std::span<const VerdictManuel> verdicts) {
  std::vector<std::pair<std::string, std::string>> paires;
  for (const VerdictManuel& v : verdicts) {
    const auto* identite = std::get_if<VerdictManuel::Identite>(&v.valeur);
    if (!identite) continue;
    const std::string surface(unicode::rogner(identite->surface));
    if (!surface.empty()) paires.emplace_back(identite->code, surface);
  }
  return paires;
}

// Ce qu'est l'identifiant resté en clair, dit à l'utilisateur.
std::string_view nature_du_constat(pseudonymisation::scan::TypeConstat type) {
  using pseudonymisation::scan::TypeConstat;
  switch (type) {
    case TypeConstat::MotifTelephone: return "un numéro de téléphone";
    case TypeConstat::MotifCourriel: return "une adresse e-mail";
    case TypeConstat::MotifHote: return "un site";
    case TypeConstat::MotifIban: return "un IBAN";
    case TypeConstat::MotifSiret: return "un numéro SIRET";
    case TypeConstat::MotifSiren: return "un numéro SIREN";
    case TypeConstat::MotifNir: return "un numéro de sécurité sociale";
    default: return "un passage";
  }
}

// Le passage sur une seule ligne, pour la ligne d'erreur de la page.
std::string sur_une_ligne(std::string texte) {
  for (char& c : texte) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  return texte;
}

constexpr std::size_t kPassagesCites = 3;

// L'échec d'une source dont aucun verdict ne règle les résidus : chaque
// passage nommé (les trois premiers), et ce qu'il faut faire.
std::string message_a_corriger(std::string_view nom, std::span<const pseudonymisation::envoi::LigneCahier> lignes) {
  const bool un = lignes.size() == 1;
  std::string texte = "« " + std::string(nom) + " » n'a pas été copié : ";
  texte += un ? std::string("un passage reste en clair, qu'aucune réponse ne règle ici — ")
              : std::to_string(lignes.size()) + " passages restent en clair, qu'aucune réponse ne règle ici — ";
  for (std::size_t i = 0; i < lignes.size() && i < kPassagesCites; ++i) {
    if (i > 0) texte += " ; ";
    texte += std::string(nature_du_constat(lignes[i].type_constat)) + ", « " + sur_une_ligne(lignes[i].surface) +
             " », dans « " + sur_une_ligne(lignes[i].contexte) + " »";
  }
  if (lignes.size() > kPassagesCites) {
    const std::size_t reste = lignes.size() - kPassagesCites;
    texte += " ; et " + std::to_string(reste) + (reste > 1 ? " autres" : " autre");
  }
  texte += un ? ". Corrigez-le dans la source, puis relancez la création des copies."
              : ". Corrigez-les dans la source, puis relancez la création des copies.";
  return texte;
}

// L'échec d'une source que le moteur ou sa lecture refuse : son texte, et
// ce qu'il faut faire.
std::string message_echec(std::string_view nom, std::string_view texte) {
  std::string t = sur_une_ligne(std::string(unicode::rogner(texte)));
  if (!t.empty() && t.back() != '.') t += '.';
  return "« " + std::string(nom) + " » n'a pas été copié : " + t +
         " Corrigez ou retirez ce fichier, puis relancez la création des copies.";
}

std::optional<std::string> message_des_echecs(std::span<const std::string> echecs) {
  if (echecs.empty()) return std::nullopt;
  std::string texte;
  for (const std::string& e : echecs) {
    if (!texte.empty()) texte += ' ';
    texte += e;
  }
  return texte;
}

// La chaîne tient au plus kProfondeur sources substituées d'avance : le
// balayage d'une source prend moins que le règlement de deux, et chaque
// source en attente garde ses textes en mémoire.
constexpr std::size_t kProfondeur = 3;

// Une vague : les premières sources jusqu'à kVagueOctets de fichiers (ou
// `borne`, quand un essai en fixe une), au moins une.
constexpr std::uintmax_t kVagueOctets = std::uintmax_t{4} << 20;

std::size_t longueur_de_vague(std::span<const fs::path> sources, std::uintmax_t borne) {
  if (borne == 0) borne = kVagueOctets;
  std::uintmax_t octets = 0;
  std::size_t n = 0;
  while (n < sources.size() && (n == 0 || octets < borne)) {
    std::error_code code;
    const std::uintmax_t taille = fs::file_size(sources[n], code);
    if (!code) octets += taille;
    ++n;
  }
  return n;
}

// Les appels au juge se suivent : avec lui, rien n'est cherché d'avance.
bool avec_juge(const Execution& execution) {
  return execution.juge && !unicode::rogner(execution.juge->modele).empty();
}

std::vector<pseudonymisation::remplacement::Frontiere> frontieres_de(const auto& segments) {
  std::vector<pseudonymisation::remplacement::Frontiere> frontieres;
  frontieres.reserve(segments.size());
  for (const auto& s : segments) frontieres.push_back({s.debut, s.fin});
  return frontieres;
}

// Les sources d'une vague lues sur tous les fils (leurs octets, et
// l'extrait de celles que le dépôt ne tient pas) puis, sauf arrêt, leurs
// textes cherchés sous les dérivés gardés. Rien n'est écrit.
std::map<fs::path, traitement::SourceLue> lire_et_chercher(const depot::DepotFichiers& depot,
                                                          std::span<const fs::path> vague,
                                                          pseudonymisation::envoi::RecherchesGardees& recherches,
                                                          std::size_t fils, const commandes::Interrupteur& stop) {
  std::map<fs::path, traitement::SourceLue> lues;
  auto lectures = traitement::lire_sources(depot, vague, fils);
  for (std::size_t k = 0; k < vague.size(); ++k) {
    lues.try_emplace(vague[k], lectures[k] ? std::move(*lectures[k]) : traitement::SourceLue{});
  }
  if (stop.leve()) return lues;
  std::vector<pseudonymisation::envoi::RecherchesGardees::Document> documents;
  std::deque<std::string> textes_du_depot;
  for (const fs::path& source : vague) {
    const traitement::SourceLue& lue = lues.at(source);
    if (lue.lecture && *lue.lecture) {
      if (const auto* extrait = std::get_if<pseudonymisation::modele::ExtraitSegmente>(&**lue.lecture)) {
        documents.push_back({extrait->texte, frontieres_de(extrait->segments)});
      }
      continue;
    }
    if (!lue.au_depot) continue;
    auto texte = depot.texte_du_document(*lue.au_depot);
    auto segments = depot.segments_du_document(*lue.au_depot);
    if (!texte || !segments) continue;
    textes_du_depot.push_back(std::move(*texte));
    documents.push_back({textes_du_depot.back(), frontieres_de(*segments)});
  }
  recherches.chercher(documents, fils);
  return lues;
}

// La vague qui commence à la source en tête de file : ses sources lues sur
// tous les fils et, sans juge, leurs textes cherchés. Rien n'est écrit : le
// dépôt ne reçoit chaque source qu'à son tour.
void preparer_vague(EtatHote& session, const Execution& execution) {
  if (!session.avance_du_lot) session.avance_du_lot = std::make_shared<Avance>();
  Avance& avance = *session.avance_du_lot;
  avance.lues.clear();
  const pseudonymisation::modele::TableCorrespondance& table = session.table_validee->table();
  if (avance.recherches && !avance.recherches->vaut_pour(table, facade::seuils_par_defaut())) {
    avance.recherches.reset();
  }
  if (avance.recherches) avance.recherches->oublier();
  if (!avance.recherches) avance.recherches.emplace(table, facade::seuils_par_defaut());
  const std::span<const fs::path> vague(session.file.data(), longueur_de_vague(session.file, execution.vague_octets));
  avance.lues = lire_et_chercher(*session.depot, vague, *avance.recherches,
                                 pseudonymisation::parallele::fils_effectifs(execution.fils), execution.stop);
}

// La vague qui suit celles déjà lues, lue et cherchée sur d'autres fils
// pendant que le lot règle la sienne ; reçue parmi les lues du lot quand
// il l'atteint ou qu'il s'interrompt.
class VagueSuivante {
 public:
  VagueSuivante() = default;
  VagueSuivante(const VagueSuivante&) = delete;
  VagueSuivante& operator=(const VagueSuivante&) = delete;
  ~VagueSuivante() {
    try {
      recevoir();
    } catch (...) {
      // Une vague qui n'a pu se lire sera relue à son tour.
    }
  }

  bool en_route() const { return lues_.valid(); }

  // Rien quand une vague est déjà en route ou que toutes les sources de la
  // file sont lues.
  void lancer(EtatHote& session, const Execution& execution) {
    if (en_route() || !session.avance_du_lot || !session.avance_du_lot->recherches) return;
    Avance& avance = *session.avance_du_lot;
    const auto debut = std::ranges::find_if(session.file, [&](const fs::path& p) { return !avance.lues.contains(p); });
    if (debut == session.file.end()) return;
    const std::span<const fs::path> reste(&*debut, static_cast<std::size_t>(session.file.end() - debut));
    std::vector<fs::path> vague(reste.begin(), reste.begin() + static_cast<std::ptrdiff_t>(longueur_de_vague(reste, execution.vague_octets)));
    avance_ = session.avance_du_lot;
    lues_ = std::async(std::launch::async, [depot = session.depot.get(), vague = std::move(vague),
                                            recherches = &*avance.recherches, fils = execution.fils,
                                            stop = execution.stop] {
      // L'arrêt tendu au fil du lot vaut pour les lecteurs de celui-ci.
      const pseudonymisation::ingestion::PorteeArret portee(stop.arret());
      // La moitié des fils : le reste va au fil du lot et aux balayages,
      // et chaque fil qui cherche tient sa mémoire de recherche.
      return lire_et_chercher(*depot, vague, *recherches,
                              std::max<std::size_t>(1, pseudonymisation::parallele::fils_effectifs(fils) / 2), stop);
    });
  }

  // La vague en route, attendue et ajoutée aux lues.
  void recevoir() {
    if (!en_route()) return;
    auto lues = lues_.get();
    if (const auto avance = std::exchange(avance_, nullptr)) {
      for (auto& [source, lue] : lues) avance->lues.insert_or_assign(source, std::move(lue));
    }
  }

 private:
  std::shared_ptr<Avance> avance_;
  std::future<std::map<fs::path, traitement::SourceLue>> lues_;
};

// Les événements d'une source substituée d'avance, gardés jusqu'à son tour :
// la page les reçoit dans l'ordre d'un lot source après source.
class EvenementsGardes final : public pseudonymisation::Progression {
 public:
  void etapes_prevues(std::span<const std::string> etapes) override {
    faits_.push_back([e = std::vector<std::string>(etapes.begin(), etapes.end())](Progression& p) {
      p.etapes_prevues(e);
    });
  }
  void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) override {
    faits_.push_back([=, e = std::string(etape)](Progression& p) { p.debut_etape(rang, sur, e, detail); });
  }
  void avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu, bool detail) override {
    faits_.push_back([=, a = std::string(apercu)](Progression& p) { p.avancement(fait, total, a, detail); });
  }
  void message(std::string_view texte, bool detail) override {
    faits_.push_back([=, t = std::string(texte)](Progression& p) { p.message(t, detail); });
  }
  void rejouer(Progression& vers) {
    for (const auto& f : faits_) f(vers);
    faits_.clear();
  }

 private:
  std::vector<std::function<void(Progression&)>> faits_;
};

// Une source substituée d'avance : son balayage court sur un autre fil
// pendant que le lot substitue les suivantes et règle les précédentes.
struct Avancee {
  fs::path source;
  std::shared_ptr<pseudonymisation::envoi::PreparationEnChaine> preparation;
  std::future<void> balayage;
  EvenementsGardes evenements;
};

// Les sources substituées d'avance, dans l'ordre de la file, la première
// en tête. Ce qui reste à la sortie du lot (pause, arrêt, échec) est
// défait de la dernière à la première : l'état du dossier redevient celui
// des sources réglées, et leurs recherches reviennent à la garde.
struct Chaine {
  std::deque<Avancee> sources;

  Chaine() = default;
  Chaine(const Chaine&) = delete;
  Chaine& operator=(const Chaine&) = delete;
  ~Chaine() { defaire_apres(0); }

  // Toutes défaites sauf les `gardees` premières.
  void defaire_apres(std::size_t gardees) {
    while (sources.size() > gardees) {
      Avancee& derniere = sources.back();
      // Son balayage la lit encore : attendu avant de la défaire.
      if (derniere.balayage.valid()) derniere.balayage.wait();
      derniere.preparation->defaire();
      sources.pop_back();
    }
  }
};

// Le texte et les segments que le dépôt rendra pour une source lue
// d'avance, sans rien y écrire : ceux du document qui tient déjà ses
// octets, ou ceux de son extrait, que l'ingestion garde tels quels (sans
// leurs identifiants, qui ne servent qu'aux dérogations).
struct TexteConnu {
  std::string texte;
  std::vector<pseudonymisation::modele::SegmentSource> segments;
};

std::optional<TexteConnu> texte_connu(const depot::DepotFichiers& depot, const traitement::SourceLue& lue,
                                      bool sans_derogations) {
  if (lue.au_depot) {
    auto texte = depot.texte_du_document(*lue.au_depot);
    auto segments = depot.segments_du_document(*lue.au_depot);
    if (!texte || !segments) return std::nullopt;
    return TexteConnu{std::move(*texte), std::move(*segments)};
  }
  if (!sans_derogations || !lue.lecture || !*lue.lecture) return std::nullopt;
  const auto* extrait = std::get_if<pseudonymisation::modele::ExtraitSegmente>(&**lue.lecture);
  if (extrait == nullptr) return std::nullopt;
  TexteConnu connu{extrait->texte, {}};
  std::vector<pseudonymisation::modele::SegmentPropose> proposes = extrait->segments;
  std::ranges::stable_sort(proposes, {}, &pseudonymisation::modele::SegmentPropose::ordre);
  for (const auto& s : proposes) {
    connu.segments.push_back({"", "", s.ordre, s.type_segment, s.debut, s.fin, s.libelle, s.sensibilite,
                              s.origine_sensibilite});
  }
  return connu;
}

// Le document identifié est bien celui que la chaîne a substitué.
bool meme_document(const depot::DepotFichiers& depot, const std::string& id,
                   const pseudonymisation::envoi::PreparationEnChaine& preparation) {
  auto texte = depot.texte_du_document(id);
  if (!texte || *texte != preparation.texte()) return false;
  auto segments = depot.segments_du_document(id);
  if (!segments || segments->size() != preparation.segments().size()) return false;
  for (std::size_t i = 0; i < segments->size(); ++i) {
    auto a = (*segments)[i];
    const auto& b = preparation.segments()[i];
    if (b.id.empty()) {
      a.id.clear();
      a.document_id.clear();
    }
    if (!(a == b)) return false;
  }
  return true;
}

// Les sources qui suivent la chaîne, substituées d'avance dans l'ordre tant
// qu'elles sont de la vague, que leur texte se connaît sans rien écrire au
// dépôt et que la chaîne en tient moins de `profondeur` ; le balayage de
// chacune part aussitôt sur un autre fil. Une source qui ne s'y prête pas
// arrête la chaîne : elle ira, à son tour, par le chemin d'une seule.
void allonger_chaine(EtatHote& session, Avance& avance, Chaine& chaine, std::set<fs::path>& sans_avance,
                     std::size_t profondeur, const commandes::Interrupteur& stop, std::size_t fils,
                     const std::function<fs::path(const fs::path&)>& destination_de) {
  if (!avance.recherches) return;
  const facade::TableValidee& table = *session.table_validee;
  while (chaine.sources.size() < profondeur && chaine.sources.size() < session.file.size()) {
    if (stop.leve()) return;
    const fs::path& source = session.file[chaine.sources.size()];
    if (sans_avance.contains(source)) return;
    const auto lue = avance.lues.find(source);
    if (lue == avance.lues.end()) return;
    auto connu = texte_connu(*session.depot, lue->second, table.derogations().empty());
    auto etat = connu ? session.etat_substitution_du_lot() : std::unexpected(std::string());
    if (!connu || !etat) {
      sans_avance.insert(source);
      return;
    }
    Avancee avancee;
    avancee.source = source;
    auto preparation = traitement::substituer_en_chaine(table, std::move(connu->texte), std::move(connu->segments),
                                                        session.verdicts, session.decisions_hotes, **etat,
                                                        *avance.recherches, avancee.evenements, fils);
    if (!preparation) {
      sans_avance.insert(source);
      return;
    }
    avancee.preparation = std::make_shared<pseudonymisation::envoi::PreparationEnChaine>(std::move(*preparation));
    // Les octets de la copie et de son jumeau faits aussi là-bas.
    auto demande = std::make_shared<const pseudonymisation::envoi::PreparationEnChaine::DemandeDeRendu>(
        traitement::demande_de_rendu(table, destination_de(source)));
    avancee.balayage = std::async(std::launch::async, [p = avancee.preparation, demande] { p->balayer(&*demande); });
    chaine.sources.push_back(std::move(avancee));
  }
}

// Les copies déjà écrites l'ont été sans la dernière écriture confirmée :
// tout le lot repart de sa première source, sous un état de dossier neuf.
void reprendre_depuis_la_premiere(EtatHote& session) {
  session.file = session.sources_lot;
  session.avance_du_lot.reset();
  session.ecrits.clear();
  session.ecrits_sources = 0;
  session.echecs.clear();
  session.en_cours.reset();
  session.document_en_cours.reset();
  session.lignes_residus.clear();
}

// Une écriture confirmée que le dossier des copies n'a pas encore reçue :
// sa table et ses paires. Vrai quand elles viennent d'être écrites ; un
// échec la garde en attente.
Issue<bool> ecrire_liste_en_attente(EtatHote& session) {
  if (!session.table_paquet_en_attente || !session.table_validee) return false;
  if (!session.chemin_table_paquet) {
    session.table_paquet_en_attente = false;
    return false;
  }
  if (!session.phrase) {
    return std::unexpected(
        std::string("retapez la clé de restitution pour enregistrer cette écriture dans le dossier des copies."));
  }
  if (auto ecrite = paquet::ecrire_table_paquet(*session.chemin_table_paquet, session.table_validee->table(),
                                                *session.phrase);
      !ecrite) {
    return std::unexpected(std::move(ecrite.error()));
  }
  if (auto paires = session.persister_paires(); !paires) return std::unexpected(std::move(paires.error()));
  session.table_paquet_en_attente = false;
  return true;
}

// Les octets d'un fichier ordinaire, jamais d'un lien ; rien quand il
// manque, ne se lit pas, ou n'a pas la taille attendue.
std::optional<std::string> octets_du_fichier(const fs::path& chemin, bool suivre_lien,
                                             std::optional<std::uint64_t> taille = std::nullopt) {
  std::error_code ec;
  const fs::file_status etat = suivre_lien ? fs::status(chemin, ec) : fs::symlink_status(chemin, ec);
  if (ec || !fs::is_regular_file(etat)) return std::nullopt;
  const std::uintmax_t vraie = fs::file_size(chemin, ec);
  if (ec || (taille && vraie != *taille)) return std::nullopt;
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return std::nullopt;
  std::string octets(static_cast<std::size_t>(vraie), '\0');
  if (!f.read(octets.data(), static_cast<std::streamsize>(octets.size()))) return std::nullopt;
  // Un octet de plus : le fichier a grandi pendant la lecture.
  if (f.peek() != std::char_traits<char>::eof()) return std::nullopt;
  return octets;
}

std::optional<std::string> empreinte_du_fichier(const fs::path& chemin, bool suivre_lien,
                                                std::optional<std::uint64_t> taille = std::nullopt) {
  auto octets = octets_du_fichier(chemin, suivre_lien, taille);
  if (!octets) return std::nullopt;
  return pseudonymisation::ingestion::empreinte_sha256(*octets);
}

// Les entrées de la table de la session, s'il y en a une.
std::span<const pseudonymisation::modele::EntreeCorrespondance> entrees_de(const EtatHote& session) {
  if (!session.table_validee) return {};
  return session.table_validee->table().entrees;
}

// Le dossier des copies tel que le lot l'écrit pour cette source.
fs::path lieu_des_copies(const EtatHote& session, const fs::path& source) {
  const fs::path base = session.chemin_lot ? *session.chemin_lot : session.chemin_source ? *session.chemin_source : source;
  return paquet::dossier_paquet(base);
}

// La copie notée de cette source, si elle vaut toujours : faite sous cette
// liste, de ces mêmes octets, chacun de ses fichiers là et intact, sous le
// nom que son numéro lui donne. Rend ce que le lot en dit.
std::optional<std::vector<vues::VueEcrit>> copie_a_jour(const EtatHote& session, const fs::path& source,
                                                        const paquet::FichierNumerote& numerote,
                                                        std::string_view empreinte_liste) {
  if (!numerote.copie) return std::nullopt;
  const paquet::CopieFaite& copie = *numerote.copie;
  if (copie.empreinte_liste != empreinte_liste || copie.fichiers.empty() || copie.fichiers.size() > 2) {
    return std::nullopt;
  }
  const std::string numero = std::to_string(numerote.indice);
  const fs::path lieu = lieu_des_copies(session, source);
  std::vector<vues::VueEcrit> vues;
  for (std::size_t i = 0; i < copie.fichiers.size(); ++i) {
    const paquet::FichierEcrit& f = copie.fichiers[i];
    if (f.nom != numero + (i == 0 ? ".docx" : ".md")) return std::nullopt;
    if (empreinte_du_fichier(lieu / f.nom, false) != f.empreinte) return std::nullopt;
    vues.push_back({texte_de(source), texte_de(lieu / f.nom), copie.fuite_assumee, copie.passages_laisses,
                    copie.themes_laisses, copie.mots_laisses, copie.parties_non_reprises});
  }
  if (empreinte_du_fichier(source, true, copie.taille_source) != copie.empreinte_source) return std::nullopt;
  return vues;
}

// Une source dont la copie est à jour n'est pas refaite : elle quitte la
// file avant les hôtes et les numéros, sa copie compte parmi les écrits du
// lot. Toutes les sources restent celles du lot : une liste changée en
// cours de route les reprend toutes.
void garder_copies_a_jour(EtatHote& session) {
  if (session.file.empty() || !session.chemin_table_paquet || !session.phrase || !session.table_validee) return;
  if (!verifier_dossier(session)) return;
  const fs::path dossier = session.chemin_table_paquet->parent_path();
  // Un lot où rien n'est à refaire retire aussi les temporaires laissés.
  paquet::retirer_temporaires_laisses(dossier);
  // Sans paires de retour, aucune copie ne se rendrait.
  std::error_code ec;
  const fs::path paires = dossier / paquet::kNomPaires;
  if (!fs::is_regular_file(fs::symlink_status(paires, ec))) return;
  // Une liste illisible : le lot le dira en numérotant.
  auto fichiers = paquet::lire_fichiers_paquet(*session.chemin_table_paquet, *session.phrase);
  if (!fichiers) return;
  std::map<std::string_view, const paquet::FichierNumerote*, std::less<>> par_nom;
  for (const paquet::FichierNumerote& f : *fichiers) par_nom.emplace(f.source, &f);
  const std::string& liste = session.empreinte_liste();
  std::vector<fs::path> a_faire;
  for (const fs::path& source : session.file) {
    const auto trouve = par_nom.find(paquet::nom_de_source(source));
    auto gardee = trouve == par_nom.end() ? std::nullopt : copie_a_jour(session, source, *trouve->second, liste);
    if (!gardee) {
      a_faire.push_back(source);
      continue;
    }
    for (vues::VueEcrit& v : *gardee) session.ecrits.push_back(std::move(v));
  }
  session.file = std::move(a_faire);
}

}  // namespace

void noter_copie(EtatHote& session, const fs::path& source, const std::string& document,
                 const traitement::IssueTraitement::Ecrit& ecrit, bool ecrire_la_liste) {
  if (!session.chemin_table_paquet || !session.phrase || !session.table_validee) return;
  const auto documents = session.depot->documents();
  const auto doc = std::ranges::find(documents, document, &pseudonymisation::modele::DocumentIngere::id);
  if (doc == documents.end() || doc->empreinte_source.empty()) return;
  std::error_code ec;
  const std::uintmax_t taille = fs::file_size(source, ec);
  if (ec) return;
  paquet::CopieFaite copie{.taille_source = taille,
                           .empreinte_source = doc->empreinte_source,
                           .empreinte_liste = session.empreinte_liste(),
                           .fichiers = {},
                           .fuite_assumee = ecrit.fuite_assumee,
                           .passages_laisses = ecrit.passages_laisses,
                           .themes_laisses = ecrit.themes_laisses,
                           .mots_laisses = ecrit.mots_laisses,
                           .parties_non_reprises = ecrit.parties_non_reprises};
  std::vector<fs::path> ecrits{ecrit.destination};
  if (ecrit.jumeau) ecrits.push_back(*ecrit.jumeau);
  for (const fs::path& chemin : ecrits) {
    auto empreinte = empreinte_du_fichier(chemin, false);
    if (!empreinte) return;
    copie.fichiers.push_back({chemin.filename().string(), std::move(*empreinte)});
  }
  // La liste gardée de la note précédente, tant que le fichier est celui
  // qu'elle a écrit ; sinon relue.
  std::optional<paquet::ListeDesCopies>& gardee = session.liste_des_copies;
  if (!gardee || !paquet::liste_encore_valable(*gardee, *session.chemin_table_paquet, *session.phrase)) {
    gardee.reset();
    auto lue = paquet::lire_liste_des_copies(*session.chemin_table_paquet, *session.phrase);
    if (!lue) return;
    gardee = std::move(*lue);
  }
  const std::string nom = paquet::nom_de_source(source);
  const auto numerote = std::ranges::find(gardee->fichiers, nom, &paquet::FichierNumerote::source);
  if (numerote == gardee->fichiers.end() || copie.fichiers.front().nom != std::to_string(numerote->indice) + ".docx") {
    return;
  }
  numerote->copie = std::move(copie);
  // Une note manquée ne coûte qu'une copie refaite au lot suivant.
  if (ecrire_la_liste && !paquet::ecrire_liste_des_copies(*gardee)) gardee.reset();
}

bool meme_graphie(std::string_view a, std::string_view b) {
  a = unicode::rogner(a);
  b = unicode::rogner(b);
  if (a.size() != b.size()) return false;
  const auto bas = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (bas(a[i]) != bas(b[i])) return false;
  }
  return true;
}

Issue<HotesCollectes> collecter_hotes_sources(std::span<const fs::path> sources,
                                              const pseudonymisation::modele::TableCorrespondance& table,
                                              std::size_t fils, std::uintmax_t vague_octets) {
  std::map<std::string, std::vector<std::string>> carte;
  HotesCollectes collecte;
  pseudonymisation::correspondance::MotsDuDossier mots;
  // L'index des noms ne dépend que de la table : fait une fois pour toutes
  // les sources plutôt qu'à chaque texte qui nomme un hôte.
  std::optional<pseudonymisation::gazetteer::Gazetteer> index;
  // Par vagues lues et inventoriées sur tous les fils, puis réunies dans
  // l'ordre des sources.
  for (std::span<const fs::path> reste = sources; !reste.empty();) {
    const std::span<const fs::path> vague = reste.first(longueur_de_vague(reste, vague_octets));
    reste = reste.subspan(vague.size());
    auto lectures = langue::extraire_si_francais(vague, fils);
    const auto extrait_de = [&](std::size_t k) -> const pseudonymisation::modele::ExtraitSegmente* {
      return lectures[k] ? std::get_if<pseudonymisation::modele::ExtraitSegmente>(&*lectures[k]) : nullptr;
    };
    if (!index && std::ranges::any_of(std::views::iota(std::size_t{0}, vague.size()), extrait_de)) {
      index.emplace(hotes::index_des_hotes(table));
    }
    std::vector<std::vector<hotes::HoteVu>> vus(vague.size());
    std::vector<pseudonymisation::correspondance::MotsDuDossier> mots_lus(vague.size());
    pseudonymisation::parallele::pour_chaque(vague.size(), pseudonymisation::parallele::fils_effectifs(fils),
                                             [&](std::size_t k, std::size_t) {
                                               if (const auto* extrait = extrait_de(k)) {
                                                 vus[k] = hotes::inventorier_hotes(extrait->texte, table, *index);
                                                 pseudonymisation::correspondance::ajouter_mots_du_texte(mots_lus[k],
                                                                                                        extrait->texte);
                                               }
                                             });
    for (auto& lus : mots_lus) mots.merge(lus);
    for (std::size_t k = 0; k < vague.size(); ++k) {
      auto& lecture = lectures[k];
      // Une source illisible n'arrête pas les autres : le lot la nommera.
      if (!lecture) continue;
      if (!extrait_de(k)) {
        collecte.hors_langue.push_back(langue::nom_fichier(vague[k]));
        continue;
      }
      for (hotes::HoteVu& vu : vus[k]) {
        std::vector<std::string>& extraits = carte[vu.hote];
        for (std::string& e : vu.extraits) {
          if (extraits.empty() || (extraits.size() == 1 && extraits.front() != e)) extraits.push_back(std::move(e));
        }
      }
      lecture = std::unexpected(std::string());
    }
  }
  for (auto& [hote, extraits] : carte) collecte.hotes.push_back({hote, std::move(extraits)});
  collecte.mots = std::make_shared<const pseudonymisation::correspondance::MotsDuDossier>(std::move(mots));
  return collecte;
}

vues::VueLot lot_partiel(const EtatHote& session, std::string_view message) {
  vues::VueLot vue;
  vue.ecrits = session.ecrits;
  vue.ignores = session.ignores;
  vue.hors_langue = session.hors_langue;
  if (session.en_cours) vue.en_cours = texte_de(*session.en_cours);
  vue.restants = session.file.size();
  vue.residus = traitement::lignes_vers_vues(session.lignes_residus, entrees_de(session));
  vue.hotes = vues_hotes(session.hotes_vus);
  vue.message = std::string(message);
  return vue;
}

void ecarter_source(EtatHote& session, const fs::path& source, SansCopie sans_copie) {
  const std::string nom = langue::nom_fichier(source);
  if (std::holds_alternative<SansCopie::PasFrancais>(sans_copie.raison)) {
    if (std::ranges::find(session.hors_langue, nom) == session.hors_langue.end()) session.hors_langue.push_back(nom);
  } else if (auto* echec = std::get_if<SansCopie::Echec>(&sans_copie.raison)) {
    session.echecs.push_back(message_echec(nom, echec->texte));
  } else {
    session.echecs.push_back(message_a_corriger(nom, std::get<SansCopie::Residus>(sans_copie.raison).lignes));
  }
  if (!session.file.empty() && session.file.front() == source) session.file.erase(session.file.begin());
  session.en_cours.reset();
  session.document_en_cours.reset();
  session.lignes_residus.clear();
}

bool se_tranche(const traitement::IssueTraitement::Bloque& bloque) {
  return std::ranges::any_of(bloque.lignes, traitement::ligne_reglable);
}

Issue<vues::VueLot> suspendre(EtatHote& session, traitement::IssueTraitement::Bloque bloque,
                              const commandes::Interrupteur& stop) {
  session.en_cours = bloque.source;
  session.document_en_cours = bloque.document;
  session.lignes_residus = std::move(bloque.lignes);
  // Un arrêt demandé pendant que le moteur travaillait l'emporte : les
  // résidus restent à trancher, le lot se dit arrêté.
  if (stop.leve()) return lot_partiel(session, "traitement arrêté.");
  vues::VueLot vue;
  vue.ecrits = session.ecrits;
  vue.ignores = session.ignores;
  vue.hors_langue = session.hors_langue;
  vue.en_cours = texte_de(bloque.source);
  vue.restants = session.file.size();
  vue.residus = traitement::lignes_vers_vues(session.lignes_residus, entrees_de(session));
  vue.message = std::move(bloque.message);
  return vue;
}

namespace {

// Les notes des copies d'un lot, gardées en mémoire à chaque copie et
// écrites par groupes : chaque écriture chiffre toute la liste et la met sur
// le disque, et une note perdue ne coûte qu'une copie refaite au lot
// suivant. La liste part toutes les kNotesParEcriture notes, après deux
// secondes, et à toute sortie du lot (fin, pause, arrêt, échec).
class NotesEnAttente {
 public:
  explicit NotesEnAttente(EtatHote& session) : session_(session) {}
  NotesEnAttente(const NotesEnAttente&) = delete;
  NotesEnAttente& operator=(const NotesEnAttente&) = delete;
  ~NotesEnAttente() { ecrire(); }

  void noter(const fs::path& source, const std::string& document, const traitement::IssueTraitement::Ecrit& ecrit) {
    noter_copie(session_, source, document, ecrit, false);
    ++en_attente_;
    if (en_attente_ >= kNotesParEcriture || std::chrono::steady_clock::now() - derniere_ >= std::chrono::seconds{2}) {
      ecrire();
    }
  }

 private:
  static constexpr std::size_t kNotesParEcriture = 16;

  void ecrire() {
    if (en_attente_ == 0) return;
    en_attente_ = 0;
    derniere_ = std::chrono::steady_clock::now();
    std::optional<paquet::ListeDesCopies>& gardee = session_.liste_des_copies;
    if (gardee && !paquet::ecrire_liste_des_copies(*gardee)) gardee.reset();
  }

  EtatHote& session_;
  std::size_t en_attente_ = 0;
  std::chrono::steady_clock::time_point derniere_ = std::chrono::steady_clock::now();
};

}  // namespace

namespace {

// La place à prévoir pour les sources qui restent : deux fois leurs octets
// (la copie, son jumeau et ce que le dépôt en garde), en Mo arrondis au-dessus.
std::uintmax_t mo_a_prevoir(std::span<const fs::path> restantes) {
  std::uintmax_t octets = 0;
  for (const fs::path& source : restantes) {
    std::error_code code;
    const std::uintmax_t taille = fs::file_size(source, code);
    if (!code) octets += taille;
  }
  constexpr std::uintmax_t kMo = std::uintmax_t{1} << 20;
  return std::max<std::uintmax_t>(1, (2 * octets + kMo - 1) / kMo);
}

// Le dossier des copies, ou l'un de ses parents quand il fallait le créer.
bool du_cote_des_copies(const EtatHote& session, const fs::path& dossier) {
  if (!session.chemin_table_paquet) return false;
  for (fs::path p = session.chemin_table_paquet->parent_path(); !p.empty(); p = p.parent_path()) {
    if (traitement::meme_cible(p, dossier)) return true;
    if (p == p.parent_path()) break;
  }
  return false;
}

// Un disque qui refuse d'écrire refuserait toutes les sources suivantes :
// le lot s'arrête sur un seul message, qui nomme le dossier et dit quoi
// faire ; les copies déjà écrites restent, et les sources non copiées
// restent dans la file.
vues::VueLot arret_sur_le_disque(EtatHote& session, const pseudonymisation::fichiers::RefusConstate& refus) {
  using pseudonymisation::fichiers::RefusDisque;
  const bool copies = du_cote_des_copies(session, refus.dossier);
  const fs::path dossier = copies ? session.chemin_table_paquet->parent_path() : refus.dossier;
  const std::string nomme = " « " + pour_message(dossier) + " »";
  const std::string lieu = (copies ? "le dossier des copies" : "le dossier de données de l'application") + nomme;
  const std::string du_lieu = (copies ? "du dossier des copies" : "du dossier de données de l'application") + nomme;
  const std::size_t restantes = session.file.size();
  constexpr std::string_view kArret = " : la création des copies s'est arrêtée. ";
  std::string texte;
  switch (refus.refus) {
    case RefusDisque::plein:
      texte = (refus.code == EDQUOT ? "votre quota de disque est atteint pour " + lieu : "le disque " + du_lieu + " est plein") +
              std::string(kArret) + "Libérez de la place sur ce disque (comptez environ " +
              std::to_string(mo_a_prevoir(session.file)) + " Mo pour " + std::to_string(restantes) +
              (restantes > 1 ? " sources" : " source") + " à copier), puis relancez la création des copies.";
      break;
    case RefusDisque::lecture_seule:
      texte = lieu + " est sur un disque en lecture seule" + std::string(kArret) +
              (copies ? "Placez les sources sur un disque où l'on peut écrire, ou rendez celui-ci inscriptible, "
                        "puis relancez la création des copies."
                      : "Rendez ce disque inscriptible, puis relancez la création des copies.");
      break;
    case RefusDisque::interdit:
      texte = lieu + " refuse tout nouveau fichier (" + pseudonymisation::fichiers::texte_errno(refus.code) + ")" +
              std::string(kArret) + "Donnez-vous le droit d'y écrire, puis relancez la création des copies.";
      break;
  }
  if (session.ecrits_sources > 0) texte += " Les copies déjà écrites sont gardées.";
  if (auto autres = message_des_echecs(session.echecs)) texte += " " + *autres;
  session.en_cours.reset();
  session.document_en_cours.reset();
  session.lignes_residus.clear();
  return lot_partiel(session, texte);
}

}  // namespace

Issue<vues::VueLot> avancer_file(EtatHote& session, const Execution& execution) {
  if (!session.table_validee) return std::unexpected(std::string(kConfirmez));
  // Le premier refus du disque pendant le lot, qui vaut pour toute la file.
  pseudonymisation::fichiers::GuetDisque guet;
  std::map<std::string, std::uint32_t, std::less<>> numeros;
  // Un seul écrivain dans le dossier des copies, le temps du lot.
  paquet::VerrouPaquet verrou;
  if (!session.file.empty()) {
    if (execution.stop.leve()) return lot_partiel(session, "traitement arrêté.");
    if (!session.chemin_table_paquet || !session.phrase) return std::unexpected(std::string(kSansCle));
    if (auto dossier = verifier_dossier(session); !dossier) return std::unexpected(std::move(dossier.error()));
    auto pris = paquet::verrouiller_paquet(session.chemin_table_paquet->parent_path());
    if (!pris) return std::unexpected(std::move(pris.error()));
    verrou = std::move(*pris);
    // Les temporaires d'une écriture tuée partent avant toute écriture.
    paquet::retirer_temporaires_laisses(session.chemin_table_paquet->parent_path());
    auto avis = paquet::reparer_listes(*session.chemin_table_paquet, *session.phrase, *session.depot,
                                       session.table_validee->table());
    if (!avis && guet.constat()) return arret_sur_le_disque(session, *guet.constat());
    if (!avis) return std::unexpected(std::move(avis.error()));
    if (!avis->empty()) {
      // Des listes refaites : ce que la session en gardait ne vaut plus.
      session.paires_du_lot.reset();
      session.liste_des_copies.reset();
      session.etat_substitution.reset();
      for (std::string& a : *avis) session.echecs.push_back(std::move(a));
    }
    auto attente = ecrire_liste_en_attente(session);
    if (!attente && guet.constat()) return arret_sur_le_disque(session, *guet.constat());
    if (!attente) return std::unexpected(std::move(attente.error()));
    if (*attente) reprendre_depuis_la_premiere(session);
    auto numerotes = numeroter(session);
    if (!numerotes && guet.constat()) return arret_sur_le_disque(session, *guet.constat());
    if (!numerotes) return std::unexpected(std::move(numerotes.error()));
    numeros = std::move(*numerotes);
  }
  const auto progression = std::make_shared<avancement::VersInterface>(*execution.hote);
  const std::optional<commandes::Interrupteur> stop = execution.stop;
  const pseudonymisation::ingestion::PorteeArret portee(execution.stop.arret());
  const std::size_t fils = pseudonymisation::parallele::fils_effectifs(execution.fils);
  const bool sur_plusieurs_fils = fils > 1 && !avec_juge(execution);
  // Déclarée après la session et les recherches qu'elle touche : défaite
  // avant toute sortie.
  Chaine chaine;
  VagueSuivante suivante;
  std::set<fs::path> sans_avance;
  // Copie, jumeau et paires d'une source : un seul vidage du dossier des
  // copies pour les trois, avant sa note.
  pseudonymisation::fichiers::VidageGroupe vidage(
      session.chemin_table_paquet ? session.chemin_table_paquet->parent_path() : fs::path());
  NotesEnAttente notes(session);
  while (!session.file.empty()) {
    const fs::path source = session.file.front();
    if (execution.stop.leve()) return lot_partiel(session, "traitement arrêté.");
    // Ce qu'une source précédente a pu rater en silence (une note) ne dit
    // rien de celle-ci.
    guet.oublier();
    const std::string nom = langue::nom_fichier(source);
    const auto destination_de = [&](const fs::path& une) {
      const fs::path base = session.chemin_lot ? *session.chemin_lot : session.chemin_source ? *session.chemin_source : une;
      return traitement::destination_copie_dans_paquet(base, numeros.at(paquet::nom_de_source(une)));
    };
    const fs::path destination = destination_de(source);
    avancement::envoyer_fichier(*execution.hote, session.ecrits_sources + 1,
                                session.ecrits_sources + session.file.size(), nom);
    // Chaque source est lue d'avance avec sa vague, et cherchée sur tous
    // les fils ; le reste se fait ici, source après source. Sur un seul
    // fil, ou avec un juge, rien ne se fait d'avance.
    if (sur_plusieurs_fils && (!session.avance_du_lot || !session.avance_du_lot->lues.contains(source))) {
      suivante.recevoir();
      if (!session.avance_du_lot || !session.avance_du_lot->lues.contains(source)) {
        chaine.defaire_apres(0);
        preparer_vague(session, execution);
      }
      if (execution.stop.leve()) return lot_partiel(session, "traitement arrêté.");
    }
    if (sur_plusieurs_fils) suivante.lancer(session, execution);
    Avance* avance = sur_plusieurs_fils ? session.avance_du_lot.get() : nullptr;
    // Dans la vague, la chaîne : pendant que d'autres fils balaient les
    // sources substituées, ce fil substitue les suivantes, puis règle
    // chacune à son tour, dans l'ordre, comme le ferait un lot sériel.
    if (avance) {
      allonger_chaine(session, *avance, chaine, sans_avance, std::min(fils, kProfondeur), execution.stop,
                      execution.fils, destination_de);
    }
    auto document = traitement::identifier_document(*session.depot, source, session.document_en_cours,
                                                    avance ? &avance->lues.at(source) : nullptr);
    if (!document && execution.stop.leve()) return lot_partiel(session, "traitement arrêté.");
    if (!document) {
      // Écartée avant sa substitution : les suivantes l'ont été sur un état
      // qui la comptait, elles seront refaites.
      chaine.defaire_apres(0);
      if (document.error().genre == vues::GenreErreur::HorsLangue) {
        ecarter_source(session, source, {SansCopie::PasFrancais{}});
      } else {
        if (guet.constat()) return arret_sur_le_disque(session, *guet.constat());
        ecarter_source(session, source, {SansCopie::Echec{document.error().phrase}});
      }
      continue;
    }
    std::expected<traitement::IssueTraitement, std::string> issue = std::unexpected(std::string());
    const bool en_chaine = !chaine.sources.empty() && chaine.sources.front().source == source &&
                           meme_document(*session.depot, *document, *chaine.sources.front().preparation);
    if (en_chaine) {
      // Un arrêt ou un dossier des copies impossible avant la substitution
      // de la source, dans un lot sériel : rien d'elle ne reste à l'état.
      if (execution.stop.leve()) return lot_partiel(session, "traitement arrêté.");
      auto dossier = traitement::creer_dossier_des_copies(destination);
      if (!dossier) {
        chaine.defaire_apres(0);
        issue = std::unexpected(std::move(dossier.error()));
      } else {
        Avancee tete = std::move(chaine.sources.front());
        chaine.sources.pop_front();
        tete.evenements.rejouer(*progression);
        tete.balayage.get();
        issue = traitement::conclure_en_chaine(*session.depot, *session.table_validee, source, *document, destination,
                                               std::move(*tete.preparation), progression, stop);
      }
    } else {
      chaine.defaire_apres(0);
      auto etat_dossier = session.etat_substitution_du_lot();
      if (!etat_dossier) return std::unexpected(std::move(etat_dossier.error()));
      const traitement::AppuiLot appui{avance && avance->recherches ? &*avance->recherches : nullptr, execution.fils};
      issue = traitement::traiter_identifie(*session.depot, *session.table_validee, source, *document, destination,
                                            session.verdicts, session.decisions_hotes, execution.juge, progression,
                                            stop, *etat_dossier, execution.milieu, appui);
    }
    // Un arrêt demandé pendant le travail l'emporte sur ce qu'il rend.
    if (execution.stop.leve() && (!issue || !std::holds_alternative<traitement::IssueTraitement::Bloque>(issue->valeur))) {
      return lot_partiel(session, "traitement arrêté.");
    }
    if (!issue) {
      if (guet.constat()) return arret_sur_le_disque(session, *guet.constat());
      ecarter_source(session, source, {SansCopie::Echec{std::move(issue.error())}});
      continue;
    }
    if (std::holds_alternative<traitement::IssueTraitement::Arrete>(issue->valeur)) {
      return lot_partiel(session, "traitement arrêté.");
    }
    if (auto* bloque = std::get_if<traitement::IssueTraitement::Bloque>(&issue->valeur)) {
      // Attendre une réponse qui ne règle rien bloquerait le lot pour de
      // bon : la source n'a pas de copie, le lot le dira à sa fin.
      if (!se_tranche(*bloque)) {
        if (execution.stop.leve()) {
          session.en_cours.reset();
          session.document_en_cours.reset();
          session.lignes_residus.clear();
          return lot_partiel(session, "traitement arrêté.");
        }
        if (bloque->lignes.empty()) {
          if (guet.constat()) return arret_sur_le_disque(session, *guet.constat());
          ecarter_source(session, source, {SansCopie::Echec{std::move(bloque->message)}});
        } else {
          ecarter_source(session, source, {SansCopie::Residus{std::move(bloque->lignes)}});
        }
        continue;
      }
      return suspendre(session, std::move(*bloque), execution.stop);
    }
    const auto& ecrit = std::get<traitement::IssueTraitement::Ecrit>(issue->valeur);
    session.file.erase(session.file.begin());
    session.en_cours.reset();
    session.document_en_cours.reset();
    session.lignes_residus.clear();
    vues::VueEcrit vue{texte_de(ecrit.source), texte_de(ecrit.destination), ecrit.fuite_assumee,
                       ecrit.passages_laisses, ecrit.themes_laisses, ecrit.mots_laisses,
                       ecrit.parties_non_reprises};
    session.ecrits.push_back(vue);
    if (ecrit.jumeau) {
      vue.destination = texte_de(*ecrit.jumeau);
      session.ecrits.push_back(std::move(vue));
    }
    ++session.ecrits_sources;
    // Une copie sortie sans ses paires de retour ne se restituerait pas : le
    // lot s'arrête et le dit ; le lot suivant écrit toutes les paires.
    if (auto paires = session.persister_paires_de(*document); !paires) {
      if (guet.constat()) return arret_sur_le_disque(session, *guet.constat());
      return std::unexpected("les paires de retour n'ont pas pu être enregistrées dans « " +
                             pour_message(session.chemin_table_paquet->parent_path()) + " » : " + paires.error() +
                             " — relancez la création des copies avant tout Nouveau traitement.");
    }
    vidage.vider();
    notes.noter(source, *document, ecrit);
  }
  suivante.recevoir();
  // Ce que les fils de la vague ont libéré reste dans leurs arènes : rendu
  // au système une fois, à la fin du lot.
  if (session.avance_du_lot) {
    session.avance_du_lot.reset();
#if defined(__GLIBC__)
    // Hors du chemin du lot : sa réponse n'attend pas le tour des arènes.
    std::thread([] { ::malloc_trim(0); }).detach();
#endif
  }
  if (session.ecrits.empty() && !session.hors_langue.empty() && session.echecs.empty()) {
    return std::unexpected(vues::ErreurCommande(vues::GenreErreur::HorsLangue, langue::message_aucun_francais(session.hors_langue)));
  }
  vues::VueLot vue;
  vue.ecrits = session.ecrits;
  vue.ignores = session.ignores;
  vue.hors_langue = session.hors_langue;
  vue.message = message_des_echecs(session.echecs);
  vue.termine = true;
  return vue;
}

Issue<vues::VueLot> lancer(EtatHote& session, const fs::path& chemin, traitement::ListeSources sources,
                           const Execution& execution) {
  if (!session.table_validee) return std::unexpected(std::string(kConfirmez));
  // Un autre dossier que celui de la liste confirmée est refusé avant toute
  // question de site, et le lot d'avant reste tel quel.
  if (session.chemin_table_paquet && !sources.sources.empty()) {
    if (auto dossier = verifier_dossier_de(session, chemin); !dossier) return std::unexpected(std::move(dossier.error()));
  }
  session.reset_lot();
  session.file = sources.sources;
  session.sources_lot = std::move(sources.sources);
  session.ignores = std::move(sources.ignores);
  session.chemin_lot = chemin;
  garder_copies_a_jour(session);
  const pseudonymisation::ingestion::PorteeArret portee(execution.stop.arret());
  auto collecte = collecter_hotes_sources(session.file, session.table_validee->table(), execution.fils,
                                           execution.vague_octets);
  if (!collecte) return std::unexpected(std::move(collecte.error()));
  session.hors_langue = std::move(collecte->hors_langue);
  session.mots_du_lot = std::move(collecte->mots);
  if (collecte->hotes.empty()) return avancer_file(session, execution);
  session.hotes_vus = std::move(collecte->hotes);
  vues::VueLot vue;
  vue.ignores = session.ignores;
  vue.hors_langue = session.hors_langue;
  vue.restants = session.file.size();
  vue.hotes = vues_hotes(session.hotes_vus);
  vue.message = "Gardez ou remplacez chaque site avant d’écrire les copies.";
  return vue;
}

Issue<hotes::DecisionsHotes> assembler_decisions_hotes(const std::set<std::string>& attendus,
                                                       std::span<const vues::DecisionHoteSaisie> decisions) {
  std::vector<std::string> gardes;
  std::vector<std::string> a_remplacer;
  for (const vues::DecisionHoteSaisie& d : decisions) (d.garder ? gardes : a_remplacer).push_back(d.hote);
  auto assemblees = hotes::DecisionsHotes::depuis(std::move(gardes), std::move(a_remplacer));
  const bool toutes = std::ranges::all_of(attendus, [&](const std::string& h) { return assemblees.couvre(h); });
  if (decisions.size() != attendus.size() || !toutes) {
    return std::unexpected(std::string("répondez oui ou non pour chaque site, sans en omettre."));
  }
  return assemblees;
}

Issue<vues::VueLot> trancher_hotes(EtatHote& session, std::span<const vues::DecisionHoteSaisie> decisions,
                                   const Execution& execution) {
  if (session.hotes_vus.empty()) {
    return std::unexpected(std::string("aucun site à trancher — lancez d’abord la création des copies."));
  }
  std::set<std::string> attendus;
  for (const hotes::HoteVu& h : session.hotes_vus) attendus.insert(h.hote);
  auto assemblees = assembler_decisions_hotes(attendus, decisions);
  if (!assemblees) return std::unexpected(std::move(assemblees.error()));
  session.decisions_hotes = std::move(*assemblees);
  session.hotes_vus.clear();
  return avancer_file(session, execution);
}

Issue<vues::VueLot> trancher(EtatHote& session, std::span<const vues::VerdictSaisi> verdicts,
                             const fs::path& chemin_table, const Execution& execution) {
  if (session.lignes_residus.empty()) {
    return std::unexpected(std::string("aucun résidu à trancher — lancez d'abord un traitement."));
  }
  // Une écriture confirmée réécrit la table et les paires du dossier des
  // copies : un seul écrivain, avant tout verdict gardé.
  paquet::VerrouPaquet verrou;
  if (session.chemin_table_paquet) {
    auto pris = paquet::verrouiller_paquet(session.chemin_table_paquet->parent_path());
    if (!pris) return std::unexpected(std::move(pris.error()));
    verrou = std::move(*pris);
  }
  std::vector<VerdictManuel> nouveaux;
  for (const vues::VerdictSaisi& v : verdicts) {
    if (v.index >= session.lignes_residus.size()) {
      return std::unexpected("ligne de résidu inconnue : " + std::to_string(v.index));
    }
    auto verdict = traitement::verdict_depuis_ligne(session.lignes_residus[v.index], v.espece, v.motif);
    if (!verdict) return std::unexpected(std::move(verdict.error()));
    nouveaux.push_back(std::move(*verdict));
  }
  const std::size_t avant = session.verdicts.size();
  session.verdicts.insert(session.verdicts.end(), nouveaux.begin(), nouveaux.end());
  auto change = integrer_identites_confirmees(session, chemin_table, execution.horloge);
  if (!change) {
    // Une écriture que la liste refuse ne se garde pas : rejouée à chaque
    // réponse, elle refuserait toutes les suivantes.
    if (!session.table_paquet_en_attente) {
      session.verdicts.erase(
          std::remove_if(session.verdicts.begin() + static_cast<std::ptrdiff_t>(avant), session.verdicts.end(),
                         [](const VerdictManuel& v) { return std::holds_alternative<VerdictManuel::Identite>(v.valeur); }),
          session.verdicts.end());
    }
    return std::unexpected(std::move(change.error()));
  }
  if (*change) reprendre_depuis_la_premiere(session);
  return avancer_file(session, execution);
}

Issue<bool> integrer_identites_confirmees(EtatHote& session, const fs::path& chemin_table,
                                          const pseudonymisation::horodatage::Horloge& horloge) {
  // Une écriture gardée d'une réponse précédente passe d'abord.
  auto attente = ecrire_liste_en_attente(session);
  if (!attente) return std::unexpected(std::move(attente.error()));
  const auto paires = identites_confirmees(session.verdicts);
  if (paires.empty()) return *attente;
  if (!session.table_validee) return std::unexpected(std::string("confirmez les faux noms avant d'ajouter une écriture."));
  pseudonymisation::modele::TableCorrespondance table = session.table_validee->table();
  bool change = false;
  const auto absente = [](const std::string& code) {
    return std::unexpected("l'entrée " + code + " n'est plus dans la liste — cette écriture n'a pas été ajoutée.");
  };
  for (const auto& [code, surface] : paires) {
    if (code.find('+') != std::string::npos) continue;
    if (table.entrees.empty()) return absente(code);
    for (const auto& e : table.entrees) {
      if (e.code == code) continue;
      if (std::ranges::any_of(e.formes_reelles, [&](const std::string& f) { return meme_graphie(f, surface); })) {
        return std::unexpected("« " + surface + " » est déjà une écriture de " + e.code +
                               " — départagez dans la liste, pas ici.");
      }
    }
    auto entree = std::ranges::find(table.entrees, code, &pseudonymisation::modele::EntreeCorrespondance::code);
    if (entree == table.entrees.end()) return absente(code);
    if (std::ranges::any_of(entree->formes_reelles, [&](const std::string& f) { return meme_graphie(f, surface); })) {
      continue;
    }
    entree->formes_reelles.push_back(surface);
    change = true;
  }
  if (!change) return *attente;
  auto reprise = facade::TablePreparee::reprendre_pour_relecture(std::move(table), std::string(coffre::kDossierLocal),
                                                                 chemin_table);
  if (!reprise) return std::unexpected("cette écriture n'a pas pu rejoindre la liste : " + reprise.error().affichage());
  pseudonymisation::Muette muette;
  auto attestee = facade::TablePreparee::attester_relecture(
      std::move(*reprise), pseudonymisation::horodatage::rfc3339_utc(horloge()), muette);
  if (!attestee) {
    return std::unexpected("cette écriture n'a pas pu être enregistrée : " + attestee.error().erreur.affichage());
  }
  session.poser_validee(std::move(*attestee));
  session.table_paquet_en_attente = true;
  if (auto ecrite = ecrire_liste_en_attente(session); !ecrite) return std::unexpected(std::move(ecrite.error()));
  return true;
}

}  // namespace application::lot
