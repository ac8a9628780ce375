#include "enveloppe/paquets.hpp"

#include <algorithm>

#include "enveloppe/livrable.hpp"

namespace pseudonymisation::enveloppe {

namespace {

// Gabarits fixés à l'octet près : les livrables sont comparés octet pour
// octet d'une exécution à l'autre.
constexpr std::string_view kDocxTypes = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)gab";
constexpr std::string_view kDocxRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)gab";
constexpr std::string_view kDocxDocumentRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"/>)gab";
constexpr std::string_view kDocxDocumentAvant = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)gab";
constexpr std::string_view kDocxDocumentApres = R"gab(<w:sectPr/></w:body></w:document>)gab";
constexpr std::string_view kXlsxTypes = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)gab";
constexpr std::string_view kXlsxRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)gab";
constexpr std::string_view kXlsxClasseur = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Feuille1" sheetId="1" r:id="rId1"/></sheets></workbook>)gab";
constexpr std::string_view kXlsxClasseurRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)gab";
constexpr std::string_view kXlsxFeuilleAvant = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)gab";
constexpr std::string_view kXlsxFeuilleApres = R"gab(</sheetData></worksheet>)gab";
constexpr std::string_view kPptxDiapositiveAvant = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:sp><p:nvSpPr><p:cNvPr id="2" name="Texte"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="457200" y="365125"/><a:ext cx="8229600" cy="6096000"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap="square"/><a:lstStyle/>)gab";
constexpr std::string_view kPptxDiapositiveApres = R"gab(</p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>)gab";
constexpr std::string_view kPptxTypesDebut = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/><Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"/><Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"/><Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>)gab";
constexpr std::string_view kPptxRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="ppt/presentation.xml"/></Relationships>)gab";
constexpr std::string_view kPptxPresentationAvant = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>)gab";
constexpr std::string_view kPptxPresentationApres = R"gab(</p:sldIdLst><p:sldSz cx="9144000" cy="6858000" type="screen4x3"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)gab";
constexpr std::string_view kPptxPresentationRelsDebut = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="slideMasters/slideMaster1.xml"/>)gab";
constexpr std::string_view kPptxMaitre = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sldMaster xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="lt1"/></p:bgRef></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst></p:sldMaster>)gab";
constexpr std::string_view kPptxMaitreRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme" Target="../theme/theme1.xml"/></Relationships>)gab";
constexpr std::string_view kPptxMiseEnPage = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sldLayout xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" type="blank"><p:cSld name="Vide"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>)gab";
constexpr std::string_view kPptxMiseEnPageRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster" Target="../slideMasters/slideMaster1.xml"/></Relationships>)gab";
constexpr std::string_view kPptxTheme = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office"><a:themeElements><a:clrScheme name="Office"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2><a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1><a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3><a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5><a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink><a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme><a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>)gab";
constexpr std::string_view kPptxDiapositiveRels = R"gab(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout" Target="../slideLayouts/slideLayout1.xml"/></Relationships>)gab";

constexpr std::string_view kRunSimpleAvant = R"gab(<w:r><w:t xml:space="preserve">)gab";
constexpr std::string_view kRunColoreAvant = R"gab(<w:r><w:rPr><w:color w:val="B91C1C"/></w:rPr><w:t xml:space="preserve">)gab";
constexpr std::string_view kRunGrasAvant = R"gab(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">)gab";
constexpr std::string_view kRunApres = "</w:t></w:r>";
constexpr std::string_view kRangeeEntete = R"gab(<row r="1"><c r="A1" t="inlineStr"><is><t>texte</t></is></c></row>)gab";

void ajouter_run(std::string& sortie, std::string_view texte, bool colore) {
  sortie += colore ? kRunColoreAvant : kRunSimpleAvant;
  sortie += xml_escape(texte);
  sortie += kRunApres;
}

std::string concatener(std::string_view avant, std::string_view milieu, std::string_view apres) {
  std::string s;
  s.reserve(avant.size() + milieu.size() + apres.size());
  s += avant;
  s += milieu;
  s += apres;
  return s;
}

}  // namespace

std::string runs_depuis_ligne(std::string_view ligne) {
  std::string sortie;
  if (ligne.empty()) {
    ajouter_run(sortie, {}, false);
    return sortie;
  }
  std::string_view reste = ligne;
  while (!reste.empty()) {
    const std::size_t ouvrante = reste.find(kMarqueOuvrante);
    if (ouvrante == std::string_view::npos) {
      ajouter_run(sortie, reste, false);
      break;
    }
    if (ouvrante > 0) ajouter_run(sortie, reste.substr(0, ouvrante), false);
    const std::size_t interieur = ouvrante + kMarqueOuvrante.size();
    const std::size_t fermante = reste.find(kMarqueFermante, interieur);
    if (fermante == std::string_view::npos) {
      ajouter_run(sortie, reste.substr(ouvrante), false);
      break;
    }
    ajouter_run(sortie, reste.substr(interieur, fermante - interieur), true);
    reste = reste.substr(fermante + kMarqueFermante.size());
  }
  return sortie;
}

std::string runs_avec_gras(std::string_view ligne) {
  const std::size_t ouvrant = ligne.find(kGrasOuvrant);
  const std::size_t fermant =
      ouvrant == std::string_view::npos ? std::string_view::npos : ligne.find(kGrasFermant, ouvrant);
  if (fermant == std::string_view::npos) return runs_depuis_ligne(ligne);
  std::string sortie;
  if (ouvrant > 0) ajouter_run(sortie, ligne.substr(0, ouvrant), false);
  const std::size_t interieur = ouvrant + kGrasOuvrant.size();
  sortie += kRunGrasAvant;
  sortie += xml_escape(ligne.substr(interieur, fermant - interieur));
  sortie += kRunApres;
  const std::string_view reste = ligne.substr(fermant + kGrasFermant.size());
  if (!reste.empty()) ajouter_run(sortie, reste, false);
  return sortie;
}

std::vector<MembrePaquet> enveloppe_docx(std::string_view texte, bool avec_gras) {
  std::string paragraphes;
  bool premier = true;
  for (std::string_view ligne : lignes_du_texte(texte)) {
    paragraphes += "<w:p>";
    // Le gras ne vaut que pour le premier paragraphe (le bandeau).
    paragraphes += avec_gras && premier ? runs_avec_gras(ligne) : runs_depuis_ligne(ligne);
    premier = false;
    paragraphes += "</w:p>";
  }
  return {
      {"[Content_Types].xml", std::string(kDocxTypes)},
      {"_rels/.rels", std::string(kDocxRels)},
      {"word/_rels/document.xml.rels", std::string(kDocxDocumentRels)},
      {"word/document.xml", concatener(kDocxDocumentAvant, paragraphes, kDocxDocumentApres)},
  };
}

std::vector<MembrePaquet> enveloppe_xlsx(std::string_view texte) {
  std::string rangees(kRangeeEntete);
  std::size_t n = 1;
  for (std::string_view ligne : lignes_du_texte(texte)) {
    const std::string r = std::to_string(n + 1);
    rangees += "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
    rangees += xml_escape(ligne);
    rangees += "</t></is></c></row>";
    ++n;
  }
  return {
      {"[Content_Types].xml", std::string(kXlsxTypes)},
      {"_rels/.rels", std::string(kXlsxRels)},
      {"xl/workbook.xml", std::string(kXlsxClasseur)},
      {"xl/_rels/workbook.xml.rels", std::string(kXlsxClasseurRels)},
      {"xl/worksheets/sheet1.xml", concatener(kXlsxFeuilleAvant, rangees, kXlsxFeuilleApres)},
  };
}

std::string diapositive_pptx(const std::vector<std::string_view>& lignes) {
  std::string paragraphes;
  for (std::string_view ligne : lignes) {
    if (ligne.empty()) {
      paragraphes += "<a:p/>";
      continue;
    }
    paragraphes += R"gab(<a:p><a:r><a:rPr lang="fr-FR" sz="1400"/><a:t>)gab";
    paragraphes += xml_escape(ligne);
    paragraphes += "</a:t></a:r></a:p>";
  }
  return concatener(kPptxDiapositiveAvant, paragraphes, kPptxDiapositiveApres);
}

std::vector<MembrePaquet> enveloppe_pptx(std::string_view texte) {
  const std::vector<std::string_view> lignes = lignes_du_texte(texte);
  std::vector<std::string> diapositives;
  for (std::size_t debut = 0; debut < lignes.size(); debut += kLignesParDiapositive) {
    const std::size_t fin = std::min(lignes.size(), debut + kLignesParDiapositive);
    diapositives.push_back(diapositive_pptx({lignes.begin() + static_cast<std::ptrdiff_t>(debut),
                                             lignes.begin() + static_cast<std::ptrdiff_t>(fin)}));
  }

  std::string types(kPptxTypesDebut);
  std::string identifiants;
  std::string relations(kPptxPresentationRelsDebut);
  for (std::size_t k = 1; k <= diapositives.size(); ++k) {
    const std::string n = std::to_string(k);
    const std::string rid = std::to_string(k + 1);
    types += "<Override PartName=\"/ppt/slides/slide" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    identifiants += "<p:sldId id=\"" + std::to_string(255 + k) + "\" r:id=\"rId" + rid + "\"/>";
    relations += "<Relationship Id=\"rId" + rid +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide\" "
                 "Target=\"slides/slide" +
                 n + ".xml\"/>";
  }
  types += "</Types>";
  relations += "</Relationships>";

  std::vector<MembrePaquet> membres = {
      {"[Content_Types].xml", std::move(types)},
      {"_rels/.rels", std::string(kPptxRels)},
      {"ppt/presentation.xml", concatener(kPptxPresentationAvant, identifiants, kPptxPresentationApres)},
      {"ppt/_rels/presentation.xml.rels", std::move(relations)},
      {"ppt/slideMasters/slideMaster1.xml", std::string(kPptxMaitre)},
      {"ppt/slideMasters/_rels/slideMaster1.xml.rels", std::string(kPptxMaitreRels)},
      {"ppt/slideLayouts/slideLayout1.xml", std::string(kPptxMiseEnPage)},
      {"ppt/slideLayouts/_rels/slideLayout1.xml.rels", std::string(kPptxMiseEnPageRels)},
      {"ppt/theme/theme1.xml", std::string(kPptxTheme)},
  };
  for (std::size_t k = 1; k <= diapositives.size(); ++k) {
    const std::string n = std::to_string(k);
    membres.push_back({"ppt/slides/slide" + n + ".xml", std::move(diapositives[k - 1])});
    membres.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", std::string(kPptxDiapositiveRels)});
  }
  return membres;
}

}  // namespace pseudonymisation::enveloppe
