// Documents bureautiques hostiles : chaque forme finit en refus français ou
// en texte juste, jamais en panne ni en mémoire démesurée. Les entrées sont
// faites par les générateurs que le banc des formes hostiles agrandit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingestion/archive.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/ooxml.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/xml_flux.hpp"
#include "soutien/formes_hostiles.hpp"

namespace pseudonymisation::ingestion {
namespace {

namespace h = essais::hostile;
using modele::FormatSource;

struct Cas {
  const char* nom;
  std::string octets;
  FormatSource format;
  std::string attendu;  // détail du refus, ou texte extrait
  bool refus;
};

void verifier(const Cas& c) {
  auto e = extraire_octets(c.octets, c.format);
  if (c.refus) {
    ASSERT_FALSE(e) << c.nom << " : " << e->texte.substr(0, 200);
    EXPECT_EQ(e.error().espece, Erreur::Espece::LectureSource) << c.nom;
    EXPECT_EQ(e.error().detail, c.attendu) << c.nom;
  } else {
    ASSERT_TRUE(e) << c.nom << " : " << e.error().affichage();
    EXPECT_EQ(e->texte, c.attendu) << c.nom;
  }
}

std::string repete(const std::string& motif, std::size_t n, const std::string& sep) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) s += sep;
    s += motif;
  }
  return s;
}

TEST(FormesHostilesBureau, ClasseursRefusesOuLusJustes) {
  const std::string plafond_texte =
      "plus de 134217728 octets de texte extrait — fichier refusé (source piégée ou corrompue probable)";
  std::vector<Cas> cas = {
      // 129 cellules d'une même chaîne de 1 Mio : plus que le plafond une fois recopiées.
      {"chaîne partagée répétée", h::xlsx_chaine_repetee(1 << 20, 129), FormatSource::xlsx, plafond_texte, true},
      // 1100 lignes complétées jusqu'à XFD : plus de 2^24 cases.
      {"colonne XFD", h::xlsx_colonne_xfd(1100), FormatSource::xlsx,
       "feuille xlsx « F » : plages utilisées de plus de 16777216 cases — fichier refusé", true},
      {"chaînes partagées vides", h::xlsx_chaines_vides(200000), FormatSource::xlsx, "Texte : Lyon", false},
      {"entité non résolue", h::xlsx_entite("&nbsp;"), FormatSource::xlsx,
       "classeur xlsx : xl/sharedStrings.xml : entité non résolue « &nbsp; »", true},
      {"référence mal formée", h::xlsx_entite("&#xZZ;"), FormatSource::xlsx,
       "classeur xlsx : xl/sharedStrings.xml : référence de caractère invalide « &#xZZ; »", true},
      {"caractère de contrôle", h::xlsx_entite("&#1;"), FormatSource::xlsx,
       "classeur xlsx : xl/sharedStrings.xml : caractère de contrôle interdit (&#1;)", true},
      {"entités prédéfinies", h::xlsx_entite("&amp;&#233;"), FormatSource::xlsx, "Texte : Jean&éDupont", false},
  };
  // La même chaîne longue, en 128 cellules : le texte tient sous le plafond.
  cas.push_back({"chaîne répétée sous le plafond", h::xlsx_chaine_repetee(1000, 3), FormatSource::xlsx,
                 repete("Texte : " + std::string(1000, 'a'), 3, "\n\n"), false});
  for (const Cas& c : cas) verifier(c);
}

TEST(FormesHostilesBureau, EntiteDansUneCelluleDeFeuilleRefusee) {
  const std::string feuille = essais::archive_zip(h::membres_classeur(
      h::ligne_entete() + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Jean&eacute;</t></is></c></row>"));
  verifier({"en ligne", feuille, FormatSource::xlsx, "feuille xlsx « F » : entité non résolue « &eacute; »", true});
  const std::string valeur =
      essais::archive_zip(h::membres_classeur("<row r=\"1\"><c r=\"A1\" t=\"str\"><v>1&foo;</v></c></row>"));
  verifier({"valeur", valeur, FormatSource::xlsx, "feuille xlsx « F » : entité non résolue « &foo; »", true});
}

TEST(FormesHostilesBureau, PresentationsLuesJustes) {
  // Mille diapositives annonçant chacune 2 Go : rien n'est réservé d'après
  // l'annonce, le texte est celui des diapositives.
  std::string attendu;
  for (int i = 1; i <= 1000; ++i) attendu += (i > 1 ? "\n\n" : "") + std::string("Diapo ") + std::to_string(i);
  verifier({"tailles annoncées", h::pptx_tailles_annoncees(1000, 2000000000u), FormatSource::pptx, attendu, false});
  verifier({"diapositives nombreuses", h::pptx_diapositives(1000), FormatSource::pptx, attendu, false});
}

TEST(FormesHostilesBureau, DiapositivesNeGardentPasDePlaceEnTrop) {
  // Chaque membre lu ne garde que sa taille : 50 000 diapositives ne
  // réservent pas chacune un bloc de lecture.
  const std::string octets = h::pptx_diapositives(3);  // l'archive emprunte ces octets
  auto archive = ArchiveZip::ouvrir(octets);
  ASSERT_TRUE(archive);
  auto membre = archive->ouvrir_membre(0);
  ASSERT_TRUE(membre);
  auto xml = membre->lire("ppt/slides/slide1.xml");
  ASSERT_TRUE(xml);
  EXPECT_LT(xml->capacity(), 2 * xml->size() + 16);
}

TEST(FormesHostilesBureau, MembrePlusGrandQueSaTailleAnnonceeRefuse) {
  verifier({"un octet de trop", h::docx_membre_plus_grand(1), FormatSource::docx,
            "word/document.xml : membre plus grand que sa taille déclarée (178 octets) — fichier refusé", true});
  // Annoncé juste : lu.
  const std::string xml = h::document_word(h::paragraphe_word("Jean Dupont"));
  verifier({"taille juste", h::zip_brut({{"word/document.xml", xml, std::nullopt}}), FormatSource::docx,
            "Jean Dupont", false});
}

TEST(FormesHostilesBureau, DeclarationsDEspacesDeNomsNombreuses) {
  // 50 000 déclarations avant le corps : le texte est lu, chaque nom résolu
  // sans parcourir toutes les déclarations.
  verifier({"50 000 déclarations", h::docx_xmlns(50000, 2000), FormatSource::docx, repete("mot", 2000, "\n\n"),
            false});
  verifier({"au-delà du plafond", h::docx_xmlns(LIAISONS_XML_MAX, 1), FormatSource::docx,
            "xml docx : plus de 65536 déclarations d'espaces de noms en vigueur — refus", true});
}

TEST(FormesHostilesBureau, EspacesDeNomsMasquesPuisRetablis) {
  // Un préfixe redéclaré dans un élément masque l'ancien jusqu'à sa fin ;
  // l'URI peut porter des références.
  const std::string xml = std::string("<w:document xmlns:w=\"") + h::kNsWord +
                          "\"><w:body><w:p xmlns:w=\"autre\"><w:r><w:t>caché</w:t></w:r></w:p>"
                          "<x:p xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/m&#97;in\">"
                          "<x:r><x:t>Jean</x:t></x:r></x:p>"
                          "<w:p><w:r><w:t>Dupont</w:t></w:r><w:r xmlns:w=\"autre\"/></w:p>"
                          "<w:p><w:r><w:t>Lyon</w:t></w:r></w:p></w:body></w:document>";
  auto t = texte_depuis_ooxml(xml, est_ns_word, "docx");
  ASSERT_TRUE(t) << t.error().affichage();
  EXPECT_EQ(*t, "Jean\n\nDupont\n\nLyon\n\n");
}

}  // namespace
}  // namespace pseudonymisation::ingestion
