#include "ingestion/extraction.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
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
#include "sensibilite.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

using modele::FormatSource;

bool a_du_texte(std::string_view texte) {
  for (std::size_t pos = 0; pos < texte.size();)
    if (unicode::est_alphanumerique(unicode::lire_scalaire(texte, pos))) return true;
  return false;
}

Resultat<std::string> lire_fichier(const std::filesystem::path& chemin) {
  const auto echec_systeme = [&](int code) {
    return echec(Erreur::lecture_source(chemin.string() + " : " + std::generic_category().message(code)));
  };
  std::ifstream f(chemin, std::ios::binary);
  if (!f) return echec_systeme(errno != 0 ? errno : ENOENT);
  std::string octets;
  constexpr std::size_t kBloc = 1 << 20;
  // Au plus le plafond + 1 : un fichier qui grandit après le contrôle de
  // taille ne se lit pas sans fin.
  while (octets.size() <= PLAFOND_OCTETS) {
    const std::size_t avant = octets.size();
    octets.resize(avant + kBloc);
    f.read(octets.data() + avant, static_cast<std::streamsize>(kBloc));
    octets.resize(avant + static_cast<std::size_t>(f.gcount()));
    if (f.bad()) return echec_systeme(errno != 0 ? errno : EIO);
    if (f.eof()) break;
  }
  return octets;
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

Resultat<modele::ExtraitSegmente> extraire_octets_avec_options(std::string_view octets, FormatSource format,
                                                               const OptionsExtraction& options) {
  if (octets.size() > PLAFOND_OCTETS) return echec(source_trop_volumineuse(octets.size()));
  modele::ExtraitSegmente extrait;
  extrait.empreinte = empreinte_sha256(octets);
  extrait.format = format;
  if (format == FormatSource::csv || format == FormatSource::xlsx) {
    // Texte, cellules et colonnes viennent ensemble, sans normalisation d'ensemble.
    auto tab = format == FormatSource::csv ? texte_depuis_csv(octets, options) : texte_depuis_xlsx(octets, options);
    if (!tab) return echec(std::move(tab.error()));
    extrait.texte = std::move(tab->texte);
    extrait.segments = std::move(tab->segments);
    extrait.colonnes = std::move(tab->colonnes);
    sensibilite::appliquer_regles(extrait.texte, extrait.segments);
    return extrait;
  }
  auto brut = texte_brut(octets, format);
  if (!brut) return echec(std::move(brut.error()));
  if (format != FormatSource::txt && !a_du_texte(*brut))
    return echec(Erreur::lecture_source("aucun texte extractible de ce document " +
                                        std::string(modele::nom_json(format)) +
                                        " — document sans couche texte (images, numérisation) ou format inattendu"));
  extrait.texte = normaliser(*brut);
  extrait.segments = decouper_en_segments(extrait.texte);
  sensibilite::appliquer_regles(extrait.texte, extrait.segments);
  return extrait;
}

Resultat<modele::ExtraitSegmente> extraire_octets(std::string_view octets, FormatSource format) {
  return extraire_octets_avec_options(octets, format, OptionsExtraction{});
}

Resultat<modele::ExtraitSegmente> extraire_chemin(const std::filesystem::path& chemin) {
  const std::string extension = extension_du_chemin(chemin);
  const auto format = modele::format_depuis_extension(extension);
  if (!format)
    return echec(Erreur::format_non_supporte("extension « " + extension + " » (" + chemin.string() + ")"));
  std::error_code code;
  const auto taille = std::filesystem::file_size(chemin, code);
  if (!code && taille > PLAFOND_OCTETS) return echec(source_trop_volumineuse(static_cast<std::size_t>(taille)));
  auto octets = lire_fichier(chemin);
  if (!octets) return echec(std::move(octets.error()));
  return extraire_octets_avec_options(*octets, *format, OptionsExtraction{});
}

}  // namespace pseudonymisation::ingestion
