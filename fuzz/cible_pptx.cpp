// Source PPTX : archive ZIP et diapositives DrawingML (entrée décrite dans
// archive_commune.hpp ; la partie k est ppt/slides/slide<k+1>.xml).
#include "archive_commune.hpp"
#include "extraction_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string octets = fuzz::octets_d_archive(fuzz::vue(donnees, taille), [](std::size_t k) {
    return "ppt/slides/slide" + std::to_string(k + 1) + ".xml";
  });
  fuzz::fuzzer_extraction(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size(),
                          pseudonymisation::modele::FormatSource::pptx);
  return 0;
}
