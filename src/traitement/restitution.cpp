#include "traitement/restitution.hpp"
#include "pseudonymisation/src/fichiers.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <unordered_map>

#include "pseudonymisation/src/depseudonymisation.hpp"
#include "pseudonymisation/src/enveloppe/copie_retournee.hpp"
#include "pseudonymisation/src/gazetteer/normalisation.hpp"
#include "pseudonymisation/src/ingestion/extraction.hpp"
#include "pseudonymisation/src/modele/document.hpp"
#include "pseudonymisation/src/parallele.hpp"
#include "pseudonymisation/src/remplacement/paires.hpp"
#include "pseudonymisation/src/remplacement/substituts.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "pseudonymisation/src/unicode.hpp"
#include "traitement/sources.hpp"

namespace application::traitement {

namespace {

namespace unicode = pseudonymisation::unicode;
namespace sortie_locale = pseudonymisation::sortie_locale;
using paquet::FichierNumerote;
using paquet::texte_affichable;

// Au-delà, la restitution renonce plutôt que de chercher sans fin.
constexpr unsigned kCompteurMax = 10000;

using paquet::texte_de;
using paquet::pour_message;

std::string extension_sans_point(const fs::path& p) {
  std::string e = p.extension().native();
  if (!e.empty()) e.erase(0, 1);
  return e;
}

// Quelque chose est là, lien mort compris.
bool occupe(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

std::vector<fs::path> composants(const fs::path& p) {
  std::vector<fs::path> c;
  for (const fs::path& morceau : p) {
    if (morceau.empty() || morceau == ".") continue;
    c.push_back(morceau);
  }
  return c;
}

// Lu d'un bloc dans une chaîne de sa taille : jamais deux exemplaires du
// fichier à la fois.
std::expected<std::string, std::string> lire_tout(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  if (!f) return std::unexpected(pseudonymisation::fichiers::texte_errno(errno));
  std::string octets;
  std::error_code ec;
  if (const std::uintmax_t taille = fs::file_size(p, ec); !ec) octets.reserve(static_cast<std::size_t>(taille));
  char bloc[1 << 16];
  while (f.read(bloc, sizeof bloc) || f.gcount() > 0) octets.append(bloc, static_cast<std::size_t>(f.gcount()));
  if (f.bad()) return std::unexpected(pseudonymisation::fichiers::texte_errno(errno));
  return octets;
}

// Ce qu'un lecteur garde du bandeau : ni blancs, ni marques Markdown, ni
// pictogrammes.
bool compte_au_bandeau(char32_t c) {
  if (unicode::est_espace_blanc(c)) return false;
  switch (c) {
    case U'*': case U'_': case U'#': case U'>': case U'\u26A0': case U'\uFE0F': case U'\uFEFF':
      return false;
    default: return true;
  }
}

std::u32string trame_du_bandeau(std::string_view texte, std::size_t limite) {
  std::u32string trame;
  std::size_t pos = 0;
  while (pos < texte.size() && trame.size() < limite) {
    const char32_t c = unicode::lire_scalaire(texte, pos);
    if (compte_au_bandeau(c)) trame.push_back(c);
  }
  return trame;
}

// La plus longue tête de la base, coupée entre deux caractères, qui tient
// en `place` octets.
std::string_view tete_qui_tient(std::string_view base, std::size_t place) {
  if (base.size() <= place) return base;
  std::size_t n = place;
  while (n > 0 && (static_cast<unsigned char>(base[n]) & 0xC0) == 0x80) --n;
  return base.substr(0, n);
}

// Le nom rétabli de rang k : la base, puis « _retabli », « _retabli_2 »… ;
// la base coupée pour que le nom, suffixe et extension compris, tienne dans
// les 255 octets d'un nom de fichier.
fs::path candidat(const fs::path& dossier, const std::string& base, const std::optional<std::string>& extension,
                  unsigned k) {
  constexpr std::size_t kNomMax = 255;
  std::string fin;
  if (k == 1) fin = "_retabli";
  if (k >= 2) fin = "_retabli_" + std::to_string(k);
  if (extension) fin += "." + *extension;
  const std::size_t place = fin.size() < kNomMax ? kNomMax - fin.size() : 0;
  return dossier / (std::string(tete_qui_tient(base, place)) + fin);
}

// Une cible choisie, comparée par ses composants : un candidat n'est
// confronté aux cibles choisies que s'il n'existe pas encore, et la
// comparaison se fait alors morceau par morceau.
using CiblesChoisies = std::set<std::vector<fs::path>>;

std::expected<fs::path, std::string> choisir_cible(const fs::path& document, std::span<const FichierNumerote> fichiers,
                                                   const CiblesChoisies& choisies) {
  const fs::path parent = document.parent_path();
  const fs::path dossier = parent.empty() ? fs::path(".") : parent;
  // Un nom hors UTF-8 se rétablit sous ses propres octets.
  const fs::path racine = document.stem();
  const std::string stem = racine.empty() ? std::string("livrable") : racine.native();
  const std::string base = stem_rendu(stem, fichiers);
  std::optional<std::string> extension;
  const std::string e = extension_sans_point(document);
  if (!e.empty()) extension = e;
  for (unsigned k = 0; k <= kCompteurMax; ++k) {
    const fs::path c = candidat(dossier, base, extension, k);
    if (meme_cible(c, document) || occupe(c)) continue;
    if (choisies.contains(composants(c))) continue;
    return c;
  }
  return std::unexpected("aucun nom libre pour rétablir « " + pour_message(document) + " » à côté de lui.");
}

// Une vague de documents lus et rendus à la fois : assez pour occuper les
// fils, sans tenir tout un dossier en mémoire. Un document qui la
// remplirait seul (une grande copie et son jumeau) passe seul.
constexpr std::uintmax_t kVagueRendue = std::uintmax_t{64} << 20;

std::optional<pseudonymisation::modele::FormatSource> format_du_document(const fs::path& document) {
  return pseudonymisation::modele::format_depuis_extension(unicode::minuscules(extension_sans_point(document)));
}

bool lu_par_un_enfant(const fs::path& document) {
  const auto format = format_du_document(document);
  return format && pseudonymisation::ingestion::lu_par_un_enfant(*format);
}

// Le texte qu'un document tiendra en mémoire, estimé sur ses octets : un
// paquet (Word, PowerPoint, tableur) est compressé, son texte en vaut
// plusieurs fois la taille.
std::uintmax_t poids_en_vague(const fs::path& document) {
  using pseudonymisation::modele::FormatSource;
  std::error_code ec;
  const std::uintmax_t octets = fs::file_size(document, ec);
  if (ec) return 0;
  const auto format = format_du_document(document);
  const bool paquet = format == FormatSource::docx || format == FormatSource::pptx || format == FormatSource::xlsx;
  return paquet ? 4 * octets : octets;
}

// Ce que donne la lecture d'un document désigné, avant le choix de sa cible :
// les octets du fichier rétabli et son rapport, sans le texte en clair, qui
// les a faits et ne sert plus.
struct DocumentLu {
  std::optional<std::string> echec;  // le message, sans les fichiers déjà restitués
  bool deja_retabli = false;
  pseudonymisation::depseudonymisation::RapportDepseudonymisation rapport;
  pseudonymisation::modele::FormatSource format = pseudonymisation::modele::FormatSource::txt;
  std::optional<sortie_locale::Issue<std::string>> octets;  // au format `format`
};

// Lu, relu comme une copie et rendu ; les octets du fichier rétabli faits au
// format que nomme l'extension du document. Sur tout fil : le rendu du
// dossier n'est que lu.
DocumentLu lire_et_rendre(const fs::path& document, const PairesDeRetour& paires,
                          const pseudonymisation::depseudonymisation::RenduDuDossier& rendu,
                          const std::string& extensions) {
  DocumentLu lu;
  auto octets = lire_tout(document);
  if (!octets) {
    lu.echec = "lecture du livrable : " + octets.error();
    return lu;
  }
  const auto format = format_du_document(document);
  if (!format) {
    lu.echec = "extension non lue : « " + pour_message(document) + " ». Extensions reconnues : " + extensions + ".";
    return lu;
  }
  auto texte = pseudonymisation::enveloppe::texte_d_une_copie(*octets, *format);
  if (!texte) {
    lu.echec = texte.error().affichage();
    return lu;
  }
  std::string().swap(*octets);
  if (ouvre_sur_bandeau_en_clair(*texte)) {
    lu.deja_retabli = true;
    return lu;
  }
  // Une copie numérotée rend d'abord les paires de son propre document.
  std::span<const paquet::Paire> du_document;
  const std::string stem = texte_de(document.stem());
  if (est_stem_indice(stem)) {
    const auto n = static_cast<std::uint32_t>(std::stoul(stem));
    if (auto it = paires.par_copie.find(n); it != paires.par_copie.end()) du_document = it->second;
  }
  // Chaque texte part dès que le suivant est fait : la copie lue après la
  // première passe du rendu, puis le texte en clair, une fois ses octets
  // faits.
  auto clair = rendu.rendre_cede(std::move(*texte), du_document);
  lu.format = sortie_locale::SortieLocale::synthetique(document).format_depuis_nom().value_or(
      pseudonymisation::modele::FormatSource::txt);
  lu.octets = clair.octets(lu.format);
  lu.rapport = std::move(clair.rapport);
  return lu;
}

// Un fichier rétabli qui attend d'être écrit : le rang de son document et
// sa sortie vérifiée.
struct AEcrire {
  std::size_t rang;
  sortie_locale::SortieLocale sortie;
};

struct IssueEcriture {
  sortie_locale::Issue<void> ecrit;
  // Le disque lui-même a refusé (plein, lecture seule, fermé aux fichiers
  // neufs), su par le code du système.
  std::optional<pseudonymisation::fichiers::RefusConstate> refus;
};

// Les fichiers en attente écrits tous à la fois, chacun à sa place ; un
// guet par écriture, sur son fil, garde le refus du disque.
std::vector<IssueEcriture> ecrire_tous(const std::vector<AEcrire>& a_ecrire, const std::vector<DocumentLu>& lus,
                                       std::size_t premier, std::size_t fils) {
  std::vector<IssueEcriture> issues(a_ecrire.size());
  pseudonymisation::parallele::pour_chaque(a_ecrire.size(), fils, [&](std::size_t t, std::size_t) {
    pseudonymisation::fichiers::GuetDisque guet;
    issues[t].ecrit = a_ecrire[t].sortie.ecrire_octets_sans_remplacer(**lus[a_ecrire[t].rang - premier].octets);
    if (!issues[t].ecrit && guet.constat()) issues[t].refus = *guet.constat();
  });
  return issues;
}

// Le message unique d'un disque qui refuse d'écrire : le dossier, la place
// à prévoir pour les documents qui restent à restituer, ce qu'il faut faire.
std::string message_d_arret(const pseudonymisation::fichiers::RefusConstate& refus,
                            const std::vector<fs::path>& restants) {
  using pseudonymisation::fichiers::RefusDisque;
  std::uintmax_t octets = 0;
  for (const fs::path& document : restants) {
    std::error_code ec;
    const std::uintmax_t n = fs::file_size(document, ec);
    if (!ec) octets += n;
  }
  const std::uintmax_t mo = std::max<std::uintmax_t>(1, (octets + 999'999) / 1'000'000);
  const std::size_t n = restants.size();
  const std::string lieu = "le dossier « " + pour_message(refus.dossier) + " »";
  constexpr std::string_view kArret = " : la restitution s'est arrêtée. ";
  switch (refus.refus) {
    case RefusDisque::plein:
      return (refus.code == EDQUOT ? "votre quota de disque est atteint pour " + lieu : "le disque du dossier « " +
                                                                                          pour_message(refus.dossier) +
                                                                                          " » est plein") +
             std::string(kArret) + "Libérez de la place sur ce disque (comptez environ " + std::to_string(mo) +
             " Mo pour " + std::to_string(n) + (n > 1 ? " documents" : " document") +
             " à restituer), puis relancez la restitution.";
    case RefusDisque::lecture_seule:
      return lieu + " est sur un disque en lecture seule" + std::string(kArret) +
             "Copiez les documents à restituer sur un disque où l'on peut écrire, ou rendez celui-ci inscriptible, "
             "puis relancez la restitution.";
    case RefusDisque::interdit:
      return lieu + " refuse tout nouveau fichier (" + pseudonymisation::fichiers::texte_errno(refus.code) + ")" +
             std::string(kArret) + "Donnez-vous le droit d'y écrire, puis relancez la restitution.";
  }
  pseudonymisation::faute_de_programmation("restitution : refus du disque sans espèce");
}

// Un disque qui refuse d'écrire refuserait tous les documents suivants : un
// seul message, qui nomme le dossier, dit la place à prévoir pour les
// documents restant à écrire (le premier refusé et ceux qui le suivent) et
// ce qu'il faut faire.
std::string arret_de_la_restitution(const pseudonymisation::fichiers::RefusConstate& refus,
                                    const std::vector<fs::path>& documents, std::size_t refuse,
                                    const std::vector<AEcrire>& a_ecrire, const std::vector<IssueEcriture>& issues) {
  std::set<std::size_t> ecrits;
  for (std::size_t t = 0; t < a_ecrire.size(); ++t) {
    if (issues[t].ecrit) ecrits.insert(a_ecrire[t].rang);
  }
  std::vector<fs::path> restants;
  for (std::size_t k = refuse; k < documents.size(); ++k) {
    if (!ecrits.contains(k)) restants.push_back(documents[k]);
  }
  return message_d_arret(refus, restants);
}

std::string avec_deja_rendus(std::string message, const vues::VueRendu& vue) {
  if (vue.fichiers.empty()) return message;
  message += " — déjà restitués : ";
  for (std::size_t i = 0; i < vue.fichiers.size(); ++i) {
    if (i > 0) message += ", ";
    message += "« " + pour_message(fs::path(vue.fichiers[i].destination).filename()) + " »";
  }
  return message;
}

}  // namespace

std::string arret_avant_la_restitution(const pseudonymisation::fichiers::RefusConstate& refus, const fs::path& designe) {
  std::vector<fs::path> documents;
  if (auto resolu = resoudre(designe)) {
    std::error_code ec;
    if (fs::is_regular_file(*resolu, ec)) {
      documents.push_back(*resolu);
    } else if (fs::is_directory(*resolu, ec)) {
      if (auto liste = lister_fichiers_premier_niveau(*resolu)) documents = std::move(liste->sources);
    }
  }
  return message_d_arret(refus, documents);
}

bool ouvre_sur_bandeau_en_clair(std::string_view texte) {
  // Le cœur du bandeau, que tout lecteur garde ; il peut être précédé de peu
  // (« [!] » d'un PDF sans le pictogramme, étiquette de colonne d'un
  // tableur) et suivi de n'importe quoi (un CSV coupe aux virgules).
  static const std::u32string kCoeur = [] {
    const std::u32string entier =
        trame_du_bandeau(pseudonymisation::depseudonymisation::kBandeauEnClair, std::u32string::npos);
    const std::size_t debut = entier.find(U"DOCUMENT");
    const std::size_t point = entier.find(U'.', debut);
    if (debut == std::u32string::npos || point == std::u32string::npos) {
      pseudonymisation::faute_de_programmation("bandeau des documents en clair sans sa première phrase");
    }
    return entier.substr(debut, point + 1 - debut);
  }();
  constexpr std::size_t kAvantMax = 24;
  const std::u32string debut = trame_du_bandeau(texte, kAvantMax + kCoeur.size());
  const std::size_t pos = debut.find(kCoeur);
  return pos != std::u32string::npos && pos <= kAvantMax;
}

std::string stem_rendu(std::string_view stem, std::span<const FichierNumerote> fichiers) {
  if (est_stem_indice(stem)) {
    const auto n = static_cast<std::uint32_t>(std::stoul(std::string(stem)));
    for (const FichierNumerote& f : fichiers) {
      if (f.indice != n) continue;
      const std::string source_stem = fs::path(paquet::octets_du_nom_de_source(f.source)).stem().native();
      return source_stem.empty() ? std::to_string(n) : source_stem;
    }
  } else if (stem.size() >= 7 && stem.ends_with("_zozuda")) {
    return std::string(stem.substr(0, stem.size() - 7));
  }
  return std::string(stem);
}

bool meme_cible(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb;
  const fs::path ca = fs::canonical(a, ea);
  const fs::path cb = fs::canonical(b, eb);
  if (!ea && !eb) return ca == cb;
  return composants(a) == composants(b);
}

PairesDeRetour paires_pour_rendre(const depot::DepotFichiers& depot,
                                  const pseudonymisation::modele::TableCorrespondance& table,
                                  const fs::path& chemin_table, std::span<const paquet::Paire> ecrites,
                                  std::span<const FichierNumerote> fichiers, std::size_t fils) {
  using pseudonymisation::remplacement::PaireReversible;
  const fs::path dossier = chemin_table.parent_path();
  const std::vector<pseudonymisation::modele::DocumentIngere> documents = depot.documents();
  const std::vector<std::string> ids = paquet::documents_du_paquet(documents, dossier, fichiers);
  // Les documents du dossier rangés une fois par nom de source, du plus
  // récent au plus ancien : la première paire d'un substitut l'emporte, et
  // la copie sur le disque vient du dernier traitement.
  std::unordered_map<std::string_view, std::size_t> rang_du_document;
  for (std::size_t i = 0; i < documents.size(); ++i) rang_du_document.try_emplace(documents[i].id, i);
  std::unordered_map<std::string, std::vector<std::size_t>> par_source;
  for (std::size_t r = ids.size(); r-- > 0;) {
    const auto it = rang_du_document.find(ids[r]);
    if (it == rang_du_document.end()) continue;
    const auto& doc = documents[it->second];
    if (!doc.chemin_original) continue;
    par_source[paquet::nom_de_source(fs::path(*doc.chemin_original))].push_back(r);
  }
  // Les paires d'un document ne dépendent que de lui : chacun est rejoué
  // une fois, sur tous les fils, à côté du rejeu du dossier entier, qui
  // garde son ordre.
  std::vector<std::size_t> a_rejouer;
  std::vector<bool> retenu(ids.size(), false);
  for (const FichierNumerote& f : fichiers) {
    const auto sources = par_source.find(f.source);
    if (sources == par_source.end()) continue;
    for (const std::size_t r : sources->second) {
      if (!retenu[r]) a_rejouer.push_back(r);
      retenu[r] = true;
    }
  }
  // Un rejeu donne une paire par occurrence ; une paire répétée ne change
  // rien au rendu, seule la première est gardée, dès qu'elle est faite : la
  // mémoire suit les paires distinctes, non la longueur des textes, que le
  // rejeu lit dans le dépôt sans les copier.
  // Un rejeu neuf, fait une fois (son index de la table coûte plus que la
  // plupart des documents) ; chaque rejeu part d'une copie de lui.
  const pseudonymisation::remplacement::RejeuPaires neuf(table);
  std::vector<PaireReversible> du_dossier;
  std::vector<std::vector<PaireReversible>> rejouees(ids.size());
  if (ids.size() == 1) {
    // Un dossier d'un seul document : son rejeu est celui du dossier, fait
    // une fois.
    du_dossier = depot.paires_distinctes(neuf, ids);
    if (!a_rejouer.empty()) rejouees[0] = du_dossier;
  } else {
    pseudonymisation::parallele::pour_chaque(
        a_rejouer.size() + 1, pseudonymisation::parallele::fils_effectifs(fils), [&](std::size_t t, std::size_t) {
          if (t == 0) {
            du_dossier = depot.paires_distinctes(neuf, ids);
            return;
          }
          const std::string un[] = {ids[a_rejouer[t - 1]]};
          rejouees[a_rejouer[t - 1]] = depot.paires_distinctes(neuf, un);
        });
  }
  PairesDeRetour paires{paquet::fusionner_paires(ecrites, du_dossier), {}};
  std::vector<PaireReversible>().swap(du_dossier);
  for (const FichierNumerote& f : fichiers) {
    std::vector<paquet::Paire>& propres = paires.par_copie[f.indice];
    const auto sources = par_source.find(f.source);
    if (sources == par_source.end()) continue;
    pseudonymisation::remplacement::PairesDistinctes d;
    for (const std::size_t r : sources->second) d.ajouter(std::span<const PaireReversible>(rejouees[r]));
    propres = std::move(d).prendre();
  }
  return paires;
}

std::expected<vues::VueRendu, std::string> rendre_sources(const pseudonymisation::facade::TableValidee& table,
                                                          const fs::path& designe, const PairesDeRetour& paires,
                                                          std::span<const FichierNumerote> fichiers,
                                                          std::size_t fils) {
  auto resolu = resoudre(designe);
  if (!resolu) return std::unexpected(std::move(resolu.error()));
  const fs::path& chemin = *resolu;
  const std::string extensions = extensions_jointes();

  vues::VueRendu vue;
  std::vector<fs::path> documents;
  std::error_code ec;
  const fs::file_status etat = fs::status(chemin, ec);
  if (!ec && fs::is_regular_file(etat)) {
    if (!est_extension_reconnue(chemin)) {
      return std::unexpected("extension non lue : « " + pour_message(chemin) + " ». Extensions reconnues : " +
                             extensions + ".");
    }
    documents.push_back(chemin);
  } else if (!ec && fs::is_directory(etat)) {
    auto liste = lister_fichiers_premier_niveau(chemin);
    if (!liste) return std::unexpected("lecture du dossier : " + liste.error());
    if (liste->sources.empty()) {
      return std::unexpected("aucun fichier à restituer dans « " + pour_message(chemin) + " » (premier niveau, extensions : " +
                             extensions + ").");
    }
    documents = std::move(liste->sources);
    vue.ignores = std::move(liste->ignores);
  } else {
    return std::unexpected("chemin introuvable : " + pour_message(chemin));
  }

  CiblesChoisies choisies;
  const auto echec = [&](std::string message) { return std::unexpected(avec_deja_rendus(std::move(message), vue)); };
  // Dans un dossier, un document qui ne se rend pas est nommé avec sa
  // raison, et les autres le sont ; un fichier désigné seul fait refuser.
  const bool un_dossier = fs::is_directory(etat);
  const auto non_rendu = [&](const fs::path& document, std::string raison) -> bool {
    if (!un_dossier) return false;
    vue.non_rendus.push_back({texte_de(document), std::move(raison)});
    return true;
  };
  // Les paires du dossier et la carte inverse, préparées une fois pour toutes les copies.
  const pseudonymisation::depseudonymisation::RenduDuDossier rendu(table.table(), paires.dossier);
  // Lire et rendre ne dépend que du document : sur tous les fils, par
  // vagues. Choisir la cible reste sur ce fil, dans l'ordre des documents :
  // les noms sont ceux d'un passage document après document. Les fichiers
  // d'une vague s'écrivent ensuite tous à la fois (chacun attend son disque),
  // et leurs issues se lisent dans l'ordre : la première écriture ratée
  // arrête le passage, et tout fichier écrit est nommé.
  fils = pseudonymisation::parallele::fils_effectifs(fils);
  const std::size_t fils_isoles = pseudonymisation::ingestion::fils_des_lecteurs_isoles(fils);
  std::size_t premier = 0;
  while (premier < documents.size()) {
    std::size_t dernier = premier;
    std::uintmax_t octets = 0;
    while (dernier < documents.size()) {
      const std::uintmax_t n = poids_en_vague(documents[dernier]);
      if (dernier > premier && (octets + n > kVagueRendue || dernier - premier >= 4 * fils)) break;
      octets += n;
      ++dernier;
    }
    std::vector<DocumentLu> lus(dernier - premier);
    // Les lecteurs isolés (PDF, HTML) d'abord, sur leurs fils à eux.
    std::vector<std::size_t> isoles;
    std::vector<std::size_t> autres;
    for (std::size_t k = premier; k < dernier; ++k) {
      (lu_par_un_enfant(documents[k]) ? isoles : autres).push_back(k);
    }
    const auto lire = [&](const std::vector<std::size_t>& rangs, std::size_t n) {
      pseudonymisation::parallele::pour_chaque(rangs.size(), n, [&](std::size_t t, std::size_t) {
        lus[rangs[t] - premier] = lire_et_rendre(documents[rangs[t]], paires, rendu, extensions);
      });
    };
    lire(isoles, fils_isoles);
    lire(autres, fils);
    std::vector<AEcrire> a_ecrire;
    // Les fichiers en attente écrits ; le message de la première écriture
    // ratée, s'il y en a une.
    const auto ecrire_l_attente = [&]() -> std::optional<std::string> {
      auto issues = ecrire_tous(a_ecrire, lus, premier, fils);
      std::optional<std::string> premiere;
      for (std::size_t t = 0; t < a_ecrire.size(); ++t) {
        const std::size_t k = a_ecrire[t].rang;
        if (!issues[t].ecrit) {
          if (!premiere) {
            premiere = issues[t].refus ? arret_de_la_restitution(*issues[t].refus, documents, k, a_ecrire, issues)
                                       : std::move(issues[t].ecrit.error());
          }
          continue;
        }
        DocumentLu& lu = lus[k - premier];
        const std::uint64_t rendues = lu.rapport.total_rendues();
        vue.fichiers.push_back({texte_de(documents[k]), a_ecrire[t].sortie.pour_affichage(), rendues});
        vue.rendues += rendues;
        lu = DocumentLu{};
      }
      a_ecrire.clear();
      return premiere;
    };
    // Une erreur qui arrête le passage : les fichiers choisis avant elle
    // s'écrivent d'abord, comme dans un passage document après document.
    const auto arret = [&](std::string message) {
      if (auto ratee = ecrire_l_attente()) return echec(std::move(*ratee));
      return echec(std::move(message));
    };
    for (std::size_t k = premier; k < dernier; ++k) {
      DocumentLu& lu = lus[k - premier];
      const fs::path& document = documents[k];
      if (lu.echec) {
        if (non_rendu(document, *lu.echec)) continue;
        return arret(std::move(*lu.echec));
      }
      // Un fichier déjà rétabli n'est pas une copie : le relire remettrait en
      // clair un texte en clair, sous un nom de plus.
      if (lu.deja_retabli) {
        vue.ignores.push_back(texte_de(document.filename()));
        continue;
      }
      auto cible = choisir_cible(document, fichiers, choisies);
      if (!cible) {
        if (non_rendu(document, cible.error())) continue;
        return arret(std::move(cible.error()));
      }
      choisies.insert(composants(*cible));
      if (cible->has_parent_path()) {
        fs::create_directories(cible->parent_path(), ec);
        if (ec) return arret("création de la zone de retour : " + pseudonymisation::fichiers::texte_errno(ec.value()));
      }
      auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(*cible, document);
      if (!sortie) {
        if (non_rendu(document, sortie.error())) continue;
        return arret(std::move(sortie.error()));
      }
      // Les octets ont été faits au format que nomme l'extension du
      // document ; la cible garde cette extension.
      if (sortie->format_depuis_nom().value_or(pseudonymisation::modele::FormatSource::txt) != lu.format) {
        pseudonymisation::faute_de_programmation("restitution : une cible qui change l'extension du document");
      }
      if (!*lu.octets) {
        if (non_rendu(document, lu.octets->error())) continue;
        return arret(std::move(lu.octets->error()));
      }
      a_ecrire.push_back({k, std::move(*sortie)});
    }
    if (auto ratee = ecrire_l_attente()) return echec(std::move(*ratee));
    premier = dernier;
  }
  return vue;
}

}  // namespace application::traitement
