/*
 * Lays a text out as a complete PDF held in one string. The text is composed, folded into lines,
 * and cut into pages. Each page yields a page object and a content stream whose characters go
 * through the encoder. Object bodies are gathered first in number order, because they refer to one
 * another by number. They are then written out while their byte offsets are noted, and the
 * cross-reference table is built from those offsets.
 */
#include "enveloppe/pdf.hpp"

#include <algorithm>
#include <cstdio>

#include "enveloppe/livrable.hpp"
#include "unicode.hpp"

namespace pseudonymisation::enveloppe {

namespace {

// Les 27 caractères que Windows-1252 place de 0x80 à 0x9F.
struct CaractereWinAnsi {
  char32_t c;
  unsigned char code;
};
constexpr CaractereWinAnsi kWinAnsi[] = {
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
};

// Writes a backslash and three octal digits, so 0xE9 becomes \351. The width is fixed so that a
// digit following in the text is not read as part of the escape. The buffer fits codes up to 0xFF:
// four characters and the terminator.
void ajouter_octal(std::string& sortie, unsigned code) {
  char tampon[5];
  std::snprintf(tampon, sizeof tampon, "\\%03o", code);
  sortie += tampon;
}

void encoder_caractere(std::string& sortie, char32_t c) {
  // These three delimit or escape a PDF literal string; left bare, they could end it early or
  // swallow the next character.
  if (c == '(' || c == ')' || c == '\\') {
    sortie += '\\';
    sortie += static_cast<char>(c);
    return;
  }
  if (c >= 0x20 && c <= 0x7E) {
    sortie += static_cast<char>(c);
    return;
  }
  // Windows-1252 agrees with Unicode over this range, so the scalar is its own code.
  if (c >= 0xA0 && c <= 0xFF) {
    ajouter_octal(sortie, static_cast<unsigned>(c));
    return;
  }
  for (const CaractereWinAnsi& w : kWinAnsi)
    if (w.c == c) {
      ajouter_octal(sortie, w.code);
      return;
    }
  switch (c) {
    case 0x26A0: sortie += "[!]"; return;
    case '\t':
    case 0x2007:
    case 0x2008:
    case 0x2009:
    case 0x200A:
    case 0x202F:
    case 0x2060: sortie += ' '; return;
    case 0x2011: sortie += '-'; return;
    default: sortie += '?';
  }
}

std::string encoder_ligne(std::string_view ligne) {
  std::string sortie;
  sortie.reserve(ligne.size());
  // The loop has no increment because lire_scalaire moves pos past the scalar it reads.
  for (std::size_t pos = 0; pos < ligne.size();) encoder_caractere(sortie, unicode::lire_scalaire(ligne, pos));
  return sortie;
}

// Replie une ligne source sur les espaces ; chaque espace sépare deux mots,
// même vides.
void replier(std::string_view ligne, std::vector<std::string>& sortie) {
  if (ligne.empty()) {
    sortie.emplace_back();
    return;
  }
  std::string courante;
  std::size_t largeur = 0;
  std::size_t debut = 0;
  for (;;) {
    const std::size_t espace = ligne.find(' ', debut);
    const std::string_view mot =
        ligne.substr(debut, espace == std::string_view::npos ? std::string_view::npos : espace - debut);
    const std::size_t n = unicode::nombre_scalaires(mot);
    // A zero width means no word has been placed yet, so leading spaces vanish. A word longer than
    // the limit is kept whole on its own line.
    if (largeur == 0) {
      courante += mot;
      largeur = n;
    } else if (largeur + 1 + n <= kLargeurLignePdf) {
      courante += ' ';
      courante += mot;
      largeur += 1 + n;
    } else {
      sortie.push_back(std::move(courante));
      courante = std::string(mot);
      largeur = n;
    }
    if (espace == std::string_view::npos) break;
    debut = espace + 1;
  }
  if (!courante.empty()) sortie.push_back(std::move(courante));
}

std::string flux_de_page(const std::vector<std::string>& lignes, std::size_t debut, std::size_t fin) {
  std::string flux = "BT\n/F1 11 Tf\n72 720 Td\n";
  for (std::size_t i = debut; i < fin; ++i) {
    // Td moves relative to the start of the current line, so the first line needs no move. The
    // 48th sits at 720 - 47 × 14 = 62, still on the page.
    if (i > debut) flux += "0 -14 Td\n";
    flux += '(';
    flux += encoder_ligne(lignes[i]);
    flux += ") Tj\n";
  }
  flux += "ET\n";
  return flux;
}

std::string dix_chiffres(std::size_t n) {
  char tampon[24];
  std::snprintf(tampon, sizeof tampon, "%010zu", n);
  return tampon;
}

}  // namespace

std::vector<std::string> lignes_pdf(std::string_view texte) {
  std::vector<std::string> sortie;
  for (std::string_view ligne : lignes_du_texte(texte)) replier(ligne, sortie);
  // A line made only of spaces folds to nothing, so the list can end up empty; one blank line
  // guarantees at least one page.
  if (sortie.empty()) sortie.emplace_back();
  return sortie;
}

std::string enveloppe_pdf(std::string_view texte) {
  // Composing first lets a letter followed by a combining accent become one character the encoding
  // holds: e + U+0301 becomes é, not "e?".
  const std::vector<std::string> lignes = lignes_pdf(unicode::nfc(texte));
  // Rounds up: 49 lines give (49 + 47) / 48 = 2 pages.
  const std::size_t pages = (lignes.size() + kLignesParPagePdf - 1) / kLignesParPagePdf;
  // Object 1 is the catalogue, 2 the page tree, 2k+1 page k, 2k+2 its stream, and the last the
  // font. Two pages make 7 objects. The order of pushes into corps must match this numbering.
  const std::size_t n_objets = 2 * pages + 3;
  const std::string police = std::to_string(n_objets);

  std::vector<std::string> corps;
  corps.reserve(n_objets);
  corps.emplace_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string enfants;
  for (std::size_t k = 1; k <= pages; ++k) {
    if (k > 1) enfants += ' ';
    enfants += std::to_string(2 * k + 1) + " 0 R";
  }
  corps.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + enfants + "] >>");
  for (std::size_t k = 1; k <= pages; ++k) {
    corps.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " + std::to_string(2 * k + 2) +
                    " 0 R /Resources << /Font << /F1 " + police + " 0 R >> >> >>");
    const std::size_t debut = (k - 1) * kLignesParPagePdf;
    const std::string flux = flux_de_page(lignes, debut, std::min(lignes.size(), debut + kLignesParPagePdf));
    // The flux ends with a newline, which the length counts, so endstream starts on its own line.
    corps.push_back("<< /Length " + std::to_string(flux.size()) + " >>\nstream\n" + flux + "endstream");
  }
  corps.emplace_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");

  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> decalages;
  decalages.reserve(n_objets);
  for (std::size_t i = 0; i < corps.size(); ++i) {
    // The offset must be taken before the object's header is appended, since the table points at
    // its number.
    decalages.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n";
    pdf += corps[i];
    if (pdf.back() != '\n') pdf += '\n';
    pdf += "endobj\n";
  }
  const std::size_t xref = pdf.size();
  // The count includes entry 0, the head of the free list. Every entry must be exactly 20 bytes,
  // hence the padded offsets and the space before the newline.
  pdf += "xref\n0 " + std::to_string(n_objets + 1) + "\n0000000000 65535 f \n";
  for (std::size_t d : decalages) pdf += dix_chiffres(d) + " 00000 n \n";
  pdf += "trailer\n<< /Size " + std::to_string(n_objets + 1) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) +
         "\n%%EOF\n";
  return pdf;
}

}  // namespace pseudonymisation::enveloppe
