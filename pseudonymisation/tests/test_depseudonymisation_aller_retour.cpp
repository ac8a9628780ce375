// Aller et retour : un dossier pseudonymisé, ses paires tirées des cartes,
// puis chaque copie revenue rendue par la façade redonne le texte source à
// l'octet près, en mode réaliste comme en mode jetons ; une copie retouchée
// (phrases déplacées, substitut en capitales, prénom seul, nom ajouté)
// redonne la même retouche faite sur la source. Puis le chemin des fichiers :
// livrable DOCX, relecture, document en clair écrit à côté.
#include <gtest/gtest.h>

#include "depseudonymisation.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "envoi.hpp"
#include "facade.hpp"
#include "test_facade_outils.hpp"
#include "test_remplacement_textes.hpp"

namespace pseudonymisation::depseudonymisation {
namespace {

using namespace essais;
using remplacement::CarteDocument;
using remplacement::EtatSubstitutionDossier;
using remplacement::TexteZozudanymise;

const std::vector<std::string> kSources = {
    "Appeler Jean Dupont au 01 23 45 67 89 ou Marie Lefèvre au 06 11 22 33 44 ; écrire à jean@exemple.fr. Martin "
    "viendra avec la Banque Lambert.",
    "Le 06 11 22 33 44 a changé : c'est le 07 55 44 33 22. Zoé Berthelot et Kerhervé restent, comme "
    "jean@exemple.fr ; Martin et Lefort aussi, IBAN FR76 3000 6000 0112 3456 7890 189.",
};

struct Dossier {
  std::vector<TexteZozudanymise> copies;
  std::vector<PaireReversible> paires;
};

Dossier pseudonymiser(const TableCorrespondance& t) {
  Dossier d;
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  std::vector<CarteDocument> cartes;
  for (const auto& source : kSources) {
    auto r = remplacement::pseudonymiser_avec_frontieres_arbitrees(source, un_segment(source), t, {}, index, {},
                                                                   nullptr, nullptr, etat);
    EXPECT_TRUE(r) << r.error().debogage();
    if (!r) return d;
    cartes.push_back({source, r->remplacements});
    d.copies.push_back(std::move(*r));
  }
  d.paires = remplacement::paires_reversibles_depuis_cartes(std::move(cartes), t);
  return d;
}

std::string rendu_de(const DocumentEnClair& doc) {
  const std::size_t pos = doc.texte.find("\n\n---\n\n");
  EXPECT_NE(pos, std::string::npos);
  return pos == std::string::npos ? std::string() : doc.texte.substr(pos + 7);
}

std::string substitut_de(const TexteZozudanymise& copie, std::string_view code) {
  for (const auto& r : copie.remplacements)
    if (r.code == code) return r.substitut;
  ADD_FAILURE() << "pas de substitut pour " << code;
  return {};
}

std::string remplacer_premier(std::string texte, std::string_view quoi, std::string_view par) {
  const std::size_t pos = texte.find(quoi);
  EXPECT_NE(pos, std::string::npos) << quoi;
  if (pos != std::string::npos) texte.replace(pos, quoi.size(), par);
  return texte;
}

// Les deux phrases autour du premier « . » suivi d'une espace, permutées.
std::string permuter_phrases(const std::string& texte) {
  const std::size_t pos = texte.find(". ");
  EXPECT_NE(pos, std::string::npos);
  return texte.substr(pos + 2) + " " + texte.substr(0, pos + 1);
}

TEST(AllerRetour, ChaqueCopieRedonneSaSource) {
  for (const ModeSubstituts mode : {ModeSubstituts::Realistes, ModeSubstituts::Codes}) {
    SCOPED_TRACE(mode == ModeSubstituts::Codes ? "codes" : "réalistes");
    const TableCorrespondance t = table_essai(mode);
    const Dossier d = pseudonymiser(t);
    ASSERT_EQ(d.copies.size(), kSources.size());
    for (std::size_t k = 0; k < kSources.size(); ++k) {
      ASSERT_NE(d.copies[k].texte, kSources[k]);
      const DocumentEnClair doc = facade::rendre_avec_paires(d.copies[k].texte, t, d.paires);
      EXPECT_EQ(rendu_de(doc), kSources[k]) << d.copies[k].texte;
      EXPECT_GE(doc.rapport.total_rendues(), 5u);
      EXPECT_EQ(doc.rapport.contestees_au_rendu, 1u);
    }
  }
}

TEST(AllerRetour, CopieRetoucheeRedonneLaRetoucheSurLaSource) {
  for (const ModeSubstituts mode : {ModeSubstituts::Realistes, ModeSubstituts::Codes}) {
    const bool codes = mode == ModeSubstituts::Codes;
    SCOPED_TRACE(codes ? "codes" : "réalistes");
    const TableCorrespondance t = table_essai(mode);
    const Dossier d = pseudonymiser(t);
    ASSERT_EQ(d.copies.size(), kSources.size());

    const std::string p1 = substitut_de(d.copies[0], "P1");
    const std::string p2 = substitut_de(d.copies[0], "P2");
    // Le substitut de Jean Dupont récrit dans une autre casse.
    const std::string p1_recrit = codes ? "[personne_1]" : "BASILE CARBONNEL";
    ASSERT_EQ(replier_casse(p1_recrit), replier_casse(p1));

    std::string copie = permuter_phrases(remplacer_premier(d.copies[0].texte, p1, p1_recrit));
    copie += " Signé : " + p2 + ".";
    std::string attendu = permuter_phrases(kSources[0]) + " Signé : Marie Lefèvre.";
    if (!codes) {
      // Un prénom seul : la table le connaît, pas les paires.
      copie += " Basile a relu, Cobalt aussi.";
      attendu += " Jean Dupont a relu, Atelier Boisseau aussi.";
    }
    const DocumentEnClair doc = facade::rendre_avec_paires(copie, t, d.paires);
    EXPECT_EQ(rendu_de(doc), attendu) << copie;
  }
}

TEST(AllerRetour, ParLesFichiers) {
  DossierTemporaire dossier;
  const TableCorrespondance t = table_essai();
  const Dossier d = pseudonymiser(t);
  ASSERT_FALSE(d.copies.empty());
  {
    std::ofstream f(dossier / "source.txt", std::ios::binary);
    f << kSources[0];
  }
  envoi::BordereauEnvoi paquet;
  paquet.texte = d.copies[0].texte;
  std::vector<std::string> substituts;
  for (const auto& r : d.copies[0].remplacements) substituts.push_back(r.substitut);
  auto sortie = sortie_locale::SortieLocale::pour_copie_protegee(dossier / "1.docx", dossier / "source.txt");
  ASSERT_TRUE(sortie.has_value());
  auto ecrit = paquet.ecrire_en_zone_locale_marque(*sortie, substituts);
  ASSERT_TRUE(ecrit.has_value()) << ecrit.error().affichage();

  for (const auto& [nom, format] : {std::pair{"1.docx", modele::FormatSource::docx},
                                    std::pair{"1.md", modele::FormatSource::md}}) {
    SCOPED_TRACE(nom);
    auto revenue = enveloppe::texte_d_une_copie(lire_fichier(dossier / nom), format);
    ASSERT_TRUE(revenue.has_value()) << revenue.error().affichage();
    const DocumentEnClair doc = facade::rendre_avec_paires(*revenue, t, d.paires);
    EXPECT_EQ(rendu_de(doc), kSources[0]);

    const std::string nom_rendu = std::string("rendu-") + (format == modele::FormatSource::md ? "md" : "docx") + ".txt";
    auto cible = sortie_locale::SortieLocale::pour_copie_protegee(dossier / nom_rendu, dossier / nom);
    ASSERT_TRUE(cible.has_value());
    ASSERT_TRUE(doc.ecrire(*cible).has_value());
    EXPECT_EQ(lire_fichier(dossier / nom_rendu), doc.texte);
    // Une seconde écriture au même endroit est refusée, le premier reste.
    EXPECT_FALSE(doc.ecrire(*cible).has_value());
    EXPECT_EQ(lire_fichier(dossier / nom_rendu), doc.texte);
  }
}

}  // namespace
}  // namespace pseudonymisation::depseudonymisation
