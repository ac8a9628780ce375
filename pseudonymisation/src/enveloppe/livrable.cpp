#include "enveloppe/livrable.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "enveloppe/paquets.hpp"
#include "enveloppe/pdf.hpp"
#include "enveloppe/rtf.hpp"
#include "enveloppe/zip.hpp"
#include "unicode.hpp"

namespace pseudonymisation::enveloppe {

namespace {

using modele::FormatSource;

constexpr std::string_view kHtmlAvant = R"gab(<!DOCTYPE html><html lang="fr"><head><meta charset="utf-8"></head><body><pre>)gab";
constexpr std::string_view kHtmlApres = "</pre></body></html>\n";
constexpr std::string_view kXmlAvant = R"gab(<?xml version="1.0" encoding="UTF-8"?><document>)gab";
constexpr std::string_view kXmlApres = "</document>\n";

// Arbre de préfixes des substituts, octet par octet : à chaque position du
// texte, la plus longue correspondance coûte au plus la longueur du plus
// long substitut, quel que soit leur nombre. Parmi les substituts qui
// commencent à une même position, le plus long est le premier de l'ordre
// (longueur décroissante) : l'arbre rend donc le même choix.
class ArbreSubstituts {
 public:
  void ajouter(std::string_view s) {
    std::uint32_t n = 0;
    for (unsigned char o : s) {
      std::uint32_t suivant = enfant(n, o);
      if (suivant == 0) {
        suivant = static_cast<std::uint32_t>(noeuds_.size());
        noeuds_[n].enfants.emplace_back(o, suivant);
        noeuds_.emplace_back();
      }
      n = suivant;
    }
    noeuds_[n].final = true;
    premiers_[static_cast<unsigned char>(s.front())] = true;
  }

  // Longueur en octets de la plus longue correspondance au début de `reste`.
  std::size_t plus_longue(std::string_view reste) const {
    if (reste.empty() || !premiers_[static_cast<unsigned char>(reste.front())]) return 0;
    std::size_t meilleure = 0;
    std::uint32_t n = 0;
    for (std::size_t i = 0; i < reste.size(); ++i) {
      n = enfant(n, static_cast<unsigned char>(reste[i]));
      if (n == 0) break;
      if (noeuds_[n].final) meilleure = i + 1;
    }
    return meilleure;
  }

 private:
  struct Noeud {
    std::vector<std::pair<unsigned char, std::uint32_t>> enfants;
    bool final = false;
  };

  std::uint32_t enfant(std::uint32_t n, unsigned char o) const {
    for (const auto& [octet, index] : noeuds_[n].enfants)
      if (octet == o) return index;
    return 0;
  }

  std::vector<Noeud> noeuds_{Noeud{}};
  std::array<bool, 256> premiers_{};
};

// Longueur en octets du caractère qui commence à `pos` (un octet mal formé
// compte pour un).
std::size_t longueur_caractere(std::string_view texte, std::size_t pos) {
  std::size_t fin = pos;
  unicode::lire_scalaire(texte, fin);
  return fin - pos;
}

}  // namespace

std::vector<std::string_view> lignes_du_texte(std::string_view texte) {
  std::vector<std::string_view> lignes;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t lf = texte.find('\n', debut);
    if (lf == std::string_view::npos) {
      lignes.push_back(texte.substr(debut));
      return lignes;
    }
    lignes.push_back(texte.substr(debut, lf - debut));
    debut = lf + 1;
  }
}

std::string marquer_substituts(std::string_view texte, const std::vector<std::string>& substituts) {
  ArbreSubstituts arbre;
  bool un_retenu = false;
  for (const std::string& s : substituts) {
    if (unicode::nombre_scalaires(s) < 2) continue;
    arbre.ajouter(s);
    un_retenu = true;
  }
  if (!un_retenu) return std::string(texte);

  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 8);
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::size_t n = arbre.plus_longue(texte.substr(pos));
    if (n > 0) {
      sortie += kMarqueOuvrante;
      sortie += texte.substr(pos, n);
      sortie += kMarqueFermante;
      pos += n;
    } else {
      const std::size_t l = longueur_caractere(texte, pos);
      sortie += texte.substr(pos, l);
      pos += l;
    }
  }
  return sortie;
}

std::string xml_escape(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 16);
  for (std::size_t pos = 0; pos < texte.size();) {
    const auto o = static_cast<unsigned char>(texte[pos]);
    if (o < 0x80) {
      ++pos;
      switch (o) {
        case '&': sortie += "&amp;"; break;
        case '<': sortie += "&lt;"; break;
        case '>': sortie += "&gt;"; break;
        case '"': sortie += "&quot;"; break;
        case '\t':
        case '\n':
        case '\r': sortie += static_cast<char>(o); break;
        default:
          if (o >= 0x20 && o != 0x7F) sortie += static_cast<char>(o);
      }
      continue;
    }
    const char32_t c = unicode::lire_scalaire(texte, pos);
    // XML 1.0 n'admet pas ces deux non-caractères : un lecteur refuserait
    // le document entier.
    if (c == 0xFFFE || c == 0xFFFF) continue;
    unicode::ajouter_utf8(sortie, c);
  }
  return sortie;
}

namespace {

// Le texte, chaque borne de gras remplacée par `ouvrant` ou `fermant`.
std::string remplacer_gras(std::string_view texte, std::string_view ouvrant, std::string_view fermant) {
  std::string sortie;
  sortie.reserve(texte.size());
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::string_view reste = texte.substr(pos);
    if (reste.starts_with(kGrasOuvrant)) {
      sortie += ouvrant;
      pos += kGrasOuvrant.size();
    } else if (reste.starts_with(kGrasFermant)) {
      sortie += fermant;
      pos += kGrasFermant.size();
    } else {
      sortie += texte[pos++];
    }
  }
  return sortie;
}

}  // namespace

Resultat<std::string> octets_du_document_en_clair(std::string_view texte, FormatSource format) {
  switch (format) {
    case FormatSource::docx: return zip_fichiers(enveloppe_docx(texte, true));
    case FormatSource::html: {
      // Le gras ne vaut que pour la première ligne (le bandeau).
      const std::size_t lf = std::min(texte.find('\n'), texte.size());
      std::string s(kHtmlAvant);
      s += remplacer_gras(xml_escape(texte.substr(0, lf)), "<strong>", "</strong>");
      s += xml_escape(texte.substr(lf));
      s += kHtmlApres;
      return s;
    }
    default: {
      const std::size_t lf = std::min(texte.find('\n'), texte.size());
      std::string sans_bornes = remplacer_gras(texte.substr(0, lf), "", "");
      sans_bornes += texte.substr(lf);
      return octets_du_livrable_colore(sans_bornes, format, {});
    }
  }
}

Resultat<std::string> octets_du_livrable_colore(std::string_view texte, FormatSource format,
                                                const std::vector<std::string>& substituts) {
  const auto paquet = [](std::vector<MembrePaquet> membres) { return zip_fichiers(membres); };
  switch (format) {
    case FormatSource::txt:
    case FormatSource::csv:
    case FormatSource::md: return std::string(texte);
    case FormatSource::docx:
      if (substituts.empty()) return paquet(enveloppe_docx(texte));
      return paquet(enveloppe_docx(marquer_substituts(texte, substituts)));
    case FormatSource::xlsx: return paquet(enveloppe_xlsx(texte));
    case FormatSource::pptx: return paquet(enveloppe_pptx(texte));
    case FormatSource::html: {
      std::string s(kHtmlAvant);
      s += xml_escape(texte);
      s += kHtmlApres;
      return s;
    }
    case FormatSource::xml: {
      std::string s(kXmlAvant);
      s += xml_escape(texte);
      s += kXmlApres;
      return s;
    }
    case FormatSource::rtf: return enveloppe_rtf(texte);
    case FormatSource::pdf: return enveloppe_pdf(texte);
  }
  faute_de_programmation("format de livrable hors énumération");
}

}  // namespace pseudonymisation::enveloppe
