// Écriture du document en clair : une sortie vérifiée seulement, le format
// de son extension, jamais par-dessus un fichier existant.
#include <gtest/gtest.h>

#include "depseudonymisation.hpp"
#include "enveloppe/livrable.hpp"
#include "test_correspondance_outils.hpp"
#include "test_enveloppe_outils.hpp"
#include "test_facade_outils.hpp"

namespace pseudonymisation::depseudonymisation {
namespace {

using essais::DossierTemporaire;
using essais::lire_fichier;
using modele::FormatSource;
using sortie_locale::SortieLocale;

namespace fs = std::filesystem;

// Binary mode writes the octets as given, with no line-end translation, so a later byte comparison
// with lire_fichier holds.
void ecrire_fichier_texte(const fs::path& p, std::string_view octets) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << octets;
}

// Directory iteration has no specified order. Sorting the bare names lets a test compare the whole
// folder with a fixed list, which would also reveal a leftover temporary file.
std::vector<std::string> noms_du_dossier(const fs::path& d) {
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(d)) noms.push_back(e.path().filename().string());
  std::sort(noms.begin(), noms.end());
  return noms;
}

// The pair reads substitute, real value, code: "Basile" in the text is rendered as "Marie" under
// P2. The table is empty, so this pair is the only source of a replacement and "Jean Dupont" has
// no entry.
DocumentEnClair document_essai() {
  const auto table = essais::table_de({});
  return document_en_clair_avec_paires("Jean Dupont écrit à Basile.", table,
                                       std::vector<PaireReversible>{{"Basile", "Marie", "P2"}});
}

TEST(EcritureEnClair, SortieNonVerifieeRefuseeSansRienEcrire) {
  DossierTemporaire d;
  const auto r = document_essai().ecrire(SortieLocale::synthetique(d / "rendu.txt"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(),
            "REFUS : une garde NON VÉRIFIÉE (destination synthétique) ne peut pas recevoir un document EN CLAIR — "
            "passer par SortieLocale::pour_copie_protegee.");
  // An empty folder shows that the refusal comes before any file is created, not after a write
  // that is then undone.
  EXPECT_TRUE(noms_du_dossier(d.chemin()).empty());
}

TEST(EcritureEnClair, FormatDeLExtensionSansCouleur) {
  DossierTemporaire d;
  ecrire_fichier_texte(d / "copie.docx", "revenue");
  const DocumentEnClair doc = document_essai();
  // The cases cover an upper-case extension, two alternative spellings (htm, markdown), and a
  // missing or unknown extension, which both fall back to txt. Each name must be different,
  // because writing to an existing file is refused.
  struct Cas {
    std::string nom;
    FormatSource format;
  } cas[] = {
      {"rendu.DOCX", FormatSource::docx}, {"rendu.htm", FormatSource::html}, {"rendu.markdown", FormatSource::md},
      {"rendu", FormatSource::txt},       {"rendu.inconnu", FormatSource::txt},
  };
  for (const auto& c : cas) {
    // The protected copy is a .docx in each case, so the expected html, md and txt outputs prove
    // that the format follows the destination's name and not the copy's.
    auto sortie = SortieLocale::pour_copie_protegee(d / c.nom, d / "copie.docx");
    ASSERT_TRUE(sortie.has_value()) << sortie.error();
    ASSERT_TRUE(doc.ecrire(*sortie).has_value()) << c.nom;
    auto attendu = doc.octets(c.format);
    ASSERT_TRUE(attendu.has_value());
    EXPECT_EQ(lire_fichier(d / c.nom), *attendu) << c.nom;
  }
  // Un texte rendu (sans marques de couleur) ne fait aucun run rouge.
  const std::string xml = essais_enveloppe::membre(lire_fichier(d / "rendu.DOCX"), "word/document.xml");
  // Finding the rendered name first keeps the colour check below from passing on an empty or wrong
  // archive member.
  EXPECT_NE(xml.find("Marie"), std::string::npos);
  EXPECT_EQ(xml.find("B91C1C"), std::string::npos);
}

// Le gras du bandeau se rend dans la forme du format : un run gras du Word,
// <strong> en HTML, des astérisques en Markdown seulement.
TEST(EcritureEnClair, BandeauEnGrasDuFormat) {
  const DocumentEnClair doc = document_essai();
  const std::string gras = "DOCUMENT EN CLAIR — identités réelles rendues.";
  const auto octets = [&](FormatSource f) {
    // EXPECT is needed here because ASSERT returns without a value, which a lambda returning a
    // string can't do. On failure the empty string lets the remaining checks run and report.
    auto o = doc.octets(f);
    EXPECT_TRUE(o.has_value()) << o.error();
    return o.value_or(std::string());
  };
  const std::string xml = essais_enveloppe::membre(octets(FormatSource::docx), "word/document.xml");
  // Matching the whole run ties the bold property to exactly this sentence; the warning signs
  // before it are looked for separately, in a text element of their own.
  EXPECT_NE(xml.find(R"(<w:r><w:rPr><w:b/></w:rPr><w:t xml:space="preserve">)" + gras + "</w:t></w:r>"),
            std::string::npos)
      << xml;
  EXPECT_NE(xml.find(R"(<w:t xml:space="preserve">⚠⚠ </w:t>)"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("**"), std::string::npos) << xml;
  // Un seul run gras : le corps rendu n'en a pas.
  EXPECT_EQ(xml.find("<w:b/>", xml.find("<w:b/>") + 1), std::string::npos);
  const std::string html = octets(FormatSource::html);
  EXPECT_NE(html.find("<strong>" + gras + "</strong>"), std::string::npos) << html;
  EXPECT_EQ(html.find("**"), std::string::npos);
  EXPECT_NE(octets(FormatSource::md).find("**" + gras + "**"), std::string::npos);
  // These formats have no bold form here, so neither Markdown asterisks nor the internal opening
  // mark may reach the output.
  for (FormatSource f : {FormatSource::txt, FormatSource::xml, FormatSource::rtf}) {
    const std::string o = octets(f);
    EXPECT_EQ(o.find("**"), std::string::npos) << modele::nom_json(f);
    EXPECT_EQ(o.find(enveloppe::kGrasOuvrant), std::string::npos) << modele::nom_json(f);
  }
  EXPECT_TRUE(octets(FormatSource::txt).starts_with("⚠⚠ " + gras + " Ce document"));
}

TEST(EcritureEnClair, JamaisParDessusUnFichierExistant) {
  DossierTemporaire d;
  ecrire_fichier_texte(d / "copie.docx", "revenue");
  ecrire_fichier_texte(d / "rendu.txt", "déjà là");
  auto sortie = SortieLocale::pour_copie_protegee(d / "rendu.txt", d / "copie.docx");
  // A destination that already exists is accepted at this stage; the refusal comes from ecrire.
  ASSERT_TRUE(sortie.has_value());
  const auto r = document_essai().ecrire(*sortie);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "REFUS : « " + sortie->pour_affichage() +
                           " » existe déjà — un document en clair ne remplace jamais un fichier existant.");
  EXPECT_EQ(lire_fichier(d / "rendu.txt"), "déjà là");
  EXPECT_EQ(noms_du_dossier(d.chemin()), (std::vector<std::string>{"copie.docx", "rendu.txt"}));

  // Un dossier absent : le texte d'échec de l'écriture, rien de créé.
  auto absente = SortieLocale::pour_copie_protegee(d / "absent/rendu.txt", d / "copie.docx");
  // A missing parent folder also passes this stage and only fails when the file is written.
  ASSERT_TRUE(absente.has_value());
  const auto echec = document_essai().ecrire(*absente);
  ASSERT_FALSE(echec.has_value());
  EXPECT_EQ(echec.error(), "écriture de la sortie locale impossible : fichier ou dossier introuvable (No such file or directory)");
}

}  // namespace
}  // namespace pseudonymisation::depseudonymisation
