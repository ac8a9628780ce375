// Chaîne d'extraction : d'un chemin ou d'octets au texte normalisé d'un
// document, découpé en segments marqués par les règles de sensibilité, avec
// l'empreinte SHA-256 des octets bruts.
//
// Le format vient de l'extension ; la taille est comparée au plafond avant
// toute lecture, puis la longueur des octets avant tout travail. Les
// lecteurs de format rendent un texte brut ; hors texte brut, un texte sans
// lettre ni chiffre est refusé. Aucun effet de bord, aucun état partagé :
// appelable depuis plusieurs fils à la fois.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "modele/document.hpp"
#include "modele/echanges.hpp"

namespace pseudonymisation::ingestion {

// N'agit que sur les sources tabulaires (CSV, XLSX).
struct OptionsExtraction {
  std::set<std::string> colonnes_retenues;  // gardées malgré un en-tête d'identifiant direct
  bool ecarter_identifiants = false;
};

// Extension d'un chemin, en minuscules ; vide sans extension ou hors UTF-8.
std::string extension_du_chemin(const std::filesystem::path& chemin);

Resultat<modele::ExtraitSegmente> extraire_chemin(const std::filesystem::path& chemin);
// Les extraits de plusieurs sources, dans leur ordre, sur au plus `fils`
// fils (0 : les cœurs de la machine) : chacun est ce qu'`extraire_chemin`
// en rend, quel que soit le nombre de fils.
std::vector<Resultat<modele::ExtraitSegmente>> extraire_chemins(std::span<const std::filesystem::path> chemins,
                                                                std::size_t fils);
Resultat<modele::ExtraitSegmente> extraire_octets(std::string_view octets, modele::FormatSource format);
Resultat<modele::ExtraitSegmente> extraire_octets_avec_options(std::string_view octets, modele::FormatSource format,
                                                               const OptionsExtraction& options);

// Les formats que lit un enfant isolé, né d'un fork (PDF, HTML).
bool lu_par_un_enfant(modele::FormatSource format);

// Les fils où des lecteurs isolés peuvent tourner à la fois, sur `fils`
// demandés. L'AddressSanitizer de gcc 12 ne prend pas les verrous de son
// allocateur au fork : l'enfant né pendant qu'un autre fil en tient un s'y
// bloque jusqu'à son délai. Sous lui, c'est 1, et l'appelant fait passer
// ces lecteurs seuls dans le processus, sans autre fil vivant ; la glibc,
// elle, rend ses verrous sûrs au fork.
std::size_t fils_des_lecteurs_isoles(std::size_t fils);

// Texte brut d'une source d'un format non tabulaire, avant normalisation.
Resultat<std::string> texte_brut(std::string_view octets, modele::FormatSource format);

}  // namespace pseudonymisation::ingestion
