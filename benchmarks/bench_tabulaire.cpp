// Débit de l'extraction des sources tabulaires, entière puis sans les
// règles de sensibilité, qui passent sur chaque cellule : un CSV de 50 Mo et un
// classeur XLSX d'environ 200 000 lignes, engendrés en mémoire de façon
// déterministe (rien n'est écrit sur disque). Les octets comptés sont ceux
// de la source ; pour le classeur, le compteur « xml_Mo » donne aussi la
// taille décompressée de ses feuilles et chaînes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "alea.hpp"
#include "enveloppe/zip.hpp"
#include "ingestion/csv.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/xlsx.hpp"

namespace ing = pseudonymisation::ingestion;

namespace {

// Measures how fast tabular sources are turned into text, on a CSV and an XLSX workbook generated
// in memory. Each format has two benchmarks, one for the complete extraction and one for the text
// conversion alone, and both read the same bytes, so their gap shows what the rest of the
// extraction costs. The sources are function-local statics: the first benchmark that needs one
// builds it before its timing loop, and the next one reuses it. The workbook is written as raw XML
// strings and then zipped.
constexpr std::string_view kNoms[] = {"Dupont", "Lefèvre", "Martin", "Œuvray", "Gauthier", "Mercier", "Moreau",
                                      "Chevalier", "Bérénice", "Nguyen", "Da Silva", "Müller"};
constexpr std::string_view kPrenoms[] = {"Jean", "Hélène", "Zoé", "François", "Élise", "Marie-Hélène", "Luc",
                                         "Noël", "Ève", "Karim", "Jean-Pierre", "Aïcha"};
constexpr std::string_view kVilles[] = {"Lyon", "Saint-Étienne", "Besançon", "Orléans", "Nîmes", "Paris",
                                        "Lille", "Brest"};
constexpr std::string_view kRemarques[] = {"client fidèle", "à relancer lundi", "dossier \"urgent\"; voir note",
                                           "rappeler\nen fin de matinée", "", "RAS", "arrêt maladie déclaré"};

using banc::suivant;

// Takes the array by reference so that its length N is deduced and the modulo follows any change
// to the list. The returned view points to a string literal and stays valid.
template <std::size_t N>
std::string_view tirer(const std::string_view (&liste)[N], std::uint64_t& etat) {
  return liste[suivant(etat) % N];
}

// Quotes a field only when it contains the separator, a quote or a line feed. Remarks are the one
// column passed through here, as the names and towns in the lists contain none of these.
std::string champ_csv(std::string_view v) {
  if (v.find_first_of(";\"\n") == std::string_view::npos) return std::string(v);
  std::string s = "\"";
  for (const char c : v) {
    // A quote inside a quoted field is written twice: "urgent" comes out as ""urgent"" within the
    // surrounding quotes.
    if (c == '"') s += '"';
    s += c;
  }
  return s + '"';
}

// Built on the first call and shared by both CSV benchmarks, which must not modify it.
const std::string& csv_50_mo() {
  static const std::string octets = [] {
    std::string s = "Nom;Prénom;Téléphone;Ville;Montant;Remarque\r\n";
    std::uint64_t etat = 0x9E3779B97F4A7C15ull;
    constexpr std::size_t kTaille = 50u << 20;
    s.reserve(kTaille + 256);
    // Tested between rows, so the file ends on a complete record slightly above 50 MiB.
    while (s.size() < kTaille) {
      s += tirer(kNoms, etat);
      s += ';';
      s += tirer(kPrenoms, etat);
      s += ";06 ";
      // Adding 10 to a remainder below 90 keeps both variable groups at two digits, from 10 to 99,
      // which allows 90 × 90 = 8,100 different numbers.
      s += std::to_string(10 + suivant(etat) % 90) + " " + std::to_string(10 + suivant(etat) % 90) + " 34 56;";
      s += tirer(kVilles, etat);
      s += ';';
      // The decimal comma needs no quoting since the separator is a semicolon. Decimals are not
      // padded: a second draw of 5 is written 1234,5.
      s += std::to_string(suivant(etat) % 100000) + "," + std::to_string(suivant(etat) % 100);
      s += ';';
      s += champ_csv(tirer(kRemarques, etat));
      s += "\r\n";
    }
    return s;
  }();
  return octets;
}

// Applied to the shared strings, the place where drawn text enters the XML; numbers and cell
// references need no escaping. The ampersand it emits is not processed again, because the loop
// reads v and writes to s.
std::string echapper_xml(std::string_view v) {
  std::string s;
  for (const char c : v) {
    if (c == '&') s += "&amp;";
    else if (c == '<') s += "&lt;";
    else if (c == '"') s += "&quot;";
    else s += c;
  }
  return s;
}

// One letter is enough for the six columns, A to F; the formula holds for i from 0 to 25.
std::string colonne(std::size_t i) { return std::string(1, static_cast<char>('A' + i)); }

struct Classeur {
  std::string octets;
  // Taken before compression, so that throughput can also be given in bytes of XML parsed.
  std::size_t xml = 0;  // octets décompressés des feuilles et chaînes
};

// Throws on failure. As the call takes place while the static of grand_classeur is being
// initialised, that static then remains unbuilt.
std::string archive(std::vector<pseudonymisation::enveloppe::MembrePaquet> membres) {
  auto octets = pseudonymisation::enveloppe::zip_fichiers(membres);
  if (!octets) throw std::runtime_error(octets.error().affichage());
  return std::move(*octets);
}

// Noms, prénoms, villes et remarques en chaînes partagées, montants en
// nombres, une date sur deux en numéro de série : la forme d'un export
// courant.
const Classeur& grand_classeur() {
  static const Classeur c = [] {
    constexpr std::size_t kLignes = 200000;
    constexpr std::string_view kEntetes[] = {"Nom", "Prénom", "Ville", "Montant", "Date", "Remarque"};
    std::vector<std::string> partagees;
    std::string feuille =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    std::uint64_t etat = 0x2545F4914F6CDD1Dull;
    // Appends the text and returns its index, without looking for an equal string. Each text cell
    // thus has its own entry: 6 headers plus 4 × 200,000 cells, or 800,006 in all, which makes the
    // string table a large part of the load.
    const auto chaine = [&](std::string_view v) {
      partagees.emplace_back(v);
      return std::to_string(partagees.size() - 1);
    };
    // Spreadsheet rows count from 1 and row 1 holds the headers, so one extra turn is needed to
    // get 200,000 data rows.
    for (std::size_t l = 1; l <= kLignes + 1; ++l) {
      const std::string n = std::to_string(l);
      feuille += "<row r=\"" + n + "\">";
      for (std::size_t k = 0; k < 6; ++k) {
        const std::string ref = colonne(k) + n;
        if (l == 1) {
          // With t="s" the value is an index into the shared strings, not the text itself.
          feuille += "<c r=\"" + ref + "\" t=\"s\"><v>" + chaine(kEntetes[k]) + "</v></c>";
          continue;
        }
        switch (k) {
          case 0: feuille += "<c r=\"" + ref + "\" t=\"s\"><v>" + chaine(tirer(kNoms, etat)) + "</v></c>"; break;
          case 1: feuille += "<c r=\"" + ref + "\" t=\"s\"><v>" + chaine(tirer(kPrenoms, etat)) + "</v></c>"; break;
          case 2: feuille += "<c r=\"" + ref + "\" t=\"s\"><v>" + chaine(tirer(kVilles, etat)) + "</v></c>"; break;
          case 3:
            // No t attribute, so the cell is numeric; the decimal mark is a point here, unlike in
            // the CSV.
            feuille += "<c r=\"" + ref + "\"><v>" + std::to_string(suivant(etat) % 100000) + "." +
                       std::to_string(suivant(etat) % 100) + "</v></c>";
            break;
          case 4:
            // Even rows get no cell at all in column E. Row 2 jumps from D2 to F2, so a reader has
            // to place cells by their reference and not by counting them. On odd rows the value
            // stays between 40000 and 48999; row 9003 gives 40003.
            if (l % 2) feuille += "<c r=\"" + ref + "\" s=\"1\"><v>" + std::to_string(40000 + l % 9000) + "</v></c>";
            break;
          default: feuille += "<c r=\"" + ref + "\" t=\"s\"><v>" + chaine(tirer(kRemarques, etat)) + "</v></c>";
        }
      }
      feuille += "</row>";
    }
    feuille += "</sheetData></worksheet>";
    std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
                      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The order must be that of partagees, since the cells refer to entries by position.
    for (const std::string& p : partagees) sst += "<si><t xml:space=\"preserve\">" + echapper_xml(p) + "</t></si>";
    sst += "</sst>";
    Classeur k;
    k.xml = feuille.size() + sst.size();
    // A reader follows the links from the package to the workbook, then through rId1 to the sheet
    // and through rId2 to the strings. The r:id of the sheet element must match the Id in the
    // workbook relations, and the targets must match the member names.
    k.octets = archive({
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
         "name=\"Clients\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
         "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
         "Target=\"sharedStrings.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", feuille},
        {"xl/sharedStrings.xml", sst},
    });
    return k;
  }();
  return c;
}

void extraction_csv(benchmark::State& state) {
  const std::string& octets = csv_50_mo();
  std::size_t segments = 0;
  for (auto _ : state) {
    auto e = ing::extraire_octets(octets, pseudonymisation::modele::FormatSource::csv);
    if (!e) {
      // The function must leave the loop once the error is reported, as the library demands.
      state.SkipWithError(e.error().affichage().c_str());
      return;
    }
    // Same input at each pass, so keeping the last count is enough.
    segments = e->segments.size();
    benchmark::DoNotOptimize(e->texte.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets.size()));
  // Divides by 1 << 20, so the figure is in units of 1,048,576 bytes.
  state.counters["source_Mo"] = static_cast<double>(octets.size()) / (1 << 20);
  state.counters["cellules"] = static_cast<double>(segments);
}

// Sans les règles de sensibilité : décodage, séparateur, enregistrements,
// en-têtes et texte tabulaire.
void texte_csv(benchmark::State& state) {
  const std::string& octets = csv_50_mo();
  for (auto _ : state) {
    auto t = ing::texte_depuis_csv(octets, {});
    benchmark::DoNotOptimize(t->texte.data());
  }
  // Same byte count as extraction_csv, which makes the two rates directly comparable.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * octets.size()));
}

void extraction_xlsx(benchmark::State& state) {
  const Classeur& c = grand_classeur();
  std::size_t segments = 0;
  for (auto _ : state) {
    auto e = ing::extraire_octets(c.octets, pseudonymisation::modele::FormatSource::xlsx);
    if (!e) {
      state.SkipWithError(e.error().affichage().c_str());
      return;
    }
    segments = e->segments.size();
    benchmark::DoNotOptimize(e->texte.data());
  }
  // Counts the compressed archive, hence the separate rate on XML below.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.octets.size()));
  state.counters["source_Mo"] = static_cast<double>(c.octets.size()) / (1 << 20);
  state.counters["xml_Mo"] = static_cast<double>(c.xml) / (1 << 20);
  // The flag makes the library multiply the value by the iterations and divide by the elapsed
  // time, so the size of one pass is what has to be given.
  state.counters["xml_Mo/s"] =
      benchmark::Counter(static_cast<double>(c.xml) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cellules"] = static_cast<double>(segments);
}

void texte_xlsx(benchmark::State& state) {
  const Classeur& c = grand_classeur();
  for (auto _ : state) {
    // Reads the same archive as extraction_xlsx but stops at the text.
    auto t = ing::texte_depuis_xlsx(c.octets, {});
    benchmark::DoNotOptimize(t->texte.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.octets.size()));
  state.counters["xml_Mo/s"] =
      benchmark::Counter(static_cast<double>(c.xml) / (1 << 20), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// Asks for at least two seconds per benchmark and lets the library choose the number of
// iterations.
BENCHMARK(extraction_csv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(texte_csv)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(extraction_xlsx)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(texte_xlsx)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
