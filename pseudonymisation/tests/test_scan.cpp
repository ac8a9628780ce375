// Balayage résiduel d'un texte : chaque façon de trouver un reste, les
// portées, les codes, l'espèce retenue quand une portée est trouvée
// plusieurs fois, les substituts et les hôtes laissés passer.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hotes.hpp"
#include "regex_fr.hpp"
#include "scan.hpp"
#include "unicode.hpp"

namespace h = pseudonymisation::hotes;
namespace m = pseudonymisation::modele;
namespace r = pseudonymisation::regex_fr;
namespace s = pseudonymisation::scan;
namespace u = pseudonymisation::unicode;

namespace {

using Textes = std::vector<std::string>;

m::EntreeCorrespondance entree(std::string code, m::CategorieCorrespondance categorie, Textes formes,
                               Textes douteuses = {}, std::optional<m::Zozudanyme> pseudonyme = std::nullopt) {
  m::EntreeCorrespondance e;
  e.code = std::move(code);
  e.categorie = categorie;
  e.formes_reelles = std::move(formes);
  e.formes_douteuses = std::move(douteuses);
  e.pseudonyme = std::move(pseudonyme);
  return e;
}

// Persons and organisations get separate builders because the category changes the result: the
// person Jean Dupont is also searched as the isolated words Jean and Dupont, while the
// organisation Jean Pierre gives no isolated word.
m::EntreeCorrespondance personne(std::string code, Textes formes, Textes douteuses = {}) {
  return entree(std::move(code), m::CategorieCorrespondance::Personne, std::move(formes), std::move(douteuses));
}

m::EntreeCorrespondance organisation(std::string code, Textes formes) {
  return entree(std::move(code), m::CategorieCorrespondance::Organisation, std::move(formes));
}

m::TableCorrespondance table_de(std::vector<m::EntreeCorrespondance> entrees) {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.entrees = std::move(entrees);
  return t;
}

// « surface|espèce|origine et compte|codes », suivi de « |douteux » : une
// ligne lisible par constat.
std::string decrire(std::u32string_view caracteres, const s::ConstatScan& c) {
  std::string d = s::lire_occurrence(caracteres, c).first;
  d += '|';
  d += s::libelle_type_constat(c.type_constat);
  if (c.variante) {
    d += '|';
    d += s::libelle_origine(c.variante);
    // A variant without a count prints 9999, which no expected line contains, so the missing count
    // shows up as a failed comparison. The branch below does the same for a count without its
    // variant.
    d += ' ' + std::to_string(c.nb_caracteres.value_or(9999));
  } else if (c.nb_caracteres) {
    d += "|compte sans variante";
  }
  d += '|';
  for (std::size_t i = 0; i < c.codes.size(); ++i) d += (i ? " " : "") + c.codes[i];
  if (c.douteuse) d += "|douteux";
  return d;
}

// Goes from table to readable lines: index built, text scanned, findings rendered by decrire. A
// null hotes is passed on as it is.
Textes balayer(const m::TableCorrespondance& table, std::string_view texte,
               const h::DecisionsHotes* hotes = nullptr) {
  const s::IndexScan index = s::IndexScan::depuis_table(table);
  const std::vector<s::ConstatScan> constats = index.scanner_avec_hotes(texte, hotes);
  // Positions in a finding count Unicode scalars, not UTF-8 bytes, so the text is decoded before
  // it is cut. In « dans l'Hérault » a byte offset would be one too high after the é.
  const std::u32string caracteres = u::decoder_valide(texte);
  Textes v;
  for (std::size_t i = 0; i < constats.size(); ++i) {
    if (i > 0) {
      // Pairs compare by start, then by end. In « Vu Jean Dupont hier. », Jean at 3 to 7 comes
      // before Jean Dupont at 3 to 14, and Dupont at 8 to 14 comes last. The strict comparison
      // also refuses two findings with the same span, which the scan has to merge into one.
      const auto avant = std::pair(constats[i - 1].debut, constats[i - 1].fin);
      EXPECT_LT(avant, std::pair(constats[i].debut, constats[i].fin)) << "portées triées et distinctes";
    }
    v.push_back(decrire(caracteres, constats[i]));
  }
  return v;
}

struct Cas {
  const char* nom;
  m::TableCorrespondance table;
  std::string texte;
  Textes attendu;
};

void verifier(const std::vector<Cas>& cas, const h::DecisionsHotes* hotes = nullptr) {
  for (const Cas& c : cas) EXPECT_EQ(balayer(c.table, c.texte, hotes), c.attendu) << c.nom << " : " << c.texte;
}

}  // namespace

// Each case lists all its findings, so an extra one fails as much as a missing one. Several
// searches work side by side: complete words, words contained in a token, and a folded text
// without accents, case or punctuation. The last is what finds D.u.p.o.n.t.
TEST(ScannerAvecHotes, ChaqueFaconDeTrouverUnReste) {
  // Two words are needed to show the limit of the plural rule: Jeans matches the isolated word
  // Jean with a count of 4, but Jeans Dupont does not complete the form Jean Dupont.
  const auto jean_dupont = table_de({personne("P1", {"Jean Dupont"})});
  // One word can give two spans. Durands holds the fold durand on its first six letters and
  // matches Durand as a plural on all seven, so both are expected. In abababa the fold ababa fits
  // at 0 and at 2; the second overlaps the first and is dropped, leaving 0 to 5 and the containing
  // token 0 to 7. A three-letter word such as Luc must start or end a token, which admits Lucas
  // and leaves out Paluche; Marc, with four, is found inside Demarcq.
  verifier({
      {"texte vide", jean_dupont, "", {}},
      {"ni mot ni chiffre", jean_dupont, " ,;! — « » ", {}},
      {"forme entière et ses mots isolés",
       jean_dupont,
       "Vu Jean Dupont hier.",
       {"Jean|forme complète|jeton de personne isolé 4|P1", "Jean Dupont|forme complète|forme entière 11|P1",
        "Dupont|forme complète|jeton de personne isolé 6|P1"}},
      {"le mot raccourci n'achève pas une suite",
       jean_dupont,
       "Jeans Dupont",
       {"Jeans|forme complète|jeton de personne isolé 4|P1", "Dupont|forme complète|jeton de personne isolé 6|P1"}},
      {"pluriel d'une forme d'un mot ; le repli garde sa propre portée",
       table_de({personne("P2", {"Durand"})}),
       "les Durands",
       {"Durand|sous-chaîne brute|P2", "Durands|forme complète|forme entière 6|P2"}},
      {"pluriel en x",
       table_de({organisation("O1", {"Bureau"})}),
       "deux BUREAUX",
       {"BUREAU|sous-chaîne brute|O1", "BUREAUX|forme complète|forme entière 6|O1"}},
      {"« Ds » n'est pas raccourci",
       table_de({personne("P9", {"D"})}),
       "Ds et D.",
       {"D|forme complète|forme entière 1|P9"}},
      {"trait d'union : deux mots sur la portée du jeton",
       table_de({organisation("O1", {"Jean Pierre"})}),
       "Jean-Pierre",
       {"Jean-Pierre|forme complète|forme entière 11|O1"}},
      {"élision : mots normalisés, soudure sans apostrophe",
       table_de({organisation("O1", {"Hérault"})}),
       "dans l'Hérault",
       {"l'Hérault|forme complète|forme entière 7|O1", "Hérault|sous-chaîne brute|O1"}},
      {"mot de trois caractères : entier, en tête ou en queue seulement",
       table_de({personne("P1", {"Luc"})}),
       "Lucas, Saint-Luc, Paluche, Luc",
       {"Lucas|jeton contenant|P1", "Saint-Luc|forme complète|forme entière 3|P1",
        "Luc|forme complète|forme entière 3|P1"}},
      {"mot de quatre caractères : n'importe où",
       table_de({personne("P2", {"Marc"})}),
       "chez Demarcq",
       {"Demarcq|jeton contenant|P2"}},
      // Un mot du lexique, en minuscules ou avec une capitale initiale, ne
      // vaut pas reste pour le mot indexé qu'il contient sans l'être ; le
      // mot indexé lui-même, un nom collé, les capitales le valent toujours.
      {"mot du lexique qui contient un mot indexé",
       table_de({personne("P1", {"Jean Pelle"}), personne("P2", {"Thi Lan Tran"}), personne("P3", {"Marc"})}),
       "Je vous rappelle l'ancienne adresse. Rappelle-moi la démarche.",
       {}},
      {"des mots du lexique séparés de blancs, en minuscules après le premier",
       table_de({personne("P1", {"Éva Lemaire"}), personne("P2", {"Jean Dupont"})}),
       "selon le maire ; Le maire dit. Au bout du\npont.",
       {}},
      {"des mots du lexique à capitales ou que la ponctuation coupe",
       table_de({personne("P1", {"Éva Lemaire"}), personne("P2", {"Jean Dupont"})}),
       "selon Le Maire, le Maire, le.maire, du, pont",
       {"Le Maire|sous-chaîne brute|P1", "le Maire|sous-chaîne brute|P1", "le.maire|sous-chaîne brute|P1",
        "du, pont|sous-chaîne brute|P2"}},
      {"le mot indexé, un nom collé, des capitales",
       table_de({personne("P1", {"Jean Pelle"}), personne("P2", {"Jean Dupont"})}),
       "une pelle, RAPPELLE, DupontJean",
       {"pelle|forme complète|jeton de personne isolé 5|P1", "RAPPELLE|jeton contenant|P1",
        "PELLE|sous-chaîne brute|P1", "Dupont|sous-chaîne brute|P2", "DupontJean|jeton contenant|P1 P2"}},
      {"coupé par la ponctuation",
       table_de({personne("P1", {"Dupont"})}),
       "D.u.p.o.n.t",
       {"D.u.p.o.n.t|sous-chaîne brute|P1"}},
      {"coupé par un trait d'union",
       table_de({personne("P1", {"Dupont"})}),
       "Du-Pont",
       {"Du-Pont|jeton contenant|P1"}},
      {"casse quelconque",
       table_de({personne("P1", {"Dupont"})}),
       "dUpOnT",
       {"dUpOnT|forme complète|forme entière 6|P1"}},
      {"une portée trouvée deux fois : forme complète, codes réunis",
       table_de({organisation("O1", {"Fransoise"}), organisation("O2", {"Francoise"})}),
       "Françoise",
       {"Françoise|forme complète|forme entière 9|O1 O2"}},
      {"deux occurrences repliées séparées",
       table_de({organisation("O1", {"Ababa"})}),
       "Ababa, puis ababa.",
       {"Ababa|forme complète|forme entière 5|O1", "ababa|forme complète|forme entière 5|O1"}},
      {"occurrences repliées chevauchantes : la première seule",
       table_de({organisation("O1", {"Ababa"})}),
       "abababa",
       {"ababa|sous-chaîne brute|O1", "abababa|jeton contenant|O1"}},
      {"forme douteuse",
       table_de({personne("P1", {"Martin"}, {"Martin"})}),
       "Martin",
       {"Martin|forme complète|forme entière 6|P1|douteux"}},
      {"téléphone qui est aussi une forme réelle",
       table_de({personne("P1", {"06 12 34 56 78"})}),
       "Tél. 06 12 34 56 78.",
       {"06 12 34 56 78|forme complète|forme entière 14|P1 tel"}},
      {"table vide : identifiants directs seulement",
       table_de({}),
       "Jean Dupont, 01 23 45 67 89",
       {"01 23 45 67 89|téléphone (regex)|tel"}},
  });
}

TEST(ScannerAvecHotes, LesPseudonymesNeSontJamaisRapportes) {
  const auto table = table_de({
      entree("P1", m::CategorieCorrespondance::Personne, {"Jean Dupont", "Dupont"}, {},
             m::Zozudanyme{m::Zozudanyme::Personne{"Camille", "Le Gall"}}),
      entree("O1", m::CategorieCorrespondance::Organisation, {"Vinci Énergies"}, {},
             m::Zozudanyme{m::Zozudanyme::Organisation{"Keravel", "Conseil"}}),
  });
  EXPECT_EQ(balayer(table, "Camille Le Gall a écrit à Keravel Conseil ; Mme Le Gall signe."), Textes{});
  // Un hôte au nom d'un pseudonyme soudé passe, pas un autre.
  EXPECT_EQ(balayer(table, "voir keravel.fr et camillelegall.com, puis www.Keravel-Conseil.fr"),
            Textes{"www.Keravel-Conseil.fr|site (regex)|site"});
}

// Substitutes are recognised from the text itself, since the table given to the scan is empty and
// nothing passes it the set utilises.
TEST(ScannerAvecHotes, SubstitutsDuProgrammeJamaisRapportes) {
  r::SubstitutsUtilises utilises;
  const std::string telephone = r::substituer_telephone("01 23 45 67 89", 42, utilises).value();
  const std::string iban = r::substituer_iban("FR76 3000 6000 0112 3456 7890 189", 42, utilises).value();
  const std::string courriel = r::courriel_substitut("camille le gall");
  const std::string hote = r::hote_substitut("camille le gall", "www.dupont.fr");
  const std::string texte = "Tél. " + telephone + ", IBAN " + iban + ", " + courriel + ", " + hote + ".";
  EXPECT_EQ(balayer(table_de({}), texte), Textes{}) << texte;
  // The control side: ordinary identifiers with the same empty table are reported, so the silence
  // above does not come from patterns that fail to match. One number gives one finding: 732 829
  // 320 00074 is a SIRET only, though its first nine digits are the SIREN that comes next.
  EXPECT_EQ(balayer(table_de({}), "IBAN FR76 3000 6000 0112 3456 7890 189 et jean.dupont@gmail.com ; SIRET 732 829 "
                                  "320 00074, SIREN 732 829 320, NIR 1 84 12 2A 123 456 97."),
            (Textes{"FR76 3000 6000 0112 3456 7890 189|IBAN (regex)|iban", "jean.dupont@gmail.com|e-mail (regex)|mail",
                    "732 829 320 00074|SIRET (regex)|siret", "732 829 320|SIREN (regex)|siren",
                    "1 84 12 2A 123 456 97|NIR (regex)|nir"}));
  const std::string siret = r::substituer_siret_ou_siren("732 829 320 00074", 42, utilises).value();
  const std::string nir = r::substituer_nir("1 84 12 2A 123 456 97", 42, utilises).value();
  EXPECT_EQ(balayer(table_de({}), "SIRET " + siret + ", NIR " + nir), Textes{}) << siret << " " << nir;
}

// Un substitut replié à une frontière de ses groupes, comme une page ou une
// colonne étroite le coupe : sa fin, en tête de ligne, se lisait parfois
// comme un numéro (« 0 00 79⏎03 804 239 07 », la fin d'un NIR fictif, est
// un téléphone) et bloquait la pièce pour de bon. Un vrai numéro en tête de
// ligne, après des chiffres qui ne font pas un substitut, reste rapporté.
TEST(ScannerAvecHotes, SubstitutReplieJamaisRapporte) {
  r::SubstitutsUtilises utilises;
  const std::vector<std::pair<std::string, r::NatureMotif>> substituts = {
      {"0 00 79 03 804 239 07", r::NatureMotif::Nir},  // celui du banc de bout en bout
      {r::substituer_nir("1 44 10 83 686 902 33", 7, utilises).value(), r::NatureMotif::Nir},
      {r::substituer_siret_ou_siren("732 829 320 00074", 7, utilises).value(), r::NatureMotif::Siret},
      {r::substituer_iban("FR76 3000 6000 0112 3456 7890 189", 7, utilises).value(), r::NatureMotif::Iban},
  };
  for (const auto& [substitut, nature] : substituts) {
    // Checked first, because the literal must count as a substitute in one piece. If it did not,
    // the failures below would point to the folding instead of to the recognition.
    ASSERT_TRUE(r::est_substitut(substitut, nature)) << substitut;
    // Replaces one space at a time, starting each search just after the previous hit. The first
    // substitute has seven groups, hence six spaces, and with three kinds of fold it gives 18
    // texts.
    for (std::size_t espace = substitut.find(' '); espace != std::string::npos; espace = substitut.find(' ', espace + 1)) {
      for (const char* repli : {"\n", "\n   ", "\r\n"}) {
        const std::string texte = "sécurité sociale " + substitut.substr(0, espace) + repli + substitut.substr(espace + 1) + ". Fin";
        EXPECT_EQ(balayer(table_de({}), texte), Textes{}) << texte;
      }
    }
  }
  // The digits before the line break do not complete a substitute here, so the numbers at the
  // start of the next line must be reported. Ignoring whatever follows digits and a line break
  // would lose them.
  EXPECT_EQ(balayer(table_de({}), "réf. 0 00 79\n04 78 42 17 93, puis 12 34\n06 12 34 56 78."),
            (Textes{"04 78 42 17 93|téléphone (regex)|tel", "06 12 34 56 78|téléphone (regex)|tel"}));
  // Same digits as the first substitute, but with an empty line between the two parts. The join
  // does not cross it, and 03 804 239 07 is read as a telephone number.
  EXPECT_EQ(balayer(table_de({}), "0 00 79\n\n03 804 239 07."), (Textes{"03 804 239 07|téléphone (regex)|tel"}));
}

TEST(ScannerAvecHotes, HotesGardesParLOperateur) {
  const auto table = table_de({personne("P1", {"Dupont"})});
  const std::string texte = "Voir dupont-avocats.fr ou exemple.com ; M. Dupont.";
  // Without a decision, dupont-avocats.fr yields three spans from the same start: the fold dupont
  // from 5 to 11, the token up to 19, the host up to 22. This is why keeping a host has to silence
  // more than the host finding.
  const Textes sans_decisions = {
      "dupont|sous-chaîne brute|P1",
      "dupont-avocats|forme complète|forme entière 6|P1",
      "dupont-avocats.fr|site (regex)|site",
      "exemple.com|site (regex)|site",
      "Dupont|forme complète|forme entière 6|P1",
  };
  EXPECT_EQ(balayer(table, texte), sans_decisions);
  const h::DecisionsHotes vides = h::DecisionsHotes::vide();
  EXPECT_EQ(balayer(table, texte, &vides), sans_decisions);

  // L'hôte gardé n'est pas rapporté, ni rien de ce qu'il contient ; un hôte
  // seulement à remplacer l'est toujours.
  const h::DecisionsHotes decisions = h::DecisionsHotes::depuis({"WWW.Dupont-Avocats.fr"}, {"exemple.com"});
  EXPECT_EQ(balayer(table, texte, &decisions),
            (Textes{"exemple.com|site (regex)|site", "Dupont|forme complète|forme entière 6|P1"}));
}

// Un hôte ou une adresse que la source ne porte pas vient de la
// substitution (un hôte refait d'un faux nom) : le balayage ne le rapporte
// pas, et le lot ne bloque pas la source sur ce que le programme a écrit.
// Ce que la source porte, quelle qu'en soit la casse, reste rapporté, et
// rien d'autre n'est touché.
TEST(RetirerMotifsEcrits, SeulsLesMotifsQueLaSourceNePortePasPartent) {
  const auto table = table_de({personne("P1", {"Dupont"})});
  const struct {
    const char* texte;
    const char* source;
    Textes attendu;
  } cas[] = {
      {"Voir www.partenaires.fr et www.banque-morvan.fr.", "Voir WWW.Banque-Morvan.FR et le site.",
       {"www.banque-morvan.fr|site (regex)|site"}},
      {"Écrire à accueil@novalie.fr ou Contact@Morvan.fr.", "Écrire à contact@morvan.fr ou au siège.",
       {"Contact@Morvan.fr|e-mail (regex)|mail"}},
      {"Appeler le 06 12 34 56 78, M. Dupont.", "rien de tout cela",
       {"06 12 34 56 78|téléphone (regex)|tel", "Dupont|forme complète|forme entière 6|P1"}},
      {"Voir 192.168.1.20 et 10.0.0.1.", "Voir 192.168.1.20.", {"192.168.1.20|site (regex)|site"}},
  };
  for (const auto& c : cas) {
    const s::IndexScan index = s::IndexScan::depuis_table(table);
    std::vector<s::ConstatScan> constats = index.scanner_avec_hotes(c.texte);
    // Edits the list in place, between the scan and the description, which is why balayer is not
    // used. It needs the scanned text to read what a span covers, and the source to look that up.
    s::retirer_motifs_ecrits(constats, c.texte, c.source);
    const std::u32string caracteres = u::decoder_valide(c.texte);
    Textes v;
    for (const auto& k : constats) v.push_back(decrire(caracteres, k));
    EXPECT_EQ(v, c.attendu) << c.texte;
  }
}

TEST(LireOccurrence, BornesRameneesAuTexte) {
  const std::u32string texte = U"Première phrase. Voici Dupont ici";
  s::ConstatScan c;
  // Dupont occupies positions 23 to 29, end excluded, counted in characters: the accented letter
  // in Première takes one place. The second value returned begins after the full stop, at Voici.
  c.debut = 23;
  c.fin = 29;
  EXPECT_EQ(s::lire_occurrence(texte, c), (std::pair<std::string, std::string>{"Dupont", "Voici Dupont ici"}));
  // The end is brought back to the text length, 33, which leaves Dupont ici.
  c.fin = 500;
  EXPECT_EQ(s::lire_occurrence(texte, c).first, "Dupont ici");
  c.debut = 400;
  EXPECT_EQ(s::lire_occurrence(texte, c).first, "");
  c.debut = 10;
  c.fin = 5;  // constat mal formé : rien plutôt qu'une lecture hors bornes
  EXPECT_EQ(s::lire_occurrence(texte, c).first, "");
}

// These words reach the expected lines of the tests above through decrire, so a changed label
// breaks them as well.
TEST(Libelles, TablesFixes) {
  EXPECT_EQ(s::libelle_type_constat(s::type_motif(r::NatureMotif::Telephone)), "téléphone (regex)");
  EXPECT_EQ(s::libelle_type_constat(s::type_motif(r::NatureMotif::Nir)), "NIR (regex)");
  EXPECT_EQ(s::libelle_type_constat(s::TypeConstat::SousChaineBrute), "sous-chaîne brute");
  EXPECT_EQ(s::libelle_origine(std::nullopt), "variante non renseignée");
  EXPECT_EQ(s::libelle_origine(s::VarianteIndexee::JetonDePersonne), "jeton de personne isolé");
  EXPECT_TRUE(s::est_motif(s::TypeConstat::MotifTelephone));
  EXPECT_FALSE(s::est_motif(s::TypeConstat::SousChaineBrute));
}
