// Tirage des pseudonymes : tirages figés, contraintes des ensembles interdits,
// classes initiales, secteurs, mode codes, mentions non résolues.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "correspondance/controle.hpp"
#include "correspondance/noms_partages.hpp"
#include "correspondance/tirage.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "ingestion/empreinte.hpp"
#include "test_correspondance_outils.hpp"

namespace pseudonymisation::correspondance {
namespace {

using namespace essais;

TableCorrespondance table_doree() {
  return table_de({
      personne("P1", {"Hélène Martin"}, Genre::Feminin),
      personne("P2", {"Jean Dupont", "Dupont"}, Genre::Masculin),
      personne("P3", {"Marie Dupont"}, Genre::Feminin),
      personne("P4", {"Martin"}),
      personne("P5", {"Paul de la Roche"}),
      organisation("O1", {"Cabinet Lefèvre"}, "Conseil juridique"),
      organisation("O2", {"Boulangerie Petit"}),
      organisation("O3", {"Acme"}, "IT"),
  });
}

const Membre* membre_de(const std::vector<Membre>& liste, std::string_view texte) {
  for (const auto& m : liste) {
    if (m.texte == texte) return &m;
  }
  return nullptr;
}

TEST(Tirage, GraineDuDossierLocal) {
  EXPECT_EQ(std::stoull(ingestion::empreinte_sha256("dossier-local").substr(0, 16), nullptr, 16),
            kGraineDossierLocal);
}

// Un changement de vivier, d'ordre ou de pas du générateur se voit ici.
TEST(Tirage, TiragesFigesDuDossierLocal) {
  TableCorrespondance t = table_doree();
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  EXPECT_EQ(complets(t), (std::vector<std::string>{
                             "Iris Corbineau",      // famille Martin alignée sur Corbineau
                             "Clément Delatour",    // famille Dupont alignée sur Delatour
                             "Tessa Delatour",
                             "Denis Corbineau",
                             "Marius Valadier",
                             "Lumeris Conseil",     // secteur propre
                             "Rovaline Groupe",     // secteur tiré
                             "Urandis Ingénierie",  // « Acme » : racine de classe voyelle, syllabes
                         }));
  EXPECT_TRUE(controler_tirage(t).est_sain());

  TableCorrespondance encore = table_doree();
  ASSERT_TRUE(tirer_pseudonymes(encore).has_value());
  EXPECT_EQ(encore, t);
}

TEST(Tirage, TiragesFigesEnModeCodes) {
  TableCorrespondance t = table_doree();
  t.mode = ModeSubstituts::Codes;
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  EXPECT_EQ(complets(t), (std::vector<std::string>{"[PERSONNE_1]", "[PERSONNE_2]", "[PERSONNE_3]", "[PERSONNE_4]",
                                                   "[PERSONNE_5]", "[ORGANISATION_1]", "[ORGANISATION_2]",
                                                   "[ORGANISATION_3]"}));
}

TEST(Tirage, UnTirageDeParLEntreeChangeLaGraine) {
  const auto seul = [](std::uint32_t tirages) {
    TableCorrespondance t = table_de({personne("P2", {"Jean Dupont"}, Genre::Masculin)});
    t.entrees[0].tirages = tirages;
    EXPECT_TRUE(tirer_pseudonymes(t).has_value());
    return t.entrees[0].pseudonyme->complet();
  };
  EXPECT_EQ(seul(0), "Clément Sarzeau");
  EXPECT_NE(seul(1), seul(0));
  EXPECT_NE(seul(2), seul(1));
}

TEST(Tirage, LesEntreesTireesAvantPesentSurLaSuivante) {
  // Tiré seul, P2 reçoit Sarzeau ; un pseudonyme tenu qui sonne pareil l'écarte.
  TableCorrespondance t = table_de({avec(personne("P9", {"Luc Bernard"}), faux_personne("Amaury", "Sarzau")),
                                    personne("P2", {"Jean Dupont"}, Genre::Masculin)});
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  const auto& p = std::get<Zozudanyme::Personne>(t.entrees[1].pseudonyme->valeur);
  EXPECT_NE(gazetteer::code_phonetique(gazetteer::normaliser_agressif(p.nom)),
            gazetteer::code_phonetique("sarzau"));
  EXPECT_EQ(t.entrees[0].pseudonyme->complet(), "Amaury Sarzau");
}

TEST(Tirage, ClassesInitialesDeLaPremierePasse) {
  const struct {
    std::vector<std::string> formes;
    std::uint8_t prenom;
    std::uint8_t nom;
  } cas[] = {
      {{"Hélène Martin"}, kClasseVoyelle, kClasseConsonne},
      {{"Martin"}, kClasseConsonne, kClasseConsonne},
      {{"Bernard Ozon"}, kClasseConsonne, kClasseVoyelle},
      {{"Éric de la Hure"}, kClasseVoyelle, kClasseVoyelle},
  };
  const Interdits rien;
  const IndexScan index = IndexScan::depuis_table(TableCorrespondance{});
  for (const auto& c : cas) {
    const EntreeCorrespondance e = personne("P1", c.formes);
    EXPECT_EQ(initiales_reelles(e), std::make_pair(c.prenom, c.nom)) << c.formes[0];
    for (std::uint64_t graine = 0; graine < 64; ++graine) {
      std::uint64_t etat = graine;
      const auto z = tirer_entree(e, etat, rien, index);
      ASSERT_TRUE(z.has_value());
      const auto& p = std::get<Zozudanyme::Personne>(z->valeur);
      EXPECT_EQ(classe_initiale(p.prenom), c.prenom) << p.prenom;
      EXPECT_EQ(classe_initiale(p.nom), c.nom) << p.nom;
    }
  }
  EXPECT_EQ(initiales_reelles(personne("P1", {})), std::make_pair(kClasseLibre, kClasseLibre));
  EXPECT_EQ(initiales_reelles(personne("P1", {"de la"})), std::make_pair(kClasseLibre, kClasseLibre));
}

TEST(Tirage, PrenomsSelonLeGenre) {
  const Interdits rien;
  const IndexScan index = IndexScan::depuis_table(TableCorrespondance{});
  const auto prenoms_vus = [&](Genre genre) {
    std::set<std::string> vus;
    for (std::uint64_t graine = 0; graine < 4000; ++graine) {
      std::uint64_t etat = graine;
      const auto z = tirer_entree(personne("P1", {}, genre), etat, rien, index);
      vus.insert(std::get<Zozudanyme::Personne>(z->valeur).prenom);
    }
    return vus;
  };
  // Tous les prénoms des viviers, sauf les deux qui nomment aussi un lieu
  // ou une fête (« Côme », « Noël ») : écrits seuls, ils se liraient comme
  // ce lieu ou cette fête.
  const auto inconnu = prenoms_vus(Genre::Inconnu);
  EXPECT_EQ(inconnu.size(), 74u);
  EXPECT_FALSE(inconnu.contains("Noël"));
  EXPECT_FALSE(inconnu.contains("Côme"));
  const auto feminin = prenoms_vus(Genre::Feminin);
  EXPECT_EQ(feminin.size(), 40u);
  for (const auto& p : feminin) EXPECT_NE(membre_de(pools().prenoms_feminins, p), nullptr) << p;
  const auto masculin = prenoms_vus(Genre::Masculin);
  EXPECT_EQ(masculin.size(), 34u);
  for (const auto& p : masculin) EXPECT_NE(membre_de(pools().prenoms_masculins, p), nullptr) << p;
}

TEST(Tirage, UnPrenomQuiSonneCommeUnMotReelEstRefuse) {
  // Tous les prénoms féminins sauf Valentine figurent, comme mots, dans la
  // forme réelle d'une organisation : seul Valentine reste tirable.
  std::string forme;
  for (const auto& m : pools().prenoms_feminins) {
    if (m.texte != "Valentine") forme += m.texte + " ";
  }
  TableCorrespondance t = table_de({organisation("O1", {forme})});
  for (int i = 0; i < 20; ++i) t.entrees.push_back(personne("P" + std::to_string(i), {}, Genre::Feminin));
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  for (std::size_t i = 1; i < t.entrees.size(); ++i) {
    EXPECT_EQ(std::get<Zozudanyme::Personne>(t.entrees[i].pseudonyme->valeur).prenom, "Valentine");
  }
  // Deux personnes peuvent partager un prénom, jamais un nom de même son.
  EXPECT_TRUE(controler_tirage(t).est_sain());
}

// Les parties des faux noms de la table, en forme de clé : prénoms, noms,
// racines et sigles (« lc » pour « Lumeris Conseil »).
std::set<std::string> parties_des_faux_noms(const TableCorrespondance& t) {
  std::set<std::string> parties;
  for (const auto& e : t.entrees) {
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&e.pseudonyme->valeur)) {
      parties.insert(gazetteer::normaliser_agressif(p->prenom));
      parties.insert(gazetteer::normaliser_agressif(p->nom));
    } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&e.pseudonyme->valeur)) {
      const std::string racine = gazetteer::normaliser_agressif(o->racine);
      parties.insert(racine);
      parties.insert(cle_du_sigle(racine, gazetteer::normaliser_agressif(o->suffixe)));
    }
  }
  return parties;
}

// Un faux nom qui serait un mot d'une source (« l'arbre de Noël »,
// « Sinistre RC ») rendrait ce mot, au retour, en nom réel : le tirage prend
// le nom libre suivant. Le mot est comparé sans casse ni accents.
TEST(Tirage, UnFauxNomNEstJamaisUnMotDesSources) {
  TableCorrespondance libre = table_doree();
  ASSERT_TRUE(tirer_pseudonymes(libre).has_value());
  const struct {
    const char* source;   // ce qu'écrit une source du lot
    std::size_t entree;   // l'entrée dont le faux nom l'écrivait
    const char* partie;   // la partie de son faux nom, en forme de clé
  } cas[] = {
      {"Les IRIS du jardin.", 0, "iris"},                 // prénom, en capitales
      {"un juge clement", 1, "clement"},                  // prénom, accent omis
      {"la maison Corbineau", 3, "corbineau"},            // nom de famille
      {"le cours du Valadier", 4, "valadier"},            // nom de famille
      {"Lumeris est une marque", 5, "lumeris"},           // racine
      {"Sinistre LC, franchise 300 €", 5, "lc"},          // sigle du faux nom
      {"l'arbre de Rovaline", 6, "rovaline"},             // après une élision
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.source);
    ASSERT_TRUE(parties_des_faux_noms(libre).contains(c.partie)) << "le tirage libre l'écrivait";
    auto mots = std::make_shared<MotsDuDossier>();
    ajouter_mots_du_texte(*mots, c.source);
    TableCorrespondance t = table_doree();
    ASSERT_TRUE(tirer_pseudonymes(t, mots).has_value());
    EXPECT_FALSE(parties_des_faux_noms(t).contains(c.partie));
    for (const std::string& partie : parties_des_faux_noms(t)) EXPECT_FALSE(mots->contains(partie)) << partie;
    EXPECT_NE(t.entrees[c.entree].pseudonyme, libre.entrees[c.entree].pseudonyme);
    EXPECT_TRUE(controler_tirage(t).est_sain());
  }
  // Sans mot des sources en commun, le tirage est celui d'un lot sans mots.
  auto autres = std::make_shared<MotsDuDossier>();
  ajouter_mots_du_texte(*autres, "Le contrat du bail commercial est signé.");
  TableCorrespondance t = table_doree();
  ASSERT_TRUE(tirer_pseudonymes(t, autres).has_value());
  EXPECT_EQ(t, libre);
}

// Le sigle d'un faux nom a autant de lettres que le sigle réel qu'il
// remplace : les initiales de ses mots, puis des débuts de syllabe.
TEST(Tirage, UnSigleAAutantDeLettresQueLeSigleReel) {
  const struct {
    std::size_t lettres;
    const char* attendu;
  } cas[] = {{0, "lt"}, {2, "lt"}, {3, "lrt"}, {4, "lrlt"}, {5, "lrlst"}, {1, "l"}};
  for (const auto& c : cas) EXPECT_EQ(cle_du_sigle("lorialis", "technologies", c.lettres), c.attendu) << c.lettres;
  // Les sigles qu'écrivent les formes d'une entrée : un mot en capitales,
  // ou les initiales d'une forme de plusieurs mots.
  const EntreeCorrespondance e = organisation("O1", {"Société Générale des Eaux", "SGE", "CGEAU", "Générale"});
  EXPECT_EQ(longueurs_des_sigles(e), (std::vector<std::size_t>{3, 5}));
}

// Un sigle réel de trois lettres (« SGE ») reçoit un faux sigle de trois
// lettres : celui-là non plus n'est pas un mot des sources du lot.
TEST(Tirage, UnFauxSigleDeLaLongueurDuReelNEstPasUnMotDesSources) {
  const auto table = [] { return table_de({organisation("O1", {"Société Générale des Eaux", "SGE"})}); };
  TableCorrespondance libre = table();
  ASSERT_TRUE(tirer_pseudonymes(libre).has_value());
  const auto& o = std::get<Zozudanyme::Organisation>(libre.entrees[0].pseudonyme->valeur);
  const std::string sigle =
      cle_du_sigle(gazetteer::normaliser_agressif(o.racine), gazetteer::normaliser_agressif(o.suffixe), 3);
  auto mots = std::make_shared<MotsDuDossier>();
  ajouter_mots_du_texte(*mots, "Sinistre " + sigle + ", franchise 300 €");
  TableCorrespondance t = table();
  ASSERT_TRUE(tirer_pseudonymes(t, mots).has_value());
  const auto& autre = std::get<Zozudanyme::Organisation>(t.entrees[0].pseudonyme->valeur);
  EXPECT_NE(t.entrees[0].pseudonyme, libre.entrees[0].pseudonyme);
  EXPECT_FALSE(mots->contains(cle_du_sigle(gazetteer::normaliser_agressif(autre.racine),
                                           gazetteer::normaliser_agressif(autre.suffixe), 3)));
}

// Un faux sigle n'est jamais une anagramme du sigle réel (« LMP » pour
// « MLP ») : il se lirait comme une faute de frappe, et le vrai sigle se
// devinerait. Sur bien des tirages (un par code), sigle écrit seul ou
// initiales d'un nom de trois mots.
TEST(Tirage, UnFauxSigleNEstJamaisUneAnagrammeDuReel) {
  EXPECT_EQ(sigles_reels(organisation("O1", {"Martin Lefort Partenaires", "MLP", "Lefort", "ML"})),
            (std::vector<std::string>{"mlp", "ml"}));
  EXPECT_TRUE(anagrammes("lmp", "mlp"));
  EXPECT_FALSE(anagrammes("lmp", "mlr"));
  const struct {
    std::vector<std::string> formes;
    std::string sigle;
  } cas[] = {
      {{"Martin Lefort Partenaires", "MLP"}, "mlp"},
      {{"Lumière Partenaires", "LP"}, "lp"},
      {{"Société Générale des Eaux"}, "sge"},
      {{"Rivière Conseil", "RC"}, "rc"},
  };
  std::size_t tirages = 0;
  for (const auto& c : cas) {
    for (int k = 1; k <= 150; ++k) {
      TableCorrespondance t = table_de({organisation("O" + std::to_string(k), c.formes)});
      ASSERT_TRUE(tirer_pseudonymes(t).has_value());
      const auto& o = std::get<Zozudanyme::Organisation>(t.entrees[0].pseudonyme->valeur);
      const std::string faux = cle_du_sigle(gazetteer::normaliser_agressif(o.racine),
                                            gazetteer::normaliser_agressif(o.suffixe), c.sigle.size());
      EXPECT_FALSE(anagrammes(faux, c.sigle)) << o.racine << " " << o.suffixe << " : " << faux << " pour " << c.sigle;
      ++tirages;
    }
  }
  EXPECT_EQ(tirages, 600u);
}

TEST(Tirage, NomsDeFamilleEtRacinesDeSonsDistincts) {
  std::vector<EntreeCorrespondance> entrees;
  const char* noms[] = {"Bernard", "Thomas", "Petit", "Robert", "Richard", "Durand", "Dubois", "Moreau",
                        "Laurent", "Simon", "Michel", "Lefebvre", "Leroy", "Roux", "David", "Bertrand",
                        "Morel", "Fournier", "Girard", "Bonnet", "Lambert", "Fontaine", "Rousseau", "Vincent"};
  int i = 0;
  for (const char* nom : noms) {
    entrees.push_back(personne("P" + std::to_string(++i), {std::string("Camille ") + nom}));
    if (i % 2 == 0) entrees.push_back(organisation("O" + std::to_string(i), {std::string("Société ") + nom}));
  }
  TableCorrespondance t = table_de(std::move(entrees));
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  std::set<std::string> sons;
  for (const auto& e : t.entrees) {
    const auto& z = e.pseudonyme->valeur;
    const std::string& partie = std::holds_alternative<Zozudanyme::Personne>(z)
                                    ? std::get<Zozudanyme::Personne>(z).nom
                                    : std::get<Zozudanyme::Organisation>(z).racine;
    EXPECT_TRUE(sons.insert(gazetteer::code_phonetique(gazetteer::normaliser_agressif(partie))).second) << partie;
  }
  EXPECT_TRUE(controler_tirage(t).est_sain());
}

TEST(Tirage, UnNomOuLeScanTrouveUneFormeReelleEstRefuse) {
  // « Aubert » ne sonne pas comme « Aubaubert » ou « Essaubert », mais le
  // scan l'y trouve : ces assemblages de syllabes sont refusés.
  const TableCorrespondance t = table_de({organisation("O1", {"Aubert"})});
  const Interdits interdits = Interdits::depuis_table(t);
  const IndexScan index = IndexScan::depuis_table(t);
  const IndexScan sans_forme = IndexScan::depuis_table(TableCorrespondance{});
  const EntreeCorrespondance e = personne("P1", {"Éric Olivier"});
  std::size_t sans_scan = 0;
  for (std::uint64_t graine = 0; graine < 400; ++graine) {
    std::uint64_t etat = graine;
    const auto z = tirer_entree(e, etat, interdits, index);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(gazetteer::normaliser_agressif(z->complet()).find("aubert"), std::string::npos) << z->complet();
    EXPECT_TRUE(index.scanner_avec_hotes(z->complet()).empty());
    etat = graine;
    const auto temoin = tirer_entree(e, etat, interdits, sans_forme);
    if (gazetteer::normaliser_agressif(temoin->complet()).find("aubert") != std::string::npos) ++sans_scan;
  }
  EXPECT_GT(sans_scan, 0u);
}

TEST(Tirage, MotDeSecteur) {
  const struct {
    std::optional<std::string> secteur;
    std::optional<std::string> attendu;  // absent : mot tiré
  } cas[] = {
      {"Conseil juridique", "Conseil"}, {"Tech", "Technologies"}, {"Conseils", "Conseil"},
      {"  INGÉNIERIE ", "Ingénierie"},  {"IT", std::nullopt},     {"Boulangerie", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  const Interdits rien;
  const IndexScan index = IndexScan::depuis_table(TableCorrespondance{});
  for (const auto& c : cas) {
    std::set<std::string> vus;
    for (std::uint64_t graine = 0; graine < 200; ++graine) {
      std::uint64_t etat = graine;
      const auto z = tirer_entree(organisation("O1", {"Acme"}, c.secteur), etat, rien, index);
      ASSERT_TRUE(z.has_value());
      vus.insert(std::get<Zozudanyme::Organisation>(z->valeur).suffixe);
    }
    if (c.attendu) {
      EXPECT_EQ(vus, std::set<std::string>{*c.attendu}) << c.secteur.value_or("");
    } else {
      EXPECT_EQ(vus.size(), 10u) << c.secteur.value_or("");
    }
  }
}

TEST(Tirage, ModeCodesNumeroteALaSuite) {
  TableCorrespondance t = table_de(
      {avec(personne("P1", {"A B"}), etiquette("[PERSONNE_2]")),
       avec(organisation("O1", {"C"}), etiquette("[ORGANISATION_5]")),
       // Une étiquette de l'autre catégorie ne compte pas pour la sienne.
       avec(personne("P2", {"D E"}), etiquette("[ORGANISATION_9]")),
       avec(personne("P3", {"F G"}), faux_personne("Iris", "Corbineau")), personne("P4", {"H I"}),
       organisation("O2", {"J"}), personne("P5", {"K L"})},
      ModeSubstituts::Codes);
  t.validee_le = "2024-01-01T00:00:00Z";
  t.validee_empreinte = "x";
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  EXPECT_EQ(complets(t), (std::vector<std::string>{"[PERSONNE_2]", "[ORGANISATION_5]", "[ORGANISATION_9]",
                                                   "Iris Corbineau", "[PERSONNE_3]", "[ORGANISATION_6]",
                                                   "[PERSONNE_4]"}));
  EXPECT_FALSE(t.validee_le.has_value());
  EXPECT_FALSE(t.validee_empreinte.has_value());
}

TEST(Tirage, TableDejaTireeGardeSaValidation) {
  for (const ModeSubstituts mode : {ModeSubstituts::Codes, ModeSubstituts::Realistes}) {
    TableCorrespondance t = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Delatour")),
                                      avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Carbonnel"))},
                                     mode);
    t.validee_le = "2024-01-01T00:00:00Z";
    t.validee_empreinte = t.empreinte_pour_validation();
    ASSERT_TRUE(tirer_pseudonymes(t).has_value());
    EXPECT_TRUE(t.validee_le.has_value());
    EXPECT_TRUE(t.validee_empreinte.has_value());
    // L'alignement passe quand même en mode réalistes, jamais en mode codes.
    const auto noms = complets(t);
    if (mode == ModeSubstituts::Realistes) {
      EXPECT_EQ(noms, (std::vector<std::string>{"Basile Carbonnel", "Colette Carbonnel"}));
    } else {
      EXPECT_EQ(noms, (std::vector<std::string>{"Basile Delatour", "Colette Carbonnel"}));
    }
  }
}

TEST(Tirage, LexiquesEpuisesArretentLeTirage) {
  // Une forme réelle qui contient toutes les racines possibles : aucune
  // organisation n'est plus tirable.
  const std::string tout = toutes_les_racines_d_organisation();
  TableCorrespondance t = table_de(
      {personne("P1", {"Jean Dupont"}), organisation("O1", {tout}), personne("P2", {"Marie Curie"})});
  t.validee_le = "2024-01-01T00:00:00Z";
  const auto r = tirer_pseudonymes(t);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Erreur::tirage_impossible("O1"));
  EXPECT_EQ(r.error().affichage(),
            "tirage de pseudonyme impossible pour l'entrée O1 (lexiques épuisés sous contraintes)");
  EXPECT_TRUE(t.entrees[0].pseudonyme.has_value());
  EXPECT_FALSE(t.entrees[1].pseudonyme.has_value());
  EXPECT_FALSE(t.entrees[2].pseudonyme.has_value());
  EXPECT_FALSE(t.validee_le.has_value());
}

// Un grand tableau de personnes (un organisme toutes les dix) : 20 prénoms
// réels et 50 noms de famille réels, tous distincts ensemble.
TableCorrespondance grand_tableau(int n) {
  static const char* prenoms[] = {"Jean", "Marie", "Luc",   "Anne",  "Paul",  "Julie", "Marc", "Claire", "Louis", "Sophie",
                                  "Pierre", "Léa", "Hugo", "Emma", "Yves", "Nina", "Rémi", "Chloé", "Guy", "Zoé"};
  static const char* noms[] = {"Martin",  "Bernard",  "Thomas",   "Petit",   "Robert",  "Richard", "Durand",  "Dubois",
                               "Moreau",  "Laurent",  "Simon",    "Michel",  "Lefebvre", "Leroy",  "Roux",    "David",
                               "Bertrand", "Morel",   "Fournier", "Girard",  "Bonnet",  "Dupont",  "Lambert", "Fontaine",
                               "Rousseau", "Vincent", "Muller",   "Lefevre", "Faure",   "André",   "Mercier", "Blanc",
                               "Guerin",  "Boyer",    "Garnier",  "Chevalier", "François", "Legrand", "Gauthier", "Garcia",
                               "Perrin",  "Robin",    "Clément",  "Morin",   "Nicolas", "Henry",   "Roussel", "Mathieu",
                               "Gautier", "Masson"};
  std::vector<EntreeCorrespondance> e;
  for (int i = 0; i < n; ++i) {
    e.push_back(personne("P" + std::to_string(i + 1), {std::string(prenoms[i % 20]) + " " + noms[(i / 20) % 50]},
                         i % 2 ? Genre::Feminin : Genre::Masculin));
    if (i % 10 == 0) {
      e.push_back(organisation("O" + std::to_string(i / 10 + 1),
                               {std::string("Société ") + noms[(i / 10) % 50] + " " + prenoms[(i / 10) % 20]}));
    }
  }
  return table_de(std::move(e), ModeSubstituts::Realistes);
}

std::uint64_t empreinte_des_pseudonymes(const TableCorrespondance& t) {
  std::string tout;
  for (const auto& e : t.entrees) {
    if (e.pseudonyme) tout += e.pseudonyme->complet() + "|";
  }
  return fnv1a_64(tout);
}

// Au-delà de ce que les deux passes offrent, une troisième tire des noms
// composés : le grand tableau va au bout, chaque nom de famille d'une
// personne sonne autrement que les autres (hors familles alignées), et
// tout tirage que les deux passes réussissaient reste le même, octet pour
// octet (empreintes relevées avant la troisième passe, puis de nouveau
// quand « Noël » et « Côme » ont quitté les prénoms tirables).
TEST(Tirage, LesViviersNeSEpuisentPas) {
  const struct {
    int personnes;
    std::uint64_t empreinte;
  } avant[] = {{100, 0x94f81d6f91dca269ULL}, {400, 0x8229f4ae7652d804ULL}};
  for (const auto& [n, empreinte] : avant) {
    TableCorrespondance t = grand_tableau(n);
    ASSERT_TRUE(tirer_pseudonymes(t).has_value()) << n;
    EXPECT_EQ(empreinte_des_pseudonymes(t), empreinte) << n;
  }
  TableCorrespondance t = grand_tableau(1000);
  const auto r = tirer_pseudonymes(t);
  ASSERT_TRUE(r.has_value()) << r.error().affichage();
  TableCorrespondance encore = grand_tableau(1000);
  ASSERT_TRUE(tirer_pseudonymes(encore).has_value());
  EXPECT_EQ(complets(t), complets(encore)) << "même table, mêmes noms";
  std::map<std::string, std::set<std::string>> reels_par_son;
  std::size_t composes = 0;
  const auto& combinaisons = pools().syllabes_personne.combinaisons;
  for (const auto& e : t.entrees) {
    ASSERT_TRUE(e.pseudonyme.has_value()) << e.code;
    const auto* p = std::get_if<Zozudanyme::Personne>(&e.pseudonyme->valeur);
    if (p == nullptr) continue;
    reels_par_son[gazetteer::code_phonetique(gazetteer::normaliser_agressif(p->nom))].insert(
        patronyme_principal(e).value_or(e.code));
    const bool du_vivier = std::ranges::any_of(pools().patronymes, [&](const Membre& m) { return m.texte == p->nom; }) ||
                           std::ranges::any_of(combinaisons, [&](const Candidat& c) { return c.texte == p->nom; });
    composes += du_vivier ? 0 : 1;
  }
  EXPECT_GT(composes, 0u) << "la troisième passe a servi";
  for (const auto& [son, reels] : reels_par_son) EXPECT_EQ(reels.size(), 1u) << son << " : deux familles, un son";
}

TEST(Tirage, EnsemblesInterdits) {
  TableCorrespondance t =
      table_de({avec(personne("P1", {"Jean-Luc  Dupont", "", "J. Dupont"}), faux_personne("Iris", "Corbineau")),
                avec(organisation("O1", {"Acme"}), faux_organisation("Lumeris", "Conseil")),
                avec(personne("P2", {"X"}), etiquette("[PERSONNE_1]"))});
  t.formes_contestees.push_back({"Société Générale", {"O1", "O2"}});
  const Interdits i = Interdits::depuis_table(t);
  EXPECT_EQ(i.reels, (std::unordered_set<std::string>{"jean luc dupont", "j dupont", "acme", "x", "societe generale"}));
  // Les mots d'un seul caractère (« j », « x ») ne donnent pas de clé.
  std::unordered_set<std::string> sons;
  for (const char* mot : {"jean", "luc", "dupont", "acme", "societe", "generale"}) sons.insert(gazetteer::code_phonetique(mot));
  EXPECT_EQ(i.reels_phonetiques, sons);
  EXPECT_EQ(i.pseudonymes, (std::unordered_set<std::string>{"iris corbineau", "lumeris conseil",
                                                            gazetteer::normaliser_agressif("[PERSONNE_1]")}));
  EXPECT_EQ(i.pseudonymes_phonetiques,
            (std::unordered_set<std::string>{gazetteer::code_phonetique("corbineau"), gazetteer::code_phonetique("lumeris"),
                                             gazetteer::code_phonetique(gazetteer::normaliser_agressif("[PERSONNE_1]"))}));
}

TEST(Tirage, MentionNonResolue) {
  const TableCorrespondance t = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Corbineau"))});
  const Interdits interdits = Interdits::depuis_table(t);
  const IndexScan index = IndexScan::depuis_table(t);
  const Interdits avant = interdits;
  const auto a = tirer_pseudonyme_inconnu(t.graine, index, interdits, "Durand", CategorieCorrespondance::Personne, 0);
  const auto b = tirer_pseudonyme_inconnu(t.graine, index, interdits, "Durand", CategorieCorrespondance::Personne, 0);
  const auto c = tirer_pseudonyme_inconnu(t.graine, index, interdits, "durand", CategorieCorrespondance::Personne, 0);
  const auto o = tirer_pseudonyme_inconnu(t.graine, index, interdits, "Durand", CategorieCorrespondance::Organisation, 0);
  ASSERT_TRUE(a && b && c && o);
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);  // graphies différentes, graines différentes
  EXPECT_TRUE(std::holds_alternative<Zozudanyme::Organisation>(o->valeur));
  EXPECT_EQ(a->complet(), "Basile Marureau");  // figé : dépend de la constante des inconnus
  // Les ensembles de l'appelant ne bougent pas ; la forme de la mention est
  // interdite dans la copie.
  EXPECT_EQ(interdits.reels, avant.reels);
  EXPECT_NE(gazetteer::code_phonetique(gazetteer::normaliser_agressif(std::get<Zozudanyme::Personne>(a->valeur).nom)),
            gazetteer::code_phonetique("durand"));

  const std::string tout = toutes_les_racines_d_organisation();
  const auto epuise = tirer_pseudonyme_inconnu(t.graine, index, interdits, tout, CategorieCorrespondance::Organisation, 0);
  ASSERT_FALSE(epuise.has_value());
  EXPECT_EQ(epuise.error(), Erreur::tirage_impossible("INC"));
}

// Le tirage en place donne le pseudonyme du tirage sur copie, et les
// ensembles qu'il a prêtés reviennent tels qu'ils étaient, même quand il
// échoue, même quand la forme y était déjà (« Jean Dupont »).
TEST(Tirage, MentionNonResolueEnPlaceCommeSurCopie) {
  const TableCorrespondance t = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Corbineau"))});
  const IndexScan index = IndexScan::depuis_table(t);
  const struct {
    std::string forme;
    CategorieCorrespondance categorie;
  } cas[] = {
      {"Durand", CategorieCorrespondance::Personne},
      {"Jean-Pierre Lefèvre", CategorieCorrespondance::Personne},
      {"Jean Dupont", CategorieCorrespondance::Personne},
      {"dupont", CategorieCorrespondance::Personne},
      {"Société Générale des Eaux", CategorieCorrespondance::Organisation},
      {"", CategorieCorrespondance::Personne},
      {toutes_les_racines_d_organisation(), CategorieCorrespondance::Organisation},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.forme.substr(0, 40));
    Interdits interdits = Interdits::depuis_table(t);
    const Interdits avant = interdits;
    const auto copie = tirer_pseudonyme_inconnu(t.graine, index, interdits, c.forme, c.categorie, 0);
    const auto en_place = tirer_pseudonyme_inconnu_en_place(t.graine, index, interdits, c.forme, c.categorie, 0);
    EXPECT_EQ(en_place, copie);
    EXPECT_EQ(interdits.reels, avant.reels);
    EXPECT_EQ(interdits.reels_phonetiques, avant.reels_phonetiques);
    EXPECT_EQ(interdits.pseudonymes, avant.pseudonymes);
    EXPECT_EQ(interdits.pseudonymes_phonetiques, avant.pseudonymes_phonetiques);
  }
}

}  // namespace
}  // namespace pseudonymisation::correspondance
