/*
 * Builds the material for update tests by running outside tools: minisign for keys and signatures,
 * openssl for a certificate, node for a server. The constructors do the work synchronously through
 * executer or lancer and throw std::runtime_error on failure, so an object that exists is ready
 * for use. A ServeurMaj needs the files of a Certificat, which must therefore be made first, and
 * it learns its port from a file that the child process writes.
 */
#include "maj_essai.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <sodium.h>

extern char** environ;

namespace essai_maj {

namespace {

[[noreturn]] void echouer(const std::string& texte) { throw std::runtime_error(texte); }

pid_t lancer(const std::vector<std::string>& arguments, const std::filesystem::path& journal) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const std::string sortie = journal.empty() ? std::string("/dev/null") : journal.string();
  // O_APPEND keeps earlier output when several runs share one log. The file is created for its
  // owner only.
  posix_spawn_file_actions_addopen(&actions, 1, sortie.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) echouer("lancement de " + arguments[0] + " : " + std::strerror(r));
  return pid;
}

}  // namespace

int executer(const std::vector<std::string>& arguments, const std::filesystem::path& journal) {
  const pid_t pid = lancer(arguments, journal);
  int statut = 0;
  // A signal can interrupt the wait before the child ends; only EINTR is worth another try.
  while (waitpid(pid, &statut, 0) < 0) {
    if (errno != EINTR) echouer("attente de " + arguments[0]);
  }
  // A non-zero code is returned, not thrown, so callers have to test it. A child ended by SIGTERM,
  // 15, gives 143.
  return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
}

std::string lire(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  if (!f) echouer("lecture de " + chemin.string());
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}

void ecrire(const std::filesystem::path& chemin, const std::string& contenu) {
  std::ofstream f(chemin, std::ios::binary | std::ios::trunc);
  f << contenu;
  // The stream remembers a failed open, so this one test covers it as well.
  if (!f) echouer("écriture de " + chemin.string());
}

DossierTemporaire::DossierTemporaire() {
  std::string modele = (std::filesystem::temp_directory_path() / "calvendre-maj-XXXXXX").string();
  if (mkdtemp(modele.data()) == nullptr) echouer("mkdtemp");
  chemin_ = modele;
}

DossierTemporaire::~DossierTemporaire() {
  std::error_code ec;
  // Write access is put back first, because entries cannot be removed from a folder a test has
  // made read-only. Errors go to `ec` so that the destructor does not throw.
  std::filesystem::permissions(chemin_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(chemin_, ec);
}

CleEssai::CleEssai(const std::filesystem::path& dossier) {
  std::filesystem::create_directories(dossier);
  const auto pub = dossier / "cle.pub";
  secrete_ = dossier / "cle.sec";
  // -W makes a key without a password, which avoids a prompt that could not be answered with stdin
  // on /dev/null; -f replaces an existing pair.
  if (executer({"minisign", "-G", "-f", "-W", "-p", pub.string(), "-s", secrete_.string()}) != 0) {
    echouer("minisign -G");
  }
  const std::string texte = lire(pub);
  // The length given by sodium includes the closing null: 3 bytes need 4 characters plus 1, so 5.
  // The resize below brings the string back to 4. The whole text of the file is encoded, comment
  // line included.
  std::string b64(sodium_base64_encoded_len(texte.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(texte.data()), texte.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  publique_ = b64;
}

std::string CleEssai::signer(const std::filesystem::path& fichier, const std::string& commentaire,
                             bool ancienne) const {
  const auto sortie = fichier.string() + ".minisig";
  // An old signature is removed first, so the text read at the end can only come from this run.
  // For "a.bin" the file is "a.bin.minisig".
  std::filesystem::remove(sortie);
  std::vector<std::string> args{"minisign", "-S", "-s", secrete_.string(), "-m", fichier.string(), "-x", sortie,
                                "-t", commentaire};
  if (ancienne) args.push_back("-l");
  if (executer(args) != 0) echouer("minisign -S");
  return lire(sortie);
}

Certificat::Certificat(const std::filesystem::path& dossier) {
  std::filesystem::create_directories(dossier);
  certificat = dossier / "certificat.pem";
  cle = dossier / "cle.pem";
  // Clients match an IP address against subjectAltName, so the address has to appear there and not
  // just in the CN. -nodes leaves the key unencrypted, so it can be loaded without a passphrase.
  if (executer({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", cle.string(), "-out", certificat.string(), "-days", "2", "-subj", "/CN=127.0.0.1",
                "-addext", "subjectAltName=IP:127.0.0.1"}) != 0) {
    echouer("openssl req");
  }
}

ServeurMaj::ServeurMaj(const std::filesystem::path& racine, const Certificat& certificat) {
  // The port file sits beside the served folder: "/tmp/x/site" gives "/tmp/x/port-site". It is
  // removed before the launch, or the port of an earlier server could be read.
  const auto fichier_port = racine.parent_path() / ("port-" + racine.filename().string());
  std::filesystem::remove(fichier_port);
  pid_ = lancer({"node", SERVEUR_MAJ, racine.string(), certificat.certificat.string(), certificat.cle.string(),
                 fichier_port.string()},
                racine.parent_path() / "serveur.log");
  // Chaque attente a sa limite ; on ne mesure rien.
  for (int i = 0; i < 600 && port_ == 0; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(fichier_port, ec)) {
      port_ = static_cast<unsigned>(std::stoul(lire(fichier_port)));
      break;
    }
    int statut = 0;
    // If the server dies early its log goes into the error at once, without using up the remaining
    // turns.
    if (waitpid(pid_, &statut, WNOHANG) == pid_) {
      pid_ = -1;
      echouer("le serveur d'essai s'est arrêté : " + lire(racine.parent_path() / "serveur.log"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (port_ == 0) echouer("le serveur d'essai n'écoute pas");
}

ServeurMaj::~ServeurMaj() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int statut = 0;
    // Waiting here reaps the child, so no zombie is left behind.
    waitpid(pid_, &statut, 0);
  }
}

unsigned port_ferme() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t taille = sizeof(adresse);
  // The port in the zeroed address is 0, which asks the kernel to choose a free one; getsockname
  // then reads the choice back. The socket never listens and is closed before the number is
  // returned.
  bind(s, reinterpret_cast<sockaddr*>(&adresse), sizeof(adresse));
  getsockname(s, reinterpret_cast<sockaddr*>(&adresse), &taille);
  close(s);
  // sin_port is stored in network byte order and has to be converted before use as a plain number.
  return ntohs(adresse.sin_port);
}

}  // namespace essai_maj
