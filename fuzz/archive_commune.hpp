// Entrées des formats à archive ZIP (DOCX, PPTX, XLSX).
//
// Un membre compressé puis muté échoue presque toujours à son CRC : des
// octets d'archive mutés au hasard n'atteignent guère les lecteurs XML.
// Une entrée dont le premier octet est pair (une archive commence par
// « PK ») est donc lue telle quelle ; impaire, le reste est coupé en
// parties au séparateur kSeparateur, et chaque partie devient, dans l'ordre,
// le membre stocké (sans compression) du nom correspondant.
#pragma once

#include <zip.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "commun.hpp"

namespace fuzz {

inline constexpr std::string_view kSeparateur = "@@MEMBRE@@";

inline std::vector<std::string_view> parties(std::string_view reste) {
  std::vector<std::string_view> p;
  while (true) {
    const std::size_t pos = reste.find(kSeparateur);
    if (pos == std::string_view::npos) {
      p.push_back(reste);
      return p;
    }
    p.push_back(reste.substr(0, pos));
    reste.remove_prefix(pos + kSeparateur.size());
  }
}

// Archive en mémoire des membres donnés, stockés sans compression.
inline std::string archive_stockee(const std::vector<std::pair<std::string, std::string_view>>& membres) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  zip_source_t* tampon = zip_source_buffer_create(nullptr, 0, 0, &erreur);
  if (tampon == nullptr) rompre("zip_source_buffer_create");
  zip_t* z = zip_open_from_source(tampon, ZIP_TRUNCATE, &erreur);
  if (z == nullptr) rompre("zip_open_from_source");
  zip_source_keep(tampon);
  for (const auto& [nom, contenu] : membres) {
    zip_source_t* s = zip_source_buffer(z, contenu.data(), contenu.size(), 0);
    const zip_int64_t index = zip_file_add(z, nom.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    if (index < 0) rompre("zip_file_add");
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (zip_close(z) != 0) rompre("zip_close");
  zip_source_open(tampon);
  zip_source_seek(tampon, 0, SEEK_END);
  const zip_int64_t taille = zip_source_tell(tampon);
  zip_source_seek(tampon, 0, SEEK_SET);
  std::string octets(static_cast<std::size_t>(taille), '\0');
  zip_source_read(tampon, octets.data(), octets.size());
  zip_source_close(tampon);
  zip_source_free(tampon);
  return octets;
}

// Les octets à confier au lecteur : l'entrée elle-même, ou l'archive bâtie
// de ses parties. `nom_de(k)` donne le nom du membre de la partie k (vide :
// la partie est ignorée).
template <typename Nommer>
std::string octets_d_archive(std::string_view entree, Nommer nom_de) {
  if (entree.empty() || (static_cast<unsigned char>(entree[0]) & 1) == 0) return std::string(entree);
  std::vector<std::pair<std::string, std::string_view>> membres;
  const auto p = parties(entree.substr(1));
  for (std::size_t k = 0; k < p.size(); ++k) {
    std::string nom = nom_de(k);
    if (!nom.empty()) membres.emplace_back(std::move(nom), p[k]);
  }
  return archive_stockee(membres);
}

}  // namespace fuzz
