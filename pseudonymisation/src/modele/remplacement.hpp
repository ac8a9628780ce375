// Remplacements appliqués à un texte, résumés de pseudonymisation et journal
// des envois.
//
// Positions en caractères, intervalles semi-ouverts ; dates RFC 3339 UTC en
// +00:00 ; empreintes SHA-256 en 64 chiffres hexadécimaux minuscules. Formes
// JSON du fichier d'état du dépôt : clés dans l'ordre des champs, jamais
// null ; une `EntreeEnvoi` omet ses optionnels absents et une liste de
// dérogations vide. La lecture ignore les clés inconnues (perdues à la
// réécriture), accepte la forme séquence et une énumération écrite
// {"Nom": null} ; "Approchee" demande toujours sa règle.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "json.hpp"
#include "modele/appariement.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::modele {

// Pourquoi un passage a été remplacé.
struct OrigineRemplacement {
  enum class Sorte : std::uint8_t { Exacte, Normalisee, Phonetique, Approchee, Motif };

  Sorte sorte = Sorte::Exacte;
  std::optional<RegleApprochee> regle;  // présente pour Approchee seulement

  static OrigineRemplacement exacte() { return {Sorte::Exacte, std::nullopt}; }
  static OrigineRemplacement normalisee() { return {Sorte::Normalisee, std::nullopt}; }
  static OrigineRemplacement phonetique() { return {Sorte::Phonetique, std::nullopt}; }
  static OrigineRemplacement approchee(RegleApprochee regle) { return {Sorte::Approchee, regle}; }
  static OrigineRemplacement motif() { return {Sorte::Motif, std::nullopt}; }

  bool operator==(const OrigineRemplacement&) const = default;
};

// Origine d'une mention de nom d'après sa méthode et sa règle ; un couple
// incohérent est une donnée invalide qui arrête la substitution.
Resultat<OrigineRemplacement> origine_de_mention(std::string_view code, MethodeAppariement methode,
                                                 std::optional<RegleApprochee> regle);

struct Remplacement {
  std::uint64_t ordre = 0;
  std::uint64_t debut_source = 0;
  std::uint64_t fin_source = 0;
  std::uint64_t debut_zozuda = 0;
  std::uint64_t fin_zozuda = 0;
  std::string code;  // code d'entrée, codes candidats joints par "|", ou code réservé
  bool ambigu = false;
  bool non_resolu = false;
  OrigineRemplacement origine;
  std::string substitut;

  bool operator==(const Remplacement&) const = default;
};

struct Zozudanymisation {
  std::string document_id;
  std::string empreinte_zozuda;
  std::string date;
  std::uint64_t nb_remplacements = 0;
  std::uint64_t nb_ambigus = 0;
  std::uint64_t nb_non_resolus = 0;

  bool operator==(const Zozudanymisation&) const = default;
};

enum class StatutEnvoi : std::uint8_t { Prepare, Envoye };

std::string_view nom_json(StatutEnvoi statut);

struct EntreeEnvoi {
  std::string id;  // UUID v7 canonique
  std::string document_id;
  std::string dossier;
  std::string fournisseur;
  std::string empreinte_texte;
  std::string date_preparation;
  StatutEnvoi statut = StatutEnvoi::Prepare;
  std::optional<std::string> date_envoi;
  std::uint64_t nb_segments_inclus = 0;
  std::uint64_t nb_segments_exclus = 0;
  std::vector<DerogationSegment> derogations;
  std::optional<std::string> adr_aipd;
  std::optional<std::string> adr_charte;

  bool operator==(const EntreeEnvoi&) const = default;
};

// Liste des remplacements de chaque document (les « cartes » du dépôt).
using CartesRemplacements = std::map<std::string, std::vector<Remplacement>>;

json::Json en_json(const OrigineRemplacement& origine);
json::Json en_json(const Remplacement& remplacement);
json::Json en_json(const Zozudanymisation& zozudanymisation);
json::Json en_json(const EntreeEnvoi& entree);
json::Json en_json(const CartesRemplacements& cartes);

json::Lu<OrigineRemplacement> lire_origine_remplacement(const json::Noeud& noeud);
json::Lu<Remplacement> lire_remplacement(const json::Noeud& noeud);
json::Lu<Zozudanymisation> lire_zozudanymisation(const json::Noeud& noeud);
json::Lu<EntreeEnvoi> lire_entree_envoi(const json::Noeud& noeud);
// Un identifiant de document répété : la dernière liste l'emporte.
json::Lu<CartesRemplacements> lire_cartes(const json::Noeud& noeud);

}  // namespace pseudonymisation::modele
