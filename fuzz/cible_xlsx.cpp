// Source tabulaire XLSX, une fois telle quelle, une fois en écartant les
// colonnes d'identifiants directs (entrée décrite dans archive_commune.hpp ;
// parties dans l'ordre de kParties).
#include "archive_commune.hpp"
#include "extraction_commune.hpp"

namespace {

constexpr const char* kParties[] = {"xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
                                    "xl/sharedStrings.xml",     "xl/worksheets/sheet1.xml",
                                    "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml",
                                    "_rels/.rels",              "xl/styles.xml"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using pseudonymisation::ingestion::OptionsExtraction;
  const std::string octets = fuzz::octets_d_archive(fuzz::vue(donnees, taille), [](std::size_t k) {
    return k < std::size(kParties) ? std::string(kParties[k]) : std::string();
  });
  const auto* o = reinterpret_cast<const std::uint8_t*>(octets.data());
  fuzz::fuzzer_extraction(o, octets.size(), pseudonymisation::modele::FormatSource::xlsx);
  fuzz::fuzzer_extraction(o, octets.size(), pseudonymisation::modele::FormatSource::xlsx,
                          OptionsExtraction{.colonnes_retenues = {}, .ecarter_identifiants = true});
  return 0;
}
