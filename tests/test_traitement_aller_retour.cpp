// Aller et retour sur le vrai moteur : un dossier de deux sources
// pseudonymisé par les appels directs du moteur, ses listes écrites ici, ses
// copies rendues à leurs textes sources ; un traitement plus ancien, d'un
// autre dossier, resté dans le dépôt, ne prête aucune paire.
#include <gtest/gtest.h>

#include "depot.hpp"
#include "langue.hpp"
#include "paquet.hpp"
#include "pseudonymisation/src/enveloppe/copie_retournee.hpp"
#include "pseudonymisation/src/facade.hpp"
#include "pseudonymisation/src/saisie.hpp"
#include "pseudonymisation/tests/test_facade_outils.hpp"
#include "soutien/dossier_temporaire.hpp"
#include "traitement/restitution.hpp"
#include "traitement/sources.hpp"

namespace application::traitement {
namespace {

namespace facade = pseudonymisation::facade;
namespace modele = pseudonymisation::modele;
using essais::DossierTemporaire;
using essais::ecrire_fichier;
using essais::lire_fichier;

constexpr std::string_view kPhrase = "une phrase de restitution assez longue";

constexpr std::string_view kSaisie = R"(| code | catégorie | formes | genre | secteur |
|------|-----------|--------|-------|---------|
| P1 | personne | Hélène Marchetti / Marchetti | f | |
| P2 | personne | Jean-Baptiste Lefort / Lefort | m | |
| O1 | organisation | Transports Garnier | | transport |
)";

// Order matters: the test expects Contrat.txt under number 1 and Note.md under number 2, and
// compares the restored texts with entries 0 and 1. The telephone number and the mail address are
// not in kSaisie, so the engine has to find them by itself.
const std::pair<std::string_view, std::string_view> kSources[] = {
    {"Contrat.txt",
     "Entre Transports Garnier, représentée par Hélène Marchetti, et Jean-Baptiste Lefort, il est convenu ce qui "
     "suit. Madame Marchetti joindra Monsieur Lefort au 06 12 34 56 78 avant la livraison."},
    {"Note.md",
     "# Note de suivi\n\nLefort a rappelé le 06 12 34 56 78 ; il écrit aussi à jb.lefort@exemple.fr pour la "
     "facture de Transports Garnier."},
};

// One depot and one validated table serve the whole test. Both dossiers go through them, so the
// traces of the older dossier lie in the same depot when the second one is restored.
class AllerRetour : public ::testing::Test {
 protected:
  void SetUp() override {
    ::essais::installer_cle_essai();
    auto ouvert = depot::ouvrir(tmp_ / "depot");
    ASSERT_TRUE(ouvert) << ouvert.error();
    depot_ = std::move(ouvert->depot);
    auto saisies = pseudonymisation::saisie::lire_table_saisie(kSaisie);
    ASSERT_TRUE(saisies) << saisies.error();
    pseudonymisation::Muette muette;
    auto preparee = facade::preparer_table("dossier-local", *saisies, modele::ModeSubstituts::Realistes,
                                           tmp_ / "session.chiffree", muette);
    ASSERT_TRUE(preparee) << preparee.error().affichage();
    auto validee = facade::TablePreparee::attester_relecture(std::move(*preparee), "2026-03-12T09:30:00+00:00", muette);
    ASSERT_TRUE(validee) << validee.error().erreur.affichage();
    // A validated table exists once the review is attested, hence an optional filled last. When an
    // ASSERT fails in SetUp, gtest skips the test body, so traiter does not dereference an empty
    // optional.
    table_.emplace(std::move(*validee));
  }

  // Comme un lot : numéro, liste écrite, texte sortant et copie, paires.
  void traiter(const fs::path& choisi) {
    auto sources = lister_sources(choisi);
    ASSERT_TRUE(sources) << sources.error();
    const fs::path table_paquet = paquet::dossier_paquet(choisi) / "table.chiffree";
    ASSERT_TRUE(paquet::ecrire_table_paquet(table_paquet, table_->table(), kPhrase));
    auto etat = paquet::etat_substitution_du_paquet(table_paquet, table_->table(), kPhrase);
    ASSERT_TRUE(etat) << etat.error();
    pseudonymisation::envoi::ContexteEnvoi contexte;
    // The context holds a pointer to etat, which must outlive the loop. The sources of a dossier
    // share this one state instead of starting afresh.
    contexte.etat_dossier = &*etat;
    pseudonymisation::Muette muette;
    for (const fs::path& source : sources->sources) {
      auto fichiers = paquet::lire_fichiers_paquet(table_paquet, kPhrase);
      ASSERT_TRUE(fichiers) << fichiers.error();
      // Gives back the number and the completed list. That list is saved before the engine runs,
      // so the next pass reads it and goes on from there: 1 for the first source, 2 for the
      // second.
      auto numero = paquet::attribuer_indice(std::move(*fichiers), langue::nom_fichier(source));
      ASSERT_TRUE(numero);
      ASSERT_TRUE(paquet::ecrire_fichiers_paquet(table_paquet, numero->second, kPhrase));

      auto lu = langue::extraire_si_francais(source);
      ASSERT_TRUE(lu) << lu.error();
      auto ingere = depot_->ingerer_document(source.string(), std::nullopt,
                                             std::get<modele::ExtraitSegmente>(std::move(*lu)));
      ASSERT_TRUE(ingere) << ingere.error().affichage();
      auto bordereau =
          facade::traiter_arbitre(*depot_, *table_, ingere->document.id, "poste-local", contexte, muette);
      ASSERT_TRUE(bordereau) << bordereau.error().erreur.affichage();
      const fs::path copie = destination_copie_dans_paquet(choisi, numero->first);
      auto sortie = pseudonymisation::sortie_locale::SortieLocale::pour_copie_protegee(copie, source);
      ASSERT_TRUE(sortie) << sortie.error();
      ASSERT_TRUE(bordereau->ecrire_en_zone_locale_marque(*sortie, {}));

      auto gardees = paquet::lire_paires_paquet(table_paquet, kPhrase);
      ASSERT_TRUE(gardees) << gardees.error();
      // The pairs already in the packet go into the merge with those of the current source;
      // writing the new ones alone would drop what the earlier passes stored.
      const auto fusion = paquet::fusionner_paires(
          *gardees, paquet::paires_du_paquet(*depot_, table_->table(), table_paquet.parent_path(), numero->second));
      ASSERT_TRUE(paquet::ecrire_paires_paquet(table_paquet, fusion, kPhrase));
    }
  }

  // Declared first, so destroyed last: the depot and the table are released before the directory
  // that holds their files.
  DossierTemporaire tmp_{"aller-retour"};
  std::unique_ptr<depot::DepotFichiers> depot_;
  std::optional<facade::TableValidee> table_;
};

// Le texte rétabli, sans le bandeau ni le rapport.
std::string texte_rendu(const fs::path& p, modele::FormatSource format) {
  const std::string texte = *pseudonymisation::enveloppe::texte_d_une_copie(lire_fichier(p), format);
  // Cuts at the first "---" and gives the text back whole when there is none. With "abc---def",
  // find returns 3 and substr(6) leaves "def".
  const std::size_t separateur = texte.find("---");
  return separateur == std::string::npos ? texte : texte.substr(separateur + 3);
}

// Layout may change between a source and its restored copy, so spaces, line feeds, tabs and
// heading marks are left out of the comparison: "# Note de suivi" becomes "Notedesuivi". Working
// byte by byte keeps accents whole, since no byte of a multibyte UTF-8 character equals one of
// these ASCII signs.
std::string sans_blancs(std::string_view texte) {
  std::string s;
  for (char c : texte) {
    if (c != ' ' && c != '\n' && c != '\t' && c != '#') s += c;
  }
  return s;
}

TEST_F(AllerRetour, UnDossierRevientASesTextesSourcesSansRienEmprunterAuxAutres) {
  // Un traitement plus ancien, d'un autre dossier, avec un autre numéro.
  fs::create_directories(tmp_ / "ancien");
  // The same person as in the new dossier, but another telephone number: that number is what tells
  // the pairs of the two dossiers apart.
  ecrire_fichier(tmp_ / "ancien/Vieux.txt",
                 "Ancienne affaire : Hélène Marchetti appelait alors le 07 98 76 54 32 depuis son bureau de "
                 "Lyon, chaque lundi matin, pour le suivi du chantier.");
  traiter(tmp_ / "ancien");
  const fs::path table_ancien = tmp_ / "ancien/ancien_fichiers_zozuda/table.chiffree";
  auto paires_anciennes = paquet::lire_paires_paquet(table_ancien, kPhrase);
  ASSERT_TRUE(paires_anciennes) << paires_anciennes.error();
  const auto telephone_ancien = std::ranges::find(*paires_anciennes, std::string("tel"), &paquet::Paire::code);
  // Guards the iterator, which is dereferenced down to the end of the test.
  ASSERT_NE(telephone_ancien, paires_anciennes->end());

  const fs::path dossier = tmp_ / "affaire";
  fs::create_directories(dossier);
  for (const auto& [nom, texte] : kSources) ecrire_fichier(dossier / nom, texte);
  traiter(dossier);
  const fs::path copies = dossier / "affaire_fichiers_zozuda";
  const fs::path table_paquet = copies / "table.chiffree";
  // Compares the expected itself with the list, so a failed read fails here as well as a wrong
  // numbering.
  EXPECT_EQ(paquet::lire_fichiers_paquet(table_paquet, kPhrase),
            (std::vector<paquet::FichierNumerote>{{1, "Contrat.txt"}, {2, "Note.md"}}));
  auto ecrites = paquet::lire_paires_paquet(table_paquet, kPhrase);
  ASSERT_TRUE(ecrites) << ecrites.error();
  for (const paquet::Paire& p : *ecrites) {
    EXPECT_NE(p.reel, telephone_ancien->reel) << "paire d'un autre dossier";
  }

  // La copie revenue porte aussi le faux numéro de l'ancienne affaire : il
  // n'est pas de ce dossier, il reste tel quel.
  const std::string copie = lire_fichier(copies / "1.md");
  // The markdown copy alone receives the foreign number. The Word copy stays as written, which is
  // why the exact comparison below reads the docx files.
  ecrire_fichier(copies / "1.md", copie + "\n\nRappel : " + telephone_ancien->substitut + ".\n");

  auto lue = paquet::lire_table_paquet(table_paquet, kPhrase);
  ASSERT_TRUE(lue) << lue.error();
  // Restoring starts from the table read back from the packet, not from table_, so what was
  // written to disk has to be enough.
  auto table = facade::TableValidee::depuis_table_chargee(std::move(*lue));
  ASSERT_TRUE(table);
  auto fichiers = paquet::lire_fichiers_paquet(table_paquet, kPhrase);
  // The depot passed here also knows the older dossier; the pairs chosen must leave its telephone
  // number out.
  const auto paires = paires_pour_rendre(*depot_, table->table(), table_paquet, *ecrites, *fichiers);
  auto vue = rendre_sources(*table, copies, paires, *fichiers);
  ASSERT_TRUE(vue) << vue.error();
  // Two sources, each with a Word copy and a markdown twin, make four restored files.
  ASSERT_EQ(vue->fichiers.size(), 4u);
  EXPECT_GT(vue->rendues, 8u);

  const std::string contrat = texte_rendu(copies / "Contrat.docx", modele::FormatSource::docx);
  const std::string note = texte_rendu(copies / "Note.docx", modele::FormatSource::docx);
  EXPECT_EQ(sans_blancs(contrat), sans_blancs(kSources[0].second)) << contrat;
  EXPECT_EQ(sans_blancs(note), sans_blancs(kSources[1].second)) << note;
  const std::string contrat_md = texte_rendu(copies / "Contrat.md", modele::FormatSource::md);
  // The foreign substitute is still there and the real number behind it does not appear: nothing
  // was borrowed from the older dossier.
  EXPECT_NE(contrat_md.find(telephone_ancien->substitut), std::string::npos);
  EXPECT_EQ(contrat_md.find(telephone_ancien->reel), std::string::npos) << contrat_md;
}

}  // namespace
}  // namespace application::traitement
