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

struct CopiesEtCartes {
  std::vector<TexteZozudanymise> copies;
  std::vector<CarteDocument> cartes;
};

// Les sources pseudonymisées l'une après l'autre sur un même état de
// dossier ; s'arrête à la première qui échoue.
CopiesEtCartes copier(const TableCorrespondance& t, const std::vector<std::string>& sources) {
  CopiesEtCartes c;
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(t);
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  for (const auto& source : sources) {
    auto r = remplacement::pseudonymiser_avec_frontieres_arbitrees(source, un_segment(source), t, {}, index, {},
                                                                   nullptr, nullptr, etat);
    EXPECT_TRUE(r) << r.error().debogage();
    if (!r) break;
    c.cartes.push_back({source, r->remplacements});
    c.copies.push_back(std::move(*r));
  }
  return c;
}

Dossier pseudonymiser(const TableCorrespondance& t) {
  auto [copies, cartes] = copier(t, kSources);
  Dossier d{std::move(copies), {}};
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
    // Des capitales que la copie n'avait pas : le réel en capitales.
    std::string attendu =
        permuter_phrases(codes ? kSources[0] : remplacer_premier(kSources[0], "Jean Dupont", "JEAN DUPONT")) +
        " Signé : Marie Lefèvre.";
    if (!codes) {
      // Un prénom seul : la table le connaît, pas les paires ; il rend le
      // prénom seul.
      copie += " Basile a relu, Cobalt aussi.";
      attendu += " Jean a relu, Atelier Boisseau aussi.";
    }
    const DocumentEnClair doc = facade::rendre_avec_paires(copie, t, d.paires);
    EXPECT_EQ(rendu_de(doc), attendu) << copie;
  }
}

// Un identifiant replié sur deux lignes, pour chaque espèce de numéro : une
// fin de ligne, une fin de ligne et l'indentation, une fin de ligne dans un
// groupe, deux fins de ligne (alors deux morceaux, rien d'un tenant). La
// copie garde son repli, n'a rien du numéro réel, et se rend à l'octet près,
// même quand la relecture a changé le repli en ligne blanche (copie Word).
TEST(AllerRetour, IdentifiantsRepliesRendusALOctetPres) {
  struct Cas {
    const char* espece;
    const char* un_repli;
    const char* indente;
    const char* dans_un_groupe;
    const char* deux_replis;
  };
  const Cas cas[] = {
      {"téléphone", "04 78 42\n17 93", "04 78 42\n    17 93", "04 78 4\n2 17 93", "04 78 42 17\n\n93"},
      {"IBAN", "FR14 2004 1010\n0505 0001 3M02 606", "FR14 2004 1010\n\t0505 0001 3M02 606",
       "FR14 2004 10\n10 0505 0001 3M02 606", "FR14 2004 1010\n\n0505 0001 3M02 606"},
      {"SIRET", "443 061 841\n00047", "443 061 841\n  00047", "443 061 84\n1 00047", "443 061 8\n\n41 00047"},
      {"NIR", "2 85 07 75 112\n345 11", "2 85 07 75 112\n   345 11", "2 85 07 75 11\n2 345 11",
       "2 85 07 75 112\n\n345 11"},
      {"TVA", "FR 44 732 829\n320", "FR 44\n      732 829 320", "FR 44 732 82\n9 320", "FR 44 732\n\n829 320"},
  };
  const auto compact = [](std::string_view s) {
    std::string c;
    for (char x : s)
      if (x >= '0' && x <= '9') c.push_back(x);
    return c;
  };
  for (const ModeSubstituts mode : {ModeSubstituts::Realistes, ModeSubstituts::Codes}) {
    const TableCorrespondance t = table_essai(mode);
    const scan::IndexScan index = scan::IndexScan::depuis_table(t);
    for (const Cas& c : cas) {
      for (const char* disposition : {c.un_repli, c.indente, c.dans_un_groupe, c.deux_replis}) {
        SCOPED_TRACE(std::string(c.espece) + " « " + disposition + " »" + (mode == ModeSubstituts::Codes ? " (codes)" : ""));
        const bool deux = disposition == c.deux_replis;
        const std::string source = std::string("Réglé par Jean Dupont, réf. ") + disposition + " ; fin.";
        auto r = remplacement::pseudonymiser_avec_frontieres_arbitrees(source, un_segment(source), t, {}, index, {},
                                                                       nullptr, nullptr);
        ASSERT_TRUE(r) << r.error().debogage();
        if (deux) {
          // Deux paragraphes : pas un identifiant, le second morceau reste.
          EXPECT_NE(r->texte.find(std::string_view(disposition).substr(std::string_view(disposition).rfind('\n') + 1)),
                    std::string::npos) << r->texte;
        } else {
          EXPECT_EQ(compact(r->texte).find(compact(disposition)), std::string::npos) << r->texte;
          if (mode == ModeSubstituts::Realistes) {
            EXPECT_EQ(std::ranges::count(r->texte, '\n'), std::ranges::count(source, '\n')) << r->texte;
          }
        }
        const auto paires = remplacement::paires_reversibles_depuis_cartes({{source, r->remplacements}}, t);
        EXPECT_EQ(rendu_de(facade::rendre_avec_paires(r->texte, t, paires)), source) << r->texte;
        if (!deux && mode == ModeSubstituts::Realistes) {
          // Relue d'une copie Word, chaque ligne est un paragraphe.
          std::string relue;
          for (char x : r->texte) relue += x == '\n' ? std::string("\n\n") : std::string(1, x);
          std::string attendu;
          for (char x : source) attendu += x == '\n' ? std::string("\n\n") : std::string(1, x);
          EXPECT_EQ(rendu_de(facade::rendre_avec_paires(relue, t, paires)), attendu) << relue;
        }
      }
    }
  }
}

// Une identité écrite de deux façons dans le dossier, sous un même
// substitut (deux copies faites chacune à part, ou par une version qui ne
// les distinguait pas) : avec les paires de son propre document d'abord,
// chaque copie reprend l'écriture de sa source ; avec celles du dossier
// seules, la première écriture du dossier l'emporte. Copiées dans un même
// état du dossier, les deux écritures ont chacune leur substitut.
TEST(AllerRetour, LesPairesDuDocumentPassentAvantCellesDuDossier) {
  TableCorrespondance t = table_essai();
  for (auto& e : t.entrees) {
    if (e.code == "O1") e.formes_reelles.push_back("Lambert Finance");
  }
  const std::vector<std::string> sources = {"La Banque Lambert a payé Jean Dupont.",
                                            "Lambert Finance a payé Jean Dupont."};
  {
    auto [ensemble, _] = copier(t, sources);
    ASSERT_EQ(ensemble.size(), sources.size());
    EXPECT_NE(substitut_de(ensemble[0], "O1"), substitut_de(ensemble[1], "O1"));
  }
  auto [copies, cartes] = copier(t, {sources[0]});
  auto [seconde, carte_seconde] = copier(t, {sources[1]});
  ASSERT_EQ(copies.size(), 1u);
  ASSERT_EQ(seconde.size(), 1u);
  copies.push_back(std::move(seconde.front()));
  cartes.push_back(std::move(carte_seconde.front()));
  ASSERT_EQ(substitut_de(copies[0], "O1"), substitut_de(copies[1], "O1"));
  const auto du_dossier = remplacement::paires_reversibles_depuis_cartes(cartes, t);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    const auto du_document = remplacement::paires_reversibles_depuis_cartes({cartes[k]}, t);
    EXPECT_EQ(rendu_de(facade::rendre_avec_paires(copies[k].texte, t, du_document, du_dossier)), sources[k]);
  }
  EXPECT_EQ(rendu_de(facade::rendre_avec_paires(copies[1].texte, t, du_dossier)),
            "Banque Lambert a payé Jean Dupont.");
}

// Une personne que l'utilisateur écrit aussi avec sa civilité (« Madame
// Lefèvre ») : son prénom seul reçoit le faux prénom, pas le faux nom entier,
// et chaque copie, rendue avec les paires de son document d'abord, redonne sa
// source — même là où le dossier a remplacé sous le même substitut un autre
// texte qui est, lui, une forme de l'identité.
TEST(AllerRetour, CiviliteDansLesEcrituresEtPairesDuDocumentPrioritaires) {
  TableCorrespondance t = table_de({avec(personne("P1", {"Geneviève Lefèvre", "Madame Lefèvre"}),
                                         faux_personne("Mireille", "Marcheteau")),
                                    avec(personne("P2", {"Karim Benali"}), faux_personne("Thibaut", "Delatour"))},
                                   ModeSubstituts::Realistes);
  const std::vector<std::string> sources = {
      "Madame Geneviève Lefèvre a reçu l'acte. Geneviève reste joignable en fin de journée.",
      "Geneviève Lefèvre a signé avec Karim Benali.",
      "Le dossier avance. Madame Geneviève Lefèvre a transmis les relevés.",
  };
  auto [copies, cartes] = copier(t, sources);
  ASSERT_EQ(copies.size(), sources.size());
  EXPECT_NE(copies[0].texte.find("Mireille reste joignable"), std::string::npos) << copies[0].texte;
  const auto du_dossier = remplacement::paires_reversibles_depuis_cartes(cartes, t);
  for (std::size_t k = 0; k < sources.size(); ++k) {
    SCOPED_TRACE(copies[k].texte);
    const auto du_document = remplacement::paires_reversibles_depuis_cartes({cartes[k]}, t);
    const DocumentEnClair doc = facade::rendre_avec_paires(copies[k].texte, t, du_document, du_dossier);
    EXPECT_EQ(rendu_de(doc), sources[k]);
    EXPECT_EQ(doc.rapport.occurrences_a_plusieurs_reels, 0u);
  }
}

// Un dossier repris document après document ne garde que ses paires
// distinctes : les mêmes, dans le même ordre, que celles que le rendu tire
// de toutes les paires, et chaque copie se rend à l'octet près pareil.
TEST(AllerRetour, PairesDistinctesRecueilliesDocumentApresDocument) {
  for (const ModeSubstituts mode : {ModeSubstituts::Realistes, ModeSubstituts::Codes}) {
    SCOPED_TRACE(mode == ModeSubstituts::Codes ? "codes" : "réalistes");
    const TableCorrespondance t = table_essai(mode);
    std::vector<std::string> sources = kSources;
    sources.insert(sources.end(), kSources.begin(), kSources.end());
    auto [copies, cartes] = copier(t, sources);
    ASSERT_EQ(copies.size(), sources.size());
    const auto toutes = remplacement::paires_reversibles_depuis_cartes(cartes, t);
    remplacement::RejeuPaires rejeu(t);
    remplacement::PairesDistinctes distinctes;
    for (const CarteDocument& carte : cartes) distinctes.ajouter(rejeu.ajouter(carte));
    EXPECT_EQ(distinctes.recues(), toutes.size());
    EXPECT_LT(distinctes.distinctes().size(), toutes.size());
    const RenduDuDossier de_toutes(t, toutes);
    EXPECT_EQ(distinctes.distinctes(), de_toutes.paires_distinctes());
    const RenduDuDossier des_distinctes(t, distinctes.distinctes());
    for (std::size_t k = 0; k < sources.size(); ++k) {
      const DocumentEnClair doc = des_distinctes.rendre(copies[k].texte);
      EXPECT_EQ(doc.texte, de_toutes.rendre(copies[k].texte).texte);
      EXPECT_EQ(rendu_de(doc), sources[k]);
    }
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
    // Un texte brut : le bandeau sans les astérisques du Markdown.
    const std::string attendu = doc.octets(modele::FormatSource::txt).value();
    EXPECT_EQ(attendu.find("**"), std::string::npos);
    EXPECT_EQ(lire_fichier(dossier / nom_rendu), attendu);
    // Une seconde écriture au même endroit est refusée, le premier reste.
    EXPECT_FALSE(doc.ecrire(*cible).has_value());
    EXPECT_EQ(lire_fichier(dossier / nom_rendu), attendu);
  }
}

}  // namespace
}  // namespace pseudonymisation::depseudonymisation
