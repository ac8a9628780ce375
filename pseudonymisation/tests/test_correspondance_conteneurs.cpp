#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "correspondance/conteneurs.hpp"
#include "modele.hpp"

namespace fs = std::filesystem;
using namespace pseudonymisation;
using namespace pseudonymisation::correspondance;
using modele::TableCorrespondance;

// Chaque Argon2id coûte 19 Mio et deux passes : les essais écrivent sous un
// sel connu pour que le cache serve la même clé à toutes les lectures d'un
// même cas, et ne changent le sel que là où c'est le sujet.

namespace {

const std::string kPhrase = "cheval correct agrafe pile";

constexpr std::string_view kRefus = "déchiffrement refusé (mauvaise clé ou fichier altéré)";
constexpr std::string_view kMagie = "fichier de table inconnu (magie)";
constexpr std::string_view kTableTronquee = "fichier de table tronqué";
constexpr std::string_view kPasUneTable = "fichier de table inconnu (pas une table à phrase).";
constexpr std::string_view kPasUnSecret = "fichier de secret inconnu (pas un sidecar à phrase).";
constexpr std::string_view kSecretTronque = "fichier de secret tronqué";
constexpr std::string_view kIllisible = "table déchiffrée illisible (schéma incompatible — versions à vérifier)";
constexpr std::string_view kPhraseAbsente = "indiquez la clé de restitution.";

template <std::size_t N>
std::array<unsigned char, N> suite(unsigned char depart) {
  std::array<unsigned char, N> octets;
  for (std::size_t i = 0; i < N; ++i) octets[i] = static_cast<unsigned char>(depart + i);
  return octets;
}

const Sel kSel = suite<kTailleSel>(0x00);
const Nonce kNonce = suite<kTailleNonce>(0xa0);
const Cle kCleBrute(std::span<const unsigned char, Cle::kTaille>(suite<Cle::kTaille>(0x40)));

TableCorrespondance table_exemple() {
  TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 42;
  modele::EntreeCorrespondance p1;
  p1.code = "P1";
  p1.genre = modele::Genre::Feminin;
  p1.formes_reelles = {"Élise Martin"};
  p1.pseudonyme = modele::Zozudanyme{modele::Zozudanyme::Personne{"Claire", "Dubois"}};
  p1.tirages = 1;
  t.entrees = {p1};
  return t;
}

std::string hex(std::string_view octets) {
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string texte;
  for (unsigned char o : octets) {
    texte.push_back(kChiffres[o >> 4]);
    texte.push_back(kChiffres[o & 0xF]);
  }
  return texte;
}

std::string hex(std::span<const unsigned char> octets) {
  return hex(std::string_view(reinterpret_cast<const char*>(octets.data()), octets.size()));
}

std::string lire(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void ecrire(const fs::path& p, std::string_view octets) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << octets;
}

template <typename T>
void attendre_refus(const Resultat<T>& r, std::string_view detail, const std::string& contexte = "") {
  ASSERT_FALSE(r.has_value()) << contexte;
  EXPECT_EQ(r.error().espece, Erreur::Espece::Chiffrement) << contexte;
  EXPECT_EQ(r.error().detail, detail) << contexte;
  // L'appelant reconnaît le refus de la clé à sa cause, jamais à son texte.
  const auto cause = detail == kRefus ? Erreur::Cause::DechiffrementRefuse : Erreur::Cause::Aucune;
  EXPECT_EQ(r.error().cause, cause) << contexte;
}

// Le disque qui refuse d'écrire un secret : la cause le dit à l'appelant,
// qui montre le détail tel quel.
template <typename T>
void attendre_refus_du_disque(const Resultat<T>& r, std::string_view detail, const std::string& contexte = "") {
  ASSERT_FALSE(r.has_value()) << contexte;
  EXPECT_EQ(r.error().espece, Erreur::Espece::Chiffrement) << contexte;
  EXPECT_EQ(r.error().detail, detail) << contexte;
  EXPECT_EQ(r.error().cause, Erreur::Cause::EcritureImpossible) << contexte;
}

// Bloc "KWTABLE1" d'un clair quelconque, scellé à la main.
std::string bloc_de(std::string_view clair, const Cle& cle) {
  std::string bloc = "KWTABLE1" + std::string(reinterpret_cast<const char*>(kNonce.data()), kNonce.size());
  std::string chiffre(clair.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long n = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(chiffre.data()), &n,
                                             reinterpret_cast<const unsigned char*>(clair.data()), clair.size(),
                                             nullptr, 0, nullptr, kNonce.data(), cle.donnees());
  return bloc + chiffre;
}

class ConteneursTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    std::string modele = (fs::temp_directory_path() / "conteneurs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(modele.data()), nullptr);
    dossier_ = modele;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dossier_, ec);
  }

  std::vector<std::string> noms() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dossier_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path dossier_;
};

TEST(PhraseAbsente, VideOuBlancsUnicodeSeulement) {
  struct Cas {
    std::string phrase;
    bool absente;
  };
  const Cas cas[] = {
      {"", true},           {" ", true},          {"\t\n\r ", true},  {"\u00a0", true},
      {"\u3000\u2028", true}, {"a", false},       {" a ", false},     {"\u00a0x\u00a0", false},
  };
  for (const Cas& c : cas) EXPECT_EQ(phrase_absente(c.phrase), c.absente) << '"' << c.phrase << '"';
}

TEST_F(ConteneursTest, TableSousPhraseRelueEgaleEtChaqueEcritureTireSelEtNonce) {
  const TableCorrespondance table = table_exemple();
  const fs::path a = dossier_ / "table.chiffree";
  const fs::path b = dossier_ / "autre.chiffree";
  ASSERT_TRUE(sauvegarder_table_avec_phrase(a, table, kPhrase));
  ASSERT_TRUE(sauvegarder_table_avec_phrase(b, table, kPhrase));
  EXPECT_EQ(noms(), (std::vector<std::string>{"autre.chiffree", "table.chiffree"}));

  const std::string fa = lire(a);
  const std::string fb = lire(b);
  ASSERT_EQ(fa.size(), modele::table_en_json(table).size() + 72);
  ASSERT_EQ(fb.size(), fa.size());
  EXPECT_EQ(fa.substr(0, 8), "JQTABLE2");
  EXPECT_EQ(fa.substr(24, 8), "KWTABLE1");
  EXPECT_NE(fa.substr(8, 16), fb.substr(8, 16)) << "sel";
  EXPECT_NE(fa.substr(32, 24), fb.substr(32, 24)) << "nonce";
  EXPECT_NE(fa.substr(56), fb.substr(56)) << "chiffré";

  // L'écrivain a gardé la clé de son sel : relire ne relance pas Argon2id.
  const auto avant = interne::derivations_calculees();
  auto relue_a = charger_table_avec_phrase(a, kPhrase);
  auto relue_b = charger_table_avec_phrase(b, kPhrase);
  ASSERT_TRUE(relue_a) << relue_a.error().detail;
  ASSERT_TRUE(relue_b) << relue_b.error().detail;
  EXPECT_EQ(*relue_a, table);
  EXPECT_EQ(*relue_b, table);
  EXPECT_EQ(interne::derivations_calculees(), avant);
}

TEST_F(ConteneursTest, SecretSousPhraseReluTelQuelMemeVide) {
  constexpr char kOctets[] = "[[\"Claire Dubois\",\"Élise Martin\",\"P1\"]]\0\xff";
  const std::string secret(kOctets, sizeof(kOctets) - 1);
  const fs::path p = dossier_ / "paires.chiffree";
  ASSERT_TRUE(sauvegarder_octets_avec_phrase(p, secret, kPhrase));
  EXPECT_EQ(lire(p).size(), secret.size() + 64);
  auto relu = charger_octets_avec_phrase(p, kPhrase);
  ASSERT_TRUE(relu) << relu.error().detail;
  EXPECT_EQ(*relu, secret);

  const fs::path vide = dossier_ / "fichiers.chiffree";
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(vide, "", kPhrase, kSel, kNonce));
  EXPECT_EQ(lire(vide).size(), 64u);
  auto relu_vide = charger_octets_avec_phrase(vide, kPhrase);
  ASSERT_TRUE(relu_vide) << relu_vide.error().detail;
  EXPECT_EQ(*relu_vide, "");
}

// Octets écrits par cette version sous un sel, un nonce et une clé connus :
// toute dérive des paramètres, du format ou du JSON compact casse ce test,
// et avec elle la lecture des fichiers déjà chez les utilisateurs. Les trois
// chiffrés ont été ouverts une fois par une autre implémentation de
// XChaCha20-Poly1305.
TEST_F(ConteneursTest, VecteursFiges) {
  auto cle = deriver_cle_depuis_phrase(kPhrase, kSel);
  ASSERT_TRUE(cle);
  EXPECT_EQ(hex(cle->octets()),
            "d8e7937647e1a4a5c47da189c3b5d896acf0ef49ccaddcafd7c0871cdd56028b");

  auto bloc = interne::chiffrer_table_sous_nonce(table_exemple(), kCleBrute, kNonce);
  ASSERT_TRUE(bloc);
  EXPECT_EQ(hex(*bloc),
            "4b575441424c4531a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b710f8679d0f91be244438ad554020c49c"
            "7ec5bc8f2b6901f97060faf3656c89a514cc37d265f3378296adb858a6950fdbdc3f4b25fa2c8a8ee768afe586659803"
            "f4901b5f5237c9d5b53c2d7413548b0adfc0e23edba1066c2d3c249b26279e905a46476f804c61a297cd270d2b0c4b43"
            "049c3e2401326a42239d310decaff07ec66f37a090a29e929fd64489a88c5bf641096f998e5f9a4b8b7e322548a0c413"
            "765b625a84c0bd9c62940e56e5afa4121d52d35dceec74fa5d6b0c06f072a3eaf0d44defab3e74adbe509c6e461a8fa8"
            "94832faad50b4e86a5622fe5d0ccffb2d740f26a00ed135d582dafa4e64fb687ec4b4657b8c8e9ceaf057d613e02d281"
            "eccdb0c4193d7adde74094a421b98423da05706b719a190066f97d4400f3");

  const fs::path table = dossier_ / "table.chiffree";
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(table, table_exemple(), kPhrase, kSel, kNonce));
  EXPECT_EQ(hex(lire(table)),
            "4a515441424c4532000102030405060708090a0b0c0d0e0f4b575441424c4531a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"
            "b0b1b2b3b4b5b6b7a6baa00280b8b86006298b74e2c4c17a93c324cfdcbc17bc0909849ae15802a532269563b0050168"
            "bc60f436324e1951ace8c2d62f6f47e629193ceb25febe9ce4fff0fbc6dc26bd912c345e6bf30d2e688b2d657604cd44"
            "3883b4f4e975796191f1c8e850840673be3550536e82ecefbf591cfdedae4b4a6aaea239a162310e601297f55171da68"
            "31a3af8f50f4289333b8fb1e9808d9531561996d796ec1b97f14e690782b7c5b2fdea4b87230ef38021dab29e9f3fcf3"
            "dbce3948dd85c3c6cca2170ac1b6e6f9f6255c0c8ab66e8283706b8e25d01c48c35b261e800bace585605434185f567f"
            "bc08ed63e2e5d3795c36014d0b0ecae347ab5cdc5c346a47fc2e8f195f01bd680bccf5d32398388f5bbed2c58d5eb802"
            "dc6d78fb3554");

  const fs::path secret = dossier_ / "paires.chiffree";
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(secret, "[[\"Claire Dubois\",\"Élise Martin\",\"P1\"]]",
                                                           kPhrase, kSel, kNonce));
  EXPECT_EQ(hex(lire(secret)),
            "4a51534543524554000102030405060708090a0b0c0d0e0fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7"
            "86c3f4249eaab87d0d2bf530ac89cc66c29c6f6927f244ed0846ba88fa4919e67c65d452ed057017c56782ed551882e4"
            "37c383679b50c009");
}

TEST_F(ConteneursTest, TableSousPhraseAltereeOuTronqueeRefuseeAvecSonMessage) {
  const fs::path original = dossier_ / "table.chiffree";
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(original, table_exemple(), kPhrase, kSel, kNonce));
  const std::string octets = lire(original);
  const fs::path essai = dossier_ / "essai.chiffree";

  // Chaque octet retourné tour à tour, sel compris (seize Argon2id).
  for (std::size_t i = 0; i < octets.size(); ++i) {
    std::string altere = octets;
    altere[i] = static_cast<char>(altere[i] ^ 0x01);
    ecrire(essai, altere);
    const std::string_view attendu = i < 8 ? kPasUneTable : (i >= 24 && i < 32) ? kMagie : kRefus;
    attendre_refus(charger_table_avec_phrase(essai, kPhrase), attendu, "octet " + std::to_string(i));
  }

  // Chaque longueur tronquée : en-tête, puis bloc intérieur vide, tronqué,
  // sans étiquette, amputé.
  for (std::size_t n = 0; n < octets.size(); ++n) {
    ecrire(essai, octets.substr(0, n));
    const std::string_view attendu = n < 8    ? kPasUneTable
                                     : n < 24 ? kTableTronquee
                                     : n < 32 ? kMagie
                                     : n < 56 ? kTableTronquee
                                              : kRefus;
    attendre_refus(charger_table_avec_phrase(essai, kPhrase), attendu, "longueur " + std::to_string(n));
  }

  // Un secret n'est pas une table, ni l'inverse.
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(essai, "{}", kPhrase, kSel, kNonce));
  attendre_refus(charger_table_avec_phrase(essai, kPhrase), kPasUneTable);
  attendre_refus(charger_octets_avec_phrase(original, kPhrase), kPasUnSecret);
  // Le fichier d'origine n'a pas bougé.
  EXPECT_EQ(lire(original), octets);
}

TEST_F(ConteneursTest, SecretAltereOuTronqueRefuseAvecSonMessage) {
  const fs::path original = dossier_ / "paires.chiffree";
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(original, "[]", kPhrase, kSel, kNonce));
  const std::string octets = lire(original);
  ASSERT_EQ(octets.size(), 66u);
  const fs::path essai = dossier_ / "essai.chiffree";

  // Le sel se lit comme celui d'une table : son premier et son dernier
  // octet suffisent, chaque sel neuf coûtant un Argon2id.
  for (std::size_t i = 0; i < octets.size(); ++i) {
    if (i > 8 && i < 23) continue;
    std::string altere = octets;
    altere[i] = static_cast<char>(altere[i] ^ 0x80);
    ecrire(essai, altere);
    attendre_refus(charger_octets_avec_phrase(essai, kPhrase), i < 8 ? kPasUnSecret : kRefus,
                   "octet " + std::to_string(i));
  }
  for (std::size_t n = 0; n < octets.size(); ++n) {
    ecrire(essai, octets.substr(0, n));
    const std::string_view attendu = n < 8 ? kPasUnSecret : n < 48 ? kSecretTronque : kRefus;
    attendre_refus(charger_octets_avec_phrase(essai, kPhrase), attendu, "longueur " + std::to_string(n));
  }
}

TEST_F(ConteneursTest, PhraseBlancheJugeeApresLEnTete) {
  const fs::path table = dossier_ / "table.chiffree";
  const fs::path secret = dossier_ / "paires.chiffree";
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(table, table_exemple(), kPhrase, kSel, kNonce));
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(secret, "[]", kPhrase, kSel, kNonce));
  const fs::path court = dossier_ / "court.chiffree";

  ecrire(court, "JQTABLE2\x01\x02");
  attendre_refus(charger_table_avec_phrase(court, "  "), kTableTronquee);
  attendre_refus(charger_table_avec_phrase(table, "  "), kPhraseAbsente);
  ecrire(court, lire(secret).substr(0, 47));
  attendre_refus(charger_octets_avec_phrase(court, ""), kSecretTronque);
  attendre_refus(charger_octets_avec_phrase(secret, "\t"), kPhraseAbsente);
  attendre_refus(deriver_cle_depuis_phrase("\u00a0", kSel), kPhraseAbsente);

  // À l'écriture, rien n'est créé : ni cible ni temporaire.
  fs::remove(court);
  const auto avant = noms();
  attendre_refus(sauvegarder_table_avec_phrase(dossier_ / "neuve.chiffree", table_exemple(), " "), kPhraseAbsente);
  attendre_refus(sauvegarder_octets_avec_phrase(dossier_ / "neuf.chiffree", "x", ""), kPhraseAbsente);
  EXPECT_EQ(noms(), avant);
}

TEST_F(ConteneursTest, LaPhraseEstPriseTelleQueSaisie) {
  const fs::path p = dossier_ / "table.chiffree";
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(p, table_exemple(), kPhrase + " ", kSel, kNonce));
  attendre_refus(charger_table_avec_phrase(p, kPhrase), kRefus);
  attendre_refus(charger_table_avec_phrase(p, "Cheval correct agrafe pile "), kRefus);
  auto relue = charger_table_avec_phrase(p, kPhrase + " ");
  ASSERT_TRUE(relue) << relue.error().detail;

  auto avec = deriver_cle_depuis_phrase(kPhrase + " ", kSel);
  auto sans = deriver_cle_depuis_phrase(kPhrase, kSel);
  ASSERT_TRUE(avec && sans);
  EXPECT_FALSE(*avec == *sans);
}

TEST(BlocSousCle, ChaqueControleDansSonOrdre) {
  ASSERT_GE(sodium_init(), 0);
  const TableCorrespondance table = table_exemple();
  auto bloc = chiffrer_table(table, kCleBrute);
  ASSERT_TRUE(bloc);
  ASSERT_EQ(bloc->size(), modele::table_en_json(table).size() + 48);
  auto relue = dechiffrer_table(*bloc, kCleBrute);
  ASSERT_TRUE(relue) << relue.error().detail;
  EXPECT_EQ(*relue, table);

  Cle autre = kCleBrute;
  autre.donnees()[31] ^= 1;
  attendre_refus(dechiffrer_table(*bloc, autre), kRefus);

  std::string mauvaise_magie = *bloc;
  mauvaise_magie[7] = '2';
  attendre_refus(dechiffrer_table(mauvaise_magie, kCleBrute), kMagie);
  attendre_refus(dechiffrer_table("KWTABL", kCleBrute), kMagie);
  attendre_refus(dechiffrer_table(bloc->substr(0, 31), kCleBrute), kTableTronquee);
  attendre_refus(dechiffrer_table(bloc->substr(0, 32), kCleBrute), kRefus);

  // Un clair authentique mais qui n'est pas une table.
  std::string sans_dossier = modele::table_en_json(table);
  sans_dossier.replace(sans_dossier.find("\"dossier\""), std::string("\"dossier\"").size(), "\"dossiers\"");
  const std::string json = modele::table_en_json(table);
  const std::string cas_illisibles[] = {sans_dossier, json + "x", json + "{}", "", "[]"};
  for (const std::string& clair : cas_illisibles) {
    attendre_refus(dechiffrer_table(bloc_de(clair, kCleBrute), kCleBrute), kIllisible, clair);
  }
  auto blancs_apres = dechiffrer_table(bloc_de(json + " \n", kCleBrute), kCleBrute);
  ASSERT_TRUE(blancs_apres) << blancs_apres.error().detail;
  EXPECT_EQ(*blancs_apres, table);

  EXPECT_EQ(dechiffrer_table("", kCleBrute).error().affichage(),
            "chiffrement de la table de correspondance : fichier de table inconnu (magie)");
}

TEST_F(ConteneursTest, EcritureAtomiqueLaisseLAncienFichierIntact) {
  const TableCorrespondance table = table_exemple();
  const fs::path cible = dossier_ / "table.chiffree";
  const std::string ancien = "ancienne table";
  ecrire(cible, ancien);

  // Dossier absent : rien n'est créé.
  attendre_refus(sauvegarder_table(dossier_ / "absent" / "table.chiffree", table, kCleBrute),
                 "écriture de la table « " + (dossier_ / "absent" / "table.chiffree").string() +
                     " » : fichier ou dossier introuvable (No such file or directory)");
  EXPECT_FALSE(fs::exists(dossier_ / "absent"));

  // Le temporaire ne peut pas être écrit : la cible ne bouge pas.
  fs::create_directory(dossier_ / "table.chiffree.en-cours");
  ecrire(dossier_ / "table.chiffree.en-cours" / "contenu", "x");
  attendre_refus(sauvegarder_table(cible, table, kCleBrute),
                 "écriture de la table « " + cible.string() + " » : c'est un dossier (Is a directory)");
  EXPECT_EQ(lire(cible), ancien);
  fs::remove_all(dossier_ / "table.chiffree.en-cours");

  // Le renommage échoue : le temporaire est retiré, la cible reste.
  const fs::path dossier_cible = dossier_ / "occupee.chiffree";
  fs::create_directories(dossier_cible / "contenu");
  attendre_refus(sauvegarder_table(dossier_cible, table, kCleBrute),
                 "remplacement de la table « " + dossier_cible.string() +
                     " » : c'est un dossier (Is a directory) — l'ancienne table est INTACTE");
  EXPECT_TRUE(fs::is_directory(dossier_cible / "contenu"));
  EXPECT_FALSE(fs::exists(dossier_ / "occupee.chiffree.en-cours"));

  // Réussite : la cible est remplacée et aucun temporaire ne reste, même
  // celui qu'un échec d'écriture précédent aurait laissé.
  ecrire(dossier_ / "table.chiffree.en-cours", "reste d'un essai raté");
  ASSERT_TRUE(sauvegarder_table(cible, table, kCleBrute));
  auto relue = dechiffrer_table(lire(cible), kCleBrute);
  ASSERT_TRUE(relue);
  EXPECT_EQ(*relue, table);
  EXPECT_EQ(noms(), (std::vector<std::string>{"occupee.chiffree", "table.chiffree"}));
}

TEST_F(ConteneursTest, NomDuTemporaireEtTextesDuSecret) {
  // Le temporaire est le nom entier de la cible suivi de « .en-cours » : un
  // dossier non vide à sa place le rend visible.
  struct Cas {
    std::string cible;
    std::string temporaire;
  };
  const Cas cas[] = {{"liste.json", "liste.json.en-cours"},
                     {"liste", "liste.en-cours"},
                     {"archive.tar.gz", "archive.tar.gz.en-cours"}};
  for (const Cas& c : cas) {
    fs::create_directories(dossier_ / c.temporaire / "contenu");
    attendre_refus(sauvegarder_table(dossier_ / c.cible, table_exemple(), kCleBrute),
                   "écriture de la table « " + (dossier_ / c.cible).string() +
                       " » : c'est un dossier (Is a directory)",
                   c.cible);
    EXPECT_FALSE(fs::exists(dossier_ / c.cible));
    fs::remove_all(dossier_ / c.temporaire);
  }

  const fs::path cible = dossier_ / "paires.chiffree";
  ecrire(cible, "ancien");
  fs::create_directories(dossier_ / "paires.chiffree.en-cours" / "contenu");
  attendre_refus_du_disque(interne::sauvegarder_octets_avec_phrase_sous(cible, "[]", kPhrase, kSel, kNonce),
                           "écriture du secret « " + cible.string() + " » : c'est un dossier (Is a directory)");
  fs::remove_all(dossier_ / "paires.chiffree.en-cours");
  EXPECT_EQ(lire(cible), "ancien");

  const fs::path occupee = dossier_ / "occupee.chiffree";
  fs::create_directories(occupee / "contenu");
  attendre_refus_du_disque(interne::sauvegarder_octets_avec_phrase_sous(occupee, "[]", kPhrase, kSel, kNonce),
                           "remplacement du secret « " + occupee.string() +
                               " » : c'est un dossier (Is a directory) — l'ancien fichier est INTACT");
  EXPECT_FALSE(fs::exists(dossier_ / "occupee.chiffree.en-cours"));
  attendre_refus(interne::sauvegarder_table_avec_phrase_sous(dossier_ / "absent" / "t.chiffree", table_exemple(),
                                                             kPhrase, kSel, kNonce),
                 "écriture de la table « " + (dossier_ / "absent" / "t.chiffree").string() +
                     " » : fichier ou dossier introuvable (No such file or directory)");
}

TEST_F(ConteneursTest, TableEtSecretDeMemeRadicalOntChacunSonTemporaire) {
  // Le temporaire du secret est occupé : la table de même radical s'écrit.
  fs::create_directories(dossier_ / "copies.secret.en-cours" / "contenu");
  attendre_refus_du_disque(
      interne::sauvegarder_octets_avec_phrase_sous(dossier_ / "copies.secret", "[]", kPhrase, kSel, kNonce),
      "écriture du secret « " + (dossier_ / "copies.secret").string() + " » : c'est un dossier (Is a directory)");
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(dossier_ / "copies.table", table_exemple(), kPhrase, kSel,
                                                          kNonce));
  auto relue = charger_table_avec_phrase(dossier_ / "copies.table", kPhrase);
  ASSERT_TRUE(relue);
  EXPECT_EQ(*relue, table_exemple());
}

TEST_F(ConteneursTest, UnLienPlanteAuNomDuTemporaireNEstPasSuivi) {
  // Un lien vers un fichier que l'écrivain ne doit pas toucher, et un lien
  // pendant vers un fichier qu'il ne doit pas créer.
  const fs::path victime = dossier_ / "victime";
  ecrire(victime, "à garder");
  struct Cas {
    std::string cible;
    fs::path vers;
  };
  const Cas cas[] = {{"table.chiffree", victime}, {"paires.chiffree", dossier_ / "creee-par-le-lien"}};
  for (const Cas& c : cas) {
    fs::create_symlink(c.vers, dossier_ / (c.cible + ".en-cours"));
    const fs::path cible = dossier_ / c.cible;
    if (c.cible.starts_with("table")) {
      ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(cible, table_exemple(), kPhrase, kSel, kNonce));
      EXPECT_TRUE(charger_table_avec_phrase(cible, kPhrase)) << c.cible;
    } else {
      ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(cible, "[]", kPhrase, kSel, kNonce));
      EXPECT_EQ(charger_octets_avec_phrase(cible, kPhrase).value_or(""), "[]");
    }
    EXPECT_FALSE(fs::is_symlink(cible)) << c.cible;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dossier_ / (c.cible + ".en-cours")))) << c.cible;
  }
  EXPECT_EQ(lire(victime), "à garder");
  EXPECT_FALSE(fs::exists(dossier_ / "creee-par-le-lien"));
}

TEST_F(ConteneursTest, FichierAuDelaDuPlafondRefuseAvantLecture) {
  // Fichiers creux : leur taille est au-delà du plafond sans occuper le disque.
  for (const char* magie : {"JQTABLE2", "JQSECRET"}) {
    const fs::path p = dossier_ / (std::string(magie) + ".chiffree");
    const std::string attendu_table = "lecture de la table « " + p.string() + " » : plus de 268435456 octets (256 Mio)";
    const std::string attendu_secret = "lecture du secret « " + p.string() + " » : plus de 268435456 octets (256 Mio)";
    ecrire(p, magie);
    fs::resize_file(p, kTailleConteneurMax + 1);
    attendre_refus(charger_table_avec_phrase(p, kPhrase), attendu_table, magie);
    attendre_refus(charger_octets_avec_phrase(p, kPhrase), attendu_secret, magie);
  }
}

TEST_F(ConteneursTest, EcrivainNEcritPasCeQueLeLecteurRefuserait) {
  const fs::path cible = dossier_ / "paires.chiffree";
  ecrire(cible, "ancien");
  const std::string trop(kTailleConteneurMax - 63, 'a');
  attendre_refus(interne::sauvegarder_octets_avec_phrase_sous(cible, trop, kPhrase, kSel, kNonce),
                 "écriture du secret « " + cible.string() +
                     " » : plus de 268435456 octets (256 Mio) — l'ancien fichier est INTACT");
  EXPECT_EQ(lire(cible), "ancien");
  EXPECT_EQ(noms(), (std::vector<std::string>{"paires.chiffree"}));
}

TEST_F(ConteneursTest, TubeNommeRefuseSansAttendre) {
  const fs::path tube = dossier_ / "tube.chiffree";
  ASSERT_EQ(::mkfifo(tube.c_str(), 0600), 0);
  attendre_refus(charger_table_avec_phrase(tube, kPhrase),
                 "lecture de la table « " + tube.string() + " » : ce n'est pas un fichier ordinaire");
  attendre_refus(charger_octets_avec_phrase(tube, kPhrase),
                 "lecture du secret « " + tube.string() + " » : ce n'est pas un fichier ordinaire");
}

TEST_F(ConteneursTest, LectureImpossible) {
  attendre_refus(charger_table_avec_phrase(dossier_ / "absente.chiffree", kPhrase),
                 "lecture de la table « " + (dossier_ / "absente.chiffree").string() +
                     " » : fichier ou dossier introuvable (No such file or directory)");
  attendre_refus(charger_table_avec_phrase(dossier_, kPhrase),
                 "lecture de la table « " + dossier_.string() + " » : c'est un dossier (Is a directory)");
  attendre_refus(charger_octets_avec_phrase(dossier_ / "absent.chiffree", kPhrase),
                 "lecture du secret « " + (dossier_ / "absent.chiffree").string() +
                     " » : fichier ou dossier introuvable (No such file or directory)");
}

TEST_F(ConteneursTest, CacheDesClesDeriveUneFoisParSelEtPhrase) {
  interne::oublier_cles_derivees();
  const auto depart = interne::derivations_calculees();
  auto premiere = deriver_cle_depuis_phrase(kPhrase, kSel);
  auto seconde = deriver_cle_depuis_phrase(kPhrase, kSel);
  ASSERT_TRUE(premiere && seconde);
  EXPECT_TRUE(*premiere == *seconde);
  EXPECT_EQ(interne::derivations_calculees(), depart + 1);

  Sel autre_sel = kSel;
  autre_sel[15] ^= 1;
  auto sous_autre_sel = deriver_cle_depuis_phrase(kPhrase, autre_sel);
  ASSERT_TRUE(sous_autre_sel);
  EXPECT_FALSE(*sous_autre_sel == *premiere);
  EXPECT_EQ(interne::derivations_calculees(), depart + 2);

  // Oubliées, les clés sont recalculées à l'identique.
  interne::oublier_cles_derivees();
  auto recalculee = deriver_cle_depuis_phrase(kPhrase, kSel);
  ASSERT_TRUE(recalculee);
  EXPECT_TRUE(*recalculee == *premiere);
  EXPECT_EQ(interne::derivations_calculees(), depart + 3);

  // Lectures simultanées d'un même fichier : toutes servies par le cache.
  const fs::path p = dossier_ / "paires.chiffree";
  ASSERT_TRUE(interne::sauvegarder_octets_avec_phrase_sous(p, "[]", kPhrase, kSel, kNonce));
  std::vector<std::thread> fils;
  std::array<bool, 4> reussites{};
  for (std::size_t f = 0; f < reussites.size(); ++f) {
    fils.emplace_back([&, f] {
      bool ok = true;
      for (int i = 0; i < 5; ++i) {
        auto relu = charger_octets_avec_phrase(p, kPhrase);
        ok = ok && relu && *relu == "[]";
      }
      reussites[f] = ok;
    });
  }
  for (auto& f : fils) f.join();
  for (bool ok : reussites) EXPECT_TRUE(ok);
  EXPECT_EQ(interne::derivations_calculees(), depart + 3);
}

TEST_F(ConteneursTest, ReecritureGardeLeSelConnuEtTireUnNonceNeuf) {
  const fs::path p = dossier_ / "paires.chiffree";
  const auto entete = [&] { return lire(p).substr(0, 8 + kTailleSel + kTailleNonce); };
  interne::oublier_cles_derivees();
  const auto depart = interne::derivations_calculees();

  // Cible absente : un sel neuf, une dérivation.
  ASSERT_TRUE(resauvegarder_octets_avec_phrase(p, "[0]", kPhrase));
  EXPECT_EQ(interne::derivations_calculees(), depart + 1);
  const std::string premier = entete();
  std::vector<std::string> nonces{premier.substr(8 + kTailleSel)};
  for (int i = 1; i <= 10; ++i) {
    const std::string clair = "[" + std::to_string(i) + "]";
    ASSERT_TRUE(resauvegarder_octets_avec_phrase(p, clair, kPhrase));
    const std::string e = entete();
    EXPECT_EQ(e.substr(0, 8 + kTailleSel), premier.substr(0, 8 + kTailleSel)) << i;
    nonces.push_back(e.substr(8 + kTailleSel));
    auto relu = charger_octets_avec_phrase(p, kPhrase);
    ASSERT_TRUE(relu) << i;
    EXPECT_EQ(*relu, clair);
  }
  EXPECT_EQ(interne::derivations_calculees(), depart + 1);
  std::sort(nonces.begin(), nonces.end());
  EXPECT_EQ(std::unique(nonces.begin(), nonces.end()), nonces.end()) << "un nonce a resservi";

  // Une autre phrase ne reprend pas ce sel : sa clé n'est pas dans le cache.
  ASSERT_TRUE(resauvegarder_octets_avec_phrase(p, "[]", kPhrase + " bis"));
  EXPECT_EQ(interne::derivations_calculees(), depart + 2);
  EXPECT_NE(entete().substr(8, kTailleSel), premier.substr(8, kTailleSel));
  attendre_refus(charger_octets_avec_phrase(p, kPhrase), kRefus);  // une dérivation de plus

  // Clés oubliées : sel neuf.
  const std::string avant_oubli = entete();
  interne::oublier_cles_derivees();
  ASSERT_TRUE(resauvegarder_octets_avec_phrase(p, "[]", kPhrase + " bis"));
  EXPECT_EQ(interne::derivations_calculees(), depart + 4);
  EXPECT_NE(entete().substr(8, kTailleSel), avant_oubli.substr(8, kTailleSel));

  // Une table à phrase à la place d'un secret n'offre pas son sel.
  const fs::path t = dossier_ / "fichiers.chiffree";
  ASSERT_TRUE(interne::sauvegarder_table_avec_phrase_sous(t, table_exemple(), kPhrase, kSel, kNonce));
  ASSERT_TRUE(resauvegarder_octets_avec_phrase(t, "[]", kPhrase));
  EXPECT_EQ(lire(t).substr(0, 8), "JQSECRET");
  EXPECT_NE(lire(t).substr(8, kTailleSel), std::string(reinterpret_cast<const char*>(kSel.data()), kTailleSel));

  attendre_refus(resauvegarder_octets_avec_phrase(p, "[]", " \t"), kPhraseAbsente);
}

}  // namespace
