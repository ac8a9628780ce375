/*
 * Pins down how French phone numbers, NIR, IBAN, SIREN/SIRET, emails and host names are replaced
 * by fictitious ones that keep the layout of the original text. A surface is reduced to a
 * canonical form, a substitute is drawn from the seed, and the result is written back into the
 * surface's own separators. Two kinds of state are exercised: a bare set of substitutes already
 * given, which forces a new one on each call, and a TirageSubstituts, which also maps each real
 * value to its substitute so that repeats are stable. Recognition is tested alongside, since each
 * substitute must be told apart from a real identifier when text is scanned again.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "regex_fr.hpp"
#include "unicode.hpp"

namespace {

using namespace pseudonymisation::regex_fr;
using pseudonymisation::Erreur;
using pseudonymisation::Resultat;
namespace u = pseudonymisation::unicode;

// The frozen literals below depend on this seed: changing it means recomputing them all.
constexpr std::uint64_t kGraine = 0x0123456789abcdefULL;

// Valeurs figées : le même tirage doit redonner les mêmes substituts quand
// les paires de restitution sont recalculées, d'une version à l'autre.
TEST(RegexFrSubstituts, TiragesFiges) {
  // Separate sets keep one nature from influencing another; siren alone receives two draws, one of
  // nine digits and one of fourteen.
  SubstitutsUtilises tel, nir, iban, siren;
  // The second digit, 1, selects the range 019900 and only the last four digits, 4180, are drawn.
  EXPECT_EQ(substituer_telephone("01 23 45 67 89", kGraine, tel), "01 99 00 41 80");
  // The last two digits are the NIR key, 97 minus the first thirteen digits modulo 97: 3950670185
  // leaves 59, and 97 - 59 = 38. The letter of 2A gives way to a digit.
  EXPECT_EQ(substituer_nir("1 84 12 2A 123 456 97", kGraine, nir), "0 00 39 50 670 185 38");
  EXPECT_EQ(substituer_iban("FR18 1234 5123 4512 3456 7890 123", kGraine, iban), "FR79 0000 0729 0946 4366 8507 550");
  // The result satisfies the Luhn sum: 9+7+7+4+1+2 = 30, a multiple of 10.
  EXPECT_EQ(substituer_siret_ou_siren("732 829 320", kGraine, siren), "000 112 789");
  EXPECT_EQ(substituer_siret_ou_siren("732 829 320 00074", kGraine, siren), "000 001 939 89886");
  // L'ensemble reçoit la forme compacte.
  EXPECT_EQ(tel, (SubstitutsUtilises{"0199004180"}));
  EXPECT_EQ(nir, (SubstitutsUtilises{"000395067018538"}));
  EXPECT_EQ(iban, (SubstitutsUtilises{"FR7900000729094643668507550"}));
  // Nine-digit and fourteen-digit substitutes live side by side in the same set, without their
  // spaces.
  EXPECT_EQ(siren, (SubstitutsUtilises{"000112789", "00000193989886"}));
}

TEST(RegexFrSubstituts, TelephoneGardeSaMiseEnPage) {
  struct Cas {
    std::string surface;
    std::string attendu;
  };
  // The country prefix, the optional (0) and the separators must come out unchanged; only the
  // national digits are rewritten.
  const Cas cas[] = {
      {"01 23 45 67 89", "01 99 00 41 80"},
      {"01.23.45.67.89", "01.99.00.41.80"},
      {"+33 1 23 45 67 89", "+33 1 99 00 41 80"},
      {"+33 (0)1 23 45 67 89", "+33 (0)1 99 00 41 80"},
      {"0033 1 23 45 67 89", "0033 1 99 00 41 80"},
      {"0123456789", "0199004180"},
  };
  for (const auto& c : cas) {
    // A set kept across the loop would make the second spelling collide with the first and receive
    // 4181 instead of 4180.
    SubstitutsUtilises utilises;  // même clé 0123456789 : mêmes quatre chiffres
    EXPECT_EQ(substituer_telephone(c.surface, kGraine, utilises), c.attendu) << c.surface;
  }
}

TEST(RegexFrSubstituts, TrancheFictionSelonLeDeuxiemeChiffre) {
  struct Cas {
    std::string surface;
    std::string prefixe;
  };
  // Digits 6 and 7 share one range, as do 8 and 9. The lone "0" has no second digit and falls back
  // to 063998 instead of failing.
  const Cas cas[] = {
      {"01 11 11 11 11", "019900"}, {"02 11 11 11 11", "026191"}, {"03 11 11 11 11", "035301"},
      {"04 11 11 11 11", "046571"}, {"05 11 11 11 11", "053649"}, {"06 11 11 11 11", "063998"},
      {"07 11 11 11 11", "063998"}, {"08 11 11 11 11", "097475"}, {"09 11 11 11 11", "097475"},
      {"0", "063998"},
  };
  for (const auto& c : cas) {
    SubstitutsUtilises utilises;
    ASSERT_TRUE(substituer_telephone(c.surface, 7, utilises).has_value());
    // The set is read rather than the returned text because it holds the compact form, so the
    // prefix compares without regard to spacing.
    ASSERT_EQ(utilises.size(), 1u);
    EXPECT_TRUE(utilises.begin()->starts_with(c.prefixe)) << c.surface << " → " << *utilises.begin();
  }
}

TEST(RegexFrSubstituts, UnSubstitutDejaDonneNEstJamaisRendu) {
  // A bare set remembers substitutes but not the values they stand for, so the same number asked
  // twice counts as a collision. Here the draw moves from 4180 to the next free ending, 4181.
  SubstitutsUtilises tel;
  EXPECT_EQ(substituer_telephone("01 23 45 67 89", kGraine, tel), "01 99 00 41 80");
  EXPECT_EQ(substituer_telephone("01 23 45 67 89", kGraine, tel), "01 99 00 41 81");

  struct Nature {
    std::string surface;
    // This pointer type picks the overload taking the bare set, not the one taking a
    // TirageSubstituts, which would return the same substitute 200 times.
    Resultat<std::string> (*substituer)(std::string_view, std::uint64_t, SubstitutsUtilises&);
    NatureMotif nature;
  };
  const Nature natures[] = {
      {"1 84 12 2A 123 456 97", substituer_nir, NatureMotif::Nir},
      {"FR18 1234 5123 4512 3456 7890 123", substituer_iban, NatureMotif::Iban},
      {"732 829 320", substituer_siret_ou_siren, NatureMotif::Siren},
      {"732 829 320 00074", substituer_siret_ou_siren, NatureMotif::Siret},
  };
  for (const auto& n : natures) {
    SubstitutsUtilises utilises;
    std::set<std::string> rendus;
    // Seed and surface never change, so every pass after the first has to get round the
    // substitutes already recorded, and what it finds must still carry valid check digits.
    for (int k = 0; k < 200; ++k) {
      const auto s = n.substituer(n.surface, kGraine, utilises);
      ASSERT_TRUE(s.has_value()) << n.surface;
      EXPECT_TRUE(est_substitut(*s, n.nature)) << *s;
      EXPECT_TRUE(rendus.insert(*s).second) << "rendu deux fois : " << *s;
    }
    // A size of 200 shows that each call recorded exactly one new entry.
    EXPECT_EQ(utilises.size(), 200u);
  }
}

TEST(RegexFrSubstituts, EspaceTelephoneEpuise) {
  SubstitutsUtilises plein;
  // Fills the whole 019900 range, padding to four digits: n = 42 gives "019900" + "00" + "42".
  // With all 10000 endings taken, no draw can succeed.
  for (int n = 0; n < 10000; ++n) plein.insert("019900" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n));
  const auto avant = plein;
  const auto r = substituer_telephone("01 23 45 67 89", kGraine, plein);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), Erreur::tirage_impossible("espace des substituts téléphone épuisé pour cette tranche fiction"));
  // A refused draw must leave the set as it was, so the caller can go on using it for other
  // ranges.
  EXPECT_EQ(plein, avant);
  // Une autre tranche reste libre.
  EXPECT_TRUE(substituer_telephone("06 12 34 56 78", kGraine, plein).has_value());
}

TEST(RegexFrSubstituts, SurfacesDeLongueurInvalide) {
  SubstitutsUtilises utilises;
  // One key digit is missing: 1+2+2+2+3+3+1 = 14 characters once the spaces are dropped.
  const auto nir = substituer_nir("1 84 12 2A 123 456 9", kGraine, utilises);
  ASSERT_FALSE(nir.has_value());
  EXPECT_EQ(nir.error(), Erreur::donnee_invalide("surface NIR de longueur 14, attendu 15"));
  // A phone number has ten digits, which fits neither SIREN nor SIRET; the length is counted
  // without spaces.
  const auto siret = substituer_siret_ou_siren("01 23 45 67 89", kGraine, utilises);
  ASSERT_FALSE(siret.has_value());
  EXPECT_EQ(siret.error(), Erreur::donnee_invalide("surface SIRET/SIREN de longueur 10, attendu 9 ou 14"));
  // Lengths are refused without recording anything.
  EXPECT_TRUE(utilises.empty());
}

TEST(RegexFrSubstituts, NirEtIbanGardentLeursGroupes) {
  SubstitutsUtilises utilises;
  const auto nir = substituer_nir("1 84 12 2A 123 456 97", 99, utilises);
  ASSERT_TRUE(nir.has_value());
  // Substitute NIRs open with 000, which is visible here through the original grouping.
  EXPECT_TRUE(nir->starts_with("0 00 "));
  EXPECT_EQ(nir->size(), std::string("1 84 12 2A 123 456 97").size());
  EXPECT_TRUE(est_substitut(*nir, NatureMotif::Nir));
  EXPECT_FALSE(est_substitut("1 84 12 2A 123 456 97", NatureMotif::Nir));

  // Lower case and hyphens test that the layout is copied from the surface, not rebuilt in the
  // usual groups of four separated by spaces.
  const auto iban = substituer_iban("fr18-1234-5123-4512-3456-7890-123", 99, utilises);
  ASSERT_TRUE(iban.has_value());
  EXPECT_TRUE(iban->starts_with("fr")) << *iban;  // minuscules gardées
  // The slice starts after "fr" and the two key digits and covers the first five digits of the
  // bank code, all zero, with the hyphens around them.
  EXPECT_EQ(iban->substr(4, 7), "-0000-0");
  // A valid IBAN leaves a remainder of 1 modulo 97. The canonical form comes first because it
  // drops the hyphens and raises the letters to upper case.
  EXPECT_EQ(iban_mod97(iban_canonique(*iban)), 1u);
}

TEST(RegexFrSubstituts, CourrielEtHote) {
  // Outer spaces are trimmed and the inner one becomes a dot.
  EXPECT_EQ(courriel_substitut("  jean dupont "), "jean.dupont@example.org");
  struct Cas {
    std::string etiquette;
    std::string surface;
    std::string attendu;
  };
  const Cas cas[] = {
      {"acme conseil", "intranet.acme.fr", "acme-conseil.example.net"},
      {"acme conseil", "WWW.Acme.fr", "www.acme-conseil.example.net"},
      {"acme conseil", "wwwacme.fr", "acme-conseil.example.net"},
      {"saint.jean d'arc", "x.fr", "saint-jean-d'arc.example.net"},
      {" -jean- ", "x.fr", "jean.example.net"},
      {".", "x.fr", "site.example.net"},
      {"- -", "www.x.fr", "www.site.example.net"},
      {"", "x.fr", "site.example.net"},
  };
  for (const auto& c : cas) EXPECT_EQ(hote_substitut(c.etiquette, c.surface), c.attendu) << c.etiquette;
}

TEST(RegexFrFormes, Canoniques) {
  // The prefix +33 or 0033, with or without (0), turns into a single national 0, so every spelling
  // of a number shares one key.
  EXPECT_EQ(chiffres_nationaux("+33 (0)1 23 45 67 89"), "0123456789");
  // Without + or 00 in front, 33 is kept as ordinary digits.
  EXPECT_EQ(chiffres_nationaux("33 12 34"), "331234");
  EXPECT_EQ(chiffres_nationaux("0033 6 12 34 56 78"), "0612345678");
  // Leading blanks, including a no-break space, must not hide the + sign.
  EXPECT_EQ(chiffres_nationaux(" \u00a0+33 6 12"), "0612");
  EXPECT_EQ(chiffres_nationaux("01.23.45.67.89"), "0123456789");
  EXPECT_EQ(hote_canonique("WWW.EXEMPLE.FR"), "exemple.fr");
  EXPECT_EQ(hote_canonique("www."), "");
  EXPECT_EQ(hote_canonique("www"), "www");
  EXPECT_EQ(hote_canonique("Www.www.Café.fr"), "www.café.fr");
  EXPECT_EQ(hote_canonique("ÉCOLE.FR"), "école.fr");
  EXPECT_EQ(iban_canonique("fr18 1234-5123"), "FR1812345123");
  EXPECT_EQ(nir_canonique("1 84 12 2a 123 456 97"), "184122A12345697");

  // Each nature goes to its own rule: phone numbers become national, emails and hosts lower case,
  // IBAN and NIR letters upper case, and SIREN and SIRET keep digits only.
  EXPECT_EQ(forme_canonique("+33 1 23 45 67 89", NatureMotif::Telephone), "0123456789");
  EXPECT_EQ(forme_canonique("Jean.Dupont@Exemple.FR", NatureMotif::Courriel), "jean.dupont@exemple.fr");
  EXPECT_EQ(forme_canonique("WWW.Exemple.fr", NatureMotif::Hote), "exemple.fr");
  EXPECT_EQ(forme_canonique("fr76 3000", NatureMotif::Iban), "FR763000");
  EXPECT_EQ(forme_canonique("732 829 320 00074", NatureMotif::Siret), "73282932000074");
  EXPECT_EQ(forme_canonique("732.829.320", NatureMotif::Siren), "732829320");
  EXPECT_EQ(forme_canonique("1-84-12-2b-123-456-27", NatureMotif::Nir), "184122B12345627");
}

// Trouvé par le fuzzing : « (0) » puis le 0 national. La détection lit un
// seul 0 ; la forme canonique aussi, si bien que le numéro garde sa clé et
// que son substitut est reconnu (le balayage ne le prend pas pour un vrai).
TEST(RegexFrFormes, ZeroEntreParenthesesPuisZeroNational) {
  // The real number already lies in the fictitious 063998 range, so a canonical form with one zero
  // too many would no longer be recognised there.
  const std::string surface = "+33(0)0639984334";
  const auto motifs = detecter(surface).first;
  ASSERT_EQ(motifs.size(), 1u);
  EXPECT_EQ(motifs[0].nature, NatureMotif::Telephone);
  EXPECT_EQ(chiffres_nationaux(surface), "0639984334");
  EXPECT_EQ(chiffres_nationaux("0033 (0)06 39 98 43 34"), "0639984334");
  // The same TirageSubstituts serves both calls, which is what lets the second spelling find the
  // first one's substitute; the final check rebuilds it from the last four digits.
  TirageSubstituts tirage;
  const auto s = substituer_telephone(surface, kGraine, tirage);
  ASSERT_TRUE(s.has_value());
  EXPECT_TRUE(est_substitut(*s, NatureMotif::Telephone)) << *s;
  // Même numéro sous une autre graphie : même substitut.
  EXPECT_EQ(substituer_telephone("06 39 98 43 34", kGraine, tirage).value(),
            "06 39 98 " + s->substr(s->size() - 4, 2) + " " + s->substr(s->size() - 2));
}

// Trouvé par le fuzzing : un SIREN en quatre groupes pointés. Son substitut
// se lit comme une adresse IPv4, qui doit être reconnue comme substitut ;
// une vraie adresse, un autre SIREN ou un nom d'hôte ne le sont pas.
TEST(RegexFrFormes, SubstitutDeSirenEnFormeDAdresse) {
  SubstitutsUtilises utilises;
  // The groups hold 2, 3, 2 and 2 digits, nine in all, so this is read as a SIREN despite its four
  // dotted parts.
  const auto s = substituer_siret_ou_siren("45.645.67.89", kGraine, utilises);
  ASSERT_TRUE(s.has_value());
  const auto motifs = detecter(*s).first;
  ASSERT_EQ(motifs.size(), 1u) << *s;
  // Scanning the substitute alone yields a host rather than a SIREN, hence the need for
  // est_substitut to accept it under that nature.
  EXPECT_EQ(motifs[0].nature, NatureMotif::Hote) << *s;
  EXPECT_TRUE(est_substitut(*s, NatureMotif::Hote)) << *s;
  EXPECT_FALSE(est_substitut("192.168.1.254", NatureMotif::Hote));
  EXPECT_FALSE(est_substitut("45.645.67.89", NatureMotif::Hote));
  // The dotted number has to be the whole surface; embedded in a longer name it proves nothing.
  EXPECT_FALSE(est_substitut("a" + *s + ".fr", NatureMotif::Hote));
}

TEST(RegexFrFormes, TestsDHote) {
  // A host needs a name before the dot, an accepted extension in any case, and nothing after it:
  // ".fr", "rapport.pdf" and "exemple.fr/" each miss one of these.
  EXPECT_TRUE(surface_est_hote("serveur.local"));
  EXPECT_TRUE(surface_est_hote("exemple.FR"));
  EXPECT_FALSE(surface_est_hote(".fr"));
  EXPECT_FALSE(surface_est_hote("rapport.pdf"));
  EXPECT_FALSE(surface_est_hote("exemple"));
  EXPECT_FALSE(surface_est_hote("exemple.fr/"));

  struct Cas {
    std::string surface;
    std::string suivant;
    bool attendu;
  };
  // The text that follows must begin at once with a dot and a complete extension. A digit or a
  // letter, even accented, prolongs the extension and spoils it, while a slash, comma or hyphen
  // ends it. When the surface is already a host, what follows does not matter.
  const Cas cas[] = {
      {"Acme", ".fr/contact", true}, {"Acme", ".fr", true},       {"Acme", ".Com, et", true},
      {"Acme", ".fr2", false},        {"Acme", ".frites", false},  {"Acme", ".fré", false},
      {"Acme", " .fr", false},        {"Acme", ".", false},        {"Acme", "", false},
      {"acme.fr", ".frites", true},   {"acme.fr", "", true},       {"Acme", ".xyz-1", true},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(est_contexte_hote(c.surface, c.suivant), c.attendu) << c.surface << " + " << c.suivant;
  }
}

TEST(RegexFrFormes, EstSubstitutParNature) {
  struct Cas {
    std::string surface;
    NatureMotif nature;
    bool attendu;
  };
  // Near misses sit beside accepted values. "000 112 788" brings the Luhn sum to 29 instead of 30,
  // a NIR key of 39 replaces the right 38, and "badexample.net" lacks the dot before the reserved
  // domain. Emails accept example.org only, hosts example.net only.
  const Cas cas[] = {
      {"01 99 00 12 34", NatureMotif::Telephone, true},
      {"+33 6 39 98 00 00", NatureMotif::Telephone, true},
      {"09 74 75 00 00", NatureMotif::Telephone, true},
      {"01 23 45 67 89", NatureMotif::Telephone, false},
      {"01 99 0", NatureMotif::Telephone, false},
      {"Jean.Dupont@EXAMPLE.ORG", NatureMotif::Courriel, true},
      {"x@example.org.fr", NatureMotif::Courriel, false},
      {"x@example.net", NatureMotif::Courriel, false},
      {"example.net", NatureMotif::Hote, true},
      {"WWW.acme.example.net", NatureMotif::Hote, true},
      {"badexample.net", NatureMotif::Hote, false},
      {"example.org", NatureMotif::Hote, false},
      {"FR79 0000 0729 0946 4366 8507 550", NatureMotif::Iban, true},
      {"FR76 3000 6000 0112 3456 7890 189", NatureMotif::Iban, false},
      {"FR79 0000 0729 0946 4366 8507 55", NatureMotif::Iban, false},
      {"000 112 789", NatureMotif::Siren, true},
      {"000 001 939 89886", NatureMotif::Siret, true},
      {"000 112 788", NatureMotif::Siren, false},
      {"732 829 320", NatureMotif::Siren, false},
      {"0 00 39 50 670 185 38", NatureMotif::Nir, true},
      {"0 00 39 50 670 185 39", NatureMotif::Nir, false},
      {"1 84 12 2A 123 456 97", NatureMotif::Nir, false},
  };
  for (const auto& c : cas) EXPECT_EQ(est_substitut(c.surface, c.nature), c.attendu) << c.surface;
}

// Caractères qui portent la valeur : seuls eux peuvent changer.
bool porte_valeur(char x, NatureMotif nature) {
  const bool chiffre = x >= '0' && x <= '9';
  const bool lettre = (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
  switch (nature) {
    case NatureMotif::Iban: return chiffre || lettre;
    // A and B count because of the departments 2A and 2B, and a digit may take their place: "2A"
    // becomes "50" in the frozen NIR.
    case NatureMotif::Nir: return chiffre || x == 'A' || x == 'B' || x == 'a' || x == 'b';
    default: return chiffre;
  }
}

// Tout substitut de toute surface détectée est reconnu, garde la mise en
// page de la surface, et ne contient aucun identifiant d'apparence réelle.
TEST(RegexFrSubstituts, ToutSubstitutDeSurfaceDetecteeEstReconnu) {
  const std::string texte =
      "01 23 45 67 89 ; 0123456789 ; 01.23.45.67.89 ; +33 6 12 34 56 78 ; +33 (0)7 12 34 56 78 ; "
      "0033 (0)9 12 34 56 78 ; 00 33 2 12 34 56 78 ; 05-12-34-56-78 ; "
      "FR18 1234 5123 4512 3456 7890 123 ; fr1812345123451234567890123 ; FR76-3000-6000-0112-3456-7890-189 ; "
      "FR93 1234 5123 45AB CD 732829320 ; 732 829 320 ; 732829320 ; 73282932000074 ; 732.829.320.00074 ; "
      "123 456 789 00012 ; 35600000000015 ; 356 000 000 000 24 ; "
      "1 84 12 2A 123 456 97 ; 1-84-12-2b-123-456-27 ; 185057800608491 ; 2 69 07 99 123 456 94 ; "
      "jean.dupont@exemple.fr ; www.mairie-lyon.fr ; intranet.acme.com ; 192.168.1.254 ; "
      "FR 44 732 829 320 ; FR44732829320 ; 04 78 42\n  17 93 ; FR14 2004 1010\n0505 0001 3M02 606 ; "
      "2 85 07 75 112\n345 11 ; tanaka@exemple.co.jp";
  // Pattern bounds count code points, not bytes, so the text is decoded before being cut.
  const std::u32string c = u::decoder_valide(texte);
  const auto motifs = detecter(texte).first;
  // Without this exact count, a surface no longer detected would simply be skipped by the loop
  // below.
  ASSERT_EQ(motifs.size(), 33u);
  // The two ends of the 64-bit range are included to catch arithmetic that breaks on extreme
  // seeds.
  const std::uint64_t graines[] = {0, 1, kGraine, 0xffffffffffffffffULL};
  for (const std::uint64_t graine : graines) {
    // Fresh sets for each seed; SIREN and SIRET again share one.
    SubstitutsUtilises tel, iban, siret, nir;
    for (const auto& m : motifs) {
      const std::string surface = u::encoder(std::u32string_view(c).substr(m.debut, m.fin - m.debut));
      Resultat<std::string> s;
      switch (m.nature) {
        case NatureMotif::Telephone: s = substituer_telephone(surface, graine, tel); break;
        case NatureMotif::Iban: s = substituer_iban(surface, graine, iban); break;
        case NatureMotif::Siret:
        case NatureMotif::Siren: s = substituer_siret_ou_siren(surface, graine, siret); break;
        case NatureMotif::Nir: s = substituer_nir(surface, graine, nir); break;
        // Emails and hosts are built from a label rather than drawn, so the seed plays no part in
        // these two cases.
        case NatureMotif::Courriel: s = courriel_substitut("zoé martin"); break;
        case NatureMotif::Hote: s = hote_substitut("atelier fr", surface); break;
      }
      ASSERT_TRUE(s.has_value()) << surface;
      EXPECT_TRUE(est_substitut(*s, m.nature)) << surface << " → " << *s;
      if (m.nature != NatureMotif::Courriel && m.nature != NatureMotif::Hote) {
        // Equal byte lengths are asserted, not just expected, because the loop below indexes both
        // strings with the same position.
        ASSERT_EQ(s->size(), surface.size()) << surface << " → " << *s;
        for (std::size_t k = 0; k < surface.size(); ++k) {
          // A value character may change but must stay a value character; a separator must be
          // identical.
          if (porte_valeur(surface[k], m.nature)) EXPECT_TRUE(porte_valeur((*s)[k], m.nature)) << *s;
          else EXPECT_EQ((*s)[k], surface[k]) << surface << " → " << *s;
        }
      }
      // Rescans the substitute by itself. Whatever is found in it, even under another nature such
      // as a host inside a dotted SIREN, must be recognised as fictitious.
      for (const auto& r : detecter(*s).first) {
        const std::u32string sc = u::decoder_valide(*s);
        const std::string trouve = u::encoder(std::u32string_view(sc).substr(r.debut, r.fin - r.debut));
        EXPECT_TRUE(est_substitut(trouve, r.nature)) << "dans « " << *s << " » : « " << trouve << " »";
      }
    }
  }
}

// Un dossier entier : une valeur réelle, un seul substitut ; deux valeurs
// réelles, deux substituts.
TEST(RegexFrTirage, UneValeurUnSubstitutDansToutLeDossier) {
  TirageSubstituts tel;
  // Document 1, puis document 2 avec une autre graphie du même numéro.
  EXPECT_EQ(substituer_telephone("01 23 45 67 89", kGraine, tel), "01 99 00 41 80");
  // Unlike the bare set, which gave 4181 on the second request, the value is looked up first and
  // keeps 4180.
  EXPECT_EQ(substituer_telephone("01 23 45 67 89", kGraine, tel), "01 99 00 41 80");
  EXPECT_EQ(substituer_telephone("+33 1 23 45 67 89", kGraine, tel), "+33 1 99 00 41 80");
  // Both the lookup key and the stored substitute are compact, which makes the spelling
  // irrelevant.
  EXPECT_EQ(tel.substitut_de("0123456789"), "0199004180");
  // An unknown value gives nullopt and triggers no draw, as the size of 1 below confirms.
  EXPECT_EQ(tel.substitut_de("0198765432"), std::nullopt);
  EXPECT_EQ(tel.utilises.size(), 1u);

  std::set<std::string> vus;
  // All these numbers compete for the 019900 range. Some repeat on purpose of the formula: k = 0
  // and k = 90 both give "01 23 45 10 10" and must reuse one entry.
  for (int k = 0; k < 300; ++k) {
    const std::string surface = "01 23 45 " + std::to_string(10 + k / 100) + " " + std::to_string(10 + k % 90);
    ASSERT_TRUE(substituer_telephone(surface, kGraine, tel).has_value());
  }
  for (const auto& [valeur, substitut] : tel.par_valeur) {
    EXPECT_TRUE(vus.insert(substitut).second) << "substitut partagé : " << substitut;
  }
  // Equality in both directions: no substitute is recorded without an owner, and none is owned
  // without being recorded.
  EXPECT_EQ(vus, tel.utilises);
}

TEST(RegexFrTirage, LeSubstitutDUneAutreValeurEstEvite) {
  // Le substitut que la valeur B recevrait seule est déjà donné à A.
  SubstitutsUtilises seul;
  const auto attendu_b = substituer_nir("2 69 07 99 123 456 94", kGraine, seul);
  ASSERT_TRUE(attendu_b.has_value());
  TirageSubstituts nir;
  // The map and the set must be filled together: the set makes B avoid the substitute, the map
  // gives it back to A.
  nir.par_valeur.emplace("184122A12345697", *seul.begin());
  nir.utilises = seul;
  const auto b = substituer_nir("2 69 07 99 123 456 94", kGraine, nir);
  ASSERT_TRUE(b.has_value());
  EXPECT_NE(*b, *attendu_b);
  EXPECT_TRUE(est_substitut(*b, NatureMotif::Nir));
  EXPECT_EQ(nir.utilises.size(), 2u);
  // A garde le sien ; sa surface a les groupes de celle de B.
  EXPECT_EQ(substituer_nir("1 84 12 2A 123 456 97", kGraine, nir), *attendu_b);
  // A is served from the map, so nothing is added.
  EXPECT_EQ(nir.utilises.size(), 2u);
}

TEST(RegexFrTirage, EchecsSansEffet) {
  TirageSubstituts tel;
  ASSERT_TRUE(substituer_telephone("01 23 45 67 89", kGraine, tel).has_value());
  // These endings enter the set only, with no owner in the map; 0199004180 is already there and
  // its insertion changes nothing.
  for (int n = 0; n < 10000; ++n) {
    tel.utilises.insert("019900" + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n));
  }
  const auto avant = tel.utilises;
  const auto r = substituer_telephone("01 98 76 54 32", kGraine, tel);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().espece, Erreur::Espece::TirageImpossible);
  EXPECT_EQ(tel.utilises, avant);
  // The refused number must not leave an entry behind, otherwise a later request would find a
  // value without a usable substitute.
  EXPECT_EQ(tel.par_valeur.size(), 1u);
  // Une valeur déjà remplacée reste servie.
  EXPECT_EQ(substituer_telephone("01.23.45.67.89", kGraine, tel), "01.99.00.41.80");

  TirageSubstituts siret;
  const auto invalide = substituer_siret_ou_siren("1234", kGraine, siret);
  ASSERT_FALSE(invalide.has_value());
  EXPECT_EQ(invalide.error(), Erreur::donnee_invalide("surface SIRET/SIREN de longueur 4, attendu 9 ou 14"));
  EXPECT_TRUE(siret.par_valeur.empty());
  EXPECT_TRUE(siret.utilises.empty());
  TirageSubstituts nir;
  EXPECT_FALSE(substituer_nir("1 84", kGraine, nir).has_value());
  EXPECT_TRUE(nir.par_valeur.empty());
}

TEST(RegexFrTirage, SiretEtSirenPartagentUnTirage) {
  TirageSubstituts tirage;
  EXPECT_EQ(substituer_siret_ou_siren("732 829 320", kGraine, tirage), "000 112 789");
  // The SIRET begins with the same nine digits but is a distinct key, so it receives its own draw,
  // unrelated to the SIREN's substitute.
  EXPECT_EQ(substituer_siret_ou_siren("73282932000074", kGraine, tirage), "00000193989886");
  EXPECT_EQ(substituer_siret_ou_siren("732829320", kGraine, tirage), "000112789");
  EXPECT_EQ(tirage.par_valeur.size(), 2u);
  // Un numéro de TVA reprend le substitut de son SIREN, avec la clé de ce
  // substitut : rien du numéro réel ne reste.
  EXPECT_EQ(substituer_siret_ou_siren("FR 44 732 829 320", kGraine, tirage), "FR 43 000 112 789");
  // The VAT key is (12 + 3 × (SIREN mod 97)) mod 97: 112789 leaves 75, 12 + 225 = 237, and 237 mod
  // 97 = 43.
  EXPECT_EQ(cle_tva("000112789"), "43");
  EXPECT_EQ(substituer_siret_ou_siren("FR44732829320", kGraine, tirage), "FR43000112789");
  // Still two entries: the VAT numbers were resolved through the existing SIREN.
  EXPECT_EQ(tirage.par_valeur.size(), 2u);
  EXPECT_TRUE(est_substitut("FR 43 000 112 789", NatureMotif::Siren));
  EXPECT_FALSE(est_substitut("FR 42 000 112 789", NatureMotif::Siren));
  EXPECT_FALSE(est_substitut("FR 44 732 829 320", NatureMotif::Siren));
  // The canonical form keeps "FR44", whereas the draw key drops it; that difference is what ties a
  // VAT number to its SIREN's entry.
  EXPECT_EQ(forme_canonique("FR 44 732 829 320", NatureMotif::Siren), "FR44732829320");
  EXPECT_EQ(cle_de_tirage("FR 44 732 829 320", NatureMotif::Siren), "732829320");
  TirageSubstituts iban;
  const auto a = substituer_iban("FR18 1234 5123 4512 3456 7890 123", kGraine, iban);
  const auto b = substituer_iban("fr1812345123451234567890123", kGraine, iban);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(iban_canonique(*a), iban_canonique(*b));
}

}  // namespace
