// Source DOCX : archive ZIP et partie WordprocessingML (entrée décrite dans
// archive_commune.hpp : word/document.xml, puis notes, commentaires et
// en-tête).
#include "archive_commune.hpp"
#include "extraction_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string octets = fuzz::octets_d_archive(
      fuzz::vue(donnees, taille), [](std::size_t k) {
        // Le corps, puis des parties que la copie ne reprend pas.
        constexpr const char* kNoms[] = {"word/document.xml", "word/footnotes.xml", "word/comments.xml",
                                         "word/header1.xml"};
        return k < std::size(kNoms) ? std::string(kNoms[k]) : std::string();
      });
  fuzz::fuzzer_extraction(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size(),
                          pseudonymisation::modele::FormatSource::docx);
  return 0;
}
