// Outils partagés des tests d'ingestion : archives ZIP faites en mémoire et
// lecture des gabarits.
#pragma once

#include <zip.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace essais {

// Archive ZIP des membres donnés, dans cet ordre.
inline std::string archive_zip(const std::vector<std::pair<std::string, std::string>>& membres) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  zip_source_t* tampon = zip_source_buffer_create(nullptr, 0, 0, &erreur);
  zip_t* z = zip_open_from_source(tampon, ZIP_TRUNCATE, &erreur);
  if (z == nullptr) throw std::runtime_error("zip_open_from_source");
  zip_source_keep(tampon);
  for (const auto& [nom, contenu] : membres) {
    zip_source_t* s = zip_source_buffer(z, contenu.data(), contenu.size(), 0);
    const zip_int64_t index = zip_file_add(z, nom.c_str(), s, ZIP_FL_ENC_RAW);
    if (index < 0) throw std::runtime_error("zip_file_add");
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(z) != 0) throw std::runtime_error("zip_close");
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

inline std::string lire_fichier(const std::string& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) throw std::runtime_error("gabarit absent : " + chemin);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

inline std::string gabarit(const std::string& nom) {
  return lire_fichier(std::string(PSEUDO_FIXTURES) + "/ingestion/" + nom);
}

}  // namespace essais
