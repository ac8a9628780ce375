// Les formats de date et d'heure d'un classeur : une cellule rangée en
// nombre (numéro de série du jour, fraction pour l'heure) se lit comme la
// feuille la montre (« 03/09/2004 », « 3 septembre 2004 », « 14:30 »), en
// français. Codes propres du classeur et formats prédéfinis (14 à 22, 45 à
// 47) ; calendriers 1900 (avec son faux 29 février 1900) et 1904.
//
// Fonctions pures, tout fil.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pseudonymisation::ingestion {

struct FormatDate {
  enum class Genre : std::uint8_t {
    Texte, Jour, Mois, Annee, Heure, Minute, Seconde, Fraction, HeuresEcoulees, MinutesEcoulees,
    SecondesEcoulees, AmPm
  };
  struct Morceau {
    Genre genre = Genre::Texte;
    std::uint8_t largeur = 0;  // lettres du code (« dd » : 2) ; chiffres d'une fraction
    std::string texte;         // ce qu'écrit un morceau de texte ; « A/P » ou « AM/PM »
  };
  std::vector<Morceau> morceaux;
};

// Le format si son code (première section) est une date ou une heure ;
// rien pour tout autre format (nombre, texte, monnaie).
std::optional<FormatDate> format_date(std::string_view code);

// Le format de date ou d'heure prédéfini de ce numéro, rien sinon.
std::optional<FormatDate> format_date_predefini(std::uint32_t numero);

// D'où un classeur compte ses jours : 1900 avec le 29 février 1900 que les
// premiers tableurs comptaient (le jour 60), 1900 sans lui (jour 0 le
// 30 décembre 1899, ce qu'écrit LibreOffice), ou 1904.
enum class Calendrier : std::uint8_t { Depuis1900, Depuis1900Sans29Fevrier, Depuis1904 };

// La date que montre la feuille ; rien hors des dates qu'un tableur montre
// (avant l'an 1 ou au-delà du 31 décembre 9999, négative dans le calendrier
// 1900 d'origine, non finie).
std::optional<std::string> ecrire_date(double serie, const FormatDate& format, Calendrier calendrier);

}  // namespace pseudonymisation::ingestion
