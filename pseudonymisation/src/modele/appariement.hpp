// Méthodes d'appariement et règles approchées.
//
// Comment l'index des noms a lié un passage à une identité de la table, et,
// pour un appariement approché, quelle règle a joué. Forme texte : le nom de
// la valeur ("SousForme") ; une règle facultative s'écrit "None" ou
// "Some(SousForme)". Nom JSON d'une règle : en minuscules avec tirets
// ("sous-forme"), seule forme lue.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pseudonymisation::modele {

enum class MethodeAppariement : std::uint8_t { Exacte, Normalisee, Phonetique, Approchee };

enum class RegleApprochee : std::uint8_t { DistanceCourte, DistanceMoyenne, Prefixe, Couverture, SousForme };

std::string_view texte_methode(MethodeAppariement methode);
std::string_view texte_regle(RegleApprochee regle);
// "None" ou "Some(Nom)".
std::string texte_regle(std::optional<RegleApprochee> regle);

std::string_view nom_json(RegleApprochee regle);
// Nom exact, casse comprise ; autre chose ne donne rien.
std::optional<RegleApprochee> regle_depuis_nom_json(std::string_view nom);
// Les cinq noms JSON dans l'ordre des règles.
std::span<const std::string_view> noms_json_regles();

}  // namespace pseudonymisation::modele
