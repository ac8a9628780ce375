// Outils partagés des tests des livrables : relecture des membres d'une
// archive, en-têtes ZIP bruts, textes des gabarits de fixtures/enveloppe.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "enveloppe/zip.hpp"
#include "ingestion/archive.hpp"
#include "soutien/gabarits.hpp"

namespace essais_enveloppe {

using pseudonymisation::enveloppe::MembrePaquet;

// Les membres d'une archive dans l'ordre du répertoire central.
inline std::vector<MembrePaquet> membres_de(const std::string& octets) {
  auto archive = pseudonymisation::ingestion::ArchiveZip::ouvrir(octets);
  if (!archive) throw std::runtime_error("archive illisible : " + archive.error());
  std::vector<MembrePaquet> membres;
  for (std::uint64_t i = 0; i < archive->nombre_membres(); ++i) {
    auto membre = archive->ouvrir_membre(i);
    if (!membre) throw std::runtime_error("membre illisible : " + membre.error());
    const std::string nom(archive->nom(i));
    auto contenu = membre->lire(nom);
    if (!contenu) throw std::runtime_error("membre illisible : " + nom);
    membres.push_back({nom, *contenu});
  }
  return membres;
}

inline std::string membre(const std::string& octets, const std::string& nom) {
  for (auto& m : membres_de(octets))
    if (m.nom == nom) return m.octets;
  throw std::runtime_error("membre absent : " + nom);
}

inline std::uint16_t u16(const std::string& o, std::size_t p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(o.at(p)) | static_cast<unsigned char>(o.at(p + 1)) << 8);
}
inline std::uint32_t u32(const std::string& o, std::size_t p) {
  return static_cast<std::uint32_t>(u16(o, p)) | static_cast<std::uint32_t>(u16(o, p + 2)) << 16;
}

// Champs bruts d'une entrée, lus dans l'en-tête local et dans le
// répertoire central.
struct EnteteZip {
  std::string nom;
  std::uint16_t drapeaux = 0, methode = 0, heure = 0, date = 0;
  std::uint16_t methode_centrale = 0, heure_centrale = 0, date_centrale = 0;
  std::uint32_t attributs_externes = 0;
  std::uint16_t longueur_commentaire = 0;
};

inline std::vector<EnteteZip> entetes_zip(const std::string& o) {
  // Fin du répertoire central : les 22 derniers octets (pas de commentaire).
  const std::size_t fin = o.size() - 22;
  if (u32(o, fin) != 0x06054b50) throw std::runtime_error("fin de répertoire central absente");
  const std::uint16_t n = u16(o, fin + 10);
  std::size_t p = u32(o, fin + 16);
  std::vector<EnteteZip> entetes;
  for (std::uint16_t i = 0; i < n; ++i) {
    if (u32(o, p) != 0x02014b50) throw std::runtime_error("entrée centrale attendue");
    EnteteZip e;
    e.methode_centrale = u16(o, p + 10);
    e.heure_centrale = u16(o, p + 12);
    e.date_centrale = u16(o, p + 14);
    const std::uint16_t l_nom = u16(o, p + 28), l_extra = u16(o, p + 30);
    e.longueur_commentaire = u16(o, p + 32);
    e.attributs_externes = u32(o, p + 38);
    const std::size_t local = u32(o, p + 42);
    e.nom = o.substr(p + 46, l_nom);
    if (u32(o, local) != 0x04034b50) throw std::runtime_error("en-tête local attendu");
    e.drapeaux = u16(o, local + 6);
    e.methode = u16(o, local + 8);
    e.heure = u16(o, local + 10);
    e.date = u16(o, local + 12);
    entetes.push_back(e);
    p += 46 + l_nom + l_extra + e.longueur_commentaire;
  }
  return entetes;
}

using essais::lire_fichier;

inline std::string chemin_gabarit(const std::string& nom) {
  return std::string(PSEUDO_FIXTURES) + "/enveloppe/" + nom;
}

// Texte des livrables de référence : substituts à colorer, caractères que
// chaque format échappe ou ne porte pas, contrôles que XML 1.0 interdit.
inline const std::string kTexteExemple =
    "Rapport de Marie Dupont & Cie <urgent>\n"
    "\n"
    "Marie a écrit à Jean-Luc Martin : « l'affaire \"Dupont\" avance » (voir {note}\\dossier).\n"
    "Tab\tici\r\n"
    "fin € œ ’ → 😀 \x01\x0c\x7f\xC2\x85\xEF\xBF\xBE\xEF\xBF\xBF ok\n";
inline const std::vector<std::string> kSubstitutsExemple = {"Marie", "Marie Dupont", "Jean-Luc Martin"};

// Texte de plusieurs diapositives et pages : 110 lignes, dont une à replier
// et un mot de 91 caractères.
inline std::string texte_pages() {
  std::string t;
  for (int i = 1; i <= 110; ++i) {
    if (i == 7) {
      for (int j = 0; j < 30; ++j) t += "Léa Fontaine ";
    } else if (i == 8) {
      t += std::string(91, 'x');
    } else {
      t += "Ligne " + std::to_string(i) + " pour Léa Fontaine.";
    }
    if (i < 110) t += '\n';
  }
  return t;
}
inline const std::vector<std::string> kSubstitutsPages = {"Léa Fontaine"};

}  // namespace essais_enveloppe
