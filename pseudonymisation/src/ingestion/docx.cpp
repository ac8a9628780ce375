/*
 * Takes the text of a Word document from its bytes: opens the zip archive, finds the main part,
 * unpacks it, then passes the XML to the shared OOXML reader with the test for Word's namespace.
 * The first step that fails ends the read.
 */
#include "ingestion/docx.hpp"

#include "ingestion/archive.hpp"
#include "ingestion/ooxml.hpp"
#include "ingestion/plafond.hpp"

namespace pseudonymisation::ingestion {

namespace {

Resultat<std::string> lire_docx(std::string_view octets) {
  constexpr std::string_view kDocument = "word/document.xml";
  auto archive = ArchiveZip::ouvrir(octets);
  if (!archive) return echec(Erreur::lecture_source("archive docx : " + archive.error()));
  auto index = archive->chercher(kDocument);
  if (!index) return echec(Erreur::lecture_source(std::string(kDocument) + " absent : " + index.error()));
  auto membre = archive->ouvrir_membre(*index);
  if (!membre) return echec(Erreur::lecture_source(std::string(kDocument) + " absent : " + membre.error()));
  auto xml = membre->lire(kDocument);
  // Passed up as it came, whereas the three errors above are wrapped with the archive or part they
  // concern.
  if (!xml) return echec(std::move(xml.error()));
  // Le texte ne dépasse pas le XML du membre, déjà sous le plafond.
  return texte_depuis_ooxml(*xml, est_ns_word, "docx");
}

}  // namespace

Resultat<std::string> texte_depuis_docx(std::string_view octets) {
  return sous_garde_memoire("docx", [&] { return lire_docx(octets); });
}

}  // namespace pseudonymisation::ingestion
