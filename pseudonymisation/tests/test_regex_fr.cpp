#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex_fr.hpp"
#include "unicode.hpp"

namespace {

using namespace pseudonymisation::regex_fr;
namespace u = pseudonymisation::unicode;

struct Trouve {
  std::string surface;
  NatureMotif nature;
  bool operator==(const Trouve&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Trouve& t) {
  return os << "{« " << t.surface << " », " << static_cast<int>(t.nature) << "}";
}

std::string extrait(const std::u32string& c, std::size_t debut, std::size_t fin) {
  return u::encoder(std::u32string_view(c).substr(debut, fin - debut));
}

std::vector<Trouve> motifs_de(const std::string& texte) {
  const std::u32string c = u::decoder_valide(texte);
  std::vector<Trouve> r;
  for (const auto& m : detecter(texte).first) r.push_back({extrait(c, m.debut, m.fin), m.nature});
  return r;
}

std::vector<std::string> tronques_de(const std::string& texte) {
  const std::u32string c = u::decoder_valide(texte);
  std::vector<std::string> r;
  for (const auto& t : detecter(texte).second) r.push_back(extrait(c, t.debut, t.fin));
  return r;
}

struct Cas {
  std::string texte;
  std::vector<Trouve> attendus;
};

void verifier(const std::vector<Cas>& cas) {
  for (const auto& c : cas) EXPECT_EQ(motifs_de(c.texte), c.attendus) << "texte : « " << c.texte << " »";
}

constexpr auto Tel = NatureMotif::Telephone;
constexpr auto Mel = NatureMotif::Courriel;
constexpr auto Hot = NatureMotif::Hote;
constexpr auto Ibn = NatureMotif::Iban;
constexpr auto Srt = NatureMotif::Siret;
constexpr auto Srn = NatureMotif::Siren;
constexpr auto Nir = NatureMotif::Nir;

TEST(RegexFrTelephone, FormesNationalesEtInternationales) {
  verifier({
      {"Appelez le 01 23 45 67 89.", {{"01 23 45 67 89", Tel}}},
      {"+33 6 12 34 56 78", {{"+33 6 12 34 56 78", Tel}}},
      {"+33612345678", {{"+33612345678", Tel}}},
      {"0033 (0)6 12 34 56 78", {{"0033 (0)6 12 34 56 78", Tel}}},
      {"+33 (0)1 23 45 67 89", {{"+33 (0)1 23 45 67 89", Tel}}},
      {"0033 1 23 45 67 89", {{"0033 1 23 45 67 89", Tel}}},
      {"00 33 6 12 34 56 78", {{"00 33 6 12 34 56 78", Tel}}},
      {"01.23.45.67.89", {{"01.23.45.67.89", Tel}}},
      {"01-23-45-67-89", {{"01-23-45-67-89", Tel}}},
      {"0123456789", {{"0123456789", Tel}}},
      {"(tél : 06 12 34 56 78)", {{"06 12 34 56 78", Tel}}},
  });
}

TEST(RegexFrTelephone, RefuseLesFauxNumeros) {
  verifier({
      {"00 12 34 56 78", {}},         // deuxième chiffre national « 0 »
      {"01 23 45 67 89 10", {}},      // douze chiffres
      {"01 23-45 67 89", {}},         // deux séparateurs
      {"tel01 23 45 67 89", {}},      // « 0 » collé à un mot
      {"01 23 45 67 89a", {}},        // suivi d'une lettre
      {"+34 6 12 34 56 78", {}},      // pas l'indicatif français
      {"+33 1 23 45", {}},
  });
}

TEST(RegexFrTelephone, CandidatsTronquesDuSeulFormatNational) {
  struct CasTronque {
    std::string texte;
    std::vector<std::string> attendus;
  };
  const CasTronque cas[] = {
      {"01 23 45", {"01 23 45"}},
      {"au 01 23 45 67 !", {"01 23 45 67"}},
      {"+33 1 23 45", {}},  // jamais en format international
      {"01 23 45 6", {}},   // groupe d'un chiffre
      {"0123 45 67", {}},   // groupe de quatre
      {"01 23", {}},        // deux groupes seulement
      {"00 23 45", {}},     // deuxième chiffre « 0 »
      {"01 23 45a", {}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(tronques_de(c.texte), c.attendus) << c.texte;
    EXPECT_TRUE(motifs_de(c.texte).empty()) << c.texte;
  }
  EXPECT_TRUE(tronques_de("01 23 45 67 89").empty());
  // Les candidats ne sont pas filtrés par les motifs, et viennent dans l'ordre.
  const auto [motifs, tronques] = detecter("01 23 45 puis 06 12 34 56 78 puis 02 98 76");
  ASSERT_EQ(motifs.size(), 1u);
  EXPECT_EQ(tronques, (std::vector<CandidatTronque>{{0, 8}, {34, 42}}));
}

TEST(RegexFrTelephone, LireGroupesGardeUnSeulSeparateur) {
  const std::u32string t = U"01 23-45";
  const auto g = lire_groupes(t, 0);
  EXPECT_EQ(g.chiffres, "0123");
  EXPECT_EQ(g.groupes, (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(g.fin, 5u);

  const std::u32string s = U"12.34. 5";
  const auto h = lire_groupes(s, 0);
  EXPECT_EQ(h.chiffres, "1234");
  EXPECT_EQ(h.fin, 5u);  // le point final n'est suivi d'aucun chiffre

  const auto vide = lire_groupes(U"ab", 0);
  EXPECT_TRUE(vide.chiffres.empty());
  EXPECT_TRUE(vide.groupes.empty());
  EXPECT_EQ(vide.fin, 0u);
}

TEST(RegexFrCourriel, AdressesEtDomaines) {
  verifier({
      {"Écrire à jean.dupont@exemple.fr.", {{"jean.dupont@exemple.fr", Mel}}},
      {"(contact@mairie-lyon.fr).", {{"contact@mairie-lyon.fr", Mel}}},
      {"X_Y+tri%1@SERVICE.Exemple.FR", {{"X_Y+tri%1@SERVICE.Exemple.FR", Mel}}},
      {"andré.lefèvre@société.com", {{"andré.lefèvre@société.com", Mel}}},
      {"a@b.fr@c.fr", {{"b.fr@c.fr", Mel}}},  // chaque « @ » est examiné
      // Tout domaine de lettres : la liste fixe ne vaut que pour les hôtes
      // nus (fuite fermée : ces adresses partaient en clair).
      {"x@exemple.xyz", {{"x@exemple.xyz", Mel}}},
      {"tanaka@exemple.co.jp", {{"tanaka@exemple.co.jp", Mel}}},
      {"info@musée.museum.", {{"info@musée.museum", Mel}}},
      {"x@exemple.j", {}},     // une lettre ne fait pas un domaine
      {"x@exemple", {}},       // une seule étiquette
      {"x@.fr", {}},
      {"@exemple.fr", {}},     // partie locale vide, et l'hôte suit « @ »
      {"x@exemple.", {}},
      {"x@exemple.fr2", {}},   // « fr2 » n'est pas un domaine connu
  });
}

TEST(RegexFrCourriel, AdresseDansUneUrl) {
  verifier({
      {"https://jean@intranet.exemple.fr/page", {{"jean@intranet.exemple.fr", Mel}}},
      {"https://www.exemple.fr/annuaire/jean.dupont@exemple.fr?x=1",
       {{"www.exemple.fr", Hot}, {"jean.dupont@exemple.fr", Mel}}},
      {"mailto:marie@exemple.org", {{"marie@exemple.org", Mel}}},
  });
}

TEST(RegexFrHote, NomsEtDomaines) {
  verifier({
      {"Voir www.exemple.fr/page", {{"www.exemple.fr", Hot}}},
      {"serveur.local", {{"serveur.local", Hot}}},
      {"la fin.De plus", {{"fin.De", Hot}}},
      {"exemple.fr.com", {{"exemple.fr.com", Hot}}},
      {"café-crème.bzh.fr,", {{"café-crème.bzh.fr", Hot}}},
      {"exemple.fr2", {}},
      {"exemple.fré", {}},
      {"rapport.pdf", {}},
      {"-exemple.fr", {}},
      {"exemple-.fr", {}},
      {"sous.-x.fr", {}},    // une étiquette intérieure fautive rejette tout
      {".fr", {}},
      {"a..fr", {}},
      {"exemple.online", {{"exemple.online", Hot}}},
      {"exemple.onlinex", {}},
  });
}

TEST(RegexFrIpv4, AdressesEtRefus) {
  verifier({
      {"192.168.1.254", {{"192.168.1.254", Hot}}},
      {"hôte 010.001.000.255, ok", {{"010.001.000.255", Hot}}},
      {"10.0.0.1a", {{"10.0.0.1", Hot}}},
      {"192.168.1.256", {}},
      {"300.1.1.1", {}},
      {"1.2.3", {}},
      {"1.2.3.4.5", {}},
      {"ref1.2.3.4", {}},
      {"1234.1.1.1", {}},
      {"1.2.3.4567", {}},
      {"@1.2.3.4", {}},
  });
}

TEST(RegexFrIban, FormesAccepteesEtRefusees) {
  verifier({
      {"FR18 1234 5123 4512 3456 7890 123", {{"FR18 1234 5123 4512 3456 7890 123", Ibn}}},
      {"IBAN : FR1812345123451234567890123.", {{"FR1812345123451234567890123", Ibn}}},
      {"fr18 1234 5123 4512 3456 7890 123", {{"fr18 1234 5123 4512 3456 7890 123", Ibn}}},
      {"FR18-1234-5123-4512-3456-7890-123", {{"FR18-1234-5123-4512-3456-7890-123", Ibn}}},
      {"FR76 3000 6000 0112 3456 7890 189", {{"FR76 3000 6000 0112 3456 7890 189", Ibn}}},
      {"FR18 1234 5123 4512 3456 7890 124", {}},   // clé fausse
      {"FR18  1234 5123 4512 3456 7890 123", {}},  // deux espaces
      {"FR18 1234-5123 4512 3456 7890 123", {}},   // deux séparateurs
      {"FR18 1234 5123 4512 3456 7890 1234", {}},  // suivi d'un chiffre
      {"XFR18 1234 5123 4512 3456 7890 123", {}},
      {"FR18 1234 5123 4512 3456 7890", {}},
  });
}

TEST(RegexFrSiretSiren, SommeDeLuhnEtGroupes) {
  verifier({
      {"SIREN 732 829 320", {{"732 829 320", Srn}}},
      {"732829320", {{"732829320", Srn}}},
      {"732829321", {}},
      {"73282932000074", {{"73282932000074", Srt}}},
      {"SIRET : 732 829 320 00074.", {{"732 829 320 00074", Srt}}},
      {"123 456 789 00012", {{"123 456 789 00012", Srt}}},  // groupes 3, 3, 3, 5
      {"12345678900012", {}},
      {"123 456 78900012", {}},
      {"732829320000745", {}},          // SIRET dans un nombre plus long
      {"73282932000074 5", {}},
      {"9732829320", {}},
      {"73282932000074b", {}},
      {"b73282932000074", {}},
  });
}

TEST(RegexFrSiretSiren, EtablissementsDeLaPoste) {
  // Somme des chiffres multiple de 5, somme de Luhn fausse.
  ASSERT_FALSE(luhn_valide("35600000000015"));
  verifier({
      {"La Poste, SIRET 35600000000015.", {{"35600000000015", Srt}}},
      {"356 000 000 000 24", {{"356 000 000 000 24", Srt}}},
      {"35600000000016", {}},  // somme 21
      {"35700000000015", {}},  // autre SIREN
  });
}

TEST(RegexFrNir, CleEtCorse) {
  verifier({
      {"1 84 12 2A 123 456 97", {{"1 84 12 2A 123 456 97", Nir}}},
      {"1 84 12 2B 123 456 27", {{"1 84 12 2B 123 456 27", Nir}}},
      {"1 84 12 2a 123 456 97", {{"1 84 12 2a 123 456 97", Nir}}},
      {"n° 1-85-05-78-006-084-91.", {{"1-85-05-78-006-084-91", Nir}}},
      {"185057800608491", {{"185057800608491", Nir}}},
      {"1 85 05 78 006 084 92", {}},   // clé fausse
      {"1 84 12 2A 123 456 96", {}},
      {"1 84 12 2B 123 456 97", {}},   // clé de 2A sur un 2B
      {"5 85 05 78 006 084 91", {}},   // premier chiffre hors liste
      {"1 85 05 78 006 084 911", {}},
      {"1  85 05 78 006 084 91", {}},
      {"1 85-05 78 006 084 91", {}},
      {"1 85 05 78 006 084", {}},
  });
}

TEST(RegexFrNir, ClesDeControle) {
  EXPECT_EQ(nir_corps_13("184122A12345697"), 1841219123456u);
  EXPECT_EQ(nir_corps_13("184122B12345627"), 1841218123456u);
  EXPECT_EQ(nir_corps_13("18412XA12345697"), std::nullopt);
  EXPECT_EQ(nir_corps_13("18505780060849"), std::nullopt);
  EXPECT_TRUE(luhn_valide("732829320"));
  EXPECT_FALSE(luhn_valide(""));
  EXPECT_FALSE(luhn_valide("7328 29320"));
  EXPECT_EQ(iban_mod97("FR1812345123451234567890123"), 1u);
  // Clé 76 : le reste avec « 00 » à sa place vaut 98 − 76.
  EXPECT_EQ(iban_mod97("FR7630006000011234567890189"), 1u);
  EXPECT_EQ(iban_mod97("FR0030006000011234567890189"), 22u);
}

TEST(RegexFrChevauchements, LePlusLongLEmporte) {
  verifier({
      // Le SIREN des derniers chiffres s'efface devant l'IBAN.
      {"FR93 1234 5123 45AB CD 732829320", {{"FR93 1234 5123 45AB CD 732829320", Ibn}}},
      // Le nom d'hôte de la partie locale s'efface devant l'adresse.
      {"contact.fr@exemple.fr", {{"contact.fr@exemple.fr", Mel}}},
      // Une adresse IPv4 suivie d'un domaine : l'hôte entier.
      {"1.2.3.4.fr", {{"1.2.3.4.fr", Hot}}},
  });
  // Sans l'IBAN, le SIREN serait trouvé : le cas ci-dessus a bien un chevauchement.
  EXPECT_EQ(motifs_de("CD 732829320"), (std::vector<Trouve>{{"732829320", Srn}}));

  // À longueur égale, le premier commencé ; à égalité complète, l'ordre des analyseurs.
  const std::vector<DetectionMotif> bruts = {
      {5, 9, NatureMotif::Siren}, {3, 7, NatureMotif::Hote}, {20, 24, NatureMotif::Nir},
      {20, 24, NatureMotif::Telephone}, {9, 11, NatureMotif::Iban}, {0, 3, NatureMotif::Iban}};
  EXPECT_EQ(resoudre_chevauchements(bruts),
            (std::vector<DetectionMotif>{{0, 3, NatureMotif::Iban},
                                         {3, 7, NatureMotif::Hote},
                                         {9, 11, NatureMotif::Iban},
                                         {20, 24, NatureMotif::Nir}}));
}

TEST(RegexFrPositions, ComptentLesCaracteresDuTexteAccentue) {
  const std::string texte = "Député : andré.lefèvre@assemblée.fr, tél. 06 12 34 56 78 — 01 23 45";
  const auto [motifs, tronques] = detecter(texte);
  EXPECT_EQ(motifs, (std::vector<DetectionMotif>{{9, 35, NatureMotif::Courriel}, {42, 56, NatureMotif::Telephone}}));
  EXPECT_EQ(tronques, (std::vector<CandidatTronque>{{59, 67}}));
  // Un caractère astral compte pour un.
  EXPECT_EQ(detecter("𝄞 192.168.0.1").first, (std::vector<DetectionMotif>{{2, 13, NatureMotif::Hote}}));
}

TEST(RegexFrTexte, VideOuSansIdentifiant) {
  for (const std::string t : {"", " - . - ", "....", "@@@", "Le maire a signé l'arrêté."}) {
    const auto [motifs, tronques] = detecter(t);
    EXPECT_TRUE(motifs.empty()) << t;
    EXPECT_TRUE(tronques.empty()) << t;
  }
}

TEST(RegexFrTexte, PlusieursNaturesDansUnTexte) {
  const std::string texte =
      "M. Durand (NIR 1 85 05 78 006 084 91), joignable au +33 6 12 34 56 78 ou à durand@exemple.fr, "
      "société 732 829 320, IBAN FR76 3000 6000 0112 3456 7890 189, serveur 10.0.0.12 et intranet.exemple.com.";
  EXPECT_EQ(motifs_de(texte), (std::vector<Trouve>{{"1 85 05 78 006 084 91", Nir},
                                                    {"+33 6 12 34 56 78", Tel},
                                                    {"durand@exemple.fr", Mel},
                                                    {"732 829 320", Srn},
                                                    {"FR76 3000 6000 0112 3456 7890 189", Ibn},
                                                    {"10.0.0.12", Hot},
                                                    {"intranet.exemple.com", Hot}}));
}

// Un numéro qu'une page ou une colonne étroite replie sur deux lignes se
// lit comme un seul : une fin de ligne, avec l'indentation de la ligne
// suivante, vaut un séparateur ; deux fins de ligne séparent toujours.
TEST(RegexFrReplis, UnNumeroCoupeParUneFinDeLigne) {
  verifier({
      {"Joindre le 04 78 42\n17 93 demain.", {{"04 78 42\n17 93", Tel}}},
      {"Joindre le 04 78 42\n    17 93.", {{"04 78 42\n    17 93", Tel}}},
      {"Joindre le 04 78 4\n2 17 93.", {{"04 78 4\n2 17 93", Tel}}},      // dans un groupe
      {"Joindre le 04.78.42.\n17.93.", {{"04.78.42.\n17.93", Tel}}},     // séparateur avant le repli
      {"Joindre le 04 78 42\n\n17 93.", {}},                              // deux fins de ligne
      {"IBAN FR14 2004 1010\n0505 0001 3M02 606 reçu", {{"FR14 2004 1010\n0505 0001 3M02 606", Ibn}}},
      {"IBAN FR14 2004 10\n   10 0505 0001 3M02 606", {{"FR14 2004 10\n   10 0505 0001 3M02 606", Ibn}}},
      {"IBAN FR14 2004 1010\n\n0505 0001 3M02 606", {}},
      {"SIRET 443 061 841\n00047 ici", {{"443 061 841\n00047", Srt}}},
      {"SIREN 443 061\n841 ici", {{"443 061\n841", Srn}}},
      {"NIR 2 85 07 75 112\n345 11.", {{"2 85 07 75 112\n345 11", Nir}}},
      {"NIR 2 85 07 75 1\n12 345 11.", {{"2 85 07 75 1\n12 345 11", Nir}}},
      {"NIR 2 85 07 75 112\n\n345 11.", {}},
  });
  // Un numéro entier en fin de ligne reste un numéro quand la ligne
  // suivante commence par des chiffres ; deux numéros en colonne restent
  // deux.
  verifier({
      {"Tél. 04 78 42 17 93\n12 rue Neuve", {{"04 78 42 17 93", Tel}}},
      {"04 78 42 17 93\n06 71 28 44 90", {{"04 78 42 17 93", Tel}, {"06 71 28 44 90", Tel}}},
      {"443 061 841\n732 829 320", {{"443 061 841", Srn}, {"732 829 320", Srn}}},
      {"Article 12\n34 salariés", {}},
  });
  // Un SIREN suivi à la ligne d'un code postal n'est pas pris pour un
  // SIRET sur la foi de ses groupes seuls.
  verifier({{"SIREN 732 829 320\n75008 Paris", {{"732 829 320", Srn}}}});
  EXPECT_EQ(tronques_de("Appeler le 01 23\n45 67 vite"), std::vector<std::string>{"01 23\n45 67"});
}

// Un numéro de TVA français porte un SIREN : il est pris entier, sous la
// nature SIREN (fuite fermée : « FR40123456789 » passait, le SIREN n'y
// étant pas libre devant).
TEST(RegexFrTva, NumeroDeTvaPrisEntier) {
  verifier({
      {"TVA FR 44 732 829 320.", {{"FR 44 732 829 320", Srn}}},
      {"TVA FR44732829320.", {{"FR44732829320", Srn}}},
      {"TVA FR44 732829320", {{"FR44 732829320", Srn}}},
      {"TVA FR 44 732 829\n320", {{"FR 44 732 829\n320", Srn}}},
      {"TVA FR 10 732 829 320", {{"FR 10 732 829 320", Srn}}},  // clé fausse, SIREN valide
      {"TVA FR 64 443 061 842", {}},                            // ni l'un ni l'autre
      {"TVA FR 44 732 829 3201", {}},
  });
  EXPECT_EQ(cle_tva("732829320"), "44");
  EXPECT_EQ(cle_tva("443061841"), "64");
}

TEST(RegexFrTexte, EntreesPathologiquesDonnentDesMotifsDisjoints) {
  std::string points;
  for (int i = 0; i < 2000; ++i) points += "fr.";
  const auto motifs = detecter(points).first;
  ASSERT_EQ(motifs.size(), 1u);
  EXPECT_EQ(motifs[0].debut, 0u);
  EXPECT_EQ(motifs[0].fin, points.size() - 1);
}

}  // namespace
