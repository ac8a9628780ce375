// Le dossier de données de l'application, résolu auprès de la coquille et
// créé au besoin, et le lien de session qu'il garde : « session_lien.json »,
// la source en cours et la table de son dossier de copies, rien de secret.
// Le lien, les réglages de l'assistant et la table de session sont rangés
// dans ce dossier, résolu chaque fois par `racine_app`.
//
// Le lien s'écrit en entier par « session_lien.json.tmp » (0600), vidé sur
// le disque puis renommé ; un lien absent, illisible ou mal formé se lit
// comme aucun lien et reste sur le disque jusqu'à la prochaine écriture ou
// le prochain effacement. Pas de verrou : les appelants tiennent celui de
// la session.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "hote_app.hpp"

namespace application::lien {

inline constexpr char kNomFichier[] = "session_lien.json";

struct LienSession {
  std::optional<std::filesystem::path> chemin_source;
  std::optional<std::filesystem::path> chemin_table_paquet;

  bool operator==(const LienSession&) const = default;
};

// Le dossier de données (créé avec ses parents, droits 0700 à la création),
// ou « répertoire de données : {} » / « création du répertoire : {} ».
std::expected<std::filesystem::path, std::string> racine_app(const HoteApp& hote);

// Le lien gardé, ou aucun (fichier absent, illisible ou mal formé) ; seule
// la résolution du dossier peut échouer.
std::expected<std::optional<LienSession>, std::string> lire(const HoteApp& hote);

// Remplace le lien. Échecs : ceux de `racine_app`, « sérialisation du lien
// de session : {} » (chemin qui n'est pas de l'UTF-8), « écriture du lien
// de session « {fichier} » : {} », de même « pose du lien de session … » et
// « remplacement du lien de session … ».
std::expected<void, std::string> ecrire(const HoteApp& hote, const LienSession& lien);

// Efface le lien ; sans lien, ne fait rien. « effacement du lien de
// session : {} ».
std::expected<void, std::string> effacer(const HoteApp& hote);

}  // namespace application::lien
