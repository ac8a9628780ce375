// Passage d'une source d'un format par toute la chaîne d'extraction, et
// contrôle de ce qu'elle rend : empreinte des octets, texte UTF-8 (sans
// U+0000 pour les sources décodées), forme normalisée (hors tableaux),
// segments dans le texte, sans chevauchement ni bord blanc, jamais à cheval
// sur une ligne vide.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commun.hpp"
#include "ingestion/empreinte.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/hors_texte.hpp"
#include "modele/document.hpp"
#include "unicode.hpp"

namespace fuzz {

namespace u = pseudonymisation::unicode;

inline void verifier_texte_normalise(std::string_view texte) {
  exiger(u::nfc(texte) == texte, "le texte normalisé est en NFC");
  exiger(texte.empty() || texte.back() != '\n', "le texte normalisé ne finit pas par un saut de ligne");
  exiger(texte.find("\n\n\n") == std::string_view::npos, "deux sauts de ligne au plus entre paragraphes");
  exiger(texte.find('\r') == std::string_view::npos, "les lignes sont séparées par LF");
  // Aucune ligne terminée par un blanc.
  std::size_t debut_ligne = 0;
  while (debut_ligne <= texte.size()) {
    std::size_t fin_ligne = texte.find('\n', debut_ligne);
    if (fin_ligne == std::string_view::npos) fin_ligne = texte.size();
    const std::string_view ligne = texte.substr(debut_ligne, fin_ligne - debut_ligne);
    if (!ligne.empty()) {
      const std::u32string car = u::decoder_valide(ligne);
      exiger(!u::est_espace_blanc(car.back()), "aucune ligne ne finit par un blanc");
    }
    debut_ligne = fin_ligne + 1;
  }
}

inline void verifier_segments(const pseudonymisation::modele::ExtraitSegmente& extrait, bool normalise) {
  const std::u32string car = u::decoder_valide(extrait.texte);
  std::uint64_t fin_precedente = 0;
  for (const auto& s : extrait.segments) {
    exiger(s.debut <= s.fin, "un segment commence avant sa fin");
    exiger(s.fin <= car.size(), "un segment reste dans le texte");
    exiger(s.debut >= fin_precedente, "les segments ne se chevauchent pas");
    fin_precedente = s.fin;
    if (!normalise || s.debut == s.fin) continue;
    exiger(!u::est_espace_blanc(car[s.debut]), "un segment ne commence pas par un blanc");
    exiger(!u::est_espace_blanc(car[s.fin - 1]), "un segment ne finit pas par un blanc");
    for (std::uint64_t i = s.debut; i + 1 < s.fin; ++i)
      exiger(!(car[i] == U'\n' && car[i + 1] == U'\n'), "un segment ne franchit pas une ligne vide");
  }
}

// Ce que la copie ne reprend pas : chaque partie une fois, dans l'ordre,
// comptée non nulle, dite en UTF-8.
inline void verifier_parties_non_reprises(std::string_view octets, pseudonymisation::modele::FormatSource format) {
  int precedente = -1;
  for (const auto& p : pseudonymisation::ingestion::parties_non_reprises(octets, format)) {
    exiger(static_cast<int>(p.partie) > precedente, "chaque partie non reprise une fois, dans l'ordre");
    precedente = static_cast<int>(p.partie);
    exiger(p.nombre > 0, "une partie non reprise est comptée");
    exiger(u::est_utf8_valide(pseudonymisation::ingestion::phrase_partie(p)), "sa phrase est de l'UTF-8");
  }
}

inline void fuzzer_extraction(const std::uint8_t* donnees, std::size_t taille,
                              pseudonymisation::modele::FormatSource format,
                              const pseudonymisation::ingestion::OptionsExtraction& options = {}) {
  using pseudonymisation::modele::FormatSource;
  const std::string_view octets = vue(donnees, taille);
  verifier_parties_non_reprises(octets, format);
  auto extrait = pseudonymisation::ingestion::extraire_octets_avec_options(octets, format, options);
  if (!extrait) {
    verifier_erreur(extrait.error());
    return;
  }
  raconter("texte", std::to_string(extrait->texte.size()) + " octets, " + std::to_string(extrait->segments.size()) +
                        " segments");
  exiger(extrait->format == format, "l'extrait garde son format");
  exiger(extrait->empreinte == pseudonymisation::ingestion::empreinte_sha256(octets),
         "l'empreinte est celle des octets bruts");
  exiger(u::est_utf8_valide(extrait->texte), "le texte extrait est de l'UTF-8");
  const bool tabulaire = format == FormatSource::csv || format == FormatSource::xlsx;
  // Le refus de U+0000 tient au décodage des sources textuelles, et RTF le
  // refuse aussi (brut, \'00, \u0) ; seul PDF peut en produire.
  const bool decode = format == FormatSource::txt || format == FormatSource::csv || format == FormatSource::xml ||
                      format == FormatSource::html || format == FormatSource::md || format == FormatSource::rtf;
  if (decode) exiger(extrait->texte.find('\0') == std::string::npos, "un texte décodé ne contient pas U+0000");
  if (!tabulaire) verifier_texte_normalise(extrait->texte);
  verifier_segments(*extrait, !tabulaire);
  for (const auto& colonne : extrait->colonnes)
    exiger(u::est_utf8_valide(colonne.libelle), "le libellé d'une colonne est de l'UTF-8");
}

}  // namespace fuzz
