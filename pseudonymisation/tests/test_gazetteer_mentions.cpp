// Recherche des mentions d'un texte : choix entre fenêtres qui se
// chevauchent, parties de mots composés, jetons de personne isolés, passe
// du juge, élisions, sauts de ligne et capitales.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arbitre.hpp"
#include "gazetteer.hpp"
#include "unicode.hpp"

namespace a = pseudonymisation::arbitre;
namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;
using m::MethodeAppariement;
using m::RegleApprochee;

namespace {

g::EntreeGazetteer personne(std::string code, std::vector<std::string> formes, std::vector<std::string> douteuses = {}) {
  return {std::move(code), std::move(formes), std::move(douteuses), m::CategorieCorrespondance::Personne};
}

g::EntreeGazetteer organisation(std::string code, std::vector<std::string> formes) {
  return {std::move(code), std::move(formes), {}, m::CategorieCorrespondance::Organisation};
}

g::Gazetteer index(std::vector<g::EntreeGazetteer> entrees, g::SeuilsGazetteer seuils = {}) {
  return g::Gazetteer::avec_seuils_et_brides(std::move(entrees), seuils, {});
}

// (surface, code, méthode) de chaque mention, dans l'ordre.
struct Vue {
  std::string surface;
  std::string code;
  MethodeAppariement methode;
  bool operator==(const Vue&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Vue& v) {
  return os << "«" << v.surface << "» " << v.code << " " << m::texte_methode(v.methode);
}

std::vector<Vue> vues(const std::string& texte, const std::vector<g::Mention>& mentions) {
  const std::u32string c = pseudonymisation::unicode::decoder_valide(texte);
  std::vector<Vue> v;
  for (const auto& x : mentions) {
    v.push_back({pseudonymisation::unicode::encoder(std::u32string_view(c).substr(x.debut, x.fin - x.debut)), x.code,
                 x.methode});
  }
  return v;
}

std::vector<Vue> chercher(const g::Gazetteer& gz, const std::string& texte) {
  return vues(texte, gz.chercher_mentions_interne(texte));
}

constexpr auto E = MethodeAppariement::Exacte;
constexpr auto N = MethodeAppariement::Normalisee;
constexpr auto P = MethodeAppariement::Phonetique;
constexpr auto A = MethodeAppariement::Approchee;

TEST(Mentions, TexteVideOuSansJeton) {
  const auto gz = index({personne("P1", {"Jean Dupont"})});
  EXPECT_TRUE(gz.chercher_mentions_interne("").empty());
  EXPECT_TRUE(gz.chercher_mentions_interne(" … — ! ").empty());
}

TEST(Mentions, SautsDeLigneCapitalesEtTraits) {
  const auto gz = index({personne("P1", {"Jean Dupont"})});
  const std::string texte = "Jean\nDupont et JEAN DUPONT puis Jean-Dupont, enfin Jean Dupont.";
  EXPECT_EQ(chercher(gz, texte), (std::vector<Vue>{{"Jean\nDupont", "P1", N},
                                                    {"JEAN DUPONT", "P1", N},
                                                    {"Jean-Dupont", "P1", N},
                                                    {"Jean Dupont", "P1", E}}));
  const auto mentions = gz.chercher_mentions_interne(texte);
  EXPECT_EQ(mentions[0].debut, 0u);
  EXPECT_EQ(mentions[0].fin, 11u);
  EXPECT_EQ(mentions[3].debut, 51u);
  EXPECT_EQ(mentions[3].fin, 62u);
}

// Une mention est un nom : ni la marque de liste ou de citation de la
// ligne suivante, ni le trait d'une énumération ne la prolongent.
TEST(Mentions, UneMentionNeFinitNiNeCommenceParUneMarque) {
  const auto gz = index({personne("P1", {"Kévin"}), personne("P2", {"Jean Dupont"})});
  const struct {
    const char* texte;
    std::vector<Vue> attendues;
  } cas[] = {
      {"Merci Kévin ;\n> - à bientôt", {{"Kévin", "P1", E}}},
      {"> - Kévin a écrit", {{"Kévin", "P1", E}}},
      {"Jean Dupont -- directeur", {{"Jean Dupont", "P2", E}}},
      {"-- Jean Dupont\n-- Kévin", {{"Jean Dupont", "P2", E}, {"Kévin", "P1", E}}},
      {"« Jean Dupont » - Kévin", {{"Jean Dupont", "P2", E}, {"Kévin", "P1", E}}},
  };
  for (const auto& c : cas) EXPECT_EQ(chercher(gz, c.texte), c.attendues) << c.texte;
}

TEST(Mentions, Elisions) {
  const auto gz = index({personne("P1", {"Charles d'Artagnan"}), organisation("O1", {"L'Oréal"})});
  EXPECT_EQ(chercher(gz, "le mousquetaire d'Artagnan chez L’ORÉAL ou Loréal et D’ARTAGNAN, l'Oréal."),
            (std::vector<Vue>{{"d'Artagnan", "P1", N},
                              {"L’ORÉAL", "O1", N},
                              {"Loréal", "O1", N},
                              {"D’ARTAGNAN", "P1", N},
                              {"l'Oréal", "O1", N}}));
  // Le nom entier reste une seule mention.
  EXPECT_EQ(chercher(gz, "Charles d’Artagnan"), (std::vector<Vue>{{"Charles d’Artagnan", "P1", N}}));
}

TEST(Mentions, ChevauchementsTranchesParClasseLongueurEtScore) {
  // Deux formes exactes sûres : la plus longue l'emporte.
  EXPECT_EQ(chercher(index({personne("P1", {"Paul Martin"}), personne("P2", {"Martin"})}), "Paul Martin est là"),
            (std::vector<Vue>{{"Paul Martin", "P1", E}}));
  // Une forme exacte seulement douteuse perd contre une exacte sûre ; le
  // prénom reste pris comme jeton de personne.
  EXPECT_EQ(chercher(index({personne("P1", {"Paul Martin"}, {"Paul Martin"}), personne("P2", {"Martin"})}),
                     "Paul Martin est là"),
            (std::vector<Vue>{{"Paul", "P1", N}, {"Martin", "P2", E}}));
  // Une forme exacte qui n'en diffère que par ses blancs (une fin de ligne,
  // la coupure forcée d'un Markdown, des blancs doublés) l'emporte, entière,
  // sur la forme exacte d'un de ses mots ; elle reste normalisée.
  EXPECT_EQ(chercher(index({personne("P1", {"Marc Lefèvre", "Lefèvre"}),
                            organisation("O1", {"Boulangerie Lefèvre Frères"})}),
                     "la Boulangerie Lefèvre\nFrères, la Boulangerie\\\nLefèvre Frères, la Boulangerie  Lefèvre Frères ; "
                     "Lefèvre\nsigne."),
            (std::vector<Vue>{{"Boulangerie Lefèvre\nFrères", "O1", N},
                              {"Boulangerie\\\nLefèvre Frères", "O1", N},
                              {"Boulangerie  Lefèvre Frères", "O1", N},
                              {"Lefèvre", "P1", E}}));
  // Une forme exacte d'un jeton l'emporte sur une approchée de trois.
  EXPECT_EQ(chercher(index({organisation("O1", {"Valdor"}), organisation("O2", {"Valdor Rubens Fils"})}),
                     "Valdor Rubens Fila"),
            (std::vector<Vue>{{"Valdor", "O1", E}, {"Rubens", "O2", A}}));
}

TEST(Mentions, ApprocheesQuiSeChevauchent) {
  // Fenêtres de deux jetons au plus : (0, 2) et (1, 2) se recouvrent, même
  // méthode, même longueur.
  g::SeuilsGazetteer deux;
  deux.fenetre_sup = 0;
  const auto gz = index({organisation("O1", {"Valdor Rubens"})}, deux);
  // Le meilleur score l'emporte.
  EXPECT_EQ(chercher(gz, "Valdarxy Rubens Valdar"), (std::vector<Vue>{{"Rubens Valdar", "O1", A}}));
  EXPECT_EQ(chercher(gz, "Valdar Rubens Valdarxy"), (std::vector<Vue>{{"Valdar Rubens", "O1", A}}));
  // À score égal, la fenêtre commencée la première ; le dernier jeton reste
  // libre pour sa propre mention.
  const auto mentions = gz.chercher_mentions_interne("Valdar Rubens Valdar");
  EXPECT_EQ(vues("Valdar Rubens Valdar", mentions), (std::vector<Vue>{{"Valdar Rubens", "O1", A}, {"Valdar", "O1", A}}));
  ASSERT_EQ(mentions.size(), 2u);
  EXPECT_DOUBLE_EQ(mentions[0].score, gz.apparier("Rubens Valdar")->score);
  // Avec la fenêtre par défaut, les trois jetons tiennent ensemble.
  EXPECT_EQ(chercher(index({organisation("O1", {"Valdor Rubens"})}), "Valdar Rubens Valdar"),
            (std::vector<Vue>{{"Valdar Rubens Valdar", "O1", A}}));
}

TEST(Mentions, PartiesDeMotsComposes) {
  const auto gz = index({organisation("O1", {"Valdor"}), organisation("O2", {"Zelda"})});
  struct Attendue {
    std::size_t debut;
    std::size_t fin;
    const char* code;
  };
  struct Cas {
    const char* texte;
    std::vector<Attendue> mentions;
  } cas[] = {
      {"Valdor-Zzkwq", {{0, 6, "O1"}}},
      // Chaque partie trouvée compte : rien d'un nom composé ne reste en clair.
      {"Valdor-Zelda", {{0, 6, "O1"}, {7, 12, "O2"}}},
      {"Zelda-Zzkw-Valdor", {{0, 5, "O2"}, {11, 17, "O1"}}},
      {"A-Valdor", {{2, 8, "O1"}}},
      {"X--Valdor", {{3, 9, "O1"}}},  // partie vide sautée, position avancée d'un
      {"xx Zzkw-Zelda", {{8, 13, "O2"}}},
  };
  for (const auto& c : cas) {
    const auto mentions = gz.chercher_mentions_interne(c.texte);
    ASSERT_EQ(mentions.size(), c.mentions.size()) << c.texte;
    for (std::size_t k = 0; k < mentions.size(); ++k) {
      EXPECT_EQ(mentions[k].debut, c.mentions[k].debut) << c.texte;
      EXPECT_EQ(mentions[k].fin, c.mentions[k].fin) << c.texte;
      EXPECT_EQ(mentions[k].code, c.mentions[k].code) << c.texte;
      EXPECT_EQ(mentions[k].methode, E) << c.texte;
    }
  }
  // Prénom et nom, deux formes d'un mot chacune, joints par un trait d'union.
  EXPECT_EQ(chercher(index({personne("P8", {"Yann", "Kerhervé"})}), "Yann-Kerhervé"),
            (std::vector<Vue>{{"Yann", "P8", E}, {"Kerhervé", "P8", E}}));
  // Sans le découpage, rien.
  g::SeuilsGazetteer sans;
  sans.couper_traits_union = false;
  EXPECT_TRUE(index({organisation("O1", {"Valdor"})}, sans).chercher_mentions_interne("Valdor-Zzkwq").empty());
}

TEST(Mentions, JetonsDePersonneIsoles) {
  const auto gz = index({personne("P1", {"Jean Dupont"})});
  // Il remplace une mention approchée d'un jeton.
  const auto seul = gz.chercher_mentions_interne("Dupont");
  ASSERT_EQ(seul.size(), 1u);
  EXPECT_EQ(seul[0].methode, N);
  EXPECT_TRUE(seul[0].ambigu);
  // Il s'efface devant une mention exacte d'un jeton, et n'est pas essayé
  // dans une mention de deux jetons.
  const auto deux = index({personne("P1", {"Jean Dupont"}), personne("P2", {"Dupont"})});
  EXPECT_EQ(chercher(deux, "Dupont et Jean Dupont"), (std::vector<Vue>{{"Dupont", "P2", E}, {"Jean Dupont", "P1", E}}));
  // Trois caractères : jamais un jeton de personne.
  const auto luc = index({personne("P1", {"Luc Besson"})}).chercher_mentions_interne("Luc vient");
  ASSERT_EQ(luc.size(), 1u);
  EXPECT_EQ(luc[0].methode, A);
  // Désactivé : la mention approchée reste.
  g::SeuilsGazetteer sans;
  sans.jetons_personne_seuls = false;
  const auto approchee = index({personne("P1", {"Jean Dupont"})}, sans).chercher_mentions_interne("Dupont");
  ASSERT_EQ(approchee.size(), 1u);
  EXPECT_EQ(approchee[0].regle, RegleApprochee::DistanceCourte);
}

class JugeEnregistreur : public a::ArbitreContextuel {
 public:
  explicit JugeEnregistreur(std::vector<a::VerdictArbitre> reponse) : reponse_(std::move(reponse)) {}
  a::VerdictArbitre arbitrer(std::string_view, std::string_view) const override { return a::VerdictArbitre::Nom; }
  a::DestinationJuge destination() const override { return a::PosteLocal{}; }
  std::vector<a::VerdictArbitre> arbitrer_lot(const std::vector<a::PassageArbitre>& p) const override {
    ++appels;
    soumis = p;
    return reponse_;
  }
  a::SujetArbitrage sujet() const override { return a::SujetArbitrage::Mentions; }
  void declarer_avancement(std::size_t, std::size_t) const override {}

  mutable int appels = 0;
  mutable std::vector<a::PassageArbitre> soumis;

 private:
  std::vector<a::VerdictArbitre> reponse_;
};

constexpr auto Nom = a::VerdictArbitre::Nom;
constexpr auto Contenu = a::VerdictArbitre::Contenu;
constexpr auto Sans = a::VerdictArbitre::SansVerdict;

class PasseDuJuge : public ::testing::Test {
 protected:
  const g::Gazetteer gz = index({personne("P1", {"Jean Dupont"}), personne("P2", {"Marie Curie"}),
                                 personne("P3", {"Paul Lebrun"}, {"Paul Lebrun"}), personne("P4", {"Martin"}),
                                 personne("P5", {"Martin"})});
  const std::string texte =
      "Dupond Jean a vu Marie Curie. Puis Jean Dupond et Jean Dupont ! Enfin Paul Lebrun et Martin, Dupont Jehan.";
  const std::vector<Vue> toutes = {{"Dupond Jean", "P1", P}, {"Marie Curie", "P2", E}, {"Jean Dupond", "P1", P},
                                   {"Jean Dupont", "P1", E}, {"Paul Lebrun", "P3", E}, {"Martin", "P4", E},
                                   {"Dupont Jehan", "P1", A}};
};

TEST_F(PasseDuJuge, SoumetLesFlouesEtLesDouteusesUneFois) {
  ASSERT_EQ(chercher(gz, texte), toutes);
  JugeEnregistreur juge({Nom, Contenu, Sans, Nom});
  const auto mentions = gz.chercher_mentions_interne(texte, &juge);
  EXPECT_EQ(juge.appels, 1);
  // Les exactes sûres (même ambiguës) ne sont pas soumises.
  EXPECT_EQ(juge.soumis, (std::vector<a::PassageArbitre>{
                             {"Dupond Jean", "Dupond Jean a vu Marie Curie."},
                             {"Jean Dupond", "Puis Jean Dupond et Jean Dupont !"},
                             {"Paul Lebrun", "Enfin Paul Lebrun et Martin, Dupont Jehan."},
                             {"Dupont Jehan", "Enfin Paul Lebrun et Martin, Dupont Jehan."},
                         }));
  std::vector<Vue> attendu = toutes;
  attendu.erase(attendu.begin() + 2);  // seule « Jean Dupond » est du contenu
  EXPECT_EQ(vues(texte, mentions), attendu);
}

TEST_F(PasseDuJuge, ReponseDAutreLongueurIgnoree) {
  for (const auto& reponse : {std::vector<a::VerdictArbitre>{Contenu, Contenu, Contenu},
                              std::vector<a::VerdictArbitre>(5, Contenu), std::vector<a::VerdictArbitre>{}}) {
    JugeEnregistreur juge(reponse);
    EXPECT_EQ(vues(texte, gz.chercher_mentions_interne(texte, &juge)), toutes);
    EXPECT_EQ(juge.appels, 1);
  }
}

TEST_F(PasseDuJuge, JamaisAppeleSansRienAJuger) {
  JugeEnregistreur juge({});
  EXPECT_EQ(chercher(gz, "Marie Curie et Jean Dupont."), (std::vector<Vue>{{"Marie Curie", "P2", E}, {"Jean Dupont", "P1", E}}));
  gz.chercher_mentions_interne("Marie Curie et Jean Dupont, Martin.", &juge);
  gz.chercher_mentions_interne("", &juge);
  EXPECT_EQ(juge.appels, 0);
}

}  // namespace

namespace {

// Les mots ordinaires restent des mots, les noms à côté d'eux sont trouvés :
// chaque surface de `trouvees` tient dans une mention, aucune de `laissees`
// n'en touche une.
struct CasOrdinaires {
  const char* nom;
  std::vector<g::EntreeGazetteer> table;
  std::string texte;
  std::vector<std::string> trouvees;
  std::vector<std::string> laissees;
};

TEST(Mentions, MotsOrdinairesEtNomsVoisins) {
  const CasOrdinaires cas[] = {
      {"merci", {personne("P1", {"Anne Mercier"})}, "Merci de votre aide. merci, Mme Mercier.", {"Mercier"},
       {"Merci", "merci"}},
      {"bonne", {personne("P1", {"Luc Bonnet"})}, "Une bonne idée, M. Bonnet.", {"Bonnet"}, {"bonne"}},
      {"le maire", {personne("P1", {"Éva Lemaire"})}, "selon le maire, puis Mme Lemaire", {"Lemaire"},
       {"le maire"}},
      {"permet, peut", {personne("P1", {"Paul Perret"})}, "ce qui permet : il peut, il peut ; M. Perret",
       {"Perret"}, {"permet", "il peut"}},
      {"tous ensemble",
       {personne("P1", {"Anne Mercier"}), personne("P2", {"Luc Bonnet"}), personne("P3", {"Éva Lemaire"}),
        personne("P4", {"Paul Perret"})},
       "Merci de votre aide : une bonne idée, selon le maire, qui permet. Mme Mercier, M. Bonnet, Mme Lemaire et M. "
       "Perret.",
       {"Mercier", "Bonnet", "Lemaire", "Perret"},
       {"Merci", "bonne", "maire", "permet"}},
      {"mot du lexique et de la table : la capitale décide",
       {personne("P1", {"Paul Meunier"})}, "un meunier du village ; M. Meunier ; MEUNIER", {"Meunier", "MEUNIER"},
       {"meunier"}},
      {"forme douteuse d'un mot du lexique", {personne("P1", {"Paul Meunier", "meunier"}, {"meunier"})},
       "le meunier, Meunier", {"Meunier"}, {"le meunier"}},
      {"petit", {personne("P1", {"K. Petit"})}, "un petit retard au petit-déjeuner, K. Petit", {"K. Petit"},
       {"petit retard", "petit-déjeuner"}},
      {"nom mal écrit qui n'est pas un mot", {personne("P1", {"Jean Dupont"})}, "vu Jean Dupond hier",
       {"Jean Dupond"}, {"hier"}},
      {"mot générique d'une organisation",
       {organisation("O1", {"Cabinet Durand Avocats"})},
       "le cabinet, nos avocats ; le Cabinet Durand Avocats",
       {"Cabinet Durand Avocats"},
       {"cabinet", "avocats"}},
      {"mois, compte rendu", {personne("P1", {"Marc Comte"})}, "lundi 18 mars, compte rendu de M. Comte",
       {"Comte"}, {"mars", "compte rendu"}},
      // Capitale ou non, des mots ordinaires seuls ne sont jamais rapprochés
      // d'un nom : un en-tête de tableur, un mois en tête de phrase.
      {"en-tête de tableur, sécurité sociale, mois en tête",
       {personne("P1", {"Marc Social"}), personne("P2", {"Léa Post"}), personne("P3", {"Marc Comte"})},
       "Poste : comptable\nsécurité sociale de M. Social ; Mme Post. Mars : Compte rendu de M. Comte",
       {"Social", "Post", "Comte"},
       {"Poste", "sécurité sociale", "Mars", "Compte rendu"}},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto gz = index(c.table);
    const std::vector<Vue> v = chercher(gz, c.texte);
    const auto dans_une_mention = [&](const std::string& s, bool tout) {
      const std::u32string t = pseudonymisation::unicode::decoder_valide(c.texte);
      const std::u32string m = pseudonymisation::unicode::decoder_valide(s);
      const auto lettre = [&](std::size_t i) { return i < t.size() && pseudonymisation::unicode::est_lettre(t[i]); };
      for (std::size_t p = t.find(m); p != std::u32string::npos; p = t.find(m, p + 1)) {
        if ((p > 0 && lettre(p - 1)) || lettre(p + m.size())) continue;  // mots entiers seulement
        bool touchee = false;
        for (const auto& x : gz.chercher_mentions_interne(c.texte)) {
          touchee = touchee || (tout ? x.debut <= p && p + m.size() <= x.fin : x.debut < p + m.size() && p < x.fin);
        }
        if (tout && !touchee) return false;
        if (!tout && touchee) return true;
      }
      return tout;
    };
    for (const auto& s : c.trouvees) EXPECT_TRUE(dans_une_mention(s, true)) << s << " : " << testing::PrintToString(v);
    for (const auto& s : c.laissees) EXPECT_FALSE(dans_une_mention(s, false)) << s << " : " << testing::PrintToString(v);
  }
}

}  // namespace

namespace {

// Chaque cas : le texte, et exactement les surfaces trouvées avec leur code.
struct CasSurfaces {
  const char* nom;
  std::vector<g::EntreeGazetteer> table;
  std::string texte;
  std::vector<std::pair<std::string, std::string>> attendues;  // (surface, code)
};

template <std::size_t N>
void verifier(const CasSurfaces (&cas)[N]) {
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto gz = index(c.table);
    std::vector<std::pair<std::string, std::string>> vues_cas;
    for (const Vue& v : chercher(gz, c.texte)) vues_cas.emplace_back(v.surface, v.code);
    EXPECT_EQ(vues_cas, c.attendues) << c.texte;
  }
}

// Une civilité n'est jamais une mention, ni seule ni au bord d'une autre ;
// le nom qu'elle précède l'est.
TEST(Mentions, CivilitesHorsDesMentions) {
  const CasSurfaces cas[] = {
      {"la civilité de la fiche ne désigne personne d'autre",
       {personne("P1", {"Mme Delorme"})},
       "Mme Perrin a rencontré Mme Delorme ; Madame, Mme. MME DELORME",
       {{"Delorme", "P1"}, {"DELORME", "P1"}}},
      {"Madame et Monsieur d'une fiche ne sont pas des jetons de personne",
       {personne("P1", {"Madame Lefèvre"}), personne("P2", {"Monsieur Paul Roche"})},
       "Madame, Monsieur, Madame Lefèvre et Monsieur Roche ; Paul Roche.",
       {{"Lefèvre", "P1"}, {"Roche", "P2"}, {"Paul Roche", "P2"}}},
      {"M. n'est pas l'initiale de Mme",
       {personne("P1", {"Mme Delorme"})},
       "M. Delorme et Delorme. Mme Perrin",
       {{"Delorme", "P1"}, {"Delorme", "P1"}}},
      {"titres", {personne("P1", {"Maître Jean Dupont"}), personne("P2", {"Dr Anne Blanc"})},
       "Maître Dupont, Me Dupont, Dr Blanc, Docteur Blanc, le docteur Blanc ; Maître, Docteur.",
       {{"Dupont", "P1"}, {"Dupont", "P1"}, {"Blanc", "P2"}, {"Blanc", "P2"}, {"Blanc", "P2"}}},
      {"un pronom « me » n'est pas un titre", {personne("P1", {"Jean Dupont"})}, "il me dit : Jean Dupont",
       {{"Jean Dupont", "P1"}}},
      {"une organisation qui porte une civilité", {organisation("O1", {"Monsieur Bricolage"})},
       "chez Monsieur Bricolage ; Monsieur Durand", {{"Monsieur Bricolage", "O1"}}},
  };
  verifier(cas);
}

// Un mot du lexique au bord d'un rapprochement n'en est que si la forme l'a.
TEST(Mentions, MotsOrdinairesAuxBordsDesRapprochements) {
  const CasSurfaces cas[] = {
      {"par", {personne("P1", {"Paul Parmentier"})}, "une lettre écrite par Parmentier",
       {{"Parmentier", "P1"}}},
      {"pour", {personne("P1", {"Louis Marchand"})}, "Pour Marchand, le devis", {{"Marchand", "P1"}}},
      {"lieu", {personne("P1", {"Julie Vote"})}, "la réunion a eu lieu. Vote de Julie Vote",
       {{"Vote", "P1"}, {"Julie Vote", "P1"}}},
      {"le mot est dans la forme", {personne("P1", {"Jean Dupont"})}, "Jean Dupond est venu", {{"Jean Dupond", "P1"}}},
      {"une variante d'un mot de la forme, au même bord", {organisation("O1", {"Compagnie Gervegeon et Associés"})},
       "signé par la Compagnie Gervegeon et Associée le 3 mars", {{"Compagnie Gervegeon et Associée", "O1"}}},
      {"pas de particule en bout de mention", {organisation("O1", {"Compagnie Gervegeon et Associés"})},
       "la Compagnie Gervegeon et la mairie", {{"Compagnie Gervegeon", "O1"}}},
  };
  verifier(cas);
}

// Un mot ordinaire à sa place n'est pas un prénom ou un nom seul : en
// minuscules, ou dans un nom de voie, de lieu ou d'établissement.
TEST(Mentions, MotsOrdinairesASaPlace) {
  const CasSurfaces cas[] = {
      {"vote blanc", {personne("P1", {"Paul Blanc", "Blanc"})}, "un vote blanc, puis Blanc", {{"Blanc", "P1"}}},
      {"la saint Martin", {personne("P1", {"Pierre Saint", "Saint"})}, "à la saint Martin, Saint signe",
       {{"Saint", "P1"}}},
      {"rue Saint-…", {personne("P1", {"Pierre Saint", "Saint"}), personne("P2", {"Florence Martin"})},
       "12 rue Saint-Martin ; la Saint-Martin ; Martin et Saint",
       {{"Martin", "P2"}, {"Saint", "P1"}}},
      {"voies et établissements",
       {personne("P1", {"Sophie Lemaire"}), personne("P2", {"Jules Ferry"})},
       "avenue Jean Lemaire, lycée Ferry, 12 place du Général Lemaire ; Lemaire et Ferry ; Jules Ferry",
       {{"Lemaire", "P1"}, {"Ferry", "P2"}, {"Jules Ferry", "P2"}}},
      {"ville qui est un prénom", {personne("P1", {"Nancy Girard"})},
       "Fait à Nancy, le 3 mars. Née à Nancy. Un déplacement à Nancy. J'ai écrit à Nancy. Nancy Girard.",
       {{"Nancy", "P1"}, {"Nancy Girard", "P1"}}},
      {"ville après son code postal", {personne("P1", {"Nancy Girard", "Nancy"})},
       "4 place Stanislas\n54000 Nancy\nNancy vous appellera ; 54000 habitants, Nancy.", {{"Nancy", "P1"}, {"Nancy", "P1"}}},
      {"ligne de lieu et de date", {personne("P1", {"Nancy Girard"})},
       "Nancy, le 3 mars 2026\nMadame,\nElle se rendra ensuite à Nancy. Nancy, le dossier est prêt.",
       {{"Nancy", "P1"}}},
      {"un nom à particules dans une voie",
       {personne("P1", {"Jeanne de La Roche", "de La Roche"}), personne("P2", {"Pierre Le Gall", "Le Gall"})},
       "8 rue de la Roche, avenue Le Gall ; Mme de La Roche et Le Gall ; Jeanne de La Roche",
       {{"de La Roche", "P1"}, {"Le Gall", "P2"}, {"Jeanne de La Roche", "P1"}}},
      {"une organisation garde son nom seul", {organisation("O1", {"Transports Vallet"})}, "rue Vallet",
       {{"Vallet", "O1"}}},
      {"mots de voie qui sont aussi des mots courants",
       {personne("P1", {"Sophie Lemaire"}), personne("P2", {"Lucas Girard"})},
       "3 place Lemaire ; à la place Lemaire ; le chemin Lemaire ; à partir de Lucas ; la ville de Lucas",
       {{"Lemaire", "P1"}, {"Lemaire", "P1"}, {"Lucas", "P2"}}},
  };
  verifier(cas);
}

// Les initiales des prénoms d'une personne, devant son nom, sont de la
// mention ; d'autres initiales, ou une civilité, restent hors d'elle.
TEST(Mentions, InitialesDesPrenoms) {
  const CasSurfaces cas[] = {
      {"initiales pointées et liées",
       {personne("P1", {"Jean-Baptiste Morel"})},
       "J.-B. Morel, J.B. Morel, J-B Morel, J. Morel et P. Morel",
       {{"J.-B. Morel", "P1"}, {"J.B. Morel", "P1"}, {"J-B Morel", "P1"}, {"J. Morel", "P1"}, {"Morel", "P1"}}},
      {"une initiale", {personne("P1", {"Sophie Lemaire"})}, "S. Lemaire et Lemaire", {{"S. Lemaire", "P1"}, {"Lemaire", "P1"}}},
      {"M. est une civilité", {personne("P1", {"Michel Dupont"}), personne("P2", {"Marie-José Durand"})},
       "M. Dupont et M.-J. Durand", {{"Dupont", "P1"}, {"M.-J. Durand", "P2"}}},
      {"l'initiale seule que la liste donne", {personne("P1", {"Sylvie Roux", "S."})}, "signé S. ; Roux",
       {{"S.", "P1"}, {"Roux", "P1"}}},
      {"une initiale seule ne vaut qu'avec son point", {personne("P1", {"Sylvie Roux", "S."})},
       "classe S, rang 2 ; signé S ; signé s. ; signé S. ; la S-ociété", {{"S.", "P1"}}},
      {"des initiales liées par un trait s'en passent", {personne("P1", {"Jean-Baptiste Morel", "J.-B."})},
       "J-B est là, J.-B. aussi ; J B et J.-B non", {{"J-B", "P1"}, {"J.-B.", "P1"}}},
      {"deux lettres d'un prénom, pointées", {personne("P1", {"Philippe Morin"}), personne("P2", {"Charles Vidal"})},
       "Ph. Morin, Ch. Vidal ; Ph Morin, PH. Morin et Ch. Morin",
       {{"Ph. Morin", "P1"}, {"Ch. Vidal", "P2"}, {"Morin", "P1"}, {"Morin", "P1"}, {"Morin", "P1"}}},
      {"une ligne citée d'un courriel", {personne("P1", {"Jean-Baptiste Morel"})},
       "> J.-B. Morel a écrit :\n> merci à J.-B.\n> Morel\n>> et à J.-B.\n>> Morel ; J.-B. ; > Morel",
       {{"J.-B. Morel", "P1"}, {"J.-B.\n> Morel", "P1"}, {"J.-B.\n>> Morel", "P1"}, {"Morel", "P1"}}},
  };
  verifier(cas);
}

// Les initiales des prénoms après le nom (registre, signature, fil cité)
// sont de la mention, leur dernier point aussi ; des initiales liées sans
// point le laissent à la phrase. D'autres initiales, une civilité à leur
// fin, ou des initiales qu'un nom suivant a prises restent hors d'elle.
TEST(Mentions, InitialesApresLeNom) {
  const CasSurfaces cas[] = {
      {"registre et signature",
       {personne("P1", {"Jean-Baptiste Lemarquis"})},
       "LEMARQUIS J.-B.\tdirecteur\nLemarquis J.B., Lemarquis J-B et Lemarquis J. ; signé Lemarquis J-B.",
       {{"LEMARQUIS J.-B.", "P1"}, {"Lemarquis J.B.", "P1"}, {"Lemarquis J-B", "P1"}, {"Lemarquis J.", "P1"},
        {"Lemarquis J-B", "P1"}}},
      {"d'autres initiales ou sans leur point", {personne("P1", {"Jean-Baptiste Lemarquis"})},
       "Lemarquis P. ; Lemarquis B.-J. ; Lemarquis J ; Lemarquis J.-B ; Lemarquis. J.-B. vient",
       {{"Lemarquis", "P1"}, {"Lemarquis", "P1"}, {"Lemarquis", "P1"}, {"Lemarquis", "P1"}, {"Lemarquis", "P1"}}},
      {"deux lettres d'un prénom", {personne("P1", {"Philippe Morin"}), personne("P2", {"Charles Vidal"})},
       "MORIN Ph. et VIDAL Ch. ; Morin Ch.", {{"MORIN Ph.", "P1"}, {"VIDAL Ch.", "P2"}, {"Morin", "P1"}}},
      {"une civilité ou les initiales du nom suivant",
       {personne("P1", {"Michel Dupont"}), personne("P2", {"Jean Durand"}), personne("P3", {"Jules Morel"})},
       "Dupont M. Durand ; Dupont M. ; Dupont M.-J. ; Morel J. Durand",
       {{"Dupont", "P1"}, {"Durand", "P2"}, {"Dupont", "P1"}, {"Dupont", "P1"}, {"Morel", "P3"}, {"J. Durand", "P2"}}},
      {"un prénom de deux mots, et « -M » qui n'est pas une civilité", {personne("P1", {"Jean Michel Vansteene"})},
       "Merci à Vansteene J.-M. pour ifconfig ; VANSTEENE J.M.", {{"Vansteene J.-M.", "P1"}, {"VANSTEENE J.M.", "P1"}}},
      {"une ligne citée d'un courriel", {personne("P1", {"Jean-Baptiste Lemarquis"})},
       "> LEMARQUIS J.-B. a écrit :\n> merci à Lemarquis\n> J.-B. pour tout\n>> Lemarquis J-B\n",
       {{"LEMARQUIS J.-B.", "P1"}, {"Lemarquis\n> J.-B.", "P1"}, {"Lemarquis J-B", "P1"}}},
  };
  verifier(cas);
}

// Un mot générique du nom d'une organisation (« Banque », « Cabinet »…),
// écrit seul, n'est jamais une mention d'elle ; un mot de son nom dans un
// autre nom que la liste ne porte pas (« Crédit du Morvan ») non plus.
TEST(Mentions, MotsGeneriquesEtAutresNomsDOrganisation) {
  const CasSurfaces cas[] = {
      {"un mot générique seul",
       {organisation("O1", {"Banque Régionale du Morvan"}), organisation("O2", {"Cabinet Vasseur Conseil"})},
       "Banque\tMontant\nCabinet\tVille\nLa Banque paiera, le Cabinet aussi ; la Banque Régionale du Morvan "
       "et le Cabinet Vasseur Conseil signent.",
       {{"Banque Régionale du Morvan", "O1"}, {"Cabinet Vasseur Conseil", "O2"}}},
      {"un mot du nom dans un autre nom", {organisation("O1", {"Banque Régionale du Morvan"})},
       "Crédit du Morvan\nCaisse d'Épargne du Morvan\nMorvan Immobilier\nla Régionale du Morvan. Selon Morvan, non ; le "
       "Morvan",
       {{"Régionale", "O1"}, {"Morvan", "O1"}, {"Morvan", "O1"}, {"Morvan", "O1"}}},
  };
  verifier(cas);
}

}  // namespace
