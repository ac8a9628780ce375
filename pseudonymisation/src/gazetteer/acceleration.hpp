// Structures internes de l'index des noms, dérivées une fois à la
// construction pour que l'appariement et la recherche de mentions évitent
// les parcours complets. Chacune donne un sur-ensemble exact de ce que le
// parcours complet retiendrait : aucun résultat ne change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gazetteer/index.hpp"

namespace pseudonymisation::gazetteer::detail {

struct HachageTexte {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
using TableTexte = std::unordered_map<std::string, V, HachageTexte, std::equal_to<>>;
using EnsembleTexte = std::unordered_set<std::string, HachageTexte, std::equal_to<>>;

// Codes phonétiques (ASCII) à une édition près, sans parcours : égalité,
// suppression, insertion et substitution se lisent chacune dans une table.
template <typename V>
class VoisinageUnEdit {
 public:
  void ajouter(std::string_view code, const V& valeur) {
    std::string variante(code);
    exacts_[variante].push_back(valeur);
    for (std::size_t i = 0; i < code.size(); ++i) {
      std::string moins(code);
      moins.erase(i, 1);
      supprimes_[moins].push_back(valeur);
      variante[i] = '\x01';
      joker_[variante].push_back(valeur);
      variante[i] = code[i];
    }
  }

  // Appelle `visiter` sur la valeur de chaque code à distance 0 ou 1 (une
  // valeur peut revenir plusieurs fois) ; s'arrête dès que `visiter` rend
  // vrai, et le rend.
  template <typename F>
  bool parcourir(std::string_view code, F&& visiter) const {
    const auto tous = [&](const TableTexte<std::vector<V>>& table, std::string_view cle) {
      const auto it = table.find(cle);
      if (it == table.end()) return false;
      for (const V& v : it->second) {
        if (visiter(v)) return true;
      }
      return false;
    };
    if (tous(exacts_, code)) return true;
    if (tous(supprimes_, code)) return true;  // code = connu privé d'un caractère
    std::string variante(code);
    for (std::size_t i = 0; i < code.size(); ++i) {
      std::string moins(code);
      moins.erase(i, 1);
      if (tous(exacts_, moins)) return true;  // code = connu plus un caractère
      variante[i] = '\x01';
      if (tous(joker_, variante)) return true;  // un caractère substitué
      variante[i] = code[i];
    }
    return false;
  }

 private:
  TableTexte<std::vector<V>> exacts_;
  TableTexte<std::vector<V>> supprimes_;  // code privé d'un caractère
  TableTexte<std::vector<V>> joker_;      // un caractère remplacé par '\x01'
};

// Comptes de caractères d'une chaîne, par case (des caractères distincts
// peuvent partager une case). Ils bornent par en dessous la distance
// d'édition entre deux codes, et par au-dessus le nombre de caractères que
// Jaro peut apparier entre deux clés. Sans objet au-delà de 255 caractères.
struct Signature {
  std::uint8_t cases[32] = {};
  std::uint32_t longueur = 0;  // en caractères
  bool valide = true;

  static Signature d_un_code(std::string_view code);
  static Signature d_une_cle(std::string_view cle);
};

// Une forme approchable d'une entrée non bridée.
struct FormeApprochable {
  std::uint32_t entree;
  std::uint32_t rang;  // dans formes_par_entree[entree]
};

struct Acceleration {
  explicit Acceleration(const Gazetteer& g);

  TableTexte<const Gazetteer::ListeIndices*> exact;
  TableTexte<const Gazetteer::ListeIndices*> normalise;
  TableTexte<const Gazetteer::ListeIndices*> phonetique;
  TableTexte<const Gazetteer::ListeIndices*> jetons_personne;
  TableTexte<const std::set<std::size_t>*> douteuses_exactes;
  TableTexte<const std::set<std::size_t>*> douteuses_normalisees;

  // jeton_interessant
  VoisinageUnEdit<bool> codes_connus;
  EnsembleTexte connus_de_quatre;  // mots connus d'au moins quatre caractères

  // Étape approchée : formes approchables, et pour chaque règle les formes
  // qui peuvent la satisfaire.
  std::vector<FormeApprochable> formes;
  TableTexte<std::vector<std::uint32_t>> par_prefixe_soude;
  TableTexte<std::vector<std::uint32_t>> par_code_de_mot;  // sous-forme
  VoisinageUnEdit<std::uint32_t> mots_significatifs;       // couverture
  // Formes par longueur de code_soudure et de code_soudure_sans_particules.
  std::vector<std::vector<std::uint32_t>> par_longueur_code;
  std::vector<std::vector<std::uint32_t>> par_longueur_code_sans;
  std::size_t borne_distance = 0;  // plus grande distance qu'une règle accepte
  // Plus grande distance acceptée pour une longueur L de code ; -1 : aucune.
  std::vector<int> plafond_par_longueur;
  // Jaro au moins égal à ce seuil : condition de toute règle de distance.
  double jaro_minimal = 0.0;
  std::vector<Signature> signature_code;
  std::vector<Signature> signature_code_sans;
  std::vector<Signature> signature_cle;

  int plafond(std::size_t longueur) const {
    return longueur < plafond_par_longueur.size() ? plafond_par_longueur[longueur] : plafond_par_longueur.back();
  }
  // Faux seulement si aucune règle de distance ne peut accepter la forme.
  bool distance_possible(std::uint32_t id, const Signature& code, const Signature& code_sans,
                         const Signature& cle) const;

  // Les formes qui peuvent satisfaire une règle approchée pour q, par
  // identifiant croissant (donc dans l'ordre des entrées puis des formes).
  // `codes_mots` : clés phonétiques des mots de q, requises dès deux mots.
  std::vector<std::uint32_t> formes_candidates(const SeuilsGazetteer& seuils, const CandidatPrepare& q,
                                               const std::vector<std::string>* codes_mots) const;
};

}  // namespace pseudonymisation::gazetteer::detail
