#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ingestion/normalisation.hpp"

namespace {

using namespace pseudonymisation::ingestion;

TEST(Normaliser, FinsDeLigneBlancsEtComposition) {
  const struct {
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"a\r\n\rb", "a\n\nb"},
      {"\n\n  \nUn\n\n\n\nDeux\n\n\n", "Un\n\nDeux"},
      {"  x\nx  \n", "  x\nx"},
      {"a\n\u00A0\u00A0\u202F\nb", "a\n\nb"},
      {"a\u00A0b\u202Fc", "a b c"},
      {"e\u0301", "\u00E9"},
      {"ligne\t \u3000\nsuite", "ligne\nsuite"},
      {"", ""},
      {"\n\n", ""},
      {"a\u2028b", "a\u2028b"},
  };
  for (const auto& c : cas) EXPECT_EQ(normaliser(c.entree), c.attendu) << c.entree;
}

TEST(Normaliser, TexteLongTraiteParMorceaux) {
  // Plus de 1 Mio : les coupures internes ne changent rien au résultat.
  std::string entree, attendu;
  for (int i = 0; i < 150000; ++i) {
    entree += "ligne e\u0301\u00A0 \r\n";
    if (i % 1000 == 999) entree += "\r\n \n";
    attendu += (i == 0 ? "" : (i % 1000 == 0 ? "\n\n" : "\n"));
    attendu += "ligne \u00E9";
  }
  EXPECT_EQ(normaliser(entree), attendu);
}

TEST(TrancheCaracteres, BornesEnCaracteres) {
  EXPECT_EQ(tranche_caracteres("abcdef", 2, 4), "cd");
  EXPECT_EQ(tranche_caracteres("abcdef", 4, 2), "");
  EXPECT_EQ(tranche_caracteres("abcdef", 4, 100), "ef");
  EXPECT_EQ(tranche_caracteres("abcdef", 100, 200), "");
  EXPECT_EQ(tranche_caracteres("\u00E9" "1", 1, 2), "1");
}

using pseudonymisation::modele::SegmentPropose;
using pseudonymisation::modele::TypeSegment;

struct Portee {
  TypeSegment type;
  std::uint64_t debut;
  std::uint64_t fin;
  bool operator==(const Portee&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Portee& p) {
  return o << (p.type == TypeSegment::paragraphe ? "paragraphe" : "fenetre") << "[" << p.debut << ", " << p.fin << ")";
}

std::vector<Portee> portees(std::string_view texte) {
  std::vector<Portee> r;
  std::uint64_t ordre = 0;
  for (const SegmentPropose& s : decouper_en_segments(texte)) {
    EXPECT_EQ(s.ordre, ordre++);
    EXPECT_EQ(s.sensibilite, pseudonymisation::modele::Sensibilite::basse);
    EXPECT_FALSE(s.libelle);
    r.push_back({s.type_segment, s.debut, s.fin});
  }
  return r;
}

constexpr TypeSegment P = TypeSegment::paragraphe;
constexpr TypeSegment F = TypeSegment::fenetre_asr;

std::string repete(std::string_view motif, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += motif;
  return s;
}

TEST(Decouper, BlocsSepares) {
  EXPECT_EQ(portees("Un\n\nDeux"), (std::vector<Portee>{{P, 0, 2}, {P, 4, 8}}));
  EXPECT_EQ(portees(""), std::vector<Portee>{});
  // Les portées comptent des caractères : « é » vaut un.
  EXPECT_EQ(portees("été\n\n  x"), (std::vector<Portee>{{P, 0, 3}, {P, 7, 8}}));
  EXPECT_EQ(portees("a\nb"), (std::vector<Portee>{{P, 0, 3}}));
}

TEST(Decouper, LongueursLimites) {
  EXPECT_EQ(portees(repete("é", 3000)), (std::vector<Portee>{{P, 0, 3000}}));
  // 3001 caractères sur deux lignes de 1500 : un segment par ligne.
  EXPECT_EQ(portees(repete("a", 1500) + "\n" + repete("b", 1500)), (std::vector<Portee>{{P, 0, 1500}, {P, 1501, 3001}}));
  // Une ligne de 3001 caractères : des fenêtres.
  EXPECT_EQ(portees(repete("a", 3001)), (std::vector<Portee>{{F, 0, 1500}, {F, 1500, 3000}, {F, 3000, 3001}}));
  // 3200 caractères sans blanc : coupes franches.
  EXPECT_EQ(portees(repete("x", 3200)), (std::vector<Portee>{{F, 0, 1500}, {F, 1500, 3000}, {F, 3000, 3200}}));
  // Bloc long à lignes : chaque ligne selon sa taille.
  EXPECT_EQ(portees("court\n" + repete("z", 3100)),
            (std::vector<Portee>{{P, 0, 5}, {F, 6, 1506}, {F, 1506, 3006}, {F, 3006, 3106}}));
}

// Un texte sans ligne blanche se coupe où une ligne finit une phrase et la
// suivante commence par une majuscule, jamais au milieu d'une phrase ; avec
// une seule ligne blanche, seules les lignes blanches coupent.
TEST(Decouper, TexteSansLigneBlancheCoupeAuxFinsDePhrase) {
  const struct {
    std::string texte;
    std::vector<std::string> attendus;
  } cas[] = {
      {"Madame,\nNous revenons vers vous.\nLa tarification\nreste celle convenue.\nBien à vous.",
       {"Madame,\nNous revenons vers vous.", "La tarification\nreste celle convenue.", "Bien à vous."}},
      {"Vraiment ?\nOui !\nÉtonnant…\n« Entendu. »\nFin", {"Vraiment ?", "Oui !", "Étonnant…", "« Entendu. »", "Fin"}},
      // Abréviations et initiales : la phrase continue à la ligne.
      {"Reçu par M.\nDupont et J.-B.\nLemarquis, voir art.\nL. 121.", {"Reçu par M.\nDupont et J.-B.\nLemarquis, voir art.\nL. 121."}},
      // Une minuscule, un chiffre, une ponctuation de milieu de phrase : rien.
      {"Fin de phrase.\nsuite\nAutre ;\nEncore:\nPlus.\n12 rue", {"Fin de phrase.\nsuite\nAutre ;\nEncore:\nPlus.\n12 rue"}},
      {"Un.\nDeux.\n\nTrois.\nQuatre.", {"Un.\nDeux.", "Trois.\nQuatre."}},
  };
  LimitesDecoupage limites;
  limites.paragraphes_aux_phrases = true;
  for (const auto& c : cas) {
    std::vector<std::string> textes;
    std::uint64_t ordre = 0;
    for (const SegmentPropose& s : decouper_en_segments(c.texte, limites)) {
      EXPECT_EQ(s.ordre, ordre++);
      textes.push_back(tranche_caracteres(c.texte, s.debut, s.fin));
    }
    EXPECT_EQ(textes, c.attendus) << c.texte;
    // Sans l'option, un seul bloc par ligne blanche, comme avant.
    EXPECT_EQ(decouper_en_segments(c.texte).size(), c.texte.find("\n\n") == std::string::npos ? 1u : 2u) << c.texte;
  }
}

// Un bloc trop long se coupe à chaque ligne, sauf là où un numéro replié
// enjambe la fin de ligne : ces lignes restent un segment, sans quoi le
// numéro serait à cheval sur deux et le document bloqué pour toujours.
TEST(Decouper, LignesQuUnNumeroReplieEnjambeRestentEnsemble) {
  const std::string a = repete("a ", 800) + "IBAN FR14 2004 1010";  // 1619 caractères
  const std::string b = "0505 0001 3M02 606 " + repete("b ", 800);  // 1619 caractères
  const std::string c = repete("c", 1500);
  EXPECT_EQ(portees(a + "\n" + b + "\n" + c),
            (std::vector<Portee>{{P, 0, 3238}, {P, 3240, 4740}}));
  // Sans numéro qui l'enjambe, chaque ligne a son segment.
  EXPECT_EQ(portees(a + "\n" + c + "\n" + b), (std::vector<Portee>{{P, 0, 1619}, {P, 1620, 3120}, {P, 3121, 4739}}));
}

TEST(Decouper, FenetreCoupeeAuBlancPrecedent) {
  // Le 1501e caractère est une espace, le 1500e une lettre : la coupe se fait
  // à l'espace d'avant, jamais après le 1500e.
  const std::string ligne = repete("a", 1400) + " " + repete("b", 99) + " " + repete("c", 1600);
  EXPECT_EQ(portees(ligne), (std::vector<Portee>{{F, 0, 1400}, {F, 1401, 1500}, {F, 1501, 3001}, {F, 3001, 3101}}));
  // Une coupe dans une suite d'espaces : aucun segment ne commence ni ne
  // finit par un blanc.
  const std::string espaces = "  " + repete("m", 1490) + "     " + repete("n", 1600) + "   ";
  EXPECT_EQ(portees(espaces), (std::vector<Portee>{{F, 2, 1492}, {F, 1497, 2997}, {F, 2997, 3097}}));
  // Blancs Unicode compris (espace fine, espace idéographique).
  const std::string unicode = repete("é", 1000) + "\u3000" + repete("è", 2500);
  EXPECT_EQ(portees(unicode), (std::vector<Portee>{{F, 0, 1000}, {F, 1001, 2501}, {F, 2501, 3501}}));
}

}  // namespace
