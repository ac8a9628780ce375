#include "ingestion/extraction.hpp"
#include "fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>

#include "ingestion/csv.hpp"
#include "ingestion/decodage.hpp"
#include "ingestion/docx.hpp"
#include "ingestion/empreinte.hpp"
#include "ingestion/html.hpp"
#include "ingestion/markdown.hpp"
#include "ingestion/normalisation.hpp"
#include "ingestion/pdf.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/pptx.hpp"
#include "ingestion/rtf.hpp"
#include "ingestion/xlsx.hpp"
#include "ingestion/xml.hpp"
#include "parallele.hpp"
#include "sensibilite.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

using modele::FormatSource;

std::string nature_du_fichier(mode_t mode);

bool a_du_texte(std::string_view texte) {
  for (std::size_t pos = 0; pos < texte.size();)
    if (unicode::est_alphanumerique(unicode::lire_scalaire(texte, pos))) return true;
  return false;
}

// Seuls les fichiers réguliers se lisent : une FIFO bloquerait la lecture,
// un périphérique ne finirait jamais. Le fichier est ouvert sans attendre
// (O_NONBLOCK) puis examiné par son descripteur, si bien qu'il ne peut être
// changé entre l'examen et la lecture.
Resultat<std::string> lire_fichier(const std::filesystem::path& chemin) {
  const auto echec_systeme = [&](int code) {
    return echec(Erreur::lecture_source(chemin.string() + " : " + fichiers::texte_errno(code)));
  };
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return echec_systeme(errno);
  struct Fermeture {
    int fd;
    ~Fermeture() { ::close(fd); }
  } fermeture{fd};
  struct stat etat {};
  if (::fstat(fd, &etat) != 0) return echec_systeme(errno);
  if (!S_ISREG(etat.st_mode))
    return echec(Erreur::lecture_source(chemin.string() + " : " + nature_du_fichier(etat.st_mode) +
                                        ", pas un fichier ordinaire — seuls les fichiers se lisent"));
  if (static_cast<std::uintmax_t>(etat.st_size) > PLAFOND_OCTETS)
    return echec(source_trop_volumineuse(static_cast<std::size_t>(etat.st_size)));
  // Lecture bloquante ordinaire d'ici : le fichier est régulier.
  const int drapeaux = ::fcntl(fd, F_GETFL);
  if (drapeaux >= 0) (void)::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
  std::string octets;
  octets.reserve(static_cast<std::size_t>(etat.st_size));
  constexpr std::size_t kBloc = 1 << 20;
  // Au plus le plafond + 1 : un fichier qui grandit après le contrôle de
  // taille ne se lit pas sans fin.
  while (octets.size() <= PLAFOND_OCTETS) {
    const std::size_t avant = octets.size();
    octets.resize(avant + kBloc);
    const ssize_t n = ::read(fd, octets.data() + avant, kBloc);
    if (n < 0) {
      octets.resize(avant);
      if (errno == EINTR) continue;
      return echec_systeme(errno);
    }
    octets.resize(avant + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return octets;
}

std::string nature_du_fichier(mode_t mode) {
  if (S_ISDIR(mode)) return "dossier";
  if (S_ISFIFO(mode)) return "tube nommé (FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "périphérique";
  if (S_ISSOCK(mode)) return "prise (socket)";
  return "fichier spécial";
}

}  // namespace

std::string extension_du_chemin(const std::filesystem::path& chemin) {
  const std::string nom = chemin.filename().native();
  if (nom == "." || nom == "..") return {};
  const std::size_t point = nom.rfind('.');
  if (point == std::string::npos || point == 0) return {};
  const std::string_view extension = std::string_view(nom).substr(point + 1);
  if (!unicode::est_utf8_valide(extension)) return {};
  return unicode::minuscules(extension);
}

Resultat<std::string> texte_brut(std::string_view octets, FormatSource format) {
  switch (format) {
    case FormatSource::txt: return decoder_texte(octets);
    case FormatSource::docx: return texte_depuis_docx(octets);
    case FormatSource::pptx: return texte_depuis_pptx(octets);
    case FormatSource::rtf: return texte_depuis_rtf(octets);
    case FormatSource::html: return texte_depuis_html(octets);
    case FormatSource::xml: return texte_depuis_xml(octets);
    case FormatSource::md: return texte_depuis_markdown(octets);
    case FormatSource::pdf: return texte_depuis_pdf(octets);
    case FormatSource::csv:
    case FormatSource::xlsx:
      break;
  }
  // Les tableaux ont leur propre chemin, qui donne texte et cellules ensemble.
  return echec(Erreur::format_non_supporte(std::string(modele::nom_json(format))));
}

namespace {

// Premier temps d'une source d'un format non tabulaire : l'empreinte de ses
// octets et le texte que son lecteur en tire, des octets au plus le plafond.
struct Brut {
  std::string empreinte;
  std::string texte;
};

Resultat<Brut> lire_brut(std::string_view octets, FormatSource format) {
  if (octets.size() > PLAFOND_OCTETS) return echec(source_trop_volumineuse(octets.size()));
  return sous_garde_memoire(modele::nom_json(format), [&]() -> Resultat<Brut> {
    Brut brut;
    brut.empreinte = empreinte_sha256(octets);
    auto texte = texte_brut(octets, format);
    if (!texte) return echec(std::move(texte.error()));
    brut.texte = std::move(*texte);
    return brut;
  });
}

// Second temps : contrôles du texte brut, normalisation, segments et règles
// de sensibilité.
Resultat<modele::ExtraitSegmente> finir_extrait(Brut brut, FormatSource format) {
  return sous_garde_memoire(modele::nom_json(format), [&]() -> Resultat<modele::ExtraitSegmente> {
    // Décodé, un texte peut peser jusqu'au triple de sa source.
    if (brut.texte.size() > PLAFOND_OCTETS) return echec(texte_extrait_trop_grand());
    if (format != FormatSource::txt && !a_du_texte(brut.texte))
      return echec(Erreur::lecture_source("aucun texte extractible de ce document " +
                                          std::string(modele::nom_json(format)) +
                                          " — document sans couche texte (images, numérisation) ou format inattendu"));
    modele::ExtraitSegmente extrait;
    extrait.empreinte = std::move(brut.empreinte);
    extrait.format = format;
    extrait.texte = normaliser(brut.texte);
    brut.texte = std::string();
    LimitesDecoupage limites;
    limites.paragraphes_aux_phrases = format == FormatSource::txt;
    extrait.segments = decouper_en_segments(extrait.texte, limites);
    sensibilite::appliquer_regles(extrait.texte, extrait.segments);
    return extrait;
  });
}

}  // namespace

Resultat<modele::ExtraitSegmente> extraire_octets_avec_options(std::string_view octets, FormatSource format,
                                                               const OptionsExtraction& options) {
  if (format == FormatSource::csv || format == FormatSource::xlsx) {
    if (octets.size() > PLAFOND_OCTETS) return echec(source_trop_volumineuse(octets.size()));
    return sous_garde_memoire(modele::nom_json(format), [&]() -> Resultat<modele::ExtraitSegmente> {
      modele::ExtraitSegmente extrait;
      extrait.empreinte = empreinte_sha256(octets);
      extrait.format = format;
      // Texte, cellules et colonnes viennent ensemble, sans normalisation d'ensemble.
      auto tab = format == FormatSource::csv ? texte_depuis_csv(octets, options) : texte_depuis_xlsx(octets, options);
      if (!tab) return echec(std::move(tab.error()));
      extrait.texte = std::move(tab->texte);
      extrait.segments = std::move(tab->segments);
      extrait.colonnes = std::move(tab->colonnes);
      sensibilite::appliquer_regles(extrait.texte, extrait.segments);
      return extrait;
    });
  }
  auto brut = lire_brut(octets, format);
  if (!brut) return echec(std::move(brut.error()));
  return finir_extrait(std::move(*brut), format);
}

Resultat<modele::ExtraitSegmente> extraire_octets(std::string_view octets, FormatSource format) {
  return extraire_octets_avec_options(octets, format, OptionsExtraction{});
}

Resultat<modele::ExtraitSegmente> extraire_chemin(const std::filesystem::path& chemin) {
  const std::string extension = extension_du_chemin(chemin);
  const auto format = modele::format_depuis_extension(extension);
  if (!format)
    return echec(Erreur::format_non_supporte("extension « " + extension + " » (" + chemin.string() + ")"));
  auto octets = lire_fichier(chemin);
  if (!octets) return echec(std::move(octets.error()));
  return extraire_octets_avec_options(*octets, *format, OptionsExtraction{});
}

bool lu_par_un_enfant(FormatSource format) { return format == FormatSource::pdf || format == FormatSource::html; }

std::size_t fils_des_lecteurs_isoles(std::size_t fils) {
#if defined(__SANITIZE_ADDRESS__) || defined(PSEUDO_SOUS_ASAN)
  (void)fils;
  return 1;
#else
  return fils;
#endif
}

std::vector<Resultat<modele::ExtraitSegmente>> extraire_chemins(std::span<const std::filesystem::path> chemins,
                                                                std::size_t fils) {
  fils = parallele::fils_effectifs(fils);
  // Les valeurs de tout le processus que la chaîne lit une fois faites
  // (normaliseurs, lexiques de sensibilité) sont faites ici, avant les fils :
  // un lecteur isolé (PDF, HTML) né d'un fork pendant qu'un autre fil en
  // fait une l'attendrait jusqu'à son délai, et la source serait refusée.
  if (fils > 1 && chemins.size() > 1) (void)extraire_octets("Préambule.\n", FormatSource::txt);
  // Les lecteurs isolés (PDF, HTML) naissent d'un fork : tant qu'un enfant
  // vit, chaque page que le parent écrit est copiée, et sur plusieurs fils
  // chaque copie interrompt tous les cœurs du processus (vidage des TLB).
  // Leurs fils ne font donc d'abord que lire le fichier et attendre le texte
  // brut de l'enfant ; la normalisation, qui écrit beaucoup, vient après,
  // sans enfant vivant, avec les autres lecteurs. Le texte brut attendu est
  // gardé par vagues d'au plus kVagueIsolee octets de fichiers et deux
  // sources par fil : chaque texte brut peut atteindre le plafond, et deux
  // par fil ne pèsent pas plus qu'une source lue et normalisée d'un coup.
  constexpr std::uintmax_t kVagueIsolee = std::uintmax_t{64} << 20;
  std::vector<std::size_t> isoles;
  std::vector<std::size_t> autres;
  std::vector<FormatSource> formats(chemins.size(), FormatSource::txt);
  for (std::size_t k = 0; k < chemins.size(); ++k) {
    const auto format = modele::format_depuis_extension(extension_du_chemin(chemins[k]));
    if (format) formats[k] = *format;
    (format && lu_par_un_enfant(*format) ? isoles : autres).push_back(k);
  }
  std::vector<Resultat<modele::ExtraitSegmente>> extraits(chemins.size());
  std::vector<std::optional<Brut>> bruts(chemins.size());
  const std::size_t fils_isoles = fils_des_lecteurs_isoles(fils);
  // L'arrêt tendu à l'appelant vaut pour les enfants de chaque fil.
  const std::function<bool()> arret = arret_du_fil_courant();
  std::size_t premier = 0;
  do {
    std::size_t dernier = premier;
    for (std::uintmax_t octets = 0;
         dernier < isoles.size() && (dernier == premier || (octets < kVagueIsolee && dernier - premier < 2 * fils_isoles));
         ++dernier) {
      std::error_code code;
      const std::uintmax_t taille = std::filesystem::file_size(chemins[isoles[dernier]], code);
      if (!code) octets += taille;
    }
    parallele::pour_chaque(dernier - premier, fils_isoles, [&](std::size_t t, std::size_t) {
      const PorteeArret portee(arret);
      const std::size_t k = isoles[premier + t];
      auto octets = lire_fichier(chemins[k]);
      if (!octets) {
        extraits[k] = echec(std::move(octets.error()));
      } else if (auto brut = lire_brut(*octets, formats[k]); !brut) {
        extraits[k] = echec(std::move(brut.error()));
      } else {
        bruts[k] = std::move(*brut);
      }
    });
    // Les sources de la vague à finir, et après la dernière vague les
    // autres sources avec elles.
    std::vector<std::size_t> a_finir;
    for (std::size_t t = premier; t < dernier; ++t) {
      if (bruts[isoles[t]]) a_finir.push_back(isoles[t]);
    }
    if (dernier == isoles.size()) a_finir.insert(a_finir.end(), autres.begin(), autres.end());
    parallele::pour_chaque(a_finir.size(), fils, [&](std::size_t t, std::size_t) {
      const std::size_t k = a_finir[t];
      if (bruts[k]) {
        extraits[k] = finir_extrait(std::move(*bruts[k]), formats[k]);
        bruts[k].reset();
      } else {
        extraits[k] = extraire_chemin(chemins[k]);
      }
    });
    premier = dernier;
  } while (premier < isoles.size());
  return extraits;
}

}  // namespace pseudonymisation::ingestion
