// Conteneurs chiffrés de la table et des secrets.
//
// Trois formats, tous en XChaCha20-Poly1305 (nonce de 24 octets tiré à
// chaque chiffrement, étiquette de 16 octets en fin, données associées
// vides) :
// - "KWTABLE1" : magie, nonce, chiffré du JSON compact de la table, sous une
//   clé de 32 octets fournie par l'appelant ;
// - "JQTABLE2" : magie, sel de 16 octets, puis un bloc "KWTABLE1" sous la clé
//   dérivée de la phrase et de ce sel ;
// - "JQSECRET" : magie, sel, nonce, chiffré d'octets quelconques sous la clé
//   dérivée de la phrase.
// La clé d'une phrase est un Argon2id (v0x13, 19456 Kio, 2 passes, 1 voie,
// 32 octets) de la phrase telle que saisie, sans rognage ni normalisation.
//
// Toute erreur est de l'espèce `Chiffrement`. Les lecteurs font leurs
// contrôles dans un ordre fixe (l'en-tête avant la phrase, la dérivation
// avant l'étiquette) ; une mauvaise phrase et un fichier altéré donnent le
// même refus, de cause `DechiffrementRefuse` (toute autre erreur est de
// cause `Aucune`). Aucun lecteur ne touche au disque ; un fichier de plus de
// `kTailleConteneurMax` octets est refusé avant d'être lu, et aucun écrivain
// n'en écrit un. Un écrivain passe par un temporaire à lui, le nom entier de
// la cible suivi de ".en-cours", créé neuf (jamais à travers un lien), vidé
// sur le disque puis renommé sur la cible ; un échec laisse l'ancien fichier
// intact.
//
// Les clés dérivées d'une phrase sont gardées en mémoire seulement, dans un
// petit cache du processus indexé par une empreinte à clé secrète du sel et
// de la phrase (la phrase n'y est jamais en clair) : relire un fichier que le
// processus vient d'écrire ou de lire ne relance pas Argon2id. Un sel neuf
// est tiré à chaque écriture, donc chaque écriture dérive, sauf par
// `resauvegarder_octets_avec_phrase`, qui garde le sel du fichier remplacé
// quand sa clé est déjà dans le cache. Fonctions sans
// état visible, appelables de tout fil ; deux écrivains d'une même cible
// partageraient un temporaire, les appelants ne le font jamais.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "correspondance/cle.hpp"
#include "erreur.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

// Plafond d'un fichier de table ou de secret, lu entier en mémoire puis
// déchiffré et décodé : 256 Mio, bien au-delà d'une table ou d'une liste de
// paires réelle, bien en deçà de ce que ces lectures coûtent en mémoire.
inline constexpr std::size_t kTailleConteneurMax = std::size_t{256} << 20;
inline constexpr std::size_t kTailleSel = 16;
inline constexpr std::size_t kTailleNonce = 24;
using Sel = std::array<unsigned char, kTailleSel>;
using Nonce = std::array<unsigned char, kTailleNonce>;

// Vide, ou faite seulement d'espaces blancs Unicode.
bool phrase_absente(std::string_view phrase);

Resultat<Cle> deriver_cle_depuis_phrase(std::string_view phrase, const Sel& sel);

// Bloc "KWTABLE1" : 48 octets de plus que le JSON compact de la table.
Resultat<std::string> chiffrer_table(const modele::TableCorrespondance& table, const Cle& cle);
Resultat<modele::TableCorrespondance> dechiffrer_table(std::string_view bloc, const Cle& cle);

Resultat<void> sauvegarder_table(const std::filesystem::path& cible, const modele::TableCorrespondance& table,
                                 const Cle& cle);

Resultat<void> sauvegarder_table_avec_phrase(const std::filesystem::path& cible,
                                             const modele::TableCorrespondance& table, std::string_view phrase);
Resultat<modele::TableCorrespondance> charger_table_avec_phrase(const std::filesystem::path& chemin,
                                                                std::string_view phrase);

// Ce qu'un secret écrit est pour l'utilisateur (« de la liste des copies »),
// nommé dans l'échec de son écriture ; quand le disque refuse de l'écrire,
// l'échec porte la cause `EcritureImpossible` et son détail dit tout (ce qui
// s'écrivait, le fichier et la cause du système).
inline constexpr std::string_view kObjetSecret = "du secret";

Resultat<void> sauvegarder_octets_avec_phrase(const std::filesystem::path& cible, std::string_view octets,
                                              std::string_view phrase, std::string_view objet = kObjetSecret);
Resultat<std::string> charger_octets_avec_phrase(const std::filesystem::path& chemin, std::string_view phrase);

// Même écriture, pour un fichier que l'on réécrit souvent : quand la cible
// est déjà un secret à phrase dont le processus tient la clé pour cette
// phrase (il vient de le lire ou de l'écrire), son sel est gardé et seul le
// nonce est tiré à neuf ; sinon (cible absente, d'un autre format, d'une
// autre phrase, clé oubliée) un sel neuf, comme `sauvegarder_octets_avec_phrase`.
// Réécrire N fois un même fichier coûte ainsi un seul Argon2id.
Resultat<void> resauvegarder_octets_avec_phrase(const std::filesystem::path& cible, std::string_view octets,
                                                std::string_view phrase, std::string_view objet = kObjetSecret);

// Entrées internes : les écrivains publics les appellent avec un sel et un
// nonce tirés au hasard ; les essais leur imposent des tirages connus pour
// figer des fichiers octet par octet. Jamais ailleurs : un sel ou un nonce
// réemployé affaiblit le chiffrement.
namespace interne {

Resultat<std::string> chiffrer_table_sous_nonce(const modele::TableCorrespondance& table, const Cle& cle,
                                                const Nonce& nonce);
Resultat<void> sauvegarder_table_avec_phrase_sous(const std::filesystem::path& cible,
                                                  const modele::TableCorrespondance& table,
                                                  std::string_view phrase, const Sel& sel, const Nonce& nonce);
Resultat<void> sauvegarder_octets_avec_phrase_sous(const std::filesystem::path& cible, std::string_view octets,
                                                   std::string_view phrase, const Sel& sel, const Nonce& nonce,
                                                   std::string_view objet = kObjetSecret);

// Nombre d'Argon2id réellement calculés depuis le début du processus (les
// clés servies par le cache n'y comptent pas).
std::uint64_t derivations_calculees();
// Efface toutes les clés du cache.
void oublier_cles_derivees();

}  // namespace interne

}  // namespace pseudonymisation::correspondance
