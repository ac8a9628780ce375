// Ce qui décide qu'une mise à jour peut s'installer : la signature de
// minisign vérifiée par libsodium, les versions et la description publiée.
// Les clés sont faites par minisign au moment de l'essai.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sodium.h>

#include "maj_essai.hpp"
#include "mise_a_jour.hpp"

namespace {

namespace maj = coque::mise_a_jour;
using essai_maj::CleEssai;
using essai_maj::DossierTemporaire;

// Checks the chain that accepts an update: reading a key and a signature, verifying content,
// ordering versions, and reading the manifest against an origin. The Signature fixture makes two
// key pairs and one file to sign once for its tests, then sends valid and damaged texts through
// verifier, which stops at the first refusal. The text helpers take keys and signatures apart and
// rebuild them, so a case can damage a chosen part. The Version and Manifeste tests share no state
// with the fixture.
std::string en_base64(const std::string& texte) {
  // The encoded length counts the final NUL: 3 bytes need 4 characters plus 1, so 5 here and 4
  // after the resize below.
  std::string b64(sodium_base64_encoded_len(texte.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(texte.data()), texte.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(b64.size() - 1);
  return b64;
}

std::string depuis_base64(const std::string& b64) {
  std::string texte(b64.size(), '\0');
  std::size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(texte.data()), texte.size(), b64.data(), b64.size(), nullptr, &n,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  texte.resize(n);
  return texte;
}

std::vector<std::string> lignes(const std::string& texte) {
  std::vector<std::string> l;
  std::size_t debut = 0;
  while (debut < texte.size()) {
    auto fin = texte.find('\n', debut);
    // Without a final newline the last line runs to the end, and debut then goes past the size and
    // ends the loop. "a\nb" and "a\nb\n" both give two lines.
    if (fin == std::string::npos) fin = texte.size();
    l.push_back(texte.substr(debut, fin - debut));
    debut = fin + 1;
  }
  return l;
}

std::string joindre(const std::vector<std::string>& l) {
  std::string t;
  for (const auto& x : l) t += x + "\n";
  return t;
}

class Signature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dossier_ = std::make_unique<DossierTemporaire>();
    cle_ = std::make_unique<CleEssai>(dossier_->chemin() / "cle");
    autre_ = std::make_unique<CleEssai>(dossier_->chemin() / "autre");
    contenu_ = "#!/bin/sh\necho version 0.1.5\n";
    fichier_ = dossier_->chemin() / "calvendre-pseudo";
    essai_maj::ecrire(fichier_, contenu_);
  }
  static void TearDownTestSuite() {
    cle_.reset();
    autre_.reset();
    dossier_.reset();
  }

  // Follows the order key, signature, content and returns the first error, so a bad key hides
  // whatever is wrong with the signature.
  static std::expected<void, std::string> verifier(const std::string& cle_b64, const std::string& texte_signature,
                                                   const std::string& contenu) {
    const auto cle = maj::lire_cle_publique(cle_b64);
    if (!cle) return std::unexpected(cle.error());
    const auto signature = maj::lire_signature(texte_signature);
    if (!signature) return std::unexpected(signature.error());
    return maj::verifier(*cle, *signature,
                         {reinterpret_cast<const unsigned char*>(contenu.data()), contenu.size()});
  }

  static inline std::unique_ptr<DossierTemporaire> dossier_;
  static inline std::unique_ptr<CleEssai> cle_;
  static inline std::unique_ptr<CleEssai> autre_;
  static inline std::string contenu_;
  static inline std::filesystem::path fichier_;
};

TEST_F(Signature, LesFormesEdEtEDPassent) {
  for (const bool ancienne : {true, false}) {
    SCOPED_TRACE(ancienne ? "Ed" : "ED");
    const auto texte = cle_->signer(fichier_, "calvendre-pseudo 0.1.5", ancienne);
    const auto signature = maj::lire_signature(texte);
    ASSERT_TRUE(signature) << signature.error();
    // The older form, Ed, signs the content itself and ED signs its hash, so empreinte must be
    // false on the first pass and true on the second.
    EXPECT_EQ(signature->empreinte, !ancienne);
    EXPECT_EQ(signature->commentaire_de_confiance, "calvendre-pseudo 0.1.5");
    const auto ok = verifier(cle_->publique(), texte, contenu_);
    EXPECT_TRUE(ok) << ok.error();
  }
}

TEST_F(Signature, CeQuiEchoue) {
  const auto ed = cle_->signer(fichier_, "calvendre-pseudo 0.1.5", true);
  const auto ED = cle_->signer(fichier_, "calvendre-pseudo 0.1.5", false);
  std::string retourne = contenu_;
  // Flips the low bit of the 'b' in "/bin": 0x62 becomes 0x63, 'c'. The length stays the same, so
  // only the content differs from what was signed.
  retourne[3] ^= 0x01;

  auto commentaire_change = [](const std::string& texte) {
    auto l = lignes(texte);
    // Third of the four lines. The fourth, a signature that also covers this comment, is left as
    // it was, so the content still matches but the comment does not.
    l[2] = "trusted comment: calvendre-pseudo 9.9.9";
    return joindre(l);
  };
  auto trois_lignes = [](const std::string& texte) {
    auto l = lignes(texte);
    l.pop_back();
    return joindre(l);
  };
  // La clé de deux lignes, dont la ligne de clé est tronquée ou l'algorithme changé.
  const auto texte_cle = lignes(depuis_base64(cle_->publique()));
  // The inner key line is cut but the outer base64 is redone properly, so the refusal has to come
  // from the key itself. 40 characters still decode cleanly, to 30 bytes, short of the 42 in a
  // minisign public key.
  const auto cle_tronquee = en_base64(texte_cle[0] + "\n" + texte_cle[1].substr(0, 40) + "\n");
  std::string octets_cle = depuis_base64(texte_cle[1]);
  // The first two bytes name the algorithm, "Ed" in a minisign public key; this makes them "ED",
  // which is a signature form and not a key form.
  octets_cle[1] = 'D';
  const auto cle_algorithme = en_base64(texte_cle[0] + "\n" + en_base64(octets_cle) + "\n");
  const auto cle_une_ligne = en_base64(texte_cle[1] + "\n");

  struct Cas {
    const char* nom;
    std::string cle;
    std::string signature;
    std::string contenu;
  };
  const std::vector<Cas> cas{
      {"un octet retourné (Ed)", cle_->publique(), ed, retourne},
      {"un octet retourné (ED)", cle_->publique(), ED, retourne},
      {"une autre clé (Ed)", autre_->publique(), ed, contenu_},
      {"une autre clé (ED)", autre_->publique(), ED, contenu_},
      {"un commentaire de confiance changé (Ed)", cle_->publique(), commentaire_change(ed), contenu_},
      {"un commentaire de confiance changé (ED)", cle_->publique(), commentaire_change(ED), contenu_},
      {"une clé tronquée", cle_tronquee, ED, contenu_},
      {"une clé d'un autre algorithme", cle_algorithme, ED, contenu_},
      {"une clé d'une seule ligne", cle_une_ligne, ED, contenu_},
      {"une clé qui n'est pas du base64", "pas du base64 !", ED, contenu_},
      {"une signature de trois lignes", cle_->publique(), trois_lignes(ED), contenu_},
      {"une signature vide", cle_->publique(), "", contenu_},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    const auto r = verifier(c.cle, c.signature, c.contenu);
    EXPECT_FALSE(r);
    // error() may only be read when there is no value, and EXPECT_FALSE does not stop the test,
    // hence this guard. Either of the two texts is accepted, whichever step refuses.
    if (!r) {
      const bool attendu = r.error() == maj::kSignatureFausse || r.error() == maj::kCleIllisible;
      EXPECT_TRUE(attendu) << r.error();
    }
  }
}

TEST(Version, PreseanceDesVersionsSemantiques) {
  const auto courante = maj::lire_version("0.1.4");
  ASSERT_TRUE(courante);
  struct Cas {
    const char* version;
    bool plus_recente;
  };
  // A pre-release of a higher version counts as newer (0.2.0-rc.1), one of the current version as
  // older (0.1.4-rc.1), and what follows + does not count.
  const Cas cas[] = {
      {"0.1.5", true},     {"0.2.0-rc.1", true}, {"1.0.0", true},      {"0.1.4+construction.7", false},
      {"0.1.4", false},    {"0.1.3", false},     {"0.1.4-rc.1", false}, {"0.0.99", false},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.version);
    const auto v = maj::lire_version(c.version);
    ASSERT_TRUE(v);
    EXPECT_EQ(maj::precede(*courante, *v), c.plus_recente);
  }
  // Entre pré-versions : numérique avant alphanumérique, puis la plus courte.
  const char* ordre[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                         "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
  // Eight entries give seven neighbouring pairs, each tried both ways so that two versions judged
  // equal would fail. beta.2 before beta.11 shows that numbers are compared as numbers; as text,
  // 11 would come first.
  for (std::size_t i = 0; i + 1 < std::size(ordre); ++i) {
    SCOPED_TRACE(ordre[i]);
    EXPECT_TRUE(maj::precede(*maj::lire_version(ordre[i]), *maj::lire_version(ordre[i + 1])));
    EXPECT_FALSE(maj::precede(*maj::lire_version(ordre[i + 1]), *maj::lire_version(ordre[i])));
  }
}

TEST(Version, LesFormesRefusees) {
  for (const char* t : {"1.0", "1", "", "v0.1.5", "0.1.5.1", "01.1.5", "0.1.05", "0.1.5-", "0.1.5-rc..1",
                        "0.1.5-rc.01", "0.1.5+", "0.1.5 ", "-0.1.5", "0.1.x"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(maj::lire_version(t));
  }
}

TEST(Manifeste, LesDescriptionsLuesEtRefusees) {
  const auto origine = maj::lire_origine("https://maj.exemple.fr:8443");
  ASSERT_TRUE(origine);
  auto manifeste = [](const std::string& url, const std::string& version = "0.1.5") {
    return R"({"version":")" + version + R"(","notes":"Corrections","pub_date":"2026-12-01T10:00:00Z","url":")" +
           url + R"(","signature":"s"})";
  };
  const auto bon = maj::lire_manifeste(manifeste("https://MAJ.exemple.fr:8443/calvendre-zozuda/x"), *origine);
  ASSERT_TRUE(bon) << bon.error();
  EXPECT_EQ(bon->version, "0.1.5");
  EXPECT_EQ(bon->notes, "Corrections");

  struct Cas {
    const char* nom;
    std::string texte;
  };
  // The url without a port means 443 under https, not 8443. The 70000 spaces follow a complete
  // object and are legal JSON whitespace, so it is the length that must cause that refusal. A
  // repeated key is refused too, where many JSON parsers would quietly keep one of the two values.
  const std::vector<Cas> refuses{
      {"pas du JSON", "<html>erreur</html>"},
      {"un tableau", "[]"},
      {"une clé de trop", R"({"version":"0.1.5","notes":"","pub_date":"","url":"https://maj.exemple.fr:8443/x","signature":"s","plus":1})"},
      {"une clé manquante", R"({"version":"0.1.5","notes":"","pub_date":"","url":"https://maj.exemple.fr:8443/x"})"},
      {"une clé répétée", R"({"version":"0.1.5","version":"0.1.6","notes":"","pub_date":"","url":"https://maj.exemple.fr:8443/x","signature":"s"})"},
      {"un nombre pour un texte", R"({"version":0.15,"notes":"","pub_date":"","url":"https://maj.exemple.fr:8443/x","signature":"s"})"},
      {"une version à deux nombres", manifeste("https://maj.exemple.fr:8443/x", "1.0")},
      {"une url en http", manifeste("http://maj.exemple.fr:8443/x")},
      {"une url d'un autre hôte", manifeste("https://ailleurs.exemple.fr:8443/x")},
      {"une url d'un autre port", manifeste("https://maj.exemple.fr/x")},
      {"une url avec un utilisateur", manifeste("https://moi@maj.exemple.fr:8443/x")},
      {"une description trop longue", manifeste("https://maj.exemple.fr:8443/x") + std::string(70000, ' ')},
  };
  for (const auto& c : refuses) {
    SCOPED_TRACE(c.nom);
    const auto r = maj::lire_manifeste(c.texte, *origine);
    EXPECT_FALSE(r);
  }
}

TEST(Manifeste, LesOriginesDeLaConstruction) {
  EXPECT_TRUE(maj::lire_origine("https://maj.calvendre.invalid"));
  const auto avec_port = maj::lire_origine("https://127.0.0.1:9443");
  ASSERT_TRUE(avec_port);
  EXPECT_EQ(avec_port->port, 9443u);
  // An origin is https, a host and an optional port: a path, a query, an empty host, a missing
  // scheme or plain http is refused.
  for (const char* t : {"http://maj.exemple.fr", "https://maj.exemple.fr/chemin", "https://", "maj.exemple.fr",
                        "https://maj.exemple.fr?q=1"}) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(maj::lire_origine(t));
  }
}

}  // namespace
