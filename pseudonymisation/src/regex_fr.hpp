// Identifiants directs des textes français : détection et substituts.
//
// `detecter` parcourt un texte avec sept analyseurs écrits à la main
// (téléphone, courriel, hôte, IPv4, IBAN, SIRET/SIREN, NIR), chacun en une
// passe linéaire, sans moteur d'expressions régulières. Les positions sont
// des indices de caractères (valeurs scalaires), fin exclue. Les motifs
// rendus sont triés et disjoints ; les numéros de téléphone tronqués sont
// rendus à part, sans être filtrés.
//
// Les fonctions de tirage donnent à un identifiant un substitut fictif
// déterministe (graine du dossier, forme canonique de l'identifiant), pris
// dans des plages réservées, disposé comme la surface remplacée, et jamais
// déjà présent dans l'ensemble que l'appelant leur prête. `est_substitut`
// reconnaît ces substituts. Tout est pur : aucun état, aucun verrou.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "erreur.hpp"

namespace pseudonymisation::regex_fr {

// Codes fixes : d'autres modules indexent leurs libellés par eux.
enum class NatureMotif : std::uint8_t {
  Telephone = 0,
  Courriel = 1,
  Hote = 2,  // nom d'hôte ou adresse IPv4
  Iban = 3,
  Siret = 4,
  Siren = 5,
  Nir = 6,
};

struct DetectionMotif {
  std::size_t debut;
  std::size_t fin;
  NatureMotif nature;

  bool operator==(const DetectionMotif&) const = default;
};

// Numéro de téléphone national coupé court (« 01 23 45 »).
struct CandidatTronque {
  std::size_t debut;
  std::size_t fin;

  bool operator==(const CandidatTronque&) const = default;
};

struct LectureGroupes {
  std::string chiffres;              // chiffres ASCII lus, mis bout à bout
  std::vector<std::size_t> groupes;  // longueur de chaque suite de chiffres
  std::size_t fin;                   // après le dernier chiffre lu
};

inline constexpr std::array<std::string_view, 43> TLD_PRINCIPAUX = {
    "fr", "com", "org", "net", "eu", "io", "co", "info", "biz", "name", "pro",
    "mobi", "int", "edu", "gov", "be", "ch", "lu", "de", "es", "it", "pt",
    "nl", "uk", "us", "ca", "ma", "dz", "tn", "sn", "ci", "cm", "mg", "re",
    "nc", "pf", "gp", "mq", "gf", "yt", "pm", "wf", "mc",
};

inline constexpr std::array<std::string_view, 30> TLD_SECONDAIRES = {
    "ai", "app", "bio", "blog", "cc", "cloud", "dev", "fun", "fyi", "ink",
    "life", "link", "live", "local", "ly", "me", "news", "ngo", "one",
    "online", "page", "shop", "site", "space", "tech", "today", "tv", "wiki",
    "world", "xyz",
};

// Domaines réservés à la documentation (RFC 2606) sous lesquels vivent les
// courriels et les hôtes de substitution.
inline constexpr std::string_view DOMAINE_COURRIEL_DOCUMENTATION = "example.org";
inline constexpr std::string_view DOMAINE_HOTE_DOCUMENTATION = "example.net";

// --- Détection -------------------------------------------------------------

// Motifs triés par début et disjoints, puis candidats tronqués dans l'ordre
// trouvé. N'échoue jamais.
std::pair<std::vector<DetectionMotif>, std::vector<CandidatTronque>> detecter(std::string_view texte);

// Dernière étape de `detecter` : le plus long l'emporte, à longueur égale
// le premier commencé, puis l'ordre des analyseurs ; résultat trié par début.
std::vector<DetectionMotif> resoudre_chevauchements(std::vector<DetectionMotif> motifs);

// Groupes de chiffres ASCII séparés par un même séparateur (espace, « - »
// ou « . ») à partir de `debut`.
LectureGroupes lire_groupes(std::u32string_view caracteres, std::size_t debut);

bool luhn_valide(std::string_view texte);

// Clé de deux chiffres du numéro de TVA français bâti sur un SIREN de neuf
// chiffres ASCII : (12 + 3 × (SIREN mod 97)) mod 97.
std::string cle_tva(std::string_view siren);

// Contrôle ISO 13616 ; `texte` : lettres capitales ASCII et chiffres, au
// moins quatre caractères. Résultat de 0 à 96.
std::uint32_t iban_mod97(std::string_view texte);

// Valeur des 13 premiers caractères d'un NIR canonique de 15 octets, « 2A »
// lu « 19 » et « 2B » lu « 18 » ; absent sinon.
std::optional<std::uint64_t> nir_corps_13(std::string_view texte);

// --- Formes canoniques -----------------------------------------------------

// Chiffres d'un numéro de téléphone, préfixe international français ramené
// au « 0 » national.
std::string chiffres_nationaux(std::string_view surface);
// Minuscule complète, sans un « www. » de tête.
std::string hote_canonique(std::string_view surface);
std::string iban_canonique(std::string_view surface);
std::string nir_canonique(std::string_view surface);
// Chiffres ASCII de la surface (clé d'un SIRET ou d'un SIREN).
std::string chiffres_ascii(std::string_view surface);
// Forme canonique d'une surface de la nature donnée : la clé qui compare
// deux identifiants, quelle que soit leur mise en page.
// Un numéro de TVA français (« FR 40 123 456 789 ») est un SIREN à part :
// « FR » et ses onze chiffres.
std::string forme_canonique(std::string_view surface, NatureMotif nature);
// Clé sous laquelle la valeur est tirée et mémorisée : la forme canonique,
// sauf pour un numéro de TVA, tiré sur son SIREN (neuf chiffres) pour
// recevoir le même substitut que lui.
std::string cle_de_tirage(std::string_view surface, NatureMotif nature);
// « FR » en tête (blancs sautés) et onze chiffres ASCII.
bool est_tva(std::string_view surface);

// --- Tests d'hôte ----------------------------------------------------------

// Vrai quand le texte après le dernier « . » (non initial) est un domaine
// de premier niveau connu.
bool surface_est_hote(std::string_view surface);
// Vrai quand la surface est écrite comme partie d'un nom d'hôte : suivie
// d'un point et d'un domaine connu, ou elle-même un hôte.
bool est_contexte_hote(std::string_view surface, std::string_view texte_suivant);

// --- Substituts ------------------------------------------------------------

// Substituts déjà donnés, sous leur forme compacte (sans les séparateurs de
// la surface). Prêté par l'appelant pour un appel ; seul un tirage réussi y
// ajoute quelque chose.
using SubstitutsUtilises = std::set<std::string>;

// Tirages d'une espèce (téléphone ; IBAN ; SIRET et SIREN ensemble ; NIR)
// que l'appelant garde d'un document à l'autre d'un même dossier : une
// valeur réelle, sous sa forme canonique, reçoit toujours le même substitut,
// et un substitut ne sert jamais à deux valeurs réelles.
struct TirageSubstituts {
  std::map<std::string, std::string, std::less<>> par_valeur;  // forme canonique → substitut compact
  SubstitutsUtilises utilises;

  // Substitut compact déjà donné à cette forme canonique, s'il y en a un.
  std::optional<std::string> substitut_de(std::string_view canonique) const;
};

Resultat<std::string> substituer_telephone(std::string_view surface, std::uint64_t graine,
                                           SubstitutsUtilises& substituts_utilises);
Resultat<std::string> substituer_nir(std::string_view surface, std::uint64_t graine,
                                     SubstitutsUtilises& substituts_utilises);
Resultat<std::string> substituer_iban(std::string_view surface, std::uint64_t graine,
                                      SubstitutsUtilises& substituts_utilises);
Resultat<std::string> substituer_siret_ou_siren(std::string_view surface, std::uint64_t graine,
                                                SubstitutsUtilises& substituts_utilises);

// Mêmes tirages, mémorisés par forme canonique : une valeur déjà remplacée
// reprend son substitut, disposé comme la nouvelle surface.
Resultat<std::string> substituer_telephone(std::string_view surface, std::uint64_t graine,
                                           TirageSubstituts& tirage);
Resultat<std::string> substituer_nir(std::string_view surface, std::uint64_t graine, TirageSubstituts& tirage);
Resultat<std::string> substituer_iban(std::string_view surface, std::uint64_t graine, TirageSubstituts& tirage);
Resultat<std::string> substituer_siret_ou_siren(std::string_view surface, std::uint64_t graine,
                                                TirageSubstituts& tirage);

// Adresse fictive bâtie sur une étiquette (espaces changés en points).
std::string courriel_substitut(std::string_view etiquette);
// Hôte fictif bâti sur une étiquette, « www. » gardé si la surface remplacée
// en avait un.
std::string hote_substitut(std::string_view etiquette, std::string_view surface_remplacee);

// Vrai quand la surface est l'un des substituts de cette nature (pour un
// hôte, aussi un substitut de SIREN qui a la forme d'une adresse IPv4).
bool est_substitut(std::string_view surface, NatureMotif nature);

// Vrai quand la portée d'octets [debut, fin) du texte, en tête de ligne,
// n'est que la fin d'un substitut de NIR, SIRET, SIREN ou IBAN replié à la
// ligne précédente : « 0 00 79⏎03 804 239 07 », où la fin d'un NIR fictif
// se lit comme un téléphone.
bool fin_de_substitut_replie(std::string_view texte, std::size_t debut, std::size_t fin);

}  // namespace pseudonymisation::regex_fr
