// Source tabulaire CSV : une fois telle quelle, une fois en écartant les
// colonnes d'identifiants directs.
#include "extraction_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using pseudonymisation::ingestion::OptionsExtraction;
  fuzz::fuzzer_extraction(donnees, taille, pseudonymisation::modele::FormatSource::csv);
  fuzz::fuzzer_extraction(donnees, taille, pseudonymisation::modele::FormatSource::csv,
                          OptionsExtraction{.colonnes_retenues = {}, .ecarter_identifiants = true});
  return 0;
}
