// Paires réversibles tirées des cartes de remplacements du dépôt.
//
// Pour rendre les vrais noms, il faut savoir, pour chaque substitut écrit
// dans les copies, quel texte réel il a remplacé. Le substitut consigné
// dans la carte fait foi : c'est celui que la copie porte, quel que soit
// l'ordre des documents. Un identifiant direct consigné sans substitut le
// retrouve par le calcul, avec un seul état de dossier rejoué document après
// document dans l'ordre de l'appelant : chaque remplacement, consigné ou
// non, fait avancer l'état comme la substitution l'a fait, si bien que le
// calcul retombe sur le substitut de la copie quand les documents viennent
// dans l'ordre où ils ont été substitués. N'échoue jamais : un
// remplacement dont le substitut reste introuvable ne donne pas de paire.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "modele/remplacement.hpp"
#include "modele/table.hpp"
#include "remplacement/substituts.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::remplacement {

struct PaireReversible {
  std::string substitut;  // ce que porte la copie
  std::string reel;       // le texte qu'il a remplacé
  std::string code;       // le code du remplacement

  bool operator==(const PaireReversible&) const = default;
};

// Deux paires d'un même substitut rendent la même valeur réelle : même
// réel ; pour un identifiant direct, même forme canonique ; pour un nom,
// même code (deux écritures d'une même identité) ou même forme normalisée.
// Sinon le substitut tient lieu de deux valeurs qu'il ne départage pas.
bool meme_valeur_reelle(const PaireReversible& a, const PaireReversible& b);

// Texte normalisé d'un document et sa carte de remplacements.
struct CarteDocument {
  std::string texte;
  std::vector<modele::Remplacement> remplacements;
};

// Document par document dans l'ordre donné, puis par `ordre` croissant ; les
// doublons restent, le rendu les départage.
std::vector<PaireReversible> paires_reversibles_depuis_cartes(std::vector<CarteDocument> documents,
                                                              const modele::TableCorrespondance& table);

// Le même rejeu, pour qui reçoit les documents d'un dossier un à un (un lot
// qui écrit ses paires après chaque copie) : les paires de chaque appel, mises
// bout à bout, sont celles de `paires_reversibles_depuis_cartes` sur tous les
// documents dans le même ordre, sans rejouer les précédents. Garde sa copie
// de la table.
class PairesDistinctes;

class RejeuPaires {
 public:
  explicit RejeuPaires(modele::TableCorrespondance table);

  std::vector<PaireReversible> ajouter(CarteDocument document);
  // Le même rejeu sur un texte et une carte que l'appelant garde, sans les
  // copier ; chaque paire va aux distinctes dès qu'elle est faite, si bien
  // qu'un grand document ne tient jamais une paire par occurrence.
  void ajouter(std::string_view texte, std::span<const modele::Remplacement> carte, PairesDistinctes& distinctes);

 private:
  template <class Recevoir>
  void rejouer(std::string_view texte, std::span<const modele::Remplacement> carte, Recevoir&& recevoir);

  modele::TableCorrespondance table_;
  scan::IndexScan index_;
  EtatSubstitutionDossier etat_;
};

// Les paires d'un dossier, chacune une fois (même substitut, même réel,
// même code), dans l'ordre où elles viennent la première fois. Un dossier
// donne une paire par occurrence, des centaines de milliers pour quelques
// milliers de distinctes : qui reçoit les paires document après document
// n'en garde ainsi que les distinctes, et une paire répétée ne change rien
// au rendu.
class PairesDistinctes {
 public:
  void ajouter(std::vector<PaireReversible> paires);
  void ajouter(std::span<const PaireReversible> paires);
  void ajouter(PaireReversible paire);

  // Toutes les paires reçues, répétées comprises.
  std::size_t recues() const { return recues_; }
  const std::vector<PaireReversible>& distinctes() const { return distinctes_; }
  std::vector<PaireReversible> prendre() && { return std::move(distinctes_); }

 private:
  bool nouvelle(const PaireReversible& p);

  std::unordered_set<std::string> vues_;
  std::vector<PaireReversible> distinctes_;
  std::size_t recues_ = 0;
};

// Reprend dans l'état d'un dossier les paires de retour qu'il a déjà
// écrites, avant d'y substituer de nouveaux documents : une valeur déjà
// envoyée garde son substitut, et un substitut déjà envoyé n'est plus tiré
// pour une autre valeur, après un redémarrage, un changement de table ou
// dans un autre ordre des sources. La première paire d'une valeur fait foi ;
// les paires d'identités de la table, que la table redonne d'elle-même, ne
// sèment rien.
void semer_depuis_paires(EtatSubstitutionDossier& etat, std::span<const PaireReversible> paires,
                         const modele::TableCorrespondance& table);

}  // namespace pseudonymisation::remplacement
