// Générateurs des documents bureautiques hostiles : petits fichiers qui se
// démultiplient en mémoire ou en temps (chaîne partagée répétée, lignes
// complétées jusqu'à la colonne XFD, tailles annoncées mensongères, milliers
// de diapositives ou de déclarations d'espaces de noms). Les essais en font
// de petites entrées, le banc des formes hostiles les mêmes en grand : ce
// sont les seules fixtures, aucun gros fichier n'est gardé.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "soutien/archive_zip.hpp"

namespace essais::hostile {

inline constexpr const char* kNsWord = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
inline constexpr const char* kNsDessin = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kNsFeuille = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

using Membres = std::vector<std::pair<std::string, std::string>>;

inline std::uint32_t crc32(const std::string& octets) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const unsigned char o : octets) c = table[(c ^ o) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Un membre dont l'en-tête annonce la taille décompressée qu'on veut.
struct MembreBrut {
  std::string nom;
  std::string contenu;
  std::optional<std::uint32_t> taille_annoncee;  // absente : la vraie
};

// Archive écrite à la main (au plus 65535 membres, sans ZIP64) : chaque
// membre en Deflate fait de blocs non compressés, pour que l'en-tête puisse
// annoncer n'importe quelle taille décompressée.
inline std::string zip_brut(const std::vector<MembreBrut>& membres) {
  if (membres.size() > 0xFFFF) throw std::runtime_error("zip_brut : trop de membres");
  std::string sortie;
  std::string central;
  const auto u16 = [](std::string& s, std::uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  const auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const MembreBrut& m : membres) {
    std::string flux;
    std::size_t i = 0;
    do {
      const std::size_t n = std::min<std::size_t>(65535, m.contenu.size() - i);
      const bool dernier = i + n == m.contenu.size();
      flux.push_back(dernier ? 1 : 0);
      u16(flux, static_cast<std::uint32_t>(n));
      u16(flux, static_cast<std::uint32_t>(~n & 0xFFFF));
      flux.append(m.contenu, i, n);
      i += n;
    } while (i < m.contenu.size());
    const std::uint32_t crc = crc32(m.contenu);
    const std::uint32_t taille = m.taille_annoncee.value_or(static_cast<std::uint32_t>(m.contenu.size()));
    const std::uint32_t decalage = static_cast<std::uint32_t>(sortie.size());
    const auto entete = [&](std::string& s) {
      u16(s, 20);  // version nécessaire
      u16(s, 0);   // drapeaux
      u16(s, 8);   // Deflate
      u16(s, 0);   // heure
      u16(s, 0x21);  // 1980-01-01
      u32(s, crc);
      u32(s, static_cast<std::uint32_t>(flux.size()));
      u32(s, taille);
      u16(s, static_cast<std::uint32_t>(m.nom.size()));
      u16(s, 0);
    };
    u32(sortie, 0x04034b50);
    entete(sortie);
    sortie += m.nom;
    sortie += flux;
    u32(central, 0x02014b50);
    u16(central, 20);  // version de l'auteur
    entete(central);
    u16(central, 0);  // commentaire
    u16(central, 0);  // disque
    u16(central, 0);  // attributs internes
    u32(central, 0);  // attributs externes
    u32(central, decalage);
    central += m.nom;
  }
  const std::uint32_t debut_central = static_cast<std::uint32_t>(sortie.size());
  sortie += central;
  u32(sortie, 0x06054b50);
  u16(sortie, 0);
  u16(sortie, 0);
  u16(sortie, static_cast<std::uint32_t>(membres.size()));
  u16(sortie, static_cast<std::uint32_t>(membres.size()));
  u32(sortie, static_cast<std::uint32_t>(central.size()));
  u32(sortie, debut_central);
  u16(sortie, 0);
  return sortie;
}

inline std::string document_word(const std::string& corps, const std::string& declarations = "") {
  return std::string("<?xml version=\"1.0\"?><w:document xmlns:w=\"") + kNsWord + "\"" + declarations +
         "><w:body>" + corps + "</w:body></w:document>";
}

inline std::string paragraphe_word(const std::string& texte) { return "<w:p><w:r><w:t>" + texte + "</w:t></w:r></w:p>"; }

inline std::string diapositive(const std::string& texte) {
  return std::string("<p:sld xmlns:p=\"p\" xmlns:a=\"") + kNsDessin + "\"><a:p><a:r><a:t>" + texte +
         "</a:t></a:r></a:p></p:sld>";
}

// Classeur d'une feuille « F », chaînes partagées facultatives.
inline Membres membres_classeur(const std::string& cellules, const std::string& chaines = "") {
  const std::string rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  Membres m = {
      {"_rels/.rels", "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                      "<Relationship Id=\"rId1\" Type=\"" + rels + "/officeDocument\" Target=\"xl/workbook.xml\"/>"
                      "</Relationships>"},
      {"xl/workbook.xml", std::string("<workbook xmlns=\"") + kNsFeuille + "\" xmlns:r=\"" + rels +
                              "\"><sheets><sheet name=\"F\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" + rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
       "<Relationship Id=\"rId2\" Type=\"" + rels + "/sharedStrings\" Target=\"sharedStrings.xml\"/>"
       "</Relationships>"},
      {"xl/worksheets/sheet1.xml",
       std::string("<worksheet xmlns=\"") + kNsFeuille + "\"><sheetData>" + cellules + "</sheetData></worksheet>"},
  };
  if (!chaines.empty())
    m.emplace_back("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kNsFeuille + "\">" + chaines + "</sst>");
  return m;
}

// --- Les formes, chacune d'après le nombre de ses répétitions. ---

// Ligne d'en-tête d'une colonne « Texte ».
inline std::string ligne_entete() {
  return "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Texte</t></is></c></row>";
}

// Une chaîne partagée de `taille_chaine` octets que `cellules` cellules
// reprennent, sous l'en-tête « Texte ».
inline std::string xlsx_chaine_repetee(std::size_t taille_chaine, std::size_t cellules) {
  std::string lignes = ligne_entete();
  for (std::size_t i = 2; i <= cellules + 1; ++i)
    lignes += "<row r=\"" + std::to_string(i) + "\"><c r=\"A" + std::to_string(i) + "\" t=\"s\"><v>0</v></c></row>";
  return archive_zip(membres_classeur(lignes, "<si><t>" + std::string(taille_chaine, 'a') + "</t></si>"));
}

// « Titre » en A1, puis une cellule par ligne en colonne XFD : chaque ligne
// irait jusqu'à la 16384e case.
inline std::string xlsx_colonne_xfd(std::size_t lignes) {
  std::string cellules = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Titre</t></is></c></row>";
  for (std::size_t i = 2; i <= lignes + 1; ++i) {
    const std::string n = std::to_string(i);
    cellules += "<row r=\"" + n + "\"><c r=\"XFD" + n + "\"><v>" + n + "</v></c></row>";
  }
  return archive_zip(membres_classeur(cellules));
}

// `chaines` chaînes partagées vides, puis une cellule sous l'en-tête
// « Texte » qui vise la dernière chaîne, « Lyon ».
inline std::string xlsx_chaines_vides(std::size_t chaines) {
  std::string sst;
  sst.reserve(chaines * 5 + 32);
  for (std::size_t i = 0; i < chaines; ++i) sst += "<si/>";
  sst += "<si><t>Lyon</t></si>";
  return archive_zip(membres_classeur(
      ligne_entete() + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>" + std::to_string(chaines) + "</v></c></row>", sst));
}

// Une cellule dont le texte porte la référence donnée, sous l'en-tête « Texte ».
inline std::string xlsx_entite(const std::string& entite) {
  return archive_zip(membres_classeur(ligne_entete() + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>",
                              "<si><t>Jean" + entite + "Dupont</t></si>"));
}

// `nombre` diapositives dont chacune annonce `taille_annoncee` octets.
inline std::string pptx_tailles_annoncees(std::size_t nombre, std::uint32_t taille_annoncee) {
  std::vector<MembreBrut> membres;
  for (std::size_t i = 1; i <= nombre; ++i)
    membres.push_back({"ppt/slides/slide" + std::to_string(i) + ".xml", diapositive("Diapo " + std::to_string(i)),
                       taille_annoncee});
  return zip_brut(membres);
}

// `nombre` petites diapositives.
inline std::string pptx_diapositives(std::size_t nombre) {
  Membres membres;
  membres.reserve(nombre);
  for (std::size_t i = 1; i <= nombre; ++i)
    membres.emplace_back("ppt/slides/slide" + std::to_string(i) + ".xml", diapositive("Diapo " + std::to_string(i)));
  return archive_zip(membres);
}

// `declarations` espaces de noms déclarés sur la racine (le préfixe w en
// premier, si bien qu'une recherche de la fin au début les traverse tous),
// puis `paragraphes` paragraphes.
inline std::string docx_xmlns(std::size_t declarations, std::size_t paragraphes) {
  std::string decl;
  decl.reserve(declarations * 24);
  for (std::size_t i = 0; i < declarations; ++i) decl += " xmlns:n" + std::to_string(i) + "=\"u\"";
  std::string corps;
  corps.reserve(paragraphes * 40);
  for (std::size_t i = 0; i < paragraphes; ++i) corps += paragraphe_word("mot");
  return archive_zip({{"word/document.xml", document_word(corps, decl)}});
}

// Un document dont le membre principal décompresse `en_trop` octets de plus
// qu'il n'annonce.
inline std::string docx_membre_plus_grand(std::size_t en_trop) {
  const std::string xml = document_word(paragraphe_word("Jean Dupont"));
  return zip_brut({{"word/document.xml", xml + std::string(en_trop, ' '),
                    static_cast<std::uint32_t>(xml.size())}});
}

// Document XML de `elements` éléments frères.
inline std::string xml_elements(std::size_t elements) {
  std::string xml = "<?xml version=\"1.0\"?><r>";
  xml.reserve(elements * 12 + 32);
  for (std::size_t i = 0; i < elements; ++i) xml += "<a>mot</a>";
  return xml + "</r>";
}

}  // namespace essais::hostile
