/*
 * Builds a ZIP archive in a growing memory buffer through libzip, then reads the buffer back as a
 * string. Members are only registered in the loop; closing the archive compresses and writes them.
 * The buffer source is shared by reference count between the archive and this code, so that it can
 * be reopened after the close.
 */
#include "enveloppe/zip.hpp"

#include <zip.h>

#include <cstdio>
#include <memory>

namespace pseudonymisation::enveloppe {

namespace {

// Heure 00:00:00 et date 1980-01-01 au format DOS.
constexpr zip_uint16_t kHeureDos = 0x0000;
// DOS dates pack years since 1980, month and day: 0 × 512 + 1 × 32 + 1 = 0x21.
constexpr zip_uint16_t kDateDos = 0x0021;
// Octal Unix mode: regular file plus rw-r--r--. It is shifted by 16 when set because ZIP keeps it
// in the upper half of the external attributes.
constexpr zip_uint32_t kModeFichier = 0100644u;
constexpr zip_uint32_t kNiveauDeflate = 6;

Erreur erreur_archive(std::string_view detail) {
  return Erreur::lecture_source("archive livrable : " + std::string(detail));
}

std::string texte_erreur(zip_error_t* e) {
  const char* t = zip_error_strerror(e);
  return t != nullptr ? t : "erreur ZIP inconnue";
}

struct LibererSource {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// Lit tout le contenu d'une source tampon après fermeture de l'archive.
Resultat<std::string> octets_de_la_source(zip_source_t* source) {
  if (zip_source_open(source) != 0) return echec(erreur_archive(texte_erreur(zip_source_error(source))));
  std::string octets;
  char bloc[1 << 16];
  for (;;) {
    const zip_int64_t lu = zip_source_read(source, bloc, sizeof bloc);
    if (lu < 0) {
      // The message is copied before the close, while the source's error is still the one from the
      // read.
      std::string d = texte_erreur(zip_source_error(source));
      zip_source_close(source);
      return echec(erreur_archive(d));
    }
    if (lu == 0) break;
    octets.append(bloc, static_cast<std::size_t>(lu));
  }
  zip_source_close(source);
  return octets;
}

}  // namespace

Resultat<std::string> zip_fichiers(const std::vector<MembrePaquet>& membres) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  zip_source_t* brute = zip_source_buffer_create(nullptr, 0, 0, &erreur);
  if (brute == nullptr) {
    std::string d = texte_erreur(&erreur);
    zip_error_fini(&erreur);
    return echec(erreur_archive(d));
  }
  // La source doit survivre à la fermeture de l'archive pour qu'on la relise.
  zip_source_keep(brute);
  std::unique_ptr<zip_source_t, LibererSource> source(brute);
  zip_t* archive = zip_open_from_source(brute, ZIP_TRUNCATE, &erreur);
  if (archive == nullptr) {
    std::string d = texte_erreur(&erreur);
    zip_error_fini(&erreur);
    zip_source_free(brute);  // la référence donnée à l'archive
    return echec(erreur_archive(d));
  }
  zip_error_fini(&erreur);

  // Copies the message first, since zip_discard frees the archive that holds it.
  const auto abandonner = [&]() {
    std::string d = texte_erreur(zip_get_error(archive));
    zip_discard(archive);
    return echec(erreur_archive(d));
  };
  for (const MembrePaquet& m : membres) {
    // The final 0 leaves ownership with the caller: libzip borrows these bytes, so membres must
    // stay unchanged until zip_close.
    zip_source_t* donnees = zip_source_buffer(archive, m.octets.data(), m.octets.size(), 0);
    if (donnees == nullptr) return abandonner();
    const zip_int64_t index = zip_file_add(archive, m.nom.c_str(), donnees, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over donnees only when the add succeeds; on failure it must be freed
      // here.
      zip_source_free(donnees);
      return abandonner();
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive, i, ZIP_CM_DEFLATE, kNiveauDeflate) != 0 ||
        zip_file_set_dostime(archive, i, kHeureDos, kDateDos, 0) != 0 ||
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, kModeFichier << 16) != 0)
      return abandonner();
  }
  // A failed close leaves the archive open, so it still has to be discarded.
  if (zip_close(archive) != 0) return abandonner();
  return octets_de_la_source(source.get());
}

}  // namespace pseudonymisation::enveloppe
