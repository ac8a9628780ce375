// La recherche, le téléchargement et l'installation d'une mise à jour, contre
// un serveur HTTPS de la boucle locale au certificat fait par openssl, puis
// le redémarrage sur le chemin relevé.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "actualiseur.hpp"
#include "maj_essai.hpp"
#include "processus.hpp"

namespace {

namespace fs = std::filesystem;
using essai_maj::lire;
using essai_maj::ecrire;

// Le programme « installé » et la nouvelle version, qui note ses arguments
// à côté d'elle quand on la lance.
constexpr const char* kAncien = "#!/bin/sh\necho 0.1.4\n";
// Each argument goes on its own line, so an empty argument still shows as a blank line. The result
// lands in "$0.arguments", beside the path the script was launched from, which is how a test
// learns which path was run.
constexpr const char* kNouveau = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n";

// Les mots que le filtre d'erreurs de la page tait.
void sans_mot_cache(const std::string& texte) {
  // Works on a lowercased copy so that "IPC" and "ipc" are caught alike, while the text printed on
  // failure keeps its original case. The cast to unsigned char is needed because accented letters
  // are UTF-8 bytes that can be negative as char, which tolower does not accept.
  std::string m = texte;
  for (auto& c : m) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* mot : {"invoke", "ipc", "not available"}) EXPECT_EQ(m.find(mot), std::string::npos) << texte;
  EXPECT_FALSE(texte.empty());
}

// The server, keys and certificates are made once for the suite, while each test gets its own
// installation folder. Tests share the server's directory, so whatever one publishes stays there
// for the next, apart from latest.json, which SetUp removes.
class EnLigne : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The temporary folder comes first because the paths of the keys, the certificates and the
    // server root are all built from it.
    dossier_ = std::make_unique<essai_maj::DossierTemporaire>();
    cle_ = std::make_unique<essai_maj::CleEssai>(dossier_->chemin() / "cle");
    // This second key and the second certificate below are never used by the server or by
    // reglages(). They exist so that a test can present a valid signature or authority that does
    // not match.
    autre_cle_ = std::make_unique<essai_maj::CleEssai>(dossier_->chemin() / "autre-cle");
    certificat_ = std::make_unique<essai_maj::Certificat>(dossier_->chemin() / "tls");
    autre_certificat_ = std::make_unique<essai_maj::Certificat>(dossier_->chemin() / "autre-tls");
    // Creates the server root and its subfolder in one call. decrire() and poser_fichier() write
    // straight into that subfolder, so it must already exist.
    fs::create_directories(racine() / "calvendre-zozuda");
    serveur_ = std::make_unique<essai_maj::ServeurMaj>(racine(), *certificat_);
  }
  static void TearDownTestSuite() {
    // The server goes first, while its root and certificate still exist, and the temporary folder
    // goes last because the others have their files under it.
    serveur_.reset();
    cle_.reset();
    autre_cle_.reset();
    certificat_.reset();
    autre_certificat_.reset();
    dossier_.reset();
  }

  void SetUp() override {
    // The counter is raised before use, so the first test gets "installation-1". A fresh folder
    // per test matters because rien_n_a_change() expects to find exactly one file in it.
    installation_ = dossier_->chemin() / ("installation-" + std::to_string(++numero_));
    fs::create_directories(installation_);
    executable_ = installation_ / "calvendre-pseudo";
    ecrire(executable_, kAncien);
    // 0751 is a deliberately uncommon mode: a replacement file created with ordinary defaults
    // would not have it, so the installation test can tell that the mode was carried over.
    fs::permissions(executable_, fs::perms(0751));
    // Drops the description left by the previous test. fs::remove only returns false when the file
    // is absent, so the first test passes here too.
    fs::remove(racine() / "calvendre-zozuda" / "latest.json");
  }

  static fs::path racine() { return dossier_->chemin() / "serveur"; }

  // Settings with which a search succeeds once something is published. They are returned by value,
  // so a test can alter one field and attribute the refusal to that field alone.
  coque::ReglagesMiseAJour reglages() const {
    coque::ReglagesMiseAJour r;
    r.origine = serveur_->origine();
    r.cle_publique = cle_->publique();
    r.version_courante = "0.1.4";
    r.executable = executable_;
    // The server's own certificate serves as the authority file, so the connection is accepted
    // without touching the system's certificate store.
    r.fichier_ac = certificat_->certificat;
    return r;
  }

  // Publie `contenu` sous la version donnée avec le script de publication.
  void publier(const std::string& version, const std::string& contenu = kNouveau) const {
    // The same source file is overwritten at each publication, and the script's output goes to
    // publier.log, shown if it fails. The ASSERT leaves only this function: the calling test goes
    // on and fails at its own checks.
    const auto source = dossier_->chemin() / "a-publier";
    ecrire(source, contenu);
    ASSERT_EQ(essai_maj::executer({PUBLIER_MAJ, source.string(), version, serveur_->origine(),
                                   cle_->secrete().string(), racine().string(), "Corrections « diverses »"},
                                  dossier_->chemin() / "publier.log"),
              0)
        << lire(dossier_->chemin() / "publier.log");
  }

  // Une description écrite à la main : signature du fichier publié, url et version au choix.
  void decrire(const std::string& version, const std::string& url, const std::string& signature) const {
    auto echapper = [](std::string t) {
      std::string s;
      for (char c : t) {
        if (c == '\n') s += "\\n";
        else if (c == '"' || c == '\\') s += std::string("\\") + c;
        else if (c == '\t') s += "\\t";
        else s += c;
      }
      return s;
    };
    // Replaces any earlier latest.json. The version is inserted without escaping, so callers must
    // pass one that holds no quote or backslash.
    ecrire(racine() / "calvendre-zozuda" / "latest.json",
           R"({"version":")" + version + R"(","notes":"","pub_date":"2026-12-16T09:00:00Z","url":")" + echapper(url) +
               R"(","signature":")" + echapper(signature) + R"("})");
  }

  // Returns the path on disk, which is what signer() takes; url() gives the address of the same
  // file as the server exposes it.
  fs::path poser_fichier(const std::string& nom, const std::string& contenu) const {
    const auto chemin = racine() / "calvendre-zozuda" / nom;
    ecrire(chemin, contenu);
    return chemin;
  }

  std::string url(const std::string& nom) const { return serveur_->origine() + "/calvendre-zozuda/" + nom; }

  // L'exécutable est celui d'avant, et aucun fichier temporaire ne traîne.
  void rien_n_a_change() const {
    EXPECT_EQ(lire(executable_), kAncien);
    // Compares the whole listing rather than looking for one known temporary name, so any leftover
    // fails the test. The order of the listing does not matter, since a single name is expected.
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(installation_)) noms.push_back(e.path().filename().string());
    EXPECT_EQ(noms, std::vector<std::string>{"calvendre-pseudo"});
  }

  static inline std::unique_ptr<essai_maj::DossierTemporaire> dossier_;
  static inline std::unique_ptr<essai_maj::CleEssai> cle_;
  static inline std::unique_ptr<essai_maj::CleEssai> autre_cle_;
  static inline std::unique_ptr<essai_maj::Certificat> certificat_;
  static inline std::unique_ptr<essai_maj::Certificat> autre_certificat_;
  static inline std::unique_ptr<essai_maj::ServeurMaj> serveur_;
  // Static because GoogleTest builds a new fixture object for each test: an ordinary member would
  // restart at 0 and every test would get the same folder.
  static inline int numero_ = 0;
  fs::path installation_;
  fs::path executable_;
};

TEST_F(EnLigne, UneVersionPlusRecenteEstProposee) {
  publier("0.1.5");
  coque::Actualiseur a(reglages());
  const auto offre = a.chercher();
  // The result has two levels: the outer one says whether the search itself worked, the inner one
  // whether there is something to offer. Both must be checked before reading the version.
  ASSERT_TRUE(offre) << offre.error();
  ASSERT_TRUE(offre->has_value());
  EXPECT_EQ((*offre)->version, "0.1.5");
  EXPECT_EQ((*offre)->notes, "Corrections « diverses »");
}

TEST_F(EnLigne, UneVersionEgaleOuPlusAncienneNEstPasProposeeNiInstallee) {
  // Equal, older, and a pre-release of the current version: under semantic versioning 0.1.4-rc.1
  // ranks below 0.1.4, although its text is longer.
  for (const char* version : {"0.1.4", "0.1.3", "0.1.4-rc.1"}) {
    SCOPED_TRACE(version);
    publier(version);
    coque::Actualiseur a(reglages());
    const auto offre = a.chercher();
    ASSERT_TRUE(offre) << offre.error();
    // Nothing newer is a successful search with an empty offer, not an error. Asking for the
    // installation all the same must fail and leave the program as it was.
    EXPECT_FALSE(offre->has_value());
    const auto installe = a.telecharger_et_installer();
    ASSERT_FALSE(installe);
    sans_mot_cache(installe.error());
    rien_n_a_change();
  }
}

TEST_F(EnLigne, LesErreursDeLaRecherche) {
  publier("0.1.5");
  // The real signature of the published file, reused in the two url cases, so that the address is
  // the only thing wrong with those descriptions.
  const auto signature = lire(racine() / "calvendre-zozuda" / "calvendre-pseudo-0.1.5.minisig");
  struct Cas {
    const char* nom;
    // Changes either the settings it receives by reference or the description on the server. It
    // therefore has to run after publier() and before the Actualiseur is built.
    std::function<void(coque::ReglagesMiseAJour&)> preparer;
    std::string attendu;  // vide : tout texte d'échec
  };
  // The overlong description is 70 × 1024 spaces plus "{}", so 71,682 bytes against a limit of
  // 65,536. Leading spaces are legal in JSON, which leaves the length as the only reason to refuse
  // it.
  const std::vector<Cas> cas{
      {"le serveur éteint",
       [](auto& r) { r.origine = "https://127.0.0.1:" + std::to_string(essai_maj::port_ferme()); },
       "le serveur des mises à jour ne répond pas."},
      {"un certificat qui n'est pas reconnu", [](auto& r) { r.fichier_ac = autre_certificat_->certificat; },
       "le certificat du serveur des mises à jour n'est pas reconnu : rien n'a été installé."},
      {"une description qui n'est pas du JSON",
       [this](auto&) { ecrire(racine() / "calvendre-zozuda" / "latest.json", "<html>Bienvenue</html>"); },
       "la description de la mise à jour est illisible."},
      {"une description de plus de 64 Kio",
       [this](auto&) { ecrire(racine() / "calvendre-zozuda" / "latest.json", std::string(70 * 1024, ' ') + "{}"); },
       "la description de la mise à jour est illisible : elle est trop longue."},
      {"une description absente du serveur",
       [this](auto&) { fs::remove(racine() / "calvendre-zozuda" / "latest.json"); },
       "le serveur des mises à jour a répondu 404."},
      {"une url en http",
       [&, this](auto&) { decrire("0.1.5", "http://127.0.0.1:" + std::to_string(serveur_->port()) + "/x", signature); },
       ""},
      {"une url d'un autre hôte",
       [&, this](auto&) { decrire("0.1.5", "https://localhost:" + std::to_string(serveur_->port()) + "/x", signature); },
       ""},
      {"pas de clé dans cette construction", [](auto& r) { r.cle_publique.clear(); }, "les mises à jour ne sont pas configurées dans cette version."},
      {"l'origine par défaut", [](auto& r) { r.origine = "https://maj.calvendre.invalid"; },
       "les mises à jour ne sont pas configurées dans cette version."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Published again for each case, because an earlier one may have overwritten or deleted
    // latest.json on the shared server.
    publier("0.1.5");
    auto r = reglages();
    c.preparer(r);
    coque::Actualiseur a(r);
    const auto offre = a.chercher();
    ASSERT_FALSE(offre);
    if (!c.attendu.empty()) {
      EXPECT_EQ(offre.error(), c.attendu);
    }
    sans_mot_cache(offre.error());
    // The installation is requested even though the search has just failed: it must fail as well,
    // with a readable message, and not act on a half-read description.
    const auto installe = a.telecharger_et_installer();
    ASSERT_FALSE(installe);
    sans_mot_cache(installe.error());
    rien_n_a_change();
  }
}

TEST_F(EnLigne, LesTelechargementsRefusesLaissentLExecutableIntact) {
  const std::string contenu = kNouveau;
  const auto publie = poser_fichier("calvendre-pseudo-0.1.5", contenu);
  // The text passed to signer() names the program and version the signature is made for. This is
  // the correct one; the variants below each get a single thing wrong.
  const auto bonne = cle_->signer(publie, "calvendre-pseudo 0.1.5");
  const auto autre_cle = autre_cle_->signer(publie, "calvendre-pseudo 0.1.5");
  // Right key and right file, but the signed text says 0.1.6 while the description will announce
  // 0.1.5. This must be refused even though the signature itself matches the file.
  const auto autre_version = cle_->signer(publie, "calvendre-pseudo 0.1.6");
  // At 4096 bytes it exceeds the 1024 allowed in the size case. The truncated case uses it again
  // with a limit of 1 << 20, or 1,048,576, so that size cannot be what stops it there.
  const auto grand = poser_fichier("grand", std::string(4096, 'x'));
  const auto signature_grand = cle_->signer(grand, "calvendre-pseudo 0.1.5");
  // The content has one more line than what was signed; it is served with the signature of the
  // original file.
  const auto change = poser_fichier("change", contenu + "# ajouté après la signature\n");

  struct Cas {
    const char* nom;
    std::string url;
    std::string signature;
    std::uint64_t taille_max;
    std::string attendu;
  };
  const std::vector<Cas> cas{
      {"signé par une autre clé", url("calvendre-pseudo-0.1.5"), autre_cle, 1u << 20,
       "la signature de la mise à jour ne correspond pas : rien n'a été installé."},
      {"changé après la signature", url("change"), bonne, 1u << 20,
       "la signature de la mise à jour ne correspond pas : rien n'a été installé."},
      {"signé pour une autre version", url("calvendre-pseudo-0.1.5"), autre_version, 1u << 20,
       "la signature ne porte pas la version annoncée : rien n'a été installé."},
      {"plus grand que permis", url("grand"), signature_grand, 1024,
       "la mise à jour dépasse la taille permise : rien n'a été installé."},
      {"coupé en route", serveur_->origine() + "/tronque/calvendre-zozuda/grand", signature_grand, 1u << 20,
       "le téléchargement de la mise à jour est incomplet : rien n'a été installé."},
      {"absent du serveur", url("absent"), bonne, 1u << 20, "le serveur des mises à jour a répondu 404."},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    // Every case announces 0.1.5, newer than the current 0.1.4, so the search must succeed and the
    // refusal can only come from the download and installation step.
    decrire("0.1.5", c.url, c.signature);
    auto r = reglages();
    r.taille_max = c.taille_max;
    coque::Actualiseur a(r);
    const auto offre = a.chercher();
    ASSERT_TRUE(offre) << offre.error();
    ASSERT_TRUE(offre->has_value());
    const auto installe = a.telecharger_et_installer();
    ASSERT_FALSE(installe);
    EXPECT_EQ(installe.error(), c.attendu);
    sans_mot_cache(installe.error());
    rien_n_a_change();
  }
}

TEST_F(EnLigne, UnDossierQuiNeSEcritPasEstDitSansRienToucher) {
  publier("0.1.5");
  auto r = reglages();
  if (geteuid() == 0) {
    // Les droits n'arrêtent pas root : un fichier d'un système de fichiers
    // où l'on ne crée rien.
    r.executable = "/proc/version";
  } else {
    // Without write permission on the folder, no file can be created or renamed in it, even though
    // the program file itself stays writable by its owner.
    fs::permissions(installation_, fs::perms(0555));
  }
  coque::Actualiseur a(r);
  // Called without a prior chercher(), so the installation has to find the obstacle by itself.
  const auto installe = a.telecharger_et_installer();
  ASSERT_FALSE(installe);
  EXPECT_EQ(installe.error(),
            "le programme ne peut pas se remplacer lui-même ici : installez la nouvelle version à la main.");
  // Gives the write permission back; without it an ordinary user could not delete the folder's
  // contents when the suite cleans up.
  fs::permissions(installation_, fs::perms(0755));
  rien_n_a_change();
}

TEST_F(EnLigne, LInstallationGardeLeModeEtLeRedemarrageLanceLeCheminRelevé) {
  publier("0.1.5");
  coque::Actualiseur a(reglages());
  ASSERT_TRUE(a.chercher());
  const auto installe = a.telecharger_et_installer();
  ASSERT_TRUE(installe) << installe.error();
  EXPECT_EQ(lire(executable_), kNouveau);
  // The mode is the one SetUp gave the old program: the new file must take it over, execute bits
  // included, or the restart below could not launch it.
  EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::mask, fs::perms(0751));
  std::vector<std::string> noms;
  for (const auto& e : fs::directory_iterator(installation_)) noms.push_back(e.path().filename().string());
  EXPECT_EQ(noms, std::vector<std::string>{"calvendre-pseudo"});

  std::vector<std::string> ordre;
  // The path and arguments to launch, then the two callbacks in the order they are expected to
  // run. "deux mots" would show an argument split at its space, and "" one that was dropped.
  coque::Redemarrage redemarrage{{executable_, {"--fenetre", "deux mots", ""}},
                                 [&] { ordre.push_back("travaux arrêtés"); },
                                 [&] {
                                   ordre.push_back("verrou rendu");
                                   // Rien n'est encore lancé quand le verrou est rendu.
                                   EXPECT_FALSE(fs::exists(executable_.string() + ".arguments"));
                                 }};
  const auto relance = coque::redemarrer(redemarrage);
  ASSERT_TRUE(relance) << relance.error();
  // Both callbacks have run, once each and in this order, by the time redemarrer() returns.
  EXPECT_EQ(ordre, (std::vector<std::string>{"travaux arrêtés", "verrou rendu"}));
  const fs::path marque = executable_.string() + ".arguments";
  // The new program runs on its own, so its file is awaited for up to 400 × 50 ms, or 20 seconds.
  // The size is tested as well because the shell creates the file before printf writes into it.
  for (int i = 0; i < 400 && !(fs::exists(marque) && fs::file_size(marque) > 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Three arguments give three lines, the last one empty, hence the two line breaks at the end.
  EXPECT_EQ(lire(marque), "--fenetre\ndeux mots\n\n");
}

// Installé par le système : vu d'un utilisateur ordinaire (un enfant qui
// prend l'identité de « nobody »), le dossier du programme ne s'écrit pas,
// et l'app ne cherche ni n'installe rien. Un dossier qu'il écrit, ou un
// chemin qui n'existe pas, n'est pas une installation du système.
TEST(InstalleParLeSysteme, SelonQueLUtilisateurEcritLeDossierDuProgramme) {
  essai_maj::DossierTemporaire d;
  // The other identity must be able to pass through the parent folder; otherwise even the 0777
  // folder would be out of its reach.
  fs::permissions(d.chemin(), fs::perms(0755));
  const fs::path systeme = d.chemin() / "usr-bin";
  const fs::path personnel = d.chemin() / "maison";
  fs::create_directories(systeme);
  fs::create_directories(personnel);
  // Set explicitly, since create_directories applies the process umask and a 0777 folder would
  // usually lose some of its write bits.
  fs::permissions(systeme, fs::perms(0755));
  fs::permissions(personnel, fs::perms(0777));
  // No file is created at these paths: the answer must depend on the folder that holds the
  // program, not on the program being there.
  struct Cas {
    fs::path executable;
    bool attendu;
  } cas[] = {
      {systeme / "calvendre-pseudo", true},
      {personnel / "calvendre-pseudo", false},
      {d.chemin() / "absent" / "calvendre-pseudo", false},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.executable);
    coque::ReglagesMiseAJour r;
    r.executable = c.executable;
    const coque::Actualiseur a(r);
    if (geteuid() != 0) {
      // Sans root, l'utilisateur des essais possède ces dossiers : seul le cas personnel se vérifie.
      if (!c.attendu) {
        EXPECT_FALSE(a.installe_par_le_systeme());
      }
      continue;
    }
    // The change of identity cannot be undone, so it is made in a child process, one per case, and
    // the parent stays root for the next.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The group must change first: once the user is no longer root, the process may not change
      // its group any more. Exit code 2 marks a failure here, distinct from the two possible
      // answers.
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
      // The answer travels in the exit code, 1 for true and 0 for false. _exit avoids running the
      // test program's exit handlers a second time in the child.
      _exit(a.installe_par_le_systeme() ? 1 : 0);
    }
    int statut = 0;
    ASSERT_EQ(waitpid(pid, &statut, 0), pid);
    ASSERT_TRUE(WIFEXITED(statut));
    EXPECT_EQ(WEXITSTATUS(statut), c.attendu ? 1 : 0);
  }
}

TEST(Redemarrage, UnCheminQuiNeSeLancePasGardeLeVerrou) {
  bool rendu = false;
  // The second callback is the one that gives the lock back. When the launch fails it must not
  // run, because the current program carries on and still needs its lock.
  coque::Redemarrage r{{"/chemin/qui/n/existe/pas", {}}, [] {}, [&] { rendu = true; }};
  const auto relance = coque::redemarrer(r);
  ASSERT_FALSE(relance);
  EXPECT_EQ(relance.error(), coque::kRedemarrageRate);
  EXPECT_FALSE(rendu);
}

TEST(Redemarrage, LeLancementReleveEstCeluiDuProcessus) {
  const auto l = coque::lancement_du_processus();
  ASSERT_TRUE(l) << l.error();
  // On Linux /proc/self/exe is the kernel's link to the running binary, so this check does not
  // depend on argv[0] or the current directory.
  EXPECT_EQ(l->chemin, fs::read_symlink("/proc/self/exe"));
  EXPECT_TRUE(l->chemin.is_absolute());
}

}  // namespace
