/*
 * Builds the text of a PPTX archive in two passes. The first decompresses the slide members and
 * keeps their XML with the number found in the name; the second sorts them and extracts the text.
 * XML and text are bounded separately by the same ceiling, and a memory shortage comes back as a
 * read error.
 */
#include "ingestion/pptx.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "ingestion/archive.hpp"
#include "ingestion/ooxml.hpp"
#include "ingestion/plafond.hpp"

namespace pseudonymisation::ingestion {

std::optional<std::uint32_t> numero_diapositive(std::string_view nom) {
  constexpr std::string_view kPrefixe = "ppt/slides/slide";
  constexpr std::string_view kSuffixe = ".xml";
  // Prefix and suffix take 16 + 4 characters, so a name of exactly 20 leaves no digits and is
  // turned away below.
  if (nom.size() < 20 || !nom.starts_with(kPrefixe) || !nom.ends_with(kSuffixe)) return std::nullopt;
  std::string_view chiffres = nom.substr(kPrefixe.size(), nom.size() - kPrefixe.size() - kSuffixe.size());
  if (chiffres.starts_with('+')) chiffres.remove_prefix(1);
  if (chiffres.empty()) return std::nullopt;
  std::uint64_t valeur = 0;
  for (char c : chiffres) {
    if (c < '0' || c > '9') return std::nullopt;
    valeur = valeur * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value cannot overflow however long the name:
    // 4294967295 passes, 4294967296 does not. Leading zeros add nothing: slide007.xml gives 7.
    if (valeur > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(valeur);
}

namespace {

Resultat<std::string> lire_pptx(std::string_view octets) {
  auto archive = ArchiveZip::ouvrir(octets);
  if (!archive) return echec(Erreur::lecture_source("archive pptx : " + archive.error()));
  std::vector<std::pair<std::uint32_t, std::string>> diapositives;
  std::size_t decompresse = 0;
  const std::uint64_t n = archive->nombre_membres();
  for (std::uint64_t i = 0; i < n; ++i) {
    // Opened before its name is tested: a member that cannot be opened fails the whole reading,
    // even if it is not a slide.
    auto membre = archive->ouvrir_membre(i);
    if (!membre) return echec(Erreur::lecture_source("archive pptx : " + membre.error()));
    const std::string_view nom = archive->nom(i);
    const auto numero = numero_diapositive(nom);
    if (!numero) continue;
    // Toutes les diapositives ensemble ne décompressent pas plus que le plafond.
    auto xml = membre->lire(nom, PLAFOND_OCTETS - decompresse);
    if (!xml) return echec(std::move(xml.error()));
    decompresse += xml->size();
    diapositives.emplace_back(*numero, std::move(*xml));
  }
  if (diapositives.empty())
    return echec(Erreur::lecture_source("aucune diapositive (ppt/slides/slideN.xml) dans cette archive pptx"));
  // Slide 10 comes after slide 2; equal numbers, as in slide1.xml and slide01.xml, keep their
  // archive order.
  std::stable_sort(diapositives.begin(), diapositives.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Le texte d'une diapositive ne dépasse pas son XML, mais chacune ajoute
  // une ligne vide : des diapositives vides par millions passeraient le plafond.
  CompteurTexte compteur;
  std::string texte;
  for (auto& [numero, xml] : diapositives) {
    auto t = texte_depuis_ooxml(xml, est_ns_drawingml, "pptx");
    if (!t) return t;
    // Frees each slide's XML once read, so memory does not hold all of it beside the growing text.
    std::string().swap(xml);
    if (!compteur.ajouter(t->size() + 2)) return echec(texte_extrait_trop_grand());
    texte += *t;
    texte += "\n\n";
  }
  return texte;
}

}  // namespace

Resultat<std::string> texte_depuis_pptx(std::string_view octets) {
  return sous_garde_memoire("pptx", [&] { return lire_pptx(octets); });
}

}  // namespace pseudonymisation::ingestion
