// Source Texte brut : marques d'ordre, UTF-8, UTF-16 et Windows-1252, puis normalisation.
#include "extraction_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  fuzz::fuzzer_extraction(donnees, taille, pseudonymisation::modele::FormatSource::txt);
  return 0;
}
