/*
 * Runs documents through the extraction chain and checks the resulting text, segments,
 * fingerprint, format and sensitivity, or the error. Inputs are fixtures, files written to a
 * temporary folder, or bytes built in memory; they enter through extraire_chemin or
 * extraire_octets, and helpers turn segment bounds back into strings and check the rules of
 * segmentation. Further tests feed broken, oversized or randomly mutated input, where a reported
 * error is required or allowed but a crash is not. The last test uses single-file results as the
 * reference for extraire_chemins on several threads.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ingestion/empreinte.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/normalisation.hpp"
#include "ingestion/plafond.hpp"
#include "test_ingestion_outils.hpp"
#include "unicode.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;
using modele::FormatSource;
using modele::Sensibilite;
using modele::TypeSegment;

std::string chemin_gabarit(const std::string& nom) { return std::string(PSEUDO_FIXTURES) + "/ingestion/" + nom; }

// debut and fin count characters, not bytes, so a plain substr on the UTF-8 text would cut in the
// wrong place: « Zoé » spans 3 characters but 4 bytes.
std::vector<std::string> textes_des_segments(const modele::ExtraitSegmente& e) {
  std::vector<std::string> textes;
  for (const auto& s : e.segments) textes.push_back(tranche_caracteres(e.texte, s.debut, s.fin));
  return textes;
}

// Invariants de tout découpage : ordre sans trou, portées croissantes,
// jamais vides, sans blanc aux bords, sans ligne vide à l'intérieur.
void verifier_invariants(const modele::ExtraitSegmente& e) {
  // Decoded to code points so that segment bounds, which count characters, can index it directly.
  const std::u32string texte = unicode::decoder(e.texte).value();
  std::uint64_t fin_precedente = 0;
  for (std::size_t i = 0; i < e.segments.size(); ++i) {
    const auto& s = e.segments[i];
    EXPECT_EQ(s.ordre, i);
    EXPECT_LT(s.debut, s.fin);
    // fin is exclusive, so a segment may begin exactly where the previous one ended, but may not
    // overlap it.
    EXPECT_GE(s.debut, fin_precedente);
    // Fatal because the next checks index the text with these bounds. In a helper, ASSERT only
    // leaves the helper: the calling test carries on with the failure recorded.
    ASSERT_LE(s.fin, texte.size());
    EXPECT_FALSE(unicode::est_espace_blanc(texte[s.debut]));
    EXPECT_FALSE(unicode::est_espace_blanc(texte[s.fin - 1]));
    // Only two line breaks in a row are excluded; a single one is a line wrap inside the paragraph
    // and is allowed.
    EXPECT_EQ(texte.substr(s.debut, s.fin - s.debut).find(U"\n\n"), std::u32string::npos);
    fin_precedente = s.fin;
  }
}

// Owns a temporary folder for the length of a test. The name depends only on the process id, so
// two objects alive at once in one process would share the folder, and the first destroyed would
// remove it for both; tests keep one at a time.
class Dossier {
 public:
  Dossier() : chemin_(fs::temp_directory_path() / ("ingestion-" + std::to_string(::getpid()))) {
    fs::create_directories(chemin_);
  }
  // Runs on an early ASSERT return too, so files do not leak into a later test of the same
  // process, which reuses the path.
  ~Dossier() { fs::remove_all(chemin_); }
  fs::path ecrire(const std::string& nom, const std::string& contenu) const {
    const fs::path p = chemin_ / nom;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned. Binary mode keeps the bytes as given.
    std::ofstream(p, std::ios::binary) << contenu;
    return p;
  }
  const fs::path& chemin() const { return chemin_; }

 private:
  fs::path chemin_;
};

// ---------------------------------------------------------------------------
// Gabarits faits par LibreOffice, pandoc et iconv (voir fabriquer.sh).

const std::string kLettre =
    "Lettre à Mme Françoise Dorléac\n\nChère Françoise,\nLe cœur de l’affaire : «  Œuvres complètes », 1 200 € "
    "réglés par Loïc Ménard.\n\nBien à vous,\n  Théo Ægidius";

TEST(Gabarits, LettreDansQuatreEncodages) {
  // A set merges equal digests, so its final size counts distinct ones: the four files give the
  // same text, yet four fingerprints.
  std::set<std::string> empreintes;
  for (const char* nom : {"texte_utf8.txt", "texte_utf16le.txt", "texte_utf16be.txt", "texte_cp1252.txt"}) {
    const auto r = extraire_chemin(chemin_gabarit(nom));
    ASSERT_TRUE(r) << nom << " : " << r.error().affichage();
    EXPECT_EQ(r->format, FormatSource::txt);
    EXPECT_EQ(r->texte, kLettre) << nom;
    // Blank lines separate the segments, while single line breaks and the indent before « Théo
    // Ægidius » stay inside theirs.
    EXPECT_EQ(textes_des_segments(*r),
              (std::vector<std::string>{"Lettre à Mme Françoise Dorléac",
                                        "Chère Françoise,\nLe cœur de l’affaire : «  Œuvres complètes », 1 200 € "
                                        "réglés par Loïc Ménard.",
                                        "Bien à vous,\n  Théo Ægidius"}))
        << nom;
    verifier_invariants(*r);
    empreintes.insert(r->empreinte);
  }
  EXPECT_EQ(empreintes.size(), 4u) << "l'empreinte est celle des octets, pas du texte";
}

TEST(Gabarits, WordFaitParLibreOffice) {
  const auto r = extraire_chemin(chemin_gabarit("rapport.docx"));
  ASSERT_TRUE(r) << r.error().affichage();
  EXPECT_EQ(r->format, FormatSource::docx);
  EXPECT_EQ(textes_des_segments(*r),
            (std::vector<std::string>{
                "Compte rendu de la réunion",
                "Présents : Jean-François Dupont et Zoé Lefèvre-Nguyen, à Besançon.",
                // Espaces insécables devenues espaces, ligature ﬁ gardée, e + accent composé.
                "Mme Dupont a relevé l’œuvre et l’ex-æquo ; coût : 12 000 €, soit 45 % du budget, selon le ﬁchier de "
                "Renée.",
                "Nom Prénom\nSuite de la ligne",
                "Nom",
                "Ville",
                "Claire Fontaine",
                "Saint-Étienne",
                "Encadré : Marc Rousseau",  // une seule fois : la branche Fallback est sautée
                "Fin du compte rendu.",
            }));
  verifier_invariants(*r);
  // Seule word/document.xml est lue : en-tête, pied de page, note de bas de
  // page et commentaire restent hors du texte.
  for (const char* absent : {"Hélène Garnier", "Cabinet Lefèvre", "Karim Benali", "Sophie Marchand"})
    EXPECT_EQ(r->texte.find(absent), std::string::npos) << absent;
}

TEST(Gabarits, PowerPointFaitParLibreOffice) {
  const auto r = extraire_chemin(chemin_gabarit("presentation.pptx"));
  ASSERT_TRUE(r) << r.error().affichage();
  EXPECT_EQ(r->format, FormatSource::pptx);
  // A blank line separates blocks, while the break before « validé » is a single newline; the last
  // two lines therefore count as one segment, which makes five.
  EXPECT_EQ(r->texte,
            "Projet Hirondelle\n\nPrésenté par Amélie Poulain\n\nResponsable\n\nÉtienne Marcel\n\n"
            "Budget\t45 k€\nvalidé par Œdipe Roy");
  EXPECT_EQ(r->segments.size(), 5u);
  verifier_invariants(*r);
  // Les notes de l'orateur ne sont pas lues.
  EXPECT_EQ(r->texte.find("Lavilliers"), std::string::npos);
}

TEST(Gabarits, NoteDePandocDansCinqFormats) {
  // The expected lists differ by format. Markdown keeps its ** and [^1] marks but loses list
  // bullets; HTML includes the page title and the footnote with its return arrow; Word leaves the
  // footnote out; RTF keeps list numbers and a placeholder for the image; XML keeps the line
  // breaks and indentation of its source.
  const struct {
    const char* nom;
    FormatSource format;
    std::vector<std::string> segments;
  } cas[] = {
      {"note.md",
       FormatSource::md,
       // Un élément de liste, un segment, comme en HTML et en Word.
       {"Note de synthèse", "Rédigée par **Agnès Varda** pour le comité.[^1]", "Participants", "Jean-Pierre Léaud",
        "Anna Karina, fiche", "Rencontre à Saint-Étienne", "Suite chez Œuvre & Fils",
        "Portrait de Delphine Seyrig", "Texte avec une espace insécable : M. Resnais a payé 1 250 €.",
        "code non interprété : [Godard](lien)", "Fin de la note.", "[^1]: Source : Alain Resnais."}},
      {"note.html",
       FormatSource::html,
       {"Note", "Note de synthèse", "Rédigée par Agnès Varda pour le comité.1", "Participants", "Jean-Pierre Léaud",
        "Anna Karina, fiche", "Rencontre à Saint-Étienne", "Suite chez Œuvre & Fils", "Portrait de Delphine Seyrig",
        "Texte avec une espace insécable : M. Resnais a payé 1 250 €.", "code non interprété : [Godard](lien)",
        "Fin de la note.", "Source : Alain Resnais.↩︎"}},
      {"note.docx",
       FormatSource::docx,
       {"Note de synthèse", "Rédigée par Agnès Varda pour le comité.", "Participants", "Jean-Pierre Léaud",
        "Anna Karina, fiche", "Rencontre à Saint-Étienne", "Suite chez Œuvre & Fils", "Portrait de Delphine Seyrig",
        "Texte avec une espace insécable : M. Resnais a payé 1 250 €.", "code non interprété : [Godard](lien)",
        "Fin de la note."}},
      {"note.rtf",
       FormatSource::rtf,
       {"Note de synthèse", "Rédigée par Agnès Varda pour le comité.", "Participants", "Jean-Pierre Léaud",
        "Anna Karina, fiche", "1.\tRencontre à Saint-Étienne", "2.\tSuite chez Œuvre & Fils", "[image: portrait.png]",
        "Texte avec une espace insécable : M. Resnais a payé 1 250 €.", "code non interprété : [Godard](lien)",
        "Fin de la note."}},
      {"note.xml",
       FormatSource::xml,
       {"Note de synthèse", "Rédigée par  Agnès Varda  pour\n        le comité.", "Source : Alain Resnais.",
        "Participants", "Jean-Pierre Léaud", "Anna Karina,\n             fiche", "Rencontre à Saint-Étienne",
        "Suite chez Œuvre & Fils", "Portrait de Delphine Seyrig", "Portrait de Delphine\n          Seyrig",
        "Texte avec une espace insécable : M. Resnais a payé 1 250 €.", "code non interprété : [Godard](lien)",
        "Fin de la note."}},
  };
  for (const auto& c : cas) {
    const auto r = extraire_chemin(chemin_gabarit(c.nom));
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    EXPECT_EQ(r->format, c.format) << c.nom;
    EXPECT_EQ(textes_des_segments(*r), c.segments) << c.nom;
    verifier_invariants(*r);
  }
}

TEST(Gabarits, RtfFaitParLibreOffice) {
  // Compared with the Word test, the list differs: header and footer are read from RTF and come
  // first, while the framed text of Marc Rousseau is left out.
  const auto r = extraire_chemin(chemin_gabarit("rapport.rtf"));
  ASSERT_TRUE(r) << r.error().affichage();
  // Un paragraphe, une cellule : un segment chacun, comme dans le Word.
  EXPECT_EQ(textes_des_segments(*r),
            (std::vector<std::string>{
                "En-tête : dossier suivi par Hélène Garnier", "Pied de page : Cabinet Lefèvre",
                "Compte rendu de la réunion", "Présents : Jean-François Dupont et Zoé Lefèvre-Nguyen, à Besançon.",
                "Mme Dupont a relevé l’œuvre et l’ex-æquo ; coût : 12 000 €, soit 45 % du budget, selon le ﬁchier de "
                "Renée.",
                "Nom\tPrénom\nSuite de la ligne", "Nom", "Ville", "Claire Fontaine", "Saint-Étienne",
                "Fin du compte rendu.",
            }));
  // LibreOffice range note, commentaire et cadre sous \* : ils ne sont pas lus.
  for (const char* absent : {"Karim Benali", "Sophie Marchand", "Marc Rousseau"})
    EXPECT_EQ(r->texte.find(absent), std::string::npos) << absent;
}

// Une lettre dont un seul paragraphe parle de tarification : quel que soit
// le producteur, ce paragraphe seul est sensible, les autres partent. En
// PDF et en texte replié, le paragraphe tient sur plusieurs lignes.
TEST(Gabarits, UnParagrapheSensibleNEcarteQueLui) {
  const std::string tarification =
      "La tarification de la session reste celle convenue lors de notre dernier échange, soit un prix de journée "
      "inchangé.";
  const struct {
    const char* nom;
    std::string sensible;
    // A lower bound, not an exact count: extra ordinary segments do not fail the test.
    std::size_t ordinaires;
    // True when the footnote must be missing from the text, false when it must be there word for
    // word.
    bool sans_note;
  } cas[] = {
      {"lettre_pandoc.rtf", tarification, 5, true},
      {"lettre_libreoffice.rtf", tarification, 5, true},
      {"lettre_libreoffice.docx", tarification, 5, true},
      // LibreOffice : paragraphes séparés par un espace vertical ; la note
      // de bas de page est au bas de la page.
      {"lettre_libreoffice.pdf", tarification, 5, false},
      // Paragraphes en retrait de première ligne, sans espace entre eux.
      {"lettre_retrait.pdf",
       "La tarification des prestations supplémentaires reste celle du devis initial, soit un prix unitaire "
       "inchangé pour les reprises d'enduit et les menuiseries remplacées au cours du chantier.",
       4, true},
      // Texte replié sans ligne blanche : une fin de phrase en fin de ligne,
      // puis une majuscule, finit le paragraphe.
      {"lettre_lignes.txt", tarification, 3, true},
  };
  for (const auto& c : cas) {
    const auto r = extraire_chemin(chemin_gabarit(c.nom));
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    verifier_invariants(*r);
    std::vector<std::string> sensibles;
    std::size_t ordinaires = 0;
    for (const auto& s : r->segments) {
      if (s.sensibilite != Sensibilite::haute) {
        ++ordinaires;
        continue;
      }
      std::string passage = tranche_caracteres(r->texte, s.debut, s.fin);
      // Works on a copy, so segment offsets stay valid. Line wraps become spaces because PDF and
      // wrapped text split the paragraph over several lines while the expected string has none.
      std::ranges::replace(passage, '\n', ' ');
      sensibles.push_back(passage);
    }
    // A one-element list checks two things at once: the paragraph was marked whole, and nothing
    // else was.
    EXPECT_EQ(sensibles, std::vector<std::string>{c.sensible}) << c.nom;
    EXPECT_GE(ordinaires, c.ordinaires) << c.nom;
    // La note de bas de page n'entre pas au texte ; en PDF, elle est du
    // texte de la page, reprise avec lui.
    if (c.sans_note) {
      EXPECT_EQ(r->texte.find("secrétariat"), std::string::npos) << c.nom;
    } else {
      EXPECT_NE(r->texte.find("Le secrétariat de Paul Renaud est joignable le matin."), std::string::npos) << c.nom;
    }
  }
}

TEST(Gabarits, PdfFaitParLibreOffice) {
  const auto r = extraire_chemin(chemin_gabarit("rapport.pdf"));
  ASSERT_TRUE(r) << r.error().affichage();
  EXPECT_EQ(r->format, FormatSource::pdf);
  verifier_invariants(*r);
  // L'ordre du texte d'une page est celui de l'extracteur : on vérifie les
  // lignes, en-tête, pied de page et note compris.
  for (const char* ligne :
       {"En-tête : dossier suivi par Hélène Garnier", "Présents : Jean-François Dupont et Zoé Lefèvre-Nguyen, à Besançon.",
        "Mme Dupont a relevé l’œuvre et l’ex-æquo ; coût : 12 000 €, soit 45 % du", "Claire Fontaine", "Saint-Étienne",
        "Encadré : Marc Rousseau", "Note de Karim Benali.", "Pied de page : Cabinet Lefèvre"})
    EXPECT_NE(r->texte.find(ligne), std::string::npos) << ligne;

  // A PDF that yields no text is an error, not an empty success as it is for txt.
  const auto vide = extraire_chemin(chemin_gabarit("vide.pdf"));
  ASSERT_FALSE(vide);
  // affichage() puts the label of the error kind before the text that detail holds alone.
  EXPECT_EQ(vide.error().affichage(),
            "lecture de la source impossible : aucun texte extractible de ce document pdf — document sans couche texte "
            "(images, numérisation) ou format inattendu");
}

// Un bulletin en deux colonnes (LibreOffice) : chaque colonne se lit de
// haut en bas, un paragraphe passé du pied de la première colonne au haut
// de la seconde reste d'un tenant, et le paragraphe sensible n'emporte que
// lui.
TEST(Gabarits, PdfEnDeuxColonnesLuColonneParColonne) {
  const auto r = extraire_chemin(chemin_gabarit("bulletin_colonnes.pdf"));
  ASSERT_TRUE(r) << r.error().affichage();
  verifier_invariants(*r);
  std::vector<std::string> paragraphes;
  std::vector<std::string> sensibles;
  for (const auto& s : r->segments) {
    std::string p = tranche_caracteres(r->texte, s.debut, s.fin);
    // Line wraps inside a paragraph are newlines in the extracted text, while the expected strings
    // have spaces.
    std::ranges::replace(p, '\n', ' ');
    paragraphes.push_back(p);
    if (s.sensibilite == Sensibilite::haute) sensibles.push_back(p);
  }
  EXPECT_EQ(paragraphes,
            (std::vector<std::string>{
                "Bulletin du service des ressources humaines",
                "Le comité de direction s'est réuni le mardi 14 mars pour examiner le plan de formation de l'année. La "
                "réunion était présidée par Madame Sophie Delorme, directrice des ressources humaines, assistée de "
                "Monsieur Bernard Lavigne.",
                "Les sessions de formation aux outils de bureautique reprendront au mois d'avril dans les locaux du "
                "siège, à raison de deux demi-journées par semaine pour chaque groupe inscrit.",
                "La rémunération des formateurs extérieurs reste fixée au tarif horaire convenu l'an dernier, sans "
                "revalorisation pour cette année.",
                // Coupé au pied de la première colonne, dans le nom.
                "Les inscriptions se font auprès du secrétariat de Madame Claire Fontaine, qui tient la liste des "
                "groupes et répond aux questions sur les horaires, les salles et le matériel prêté aux stagiaires. Les "
                "demandes de report sont examinées chaque semaine par le comité, qui en informe les chefs de service "
                "concernés.",
                "Le prochain bulletin paraîtra au début de l'été. Il présentera le bilan des sessions du printemps et "
                "le calendrier des formations de la rentrée, préparé par Monsieur Antoine Mercier avec les chefs de "
                "service.",
                "Pour toute question, le secrétariat se tient à la disposition des agents au bureau 214, le matin, du "
                "lundi au jeudi.",
            }));
  // Fatal, because sensibles[0] is read next. Index 3 is the paragraph on the trainers' pay, after
  // the title and two others.
  ASSERT_EQ(sensibles.size(), 1u);
  EXPECT_EQ(sensibles[0], paragraphes[3]);
}

TEST(Gabarits, MemeEmpreinteParCheminEtParOctets) {
  for (const char* nom : {"rapport.docx", "texte_cp1252.txt", "note.html"}) {
    // Holds the same bytes as the file, so hashing them here gives an independent reference for
    // the fingerprint of both routes.
    const std::string octets = essais::gabarit(nom);
    const auto par_chemin = extraire_chemin(chemin_gabarit(nom));
    ASSERT_TRUE(par_chemin);
    // Bytes carry no name, so the format is passed explicitly; the path route derived it from the
    // extension.
    const auto par_octets = extraire_octets(octets, par_chemin->format);
    ASSERT_TRUE(par_octets);
    EXPECT_EQ(par_chemin->empreinte, empreinte_sha256(octets));
    EXPECT_EQ(par_octets->empreinte, par_chemin->empreinte);
    EXPECT_EQ(par_octets->texte, par_chemin->texte);
    EXPECT_EQ(par_octets->segments, par_chemin->segments);
  }
}

// ---------------------------------------------------------------------------
// Chaîne : format, plafond, lecture, règle du texte extractible, sensibilité.

TEST(ExtraireChemin, FormatDepuisLExtension) {
  Dossier d;
  // Recognition ignores case and takes what follows the last dot: x.tar.Rtf is rtf.
  const struct {
    const char* nom;
    FormatSource format;
  } reconnus[] = {{"RAPPORT.TXT", FormatSource::txt}, {"notes.Markdown", FormatSource::md},
                  {"page.HTM", FormatSource::html}, {"x.tar.Rtf", FormatSource::rtf}};
  // Matched to `reconnus` by index. Each must be valid for its format, because the whole
  // extraction has to succeed and not only the recognition of the name.
  const std::string contenus[] = {"texte", "# Titre", "<p>page</p>", "{\\rtf1 mot}"};
  for (std::size_t i = 0; i < std::size(reconnus); ++i) {
    const auto r = extraire_chemin(d.ecrire(reconnus[i].nom, contenus[i]));
    ASSERT_TRUE(r) << reconnus[i].nom << " : " << r.error().affichage();
    EXPECT_EQ(r->format, reconnus[i].format) << reconnus[i].nom;
  }
  // A leading dot is part of the name, so .txt has no extension, and a trailing dot counts as an
  // empty one. In x.docx.bak only bak matters.
  for (const auto& [nom, extension] : std::vector<std::pair<std::string, std::string>>{
           {"archive.zip", "zip"}, {"sans_extension", ""}, {".txt", ""}, {"point.", ""}, {"x.docx.bak", "bak"}}) {
    const fs::path p = d.ecrire(nom, "x");
    const auto r = extraire_chemin(p);
    ASSERT_FALSE(r) << nom;
    EXPECT_EQ(r.error().espece, Erreur::Espece::FormatNonSupporte);
    EXPECT_EQ(r.error().detail, "extension « " + extension + " » (" + p.string() + ")");
  }
}

TEST(ExtraireChemin, PlafondAvantLecture) {
  Dossier d;
  const fs::path juste = d.chemin() / "juste.txt";
  // resize_file works on an existing file, so an empty one is made first; it then grows without
  // the test writing 128 MiB itself.
  std::ofstream(juste).close();
  fs::resize_file(juste, PLAFOND_OCTETS);
  // Lu en entier (des zéros) : c'est le décodage qui échoue, pas la taille.
  auto r = extraire_chemin(juste);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "caractère NUL dans le texte décodé (fichier binaire ?)");

  // One byte more and the size error, not the NUL error, comes back: the size check comes before
  // decoding.
  fs::resize_file(juste, PLAFOND_OCTETS + 1);
  r = extraire_chemin(juste);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_EQ(r.error().detail, "source trop volumineuse : 134217729 octets, plafond 134217728 octets (128 Mio)");

  // The same limit applies to bytes in memory. These are no archive, so the size message also
  // shows that the check precedes the docx reader.
  const std::string trop(PLAFOND_OCTETS + 1, 'a');
  r = extraire_octets(trop, FormatSource::docx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "source trop volumineuse : 134217729 octets, plafond 134217728 octets (128 Mio)");
}

TEST(ExtraireChemin, FichierIllisible) {
  Dossier d;
  // The extension is recognised, so the failure comes from opening the file; the message gives the
  // path, a French reason, then the system's own text.
  const fs::path absent = d.chemin() / "absent.txt";
  auto r = extraire_chemin(absent);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_EQ(r.error().detail, absent.string() + " : fichier ou dossier introuvable (No such file or directory)");

  // A folder with a known extension passes the format step and fails at reading. Only the path
  // prefix is compared, not the reason.
  const fs::path dossier = d.chemin() / "dossier.md";
  fs::create_directory(dossier);
  r = extraire_chemin(dossier);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with(dossier.string() + " : ")) << r.error().detail;
}

// Plain text is the exception to the rule on extractable text: empty, blank or letterless input
// succeeds, with blank edges trimmed. The other formats listed below need at least one letter or
// digit, and otherwise report a document without a text layer.
TEST(ExtraireOctets, TexteVideOuSansLettre) {
  auto r = extraire_octets("", FormatSource::txt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->texte, "");
  EXPECT_TRUE(r->segments.empty());
  EXPECT_EQ(r->empreinte, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(extraire_octets(" \n\t\n", FormatSource::txt).value().texte, "");
  EXPECT_EQ(extraire_octets("?!… — ;", FormatSource::txt).value().texte, "?!… — ;");

  const struct {
    std::string octets;
    FormatSource format;
    const char* nom;
  } vides[] = {{"", FormatSource::md, "md"},      {"  \n", FormatSource::md, "md"},
               {"", FormatSource::html, "html"},  {"<p> — </p>", FormatSource::html, "html"},
               {"", FormatSource::xml, "xml"},    {"<r> ; </r>", FormatSource::xml, "xml"},
               {"{\\rtf1 }", FormatSource::rtf, "rtf"}};
  for (const auto& v : vides) {
    const auto e = extraire_octets(v.octets, v.format);
    ASSERT_FALSE(e) << v.nom;
    EXPECT_EQ(e.error().detail, std::string("aucun texte extractible de ce document ") + v.nom +
                                    " — document sans couche texte (images, numérisation) ou format inattendu");
  }
  // Un chiffre suffit.
  EXPECT_TRUE(extraire_octets("<r>2024</r>", FormatSource::xml));
}

TEST(ExtraireOctets, SegmentsMarquesParLesReglesDeSensibilite) {
  // No sensitivity is passed in: the first paragraph falls back to the default, and the sentence
  // on pay is raised by a rule. The origin field keeps the two apart.
  const auto r = extraire_octets("Réunion du lundi.\n\nLe salaire de Paul Durand sera revu.", FormatSource::txt);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->segments.size(), 2u);
  EXPECT_EQ(r->segments[0].sensibilite, Sensibilite::basse);
  EXPECT_EQ(r->segments[0].origine_sensibilite, modele::OrigineSensibilite::defaut);
  EXPECT_EQ(r->segments[1].sensibilite, Sensibilite::haute);
  EXPECT_EQ(r->segments[1].origine_sensibilite, modele::OrigineSensibilite::regle);
  EXPECT_EQ(r->segments[1].type_segment, TypeSegment::paragraphe);
  EXPECT_FALSE(r->segments[1].libelle);
}

// ---------------------------------------------------------------------------
// Entrées malformées ou piégées : chacune finit par son erreur française.

std::string pdf_rebut() {
  // Starts with a valid %PDF- header and a plausible first object, so the input gets past the
  // header check and fails deeper, in the PDF reader.
  std::string s = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  // 131 is odd, so i * 131 mod 256 runs through all 256 byte values before repeating (0, 131, 6,
  // 137, ...), sixteen times over 4096 bytes.
  for (int i = 0; i < 4096; ++i) s.push_back(static_cast<char>((i * 131) % 256));
  return s;
}

// Sans ligne blanche entre les paragraphes, Markdown et XML se coupent à
// leurs frontières de bloc ou d'élément : un paragraphe sensible n'emporte
// que lui, et un nom reste d'un tenant dans le sien.
TEST(ExtraireOctets, FrontieresDeParagrapheSansLigneBlanche) {
  // In Markdown a line that ends a sentence, followed by a capital, closes the paragraph. «
  // Madame, » ends in a comma and so stays with the next line, while « convenue. » before «
  // Monsieur » gives a cut.
  const struct {
    const char* nom;
    FormatSource format;
    std::string entree;
    // In XML each inline tag becomes a space added to those already present. Between Paul and
    // Renaud lie a closing tag, a space and an opening tag, hence three spaces; between Claire and
    // Moreau only two tags, hence two.
    std::vector<std::string> segments;
    // Index in `segments` of the one that must be marked high.
    std::size_t sensible;
  } cas[] = {
      {"Markdown, un paragraphe par ligne", FormatSource::md,
       "Madame,\nNous revenons vers vous au sujet de la formation.\nLa tarification de la session reste celle "
       "convenue.\nMonsieur Paul Renaud se tient à votre disposition.\nClaire Moreau",
       {"Madame,\nNous revenons vers vous au sujet de la formation.", "La tarification de la session reste celle convenue.",
        "Monsieur Paul Renaud se tient à votre disposition.", "Claire Moreau"},
       1},
      {"Markdown, titres et liste collés", FormatSource::md,
       "# Compte rendu\nPrésents :\n- Paul Renaud\n- Claire Moreau\n## Annexe\nLa grille tarifaire est jointe.\nFin.",
       {"Compte rendu", "Présents :", "Paul Renaud", "Claire Moreau", "Annexe", "La grille tarifaire est jointe.", "Fin."},
       5},
      {"XML sur une seule ligne", FormatSource::xml,
       "<lettre><objet>Suivi du dossier</objet><corps><p>Nous revenons vers vous.</p><p>La tarification reste celle "
       "convenue.</p><p>Monsieur <b>Paul</b> <i>Renaud</i> vous répondra.</p></corps><signature><prenom>Claire</prenom>"
       "<nom>Moreau</nom></signature></lettre>",
       {"Suivi du dossier", "Nous revenons vers vous.", "La tarification reste celle convenue.",
        "Monsieur  Paul   Renaud  vous répondra.", "Claire  Moreau"},
       2},
      {"XML un élément par ligne", FormatSource::xml,
       "<doc>\n<p>Un premier paragraphe.</p>\n<p>La rémunération reste confidentielle.</p>\n<p>Fin.</p>\n</doc>",
       {"Un premier paragraphe.", "La rémunération reste confidentielle.", "Fin."},
       1},
  };
  for (const auto& c : cas) {
    const auto r = extraire_octets(c.entree, c.format);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    verifier_invariants(*r);
    EXPECT_EQ(textes_des_segments(*r), c.segments) << c.nom;
    std::vector<std::size_t> sensibles;
    for (std::size_t k = 0; k < r->segments.size(); ++k)
      if (r->segments[k].sensibilite == Sensibilite::haute) sensibles.push_back(k);
    EXPECT_EQ(sensibles, std::vector<std::size_t>{c.sensible}) << c.nom;
  }
}

TEST(EntreesMalformees, ChacuneSonErreur) {
  const std::string docx = essais::gabarit("rapport.docx");
  const std::string pptx = essais::gabarit("presentation.pptx");
  // Entity a is ten characters and each later one, b to j, is ten references to the one before, so
  // expanding j would give 10 to the power 10 characters. The expected error names j as
  // unresolved: the refusal comes at the first reference, without expansion.
  std::string rires = "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\">";
  for (char c = 'b'; c <= 'j'; ++c)
    rires += std::string("<!ENTITY ") + c + " \"" + [&] {
      std::string s;
      for (int k = 0; k < 10; ++k) s += std::string("&") + static_cast<char>(c - 1) + ";";
      return s;
    }() + "\">";
  rires += "]><l>&j;</l>";
  // The nested inputs below never close their tags or groups: 100,000 levels exceed the limits of
  // 65,536 for HTML and XML and 4,096 for RTF, and the refusal must come without exhausting the
  // stack.
  std::string html_profond;
  for (int i = 0; i < 100000; ++i) html_profond += "<div>";
  std::string rtf_profond = "{\\rtf1";
  for (int i = 0; i < 100000; ++i) rtf_profond += "{";
  std::string xml_profond;
  for (int i = 0; i < 100000; ++i) xml_profond += "<a>";
  // One byte over the cap once unpacked. The run of identical characters has to compress well
  // enough to keep the archive under the cap on the source itself; otherwise the size error would
  // come first and the limit on unpacking would go untested.
  const std::string bombe = essais::archive_zip({{"word/document.xml", std::string(PLAFOND_OCTETS + 1, '<')}});

  // A zip keeps its directory at the end, so cutting off half the file or just the last 100 bytes
  // makes the archive unreadable. Empty input is told apart: docx and pptx report the missing part
  // instead of a broken archive.
  const struct {
    const char* nom;
    std::string octets;
    FormatSource format;
    Erreur::Espece espece;
    std::string detail;  // se terminant par « … » : préfixe seulement
  } cas[] = {
      {"docx tronqué", docx.substr(0, docx.size() / 2), FormatSource::docx, Erreur::Espece::LectureSource,
       "archive docx : …"},
      {"pptx tronqué", pptx.substr(0, pptx.size() - 100), FormatSource::pptx, Erreur::Espece::LectureSource,
       "archive pptx : …"},
      {"bombe de décompression", bombe, FormatSource::docx, Erreur::Espece::LectureSource,
       "word/document.xml : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression probable)"},
      {"milliard de rires", rires, FormatSource::xml, Erreur::Espece::LectureSource, "xml : entité non résolue « &j; »"},
      {"HTML profond de 100 000", html_profond, FormatSource::html, Erreur::Espece::LectureSource,
       "HTML trop profond : plus de 65536 niveaux — refus"},
      {"RTF profond", rtf_profond, FormatSource::rtf, Erreur::Espece::LectureSource,
       "plus de 4 096 groupes RTF imbriqués : fichier refusé (piégé ou corrompu)"},
      {"XML profond", xml_profond, FormatSource::xml, Erreur::Espece::LectureSource,
       "xml : plus de 65536 éléments imbriqués — refus"},
      {"PDF rebut", pdf_rebut(), FormatSource::pdf, Erreur::Espece::LectureSource, "PDF …"},
      {"PDF sans marque", "bonjour", FormatSource::pdf, Erreur::Espece::LectureSource,
       "fichier qui n'est pas un PDF (en-tête %PDF- absent)"},
      {"docx vide", "", FormatSource::docx, Erreur::Espece::LectureSource, "word/document.xml absent : …"},
      {"pptx vide", "", FormatSource::pptx, Erreur::Espece::LectureSource,
       "aucune diapositive (ppt/slides/slideN.xml) dans cette archive pptx"},
      {"pdf vide", "", FormatSource::pdf, Erreur::Espece::LectureSource,
       "fichier qui n'est pas un PDF (en-tête %PDF- absent)"},
      {"rtf vide", "", FormatSource::rtf, Erreur::Espece::LectureSource,
       "ce fichier ne commence pas par « {\\rtf » : ce n'est pas un RTF"},
      {"PDF nommé docx", essais::gabarit("rapport.pdf"), FormatSource::docx, Erreur::Espece::LectureSource,
       "archive docx : …"},
      {"Word nommé pptx", docx, FormatSource::pptx, Erreur::Espece::LectureSource,
       "aucune diapositive (ppt/slides/slideN.xml) dans cette archive pptx"},
      {"Word nommé pdf", docx, FormatSource::pdf, Erreur::Espece::LectureSource,
       "fichier qui n'est pas un PDF (en-tête %PDF- absent)"},
      {"Word nommé rtf", docx, FormatSource::rtf, Erreur::Espece::LectureSource,
       "ce fichier ne commence pas par « {\\rtf » : ce n'est pas un RTF"},
      {"Word nommé txt", docx, FormatSource::txt, Erreur::Espece::LectureSource, "…"},
      {"Word nommé xml", docx, FormatSource::xml, Erreur::Espece::LectureSource, "…"},
  };
  for (const auto& c : cas) {
    const auto r = extraire_octets(c.octets, c.format);
    ASSERT_FALSE(r) << c.nom;
    EXPECT_EQ(r.error().espece, c.espece) << c.nom;
    // Three bytes in UTF-8, all removed by subtracting size(). A detail that is only « … » leaves
    // an empty prefix, which accepts any message; only the error kind is then checked.
    const std::string suspension = "…";
    if (c.detail.ends_with(suspension))
      EXPECT_TRUE(r.error().detail.starts_with(c.detail.substr(0, c.detail.size() - suspension.size())))
          << c.nom << " : " << r.error().detail;
    else
      EXPECT_EQ(r.error().detail, c.detail) << c.nom;
  }
}

// Octets tirés d'un générateur fixe : les mêmes mutations à chaque passage.
std::string muter(std::string octets, std::uint64_t& graine, int nombre) {
  // Linear congruential generator modulo 2^64, through unsigned wraparound. The shift keeps the
  // top 31 bits, as the low bits of such a generator repeat quickly. The seed is held by
  // reference, so successive calls of muter carry on the same sequence.
  const auto suivant = [&] {
    graine = graine * 6364136223846793005ull + 1442695040888963407ull;
    return graine >> 33;
  };
  // Deletions can use up all the bytes; stopping then avoids a modulo by zero when choosing the
  // position.
  for (int i = 0; i < nombre && !octets.empty(); ++i) {
    const std::size_t pos = suivant() % octets.size();
    switch (suivant() % 3) {
      case 0: octets[pos] = static_cast<char>(suivant()); break;
      // erase stops at the end of the string by itself, so the length needs no bound.
      case 1: octets.erase(pos, 1 + suivant() % 8); break;
      // The literal holds eight markup characters and its terminating zero, so index 8 inserts NUL
      // bytes as well.
      default: octets.insert(pos, std::string(1 + suivant() % 4, "<>&;{}\\#"[suivant() % 9])); break;
    }
  }
  return octets;
}

TEST(EntreesMalformees, MutationsDesGabaritsNePlantentPas) {
  const struct {
    const char* nom;
    FormatSource format;
    int essais;
  } gabarits[] = {{"note.md", FormatSource::md, 300},       {"note.html", FormatSource::html, 300},
                  {"note.xml", FormatSource::xml, 300},     {"note.rtf", FormatSource::rtf, 300},
                  {"rapport.rtf", FormatSource::rtf, 300},  {"texte_utf16le.txt", FormatSource::txt, 300},
                  {"rapport.pdf", FormatSource::pdf, 40}};
  // One seed serves both mutation loops below, so changing the order or the number of trials
  // changes the mutations that follow.
  std::uint64_t graine = 42;
  for (const auto& g : gabarits) {
    const std::string original = essais::gabarit(g.nom);
    for (int i = 0; i < g.essais; ++i) {
      // From 1 to 6 mutations per trial, on a fresh copy of the original since muter takes its
      // bytes by value, so damage does not build up.
      const auto r = extraire_octets(muter(original, graine, 1 + i % 6), g.format);
      // Success is allowed, as a mutation may be harmless; what is checked is that a failure is a
      // reading error and that nothing crashes or throws.
      if (!r) {
        EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource) << g.nom;
      }
    }
  }
  // Word et PowerPoint : mutations de la partie XML, archive refaite.
  std::string document = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>";
  for (int i = 0; i < 20; ++i)
    document += "<w:p><w:r><w:t xml:space=\"preserve\">Zoé &amp; Léo</w:t><w:tab/><w:br/></w:r><mc:AlternateContent>"
                "<mc:Choice><w:t>a</w:t></mc:Choice><mc:Fallback><w:t>b</w:t></mc:Fallback></mc:AlternateContent></w:p>";
  document += "</w:body></w:document>";
  for (int i = 0; i < 300; ++i) {
    // Zipping after the mutation gives a valid archive, so the damage reaches the XML reader
    // instead of stopping at the zip layer. Here i % 4 gives 1 to 4 mutations.
    const std::string xml = muter(document, graine, 1 + i % 4);
    auto r = extraire_octets(essais::archive_zip({{"word/document.xml", xml}}), FormatSource::docx);
    if (!r) {
      EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    }
    // The same Word markup is passed off as a slide, so the PowerPoint reader also meets elements
    // from another vocabulary.
    r = extraire_octets(essais::archive_zip({{"ppt/slides/slide1.xml", xml}}), FormatSource::pptx);
    if (!r) {
      EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    }
  }
}

TEST(EntreesMalformees, MauvaiseExtensionParChemin) {
  Dossier d;
  // The extension alone chooses the reader: Word content under a .pdf name goes to the PDF reader
  // and is refused there, not detected as Word.
  const fs::path faux = d.ecrire("vrai_word.pdf", essais::gabarit("rapport.docx"));
  const auto r = extraire_chemin(faux);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().affichage(),
            "lecture de la source impossible : fichier qui n'est pas un PDF (en-tête %PDF- absent)");
}

}  // namespace

// Plusieurs sources d'un coup, sur un ou plusieurs fils : chacune rend ce
// qu'`extraire_chemin` rend d'elle, réussite ou refus, à sa place. Les
// lecteurs isolés (PDF, HTML) passent en deux temps ; les refus de chaque
// temps, et une source absente ou d'extension inconnue parmi eux, y sont.
TEST(ExtraireChemins, ChaqueSourceCommeSeuleQuelQueSoitLeNombreDeFils) {
  Dossier d;
  // Order matters: the checks at the end refer to these entries by index. Entries 3 to 6 and 8 are
  // refusals, the others successes.
  const std::vector<fs::path> chemins = {
      chemin_gabarit("rapport.pdf"),
      chemin_gabarit("note.docx"),
      chemin_gabarit("note.html"),
      d.ecrire("faux.pdf", "ceci n'est pas un PDF"),
      chemin_gabarit("vide.pdf"),
      d.chemin() / "absent.pdf",
      d.ecrire("sans-texte.html", "<html><body><p> — </p></body></html>"),
      chemin_gabarit("texte_cp1252.txt"),
      d.ecrire("inconnu.odt", "x"),
      chemin_gabarit("note.md"),
      chemin_gabarit("note.rtf"),
  };
  std::vector<Resultat<modele::ExtraitSegmente>> seuls;
  for (const fs::path& c : chemins) seuls.push_back(extraire_chemin(c));
  // One thread gives the sequential case; 3 and 8 both stay below the eleven sources, so there are
  // more sources than threads.
  for (const std::size_t fils : {std::size_t{1}, std::size_t{3}, std::size_t{8}}) {
    SCOPED_TRACE(fils);
    const auto ensemble = extraire_chemins(chemins, fils);
    ASSERT_EQ(ensemble.size(), chemins.size());
    for (std::size_t k = 0; k < chemins.size(); ++k) {
      SCOPED_TRACE(chemins[k].filename().string());
      // Fatal, since the lines below read error() or the value depending on this state, and
      // reading the wrong one would be undefined behaviour.
      ASSERT_EQ(ensemble[k].has_value(), seuls[k].has_value());
      if (!seuls[k]) {
        EXPECT_EQ(ensemble[k].error().espece, seuls[k].error().espece);
        EXPECT_EQ(ensemble[k].error().detail, seuls[k].error().detail);
        continue;
      }
      EXPECT_EQ(ensemble[k]->texte, seuls[k]->texte);
      EXPECT_EQ(ensemble[k]->empreinte, seuls[k]->empreinte);
      EXPECT_EQ(ensemble[k]->format, seuls[k]->format);
      EXPECT_TRUE(ensemble[k]->segments == seuls[k]->segments);
    }
  }
  // Le dossier essaie bien chaque temps : réussites isolées et non isolées,
  // refus de lecture, du lecteur et du texte brut.
  EXPECT_TRUE(seuls[0] && seuls[1] && seuls[2]);
  // Comparing the two routes is not enough: if a fixture went missing, both would fail alike and
  // the loop would still pass. Fixing which entries succeed and which fail rules that out for the
  // indices named.
  EXPECT_FALSE(seuls[3] || seuls[4] || seuls[5] || seuls[6] || seuls[8]);
}
