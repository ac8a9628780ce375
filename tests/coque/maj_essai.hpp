// Le soutien des essais de la mise à jour : une clé minisign et un
// certificat pour 127.0.0.1 faits au moment de l'essai (rien de secret n'est
// gardé), et le serveur HTTPS d'essai sur la boucle locale.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace essai_maj {

// Lance le programme et attend sa fin ; son code de sortie. Sa sortie va
// dans `journal` (ou nulle part).
int executer(const std::vector<std::string>& arguments, const std::filesystem::path& journal = {});

std::string lire(const std::filesystem::path& chemin);
void ecrire(const std::filesystem::path& chemin, const std::string& contenu);

class DossierTemporaire {
 public:
  DossierTemporaire();
  ~DossierTemporaire();
  DossierTemporaire(const DossierTemporaire&) = delete;
  DossierTemporaire& operator=(const DossierTemporaire&) = delete;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  std::filesystem::path chemin_;
};

// Une paire de clés minisign sans mot de passe.
class CleEssai {
 public:
  explicit CleEssai(const std::filesystem::path& dossier);
  // Le base64 du fichier de clé publique, comme UPDATE_PUBKEY.
  const std::string& publique() const { return publique_; }
  const std::filesystem::path& secrete() const { return secrete_; }
  // Le texte de la signature du fichier ; `ancienne` : forme « Ed ».
  std::string signer(const std::filesystem::path& fichier, const std::string& commentaire,
                     bool ancienne = false) const;

 private:
  std::filesystem::path secrete_;
  std::string publique_;
};

// Un certificat auto-signé pour l'adresse IP 127.0.0.1, et sa clé.
struct Certificat {
  explicit Certificat(const std::filesystem::path& dossier);
  std::filesystem::path certificat;
  std::filesystem::path cle;
};

// node serveur-maj.mjs sur un port libre de 127.0.0.1.
class ServeurMaj {
 public:
  ServeurMaj(const std::filesystem::path& racine, const Certificat& certificat);
  ~ServeurMaj();
  ServeurMaj(const ServeurMaj&) = delete;
  ServeurMaj& operator=(const ServeurMaj&) = delete;
  std::string origine() const { return "https://127.0.0.1:" + std::to_string(port_); }
  unsigned port() const { return port_; }

 private:
  pid_t pid_ = -1;
  unsigned port_ = 0;
};

// Un port de 127.0.0.1 où personne n'écoute.
unsigned port_ferme();

}  // namespace essai_maj
