/*
 * Names the language of a text when it is clearly one of the known languages other than French,
 * and returns nothing otherwise, including when the text is French, short or ambiguous.
 * exiger_francais first requires enough letters, then has jetons cut the text into folded words
 * and looks each one up in a table of function words, adding a point to every language that lists
 * it. The ranked scores decide. The word table and the folding cache are built on first use and
 * only read afterwards.
 */
#include "langue.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::langue {

namespace {

constexpr std::size_t kLettresMinimum = 120;
constexpr std::uint64_t kScoreMinimum = 8;

// L'ordre des candidates départage les égalités : le français d'abord.
constexpr std::size_t kNombreLangues = 5;
// An index here is also the bit number in MotOutil::langues, the number passed to ajouter and the
// slot in scores, and exiger_francais takes index 0 as French. Reordering means changing all of
// them together.
constexpr std::array<std::string_view, kNombreLangues> kNomsLangues = {
    "français", "anglais", "allemand", "espagnol", "italien"};

// Entries in these lists are compared with words from jetons, so they must be lower case,
// unaccented, at least two letters long and at most eight bytes.
constexpr std::string_view kMotsFrancais[] = {
    "les", "une", "des", "est", "dans", "que", "qui", "pour", "pas", "avec", "cette",
    "ces", "nous", "vous", "aux", "sur", "par", "plus", "sont", "elle", "ils", "ont",
    "mais", "donc", "alors", "aussi", "etre", "ete", "fait", "tout", "comme", "leur",
    "leurs", "dont", "entre", "apres", "avant", "chez", "sous", "sans", "vers", "depuis",
    "pendant", "cet", "nos", "vos", "ses", "le", "la", "de", "et", "un", "du", "au"};
constexpr std::string_view kMotsAnglais[] = {
    "the", "and", "of", "to", "in", "is", "that", "for", "was", "with", "as", "on",
    "are", "this", "have", "from", "not", "but", "they", "be", "or", "his", "her",
    "which", "were", "been", "their", "has", "will", "would", "can", "there", "we",
    "you", "it"};
constexpr std::string_view kMotsAllemands[] = {
    "der", "die", "das", "und", "ist", "ein", "mit", "von", "den", "dem",
    "auf", "fur", "als", "des", "nicht", "eine", "sich", "auch", "wird", "im"};
constexpr std::string_view kMotsEspagnols[] = {
    "el", "al", "lo", "los", "las", "una", "del", "con",
    "por", "son", "sus", "mas", "para", "esta", "como", "pero"};
constexpr std::string_view kMotsItaliens[] = {
    "il", "lo", "gli", "che", "con", "per", "non", "una", "dei",
    "nel", "piu", "sono", "alla", "come", "della", "delle", "anche"};

static_assert(std::size(kMotsFrancais) == 54);
static_assert(std::size(kMotsAnglais) == 35);
static_assert(std::size(kMotsAllemands) == 20);
static_assert(std::size(kMotsEspagnols) == 16);
static_assert(std::size(kMotsItaliens) == 17);

// Un mot outil tient en huit octets : ses octets, complétés de zéros, forment
// une clé entière. Aucune lettre repliée ne contient d'octet nul, donc deux
// mots distincts ont deux clés distinctes.
constexpr std::size_t kOctetsCle = 8;

// The first byte goes lowest: "le" (0x6C, 0x65) gives 0x656C. The word must not exceed eight
// bytes, or the shift would reach 64 bits, which is undefined; langues_du_mot checks this before
// calling.
constexpr std::uint64_t cle_de(std::string_view mot) {
  std::uint64_t cle = 0;
  for (std::size_t i = 0; i < mot.size(); ++i) {
    cle |= static_cast<std::uint64_t>(static_cast<unsigned char>(mot[i])) << (8 * i);
  }
  return cle;
}

struct MotOutil {
  std::uint64_t cle;
  std::uint8_t langues;  // un bit par candidate, dans l'ordre des candidates
};

// Table triée par clé, construite une fois pour tout le processus ; un mot
// présent dans plusieurs listes compte pour chacune.
const std::vector<MotOutil>& mots_outils() {
  static const std::vector<MotOutil> table = [] {
    std::vector<MotOutil> t;
    auto ajouter = [&t](const auto& liste, std::size_t langue) {
      for (std::string_view mot : liste) {
        t.push_back({cle_de(mot), static_cast<std::uint8_t>(1u << langue)});
      }
    };
    ajouter(kMotsFrancais, 0);
    ajouter(kMotsAnglais, 1);
    ajouter(kMotsAllemands, 2);
    ajouter(kMotsEspagnols, 3);
    ajouter(kMotsItaliens, 4);
    std::sort(t.begin(), t.end(), [](const MotOutil& a, const MotOutil& b) { return a.cle < b.cle; });
    std::vector<MotOutil> fusion;
    for (const MotOutil& m : t) {
      // Sorting has put equal keys side by side, so their bits merge into one entry: "des", French
      // and German, gets 1 | 4 = 5. Lookup needs this, since lower_bound yields only the first
      // match.
      if (!fusion.empty() && fusion.back().cle == m.cle) {
        fusion.back().langues |= m.langues;
      } else {
        fusion.push_back(m);
      }
    }
    return fusion;
  }();
  return table;
}

std::uint8_t langues_du_mot(std::string_view mot) {
  if (mot.size() > kOctetsCle) return 0;
  const std::uint64_t cle = cle_de(mot);
  const auto& table = mots_outils();
  const auto it = std::lower_bound(table.begin(), table.end(), cle,
                                   [](const MotOutil& m, std::uint64_t c) { return m.cle < c; });
  return (it != table.end() && it->cle == cle) ? it->langues : 0;
}

char32_t replier_par_icu(char32_t c) {
  const std::u32string minuscule = unicode::minuscule_complete(c);
  // Only the first scalar of the lower case form is kept, so one letter always folds to one
  // letter; an empty form falls back to c.
  return unicode::sans_accent_francais(minuscule.empty() ? c : minuscule.front());
}

// Les lettres des écritures courantes (latines, grecques, cyrilliques…)
// sont repliées une fois pour toutes : ICU n'est interrogé qu'au-delà.
constexpr char32_t kBorneCache = 0x800;

const std::array<char32_t, kBorneCache>& cache_replis() {
  static const auto cache = [] {
    std::array<char32_t, kBorneCache> t{};
    for (char32_t c = 0; c < kBorneCache; ++c) t[c] = replier_par_icu(c);
    return t;
  }();
  return cache;
}

constexpr bool est_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

constexpr bool est_lettre_ascii(unsigned char o) {
  return (o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z');
}

// Vrai dès que le texte compte `minimum` lettres ; s'arrête là.
bool compte_au_moins(std::string_view texte, std::size_t minimum) {
  std::size_t lettres = 0;
  std::size_t pos = 0;
  while (pos < texte.size() && lettres < minimum) {
    const auto octet = static_cast<unsigned char>(texte[pos]);
    if (octet < 0x80) {
      ++pos;
      if (est_lettre_ascii(octet)) ++lettres;
      continue;
    }
    // On this branch, only lire_scalaire moves pos forward.
    if (unicode::est_alphabetique(unicode::lire_scalaire(texte, pos))) ++lettres;
  }
  return lettres >= minimum;
}

}  // namespace

char32_t replier(char32_t c) {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + 32 : c;
  if (c < kBorneCache) return cache_replis()[c];
  return replier_par_icu(c);
}

void jetons(std::string_view texte, const std::function<void(std::string_view)>& sur_mot) {
  // Un seul tampon pour tous les mots : sa capacité ne grandit qu'avec le
  // plus long mot rencontré.
  std::string mot;
  std::size_t caracteres = 0;
  auto clore = [&] {
    // One-letter words are dropped, counting characters and not bytes. The view passed on points
    // into the reused buffer, so the callback must copy the word if it needs it after returning.
    if (caracteres >= 2) sur_mot(mot);
    mot.clear();
    caracteres = 0;
  };
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const auto octet = static_cast<unsigned char>(texte[pos]);
    if (octet < 0x80) {
      ++pos;
      if (est_lettre_ascii(octet)) {
        mot.push_back(static_cast<char>(octet | 0x20));
        ++caracteres;
      } else if (octet != '\'') {
        clore();
      }
      continue;
    }
    const char32_t c = unicode::lire_scalaire(texte, pos);
    if (unicode::est_alphabetique(c)) {
      unicode::ajouter_utf8(mot, replier(c));
      ++caracteres;
    } else if (!est_apostrophe(c)) {
      clore();
    }
  }
  // Delivers a last word that runs up to the end of the text.
  clore();
}

std::optional<std::string_view> exiger_francais(std::string_view texte) {
  if (texte.empty() || !compte_au_moins(texte, kLettresMinimum)) return std::nullopt;

  std::array<std::uint64_t, kNombreLangues> scores{};
  jetons(texte, [&scores](std::string_view mot) {
    const std::uint8_t langues = langues_du_mot(mot);
    for (std::size_t i = 0; i < kNombreLangues; ++i) {
      if (langues & (1u << i)) ++scores[i];
    }
  });

  std::array<std::pair<std::size_t, std::uint64_t>, kNombreLangues> classement;
  for (std::size_t i = 0; i < kNombreLangues; ++i) classement[i] = {i, scores[i]};
  // A stable sort keeps the candidate order on equal scores, so French tied for first place stays
  // at index 0 and nothing is returned.
  std::stable_sort(classement.begin(), classement.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });

  const auto [tete, score_tete] = classement[0];
  const std::uint64_t score_second = classement[1].second;
  // The leader needs at least 8 points and twice the runner-up's score, whichever language that
  // is. English 10 against French 5 returns "anglais"; 10 against 6 returns nothing, as 10 < 12.
  if (tete == 0 || score_tete < kScoreMinimum || score_tete < 2 * score_second) return std::nullopt;
  return kNomsLangues[tete];
}

}  // namespace pseudonymisation::langue
