#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "inventaire.hpp"

namespace inv = application::inventaire;

namespace {

std::vector<std::string> surfaces(const std::vector<inv::MentionCandidate>& liste) {
  std::vector<std::string> s;
  for (const auto& c : liste) s.push_back(c.surface);
  return s;
}

inv::MentionCandidate candidat(std::string surface, std::size_t occurrences = 1, bool douteuse = false) {
  return {.surface = surface,
          .contextes = {"…" + surface + "…"},
          .occurrences = occurrences,
          .tete_douteuse = douteuse};
}

std::string note(const std::string& a, const std::string& b) {
  return "« " + a + " » ↔ « " + b + " » rapprochées par tolérance de faute — à relire";
}

}  // namespace

// ---------------------------------------------------------------- Moisson

TEST(Moisson, SuitesDeMotsCapitalises) {
  struct Cas {
    const char* texte;
    std::vector<std::string> retenues;
    std::vector<std::string> ecartees;
  };
  const Cas cas[] = {
      {"", {}, {}},
      {"le chat dort. a b C d, É !", {}, {}},
      {"vu par Jean-Pierre Durand hier", {"Jean-Pierre Durand"}, {}},
      {"trajet Lille - Nantes demain", {"Lille", "Nantes"}, {}},
      {"trajet Lille-Nantes demain", {"Lille-Nantes"}, {}},
      {"écrit à Jean  Durand ce jour", {"Jean Durand"}, {}},
      {"écrit à Jean\u00A0Durand ce jour", {"Jean Durand"}, {}},
      {"écrit à Jean, Durand ce jour", {"Durand", "Jean"}, {}},
      {"écrit à Jean\nDurand ce jour", {"Durand", "Jean"}, {}},
      {"vu avec Paul de Morel hier", {"Paul de Morel"}, {}},
      {"vu avec Louis de La Roche hier", {"La Roche", "Louis"}, {}},
      {"vu avec Louis de la Roche hier", {"Louis", "Roche"}, {}},
      {"vu avec Paul de Morel de la Tour", {"Paul de Morel", "Tour"}, {}},
      {"Le Gall a parlé.", {"Gall"}, {}},
      {"il parle selon Le Gall.", {"Le Gall"}, {}},
      {"signé J. Durand", {"Durand"}, {}},
      {"le château d'Orval brille", {"Orval"}, {}},
      {"vu avec Jean- Durand", {"Jean Durand"}, {}},
      {"classe 4B et 12E, pas 1er ni A4 ni B2B ni 123E ni 4-B, O non", {"12E", "4B"}, {}},
      {"vu Ana (Lopez) et [Marc] Dupont|Durand", {"Ana", "Dupont", "Durand", "Lopez", "Marc"}, {}},
      {"le livre de Jean_Durand et de Paul&Marie", {"Jean Durand", "Paul Marie"}, {}},
      {"Rapport du jour. le rapport est prêt. Rapport final.", {}, {"Rapport"}},
      {"Rapport du jour. le rapport et un Rapport.", {"Rapport"}, {}},
      {"Rapport du jour. Rapport final.", {"Rapport"}, {}},
      {"Durand est là. le durand et Paul Durand.", {"Paul Durand"}, {"Durand"}},
  };
  for (const auto& k : cas) {
    const auto m = inv::moissonner(k.texte);
    EXPECT_EQ(surfaces(m.retenues), k.retenues) << k.texte;
    EXPECT_EQ(surfaces(m.ecartees), k.ecartees) << k.texte;
  }
}

TEST(Moisson, MotsEtDrapeauxDeCoupure) {
  const std::string texte = "Jean- d'Orval, x.\nY - z\u00A0«Élise»";
  const auto mots = inv::decouper_mots(texte);
  struct Attendu {
    const char* texte;
    std::size_t debut, fin;
    bool phrase, coupure;
  };
  const Attendu attendus[] = {
      {"Jean", 0, 5, true, false},    // le trait d'union final reste dans la portée
      {"d", 6, 7, false, false},      // l'apostrophe ne coupe rien
      {"Orval", 8, 13, false, false},
      {"x", 15, 16, false, true},
      {"Y", 18, 19, true, true},
      {"z", 22, 23, false, true},     // tiret isolé : coupure de proposition
      {"Élise", 27, 33, false, true}, // l'espace insécable ne coupe rien, le guillemet si
  };
  ASSERT_EQ(mots.size(), std::size(attendus));
  for (std::size_t i = 0; i < mots.size(); ++i) {
    EXPECT_EQ(mots[i].texte, attendus[i].texte) << i;
    EXPECT_EQ(mots[i].debut, attendus[i].debut) << i;
    EXPECT_EQ(mots[i].fin, attendus[i].fin) << i;
    EXPECT_EQ(mots[i].debut_de_phrase, attendus[i].phrase) << i;
    EXPECT_EQ(mots[i].apres_coupure, attendus[i].coupure) << i;
  }
  // Une coupure avant le premier mot compte ; la fin du texte ferme le mot.
  const auto debut = inv::decouper_mots("(Jean--Pierre-");
  ASSERT_EQ(debut.size(), 1u);
  EXPECT_EQ(debut[0].texte, "Jean--Pierre");
  EXPECT_TRUE(debut[0].debut_de_phrase);
  EXPECT_TRUE(debut[0].apres_coupure);
  EXPECT_EQ(debut[0].fin, 14u);
  EXPECT_TRUE(inv::decouper_mots("  , ; -- ").empty());
}

TEST(Moisson, TeteDouteuseCompteAussiLaSuiteSansElle) {
  const std::string texte = "Hier Martin Durand est venu. il a vu Martin hier.";
  const auto decompte = inv::decompter(texte);
  ASSERT_EQ(decompte.size(), 3u);
  const auto& longue = decompte.at("Hier Martin Durand");
  EXPECT_EQ(longue.tetes_douteuses, 1u);
  EXPECT_EQ(longue.hors_debut_de_phrase, 0u);
  EXPECT_EQ(longue.nb_mots, 3u);
  const auto& courte = decompte.at("Martin Durand");
  EXPECT_EQ(courte.tetes_douteuses, 0u);
  EXPECT_EQ(courte.hors_debut_de_phrase, 1u);
  EXPECT_EQ(courte.positions, (std::vector<std::pair<std::size_t, std::size_t>>{{5, 18}}));

  const auto m = inv::moissonner(texte);
  ASSERT_EQ(surfaces(m.retenues), (std::vector<std::string>{"Hier Martin Durand", "Martin", "Martin Durand"}));
  EXPECT_TRUE(m.retenues[0].tete_douteuse);
  EXPECT_FALSE(m.retenues[2].tete_douteuse);

  // Premier mot vu capitalisé ailleurs, ou second jamais vu ainsi (une
  // particule en minuscule) : une seule suite.
  EXPECT_EQ(inv::decompter("Hier Martin Durand est venu. et Hier aussi, Martin.").count("Martin Durand"), 0u);
  EXPECT_EQ(inv::decompter("Hier de Morel est venu.").count("de Morel"), 0u);
  // Vu capitalisé en milieu de phrase, « Hier » n'est plus douteux.
  const auto deux = inv::moissonner("Hier Martin Durand est venu. Martin vit. vu Hier Martin Durand.");
  for (const auto& c : deux.retenues) {
    if (c.surface == "Hier Martin Durand") {
      EXPECT_EQ(c.occurrences, 2u);
      EXPECT_FALSE(c.tete_douteuse);
    }
  }
}

TEST(Moisson, TroisPositionsEtExtraitsGardesSurCinqOccurrences) {
  std::string texte;
  for (int i = 0; i < 5; ++i) texte += "lettre " + std::to_string(i) + " de Durand ici. ";
  const auto decompte = inv::decompter(texte);
  const auto& occ = decompte.at("Durand");
  EXPECT_EQ(occ.total, 5u);
  ASSERT_EQ(occ.positions.size(), 3u);
  for (const auto& [debut, fin] : occ.positions) EXPECT_EQ(texte.substr(debut, fin - debut), "Durand");
  EXPECT_LT(occ.positions[0].first, occ.positions[1].first);

  const auto m = inv::moissonner(texte);
  ASSERT_EQ(m.retenues.size(), 1u);
  EXPECT_EQ(m.retenues[0].occurrences, 5u);
  ASSERT_EQ(m.retenues[0].contextes.size(), 3u);
  EXPECT_EQ(m.retenues[0].contextes[0], inv::contexte_autour(texte, occ.positions[0].first, occ.positions[0].second));
}

TEST(Moisson, ExtraitsDeSoixanteCaracteresDeChaqueCote) {
  // Au début du texte : l'extrait part du premier caractère, les points de
  // suspension restent.
  EXPECT_EQ(inv::contexte_autour("Durand est là", 0, 6), "…Durand est là…");
  EXPECT_EQ(inv::contexte_autour("", 0, 0), "……");
  // Les caractères comptent, pas les octets ; la fin de ligne devient une
  // espace, le retour chariot et la tabulation restent, rien n'est rogné.
  std::string avant;
  for (int i = 0; i < 70; ++i) avant += "é";
  std::string apres = "\n\r\t ";
  for (int i = 0; i < 70; ++i) apres += "ç";
  const std::string texte = avant + "Nom" + apres;
  const std::size_t debut = avant.size();
  const std::string extrait = inv::contexte_autour(texte, debut, debut + 3);
  std::string attendu = "…";
  for (int i = 0; i < 60; ++i) attendu += "é";
  attendu += "Nom \r\t ";
  for (int i = 0; i < 56; ++i) attendu += "ç";
  attendu += "…";
  EXPECT_EQ(extrait, attendu);
}

TEST(Moisson, SourcesJointesNeSeSoudentPas) {
  // Chaque source suivie d'une fin de ligne : pas de suite d'une source à
  // l'autre, le premier mot d'une source ouvre une phrase (« Marie », jamais
  // vue capitalisée ailleurs, y est une tête douteuse), et l'extrait déborde
  // sur la source suivante.
  const std::string texte = "note remise par Paul Durand\nMarie Dupont relit\n";
  const auto m = inv::moissonner(texte);
  ASSERT_EQ(surfaces(m.retenues), (std::vector<std::string>{"Dupont", "Marie Dupont", "Paul Durand"}));
  EXPECT_TRUE(m.retenues[1].tete_douteuse);
  EXPECT_EQ(m.retenues[2].contextes[0], "…note remise par Paul Durand Marie Dupont relit …");
  // Graphies ne différant que par la casse : deux candidats ici.
  EXPECT_EQ(surfaces(inv::moissonner("vu DURAND et Durand").retenues), (std::vector<std::string>{"DURAND", "Durand"}));
}

TEST(Moisson, CapitalesEtParticules) {
  struct Cas {
    const char* mot;
    bool capitalise;
  };
  const Cas capitales[] = {
      {"Dupont", true}, {"SARL", true},  {"Jean-Pierre", true}, {"O", true},   {"Élise", true},
      {"A4", false},    {"B2B", false},  {"4B", true},          {"12E", true}, {"12Ea", true},
      {"1er", false},   {"123E", false}, {"4-B", false},        {"4", false},  {"4b", false},
      {"", false},      {"élise", false}, {"ǅa", false},        {"Dupont²", false},
  };
  for (const auto& k : capitales) EXPECT_EQ(inv::est_capitalise(k.mot), k.capitalise) << k.mot;
  for (const char* p : {"de", "du", "le", "la", "des", "les", "van", "von", "DE", "La", "Von"}) {
    EXPECT_TRUE(inv::est_particule(p)) << p;
  }
  for (const char* p : {"d", "di", "da", "del", "y", "dé", "", "dess", "de la"}) EXPECT_FALSE(inv::est_particule(p)) << p;
}

// ----------------------------------------------------------- Regroupement

TEST(Regroupement, NormalisationDeComparaison) {
  struct Cas {
    const char* entree;
    const char* attendu;
  };
  const Cas cas[] = {
      {"Lætitia  CŒUR", "laetitia coeur"},
      {"Noël Lefèvre", "noel lefevre"},
      {"\u00A0 Jean\t\u2003Durand \n", "jean durand"},
      {"Ñúñez ÿ Ärger", "ñúñez ÿ arger"},
      {"L'Hôte-Dupré", "l'hote-dupre"},
      {"ÇÀ ÎLE ÔÙ", "ca ile ou"},
      {"", ""},
  };
  for (const auto& k : cas) EXPECT_EQ(inv::normaliser(k.entree), k.attendu) << k.entree;
  const Cas guillemets[] = {
      {"« Durand »", "durand"},
      {"\"Durand\"", "durand"},
      {"'Durand'", "durand"},
      {" «\"' Jean  Durand '\"» ", "jean durand"},
      {"“Durand”", "“durand”"},
      {"‘Durand’", "‘durand’"},
      {"« »", ""},
  };
  for (const auto& k : guillemets) EXPECT_EQ(inv::normalisee_sans_guillemets(k.entree), k.attendu) << k.entree;
}

TEST(Regroupement, GraphiesReuniesOuGardeesApart) {
  struct Groupe {
    std::vector<std::string> variantes;
    std::vector<std::string> notes;
  };
  struct Cas {
    std::vector<inv::MentionCandidate> candidats;  // dans l'ordre des octets
    std::vector<Groupe> attendus;                  // poids égaux : ordre des racines
  };
  const Cas cas[] = {
      {{candidat("DURAND"), candidat("Durand"), candidat("Dûrand")}, {{{"DURAND", "Durand", "Dûrand"}, {}}}},
      {{candidat("Durand"), candidat("Dúrand")}, {{{"Durand", "Dúrand"}, {note("Durand", "Dúrand")}}}},
      {{candidat("DURAND"), candidat("Durand"), candidat("Dúrand")},
       {{{"DURAND", "Durand", "Dúrand"}, {note("DURAND", "Dúrand"), note("Durand", "Dúrand")}}}},
      {{candidat("Helene Morel"), candidat("Hélène Morel")}, {{{"Helene Morel", "Hélène Morel"}, {}}}},
      {{candidat("Jean Dupond"), candidat("Jean Dupont")},
       {{{"Jean Dupond", "Jean Dupont"}, {"« Jean Dupond » ↔ « Jean Dupont » rapprochées par tolérance de faute — à relire"}}}},
      {{candidat("Bruent"), candidat("Brunet")}, {{{"Bruent", "Brunet"}, {note("Bruent", "Brunet")}}}},
      {{candidat("Martin"), candidat("Martine")}, {{{"Martin"}, {}}, {{"Martine"}, {}}}},
      {{candidat("Dupon"), candidat("Dupont")}, {{{"Dupon"}, {}}, {{"Dupont"}, {}}}},
      {{candidat("Anna"), candidat("Anne")}, {{{"Anna"}, {}}, {{"Anne"}, {}}}},
      {{candidat("Maria Dupond"), candidat("Marie Dupont")}, {{{"Maria Dupond"}, {}}, {{"Marie Dupont"}, {}}}},
      {{candidat("Jean-Baptiste Moreau"), candidat("Jean-Baptiste Morel")},
       {{{"Jean-Baptiste Moreau", "Jean-Baptiste Morel"}, {note("Jean-Baptiste Moreau", "Jean-Baptiste Morel")}}}},
      // Longueur 11, tolérance 1 : deux fautes ne passent pas.
      {{candidat("Jean Dupond"), candidat("Jean Dupint")}, {{{"Jean Dupond"}, {}}, {{"Jean Dupint"}, {}}}},
      // Mots seuls.
      {{candidat("Dupont"), candidat("Paul Dupont")}, {{{"Dupont", "Paul Dupont"}, {}}}},
      {{candidat("Dupont"), candidat("Marie Dupont"), candidat("Paul Dupont")},
       {{{"Dupont"}, {}}, {{"Marie Dupont"}, {}}, {{"Paul Dupont"}, {}}}},
      {{candidat("Dupont"), candidat("Hier Paul Dupont", 1, true), candidat("Paul Dupont")},
       {{{"Dupont", "Paul Dupont"}, {}}, {{"Hier Paul Dupont"}, {}}}},
      {{candidat("Dupont"), candidat("Hier Paul Dupont", 1, true)}, {{{"Dupont", "Hier Paul Dupont"}, {}}}},
      {{candidat("Morel"), candidat("Paul de Morel")}, {{{"Morel"}, {}}, {{"Paul de Morel"}, {}}}},
      {{candidat("Morel"), candidat("Morel Paul")}, {{{"Morel", "Morel Paul"}, {}}}},
      {{candidat("Morel"), candidat("Jean Paul Morel")}, {{{"Morel", "Jean Paul Morel"}, {}}}},
      {{candidat("Paul Roy"), candidat("Roy")}, {{{"Paul Roy"}, {}}, {{"Roy"}, {}}}},
      // Un rattachement fait pour un mot seul compte pour les suivants.
      // « Dupond » et « Dupont », rapprochés, suivent chacun une identité :
      // le second emmène la première et son groupe.
      {{candidat("Dupond"), candidat("Dupond Marie"), candidat("Dupont"), candidat("Paul Dupont")},
       {{{"Dupond", "Dupond Marie", "Dupont", "Paul Dupont"}, {note("Dupond", "Dupont")}}}},
      {{candidat("Paul"), candidat("Paul Dupont"), candidat("Pierre Paul")},
       {{{"Paul"}, {}}, {{"Paul Dupont"}, {}}, {{"Pierre Paul"}, {}}}},
      {{}, {}},
  };
  for (const auto& k : cas) {
    const auto clusters = inv::regrouper(k.candidats);
    ASSERT_EQ(clusters.size(), k.attendus.size()) << k.candidats.size() << " " << (k.candidats.empty() ? "" : k.candidats[0].surface);
    for (std::size_t g = 0; g < clusters.size(); ++g) {
      EXPECT_EQ(clusters[g].variantes, k.attendus[g].variantes);
      EXPECT_EQ(clusters[g].rapprochements, k.attendus[g].notes);
    }
  }
}

TEST(Regroupement, OrdreDesGroupesEtDesVariantes) {
  // Dans un groupe, la plus fréquente d'abord, l'ordre de la moisson entre
  // égales ; les extraits suivent les variantes, trois au plus.
  std::vector<inv::MentionCandidate> c = {candidat("DURAND", 1), candidat("Durand", 3), candidat("Dûrand", 1),
                                          candidat("Dürand", 3)};
  for (auto& m : c) m.contextes = {m.surface + " 1", m.surface + " 2"};
  auto clusters = inv::regrouper(c);
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(clusters[0].variantes, (std::vector<std::string>{"Durand", "Dürand", "DURAND", "Dûrand"}));
  EXPECT_EQ(clusters[0].extraits, (std::vector<std::string>{"Durand 1", "Durand 2", "Dürand 1"}));
  EXPECT_EQ(clusters[0].occurrences, 8u);

  // Poids égaux : ordre croissant des racines. Le groupe {0, 2} a pour racine
  // 2 (la racine de i prend celle de j), donc vient après « Xavier » (1).
  clusters = inv::regrouper({candidat("Jean Dupond", 1), candidat("Xavier", 2), candidat("Jean Dupont", 1),
                             candidat("Yves", 3), candidat("Zoé", 2)});
  ASSERT_EQ(clusters.size(), 4u);
  EXPECT_EQ(clusters[0].variantes, (std::vector<std::string>{"Yves"}));
  EXPECT_EQ(clusters[1].variantes, (std::vector<std::string>{"Xavier"}));
  EXPECT_EQ(clusters[2].variantes, (std::vector<std::string>{"Jean Dupond", "Jean Dupont"}));
  EXPECT_EQ(clusters[3].variantes, (std::vector<std::string>{"Zoé"}));
  EXPECT_EQ(clusters[2].occurrences, 2u);
}

// ------------------------------------------------ Propriétés sur textes tirés

namespace {

// La moisson écrite mot pour mot sur la liste complète des mots, avec des
// ensembles ordonnés et les tests publics : le décompte rapide (mots inutiles
// réduits à des barrières, minuscules numérotées) doit donner la même chose.
inv::Decompte decompte_litteral(std::string_view texte) {
  const auto mots = inv::decouper_mots(texte);
  std::set<std::string> minuscules, capitalises_hors_debut;
  const auto minuscule = [](std::string_view m) {
    std::string s;
    for (char c : m) s.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    return s;
  };
  for (const auto& m : mots) {
    if (m.texte[0] >= 'a' && m.texte[0] <= 'z') minuscules.insert(minuscule(m.texte));
    if (inv::est_capitalise(m.texte) && !m.debut_de_phrase) capitalises_hors_debut.insert(minuscule(m.texte));
  }
  const auto longueur = [](std::string_view m) { return m.size(); };  // textes tirés en ASCII
  const auto nom = [&](std::size_t i) {
    return i < mots.size() && inv::est_capitalise(mots[i].texte) && longueur(mots[i].texte) >= 2 &&
           !inv::est_particule(mots[i].texte);
  };
  const auto lie = [&](std::size_t i) { return i < mots.size() && !mots[i].debut_de_phrase && !mots[i].apres_coupure; };
  inv::Decompte d;
  const auto compter = [&](std::size_t a, std::size_t b, bool douteuse) {
    std::string s;
    for (std::size_t k = a; k <= b; ++k) s += (k > a ? " " : "") + std::string(mots[k].texte);
    auto& o = d[s];
    o.nb_mots = b - a + 1;
    ++o.total;
    o.tetes_douteuses += douteuse;
    o.hors_debut_de_phrase += !mots[a].debut_de_phrase;
    if (o.positions.size() < 3) o.positions.emplace_back(mots[a].debut, mots[b].fin);
  };
  std::size_t i = 0;
  while (i < mots.size()) {
    const bool particule_ouvrante = inv::est_capitalise(mots[i].texte) && longueur(mots[i].texte) >= 2 &&
                                    inv::est_particule(mots[i].texte) && !mots[i].debut_de_phrase && lie(i + 1) &&
                                    nom(i + 1);
    if (!nom(i) && !particule_ouvrante) {
      ++i;
      continue;
    }
    std::size_t dernier = i, j = i + 1;
    while (lie(j)) {
      if (nom(j)) {
        dernier = j++;
      } else if (inv::est_particule(mots[j].texte) && lie(j + 1) && nom(j + 1)) {
        dernier = j + 1;
        j += 2;
      } else {
        break;
      }
    }
    const bool tete = dernier > i && mots[i].debut_de_phrase;
    if (tete && !capitalises_hors_debut.count(minuscule(mots[i].texte)) &&
        capitalises_hors_debut.count(minuscule(mots[i + 1].texte))) {
      compter(i, dernier, true);
      compter(i + 1, dernier, false);
    } else {
      compter(i, dernier, false);
    }
    i = dernier + 1;
  }
  return d;
}

std::string texte_tire(std::uint64_t& etat) {
  static const char* const mots[] = {
      "le", "la", "de", "du", "des", "les", "van", "von", "Le", "La", "De", "Du", "Van", "rapport", "Rapport",
      "dossier", "Dossier", "hier", "Hier", "Jean", "Paul", "Marie", "Durand", "DURAND", "Dupont", "Dupond",
      "Morel", "Roche", "Jean-Pierre", "J", "O", "4B", "12E", "1er", "A4", "est", "a", "vu", "Martin", "martin",
      "Gall", "Lille-", "x2", "SARL", "Brunet", "Bruent"};
  static const char* const separateurs[] = {" ", " ", " ", " ", "  ", ", ", ". ", "\n", " - ", "'", "(", ") ",
                                            "; ", "_", "! ", "? ", ": ", "/", "\"", "-"};
  const auto suivant = [&] {
    etat ^= etat << 13;
    etat ^= etat >> 7;
    etat ^= etat << 17;
    return etat;
  };
  std::string t;
  const std::size_t n = 20 + suivant() % 300;
  for (std::size_t k = 0; k < n; ++k) {
    t += mots[suivant() % std::size(mots)];
    t += separateurs[suivant() % std::size(separateurs)];
  }
  return t;
}

}  // namespace

// Ce qui casserait : une barrière mal réduite ou une minuscule mal numérotée
// (décompte différent de la lecture littérale), une portée décalée d'un
// octet (elle ne redonne plus la graphie), un candidat perdu ou compté deux
// fois entre retenues, écartées et groupes.
TEST(Proprietes, MoissonEtGroupesSurTextesTires) {
  std::uint64_t etat = 0x9E3779B97F4A7C15ull;
  for (int essai = 0; essai < 300; ++essai) {
    const std::string texte = texte_tire(etat);
    const auto decompte = inv::decompter(texte);
    ASSERT_EQ(decompte, decompte_litteral(texte)) << texte;

    for (const auto& [surface, occ] : decompte) {
      for (const auto& [debut, fin] : occ.positions) {
        const std::string portee = texte.substr(debut, fin - debut);
        std::string recompose;
        for (const auto& m : inv::decouper_mots(portee)) {
          recompose += (recompose.empty() ? "" : " ") + std::string(m.texte);
        }
        ASSERT_EQ(recompose, surface) << texte;
      }
    }

    const auto m = inv::moissonner(texte);
    std::vector<std::string> toutes = surfaces(m.retenues);
    ASSERT_TRUE(std::is_sorted(toutes.begin(), toutes.end()));
    const auto ecartees = surfaces(m.ecartees);
    ASSERT_TRUE(std::is_sorted(ecartees.begin(), ecartees.end()));
    toutes.insert(toutes.end(), ecartees.begin(), ecartees.end());
    std::sort(toutes.begin(), toutes.end());
    std::vector<std::string> cles;
    for (const auto& [surface, occ] : decompte) cles.push_back(surface);
    ASSERT_EQ(toutes, cles);

    const auto clusters = inv::regrouper(m.retenues);
    std::vector<std::string> groupees;
    for (const auto& c : clusters) groupees.insert(groupees.end(), c.variantes.begin(), c.variantes.end());
    std::sort(groupees.begin(), groupees.end());
    ASSERT_EQ(groupees, surfaces(m.retenues));
    ASSERT_TRUE(std::is_sorted(clusters.begin(), clusters.end(),
                               [](const auto& a, const auto& b) { return a.occurrences > b.occurrences; }));
  }
}
