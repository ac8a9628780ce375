// Les verdicts de l'opérateur sur les constats résiduels.
//
// Un verdict désigne son constat par ce que l'opérateur a vu sur la ligne
// de résidu : les codes joints par « + », la surface, et l'empreinte de la
// phrase qui la contient (empreinte_contexte). Il continue donc de régler
// le même passage d'une passe à l'autre tant que la phrase ne change pas.
// Bruit : coïncidence de lettres ici seulement ; BruitPartout : n'identifie
// personne, où que ce soit (jamais une forme entière ni une soudure) ;
// Identite : mention réelle, à remplacer ; FuiteAssumee : peut partir en
// clair, l'opérateur l'assume par écrit. Un identifiant direct n'est réglé
// par aucun verdict.
//
// valider rend le refus à montrer pour la ligne ; appliquer n'échoue jamais.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "scan/index.hpp"

namespace pseudonymisation::verdicts_manuels {

using scan::ConstatScan;

struct VerdictManuel {
  struct Bruit {
    std::string code;
    std::string surface;
    std::string empreinte_contexte;
    bool operator==(const Bruit&) const = default;
  };
  struct BruitPartout {
    std::string code;
    std::string surface;
    bool operator==(const BruitPartout&) const = default;
  };
  struct Identite {
    std::string code;
    std::string surface;
    std::string empreinte_contexte;
    bool operator==(const Identite&) const = default;
  };
  struct FuiteAssumee {
    std::string code;
    std::string surface;
    std::string empreinte_contexte;
    std::string motif;
    bool operator==(const FuiteAssumee&) const = default;
  };

  std::variant<Bruit, BruitPartout, Identite, FuiteAssumee> valeur;

  // Succès, ou le texte du refus.
  std::expected<void, std::string> valider() const;

  bool operator==(const VerdictManuel&) const = default;
};

struct BilanVerdictsManuels {
  std::vector<bool> appliques;  // un par verdict : a-t-il réglé au moins un constat
  std::size_t bruit = 0;
  std::size_t bruit_partout = 0;
  std::size_t identite = 0;
  std::size_t substitutions_forcees = 0;  // toujours 0 ici ; la préparation d'envoi l'écrit
  std::size_t fuite_assumee = 0;

  bool operator==(const BilanVerdictsManuels&) const = default;
};

// Les 16 premiers chiffres hexadécimaux du SHA-256 du contexte.
std::string empreinte_contexte(std::string_view contexte);

struct VerdictsAppliques {
  std::vector<ConstatScan> restants;    // dans leur ordre
  BilanVerdictsManuels bilan;
  std::vector<ConstatScan> confirmees;  // réglés par Identite, dans leur ordre
};

VerdictsAppliques appliquer_verdicts_et_confirmees(std::string_view texte, std::vector<ConstatScan> constats,
                                                   std::span<const VerdictManuel> verdicts);

// Les restants suivis des confirmés : une identité confirmée bloque encore
// tant qu'elle n'est pas remplacée.
std::pair<std::vector<ConstatScan>, BilanVerdictsManuels> appliquer_verdicts(
    std::string_view texte, std::vector<ConstatScan> constats, std::span<const VerdictManuel> verdicts);

}  // namespace pseudonymisation::verdicts_manuels
