// Emplacements de sortie vérifiés : la seule façon dont le moteur nomme un
// fichier qu'il va écrire sur le disque de l'utilisateur (copie protégée,
// livrable coloré, texte rétabli).
//
// `pour_copie_protegee` refuse une destination qui reviendrait au document
// source : même chemin une fois canonique (chemin relatif, lien symbolique,
// "..") ou même fichier (périphérique et inœud : lien physique, montage
// lié). Le chemin gardé est celui du dossier, canonique, suivi du nom final
// tel quel : l'écriture ne suit jamais un lien planté à ce nom, elle le
// remplace (`fichiers::poser`). `ecrire_octets` ne laisse jamais un fichier
// tronqué à la place d'un bon : fichier temporaire dans le même dossier,
// vidé sur le disque, puis renommé sur la cible ; en cas d'échec l'ancien
// fichier reste intact et le temporaire est retiré. `ecrire_octets_sans_remplacer` fait de même mais ne
// prend la place que si elle est libre. Une sortie garde le document source
// qu'elle ne doit jamais remplacer : un fichier écrit à côté d'elle
// (`voisine`) est vérifié contre lui et contre elle. Aucune opération
// n'écrit, ne déplace ni n'efface le document source. Les échecs sont des
// messages rendus à l'appelant.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "modele/document.hpp"

namespace pseudonymisation::sortie_locale {

template <typename T>
using Issue = std::expected<T, std::string>;

// Le début du message d'un échec d'écriture, avant le texte du système.
inline constexpr std::string_view kEcritureImpossible = "écriture de la sortie locale impossible : ";

// Un chemin absolu est rendu tel quel ; sinon joint au répertoire courant.
Issue<std::filesystem::path> chemin_absolu(const std::filesystem::path& chemin);

// Forme canonique d'un chemin dont les derniers composants n'existent pas
// encore : l'ancêtre existant le plus proche est résolu, les noms manquants
// lui sont rajoutés tels quels. Sans ancêtre résoluble, le chemin donné.
std::filesystem::path canonicaliser_au_mieux(const std::filesystem::path& chemin);

// L'échec d'une écriture : le message entier et, quand le système a refusé,
// sa cause seule (pour qu'un appelant nomme le fichier sans relire le message).
struct EchecEcriture {
  std::string message;
  std::optional<std::string> cause_systeme;
};

class SortieLocale {
 public:
  static Issue<SortieLocale> pour_copie_protegee(const std::filesystem::path& destination,
                                                 const std::filesystem::path& document_source);
  // Une destination que rien n'a vérifiée : les écrivains de texte en clair
  // la refusent.
  static SortieLocale synthetique(std::filesystem::path destination);

  // Un second fichier écrit avec celui-ci (le jumeau d'un livrable) : refusé
  // s'il revient à cette sortie ou au document source.
  Issue<SortieLocale> voisine(const std::filesystem::path& chemin) const;

  const std::filesystem::path& chemin() const { return chemin_; }
  // Vrai pour toute valeur faite par pour_copie_protegee.
  bool verifiee() const { return verifiee_; }

  // Remplace le contenu de `chemin` par `octets`, ou rien du tout.
  Issue<void> ecrire_octets(std::string_view octets) const;
  std::expected<void, EchecEcriture> ecrire_octets_detaille(std::string_view octets) const;
  // Crée `chemin` avec `octets` ; refuse, sans rien laisser, une cible qui
  // existe déjà (lien symbolique compris), même apparue pendant l'écriture.
  Issue<void> ecrire_octets_sans_remplacer(std::string_view octets) const;

  // Le chemin à montrer : octets hors UTF-8 remplacés par U+FFFD.
  std::string pour_affichage() const;

  // Format nommé par l'extension ("htm", "markdown" compris), casse ignorée.
  std::optional<modele::FormatSource> format_depuis_nom() const;

 private:
  SortieLocale(std::filesystem::path chemin, bool verifiee, std::filesystem::path source)
      : chemin_(std::move(chemin)), verifiee_(verifiee), source_(std::move(source)) {}

  std::filesystem::path chemin_;
  bool verifiee_ = false;
  std::filesystem::path source_;  // canonique ; vide pour une sortie synthétique
};

}  // namespace pseudonymisation::sortie_locale
