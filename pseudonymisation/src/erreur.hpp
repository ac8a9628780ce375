// L'erreur du moteur et le type résultat de toute opération faillible.
//
// Une `Erreur` est une espèce parmi onze et un texte de détail en français
// (minuscule initiale, sans point final, remède éventuel après " — "), et,
// pour les refus qu'un appelant doit reconnaître, une cause.
// Sa forme d'affichage est la seule qu'un utilisateur voie ; la forme de
// débogage ne sert qu'aux rapports de panne internes.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace pseudonymisation {

struct Erreur {
  enum class Espece : std::uint8_t {
    DonneeInvalide,
    SensibiliteVerrouillee,
    FormatNonSupporte,
    LectureSource,
    SegmentIntrouvable,
    TirageImpossible,
    ZozudanymeManquant,
    Chiffrement,
    Trousseau,
    EnvoiBloque,
    DecisionInvalide,
  };

  // Ce que l'espèce ne distingue pas et que l'appelant doit savoir sans lire
  // le détail, qui n'est fait que pour être lu.
  enum class Cause : std::uint8_t {
    Aucune,
    // Le chiffré ne s'ouvre pas sous la clé : mauvaise clé ou fichier altéré,
    // que rien ne sépare.
    DechiffrementRefuse,
    // Le disque a refusé d'écrire un fichier (plein, lecture seule…) : posée
    // par l'hôte pour ses propres fichiers, que le moteur lui renvoie tels quels.
    EcritureImpossible,
    // Aucun segment ne sort : tous exclus par leur sensibilité, ou aucun.
    RienAEnvoyer,
  };

  Espece espece;
  std::string detail;
  Cause cause = Cause::Aucune;

  // Texte montré à l'utilisateur : le modèle de l'espèce, détail inséré tel quel.
  std::string affichage() const;
  // Nom de l'espèce puis le détail entre guillemets, échappé.
  std::string debogage() const;

  static Erreur donnee_invalide(std::string detail) { return {Espece::DonneeInvalide, std::move(detail)}; }
  static Erreur sensibilite_verrouillee(std::string detail) { return {Espece::SensibiliteVerrouillee, std::move(detail)}; }
  static Erreur format_non_supporte(std::string detail) { return {Espece::FormatNonSupporte, std::move(detail)}; }
  static Erreur lecture_source(std::string detail) { return {Espece::LectureSource, std::move(detail)}; }
  static Erreur segment_introuvable(std::string detail) { return {Espece::SegmentIntrouvable, std::move(detail)}; }
  static Erreur tirage_impossible(std::string detail) { return {Espece::TirageImpossible, std::move(detail)}; }
  static Erreur zozudanyme_manquant(std::string detail) { return {Espece::ZozudanymeManquant, std::move(detail)}; }
  static Erreur chiffrement(std::string detail) { return {Espece::Chiffrement, std::move(detail)}; }
  static Erreur trousseau(std::string detail) { return {Espece::Trousseau, std::move(detail)}; }
  static Erreur envoi_bloque(std::string detail) { return {Espece::EnvoiBloque, std::move(detail)}; }
  static Erreur dechiffrement_refuse(std::string detail) {
    return {Espece::Chiffrement, std::move(detail), Cause::DechiffrementRefuse};
  }
  static Erreur decision_invalide(std::string detail) { return {Espece::DecisionInvalide, std::move(detail)}; }

  bool operator==(const Erreur&) const = default;
};

// Nom de l'espèce tel qu'écrit dans le code ("DonneeInvalide"…).
std::string_view nom_espece(Erreur::Espece espece);

template <typename T>
using Resultat = std::expected<T, Erreur>;

// Raccourci pour renvoyer une erreur depuis une fonction Resultat<T>.
inline std::unexpected<Erreur> echec(Erreur e) { return std::unexpected<Erreur>(std::move(e)); }

// Faute de programmation : écrit le texte fixe sur la sortie d'erreur et
// arrête le processus.
[[noreturn]] void faute_de_programmation(std::string_view texte);

}  // namespace pseudonymisation
