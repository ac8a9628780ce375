// Extraction de grandes sources : texte brut de 100 Mo, document Word et PDF
// volumineux, page HTML. Affiche le débit (octets de source par seconde) et
// le pic de mémoire qu'ajoute une extraction, mesuré dans un processus
// enfant pour ne pas hériter des pics des autres mesures ; pour le PDF, le
// pic du processus de l'extracteur en plus.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ingestion/decodage.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/normalisation.hpp"

namespace {

using namespace pseudonymisation;
using modele::FormatSource;

const std::string kParagraphe =
    "Le conseil s'est réuni le 12 mars sous la présidence de Mme Hélène Lefèvre ; l'équipe "
    "d'Élodie Façonnet attend la réponse de M. Jean-François Dupont sur le cœur du dossier.";

std::string texte(std::size_t octets) {
  std::string t;
  // The loop stops at the first size at or above the target, so the last paragraph overshoots by
  // less than its own length plus two; reserving that much avoids any reallocation.
  t.reserve(octets + kParagraphe.size() + 2);
  while (t.size() < octets) t += kParagraphe + "\n\n";
  return t;
}

// Builds a package holding just word/document.xml, entirely in memory. The size asked for is that
// of the XML before compression, so the returned archive is much smaller.
std::string docx(std::size_t octets_xml) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  while (xml.size() < octets_xml)
    xml += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" +
           kParagraphe + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* tampon = zip_source_buffer_create(nullptr, 0, 0, &e);
  zip_t* z = zip_open_from_source(tampon, ZIP_TRUNCATE, &e);
  // Closing the archive releases its reference to the source; this extra one keeps the buffer
  // alive so that the bytes can be read back afterwards.
  zip_source_keep(tampon);
  // The final 0 leaves ownership of the data with xml, which libzip reads only at zip_close; the
  // string must stay alive and unchanged until then.
  zip_file_add(z, "word/document.xml", zip_source_buffer(z, xml.data(), xml.size(), 0), 0);
  zip_close(z);
  zip_source_open(tampon);
  // The position at the end gives the archive size, then the source is rewound before reading.
  zip_source_seek(tampon, 0, SEEK_END);
  std::string octets(static_cast<std::size_t>(zip_source_tell(tampon)), '\0');
  zip_source_seek(tampon, 0, SEEK_SET);
  zip_source_read(tampon, octets.data(), octets.size());
  zip_source_close(tampon);
  zip_source_free(tampon);
  return octets;
}

// PDF minimal : une police standard, des pages de 50 lignes en clair.
std::string pdf(int pages) {
  // The octal escapes are single bytes in WinAnsiEncoding, declared on the font below: \351 is é
  // and \350 is è.
  std::string ligne = "(Le conseil s'est r\\351uni sous la pr\\351sidence de Mme H\\351l\\350ne Lef\\350vre.) Tj T*\n";
  std::string contenu = "BT /F1 10 Tf 40 800 Td 14 TL\n";
  for (int i = 0; i < 50; ++i) contenu += ligne;
  contenu += "ET\n";
  std::string s = "%PDF-1.4\n";
  std::vector<std::size_t> positions;
  // Records the offset before appending, so positions[n - 1] is where object n begins, and the
  // object number is the count after the push. The references written as literals below therefore
  // depend on the order of the calls.
  const auto objet = [&](const std::string& corps) {
    positions.push_back(s.size());
    s += std::to_string(positions.size()) + " 0 obj\n" + corps + "\nendobj\n";
  };
  objet("<< /Type /Catalog /Pages 2 0 R >>");
  std::string enfants;
  // Objects 1 to 3 are the catalog, the page tree and the font. Page i then takes number 4 + 2i
  // and its content 5 + 2i: 4 and 5 for the first page, 6 and 7 for the second.
  for (int i = 0; i < pages; ++i) enfants += std::to_string(4 + 2 * i) + " 0 R ";
  objet("<< /Type /Pages /Kids [" + enfants + "] /Count " + std::to_string(pages) + " >>");
  objet("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  for (int i = 0; i < pages; ++i) {
    objet("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
          std::to_string(5 + 2 * i) + " 0 R >>");
    objet("<< /Length " + std::to_string(contenu.size()) + " >>\nstream\n" + contenu + "endstream");
  }
  const std::size_t xref = s.size();
  char tampon[32];
  // One more than the objects written, since entry 0 heads the list of free objects.
  s += "xref\n0 " + std::to_string(positions.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t p : positions) {
    // A cross-reference entry must be exactly 20 bytes: ten digits, a space, five digits, a space,
    // the letter n, then a space and a newline.
    std::snprintf(tampon, sizeof tampon, "%010zu 00000 n \n", p);
    s += tampon;
  }
  s += "trailer\n<< /Size " + std::to_string(positions.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(xref) + "\n%%EOF\n";
  return s;
}

std::string html(std::size_t octets) {
  std::string h = "<!DOCTYPE html><html><head><title>t</title></head><body>";
  while (h.size() < octets) h += "<div><p>" + kParagraphe + "</p><ul><li>Jean</li><li>Zoé</li></ul></div>";
  return h + "</body></html>";
}

// Returns the number that follows the key, in KiB, or 0 if the file can't be opened or the key is
// absent. The key must include its colon, because atol starts right after it and skips blanks but
// stops at other characters.
long kio(const char* cle) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  char ligne[256];
  long valeur = 0;
  while (f && std::fgets(ligne, sizeof ligne, f))
    if (std::string_view(ligne).starts_with(cle)) valeur = std::atol(ligne + std::strlen(cle));
  if (f) std::fclose(f);
  return valeur;
}

// Sent as raw bytes from child to parent, so it must stay trivially copyable: no strings or
// containers.
struct Pic {
  double ajoute_mio = 0;
  double enfant_mio = 0;
};

// Une extraction dans un processus enfant : pic de mémoire ajouté.
Pic mesurer_pic(const std::string& octets, FormatSource format) {
  int tube[2];
  if (::pipe(tube) != 0) return {};
  const pid_t p = ::fork();
  if (p == 0) {
    ::close(tube[0]);
    // The source inherited from the parent is already resident here, so the subtraction below
    // leaves it out of the added peak.
    const long avant = kio("VmRSS:");
    const auto r = ingestion::extraire_octets(octets, format);
    const long apres = kio("VmHWM:");
    // Covers descendants that have ended and been waited for, and ru_maxrss is the peak of the
    // largest one, not a sum.
    rusage enfants{};
    ::getrusage(RUSAGE_CHILDREN, &enfants);
    const Pic pic{(apres - avant) / 1024.0, enfants.ru_maxrss / 1024.0};
    if (!r) std::fprintf(stderr, "échec : %s\n", r.error().affichage().c_str());
    (void)!::write(tube[1], &pic, sizeof pic);
    ::_exit(0);
  }
  ::close(tube[1]);
  // Stays at zero if the child dies before writing: the parent has closed its own write end, so
  // the read then meets end of file instead of blocking.
  Pic pic;
  (void)!::read(tube[0], &pic, sizeof pic);
  ::close(tube[0]);
  ::waitpid(p, nullptr, 0);
  return pic;
}

void extraire(benchmark::State& etat, const std::string& octets, FormatSource format) {
  // Avant les itérations : l'enfant ne doit pas réutiliser un tas déjà gonflé.
  const Pic pic = mesurer_pic(octets, format);
  std::size_t segments = 0;
  for (auto _ : etat) {
    auto r = ingestion::extraire_octets(octets, format);
    if (!r) {
      etat.SkipWithError(r.error().affichage().c_str());
      return;
    }
    segments = r->segments.size();
    benchmark::DoNotOptimize(r);
  }
  // Throughput is counted on source bytes, which for a DOCX means the compressed archive; BM_Docx
  // adds a rate on the XML.
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(octets.size()));
  etat.counters["source_Mio"] = static_cast<double>(octets.size()) / (1 << 20);
  etat.counters["segments"] = static_cast<double>(segments);
  etat.counters["pic_ajoute_Mio"] = pic.ajoute_mio;
  if (format == FormatSource::pdf) etat.counters["pic_extracteur_Mio"] = pic.enfant_mio;
}

void BM_TexteBrut100Mo(benchmark::State& etat) {
  // Static, so a repeated run reuses the source, and it is built before the timed loop starts.
  static const std::string octets = texte(100'000'000);
  extraire(etat, octets, FormatSource::txt);
}

// La même source sans les règles de sensibilité : décodage, normalisation
// et découpage seuls.
void BM_TexteBrut100MoSansRegles(benchmark::State& etat) {
  static const std::string octets = texte(100'000'000);
  for (auto _ : etat) {
    auto brut = ingestion::decoder_texte(octets);
    const std::string normal = ingestion::normaliser(*brut);
    benchmark::DoNotOptimize(ingestion::decouper_en_segments(normal));
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(octets.size()));
}

constexpr std::size_t kXmlDocx = 60'000'000;

void BM_Docx(benchmark::State& etat) {
  static const std::string octets = docx(kXmlDocx);
  extraire(etat, octets, FormatSource::docx);
  // The counter receives the total megabytes of XML, 120 for two iterations, and kIsRate divides
  // it by the measured time.
  etat.counters["xml_Mo_par_s"] = benchmark::Counter(static_cast<double>(kXmlDocx) * static_cast<double>(etat.iterations()) / 1e6,
                                                     benchmark::Counter::kIsRate);
}

void BM_Pdf(benchmark::State& etat) {
  // 4,000 pages of 50 lines make 200,000 lines of text in 8,003 objects.
  static const std::string octets = pdf(4000);
  extraire(etat, octets, FormatSource::pdf);
}

void BM_Html(benchmark::State& etat) {
  static const std::string octets = html(30'000'000);
  extraire(etat, octets, FormatSource::html);
}

}  // namespace

// The iteration count is fixed at two, so the library doesn't search for one by rerunning these
// long extractions.
BENCHMARK(BM_TexteBrut100Mo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TexteBrut100MoSansRegles)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Docx)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Html)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_MAIN();
