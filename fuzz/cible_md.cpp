// Source Markdown.
#include "extraction_commune.hpp"

// Passes the bytes through unchanged; the format argument alone selects Markdown.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  fuzz::fuzzer_extraction(donnees, taille, pseudonymisation::modele::FormatSource::md);
  return 0;
}
