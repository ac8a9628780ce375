/*
 * Pins the user-visible text of the error type: each factory call is paired with the full sentence
 * `affichage` must return, prefix and inserted detail included. Two further tests cover details
 * that could disturb formatting and the escaped form given by `debogage`.
 */
#include <gtest/gtest.h>

#include "erreur.hpp"

using pseudonymisation::Erreur;

TEST(Erreur, AffichageDeChaqueEspece) {
  struct Cas {
    Erreur erreur;
    std::string attendu;
  };
  const Cas cas[] = {
      {Erreur::donnee_invalide("x"), "donnée invalide en base : x"},
      {Erreur::sensibilite_verrouillee("seg-1"),
       "sensibilité verrouillée : le segment seg-1 a été classé par une validation humaine — seule une "
       "nouvelle validation peut le reclasser"},
      {Erreur::format_non_supporte(".odt"), "format de source non supporté : .odt"},
      {Erreur::lecture_source("a.pdf"), "lecture de la source impossible : a.pdf"},
      {Erreur::segment_introuvable("seg-9"), "segment introuvable : seg-9"},
      {Erreur::tirage_impossible("P1"),
       "tirage de pseudonyme impossible pour l'entrée P1 (lexiques épuisés sous contraintes)"},
      {Erreur::zozudanyme_manquant("O2"), "entrée O2 sans pseudonyme : tirer les pseudonymes avant de remplacer"},
      {Erreur::chiffrement("clé"), "chiffrement de la table de correspondance : clé"},
      {Erreur::trousseau("absent"), "trousseau du système : absent"},
      {Erreur::envoi_bloque("résidu"), "envoi bloqué : résidu"},
      {Erreur::decision_invalide("motif"), "décision de relecture invalide : motif"},
  };
  for (const auto& c : cas) EXPECT_EQ(c.erreur.affichage(), c.attendu);
}

TEST(Erreur, LeDetailEstInsereLitteralement) {
  // Braces in a detail must come out as typed; using the detail as a format string would alter or
  // reject them. An empty detail leaves the prefix with its trailing space.
  EXPECT_EQ(Erreur::envoi_bloque("{} et {0}").affichage(), "envoi bloqué : {} et {0}");
  EXPECT_EQ(Erreur::segment_introuvable("").affichage(), "segment introuvable : ");
}

TEST(Erreur, FormeDeDebogage) {
  // Quote and newline are escaped, while guillemets stay readable.
  EXPECT_EQ(Erreur::lecture_source("« a\"b »\n").debogage(), "LectureSource(\"« a\\\"b »\\n\")");
}
