// La restitution : les vrais noms remis dans les documents revenus (une
// copie du programme, ou tout document d'un format reconnu). Le chemin
// désigné est un fichier, ou un dossier dont seul le premier niveau est lu ;
// chaque document est rétabli à côté de lui, sous le nom de la source
// d'origine quand la liste des copies le donne.
//
// Rien n'est jamais écrasé : un nom déjà pris sur le disque (un fichier
// rétabli plus tôt, un fichier de l'utilisateur), le document lui-même ou
// une cible déjà choisie par ce passage font passer au suivant, « _retabli »
// puis « _retabli_2 »… Un document qui s'ouvre sur le bandeau des documents
// en clair est un fichier déjà rétabli : il est mis de côté, jamais relu
// comme une copie. Une copie numérotée rend d'abord les paires de son propre
// document, puis celles du dossier.
//
// Dans un dossier, un document illisible (ou qui ne peut se rendre) est
// nommé avec sa raison dans `non_rendus`, et les autres sont rendus ; un
// fichier désigné seul fait refuser. Une écriture ratée arrête le passage :
// les fichiers déjà rétablis restent, et l'erreur les nomme ; un disque qui
// refuse d'écrire (plein, quota, lecture seule, fermé aux fichiers neufs)
// est dit en un seul message qui nomme le dossier et ce qu'il faut faire.
// Aucun fichier ne reste à moitié écrit. Sans état ; rien n'est changé hors
// des fichiers rétablis et de leurs dossiers.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "paquet.hpp"
#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/facade.hpp"
#include "vues.hpp"

namespace application::traitement {

namespace fs = std::filesystem;

// Les paires de retour d'un dossier des copies : celles du dossier entier,
// et, par numéro de copie, celles du document dont la copie vient.
struct PairesDeRetour {
  std::vector<paquet::Paire> dossier;
  std::map<std::uint32_t, std::vector<paquet::Paire>> par_copie;
};

// Les paires pour rendre dans un dossier des copies : celles qu'il a
// écrites, puis celles que le dépôt rebâtit pour ses seuls documents (jamais
// celles d'un autre traitement) ; et, par copie numérotée, celles de son
// propre document, le plus récent d'abord. Un substitut qui tient lieu de
// deux valeurs garde ses paires : le rendu le départage par celles du
// document, ou le laisse, compté ambigu. Les documents se rejouent sur
// `fils` fils (0 : les cœurs permis) ; les paires n'en dépendent pas.
PairesDeRetour paires_pour_rendre(const depot::DepotFichiers& depot,
                                  const pseudonymisation::modele::TableCorrespondance& table,
                                  const fs::path& chemin_table, std::span<const paquet::Paire> ecrites,
                                  std::span<const paquet::FichierNumerote> fichiers, std::size_t fils = 0);

// Les documents sont lus et rendus sur `fils` fils (0 : les cœurs permis),
// leurs cibles choisies et écrites dans leur ordre : mêmes fichiers, mêmes
// noms, même réponse quel que soit le nombre de fils.
std::expected<vues::VueRendu, std::string> rendre_sources(const pseudonymisation::facade::TableValidee& table,
                                                          const fs::path& designe, const PairesDeRetour& paires,
                                                          std::span<const paquet::FichierNumerote> fichiers,
                                                          std::size_t fils = 0);

// Le disque qui refuse d'écrire avant que la restitution ait rien écrit
// (les listes du dossier des copies réparées à son ouverture) : le même
// message unique que pendant la restitution, la place comptée sur tous les
// documents désignés.
std::string arret_avant_la_restitution(const pseudonymisation::fichiers::RefusConstate& refus, const fs::path& designe);

// La racine du fichier rétabli : celle de la source d'un numéro connu (sous
// ses propres octets, même hors UTF-8), sinon la racine sans son « _zozuda »
// final.
std::string stem_rendu(std::string_view stem, std::span<const paquet::FichierNumerote> fichiers);

// Le même fichier : mêmes formes canoniques, ou, quand l'un ne se résout
// pas, mêmes composants.
bool meme_cible(const fs::path& a, const fs::path& b);

// Le texte commence par le bandeau des documents en clair, tel qu'un
// lecteur le rend (marques Markdown, blancs et pictogrammes ôtés ou non).
bool ouvre_sur_bandeau_en_clair(std::string_view texte);

}  // namespace application::traitement
