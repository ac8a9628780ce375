// Tirage déterministe des pseudonymes d'une table.
//
// Chaque entrée sans pseudonyme en reçoit un : en mode codes une étiquette
// [PERSONNE_N] ou [ORGANISATION_N] numérotée à la suite des existantes ; en
// mode réalistes un nom tiré des viviers (pools.hpp) par un générateur
// SplitMix64 semé de la graine de la table, du code de l'entrée et de son
// nombre de tirages. Même graine, mêmes entrées dans le même ordre : mêmes
// pseudonymes ; l'ordre des pas du générateur fait partie du comportement.
//
// Un nom tiré n'est jamais une forme réelle de la table, ne sonne comme aucun
// de ses mots, ne répète aucun pseudonyme tenu et ne contient rien que le
// scan résiduel signale. Les ensembles `Interdits` vivent le temps d'une
// opération de tirage et ne font que grandir.
//
// Échec unique : `TirageImpossible` portant le code de l'entrée (« INC » pour
// une mention non résolue) quand 512 essais n'ont rien donné.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "correspondance/pools.hpp"
#include "correspondance/scan_du_tirage.hpp"
#include "erreur.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

// Un pas de SplitMix64 : avance `etat` et rend la valeur mélangée.
std::uint64_t pas_splitmix64(std::uint64_t& etat);

// FNV-1a 64 bits publié des octets donnés.
std::uint64_t fnv1a_64(std::string_view octets);

// Graine d'une entrée : (t × φ64) xor graine de table xor FNV-1a(code).
std::uint64_t graine_d_entree(std::uint64_t graine_table, std::string_view code, std::uint32_t tirages);

// Constante propre aux mentions non résolues, fixe d'une exécution à l'autre.
inline constexpr std::uint64_t kGraineInconnus = 0x494e434f4e4e5553ULL;  // "INCONNUS"

// Les mots des sources d'un lot, en forme de clé (normaliser_agressif, un
// mot par clé) : un faux prénom, nom, racine ou sigle qui en serait un
// rendrait, au retour, le mot de la source (« l'arbre de Noël ») en nom réel.
using MotsDuDossier = std::unordered_set<std::string>;

// Ajoute les mots d'un texte source.
void ajouter_mots_du_texte(MotsDuDossier& mots, std::string_view texte);

struct Interdits {
  std::unordered_set<std::string> reels;
  std::unordered_set<std::string> reels_phonetiques;
  std::unordered_set<std::string> pseudonymes;
  std::unordered_set<std::string> pseudonymes_phonetiques;
  // Partagés, jamais copiés : ils ne font que se lire.
  std::shared_ptr<const MotsDuDossier> mots_du_dossier;

  static Interdits depuis_table(const modele::TableCorrespondance& table,
                                std::shared_ptr<const MotsDuDossier> mots = nullptr);
  // La clé d'un mot est un mot des sources du lot.
  bool est_mot_du_dossier(std::string_view cle) const;
  void ajouter_reel(std::string_view forme);
  void ajouter_pseudonyme(const modele::Zozudanyme& pseudonyme);
  // Le même ajout ; rend ce qui n'y était pas encore (forme, clé sonore),
  // pour pouvoir le retirer.
  std::pair<std::optional<std::string>, std::optional<std::string>> ajouter_pseudonyme_neuf(
      const modele::Zozudanyme& pseudonyme);
};

// Classes initiales (prénom ou racine, nom de famille) d'après les jetons
// significatifs de la forme canonique ; (2, 2) sans jeton.
std::pair<std::uint8_t, std::uint8_t> initiales_reelles(const modele::EntreeCorrespondance& entree);

// Un membre du vivier pour les 96 premiers essais (s'il a la classe voulue),
// sinon un assemblage préfixe + suffixe.
Candidat candidat_identifiant(std::uint64_t& etat, const std::vector<Membre>& liste, const Syllabes& syllabes,
                              std::uint8_t classe, unsigned essai);

// Ne touche ni aux ensembles ni à l'entrée : ranger le pseudonyme accepté
// revient à l'appelant.
Resultat<modele::Zozudanyme> tirer_entree(const modele::EntreeCorrespondance& entree, std::uint64_t& etat,
                                          const Interdits& interdits, const IndexScan& index);

// Tire chaque entrée sans pseudonyme, dans l'ordre de la table ; s'arrête à
// la première impossible, les entrées déjà tirées gardant leur pseudonyme.
Resultat<void> tirer_pseudonymes(modele::TableCorrespondance& table,
                                 std::shared_ptr<const MotsDuDossier> mots = nullptr);

// Un prénom écrit seul se lirait comme un mot du français (« Noël », une
// fête ; « Côme », un lieu) : jamais tiré.
bool prenom_a_lire_comme_un_mot(std::string_view normalise);

// Les initiales d'un faux nom d'organisation, en forme de clé (« rc » pour
// « Rochambel Conseil ») : ce que son sigle écrit. `lettres` (0 : une par
// mot) : le sigle d'un sigle réel de tant de lettres (« SGE » : « rlc »).
std::string cle_du_sigle(std::string_view racine_normalisee, std::string_view secteur_normalise,
                         std::size_t lettres = 0);

// Un sigle de `lettres` lettres fait de mots normalisés : l'initiale de
// chacun ; s'il en faut plus, les débuts de syllabe de chaque mot, le premier
// d'abord, puis ses autres lettres ; s'il en faut moins, les initiales des
// premiers. 0 : une lettre par mot.
std::string sigle_de_mots(const std::vector<std::string_view>& mots, std::size_t lettres);

// Les nombres de lettres des sigles que les formes réelles d'une entrée
// écrivent : une forme d'un seul mot en capitales (« SGE »), ou les
// initiales d'une forme de plusieurs mots significatifs ; croissants, sans
// doublon.
std::vector<std::size_t> longueurs_des_sigles(const modele::EntreeCorrespondance& entree);

// Les sigles réels d'une entrée, en forme de clé : une forme d'un seul mot
// en capitales (« SGE » : « sge »), ou les initiales d'une forme d'au moins
// trois mots significatifs. Le faux sigle de même longueur n'en est jamais
// une anagramme.
std::vector<std::string> sigles_reels(const modele::EntreeCorrespondance& entree);
bool anagrammes(std::string_view a, std::string_view b);

// Pseudonyme d'une mention qu'aucune entrée ne résout ; les ensembles de
// l'appelant ne changent pas.
Resultat<modele::Zozudanyme> tirer_pseudonyme_inconnu(std::uint64_t graine, const IndexScan& index,
                                                      const Interdits& interdits, std::string_view forme,
                                                      modele::CategorieCorrespondance categorie,
                                                      std::uint32_t tirages);
// Même tirage, sans copier les ensembles : la forme y entre le temps du
// tirage et en ressort ; au retour ils sont ceux de l'appel.
Resultat<modele::Zozudanyme> tirer_pseudonyme_inconnu_en_place(std::uint64_t graine, const IndexScan& index,
                                                               Interdits& interdits, std::string_view forme,
                                                               modele::CategorieCorrespondance categorie,
                                                               std::uint32_t tirages);

}  // namespace pseudonymisation::correspondance
