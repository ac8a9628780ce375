/*
 * An archive is opened over the caller's buffer, its members are found by name or index, and each
 * is read through a callback handed to lire_sous_plafond. Owning pointers close the libzip handles
 * on every path. A member's handle depends on its archive, so read it while the archive is alive.
 */
#include "ingestion/archive.hpp"

#include <algorithm>

#include <zip.h>

namespace pseudonymisation::ingestion {

namespace {

std::string description(zip_error_t* e) {
  const char* texte = zip_error_strerror(e);
  return texte != nullptr ? texte : "erreur ZIP inconnue";
}

std::string description_archive(zip_t* z) { return description(zip_get_error(z)); }

}  // namespace

// zip_discard releases the archive without writing anything back.
void ArchiveZip::Fermeture::operator()(zip* z) const { zip_discard(z); }
void ArchiveZip::Membre::Fermeture::operator()(zip_file* f) const { zip_fclose(f); }

std::expected<ArchiveZip, std::string> ArchiveZip::ouvrir(std::string_view octets) {
  zip_error_t erreur;
  zip_error_init(&erreur);
  // The 0 tells libzip not to free the buffer; it reads the caller's bytes in place.
  zip_source_t* source = zip_source_buffer_create(octets.data(), octets.size(), 0, &erreur);
  if (source == nullptr) {
    // Copied before zip_error_fini, which may free the text that the description points to.
    std::string d = description(&erreur);
    zip_error_fini(&erreur);
    return std::unexpected(d);
  }
  zip_t* z = zip_open_from_source(source, ZIP_RDONLY, &erreur);
  if (z == nullptr) {
    // A failed open leaves the source with the caller, who must free it; after a success the
    // archive owns it.
    zip_source_free(source);
    std::string d = description(&erreur);
    zip_error_fini(&erreur);
    return std::unexpected(d);
  }
  zip_error_fini(&erreur);
  ArchiveZip a;
  a.archive_.reset(z);
  return a;
}

std::uint64_t ArchiveZip::nombre_membres() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string_view ArchiveZip::nom(std::uint64_t index) const {
  // The view points into memory owned by the archive and must not outlive it. A failed lookup
  // gives an empty view.
  const char* n = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  return n != nullptr ? std::string_view(n) : std::string_view{};
}

std::expected<std::uint64_t, std::string> ArchiveZip::chercher(std::string_view nom) const {
  // libzip needs a terminating null, which a string_view does not guarantee.
  const std::string nom_c(nom);
  const zip_int64_t index = zip_name_locate(archive_.get(), nom_c.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::unexpected(description_archive(archive_.get()));
  return static_cast<std::uint64_t>(index);
}

std::expected<ArchiveZip::Membre, std::string> ArchiveZip::ouvrir_membre(std::uint64_t index) const {
  zip_file_t* f = zip_fopen_index(archive_.get(), index, 0);
  if (f == nullptr) return std::unexpected(description_archive(archive_.get()));
  Membre m;
  // The handle is owned before the size is queried, so the failure return below closes it too.
  m.fichier_.reset(f);
  zip_stat_t stat;
  zip_stat_init(&stat);
  // A member of unknown size is refused here because lire uses that size as its limit.
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
    return std::unexpected(description_archive(archive_.get()));
  m.taille_annoncee_ = stat.size;
  return m;
}

Resultat<std::string> ArchiveZip::Membre::lire(std::string_view nom, std::size_t budget) {
  zip_file_t* f = fichier_.get();
  const std::uint64_t annoncee = taille_annoncee_;
  std::uint64_t total = 0;
  // La taille annoncée ne dimensionne rien ; elle borne ce que le membre peut
  // rendre : un membre qui décompresse plus qu'il ne déclare est refusé.
  const LecteurFlux flux = [f, annoncee, &total](char* tampon,
                                                 std::size_t taille) -> std::expected<std::size_t, std::string> {
    const zip_int64_t lu = zip_fread(f, tampon, taille);
    if (lu < 0) return std::unexpected(description(zip_file_get_error(f)));
    total += static_cast<std::uint64_t>(lu);
    // With 100 bytes declared, two reads of 64 make 128 and the second one fails. Reading fewer
    // bytes than declared is not an error here.
    if (total > annoncee)
      return std::unexpected("membre plus grand que sa taille déclarée (" + std::to_string(annoncee) +
                             " octets) — fichier refusé");
    return static_cast<std::size_t>(lu);
  };
  // Réservé à sa taille annoncée (bornée par le budget) : un grand membre
  // n'est pas recopié à chaque fois qu'il double.
  const std::uint64_t reserve = std::min<std::uint64_t>(annoncee, std::min(budget, PLAFOND_OCTETS) + 1);
  return lire_sous_plafond(flux, nom, budget, static_cast<std::size_t>(reserve));
}

}  // namespace pseudonymisation::ingestion
