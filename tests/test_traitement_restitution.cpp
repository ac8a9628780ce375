/*
 * Writes returned copies into a temporary folder, has rendre_sources put the real identities back,
 * then checks both the returned view and the files left on disk. The Restitution fixture holds the
 * inputs of a run: a validated table, substitution pairs and the numbered list of source names. A
 * test adjusts those members and writes its files first, because rendre passes the members as they
 * stand at the call. Later calls in a test find the files restored by earlier ones, so call order
 * decides which target names are already taken.
 */
#include "traitement/restitution.hpp"

#include <gtest/gtest.h>

#include "pseudonymisation/src/depseudonymisation.hpp"
#include "pseudonymisation/src/enveloppe/copie_retournee.hpp"
#include "pseudonymisation/src/enveloppe/livrable.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "soutien/dossier_temporaire.hpp"

namespace application::traitement {
namespace {

namespace modele = pseudonymisation::modele;
using essais::DossierTemporaire;
using essais::ecrire_fichier;
using essais::lire_fichier;
using paquet::FichierNumerote;
using paquet::Paire;
using pseudonymisation::facade::TableValidee;

TableValidee table_validee() {
  modele::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 7;
  modele::EntreeCorrespondance p1;
  p1.code = "P1";
  p1.formes_reelles = {"Élise Martin"};
  p1.pseudonyme = modele::Zozudanyme{modele::Zozudanyme::Personne{"Claire", "Dubois"}};
  t.entrees = {p1};
  t.validee_le = "2026-01-02T03:04:05Z";
  // The fingerprint is computed from the table itself, so it comes after the entries are filled
  // in.
  t.validee_empreinte = t.empreinte_pour_validation();
  // The table is moved away here and the result dereferenced at once: the data above must stay
  // acceptable to the validation.
  return *TableValidee::depuis_table_chargee(std::move(t));
}

std::string docx(std::string_view texte) { return *pseudonymisation::enveloppe::octets_du_livrable_colore(texte, modele::FormatSource::docx, {}); }

// Le texte rétabli, tel qu'un lecteur le relit.
std::string relu(const fs::path& p) {
  // extension() keeps its dot, so ".docx" becomes "docx" before the lookup. The path must have an
  // extension: substr(1) on an empty string throws.
  auto format = modele::format_depuis_extension(p.extension().string().substr(1));
  return *pseudonymisation::enveloppe::texte_d_une_copie(lire_fichier(p), *format);
}

// GoogleTest builds a new fixture for each test, so a test may replace paires_ or fichiers_
// without affecting the next one.
class Restitution : public ::testing::Test {
 protected:
  fs::path d(std::string_view nom) const { return tmp_ / nom; }
  // The name may contain subfolders; they are created first because writing the file needs its
  // parent directory.
  void fichier(std::string_view nom, std::string_view contenu) const {
    fs::create_directories(d(nom).parent_path());
    ecrire_fichier(d(nom), contenu);
  }
  // Leaves out the last argument of rendre_sources, the number of threads, which the eight-thread
  // test passes itself.
  std::expected<vues::VueRendu, std::string> rendre(const fs::path& designe) const {
    return rendre_sources(table_, designe, paires_, fichiers_);
  }

  DossierTemporaire tmp_{"restitution"};
  TableValidee table_ = table_validee();
  // Each pair reads: text found in the copy, real text to put back, code. The first group serves
  // the whole folder; the second, empty here, is keyed by copy number. The person in these pairs
  // is not in table_, so a document naming both people needs both inputs to be fully restored.
  PairesDeRetour paires_{{{"Paul Roy", "Jean Dupont", "P2"}, {"06 00 00 00 01", "06 12 34 56 78", "tel"}}, {}};
  // The number is the stem of the copy, and only the stem of the source name is reused: copy
  // 1.docx of "Contrat.pdf" is restored as Contrat.docx. Entries 1 and 3 share a stem, which sets
  // up name collisions.
  std::vector<FichierNumerote> fichiers_ = {{1, "Contrat.pdf"}, {2, "Note.txt"}, {3, "Contrat.docx"}};
};

TEST_F(Restitution, UnDossierDeCopiesSousLesNomsDeLeursSources) {
  const fs::path p = d("c_fichiers_zozuda");
  fichier("c_fichiers_zozuda/1.docx", docx("Signé par Claire Dubois et Paul Roy."));
  fichier("c_fichiers_zozuda/1.md", "Signé par **Claire Dubois**.");
  fichier("c_fichiers_zozuda/2.docx", docx("Appeler le 06 00 00 00 01."));
  // These files accompany the copies and must appear neither among the restored files nor among
  // the ignored ones, even indice.txt with its readable extension.
  for (auto nom : {"table.chiffree", "paires.chiffree", "fichiers.chiffree", "indice.txt"}) {
    fichier("c_fichiers_zozuda/" + std::string(nom), "secret");
  }
  fichier("c_fichiers_zozuda/photo.png", "png");

  auto vue = rendre(p);
  ASSERT_TRUE(vue) << vue.error();
  // The last number counts replacements: 1.docx has one from the table and one from the pairs, the
  // two others have one each, hence the total of 4 below.
  const std::vector<vues::VueRenduFichier> attendus = {
      {(p / "1.docx").string(), (p / "Contrat.docx").string(), 2},
      {(p / "1.md").string(), (p / "Contrat.md").string(), 1},
      {(p / "2.docx").string(), (p / "Note.docx").string(), 1},
  };
  EXPECT_EQ(vue->fichiers, attendus);
  EXPECT_EQ(vue->ignores, std::vector<std::string>{"photo.png"});
  EXPECT_EQ(vue->rendues, 4u);
  // A substring is searched because the restored file may hold more than the sentence, such as its
  // banner.
  EXPECT_NE(relu(p / "Contrat.docx").find("Signé par Élise Martin et Jean Dupont."), std::string::npos);
  EXPECT_NE(relu(p / "Note.docx").find("06 12 34 56 78"), std::string::npos);

  // Un second passage n'écrase rien et ne relit pas ce qu'il a rétabli.
  const std::string avant = lire_fichier(p / "Contrat.docx");
  auto encore = rendre(p);
  ASSERT_TRUE(encore) << encore.error();
  // Contrat.docx now exists from the first pass, so the same copy goes to the next free name.
  EXPECT_EQ(encore->fichiers[0].destination, (p / "Contrat_retabli.docx").string());
  EXPECT_EQ(encore->fichiers[2].destination, (p / "Note_retabli.docx").string());
  EXPECT_EQ(encore->fichiers.size(), 3u);
  // The file with an unread extension comes first, then the three documents restored by the first
  // pass, which are set aside although their extensions are readable.
  EXPECT_EQ(encore->ignores, (std::vector<std::string>{"photo.png", "Contrat.docx", "Contrat.md", "Note.docx"}));
  EXPECT_EQ(lire_fichier(p / "Contrat.docx"), avant);
}

TEST_F(Restitution, NomsRetablis) {
  const fs::path p = d("n_fichiers_zozuda");
  fichier("n_fichiers_zozuda/3.docx", docx("Claire Dubois"));
  fichier("n_fichiers_zozuda/5.docx", docx("Claire Dubois"));
  fichier("n_fichiers_zozuda/Contrat_zozuda.docx", docx("Claire Dubois"));
  fichier("n_fichiers_zozuda/Contrat_zozuda.txt", "Claire Dubois");
  fichier("n_fichiers_zozuda/7.docx", docx("Claire Dubois"));
  fichier("r/rapport.docx", docx("Claire Dubois"));
  fichier("r/rapport_zozuda.docx", docx("Claire Dubois"));

  // Must precede the call to rendre; copy 5 then claims the same target as copy 3.
  fichiers_.push_back({5, "Contrat.docx"});
  auto dossier = rendre(p);
  ASSERT_TRUE(dossier) << dossier.error();
  std::vector<std::string> noms;
  // Results follow the byte order of the copy names, so 7.docx is handled before
  // Contrat_zozuda.docx. The latter finds Contrat.docx and Contrat_retabli.docx both taken and
  // gets _2, while the .txt copy has a free target because the extension is part of the name.
  for (const auto& f : dossier->fichiers) noms.push_back(fs::path(f.destination).filename().string());
  // 3, 5 et Contrat_zozuda.docx visent tous Contrat.docx ; 7 est inconnu de
  // la liste : sa cible est lui-même.
  EXPECT_EQ(noms, (std::vector<std::string>{"Contrat.docx", "Contrat_retabli.docx", "7_retabli.docx",
                                            "Contrat_retabli_2.docx", "Contrat.txt"}));

  // A name without the copy suffix is its own target, and since that file exists the result takes
  // the _retabli suffix.
  auto original = rendre(d("r/rapport.docx"));
  ASSERT_TRUE(original) << original.error();
  EXPECT_EQ(original->fichiers.at(0).destination, d("r/rapport_retabli.docx").string());
  EXPECT_TRUE(original->ignores.empty());
  // Depends on the previous call: it left rapport_retabli.docx behind, which is why this copy gets
  // _2.
  auto copie = rendre(d("r/rapport_zozuda.docx"));
  ASSERT_TRUE(copie) << copie.error();
  // rapport.docx est là (l'original) : jamais écrasé.
  EXPECT_EQ(copie->fichiers.at(0).destination, d("r/rapport_retabli_2.docx").string());
}

TEST_F(Restitution, UnFichierDeLUtilisateurNEstJamaisEcrase) {
  fichier("u_fichiers_zozuda/1.docx", docx("Claire Dubois"));
  fichier("u_fichiers_zozuda/Contrat.docx", "le contrat de l'utilisateur");  // la source 1 s'appelait ainsi
  // Replaces the fixture's list so that copy 1 targets exactly the name the user's file occupies.
  fichiers_ = {{1, "Contrat.docx"}};
  auto vue = rendre(d("u_fichiers_zozuda/1.docx"));
  ASSERT_TRUE(vue) << vue.error();
  EXPECT_EQ(vue->fichiers.at(0).destination, d("u_fichiers_zozuda/Contrat_retabli.docx").string());
  // Comparing the content, and not just the destination, proves that the existing file was left
  // untouched.
  EXPECT_EQ(lire_fichier(d("u_fichiers_zozuda/Contrat.docx")), "le contrat de l'utilisateur");
}

TEST_F(Restitution, UnDocumentEnClairSeReconnaitDansChaqueFormat) {
  // No pairs are given, so the table alone supplies the real name.
  const auto clair = pseudonymisation::facade::rendre_avec_paires("Claire Dubois signe.", table_.table(), {});
  // Going through the recognised extensions means that a newly added format is tested here without
  // editing the loop. Each document is written, read back as text and checked for its banner,
  // since writing and reading could each alter the opening.
  for (const std::string& extension : modele::extensions_reconnues()) {
    const fs::path cible = d("bandeau/deja." + extension);
    fs::create_directories(cible.parent_path());
    auto sortie = pseudonymisation::sortie_locale::SortieLocale::pour_copie_protegee(cible, d("source.txt"));
    ASSERT_TRUE(sortie) << sortie.error();
    ASSERT_TRUE(clair.ecrire(*sortie)) << extension;
    auto format = modele::format_depuis_extension(extension);
    auto texte = pseudonymisation::enveloppe::texte_d_une_copie(lire_fichier(cible), *format);
    ASSERT_TRUE(texte) << extension;
    EXPECT_TRUE(ouvre_sur_bandeau_en_clair(*texte)) << extension << " : " << texte->substr(0, 200);
  }
  auto vue = rendre(d("bandeau"));
  ASSERT_TRUE(vue) << vue.error();
  EXPECT_TRUE(vue->fichiers.empty());
  // Run on the folder, each of these documents is set aside, so the count of ignored files equals
  // the count of extensions.
  EXPECT_EQ(vue->ignores.size(), modele::extensions_reconnues().size());

  // The banner's words are not enough by themselves. Ordinary text, the bare words, an empty text,
  // a doubled warning sign and a banner placed after a preamble must all be taken for copies still
  // to restore.
  for (std::string_view copie : {"Claire Dubois signe.", "DOCUMENT EN CLAIR", "", "⚠⚠ **DOCUMENT EN CLAIR**",
                                 "Un long préambule d'une copie revenue, puis : DOCUMENT EN CLAIR — identités "
                                 "réelles rendues."}) {
    EXPECT_FALSE(ouvre_sur_bandeau_en_clair(copie)) << copie;
  }
}

TEST_F(Restitution, PairesDuDocumentDAbord) {
  // Une même personne écrite de deux façons dans deux sources : chaque copie
  // reprend l'écriture de son document.
  paires_.dossier = {{"Paul Roy", "Jean Dupont", "P2"}};
  // The key is the copy number, so 2.txt uses this spelling while 1.txt, without an entry, falls
  // back on the folder's pairs. Both pairs have the same text to find, which makes the priority
  // visible.
  paires_.par_copie[2] = {{"Paul Roy", "J. Dupont", "P2"}};
  fichier("o_fichiers_zozuda/1.txt", "Paul Roy");
  fichier("o_fichiers_zozuda/2.txt", "Paul Roy");
  auto vue = rendre(d("o_fichiers_zozuda"));
  ASSERT_TRUE(vue) << vue.error();
  const std::string premier = relu(d("o_fichiers_zozuda/Contrat.txt"));
  const std::string second = relu(d("o_fichiers_zozuda/Note.txt"));
  // Neither spelling contains the other, so each search tells them apart; the negative checks rule
  // out a copy carrying both.
  EXPECT_NE(premier.find("Jean Dupont"), std::string::npos);
  EXPECT_EQ(premier.find("J. Dupont"), std::string::npos);
  EXPECT_NE(second.find("J. Dupont"), std::string::npos);
  EXPECT_EQ(second.find("Jean Dupont"), std::string::npos);
}

// Dans un dossier, un document qui ne se lit pas est nommé avec sa raison ;
// ceux d'avant et d'après sont rendus.
TEST_F(Restitution, UnDocumentIllisibleEstNommeLesAutresRendus) {
  fichier("e_fichiers_zozuda/1.txt", "Claire Dubois");
  // Starts with the ZIP signature but holds no archive, so the extension is accepted and the
  // failure comes from reading.
  fichier("e_fichiers_zozuda/2.docx", "PK\x03\x04 paquet ZIP tronqué");  // le deuxième ne se lit pas
  fichier("e_fichiers_zozuda/3.txt", "Claire Dubois");
  auto vue = rendre(d("e_fichiers_zozuda"));
  ASSERT_TRUE(vue) << vue.error();
  ASSERT_EQ(vue->non_rendus.size(), 1u);
  // The failure is an entry in a successful result: the source path is named and no target file is
  // created for it.
  EXPECT_EQ(vue->non_rendus[0].fichier, d("e_fichiers_zozuda/2.docx").string());
  EXPECT_FALSE(vue->non_rendus[0].raison.empty());
  EXPECT_EQ(vue->fichiers.size(), 2u);
  EXPECT_TRUE(fs::exists(d("e_fichiers_zozuda/Contrat.txt")));
  EXPECT_FALSE(fs::exists(d("e_fichiers_zozuda/Note.docx")));
  // 1.txt and 3.txt both target Contrat.txt. The suffixed name therefore proves that the third
  // document was handled after the failure of the second.
  EXPECT_TRUE(fs::exists(d("e_fichiers_zozuda/Contrat_retabli.txt"))) << "le passage va jusqu'au bout";
  // Désigné seul, il fait refuser.
  EXPECT_FALSE(rendre(d("e_fichiers_zozuda/2.docx")));
}

TEST_F(Restitution, Refus) {
  fichier("x/photo.png", "png");
  // A readable extension does not save a dot file: this folder counts as having nothing to
  // restore.
  fichier("x/vide/.cache.txt", "a");
  fichier("x/vide/t.chiffree", "a");
  // The messages are compared in full, so this list must keep the order and content of the
  // recognised extensions.
  const std::string extensions = "txt, docx, csv, xlsx, pptx, pdf, xml, rtf, html, md, htm, markdown";
  EXPECT_EQ(rendre(d("x/photo.png")),
            std::unexpected("extension non lue : « " + d("x/photo.png").string() + " ». Extensions reconnues : " +
                            extensions + "."));
  EXPECT_EQ(rendre(d("x/vide")), std::unexpected("aucun fichier à restituer dans « " + d("x/vide").string() +
                                                 " » (premier niveau, extensions : " + extensions + ")."));
  EXPECT_EQ(rendre(d("x/absent.docx")), std::unexpected("chemin introuvable : " + d("x/absent.docx").string()));
}

// Le même dossier rendu sur un fil et sur huit : mêmes réponses, mêmes
// fichiers, octet pour octet, et le même document nommé parmi les non rendus. Plusieurs
// documents y visent la même cible, d'autres sont lus par un enfant isolé
// (PDF, HTML), un autre est déjà rétabli.
TEST_F(Restitution, UnDossierSurHuitFilsRendCeQueRendUnSeul) {
  const auto livrable = [](std::string_view texte, modele::FormatSource format) {
    return *pseudonymisation::enveloppe::octets_du_livrable_colore(texte, format, {});
  };
  const auto clair = pseudonymisation::facade::rendre_avec_paires("Claire Dubois signe.", table_.table(), {});
  // Copies 1, 3 and 5 all lead to the stem "Contrat", so their .docx and .md versions compete for
  // names. Targets must go to the same copies whichever thread finishes first.
  fichiers_ = {{1, "Contrat.pdf"}, {2, "Note.txt"}, {3, "Contrat.docx"}, {4, "Bilan.html"}, {5, "Contrat.docx"}};
  struct Cas {
    std::string nom;
    bool avec_echec;
  };
  for (const Cas& cas : {Cas{"sans échec", false}, Cas{"un document illisible au milieu", true}}) {
    // Builds the same folder, restores it with the given number of threads and returns one text
    // describing the view and the disk. The thread count is in the path, so one run never sees
    // files restored by another.
    const auto passer = [&](std::size_t fils) {
      const fs::path p = d(cas.nom + "-" + std::to_string(fils)) / "c_fichiers_zozuda";
      fs::create_directories(p);
      for (int i = 1; i <= 5; ++i) {
        const std::string texte = "Copie " + std::to_string(i) + " : Claire Dubois et Paul Roy, au 06 00 00 00 01.";
        ecrire_fichier(p / (std::to_string(i) + ".docx"), livrable(texte, modele::FormatSource::docx));
        ecrire_fichier(p / (std::to_string(i) + ".md"), texte);
      }
      ecrire_fichier(p / "4.html", livrable("Bilan de Claire Dubois.", modele::FormatSource::html));
      ecrire_fichier(p / "1.pdf", livrable("Contrat de Claire Dubois.", modele::FormatSource::pdf));
      ecrire_fichier(p / "Contrat_zozuda.docx", livrable("Claire Dubois encore.", modele::FormatSource::docx));
      ecrire_fichier(p / "Contrat_zozuda.rtf", livrable("Paul Roy en RTF.", modele::FormatSource::rtf));
      ecrire_fichier(p / "Ancien.txt", clair.texte);
      if (cas.avec_echec) ecrire_fichier(p / "3.pptx", "PK\x03\x04 paquet ZIP tronqué");
      auto vue = rendre_sources(table_, p, paires_, fichiers_, fils);
      const std::string racine = p.string();
      std::string vu;
      const auto relatif = [&](std::string t) {
        // Folder paths differ between runs, so they are replaced by a mark before comparison.
        // Searching again from the start ends because the mark does not contain the path.
        for (std::size_t i = t.find(racine); i != std::string::npos; i = t.find(racine)) t.replace(i, racine.size(), "…");
        return t;
      };
      if (!vue) {
        vu = "erreur : " + relatif(vue.error());
      } else {
        for (const auto& f : vue->fichiers) {
          vu += relatif(f.source) + " → " + relatif(f.destination) + " : " + std::to_string(f.rendues) + "\n";
        }
        for (const auto& i : vue->ignores) vu += "ignoré " + i + "\n";
        for (const auto& n : vue->non_rendus) vu += "non rendu " + relatif(n.fichier) + " : " + n.raison + "\n";
        vu += "rendues " + std::to_string(vue->rendues) + "\n";
      }
      std::vector<std::string> noms;
      for (const auto& e : fs::directory_iterator(p)) noms.push_back(e.path().filename().string());
      // directory_iterator gives no guaranteed order; without the sort, equal folders could give
      // different texts.
      std::ranges::sort(noms);
      // The hash stands for the file's bytes. It is compared only within this execution, as
      // std::hash promises no stable value between executions.
      for (const std::string& n : noms) vu += "\n" + n + " " + std::to_string(std::hash<std::string>{}(lire_fichier(p / n)));
      return vu;
    };
    const std::string seul = passer(1);
    // Without this check, two runs failing with the same error would count as equal.
    EXPECT_FALSE(seul.starts_with("erreur : ")) << cas.nom << "\n" << seul;
    // Compares two booleans, so the failing document must be named in the second case and absent
    // from the first.
    EXPECT_EQ(seul.find("non rendu …/3.pptx") != std::string::npos, cas.avec_echec) << cas.nom << "\n" << seul;
    // In byte order, 1.docx takes Contrat.docx, 3.docx _retabli, 5.docx _retabli_2 and
    // Contrat_zozuda.docx _retabli_3. Its presence confirms that the collisions really took place.
    EXPECT_NE(seul.find("Contrat_retabli_3.docx "), std::string::npos) << cas.nom << "\n" << seul;
    EXPECT_EQ(passer(8), seul) << cas.nom;
    EXPECT_EQ(passer(3), seul) << cas.nom;
  }
}

// A number is replaced by the stem of its source, where ".txt" counts as a stem without extension.
// An unlisted number, or "01" with its leading zero, stays as it is. Otherwise a final "_zozuda"
// is removed, underscore included, which is why "zozuda" alone remains.
TEST(StemRendu, NumerosEtSuffixe) {
  const std::vector<FichierNumerote> fichiers = {
      {1, "Contrat.pdf"}, {2, ".txt"}, {4, "a\xff.txt"}, {5, paquet::nom_de_source("lettre\xe9.txt")}};
  // Un nom hors UTF-8 revient sous ses propres octets.
  const std::pair<std::string_view, std::string> cas[] = {
      {"1", "Contrat"}, {"2", ".txt"}, {"3", "3"}, {"01", "01"}, {"4", "a\xff"}, {"5", "lettre\xe9"},
      {"rapport_zozuda", "rapport"}, {"_zozuda", ""}, {"zozuda", "zozuda"}, {"rapport", "rapport"},
  };
  for (const auto& [stem, attendu] : cas) EXPECT_EQ(stem_rendu(stem, fichiers), attendu) << stem;
}

// Existing paths match through their links. Missing ones are compared by component, ignoring
// doubled slashes, "." and a final slash. ".." is not folded: if x were a link, x/../y could lead
// elsewhere than y.
TEST(MemeCible, CanoniqueOuComposants) {
  DossierTemporaire tmp("meme-cible");
  ecrire_fichier(tmp / "a.txt", "a");
  fs::create_symlink(tmp / "a.txt", tmp / "lien.txt");
  EXPECT_TRUE(meme_cible(tmp / "a.txt", tmp / "lien.txt"));
  EXPECT_TRUE(meme_cible(tmp / "a.txt", tmp.chemin() / "." / "a.txt"));
  EXPECT_TRUE(meme_cible("x//y/./z/", "x/y/z"));
  EXPECT_FALSE(meme_cible("x/../y", "y"));
  EXPECT_FALSE(meme_cible(tmp / "a.txt", tmp / "b.txt"));
}

}  // namespace
}  // namespace application::traitement
