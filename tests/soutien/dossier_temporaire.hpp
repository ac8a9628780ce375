// Un dossier temporaire propre à un essai, effacé avec lui, et la lecture
// entière d'un fichier.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace application::essais {

// Owns one directory from its creation to its recursive delete in the destructor. Copying is
// forbidden, since two owners would both erase the same path.
class DossierTemporaire {
 public:
  explicit DossierTemporaire(std::string_view nom = "essai-app") {
    // mkdtemp overwrites the six X characters in place, so it needs a mutable buffer; the default
    // name gives something like essai-app-a1B2c3 under the system's temporary directory.
    std::string modele = (std::filesystem::temp_directory_path() / (std::string(nom) + "-XXXXXX")).string();
    if (::mkdtemp(modele.data()) == nullptr) throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    chemin_ = modele;
  }
  ~DossierTemporaire() {
    std::error_code ec;
    // Owner rights come back first, because remove_all could not list a directory whose rights a
    // test had removed. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(chemin_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(chemin_, ec);
  }
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;

  const std::filesystem::path& chemin() const { return chemin_; }
  std::filesystem::path operator/(std::string_view nom) const { return chemin_ / nom; }

 private:
  std::filesystem::path chemin_;
};

// Le contenu du fichier ; vide s'il manque.
inline std::string lire_fichier(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void ecrire_fichier(const std::filesystem::path& chemin, std::string_view octets) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f.write(octets.data(), static_cast<std::streamsize>(octets.size()));
}

}  // namespace application::essais
