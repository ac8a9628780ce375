// Outils des essais de la façade, de la relecture et de l'envoi : un
// fournisseur de clé d'essai installé une fois par processus, un puits de
// progression qui retient tout, un dossier temporaire, des saisies écrites
// en une ligne.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "correspondance/conteneurs.hpp"
#include "correspondance/fournisseur_cle.hpp"
#include "progression.hpp"
#include "saisie.hpp"

namespace essais {

namespace fs = std::filesystem;
using pseudonymisation::Erreur;
using pseudonymisation::Progression;
using pseudonymisation::Resultat;

// Clé fixe ; `refuser_cle` fait échouer les demandes suivantes.
inline std::atomic<bool>& refuser_cle() {
  // A static inside an inline function is one object for the whole program, so each source file
  // that includes this header flips the same flag. It stays true until a test sets it back to
  // false.
  static std::atomic<bool> refus{false};
  return refus;
}

inline pseudonymisation::correspondance::Cle cle_essai() {
  pseudonymisation::correspondance::Cle cle;
  for (std::size_t i = 0; i < pseudonymisation::correspondance::Cle::kTaille; ++i) {
    // Byte 0 is 3, byte 1 is 10, byte 2 is 17; the cast keeps the value modulo 256.
    cle.donnees()[i] = static_cast<unsigned char>(i * 7 + 3);
  }
  return cle;
}

// The flag is read at each request, not at installation, so a test can switch between refusal and
// success although the provider is installed once.
class FournisseurEssai final : public pseudonymisation::correspondance::FournisseurDeCle {
 public:
  Resultat<pseudonymisation::correspondance::Cle> cle(std::string_view) const override {
    if (refuser_cle()) return std::unexpected(Erreur::trousseau("trousseau verrouillé (essai)"));
    return cle_essai();
  }
};

// Callable from each test in whatever order: the first call installs, and concurrent callers wait
// until it has finished.
inline void installer_cle_essai() {
  static std::once_flag fait;
  std::call_once(fait, [] {
    (void)pseudonymisation::correspondance::installer_fournisseur_de_cle(std::make_unique<FournisseurEssai>());
  });
}

// Writes take the lock because reports may come from several threads. The lists are public and
// reading them takes no lock, so read them once the work has ended.
class Retenue final : public Progression {
 public:
  void etapes_prevues(std::span<const std::string> etapes) override {
    std::lock_guard verrou(verrou_);
    // A new plan replaces the former one, whereas starts and messages pile up.
    prevues.assign(etapes.begin(), etapes.end());
  }
  void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool) override {
    std::lock_guard verrou(verrou_);
    // Rank 2 of 5 for a step « lecture » is kept as « 2/5 lecture ».
    debuts.push_back(std::to_string(rang) + "/" + std::to_string(sur) + " " + std::string(etape));
  }
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view texte, bool) override {
    std::lock_guard verrou(verrou_);
    messages.emplace_back(texte);
  }

  std::mutex verrou_;
  std::vector<std::string> prevues;
  std::vector<std::string> debuts;
  std::vector<std::string> messages;
};

// Owns one folder for the object's lifetime; keep one object per folder, since the destructor
// deletes the path it holds.
class DossierTemporaire {
 public:
  DossierTemporaire() {
    std::string modele = (fs::temp_directory_path() / "facade-essai-XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the mutable string, and creates the folder.
    // Without a folder no test can go on.
    if (::mkdtemp(modele.data()) == nullptr) std::abort();
    chemin_ = modele;
  }
  ~DossierTemporaire() {
    std::error_code ec;
    // A test may have withdrawn rights on the folder; without write permission its entries could
    // not be removed. The error_code overloads keep the destructor from throwing.
    fs::permissions(chemin_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(chemin_, ec);
  }
  const fs::path& chemin() const { return chemin_; }
  fs::path operator/(std::string_view nom) const { return chemin_ / nom; }

 private:
  fs::path chemin_;
};

// Bytes come back unchanged thanks to binary mode; a file that cannot be opened gives an empty
// string.
inline std::string lire_fichier(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

// La table écrite sous la clé d'essai.
inline Resultat<pseudonymisation::modele::TableCorrespondance> relire_table(const fs::path& chemin) {
  // Uses the key directly, without the provider, so a table can be reread even while refuser_cle
  // is true.
  return pseudonymisation::correspondance::dechiffrer_table(lire_fichier(chemin), cle_essai());
}

inline pseudonymisation::saisie::EntreeSaisie identite(
    std::string code, std::vector<std::string> formes,
    pseudonymisation::modele::CategorieCorrespondance categorie =
        pseudonymisation::modele::CategorieCorrespondance::Personne,
    pseudonymisation::modele::Genre genre = pseudonymisation::modele::Genre::Inconnu) {
  pseudonymisation::saisie::EntreeSaisie s;
  s.code = std::move(code);
  s.formes = std::move(formes);
  s.categorie = categorie;
  s.genre = genre;
  return s;
}

}  // namespace essais
