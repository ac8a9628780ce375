/*
 * Pins down the gazetteer's text functions in two ways: tables of inputs with expected results,
 * and comparison with slow reference versions written out in the anonymous namespace. The
 * references for the normalised key and the phonetic code share no state with the functions under
 * test; they take the same text and must return the same string. Reference and fast key are also
 * run on one common table, so neither can drift alone. Token offsets, whitespace folding, name
 * trimming and the two similarity measures are checked against fixed expectations, with attention
 * to counting characters rather than bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"
#include "unicode.hpp"

namespace g = pseudonymisation::gazetteer;
namespace u = pseudonymisation::unicode;

namespace {

// Version lente et littérale de la clé : un décodage, un découpage en
// morceaux, puis NFD de chaque morceau entier. Le code rapide lui est
// comparé sur des textes variés.
std::string cle_de_reference(std::string_view texte) {
  std::u32string scalaires = u::decoder_valide(texte);
  // The cedilla must be handled before NFD: decomposed, ç would become c plus a mark, the mark
  // would be dropped, and "François" would give "francois" instead of "fransois". Only the
  // single-character form is replaced.
  for (char32_t& c : scalaires) {
    if (c == U'ç') c = U's';
    else if (c == U'Ç') c = U'S';
  }
  // Starts with one empty piece so that back() is valid from the first character. Each separator
  // opens a new piece, so runs such as "--" leave empty pieces that are discarded further down.
  std::vector<std::u32string> morceaux(1);
  for (char32_t c : scalaires) {
    if (u::est_alphanumerique(c) || c == U'\'' || c == U'’') morceaux.back().push_back(c);
    else morceaux.emplace_back();
  }
  std::string cle;
  for (const auto& morceau : morceaux) {
    std::string m;
    for (char32_t c : u::nfd(std::u32string_view(morceau))) {
      if (u::est_marque_combinante(c)) continue;
      // Folding the curly apostrophe to the straight one here lets the prefix tests below be
      // written once, in ASCII.
      for (char32_t x : u::minuscule_complete(c)) u::ajouter_utf8(m, x == U'’' ? U'\'' : x);
    }
    std::string_view v = m;
    // At most one elision is removed per piece, and the count is in bytes: "jusqu'" is six ASCII
    // bytes. "Jusqu'à" has already become "jusqu'a" here, and leaves "a".
    if (v.starts_with("jusqu'")) v.remove_prefix(6);
    else if (v.starts_with("qu'")) v.remove_prefix(3);
    else {
      for (std::string_view p : {"c'", "d'", "j'", "l'", "m'", "n'", "s'", "t'"}) {
        // Without the break, the loop would go on testing the shortened word: "d'l'eau" would lose
        // both prefixes, whereas it must give "leau".
        if (v.starts_with(p)) { v.remove_prefix(2); break; }
      }
    }
    std::string mot;
    // Apostrophes that are not part of a removed prefix vanish without splitting the word:
    // "quelqu'un" becomes "quelquun".
    for (char o : v) {
      if (o != '\'') mot.push_back(o);
    }
    // A piece can be empty from the start or become so, as "l'" does once its elision is gone.
    // Skipping it keeps double, leading and trailing spaces out of the key.
    if (mot.empty()) continue;
    if (!cle.empty()) cle.push_back(' ');
    cle += mot;
  }
  return cle;
}

struct CasTexte {
  const char* entree;
  const char* attendu;
};

// Version littérale de la clé phonétique, étape par étape, chaque
// réécriture refaisant la chaîne entière : le code rapide lui est comparé
// sur des chaînes tirées au sort.
std::string remplacer_tout(const std::string& s, std::string_view motif, std::string_view par) {
  // Scans left to right and resumes after the matched pattern in the source, so inserted text is
  // not matched again within the same call. The pattern must not be empty: the index would then
  // never advance.
  std::string r;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, motif.size(), motif) == 0) {
      r += par;
      i += motif.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

// Applies the stages in a fixed order: keep ASCII letters, first rewrites, nasals, second
// rewrites, single letters, silent endings, doubled characters. Each stage reads the output of the
// one before, so moving a rule changes the codes.
std::string code_de_reference(std::string_view texte) {
  std::string s;
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const std::string_view reste = texte.substr(i);
    // Both ligatures take two bytes in UTF-8, hence the extra step forward. Other non-ASCII bytes,
    // digits and spaces match neither branch and are dropped, so "élise" goes on as "lise".
    if (reste.starts_with("œ") || reste.starts_with("æ")) {
      s += 'e';
      ++i;
    } else if ((texte[i] >= 'a' && texte[i] <= 'z') || (texte[i] >= 'A' && texte[i] <= 'Z')) {
      s += texte[i];
    }
  }
  // Text without a usable letter returns an empty code here and does not reach the fallback at the
  // end: "123" gives "", while "zz2" gives "zz2".
  if (s.empty()) return s;
  // The capital G protects a hard g from the later "ge" and "gi" rules, which would turn it into
  // j. "guy" becomes "Gi", then "gi"; "gy" alone becomes "ji".
  const std::pair<const char*, const char*> premieres[] = {
      {"qu", "k"}, {"gue", "Ge"}, {"gui", "Gi"}, {"guy", "Gi"}, {"ck", "k"}, {"ce", "se"},
      {"ci", "si"}, {"cy", "si"}, {"ge", "je"}, {"gi", "ji"}, {"gy", "ji"}};
  for (const auto& [motif, par] : premieres) s = remplacer_tout(s, motif, par);
  // Nasal sounds become digits, which cannot clash with the input because its digits were removed
  // in the first stage. Longer patterns come first, so "ain" is taken whole.
  const std::pair<const char*, const char*> nasales[] = {
      {"ain", "1"}, {"ein", "1"}, {"ean", "2"}, {"in", "1"}, {"un", "1"}, {"im", "1"},
      {"an", "2"}, {"am", "2"}, {"en", "2"}, {"em", "2"}, {"on", "3"}, {"om", "3"}};
  std::string n;
  for (std::size_t i = 0; i < s.size();) {
    bool fait = false;
    for (const auto& [motif, chiffre] : nasales) {
      const std::string_view m = motif;
      if (s.compare(i, m.size(), m) != 0) continue;
      const std::size_t apres = i + m.size();
      // A nasal followed by a vowel, m or n is pronounced as separate letters and stays as it is:
      // "jean" gives "j2", but in "jeanne" the "ean" is followed by n and the code is "jean".
      if (apres < s.size() && std::string_view("aeioumn").find(s[apres]) != std::string_view::npos) continue;
      n += chiffre;
      i = apres;
      fait = true;
      break;
    }
    if (!fait) n += s[i++];
  }
  s = n;
  // Runs after the nasals, so "ai" cannot break up "ain", and the "an" that "agnes" gets from "gn"
  // stays "an" instead of becoming 2. "sch" and "eau" must precede "ch" and "au", which they
  // contain.
  const std::pair<const char*, const char*> secondes[] = {
      {"sch", "S"}, {"eau", "o"}, {"pt", "t"}, {"ph", "f"}, {"th", "t"}, {"sh", "S"}, {"ch", "S"},
      {"gn", "n"}, {"au", "o"}, {"oi", "wa"}, {"ou", "u"}, {"ai", "e"}, {"ei", "e"}, {"eu", "e"}};
  for (const auto& [motif, par] : secondes) s = remplacer_tout(s, motif, par);
  std::string c;
  for (char o : s) {
    // Restores the protected g. A capital G from the input ends up here too: "Guy" misses the
    // lower-case patterns and gives "gui".
    if (o == 'G') c += 'g';
    else if (o == 'h') continue;
    else if (o == 'c') c += 'k';
    else if (o == 'w') c += 'v';
    else if (o == 'x') c += "ks";
    else if (o == 'y') c += 'i';
    else if (o == 'z') c += 's';
    else c += o;
  }
  // Only the r is removed here; the e then falls with the silent endings below. "aimer" is "emer"
  // at this point, then "eme", then "em".
  if (c.size() >= 2 && c.ends_with("er")) c.pop_back();
  while (!c.empty() && std::string_view("destxz").find(c.back()) != std::string_view::npos) c.pop_back();
  std::string cle;
  // Doubles are merged after the endings are cut: "bonnet" is reduced to "bonn", then "bon".
  for (char o : c) {
    if (cle.empty() || cle.back() != o) cle += o;
  }
  if (!cle.empty()) return cle;
  // Fallback for words made up entirely of silent endings: "cœur" turns into "ceur", "seur",
  // "ser", "se", then nothing, so the ASCII letters and digits of the original text are returned:
  // "cur".
  for (char o : texte) {
    if ((o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9')) cle += o;
  }
  return cle;
}

}  // namespace

TEST(NormaliserAgressif, DonneLaCleAttendue) {
  const CasTexte cas[] = {
      {"", ""},
      {"’", ""},
      {"l'", ""},
      {"L’Oréal", "oreal"},
      {"JUSQU’ICI", "ici"},
      {"Jusqu'à", "a"},
      {"Qu'il", "il"},
      {"S'IL", "il"},
      {"aujourd'hui", "aujourdhui"},
      {"quelqu'un", "quelquun"},
      {"O'Brien", "obrien"},
      {"François", "fransois"},
      {"GARÇON", "garson"},
      {"c'est-à-dire", "est a dire"},
      {"  Jean--Pierre  DUPONT ", "jean pierre dupont"},
      {"M. DUPONT-MOREL", "m dupont morel"},
      {"n°12", "n 12"},
      {"d' Artagnan", "artagnan"},
      {"Œuvre", "œuvre"},
      {"Straße", "straße"},
      {"e\u0301te", "e te"},
      {"l'l'eau", "leau"},
      {"jusqu'", ""},
      {"Jusqu’au l’été d'Élise", "au ete elise"},
      {"qu’", ""},
      {"rock'n'roll'", "rocknroll"},
      {"ÉLODIE\u00A0Maréchal\u202F:", "elodie marechal"},
      {"c\u0327a", "c a"},         // cédille séparée : pas lue « s »
      {"İstanbul", "istanbul"},     // point suscrit retiré après décomposition
      {"ΣΟΦΙΑ", "σοφια"},           // sigma capitale toujours « σ »
      {"x²", "x²"},                 // pas de décomposition de compatibilité
      {"𝐀lpha 🙂 𐐀", "𝐀lpha 𐐨"},    // astral : lettre sans décomposition, émoji séparateur
      {"l’\u2019l'", "l"},         // une seule élision, puis apostrophes retirées
  };
  for (const auto& k : cas) {
    EXPECT_EQ(g::normaliser_agressif(k.entree), k.attendu) << k.entree;
    EXPECT_EQ(cle_de_reference(k.entree), k.attendu) << "référence : " << k.entree;
  }
}

TEST(NormaliserAgressif, CheminRapideEgaleLaReference) {
  // No expected key is written for these texts; only agreement between the two versions counts.
  // One entry contains bytes that are not valid UTF-8, so both must treat malformed input alike.
  const char* textes[] = {
      "Le 12 mars, Mᵐᵉ Anaïs Lefèvre-Dubois s’est rendue à l’hôpital Saint-Éloi.",
      "L'ŒUVRE D'ÉMILE ZOLA : « J'accuse…! » — publiée jusqu'à aujourd'hui.",
      "Ça, c’est ÇA ; garçon, façade, reçu, Ç'a été.",
      "Straße ẞ ß ǅungla ǈ ǋ ﬁn ﬀ Ω Å K ℃",
      "İİ ı I i ΣΑΣ Σ ς ΆΈΉ ΐ ΰ ᾼ ᾈ",
      "e\u0301\u0301te a\u0327\u0301 o\u0308\u0304 \u0301\u0301 a\u0345b \u0345",
      "Привет, Ёлка! Україна Ґ. Ελλάδα. 한국어 낱말. 中文名字.",
      "𝐀𝐁𝐂 𝔞𝔟 𐐀𐐁 𐐨 🙂👍🏽 𝟘𝟙 𝟚x",
      "①② ⅫⅣ ¹²³ ¼ ⁿ Ⓐⓑ ª º",
      "d’’Artagnan l''eau qu’’il 'l'eau' ’d’ jusqu''ici",
      "JUSQU’ICI Jusqu'à Qu'IL S'il N'est C'est T'as M'a J'ai L'a D'or",
      "\xFF\xFEinvalide\xC3 \xE9t\xE9",
      "t\u00E9l\u00E9phone \u00E0 l\u2019\u00E9cole, tr\u00E8s b\u00EAte na\u00EFve No\u00EBl",
      "Ḉ ḉ Ĵean ĵ'ai ǰ'ai Ǳ ǲ ǳ",
      "ﬃ ﬆ ǆ Ǉ ǉ ŉ ẖ ẘ ﬀ'",
      "\u0130'ai \u0049\u0307 \u1E9E",
  };
  for (const char* t : textes) EXPECT_EQ(g::normaliser_agressif(t), cle_de_reference(t)) << t;
}

TEST(NormaliserAgressif, ChaqueCaractereSeulEgaleLaReference) {
  // Balaye les plans multilingue et supplémentaire : chaque caractère,
  // seul et au milieu d'un mot, donne la même clé que la version lente.
  for (char32_t c = 0x80; c < 0x30000; ++c) {
    // Surrogates are not Unicode scalar values and have no UTF-8 encoding.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string seul;
    u::ajouter_utf8(seul, c);
    const std::string milieu = "a" + seul + "b";
    // Puts the character between a possible elision letter and its apostrophe, so the prefix rule
    // is exercised whether the character separates, disappears or stays a letter.
    const std::string elide = "l" + seul + "'x";
    ASSERT_EQ(g::normaliser_agressif(seul), cle_de_reference(seul)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(g::normaliser_agressif(milieu), cle_de_reference(milieu)) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(g::normaliser_agressif(elide), cle_de_reference(elide)) << std::hex << static_cast<unsigned>(c);
  }
}

// A key is lower case, single-spaced and free of apostrophes, so a second pass should find nothing
// left to elide or split.
TEST(NormaliserAgressif, LaCleEstStableSurElleMeme) {
  for (const char* t : {"L’Oréal", "Jean-Pierre DUPONT", "Œuvre d'Émile", "ΣΟΦΙΑ İ"}) {
    const std::string cle = g::normaliser_agressif(t);
    EXPECT_EQ(g::normaliser_agressif(cle), cle) << t;
  }
}

// Un texte sur une ligne : chaque suite de blancs devient une espace, la
// coupure forcée d'un Markdown comprise ; une barre oblique ailleurs reste.
TEST(BlancsReplies, UneEspacePourChaqueSuiteDeBlancs) {
  const struct {
    const char* texte;
    const char* attendu;
  } cas[] = {
      {"Boulangerie Lefèvre\nFrères", "Boulangerie Lefèvre Frères"},
      {"Boulangerie\r\n\tLefèvre  Frères", "Boulangerie Lefèvre Frères"},
      {"Lefèvre\\\nFrères", "Lefèvre Frères"},
      {"Lefèvre \\\r\nFrères", "Lefèvre Frères"},
      {"Mme\u00a0Dupré\u202fet\u2028Fils", "Mme Dupré et Fils"},
      {"  \n Jean Dupont \n", "Jean Dupont"},
      {"A\\B et C\\ D", "A\\B et C\\ D"},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(g::blancs_replies(c.texte), c.attendu) << c.texte;
}

// The expected names fix the less obvious choices: a final full stop stays after a short
// abbreviation such as "J.", "Ph." or "Ch." but goes after "Phil" and "Cie", and a closing bracket
// stays only when its opening one is in the name.
TEST(NomSeul, SansPonctuationNiMarquesAutour) {
  const struct {
    const char* forme;
    const char* nom;
  } cas[] = {
      {"Kévin ;\n> -", "Kévin"},
      {"> - Kévin", "Kévin"},
      {"« Jean Dupont »", "Jean Dupont"},
      {"\"Paul\",", "Paul"},
      {"* Marie Curie :", "Marie Curie"},
      {"J.-B. Morel", "J.-B. Morel"},
      {"Morel J.-B.", "Morel J.-B."},
      {"Morel J.", "Morel J."},
      {"MORIN Ph.", "MORIN Ph."},
      {"Vidal J.-Ch.", "Vidal J.-Ch."},
      {"Morin Phil.", "Morin Phil"},
      {"Dupont & Cie.", "Dupont & Cie"},
      {"Dupont (SARL)", "Dupont (SARL)"},
      {"Dupont)", "Dupont"},
      {"d'Alveor", "d'Alveor"},
      {" ;\n> -", ""},
      {"", ""},
  };
  for (const auto& c : cas) EXPECT_EQ(g::nom_seul(c.forme), c.nom) << c.forme;
}

TEST(JetonsAvecOffsets, BornesEnOctetsEtEnCaracteres) {
  struct Cas {
    const char* texte;
    std::vector<g::Jeton> attendus;
  };
  // Each token lists start byte, start character, end byte, end character, with exclusive ends.
  // "l’a" runs from 12 to 17 in bytes but 12 to 15 in characters, since the curly apostrophe takes
  // three bytes.
  const Cas cas[] = {
      {"Jean-Pierre l’a vu.", {{0, 0, 11, 11}, {12, 12, 17, 15}, {18, 16, 20, 18}}},
      {"Élise", {{0, 0, 6, 5}}},
      {" ,;. !? … « » — ", {}},
      {"", {}},
      {"𝄞été 𝐀b-c’", {{4, 1, 9, 4}, {10, 5, 20, 10}}},  // 𝄞 est un symbole, 𝐀 une lettre
      {"l'", {{0, 0, 2, 2}}},
      {"--", {{0, 0, 2, 2}}},
      {"a\u00A0b", {{0, 0, 1, 1}, {3, 2, 4, 3}}},
      {"e\u0301t", {{0, 0, 1, 1}, {3, 2, 4, 3}}},
      {"n°12", {{0, 0, 1, 1}, {3, 2, 5, 4}}},
  };
  for (const auto& k : cas) EXPECT_EQ(g::jetons_avec_offsets(k.texte), k.attendus) << k.texte;
}

TEST(JetonsAvecOffsets, LesBornesDecoupentLeTexteSurDesCaracteres) {
  const std::string texte = "Dr Ñúñez-Œil, l’ami d’𐐀ric, 12 rue Émile-Zola.";
  const auto jetons = g::jetons_avec_offsets(texte);
  // Must stop the test on a mismatch, because tokens 1 and 3 are indexed below.
  ASSERT_EQ(jetons.size(), 7u);
  std::size_t fin_precedente = 0;
  for (const auto& j : jetons) {
    EXPECT_LT(j.debut_octet, j.fin_octet);
    EXPECT_LE(fin_precedente, j.debut_octet);
    fin_precedente = j.fin_octet;
    // Recomputes the byte position from the character position, so the two kinds of offset cannot
    // drift apart unnoticed.
    EXPECT_EQ(u::octet_du_scalaire(texte, j.debut_car), j.debut_octet);
    EXPECT_EQ(u::octet_du_scalaire(texte, j.fin_car), j.fin_octet);
  }
  EXPECT_EQ(texte.substr(jetons[1].debut_octet, jetons[1].fin_octet - jetons[1].debut_octet), "Ñúñez-Œil");
  EXPECT_EQ(texte.substr(jetons[3].debut_octet, jetons[3].fin_octet - jetons[3].debut_octet), "d’𐐀ric");
}

TEST(CodePhonetique, ExemplesDetailles) {
  const CasTexte cas[] = {
      {"dupont", "dup3"},     {"dupond", "dup3"},     {"dupons", "dup3"},     {"durand", "dur2"},
      {"moreau", "moro"},     {"guillaume", "gilom"}, {"fransois", "fr2sva"}, {"chevalier", "Sevali"},
      {"vincent", "v1s2"},    {"vinsent", "v1s2"},    {"quentin", "k2t1"},    {"bonnet", "bon"},
      {"schmitt", "Smi"},     {"roux", "ruk"},        {"mercier", "mersi"},   {"jeanne", "jean"},
      {"geoffroy", "jeofroi"}, {"des", "des"},        {"gauthier", "goti"},   {"gautier", "goti"},
      {"gotier", "goti"},     {"lecoq", "lekoq"},     {"jean", "j2"},
  };
  for (const auto& k : cas) EXPECT_EQ(g::code_phonetique(k.entree), k.attendu) << k.entree;
}

TEST(CodePhonetique, CasLimites) {
  const CasTexte cas[] = {
      {"", ""},
      {"123", ""},
      {"12 rue", "ru"},
      {"et", "et"},
      {"sete", "sete"},
      {"zed", "zed"},
      {"x", "k"},
      {"tex", "tek"},
      {"agnes", "an"},
      {"lefebvre", "lefebvr"},
      {"bœuf", "bef"},
      {"cœur", "cur"},
      {"tæ", "t"},
      {"DUPONT", "DUPONT"},   // pas de mise en minuscules
      {"Guy", "gui"},         // motifs en minuscules ; la capitale « G » devient « g »
      {"guy", "gi"},
      {"paul", "pol"},
      {"aimer", "em"},        // « er » final perd son « r » puis son « e »
      {"er", "er"},
      {"pain", "p1"},
      {"peine", "pen"},
      {"oiseau", "vaso"},
      {"aaa", "a"},
      {"h", "h"},             // tout disparaît à la lecture lettre à lettre : repli
      {"zz2", "zz2"},
      {"élise", "li"},       // les lettres accentuées tombent à la première étape
  };
  for (const auto& k : cas) EXPECT_EQ(g::code_phonetique(k.entree), k.attendu) << k.entree;
}

TEST(CodePhonetique, CheminRapideEgaleLaReference) {
  // Des morceaux qui forment les motifs des règles, leurs débuts et leurs
  // voisins, pour que chaque règle joue souvent et contre les autres.
  const char* morceaux[] = {"a", "e", "i", "o", "u", "y", "n", "m", "q", "g", "c", "k", "s", "h", "t",
                            "p", "x", "z", "w", "r", "d", "G", "S", "ch", "qu", "gu", "eau", "ain", "ean",
                            "on", "er", "œ", "æ", "é", " ", "1", "'", "\xC5", "\xC3"};
  // Fixed seed: the same texts are drawn on each run, so a failure can be reproduced.
  std::uint64_t etat = 0x2545F4914F6CDD1Dull;
  for (int n = 0; n < 200000; ++n) {
    std::string texte;
    etat ^= etat << 13;
    etat ^= etat >> 7;
    etat ^= etat << 17;
    // The xorshift state sets the length, 0 to 12 fragments, and seeds a second generator that
    // picks them. Its high bits are used because the low bits of such a generator repeat after
    // short cycles.
    for (std::uint64_t tirage = etat, k = tirage % 13; k > 0; --k) {
      tirage = tirage * 6364136223846793005ull + 1442695040888963407ull;
      texte += morceaux[(tirage >> 33) % std::size(morceaux)];
    }
    ASSERT_EQ(g::code_phonetique(texte), code_de_reference(texte)) << texte;
  }
}

TEST(Similarite, Levenshtein) {
  struct Cas {
    const char* a;
    const char* b;
    std::size_t attendu;
  };
  const Cas cas[] = {
      {"chaton", "charbon", 2}, {"dupont", "dupond", 1}, {"", "abc", 3}, {"abc", "", 3},
      {"", "", 0},              {"élise", "elise", 1},   {"ab", "ba", 2}, {"𐐀a", "a𐐀", 2},
      {"noël", "noel", 1},      {"kitten", "sitting", 3},
  };
  for (const auto& k : cas) {
    EXPECT_EQ(g::levenshtein(k.a, k.b), k.attendu) << k.a << " / " << k.b;
    // Swapping the arguments must not change the distance.
    EXPECT_EQ(g::levenshtein(k.b, k.a), k.attendu) << k.b << " / " << k.a;
  }
}

TEST(Similarite, JaroWinklerAuDernierChiffre) {
  struct Cas {
    const char* a;
    const char* b;
    double attendu;
  };
  // Results are compared without tolerance. For "martin" and "marint", six letters match and three
  // are out of place, so 1.5 transpositions: (1 + 1 + 4.5/6)/3 = 0.91667, plus 0.3 × 0.08333 for
  // the three-letter prefix, gives 0.94167. "abcxyzw" and "abcpqrs" share a prefix too but get no
  // bonus at 0.619.
  const Cas cas[] = {
      {"", "", 0.0},
      {"a", "", 0.0},
      {"", "a", 0.0},
      {"abc", "abc", 1.0},
      {"martha", "marhta", 0.9611111111111111},
      {"dupont", "dupond", 0.9333333333333333},
      {"durand", "durant", 0.9333333333333333},
      {"jean", "jeanne", 0.9333333333333333},
      {"martin", "martine", 0.9714285714285714},
      {"abcxyzw", "abcpqrs", 0.6190476190476191},
      {"ab", "ba", 0.0},
      {"abc", "bac", 0.5555555555555555},
      {"loire", "roile", 0.7333333333333334},
      // Transpositions en nombre impair : la moitié n'est pas tronquée.
      {"martin", "marint", 0.9416666666666667},
  };
  for (const auto& k : cas) EXPECT_EQ(g::jaro_winkler(k.a, k.b), k.attendu) << k.a << " / " << k.b;
}

TEST(Similarite, JaroWinklerCompteLesCaracteresPasLesOctets) {
  EXPECT_EQ(g::jaro_winkler("élise", "élise"), 1.0);
  // Même géométrie qu'en ASCII : « é » pèse un caractère.
  EXPECT_EQ(g::jaro_winkler("élise", "éliza"), g::jaro_winkler("elise", "eliza"));
  EXPECT_EQ(g::jaro_winkler("𐐀artin", "𐐀arint"), 0.9416666666666667);
  EXPECT_EQ(g::jaro_winkler("élise", "elise"), g::jaro_winkler("xlise", "elise"));
}
