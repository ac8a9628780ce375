// Source DOCX : archive ZIP et partie WordprocessingML (entrée décrite dans
// archive_commune.hpp ; la seule partie est word/document.xml).
#include "archive_commune.hpp"
#include "extraction_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string octets = fuzz::octets_d_archive(
      fuzz::vue(donnees, taille), [](std::size_t k) { return k == 0 ? std::string("word/document.xml") : std::string(); });
  fuzz::fuzzer_extraction(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size(),
                          pseudonymisation::modele::FormatSource::docx);
  return 0;
}
