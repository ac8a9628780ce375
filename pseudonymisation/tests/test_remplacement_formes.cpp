// La forme écrite d'une mention passe à son substitut : capitales, nom de
// famille en tête, initiales, sigle, accents omis ; une mention coupée par
// une fin de ligne reçoit un seul substitut, coupé au même endroit ; le
// courriel d'une personne suit son faux nom. Puis le retour : chaque forme
// réelle revient telle que la source l'écrivait.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "depseudonymisation.hpp"
#include "correspondance/noms_partages.hpp"
#include "gazetteer/normalisation.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "test_remplacement_textes.hpp"

namespace pseudonymisation::remplacement {
namespace {

using namespace essais;

TableCorrespondance table_formes() {
  return table_de({
      avec(personne("P1", {"Paul Durand", "Durand"}), faux_personne("Lucas", "Martin")),
      avec(personne("P2", {"Hélène Dupré"}), faux_personne("Amélie", "Géraud")),
      avec(personne("P3", {"Jean-Baptiste Morel"}), faux_personne("Jean-Marc", "Lebrun")),
      avec(organisation("O1", {"Société Générale des Eaux", "SGE"}), faux_organisation("Lorialis", "Technologies")),
      avec(organisation("O2", {"Crédit Régional"}), faux_organisation("Émeraude", "Conseil")),
      avec(organisation("O3", {"SARL Menuiserie Lorrain", "Menuiserie Lorrain"}), faux_organisation("Cobalt", "Studio")),
      // Un prénom composé, et ses initiales parmi les formes de la liste.
      avec(personne("P4", {"Marc-Antoine Lefèvre", "Lefèvre", "M.-A. Lefèvre"}), faux_personne("Clément", "Sarzeau")),
      avec(organisation("O4", {"Boulangerie Lefèvre Frères"}), faux_organisation("Lumeris", "Partenaires")),
      // Un prénom dont l'initiale s'écrit comme une particule (« D. », « d' »).
      avec(personne("P5", {"David Prévot"}), faux_personne("Léon", "Valadier")),
  });
}

const EntreeCorrespondance& entree(const TableCorrespondance& t, std::string_view code) {
  return *std::ranges::find(t.entrees, code, &EntreeCorrespondance::code);
}

// Chaque ligne : la surface d'une mention et le substitut qu'elle reçoit. Les
// premières, écrites comme le faux nom l'est, le reçoivent tel quel.
TEST(FormesEcrites, LeSubstitutDUnePersonnePrendLaFormeDeSaMention) {
  const TableCorrespondance t = table_formes();
  const struct {
    const char* code;
    const char* surface;
    const char* attendu;
  } cas[] = {
      {"P1", "Paul Durand", "Lucas Martin"},
      {"P1", "Durand", "Martin"},
      {"P1", "Paul", "Lucas"},
      {"P2", "Hélène Dupré", "Amélie Géraud"},
      // capitales, entières ou du seul nom de famille
      {"P1", "PAUL DURAND", "LUCAS MARTIN"},
      {"P1", "DURAND", "MARTIN"},
      {"P2", "DUPRÉ", "GÉRAUD"},
      // le nom de famille en tête, comme dans un registre
      {"P1", "DURAND Paul", "MARTIN Lucas"},
      {"P1", "Durand Paul", "Martin Lucas"},
      // accents omis par la source : omis dans le substitut
      {"P2", "Helene Dupre", "Amelie Geraud"},
      {"P2", "Dupre", "Geraud"},
      {"P2", "DUPRE Helene", "GERAUD Amelie"},
      {"P2", "Helene Dupré", "Amelie Géraud"},
      // initiales, seules ou devant le nom, liées comme celles de la source
      {"P1", "P. Durand", "L. Martin"},
      {"P3", "J.-B. Morel", "J.-M. Lebrun"},
      {"P3", "J.B. Morel", "J.M. Lebrun"},
      {"P3", "MOREL J.-B.", "LEBRUN J.-M."},
      {"P3", "J.-B.", "J.-M."},
      {"P5", "D. Prévot", "L. Valadier"},
      {"P5", "D. Prevot", "L. Valadier"},
      {"P5", "PRÉVOT D.", "VALADIER L."},
      // la forme d'initiales de la liste ne tient pas lieu du prénom
      {"P4", "Marc-Antoine Lefèvre", "Clément Sarzeau"},
      {"P4", "Marc-Antoine", "Clément"},
      {"P4", "LEFÈVRE Marc-Antoine", "SARZEAU Clément"},
      {"P4", "M.-A. Lefèvre", "C.-M. Sarzeau"},
      {"P4", "Lefèvre", "Sarzeau"},
      // une civilité prise dans la mention reste telle qu'écrite
      {"P1", "M. Durand", "M. Martin"},
      {"P1", "M. DURAND Paul", "M. MARTIN Lucas"},
      {"P2", "Mme  Dupré", "Mme  Géraud"},
      {"P2", "Madame Hélène Dupré", "Madame Amélie Géraud"},
  };
  for (const auto& c : cas) {
    const EntreeCorrespondance& e = entree(t, c.code);
    const auto& p = std::get<Zozudanyme::Personne>(e.pseudonyme->valeur);
    EXPECT_EQ(substitut_de_personne(e, p, sous_forme_personne(e, c.surface), c.surface), c.attendu) << c.surface;
    // Le substitut forcé d'une identité confirmée suit la même forme.
    EXPECT_EQ(substitut_force(e, c.surface), c.attendu) << c.surface;
  }
}

TEST(FormesEcrites, LeSubstitutDUneOrganisationPrendLaFormeDeSaMention) {
  const TableCorrespondance t = table_formes();
  const struct {
    const char* code;
    const char* surface;
    bool partielle;
    const char* attendu;
  } cas[] = {
      {"O1", "Société Générale des Eaux", false, "Lorialis Technologies"},
      {"O1", "Générale des Eaux", true, "Lorialis"},
      // le sigle : celui du faux nom, pointé comme la source
      {"O1", "SGE", false, "LRT"},
      {"O1", "S.G.E.", false, "L.R.T."},
      // capitales
      {"O1", "SOCIÉTÉ GÉNÉRALE DES EAUX", false, "LORIALIS TECHNOLOGIES"},
      {"O3", "MENUISERIE", true, "COBALT"},
      // accents omis
      {"O2", "Credit Regional", false, "Emeraude Conseil"},
      {"O2", "Crédit Régional", false, "Émeraude Conseil"},
  };
  for (const auto& c : cas) {
    const EntreeCorrespondance& e = entree(t, c.code);
    const auto& o = std::get<Zozudanyme::Organisation>(e.pseudonyme->valeur);
    EXPECT_EQ(substitut_d_organisation(e, *e.pseudonyme, c.partielle ? o.racine : e.pseudonyme->complet(), c.surface),
              c.attendu)
        << c.surface;
  }
}

struct CasTexte {
  const char* nom;
  std::string texte;
  std::string pseudonymise;
};

// Le texte entier : chaque mention trouvée reçoit la forme de sa surface ;
// une mention coupée par une fin de ligne n'a qu'un substitut, coupé où la
// source l'était ; le courriel d'une personne est fait de son faux nom.
TEST(FormesEcrites, TexteEntierPuisRetourALaSource) {
  const TableCorrespondance t = table_formes();
  const CasTexte cas[] = {
      {"registre", "DURAND Paul (3 mars) ; PAUL DURAND (4 mars) ; Durand Paul (5 mars).",
       "MARTIN Lucas (3 mars) ; LUCAS MARTIN (4 mars) ; Martin Lucas (5 mars)."},
      {"sigle", "La Société Générale des Eaux (SGE) écrit : la SGE paiera.",
       "La Lorialis Technologies (LRT) écrit : la LRT paiera."},
      {"accents", "Hélène Dupré (ou Helene Dupre, ou DUPRÉ).", "Amélie Géraud (ou Amelie Geraud, ou GÉRAUD)."},
      {"coupures", "Signé : Paul\nDurand, pour la SARL\nMenuiserie Lorrain.",
       "Signé : Lucas\nMartin, pour la Cobalt\nStudio."},
      // Un nom coupé qui contient celui d'une personne de la liste : un seul
      // substitut, coupé comme la source ; la coupure forcée d'un Markdown
      // (« \⏎ ») passe avec sa ligne.
      {"coupure_autour_d_un_nom", "La Boulangerie Lefèvre\nFrères de M. Lefèvre, la Boulangerie Lefèvre\\\nFrères.",
       "La Lumeris\nPartenaires de M. Sarzeau, la Lumeris\\\nPartenaires."},
      // Tout en minuscules, dans un nom de fichier : le substitut aussi,
      // distinct de celui de la même forme capitalisée.
      {"minuscules", "Pièce courrier_durand : Durand viendra, durand aussi.",
       "Pièce courrier_martin : Martin viendra, martin aussi."},
      // Une forme réelle contenue dans une plus longue de la même
      // organisation : la racine seule, pour deux substituts distincts.
      {"emboitees", "La SARL Menuiserie Lorrain, dite Menuiserie Lorrain.", "La Cobalt Studio, dite Cobalt."},
      {"courriels",
       "Écrire à paul.durand@cabinet.fr, p.durand@cabinet.fr, durand.paul@cabinet.fr ou "
       "helene.dupre@cabinet.fr ; p_durand@autre.fr aussi.",
       "Écrire à lucas.martin@example.org, l.martin@example.org, martin.lucas@example.org ou "
       "amelie.geraud@example.org ; l_martin@example.org aussi."},
  };
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  for (const auto& c : cas) {
    auto r = pseudonymiser_avec_frontieres_arbitrees(c.texte, un_segment(c.texte), t, {}, index, {}, nullptr, nullptr);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    EXPECT_EQ(r->texte, c.pseudonymise) << c.nom;
    // Le retour de la copie telle quelle redonne la source : rendue avec
    // les paires de son document, comme la restitution le fait.
    const auto paires = paires_reversibles_depuis_cartes({{c.texte, r->remplacements}}, t);
    const auto clair = depseudonymisation::RenduDuDossier(t, paires).rendre(r->texte, paires);
    EXPECT_EQ(clair.texte.substr(clair.texte.rfind("---\n\n") + 5), c.texte) << c.nom;
  }
}

// Les segments d'un texte : ses paragraphes, séparés par une ligne blanche.
std::vector<Frontiere> par_paragraphes(const std::string& texte) {
  std::vector<Frontiere> frontieres;
  std::uint64_t debut = 0;
  std::uint64_t position = 0;
  for (std::size_t i = 0; i < texte.size();) {
    if (texte.compare(i, 2, "\n\n") == 0) {
      frontieres.push_back({debut, position});
      i += 2;
      position += 2;
      debut = position;
      continue;
    }
    if ((static_cast<unsigned char>(texte[i]) & 0xC0) != 0x80) ++position;
    ++i;
  }
  frontieres.push_back({debut, position});
  return frontieres;
}

// Les mots qu'un substitut de nom peut écrire : ceux des faux noms de la
// table, des viviers, des mots de secteur, des particules et des
// civilités ; jamais un mot à la lettre doublée ou ajoutée, qu'un lecteur
// prendrait pour une faute. En forme de clé, coupés aux traits d'union et
// aux apostrophes.
std::vector<std::string> mots_de(std::string_view texte) {
  std::string cle = gazetteer::normaliser_agressif(texte);
  std::ranges::replace(cle, '-', ' ');
  std::ranges::replace(cle, '\'', ' ');
  std::vector<std::string> mots;
  for (std::string_view m : correspondance::mots_normalises(cle)) mots.emplace_back(m);
  return mots;
}

std::set<std::string> mots_realistes(const TableCorrespondance& t) {
  std::set<std::string> mots = {"de", "d", "du", "m", "mme", "madame", "monsieur"};
  const correspondance::Pools& v = correspondance::pools();
  for (const auto* liste : {&v.prenoms_tous, &v.patronymes, &v.organisations, &v.secteurs}) {
    for (const auto& m : *liste) mots.insert(m.normalise);
  }
  for (const auto& e : t.entrees) {
    if (!e.pseudonyme) continue;
    for (std::string& m : mots_de(e.pseudonyme->complet())) mots.insert(std::move(m));
  }
  return mots;
}

// Le texte reçoit ce qu'on attend ; chaque substitut y tient lieu d'une
// seule surface, n'écrit que des mots réalistes, et le rendu de la copie
// telle quelle redonne le texte.
void un_substitut_par_surface(const TableCorrespondance& t, const scan::IndexScan& index, const char* nom,
                              const std::string& texte, const std::vector<Frontiere>& frontieres,
                              const std::string& attendu) {
  auto r = pseudonymiser_avec_frontieres_arbitrees(texte, frontieres, t, {}, index, {}, nullptr, nullptr);
  ASSERT_TRUE(r) << nom << " : " << r.error().affichage();
  EXPECT_EQ(r->texte, attendu) << nom;
  const auto paires = paires_reversibles_depuis_cartes({{texte, r->remplacements}}, t);
  std::map<std::string, std::set<std::string>> reels;
  for (const auto& p : paires) reels[p.substitut].insert(p.reel);
  for (const auto& [substitut, surfaces] : reels) EXPECT_EQ(surfaces.size(), 1u) << nom << " : " << substitut;
  const std::set<std::string> realistes = mots_realistes(t);
  for (const auto& p : paires) {
    if (p.code.find('|') != std::string::npos) continue;  // tiré au pool des inconnus
    for (const std::string& m : mots_de(p.substitut)) {
      // Un sigle n'est pas un mot ; des initiales (« B.-R. », « Lu. ») non plus.
      if ((unicode::en_capitales(p.substitut) && m.size() <= 3) || m.size() <= 2) continue;
      EXPECT_TRUE(realistes.contains(m)) << nom << " : « " << m << " » dans « " << p.substitut << " »";
    }
  }
  // Rendue avec les paires de son document, comme la restitution le fait.
  const auto clair = depseudonymisation::RenduDuDossier(t, paires).rendre(r->texte, paires);
  EXPECT_EQ(clair.texte.substr(clair.texte.rfind("---\n\n") + 5), texte) << nom;
}

// Deux documents d'un dossier : ce que la surface du premier a reçu ne
// passe pas à une autre surface du second, que l'état du dossier ait suivi
// les deux ou qu'il ait été repris des paires du premier.
void deux_documents(const TableCorrespondance& t, const scan::IndexScan& index, const std::string& premier,
                    const std::string& premier_attendu, const std::string& second, const std::string& second_attendu) {
  EtatSubstitutionDossier suivi = EtatSubstitutionDossier::nouveau(t);
  auto a = pseudonymiser_avec_frontieres_arbitrees(premier, un_segment(premier), t, {}, index, {}, nullptr, nullptr,
                                                   suivi);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->texte, premier_attendu);
  EtatSubstitutionDossier repris = EtatSubstitutionDossier::nouveau(t);
  semer_depuis_paires(repris, paires_reversibles_depuis_cartes({{premier, a->remplacements}}, t), t);
  for (EtatSubstitutionDossier* etat : {&suivi, &repris}) {
    auto b = pseudonymiser_avec_frontieres_arbitrees(second, un_segment(second), t, {}, index, {}, nullptr, nullptr,
                                                     *etat);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->texte, second_attendu);
  }
}

// Les mots d'une organisation écrits à part (« la Générale », « des
// Eaux »), ou son nom coupé entre deux paragraphes : deux surfaces
// distinctes ne reçoivent jamais le même substitut, et le rendu redonne à
// chacune la sienne, dans le document et dans le suivant du dossier, même
// repris de ses paires après un redémarrage.
TEST(FormesEcrites, LesPartiesDUneOrganisationRecoiventChacuneLeurSubstitut) {
  const TableCorrespondance t = table_formes();
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const CasTexte cas[] = {
      {"coupee", "Signé par Paul\n\nDurand pour la Société Générale des\n\nEaux.\n\nFin.",
       "Signé par Lucas\n\nMartin pour la Lorialis des\n\nTechnologies.\n\nFin."},
      // « Société », mot générique seul dans son paragraphe, reste tel quel.
      {"trois", "Pour la Société\n\nGénérale des Eaux.\n\nFin.", "Pour la Société\n\nLorialis des Technologies.\n\nFin."},
      {"mots", "La Générale des Eaux paiera ; la Générale aussi, et les Eaux.",
       "La Lorialis des Technologies paiera ; la Lorialis aussi, et les Technologies."},
  };
  for (const auto& c : cas) un_substitut_par_surface(t, index, c.nom, c.texte, par_paragraphes(c.texte), c.pseudonymise);
  deux_documents(t, index, "La Société Générale paiera.", "La Lorialis paiera.", "Les Eaux paieront.",
                 "Les Technologies paieront.");
}

// Un mot générique du nom d'une organisation écrit seul (« Banque » en tête
// de colonne) et un mot de son nom dans un autre nom que la liste ne porte
// pas (« Crédit du Morvan ») restent tels quels : jamais un morceau du faux
// nom (« Crédit du Ingénierie »).
TEST(FormesEcrites, UnMotGeneriqueOuUnAutreNomNeRecoiventRien) {
  const TableCorrespondance t = table_de({
      avec(organisation("O1", {"Banque Régionale du Morvan"}), faux_organisation("Lumeris", "Ingénierie")),
  });
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const CasTexte cas[] = {
      {"tableau", "Banque\tMontant\nCrédit du Morvan\t120\nBanque Régionale du Morvan\t80\nla Banque paiera\n",
       "Banque\tMontant\nCrédit du Morvan\t120\nLumeris Ingénierie\t80\nla Banque paiera\n"},
  };
  for (const auto& c : cas) un_substitut_par_surface(t, index, c.nom, c.texte, un_segment(c.texte), c.pseudonymise);
}

// Le site d'une organisation de la table, que l'inventaire ne montre pas à
// l'opérateur, est remplacé d'office par un site fait de son faux nom, le
// même à chaque écriture ; un autre site réel de la même organisation en
// reçoit un autre, et le rendu redonne chacun.
TEST(FormesEcrites, LeSiteDUneOrganisationDeLaTablePrendSonFauxNom) {
  const TableCorrespondance t = table_de({
      avec(organisation("O1", {"Transports Garnier"}), faux_organisation("Novalie", "Partenaires")),
  });
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const std::string texte =
      "Voir www.transports-garnier.fr (et www.transports-garnier.fr/tarifs) ; Transports Garnier, "
      "transportsgarnier.com.";
  auto r = pseudonymiser_avec_frontieres_arbitrees(texte, un_segment(texte), t, {}, index, {}, nullptr, nullptr);
  ASSERT_TRUE(r) << r.error().affichage();
  const std::string attendu_debut =
      "Voir www.novalie-partenaires.example.net (et www.novalie-partenaires.example.net/tarifs) ; Novalie "
      "Partenaires, ";
  EXPECT_TRUE(r->texte.starts_with(attendu_debut)) << r->texte;
  const std::string second = r->texte.substr(std::min(attendu_debut.size(), r->texte.size()));
  EXPECT_TRUE(second.ends_with(".example.net.")) << second;
  EXPECT_FALSE(second.starts_with("novalie-partenaires")) << second;
  EXPECT_EQ(r->texte.find("garnier"), std::string::npos) << r->texte;
  const auto paires = paires_reversibles_depuis_cartes({{texte, r->remplacements}}, t);
  const auto clair = depseudonymisation::document_en_clair_avec_paires(r->texte, t, paires);
  EXPECT_EQ(clair.texte.substr(clair.texte.rfind("---\n\n") + 5), texte);
}

// Deux écritures d'une même personne (ses nom d'épouse et nom de jeune
// fille, deux formes d'un seul mot) : jamais le même substitut, dans le
// document et dans le suivant du dossier, même repris de ses paires après
// un redémarrage ; le prénom écrit seul garde le faux prénom seul.
TEST(FormesEcrites, LesEcrituresDUnePersonneRecoiventChacuneLeurSubstitut) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Marie Leclerc", "Marie Lefort"}), faux_personne("Rosalie", "Delatour")),
      avec(personne("P2", {"Yann", "Kerhervé"}), faux_personne("Odile", "Marchal")),
  });
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const CasTexte cas[] = {
      {"deux noms", "Marie Leclerc, née Marie Lefort. Marie signe ; Marie Lefort aussi.",
       "Rosalie Delatour, née Rosalie de Delatour. Rosalie signe ; Rosalie de Delatour aussi."},
      {"l'autre d'abord", "Marie Lefort, puis Marie Leclerc.", "Rosalie Delatour, puis Rosalie de Delatour."},
      {"deux formes d'un mot", "Yann, dit Kerhervé.", "Odile Marchal, dit Odile-Ondine Marchal."},
  };
  for (const auto& c : cas) un_substitut_par_surface(t, index, c.nom, c.texte, un_segment(c.texte), c.pseudonymise);
  deux_documents(t, index, "Marie Lefort signe.", "Rosalie Delatour signe.", "Marie Leclerc signe.",
                 "Rosalie de Delatour signe.");
}

// Trois écritures d'une personne, deux d'une organisation, en capitales
// aussi : chacune son substitut, une autre écriture réaliste du même faux
// nom (particule, prénom composé, autre mot de secteur), jamais une lettre
// doublée ; le retour redonne chacune.
TEST(FormesEcrites, DesEcrituresDistinctesRecoiventDesVariantesRealistes) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Marie Leclerc", "Marie Lefort", "Maria Leclerc"}, Genre::Feminin),
           faux_personne("Rosalie", "Aubriot")),
      avec(organisation("O1", {"Cabinet Morvillier et Fils", "Cabinet Morvillier et Fille"}),
           faux_organisation("Ardoise", "Conseil")),
  });
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const CasTexte cas[] = {
      // Devant un faux nom à voyelle, « d' » s'effacerait de la clé : un
      // prénom composé, un autre pour la troisième écriture.
      {"trois écritures", "Marie Leclerc, née Marie Lefort, dite Maria Leclerc.",
       "Rosalie Aubriot, née Rosalie-Hortense Aubriot, dite Rosalie-Jeanne Aubriot."},
      {"en capitales", "MARIE LECLERC, née MARIE LEFORT.", "ROSALIE AUBRIOT, née ROSALIE-HORTENSE AUBRIOT."},
      {"avec civilité", "Mme Leclerc et Mme Lefort.", "Mme Aubriot et Mme Rosalie Aubriot."},
      {"organisation", "Cabinet Morvillier et Fils ; Cabinet Morvillier et Fille.", "Ardoise Conseil ; Ardoise Groupe."},
  };
  for (const auto& c : cas) un_substitut_par_surface(t, index, c.nom, c.texte, un_segment(c.texte), c.pseudonymise);
}

// Une forme écrite qui diffère de la forme de la liste par son orthographe
// (« Associée » pour « Associés », « Dupuy » pour « Dupuis ») reçoit une
// variante du substitut, retouchée au même mot, jamais la forme d'une autre
// identité : le retour redonne chaque écriture telle que la source l'avait.
TEST(FormesEcrites, UneFauteDOrthographeRecoitSaVarianteEtRevientTelleQuelle) {
  const TableCorrespondance t = table_de({
      avec(organisation("O1", {"Compagnie Gervegeon et Associés"}), faux_organisation("Lumeris", "Partenaires")),
      avec(personne("P1", {"Sophie Dupuis", "Dupuis"}), faux_personne("Noémie", "Valadier")),
      avec(personne("P2", {"Hélène Dupré"}), faux_personne("Amélie", "Géraud")),
      // La variante qui viendrait d'abord pour « Associé » est le faux nom de O2.
      avec(organisation("O2", {"Banque Lambert"}), faux_organisation("Lumeris", "Partenaire")),
      // Une forme de la liste qui écrit autrement celle d'une autre entrée.
      avec(organisation("O3", {"Cabinet Morvillier et Fils", "Cabinet Morvillier et Fille"}),
           faux_organisation("Ardoise", "Conseil")),
      avec(organisation("O4", {"Cabinet Morvillier et Filles"}), faux_organisation("Corail", "Gestion")),
      // La variante qui viendrait d'abord pour « Dupuiz » est un nom réel.
      avec(personne("P3", {"Marc Valadiez"}), faux_personne("Bruno", "Castagnet")),
  });
  const CasTexte cas[] = {
      {"organisation", "La Compagnie Gervegeon et Associés écrit ; la Compagnie Gervegeon et Associée paiera.",
       "La Lumeris Partenaires écrit ; la Lumeris Partenairee paiera."},
      {"nom de famille", "Sophie Dupuis signe ; Sophie Dupuy relit ; SOPHIE DUPUY aussi.",
       "Noémie Valadier signe ; Noémie Valadiy relit ; NOÉMIE VALADIY aussi."},
      {"accents et faute", "Hélène Dupré, Helene Dupre et Helene Duprez.",
       "Amélie Géraud, Amelie Geraud et Amelie Geraudz."},
      {"variante prise", "Compagnie Gervegeon et Associés, Compagnie Gervegeon et Associé.",
       "Lumeris Partenaires, Lumeris Conseil."},
      {"deux fautes d'une forme",
       "Compagnie Gervegeon et Associés ; Compagnie Gervegeon et Associée ; Compagnie Gervegeon et Associé.",
       "Lumeris Partenaires ; Lumeris Partenairee ; Lumeris Conseil."},
      {"variante qui serait un nom réel", "Sophie Dupuis et Sophie Dupuiz.",
       "Noémie Valadier et Noémie Valadierz."},
      {"forme d'une autre entrée", "Cabinet Morvillier et Fils ; Cabinet Morvillier et Filles.",
       "Ardoise Conseil ; Corail Gestion."},
  };
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  for (const auto& c : cas) {
    auto r = pseudonymiser_avec_frontieres_arbitrees(c.texte, un_segment(c.texte), t, {}, index, {}, nullptr, nullptr);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().affichage();
    EXPECT_EQ(r->texte, c.pseudonymise) << c.nom;
    const auto paires = paires_reversibles_depuis_cartes({{c.texte, r->remplacements}}, t);
    const auto clair = depseudonymisation::document_en_clair_avec_paires(r->texte, t, paires);
    EXPECT_EQ(clair.texte.substr(clair.texte.rfind("---\n\n") + 5), c.texte) << c.nom;
  }
}

// Les initiales d'une personne devant son nom (« J.-B. », « J.B. », « J-B »,
// « Ph. », « Ch. »), dans un fil de courriels cité (« > ») aussi : une seule
// mention, et les initiales du faux prénom dans la même forme, autant de
// lettres et liées de même, même quand le faux prénom n'a qu'une partie ;
// chaque écriture garde son substitut, et le retour la redonne.
// Un mot mal écrit dont la faute, reportée sur le faux nom, y doublerait
// une lettre (« Lefortu » : « Sarzeauu ») reçoit une autre écriture
// réaliste ; confirmé comme écriture de la personne (« M. LefortConseil »),
// aussi. Jamais de lettre ajoutée ni doublée que la source n'a pas.
TEST(FormesEcrites, UnMotMalEcritNeRecoitJamaisUneLettreDoublee) {
  const struct {
    const char* nom;
    std::vector<std::string> formes;
    std::string texte;
    std::string pseudonymise;
  } cas[] = {
      {"faute qui doublerait la dernière lettre", {"Jean-Baptiste Lefort", "Lefort"},
       "M. Lefort écrit. Voir M. Lefortu, au siège.", "M. Sarzeau écrit. Voir M. de Sarzeau, au siège."},
      {"écriture confirmée", {"Jean-Baptiste Lefort", "Lefort", "M. LefortConseil"},
       "M. Lefort écrit. Voir M. LefortConseil, au siège.", "M. Sarzeau écrit. Voir M. de Sarzeau, au siège."},
      {"écriture confirmée seule", {"Jean-Baptiste Lefort", "Lefort", "M. LefortConseil"},
       "Voir M. LefortConseil, au siège.", "Voir M. Sarzeau, au siège."},
  };
  for (const auto& c : cas) {
    const TableCorrespondance t =
        table_de({avec(personne("P2", c.formes, Genre::Masculin), faux_personne("Séverin", "Sarzeau"))});
    un_substitut_par_surface(t, scan::IndexScan::depuis_table(t), c.nom, c.texte, un_segment(c.texte), c.pseudonymise);
  }
}

TEST(FormesEcrites, LesInitialesGardentLeurFormeDansLeSubstitut) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean-Baptiste Lemarquis"}), faux_personne("Bernard", "Breaubert")),
      avec(personne("P2", {"Philippe Morin"}), faux_personne("Lucas", "Sarzeau")),
      avec(personne("P3", {"Charles Vidal"}), faux_personne("Amélie", "Quilliec")),
      avec(personne("P4", {"Jean-Marc Perrin"}), faux_personne("Anne-Sophie", "Delatour")),
  });
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  const CasTexte cas[] = {
      {"fil cité",
       "Le 3 mars, J.-B. Lemarquis a écrit :\n> Bonjour,\n> J.-B. Lemarquis et Ph. Morin viendront ; Ch. Vidal "
       "aussi.\n>> signé J.-M. Perrin\n",
       "Le 3 mars, B.-R. Breaubert a écrit :\n> Bonjour,\n> B.-R. Breaubert et Lu. Sarzeau viendront ; Am. Quilliec "
       "aussi.\n>> signé A.-S. Delatour\n"},
      {"formes liées", "J.B. Lemarquis, J-B Lemarquis, J. Lemarquis, J.-B. LEMARQUIS et Lemarquis.",
       "B.R. Breaubert, B-R Breaubert, B. Breaubert, B.-R. BREAUBERT et Breaubert."},
      {"coupé à la ligne citée", "> Merci à J.-B.\n> Lemarquis pour sa réponse.\n",
       "> Merci à B.-R.\n> Breaubert pour sa réponse.\n"},
      {"après le nom", "LEMARQUIS J.-B.\tdirecteur\nLemarquis J.B., Lemarquis J-B et MORIN Ph. ; signé Lemarquis J-B.",
       "BREAUBERT B.-R.\tdirecteur\nBreaubert B.R., Breaubert B-R et SARZEAU Lu. ; signé Breaubert B-R."},
      {"après le nom, coupé à la ligne citée", "> Merci à Lemarquis\n> J.-B. pour sa réponse.\n>> VIDAL Ch.\n",
       "> Merci à Breaubert\n> B.-R. pour sa réponse.\n>> QUILLIEC Am.\n"},
  };
  for (const auto& c : cas) un_substitut_par_surface(t, index, c.nom, c.texte, un_segment(c.texte), c.pseudonymise);
}

// Deux adresses qui donneraient le même faux courriel (une personne, deux
// domaines) en reçoivent deux ; la même adresse reçoit toujours le même.
TEST(FormesEcrites, DeuxAdressesNeRecoiventJamaisLeMemeFauxCourriel) {
  const TableCorrespondance t = table_formes();
  const std::string texte = "paul.durand@a.fr, paul.durand@b.fr, PAUL.DURAND@A.FR, jean.inconnu@a.fr.";
  const scan::IndexScan index = scan::IndexScan::depuis_table(t);
  auto r = pseudonymiser_avec_frontieres_arbitrees(texte, un_segment(texte), t, {}, index, {}, nullptr, nullptr);
  ASSERT_TRUE(r) << r.error().affichage();
  ASSERT_EQ(r->remplacements.size(), 4u);
  EXPECT_EQ(r->remplacements[0].substitut, "lucas.martin@example.org");
  EXPECT_EQ(r->remplacements[1].substitut, "lucas.martin2@example.org");
  EXPECT_EQ(r->remplacements[2].substitut, "lucas.martin@example.org");
  // Une adresse qui n'est faite d'aucune personne de la table tire un faux nom.
  EXPECT_FALSE(r->remplacements[3].substitut.starts_with("lucas.martin")) << r->remplacements[3].substitut;
  EXPECT_TRUE(r->remplacements[3].substitut.ends_with("@example.org"));
}

// Le retour d'un dossier où une identité est écrite « Durand » dans un
// document et « DURAND » dans un autre : chaque écriture du substitut rend
// la sienne, quel que soit l'ordre des paires.
TEST(FormesEcrites, ChaqueEcritureDuSubstitutRendSaFormeReelle) {
  const TableCorrespondance t = table_formes();
  const std::vector<PaireReversible> paires = {
      {"Martin", "Durand", "P1"}, {"MARTIN", "DURAND", "P1"}, {"Martin Lucas", "Durand Paul", "P1"}};
  for (const bool inverse : {false, true}) {
    std::vector<PaireReversible> p = paires;
    if (inverse) std::ranges::reverse(p);
    const auto clair = depseudonymisation::document_en_clair_avec_paires("MARTIN, Martin et Martin Lucas.", t, p);
    EXPECT_EQ(clair.texte.substr(clair.texte.rfind("---\n\n") + 5), "DURAND, Durand et Durand Paul.") << inverse;
  }
}

}  // namespace
}  // namespace pseudonymisation::remplacement
