// Aides internes de lecture des enregistrements du modèle.
//
// Un `Lecteur` parcourt les champs d'un objet dans l'ordre de déclaration et
// garde le premier défaut : après lui plus rien n'est lu, et l'appelant ne
// rend aucun enregistrement partiel. Trois modes par champ : requis,
// facultatif (absent : valeur par défaut ; null refusé) et optionnel
// (absent ou null : absent).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json.hpp"

namespace pseudonymisation::modele::lecture {

using json::Echec;
using json::Lu;
using json::Noeud;

class Lecteur {
 public:
  explicit Lecteur(const json::Objet& objet) : objet_(objet) {}

  template <typename T, typename F>
  void requis(std::string_view cle, T& cible, F&& lire) {
    if (echec_) return;
    auto noeud = objet_.requis(cle);
    if (!noeud) {
      echec_ = std::move(noeud.error());
      return;
    }
    affecter(lire(**noeud), cible);
  }

  template <typename T, typename F>
  void facultatif(std::string_view cle, T& cible, F&& lire) {
    if (echec_) return;
    if (const Noeud* noeud = objet_.champ(cle)) affecter(lire(*noeud), cible);
  }

  template <typename T, typename F>
  void optionnel(std::string_view cle, std::optional<T>& cible, F&& lire) {
    if (echec_) return;
    if (const Noeud* noeud = objet_.optionnel(cle)) {
      T valeur{};
      affecter(lire(*noeud), valeur);
      if (!echec_) cible = std::move(valeur);
    }
  }

  // Rend l'enregistrement s'il n'y a eu aucun défaut.
  template <typename R>
  Lu<R> finir(R&& enregistrement) {
    if (echec_) return std::unexpected(std::move(*echec_));
    return std::forward<R>(enregistrement);
  }

 private:
  template <typename T, typename U>
  void affecter(Lu<U> lu, T& cible) {
    if (!lu) {
      echec_ = std::move(lu.error());
      return;
    }
    cible = std::move(*lu);
  }

  const json::Objet& objet_;
  std::optional<Echec> echec_;
};

inline Lu<std::string> texte(const Noeud& n) { return json::lire_texte(n); }
inline Lu<bool> booleen(const Noeud& n) { return json::lire_booleen(n); }
inline Lu<std::int64_t> i64(const Noeud& n) { return json::lire_entier(n); }
inline Lu<std::uint64_t> u64(const Noeud& n) { return json::lire_naturel(n, UINT64_MAX, "u64"); }
inline Lu<std::uint32_t> u32(const Noeud& n) {
  auto v = json::lire_naturel(n, UINT32_MAX, "u32");
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<std::uint32_t>(*v);
}

template <typename F>
auto liste(const Noeud& n, F&& lire_element) -> Lu<std::vector<typename decltype(lire_element(n))::value_type>> {
  using T = typename decltype(lire_element(n))::value_type;
  if (n.sorte != Noeud::Sorte::Tableau) return std::unexpected(json::type_invalide(n, "a sequence"));
  std::vector<T> resultat;
  resultat.reserve(n.elements.size());
  for (const Noeud& e : n.elements) {
    auto v = lire_element(e);
    if (!v) return std::unexpected(std::move(v.error()));
    resultat.push_back(std::move(*v));
  }
  return resultat;
}

// Un objet dont chaque membre est une liste ; un nom répété garde sa
// dernière liste.
template <typename F>
auto carte_de_listes(const Noeud& n, F&& lire_element)
    -> Lu<std::map<std::string, std::vector<typename decltype(lire_element(n))::value_type>>> {
  if (n.sorte != Noeud::Sorte::Objet) return std::unexpected(json::type_invalide(n, "a map"));
  std::map<std::string, std::vector<typename decltype(lire_element(n))::value_type>> resultat;
  for (const auto& [cle, valeur] : n.membres) {
    auto l = liste(valeur, lire_element);
    if (!l) return std::unexpected(std::move(l.error()));
    resultat[cle] = std::move(*l);
  }
  return resultat;
}

inline Lu<std::vector<std::string>> liste_de_textes(const Noeud& n) { return liste(n, texte); }

// Une énumération sans contenu : la chaîne de son nom exact. Avec
// `forme_objet`, aussi un objet d'un seul membre nommé comme elle et de
// valeur null.
template <typename E, std::size_t N>
Lu<E> enumeration(const Noeud& n, const std::string_view (&noms)[N], bool forme_objet) {
  const Noeud* nom = nullptr;
  if (n.sorte == Noeud::Sorte::Texte) {
    nom = &n;
  } else if (forme_objet && n.sorte == Noeud::Sorte::Objet) {
    if (n.membres.size() != 1) {
      return std::unexpected(json::a_la_position("invalid value: map, expected map with a single key", n.fin));
    }
    const auto& [cle, valeur] = n.membres.front();
    for (std::size_t i = 0; i < N; ++i) {
      if (cle == noms[i]) {
        if (valeur.sorte != Noeud::Sorte::Nul) return std::unexpected(json::type_invalide(valeur, "unit variant"));
        return static_cast<E>(i);
      }
    }
    return std::unexpected(json::variante_inconnue(n, cle, noms));
  } else {
    return std::unexpected(json::type_invalide(n, "variant identifier"));
  }
  for (std::size_t i = 0; i < N; ++i) {
    if (nom->texte == noms[i]) return static_cast<E>(i);
  }
  return std::unexpected(json::variante_inconnue(n, nom->texte, noms));
}

}  // namespace pseudonymisation::modele::lecture
