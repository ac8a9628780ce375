/*
 * Checks how text segments get marked as highly sensitive, either because a lexicon term appears
 * in them or because they fall in an off-the-record passage. Most tests build a text with its
 * segment bounds, run `appliquer_regles` on the segments in place, then read back sensitivity and
 * origin. The open or closed state of a passage carries from one segment to the next in list
 * order, so the order of segments matters. A randomised test replays the same rules with a plain
 * search per term and demands identical segments, and the last test ties the labels to the marks.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "sensibilite.hpp"
#include "unicode.hpp"

using namespace pseudonymisation;
using modele::OrigineSensibilite;
using modele::SegmentPropose;
using modele::Sensibilite;

namespace {

// Un document fait de paragraphes, un segment par paragraphe.
struct Document {
  std::string texte;
  std::vector<SegmentPropose> segments;
};

// Bounds count Unicode scalars, not bytes, and the joining newline belongs to no segment. {"En
// off.", "", "Suite."} gives 0..7, 8..8 and 9..15. The newline is added only once the text is
// non-empty, so after a leading empty paragraph the next one also starts at 0.
Document document(const std::vector<std::string>& paragraphes) {
  Document d;
  for (const auto& p : paragraphes) {
    if (!d.texte.empty()) d.texte += "\n";
    SegmentPropose s;
    s.ordre = d.segments.size();
    s.debut = unicode::nombre_scalaires(d.texte);
    d.texte += p;
    s.fin = unicode::nombre_scalaires(d.texte);
    d.segments.push_back(s);
  }
  return d;
}

// Keeps only high versus not high: a medium segment reads as false here, and the origin has to be
// checked separately.
std::vector<bool> hautes(const Document& d) {
  std::vector<bool> r;
  for (const auto& s : d.segments) r.push_back(s.sensibilite == Sensibilite::haute);
  return r;
}

}  // namespace

TEST(Sensibilite, LexiquesNormalisesUneFois) {
  const auto& l = sensibilite::lexiques();
  EXPECT_EQ(&l, &sensibilite::lexiques());
  // Fatal on mismatch, because the lines below index into the four themes.
  ASSERT_EQ(l.themes.size(), 4u);
  EXPECT_EQ(l.themes[0].libelle, "santé");
  EXPECT_EQ(l.themes[0].termes.size(), 19u);
  // Terms are stored in their normalised form with a space at each end. Searching for them in a
  // probe padded the same way then matches whole words only.
  EXPECT_EQ(l.themes[0].termes[0], " arret maladie ");
  EXPECT_EQ(l.themes[1].libelle, "rémunération");
  EXPECT_EQ(l.themes[1].termes.size(), 10u);
  EXPECT_EQ(l.themes[2].libelle, "tarification");
  EXPECT_EQ(l.themes[2].termes.size(), 10u);
  EXPECT_EQ(l.themes[3].libelle, "confidentialité");
  EXPECT_EQ(l.themes[3].termes.size(), 6u);
  EXPECT_EQ(l.ouvrants.size(), 7u);
  EXPECT_EQ(l.fermants.size(), 6u);
  // Les deux graphies se confondent sous la clé normalisée.
  EXPECT_EQ(l.ouvrants[1], l.ouvrants[2]);
  // The elided article is absent from the key, which is what lets "Fin de l’aparté." close a
  // passage in the test on passages.
  EXPECT_EQ(l.fermants[1], " fin de aparte ");

  const sensibilite::LexiquesNormalises* vus[4] = {};
  std::vector<std::thread> fils;
  // `vu` is bound to the array element itself, so the captured reference outlives the loop turn.
  // Each thread writes its own slot, and all are joined before the slots are read, so no lock is
  // needed.
  for (auto& vu : vus) fils.emplace_back([&vu] { vu = &sensibilite::lexiques(); });
  for (auto& f : fils) f.join();
  for (auto* vu : vus) EXPECT_EQ(vu, &l);
}

TEST(Sensibilite, ThemesSurMotsEntiersSansCasseNiAccents) {
  struct Cas {
    std::string texte;
    bool haute;
  };
  // The near misses matter as much as the hits. "tarifaire" alone is not a term but "grille
  // tarifaire" is, "burn" without "out" does not count, and words glued together offer no word
  // boundary to match on.
  const Cas cas[] = {
      {"Elle est en ARRÊT MALADIE depuis mars.", true},
      {"Un arret maladie de deux semaines.", true},
      {"Une offre tarifaire sans détail.", false},
      {"La grille tarifaire change.", true},
      {"Les salaires augmentent.", true},
      {"Un burn-out, puis un burnout.", true},
      {"Le burn en haut.", false},
      {"Document CONFIDENTIEL.", true},
      {"Une réunion ordinaire.", false},
      {"prixdejournée collé", false},
      {"Le TJM est fixé.", true},
  };
  for (const auto& c : cas) {
    auto d = document({c.texte});
    sensibilite::appliquer_regles(d.texte, d.segments);
    EXPECT_EQ(d.segments[0].sensibilite == Sensibilite::haute, c.haute) << c.texte;
    // The origin becomes `regle` only when a rule has raised the segment, so it is checked for the
    // positive cases alone.
    if (c.haute) {
      EXPECT_EQ(d.segments[0].origine_sensibilite, OrigineSensibilite::regle) << c.texte;
    }
  }
}

TEST(Sensibilite, PassagesHorsCadre) {
  struct Cas {
    std::string nom;
    std::vector<std::string> paragraphes;
    std::vector<bool> attendu;
  };
  // A segment holding the closing phrase still belongs to the passage, and the state after it
  // depends on whichever marker comes last. In the first case the passage opens in segment 0,
  // covers segment 1, closes in segment 2 and leaves segment 3 unmarked. A closing phrase with
  // nothing open marks nothing.
  const std::vector<Cas> cas = {
      {"ouvert puis fermé", {"On passe en off.", "Rien ici.", "Fin du off, merci.", "Rien non plus."},
       {true, true, true, false}},
      {"ouverture et fermeture dans un segment", {"En off : un mot. Fin du off.", "Suite."}, {true, false}},
      {"fermeture puis réouverture", {"Fin du off. Puis en off encore.", "Suite."}, {true, true}},
      {"graphie avec tiret", {"Hors compte-rendu, donc.", "Suite.", "On reprend le compte rendu.", "Après."},
       {true, true, true, false}},
      {"fermeture sans ouverture", {"On peut reprendre.", "Suite."}, {false, false}},
      {"élision", {"En aparté.", "Suite.", "Fin de l’aparté.", "Après."}, {true, true, true, false}},
  };
  for (const auto& c : cas) {
    auto d = document(c.paragraphes);
    sensibilite::appliquer_regles(d.texte, d.segments);
    EXPECT_EQ(hautes(d), c.attendu) << c.nom;
  }
}

TEST(Sensibilite, ValidationEtHauteIntactes) {
  auto d = document({"Son salaire.", "Son salaire.", "Son salaire.", "Rien."});
  // The segment keeps its default low level, yet the validation origin alone must shield it from
  // the rule that "salaire" would trigger.
  d.segments[0].origine_sensibilite = OrigineSensibilite::validation;  // basse par validation
  d.segments[1].sensibilite = Sensibilite::haute;                      // haute par défaut
  // A medium level set by a rule is not final: the salary term raises it to high. The last
  // segment, also medium, has no hit and must not be lowered.
  d.segments[2].sensibilite = Sensibilite::moyenne;
  d.segments[2].origine_sensibilite = OrigineSensibilite::regle;
  d.segments[3].sensibilite = Sensibilite::moyenne;
  sensibilite::appliquer_regles(d.texte, d.segments);
  EXPECT_EQ(d.segments[0].sensibilite, Sensibilite::basse);
  EXPECT_EQ(d.segments[0].origine_sensibilite, OrigineSensibilite::validation);
  EXPECT_EQ(d.segments[1].origine_sensibilite, OrigineSensibilite::defaut);
  EXPECT_EQ(d.segments[2].sensibilite, Sensibilite::haute);
  EXPECT_EQ(d.segments[2].origine_sensibilite, OrigineSensibilite::regle);
  EXPECT_EQ(d.segments[3].sensibilite, Sensibilite::moyenne);
}

TEST(Sensibilite, SegmentsVidesHorsTexteEtListeVide) {
  // Un segment vide ne trouve rien ; il est marqué seulement dans un passage
  // ouvert et ne change pas l'état.
  auto d = document({"En off.", "", "Suite."});
  sensibilite::appliquer_regles(d.texte, d.segments);
  EXPECT_EQ(hautes(d), (std::vector<bool>{true, true, true}));

  // Without an open passage the empty segment stays low, which separates this case from the one
  // above.
  auto ferme = document({"", "Rien."});
  sensibilite::appliquer_regles(ferme.texte, ferme.segments);
  EXPECT_EQ(hautes(ferme), (std::vector<bool>{false, false}));

  // Bornes inversées : aucun texte ; bornes au-delà de la fin : tronquées.
  std::string texte = "Séance : la rémunération";
  std::vector<SegmentPropose> segments(2);
  segments[0].debut = 20;
  segments[0].fin = 3;
  // Scalar 12 is the "r" of "rémunération" and the text holds 24 scalars, so the end at 1000 is
  // cut back to 24 and the term is still found whole.
  segments[1].debut = 12;
  segments[1].fin = 1000;
  sensibilite::appliquer_regles(texte, segments);
  EXPECT_EQ(segments[0].sensibilite, Sensibilite::basse);
  EXPECT_EQ(segments[1].sensibilite, Sensibilite::haute);

  std::vector<SegmentPropose> aucun;
  sensibilite::appliquer_regles("Son salaire.", aucun);
  EXPECT_TRUE(aucun.empty());
}

TEST(Sensibilite, PositionsEnCaracteresDansLOrdreDonne) {
  // Segments hors d'ordre de texte, avec des caractères multi-octets avant.
  const std::string texte = "ÉÉÉÉ salaire ÉÉ rien";
  std::vector<SegmentPropose> segments(2);
  // "rien" covers scalars 16 to 20 and "salaire" 5 to 12. Taken as bytes, 5 to 12 would stop after
  // "sal" because each É uses two bytes, and the term would be missed.
  segments[0].debut = 16;
  segments[0].fin = 20;
  segments[1].debut = 5;
  segments[1].fin = 12;
  sensibilite::appliquer_regles(texte, segments);
  EXPECT_EQ(segments[0].sensibilite, Sensibilite::basse);
  EXPECT_EQ(segments[1].sensibilite, Sensibilite::haute);
}

TEST(Sensibilite, DerniereOccurrence) {
  const std::vector<std::string> termes = {" a ", " b "};
  // " a " occurs at 0 and 4 and " b " at 2; the result is the greatest start over the terms, here
  // 4.
  EXPECT_EQ(sensibilite::derniere_occurrence(" a b a x ", termes), 4u);
  // Two neighbouring terms share the space between them, so " a " starts at 2, on the last
  // character of " b ".
  EXPECT_EQ(sensibilite::derniere_occurrence(" b a ", termes), 2u);
  EXPECT_EQ(sensibilite::derniere_occurrence(" x ", termes), std::nullopt);
  EXPECT_EQ(sensibilite::derniere_occurrence(" a ", {}), std::nullopt);
}

// Référence littérale : une recherche par terme dans la sonde rembourrée.
// Le parcours mot par mot du module doit marquer exactement les mêmes segments.
TEST(Sensibilite, ParcoursParMotsEgalALaRechercheParTerme) {
  // Mixes whole terms, fragments of longer phrases, variant spellings and neutral words, so random
  // draws produce both complete phrases and near misses.
  const std::vector<std::string> vocabulaire = {
      "arrêt", "maladie", "de", "travail", "Burn-out", "burnout", "tarif", "tarifaire", "grille", "salaires",
      "en", "off", "fin", "du", "hors", "compte", "rendu", "compte-rendu", "aparté", "l'aparté", "on", "peut",
      "reprendre", "je", "referme", "la", "parenthèse", "ça", "reste", "entre", "nous", "confidentiel", "ne",
      "pas", "diffuser", "Jean", "Dupont", "et", "le", "rapport", ".", "\n", "TJM", "marge", "nette"};
  const auto& l = sensibilite::lexiques();
  // The fixed seed makes each run draw the same texts. It must not be zero, since xor and shifts
  // would then yield zero for ever.
  std::uint64_t graine = 0x9E3779B97F4A7C15ull;
  auto suivant = [&graine] {
    graine ^= graine << 13;
    graine ^= graine >> 7;
    graine ^= graine << 17;
    return graine;
  };
  for (int essai = 0; essai < 300; ++essai) {
    std::string texte;
    std::vector<SegmentPropose> segments;
    const int nb_segments = 1 + static_cast<int>(suivant() % 6);
    for (int s = 0; s < nb_segments; ++s) {
      SegmentPropose seg;
      seg.ordre = static_cast<std::uint64_t>(s);
      seg.debut = unicode::nombre_scalaires(texte);
      // Zero to eight words, so empty segments are drawn too. Segments touch with no separator,
      // and a phrase split across two of them counts in neither, as each is probed alone.
      const int nb_mots = static_cast<int>(suivant() % 9);
      for (int m = 0; m < nb_mots; ++m) {
        texte += vocabulaire[suivant() % vocabulaire.size()];
        texte += ' ';
      }
      seg.fin = unicode::nombre_scalaires(texte);
      segments.push_back(seg);
    }
    std::vector<SegmentPropose> attendus = segments;
    bool ouvert = false;
    for (auto& seg : attendus) {
      // Bounds are in scalars whereas `substr` works in bytes, hence the conversion.
      const std::size_t debut = unicode::octet_du_scalaire(texte, seg.debut);
      const std::size_t fin = unicode::octet_du_scalaire(texte, seg.fin);
      const std::string sonde = sensibilite::normaliser_lexique(texte.substr(debut, fin - debut));
      bool theme = false;
      for (const auto& t : l.themes) {
        for (const auto& terme : t.termes) theme = theme || sonde.find(terme) != std::string::npos;
      }
      const auto o = sensibilite::derniere_occurrence(sonde, l.ouvrants);
      const auto f = sensibilite::derniere_occurrence(sonde, l.fermants);
      // Must be computed before `ouvert` is updated, otherwise the segment that closes a passage
      // would lose its mark.
      const bool hors_cadre = ouvert || o.has_value();
      // With an opening marker, the passage stays open unless a closing one comes later. Without
      // one, it stays open only if it already was and nothing closes it. An opening at 16 after a
      // closing at 0 leaves it open.
      ouvert = o ? (!f || *o > *f) : (ouvert && !f);
      if (theme || hors_cadre) {
        seg.sensibilite = Sensibilite::haute;
        seg.origine_sensibilite = OrigineSensibilite::regle;
      }
    }
    sensibilite::appliquer_regles(texte, segments);
    ASSERT_EQ(segments, attendus) << texte;
  }
}

// Les libellés qui rendent chaque segment sensible : ceux que l'utilisateur
// lit sous une copie qui a laissé des passages dehors.
TEST(Sensibilite, LibellesDesSegments) {
  using V = std::vector<std::string_view>;
  struct Cas {
    std::string nom;
    std::vector<std::string> paragraphes;
    std::vector<V> attendu;
  };
  // Labels follow the order of the lexicons, not of the text: "Tarif" comes first in the sentence
  // but "santé" is listed first. The off-the-record label comes after the themes, and the closing
  // segment carries it too.
  const std::vector<Cas> cas = {
      {"un thème par segment", {"Son SALAIRE augmente.", "Rien ici.", "Un arret maladie."},
       {{"rémunération"}, {}, {"santé"}}},
      {"plusieurs thèmes, dans l'ordre des lexiques", {"Tarif confidentiel et arrêt de travail."},
       {{"santé", "tarification", "confidentialité"}}},
      {"passage en off sur plusieurs segments", {"On passe en off.", "Le salaire.", "Fin du off.", "Après."},
       {{"débrief hors-cadre"}, {"rémunération", "débrief hors-cadre"}, {"débrief hors-cadre"}, {}}},
  };
  for (const auto& c : cas) {
    const auto d = document(c.paragraphes);
    std::vector<sensibilite::Bornes> bornes;
    for (const auto& s : d.segments) bornes.push_back({s.debut, s.fin});
    EXPECT_EQ(sensibilite::libelles_des_segments(d.texte, bornes), c.attendu) << c.nom;
    // Marquer et nommer disent la même chose.
    auto marques = d;
    // The segments start at the default level, so being high afterwards must mean exactly that at
    // least one label was found.
    sensibilite::appliquer_regles(marques.texte, marques.segments);
    for (std::size_t i = 0; i < c.attendu.size(); ++i) {
      EXPECT_EQ(marques.segments[i].sensibilite == Sensibilite::haute, !c.attendu[i].empty()) << c.nom << " " << i;
    }
  }
}
