// Gestes de disque communs aux fichiers privés de l'application (dépôt,
// lien de session) : dossiers créés en 0700, fichiers en 0600, et la pose
// d'un contenu complet par un fichier temporaire du même dossier, vidé sur
// le disque avant d'être renommé sur la cible, puis le dossier vidé à son
// tour. Un échec laisse l'ancienne cible intacte, sauf le cas, nommé plus
// bas, où le second renommage échoue après l'effacement de la cible : le
// contenu complet attend alors dans le fichier temporaire.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "pseudonymisation/src/fichiers.hpp"

namespace application::disque {

// Crée `dossier` et ses parents manquants, chacun en 0700 ; un dossier qui
// existe déjà va bien (ses droits ne sont pas changés).
std::error_code creer_dossier_prive(const std::filesystem::path& dossier);

// Écrit le contenu dans le descripteur ouvert ; rend 0, le code errno d'un
// échec d'écriture, ou -1 avec un texte d'échec déjà composé dans `message`
// (une sérialisation refusée).
using Ecrivain = pseudonymisation::fichiers::Ecrivain;

// Les débuts des messages d'échec, suivis de « {cible} », " : " et de la
// cause.
struct Etapes {
  std::string_view ecriture;      // le fichier temporaire ne s'écrit pas
  std::string_view pose;          // le renommage échoue
  std::string_view remplacement;  // l'ancienne cible ne s'efface pas
};

// Écrit par `ecrivain` dans `temporaire` (un nom du dossier de `cible`, créé
// neuf en 0600, sans suivre de lien), le vide sur le disque, le renomme sur
// `cible` sans résoudre ce nom, puis vide le dossier (`fichiers::poser`).
// Chaque message nomme la cible : « {ecriture} « {cible} » : {} ».
// - écriture impossible : « {ecriture} : {} », cible intacte, temporaire
//   partiel laissé ;
// - renommage refusé sans cible : temporaire effacé, « {pose} : {} » ;
// - renommage refusé avec une cible : la cible est effacée (sinon
//   « {remplacement} : {} », temporaire laissé), puis second renommage
//   (sinon « {pose} : {} » : la cible n'est plus, le temporaire tient le
//   contenu complet).
std::expected<void, std::string> poser(const std::filesystem::path& cible, const std::filesystem::path& temporaire,
                                       const Ecrivain& ecrivain, const Etapes& etapes);

// Le texte d'un code errno (`fichiers::texte_errno`).
std::string texte_errno(int code);

}  // namespace application::disque
