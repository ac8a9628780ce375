#include <gtest/gtest.h>

#include <string>

#include "contexte.hpp"
#include "unicode.hpp"

namespace u = pseudonymisation::unicode;
using pseudonymisation::contexte::phrase_autour;

namespace {

std::string autour(const std::string& texte, std::size_t debut, std::size_t fin) {
  return phrase_autour(u::decoder_valide(texte), debut, fin);
}

// Position en caractères du premier `motif` de `texte`.
std::size_t position(const std::string& texte, const std::string& motif) {
  const auto octet = texte.find(motif);
  EXPECT_NE(octet, std::string::npos) << motif;
  return u::nombre_scalaires(texte.substr(0, octet));
}

}  // namespace

TEST(PhraseAutour, DonneLaPhraseQuiContientLePassage) {
  struct Cas {
    const char* texte;
    const char* passage;
    const char* attendu;
  };
  const Cas cas[] = {
      {"Bonjour. Jean Dupont est venu hier ! Merci.", "Dupont", "Jean Dupont est venu hier !"},
      // Le saut de ligne coupe la phrase, pas la civilité qui précède le passage.
      {"Lettre de M. Dupont\nau service", "Dupont", "Lettre de M. Dupont"},
      // Le point d'une abréviation dans le passage ne coupe rien.
      {"Fin. Voir M. Dupont demain. Merci", "M. Dupont", "Voir M. Dupont demain."},
      {"Dupont.", "Dupont", "Dupont."},
      {"Dupont", "Dupont", "Dupont"},
      {"Hier ? Oui, Jean est là ! Bien", "Jean", "Oui, Jean est là !"},
      {"Ligne une\r\nJean Dupont\r\nLigne trois", "Jean", "Jean Dupont"},
      // Blancs Unicode (insécable, cadratin, idéographique) rognés aux deux bouts.
      {"Fin.\u00A0\u2003Bonjour Jean\u3000\nSuite", "Jean", "Bonjour Jean"},
      {"𝄞 « Élodie » écrit 𝄞. Après", "Élodie", "𝄞 « Élodie » écrit 𝄞."},
  };
  for (const auto& c : cas) {
    const std::string texte = c.texte;
    const std::size_t debut = position(texte, c.passage);
    const std::size_t fin = debut + u::nombre_scalaires(c.passage);
    EXPECT_EQ(autour(texte, debut, fin), c.attendu) << c.texte;
  }
}

// Une civilité, un titre, une initiale ou « n° » ne coupent pas la phrase :
// le passage se montre dans sa phrase entière, de part et d'autre.
TEST(PhraseAutour, NeCoupePasAuPointDUneAbreviation) {
  struct Cas {
    const char* texte;
    const char* passage;
    const char* attendu;
  };
  const Cas cas[] = {
      {"Suite. L'interlocuteur de repli est M. Petit, au siège. Fin", "Petit",
       "L'interlocuteur de repli est M. Petit, au siège."},
      {"Suite. L'interlocuteur de repli est M. Petit, au siège. Fin", "repli",
       "L'interlocuteur de repli est M. Petit, au siège."},
      {"Vu. Reçu par Mme Roux et Dr. Lemaire hier. Fin", "Roux", "Reçu par Mme Roux et Dr. Lemaire hier."},
      {"Vu. Signé J.-B. Lemarquis pour la société. Fin", "Lemarquis", "Signé J.-B. Lemarquis pour la société."},
      {"Vu. Signé Ph. Martin, Me. Durand et Mlle. Roy ici. Fin", "Durand",
       "Signé Ph. Martin, Me. Durand et Mlle. Roy ici."},
      {"Vu. Dossier n° 12 de M. Petit. Fin", "Petit", "Dossier n° 12 de M. Petit."},
      // Un mot ordinaire, un nombre ou une minuscule seule finissent la phrase.
      {"Il est venu. Petit bilan ici. Fin", "Petit", "Petit bilan ici."},
      {"Page 3. Petit bilan. Fin", "Petit", "Petit bilan."},
      {"Voir le plan a. Petit bilan. Fin", "Petit", "Petit bilan."},
  };
  for (const auto& c : cas) {
    const std::string texte = c.texte;
    const std::size_t debut = position(texte, c.passage);
    const std::size_t fin = debut + u::nombre_scalaires(c.passage);
    EXPECT_EQ(autour(texte, debut, fin), c.attendu) << c.texte << " / " << c.passage;
  }
}

TEST(PhraseAutour, RameneLesPositionsHorsDuTexte) {
  struct Cas {
    const char* texte;
    std::size_t debut, fin;
    const char* attendu;
  };
  const Cas cas[] = {
      // Passage tout entier au-delà de la fin.
      {"Fin.", 10, 12, ""},
      {"Fin.", 4, 4, ""},
      // Fin au-delà du texte : la phrase va jusqu'au bout.
      {"Salut. Jean Dupont", 7, 99, "Jean Dupont"},
      {"Salut. Jean Dupont", 7, 18, "Jean Dupont"},
      // Début après la fin : passage vide à la fin bornée.
      {"Un. Deux trois. Quatre", 12, 5, "Deux trois."},
      {"Un. Deux trois. Quatre", 50, 5, "Deux trois."},
      {"Un. Deux trois", 50, 99, "Deux trois"},
      {"", 0, 0, ""},
      {"", 3, 7, ""},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(autour(c.texte, c.debut, c.fin), c.attendu)
        << c.texte << " [" << c.debut << ", " << c.fin << ")";
  }
}

TEST(PhraseAutour, SArreteA400CaracteresDePartEtDAutre) {
  const std::u32string lettres(1000, U'a');
  EXPECT_EQ(phrase_autour(lettres, 500, 501), std::string(801, 'a'));  // positions 100 à 900
  EXPECT_EQ(phrase_autour(lettres, 250, 251), std::string(651, 'a'));  // de 0 à 650
  EXPECT_EQ(phrase_autour(lettres, 900, 901), std::string(500, 'a'));  // de 500 à 999

  // Terminateurs juste à la limite ou juste au-delà.
  struct Cas {
    std::size_t point;  // position du « . » dans 1000 lettres
    std::size_t longueur_attendue;
  };
  const Cas cas[] = {
      {99, 801},   // le point précède la limite arrière : départ à 100 quand même
      {98, 801},   // au-delà de la limite arrière : sans effet
      {100, 800},  // premier caractère de la fenêtre : départ à 101
      {499, 401},  // juste avant le passage : départ à 500
      {500, 801},  // dans le passage : jamais cherché, il ne coupe rien
      {501, 402},  // juste après le passage : de 100 à 501 inclus
      {899, 800},  // dans la fenêtre avant : la phrase s'arrête après lui
      {900, 801},  // dernier caractère de la fenêtre avant, compris
      {901, 801},  // hors de la fenêtre avant : arrêt à 901 sans lui
  };
  for (const auto& c : cas) {
    std::u32string texte = lettres;
    texte[c.point] = U'.';
    const std::string phrase = phrase_autour(texte, 500, 501);
    EXPECT_EQ(u::nombre_scalaires(phrase), c.longueur_attendue) << "point en " << c.point;
  }
}
