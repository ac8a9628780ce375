// Le dossier de données de l'application, résolu auprès de la coquille et
// créé au besoin. Le lien de session, les réglages de l'assistant et la
// table de session y sont rangés, résolus tous par `racine_app`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "hote_app.hpp"

namespace application::lien {

// Le dossier de données (créé avec ses parents, droits 0700 à la création),
// ou « répertoire de données : {} » / « création du répertoire : {} ».
std::expected<std::filesystem::path, std::string> racine_app(const HoteApp& hote);

}  // namespace application::lien
