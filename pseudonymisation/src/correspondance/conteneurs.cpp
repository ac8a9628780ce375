/*
 * Encrypts tables and secrets with XChaCha20-Poly1305 and writes them to disk, under a given key
 * or one derived from a passphrase by Argon2id. Saving with a passphrase draws a salt and a nonce,
 * then passes them to an `interne` function that derives, encrypts and writes through a temporary
 * file. Loading checks magic and length, derives the key from the salt stored in the file, then
 * decrypts. A passphrase table wraps a complete block, with its own magic, behind a magic and a
 * salt; a secret has a single header. Derived keys stay in a process-wide cache, which also
 * decides whether a secret saved again keeps its salt.
 */
#include "correspondance/conteneurs.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>

#include "fichiers.hpp"
#include "unicode.hpp"

namespace pseudonymisation::correspondance {

namespace fs = std::filesystem;

namespace {

// Each magic must be exactly `kTailleMagie` bytes long: copies and offsets use that constant, not
// the length of the text.
constexpr std::string_view kMagieBloc = "KWTABLE1";
constexpr std::string_view kMagieTable = "JQTABLE2";
constexpr std::string_view kMagieSecret = "JQSECRET";
constexpr std::size_t kTailleMagie = 8;
constexpr std::size_t kTailleEtiquette = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// The nonce, key and salt arrays go to libsodium as bare pointers, without a length; a size
// mismatch would make it read or write beyond them, so it stops the build here.
static_assert(kTailleNonce == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(Cle::kTaille == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(kTailleSel == crypto_pwhash_SALTBYTES);

// Paramètres d'Argon2id : changer l'un d'eux rend illisibles toutes les
// tables déjà écrites.
constexpr unsigned long long kPasses = 2;
// 19456 × 1024 = 19,922,944 bytes, or 19 MiB.
constexpr std::size_t kMemoireOctets = 19456u * 1024u;

constexpr std::string_view kPhraseAbsente = "indiquez la clé de restitution.";
constexpr std::string_view kDerivationRefusee = "dérivation de la clé refusée";
constexpr std::string_view kSerialisation = "sérialisation de la table impossible";
constexpr std::string_view kEchecChiffrementTable = "échec du chiffrement de la table";
constexpr std::string_view kEchecChiffrementSecret = "échec du chiffrement du secret";
constexpr std::string_view kMagieInconnue = "fichier de table inconnu (magie)";
constexpr std::string_view kTableTronquee = "fichier de table tronqué";
// One message for both causes, because a failed tag check cannot tell a wrong key from altered
// bytes.
constexpr std::string_view kRefus = "déchiffrement refusé (mauvaise clé ou fichier altéré)";
constexpr std::string_view kTableIllisible = "table déchiffrée illisible (schéma incompatible — versions à vérifier)";
constexpr std::string_view kPasUneTableAPhrase = "fichier de table inconnu (pas une table à phrase).";
constexpr std::string_view kPasUnSecret = "fichier de secret inconnu (pas un sidecar à phrase).";
constexpr std::string_view kSecretTronque = "fichier de secret tronqué";

// « écriture », « remplacement », puis ce qui s'écrit (« de la table »). Le
// refus du disque d'écrire un secret porte sa cause : son appelant, qui l'a
// nommé, dit le détail tel quel.
struct TextesEcriture {
  std::string_view objet;
  // Appended when the caller reports that the old file is still in place.
  std::string_view intact;
  bool cause_du_disque;
};
constexpr TextesEcriture kTextesTable{"de la table", " — l'ancienne table est INTACTE", false};
constexpr std::string_view kSecretIntact = " — l'ancien fichier est INTACT";

// Assembles step, object, path and cause: "remplacement" for a table gives "remplacement de la
// table « chemin » : cause", followed by the mention of the intact table when `intact` is true.
Erreur non_ecrit(std::string_view etape, const TextesEcriture& textes, const fs::path& cible, std::string_view cause,
                 bool intact) {
  return Erreur::chiffrement(std::string(etape) + " " + std::string(textes.objet) + " « " + cible.string() +
                             " » : " + std::string(cause) + (intact ? std::string(textes.intact) : ""));
}

// `code` is an errno value saved at the moment of the failure, not read again here, where later
// calls could have changed it.
Erreur refus_du_disque(std::string_view etape, const TextesEcriture& textes, const fs::path& cible, int code,
                       bool intact) {
  Erreur e = non_ecrit(etape, textes, cible, fichiers::texte_errno(code), intact);
  if (textes.cause_du_disque) e.cause = Erreur::Cause::EcritureImpossible;
  return e;
}

Erreur erreur(std::string_view detail) { return Erreur::chiffrement(std::string(detail)); }
Erreur refus() { return Erreur::dechiffrement_refuse(std::string(kRefus)); }

std::string texte_systeme(int code) { return fichiers::texte_errno(code); }

// `sodium_init` returns 0 the first time, 1 if the library was already initialised and a negative
// value on failure, so 1 must not count as an error.
void sodium_pret() {
  // Une seule initialisation par processus, sûre entre fils.
  static const int etat = sodium_init();
  if (etat < 0) faute_de_programmation("initialisation de libsodium impossible");
}

const unsigned char* octets_de(std::string_view texte) {
  return reinterpret_cast<const unsigned char*>(texte.data());
}

unsigned char* octets_de(std::string& texte) { return reinterpret_cast<unsigned char*>(texte.data()); }

template <std::size_t N>
std::array<unsigned char, N> tirer() {
  std::array<unsigned char, N> octets;
  // libsodium arrête le processus si la source du système fait défaut.
  randombytes_buf(octets.data(), N);
  return octets;
}

// Les clés dérivées du processus. L'index d'une case est un BLAKE2b à clé
// secrète, tirée au démarrage, du sel suivi de la phrase : rien de ce qui est
// gardé ne permet de retrouver ni de tester une phrase hors du processus.
class CacheDesCles {
 public:
  static constexpr std::size_t kCapacite = 8;
  using Index = std::array<unsigned char, crypto_generichash_BYTES>;

  CacheDesCles() {
    randombytes_buf(cle_index_.data(), cle_index_.size());
    // Au mieux : hors de la mémoire d'échange et des vidages.
    verrouillee_ = sodium_mlock(cases_.data(), sizeof(cases_)) == 0;
  }

  ~CacheDesCles() {
    sodium_memzero(cle_index_.data(), cle_index_.size());
    // `sodium_munlock` zeroes the memory before unlocking it; the explicit wipe is needed just
    // when locking had failed.
    if (verrouillee_) {
      sodium_munlock(cases_.data(), sizeof(cases_));
    } else {
      sodium_memzero(cases_.data(), sizeof(cases_));
    }
  }

  // The salt goes first because its length is fixed: the boundary with the phrase is then
  // unambiguous without a separator. No lock is taken, since `cle_index_` does not change after
  // construction.
  Index indexer(std::string_view phrase, const Sel& sel) const {
    Index index;
    crypto_generichash_state etat;
    crypto_generichash_init(&etat, cle_index_.data(), cle_index_.size(), index.size());
    crypto_generichash_update(&etat, sel.data(), sel.size());
    crypto_generichash_update(&etat, octets_de(phrase), phrase.size());
    crypto_generichash_final(&etat, index.data(), index.size());
    // The hash state derives from the secret key and the phrase, so it is wiped like them.
    sodium_memzero(&etat, sizeof(etat));
    return index;
  }

  // The key is copied while the lock is held, so the caller keeps a valid one even if the slot is
  // reused straight afterwards.
  std::optional<Cle> trouver(const Index& index) {
    std::lock_guard verrou(verrou_);
    for (Case& c : cases_) {
      if (c.occupee && sodium_memcmp(c.index.data(), index.data(), index.size()) == 0) {
        // A hit refreshes the slot and so delays its eviction. The clock is a counter, not a time:
        // it is incremented first, so a served slot has at least 1.
        c.usage = ++horloge_;
        return Cle(std::span<const unsigned char, Cle::kTaille>(c.cle));
      }
    }
    return std::nullopt;
  }

  void garder(const Index& index, const Cle& cle) {
    std::lock_guard verrou(verrou_);
    Case* choisie = nullptr;
    for (Case& c : cases_) {
      // The index may already be present: derivation runs outside the lock, so two threads can
      // compute the same key at once. Without this search the key would take up two slots.
      if (c.occupee && sodium_memcmp(c.index.data(), index.data(), index.size()) == 0) {
        choisie = &c;
        break;
      }
    }
    if (choisie == nullptr) {
      // Une case libre, sinon la moins récemment servie.
      choisie = &cases_[0];
      // A free slot ends the search and replaces the candidate found so far. When all are
      // occupied, the smallest `usage` loses: with 9, 3, 7 and larger values elsewhere, the slot
      // holding 3 is overwritten.
      for (Case& c : cases_) {
        if (!c.occupee) {
          choisie = &c;
          break;
        }
        if (c.usage < choisie->usage) choisie = &c;
      }
    }
    choisie->occupee = true;
    choisie->index = index;
    std::memcpy(choisie->cle, cle.donnees(), Cle::kTaille);
    choisie->usage = ++horloge_;
  }

  // Zeroing the bytes also sets `occupee` to false, which frees the slots. `horloge_` runs on and
  // still orders later uses.
  void oublier() {
    std::lock_guard verrou(verrou_);
    sodium_memzero(cases_.data(), sizeof(cases_));
  }

 private:
  // Must remain plain data, because the whole array is wiped byte by byte. That is why the key is
  // a raw array and not a `Cle`, which has its own copy operations and destructor.
  struct Case {
    bool occupee;
    Index index;
    unsigned char cle[Cle::kTaille];
    // Value of `horloge_` when the slot was last filled or served.
    std::uint64_t usage;
  };

  // Guards `cases_` and `horloge_`, which a lookup modifies as well as an insertion.
  std::mutex verrou_;
  std::array<Case, kCapacite> cases_{};
  std::array<unsigned char, crypto_generichash_KEYBYTES> cle_index_{};
  std::uint64_t horloge_ = 0;
  bool verrouillee_ = false;
};

// libsodium is initialised before the static object is built, since the constructor draws random
// bytes and locks memory. C++ guarantees a single construction even when several threads arrive
// together.
CacheDesCles& cache() {
  sodium_pret();
  static CacheDesCles instance;
  return instance;
}

// Counts the derivations actually computed, not the cache hits. Relaxed order is enough: no other
// data depends on this counter.
std::atomic<std::uint64_t> g_derivations{0};

std::string plus_que_le_plafond() {
  return "plus de " + std::to_string(kTailleConteneurMax) + " octets (256 Mio)";
}

// Le fichier entier, sans jamais lire au-delà du plafond : la taille est
// jugée avant la lecture, puis la lecture s'arrête au plafond + 1 (un fichier
// qui grandit entre-temps). Rien ne se dimensionne d'après la taille
// annoncée. Ouvert sans attente, un tube nommé ne bloque pas la lecture.
std::expected<std::string, std::string> lire_conteneur(const fs::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(texte_systeme(errno));
  // Closes the descriptor on each of the return paths below.
  struct Fermeture {
    int fd;
    ~Fermeture() { ::close(fd); }
  } fermeture{fd};
  struct stat etat {};
  if (::fstat(fd, &etat) != 0) return std::unexpected(texte_systeme(errno));
  // Opening a directory for reading succeeds on Linux, so it is caught here to give the usual
  // system message.
  if (S_ISDIR(etat.st_mode)) return std::unexpected(texte_systeme(EISDIR));
  // Turns away pipes and devices, whose reported size says nothing about what a read would yield.
  if (!S_ISREG(etat.st_mode)) return std::unexpected("ce n'est pas un fichier ordinaire");
  if (static_cast<std::uint64_t>(etat.st_size) > kTailleConteneurMax) return std::unexpected(plus_que_le_plafond());
  std::string octets;
  char tampon[65536];
  while (true) {
    const ssize_t n = ::read(fd, tampon, sizeof(tampon));
    if (n < 0) {
      // A signal interrupted the read before any byte arrived: try again, it is not a failure.
      if (errno == EINTR) continue;
      return std::unexpected(texte_systeme(errno));
    }
    if (n == 0) break;
    octets.append(tampon, static_cast<std::size_t>(n));
    // Tested after each block, so the buffer exceeds the ceiling by at most one block of 65,536
    // bytes before the refusal.
    if (octets.size() > kTailleConteneurMax) return std::unexpected(plus_que_le_plafond());
  }
  return octets;
}

// Ces fichiers sont le seul chemin de retour vers les vrais noms : le
// temporaire, propre à la cible (son nom entier suivi de ".en-cours", pour
// qu'une table et un secret de même radical n'en partagent pas), est vidé
// sur le disque avant de remplacer la cible, sinon une coupure juste après
// le renommage pourrait laisser un fichier vide à la place de l'ancien. Le
// fichier est nommé dans chaque échec.
Resultat<void> ecrire_atomiquement(const fs::path& cible, std::string_view octets, const TextesEcriture& textes) {
  // Ce que le lecteur refuserait n'est pas écrit : l'ancien fichier reste.
  if (octets.size() > kTailleConteneurMax) return echec(non_ecrit("écriture", textes, cible, plus_que_le_plafond(), true));
  // Le temporaire raté reste : la cible n'a pas été touchée.
  fichiers::OptionsPose options;
  options.temporaire = cible.filename().string() + ".en-cours";
  options.garder_temporaire_rate = true;
  auto pose = fichiers::poser(cible, octets, options);
  if (pose) return {};
  const fichiers::EchecPose& e = pose.error();
  if (e.etape == fichiers::EtapePose::ecriture) {
    return echec(refus_du_disque("écriture", textes, cible, e.code, false));
  }
  return echec(refus_du_disque("remplacement", textes, cible, e.code, true));
}

// Input shorter than the magic gives false. A true result proves just the first 8 bytes, so
// callers still check the length of the rest.
bool commence_par(std::string_view octets, std::string_view magie) {
  return octets.size() >= magie.size() && octets.substr(0, magie.size()) == magie;
}

// The caller must have checked that at least 24 bytes are present, 8 of magic and 16 of salt:
// nothing is tested here.
Sel sel_de(std::string_view octets) {
  Sel sel;
  std::memcpy(sel.data(), octets.data() + kTailleMagie, kTailleSel);
  return sel;
}

// Le sel d'un secret à phrase déjà sur le disque, lu dans son seul en-tête ;
// rien pour un fichier absent, illisible, court ou d'une autre magie.
std::optional<Sel> sel_d_un_secret(const fs::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char entete[kTailleMagie + kTailleSel];
  std::size_t lus = 0;
  // `read` may return less than asked, so it is repeated until the header is full. End of file and
  // errors both leave `lus` short: a 20-byte file, against the 24 required, gives no salt.
  while (lus < sizeof(entete)) {
    const ssize_t n = ::read(fd, entete + lus, sizeof(entete) - lus);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lus += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const std::string_view octets(entete, lus);
  if (lus < sizeof(entete) || !commence_par(octets, kMagieSecret)) return std::nullopt;
  return sel_de(octets);
}

}  // namespace

// Trimming serves this test alone. The derivation takes the phrase as typed, so "abc" and "abc "
// lead to different keys.
bool phrase_absente(std::string_view phrase) { return unicode::rogner(phrase).empty(); }

// Looks in the cache first, then computes. The costly computation runs without the cache's lock,
// so it does not hold up other threads. The same phrase with another salt has another index, hence
// another key.
Resultat<Cle> deriver_cle_depuis_phrase(std::string_view phrase, const Sel& sel) {
  if (phrase_absente(phrase)) return echec(erreur(kPhraseAbsente));
  CacheDesCles& cles = cache();
  const CacheDesCles::Index index = cles.indexer(phrase, sel);
  if (std::optional<Cle> connue = cles.trouver(index)) return *connue;

  Cle cle;
  // Argon2id fails mostly when the system refuses the requested memory. Nothing is then counted or
  // cached, and a later attempt starts afresh.
  if (crypto_pwhash(cle.donnees(), Cle::kTaille, phrase.data(), phrase.size(), sel.data(), kPasses,
                    kMemoireOctets, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return echec(erreur(kDerivationRefusee));
  }
  g_derivations.fetch_add(1, std::memory_order_relaxed);
  cles.garder(index, cle);
  return cle;
}

// A new nonce is drawn for each call, since one must not serve twice under the same key. Two
// encryptions of the same table therefore differ.
Resultat<std::string> chiffrer_table(const modele::TableCorrespondance& table, const Cle& cle) {
  return interne::chiffrer_table_sous_nonce(table, cle, tirer<kTailleNonce>());
}

// Expects 8 bytes of magic, 24 of nonce, then the ciphertext ending in its 16-byte tag. The nonce
// is read in place from the block.
Resultat<modele::TableCorrespondance> dechiffrer_table(std::string_view bloc, const Cle& cle) {
  if (!commence_par(bloc, kMagieBloc)) return echec(erreur(kMagieInconnue));
  constexpr std::size_t kEntete = kTailleMagie + kTailleNonce;
  if (bloc.size() < kEntete) return echec(erreur(kTableTronquee));
  const std::string_view chiffre = bloc.substr(kEntete);
  // Without this test the subtraction below would wrap around to a huge size. Fewer than 16 bytes
  // cannot hold a tag, so the answer is the same as for a failed decryption.
  if (chiffre.size() < kTailleEtiquette) return echec(refus());

  sodium_pret();
  std::string clair(chiffre.size() - kTailleEtiquette, '\0');
  unsigned long long longueur = 0;
  // Decryption checks the tag, and a non-zero result means that `clair` must not be used.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(octets_de(clair), &longueur, nullptr, octets_de(chiffre),
                                                 chiffre.size(), nullptr, 0, octets_de(bloc) + kTailleMagie,
                                                 cle.donnees()) != 0) {
    return echec(refus());
  }
  clair.resize(static_cast<std::size_t>(longueur));
  auto table = modele::table_depuis_json(clair);
  // The tag has been accepted by now, so neither the key nor the bytes are in question: the JSON
  // does not fit the expected schema, hence a separate message.
  if (!table) return echec(erreur(kTableIllisible));
  return std::move(*table);
}

// Writes the bare block, without a salt: it is read back with `dechiffrer_table` and the same key,
// and `charger_table_avec_phrase` would refuse its magic.
Resultat<void> sauvegarder_table(const fs::path& cible, const modele::TableCorrespondance& table, const Cle& cle) {
  auto bloc = chiffrer_table(table, cle);
  if (!bloc) return echec(std::move(bloc.error()));
  return ecrire_atomiquement(cible, *bloc, kTextesTable);
}

// A new salt for each save means a new key, so the cache cannot help and each save pays for one
// derivation.
Resultat<void> sauvegarder_table_avec_phrase(const fs::path& cible, const modele::TableCorrespondance& table,
                                             std::string_view phrase) {
  sodium_pret();
  const Sel sel = tirer<kTailleSel>();
  return interne::sauvegarder_table_avec_phrase_sous(cible, table, phrase, sel, tirer<kTailleNonce>());
}

// Magic and length are judged before the derivation, so a file of another kind costs no Argon2id
// computation.
Resultat<modele::TableCorrespondance> charger_table_avec_phrase(const fs::path& chemin, std::string_view phrase) {
  auto octets = lire_conteneur(chemin);
  if (!octets) return echec(Erreur::chiffrement("lecture de la table « " + chemin.string() + " » : " + octets.error()));
  const std::string_view fichier = *octets;
  if (!commence_par(fichier, kMagieTable)) return echec(erreur(kPasUneTableAPhrase));
  if (fichier.size() < kTailleMagie + kTailleSel) return echec(erreur(kTableTronquee));
  auto cle = deriver_cle_depuis_phrase(phrase, sel_de(fichier));
  if (!cle) return echec(std::move(cle.error()));
  // The rest, from byte 24 on, is a complete block whose own magic is checked in turn.
  return dechiffrer_table(fichier.substr(kTailleMagie + kTailleSel), *cle);
}

Resultat<void> sauvegarder_octets_avec_phrase(const fs::path& cible, std::string_view octets,
                                              std::string_view phrase, std::string_view objet) {
  sodium_pret();
  const Sel sel = tirer<kTailleSel>();
  return interne::sauvegarder_octets_avec_phrase_sous(cible, octets, phrase, sel, tirer<kTailleNonce>(), objet);
}

// Avoids a derivation when the target already holds a secret whose salt and this phrase have a key
// in the cache. Otherwise, for a missing file, another phrase or an evicted key, it saves with a
// new salt.
Resultat<void> resauvegarder_octets_avec_phrase(const fs::path& cible, std::string_view octets,
                                                std::string_view phrase, std::string_view objet) {
  if (phrase_absente(phrase)) return echec(erreur(kPhraseAbsente));
  if (std::optional<Sel> sel = sel_d_un_secret(cible)) {
    CacheDesCles& cles = cache();
    // Just the presence of the key matters here: the function called looks it up again, and would
    // recompute the same one if it had been evicted meanwhile.
    if (cles.trouver(cles.indexer(phrase, *sel))) {
      // The salt is kept, hence the key too, which is why the nonce must be new.
      return interne::sauvegarder_octets_avec_phrase_sous(cible, octets, phrase, *sel, tirer<kTailleNonce>(), objet);
    }
  }
  return sauvegarder_octets_avec_phrase(cible, octets, phrase, objet);
}

// The header is 8 + 16 + 24 = 48 bytes, with the nonce starting at byte 24. Unlike a table, there
// is no inner block and the decrypted bytes are returned without being interpreted.
Resultat<std::string> charger_octets_avec_phrase(const fs::path& chemin, std::string_view phrase) {
  auto octets = lire_conteneur(chemin);
  if (!octets) return echec(Erreur::chiffrement("lecture du secret « " + chemin.string() + " » : " + octets.error()));
  const std::string_view fichier = *octets;
  if (!commence_par(fichier, kMagieSecret)) return echec(erreur(kPasUnSecret));
  constexpr std::size_t kEntete = kTailleMagie + kTailleSel + kTailleNonce;
  if (fichier.size() < kEntete) return echec(erreur(kSecretTronque));
  auto cle = deriver_cle_depuis_phrase(phrase, sel_de(fichier));
  if (!cle) return echec(std::move(cle.error()));

  const std::string_view chiffre = fichier.substr(kEntete);
  // Keeps the size computed below from wrapping around when less than a tag follows the header.
  if (chiffre.size() < kTailleEtiquette) return echec(refus());
  std::string clair(chiffre.size() - kTailleEtiquette, '\0');
  unsigned long long longueur = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(octets_de(clair), &longueur, nullptr, octets_de(chiffre),
                                                 chiffre.size(), nullptr, 0,
                                                 octets_de(fichier) + kTailleMagie + kTailleSel,
                                                 cle->donnees()) != 0) {
    return echec(refus());
  }
  clair.resize(static_cast<std::size_t>(longueur));
  return clair;
}

namespace interne {

// Takes the nonce from its caller, so the same table, key and nonce give the same block. The
// caller must not use a nonce twice under one key.
Resultat<std::string> chiffrer_table_sous_nonce(const modele::TableCorrespondance& table, const Cle& cle,
                                                const Nonce& nonce) {
  sodium_pret();
  std::string json;
  try {
    // Serialisation may throw; the exception is turned into an error here so that callers see just
    // a `Resultat`.
    json = modele::table_en_json(table);
  } catch (const std::exception&) {
    return echec(erreur(kSerialisation));
  }
  // Sized exactly, because libsodium writes ciphertext and tag directly into it: 1,000 bytes of
  // JSON give 8 + 24 + 1,000 + 16 = 1,048 bytes.
  std::string bloc(kTailleMagie + kTailleNonce + json.size() + kTailleEtiquette, '\0');
  std::memcpy(bloc.data(), kMagieBloc.data(), kTailleMagie);
  std::memcpy(bloc.data() + kTailleMagie, nonce.data(), kTailleNonce);
  unsigned long long longueur = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(octets_de(bloc) + kTailleMagie + kTailleNonce, &longueur,
                                                 octets_de(json), json.size(), nullptr, 0, nullptr, nonce.data(),
                                                 cle.donnees()) != 0) {
    return echec(erreur(kEchecChiffrementTable));
  }
  return bloc;
}

// Nothing touches the disk until derivation and encryption have both succeeded, so a failure in
// either leaves the target as it was.
Resultat<void> sauvegarder_table_avec_phrase_sous(const fs::path& cible, const modele::TableCorrespondance& table,
                                                  std::string_view phrase, const Sel& sel, const Nonce& nonce) {
  auto cle = deriver_cle_depuis_phrase(phrase, sel);
  if (!cle) return echec(std::move(cle.error()));
  auto bloc = chiffrer_table_sous_nonce(table, *cle, nonce);
  if (!bloc) return echec(std::move(bloc.error()));
  std::string fichier;
  fichier.reserve(kTailleMagie + kTailleSel + bloc->size());
  // Magic, salt, block: `charger_table_avec_phrase` reads them back at these fixed positions. A
  // block of 1,048 bytes gives a file of 1,072.
  fichier.append(kMagieTable);
  fichier.append(reinterpret_cast<const char*>(sel.data()), sel.size());
  fichier.append(*bloc);
  return ecrire_atomiquement(cible, fichier, kTextesTable);
}

Resultat<void> sauvegarder_octets_avec_phrase_sous(const fs::path& cible, std::string_view octets,
                                                   std::string_view phrase, const Sel& sel, const Nonce& nonce,
                                                   std::string_view objet) {
  // `objet` comes from the caller and appears in the write errors; `true` makes a refusal by the
  // disk carry the cause `EcritureImpossible`.
  const TextesEcriture textes{objet, kSecretIntact, true};
  auto cle = deriver_cle_depuis_phrase(phrase, sel);
  if (!cle) return echec(std::move(cle.error()));
  constexpr std::size_t kEntete = kTailleMagie + kTailleSel + kTailleNonce;
  // Refusé avant d'allouer le fichier chiffré, comme l'écriture le refuserait.
  if (octets.size() > kTailleConteneurMax - kEntete - kTailleEtiquette)
    return echec(non_ecrit("écriture", textes, cible, plus_que_le_plafond(), true));
  // Header, content and tag in a single allocation, with encryption writing straight after the
  // header: 1,000 bytes of content give 48 + 1,000 + 16 = 1,064.
  std::string fichier(kEntete + octets.size() + kTailleEtiquette, '\0');
  std::memcpy(fichier.data(), kMagieSecret.data(), kTailleMagie);
  std::memcpy(fichier.data() + kTailleMagie, sel.data(), kTailleSel);
  std::memcpy(fichier.data() + kTailleMagie + kTailleSel, nonce.data(), kTailleNonce);
  unsigned long long longueur = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(octets_de(fichier) + kEntete, &longueur, octets_de(octets),
                                                 octets.size(), nullptr, 0, nullptr, nonce.data(),
                                                 cle->donnees()) != 0) {
    return echec(erreur(kEchecChiffrementSecret));
  }
  return ecrire_atomiquement(cible, fichier, textes);
}

std::uint64_t derivations_calculees() { return g_derivations.load(std::memory_order_relaxed); }

// The next use of a phrase derives its key again, and `resauvegarder_octets_avec_phrase`, finding
// no key, draws a new salt.
void oublier_cles_derivees() { cache().oublier(); }

}  // namespace interne

}  // namespace pseudonymisation::correspondance
