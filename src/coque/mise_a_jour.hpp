// Ce qui décide qu'une mise à jour peut s'installer, sans réseau ni disque :
// les versions sémantiques et leur préséance, la clé publique et la
// signature au format de minisign, et la description de la version publiée
// (latest.json).
//
// La clé est le texte de deux lignes de minisign (commentaire, puis la clé
// « Ed » : identifiant de 8 octets et clé Ed25519) encodé une fois de plus
// en base64. La signature a quatre lignes : un commentaire libre, la
// signature « Ed » (du fichier) ou « ED » (de son empreinte BLAKE2b-512),
// le commentaire de confiance, puis la signature globale, qui couvre la
// signature et ce commentaire. La description n'étant pas signée, le
// commentaire de confiance doit nommer la version qu'elle annonce.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace coque::mise_a_jour {

// --- Versions ---------------------------------------------------------------

struct Version {
  std::uint64_t majeure = 0;
  std::uint64_t mineure = 0;
  std::uint64_t correctif = 0;
  std::vector<std::string> pre_version;  // « rc.1 » donne { "rc", "1" }
};

// MAJEURE.MINEURE.CORRECTIF[-pré-version][+construction] ; « 1.0 », un zéro
// de tête ou un identifiant vide sont refusés.
std::optional<Version> lire_version(std::string_view texte);

// Vrai si `a` passe avant `b` ; la construction ne compte pas.
bool precede(const Version& a, const Version& b);

// --- Clé et signature ---------------------------------------------------------

inline constexpr std::size_t kTailleCle = 32;
inline constexpr std::size_t kTailleSignature = 64;

struct CleMinisign {
  std::array<unsigned char, 8> identifiant{};
  std::array<unsigned char, kTailleCle> cle{};
};

struct SignatureMinisign {
  bool empreinte = false;  // « ED » : la signature porte sur le BLAKE2b-512 du fichier
  std::array<unsigned char, 8> identifiant{};
  std::array<unsigned char, kTailleSignature> signature{};
  std::string commentaire_de_confiance;
  std::array<unsigned char, kTailleSignature> signature_globale{};
};

// Messages des échecs.
inline constexpr std::string_view kSignatureFausse =
    "la signature de la mise à jour ne correspond pas : rien n'a été installé.";
inline constexpr std::string_view kVersionNonSignee =
    "la signature ne porte pas la version annoncée : rien n'a été installé.";
inline constexpr std::string_view kCleIllisible =
    "la clé de vérification des mises à jour de cette version est illisible.";

// La clé telle que la construction la donne (base64 du texte de deux lignes).
std::expected<CleMinisign, std::string> lire_cle_publique(std::string_view base64);

// Le texte de quatre lignes ; toute autre forme est une signature fausse.
std::expected<SignatureMinisign, std::string> lire_signature(std::string_view texte);

// Vérifie la signature du contenu, puis la signature globale. Le
// commentaire de confiance n'est pas lu ici.
std::expected<void, std::string> verifier(const CleMinisign& cle, const SignatureMinisign& signature,
                                          std::span<const unsigned char> contenu);

// Le commentaire de confiance qui accompagne la version `version`.
std::string commentaire_attendu(std::string_view version);

// --- La description publiée ------------------------------------------------------

inline constexpr std::size_t kTailleMaxManifeste = 64 * 1024;
inline constexpr std::string_view kChemin = "/calvendre-zozuda/latest.json";

struct Manifeste {
  std::string version;
  Version version_lue;
  std::string notes;
  std::string date;  // pub_date, gardée telle quelle
  std::string url;
  std::string signature;
};

// L'origine du serveur : https, un hôte, un port facultatif, sans chemin.
struct Origine {
  std::string hote;  // en minuscules
  unsigned port = 443;
};

std::expected<Origine, std::string> lire_origine(std::string_view texte);

// Vrai si `url` est en https sur la même origine (hôte et port).
bool sur_l_origine(std::string_view url, const Origine& origine);

// Objet JSON strict de cinq textes : version, notes, pub_date, url,
// signature ; aucune autre clé, aucune clé répétée. La version doit se lire
// et l'url être en https sur l'origine.
std::expected<Manifeste, std::string> lire_manifeste(std::string_view texte, const Origine& origine);

}  // namespace coque::mise_a_jour
