// Le balayage (automate, lecture par morceaux, recherches menées ensemble)
// comparé à un balayage de référence écrit ici pas à pas, produit contre
// produit : chaque mot du texte contre chaque mot indexé, chaque repli
// cherché dans tout le texte replié. Tables et textes sont engendrés.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gazetteer/normalisation.hpp"
#include "hotes.hpp"
#include "ingestion/empreinte.hpp"  // index_octets
#include "lexique.hpp"
#include "regex_fr.hpp"
#include "scan.hpp"
#include "unicode.hpp"

namespace g = pseudonymisation::gazetteer;
namespace h = pseudonymisation::hotes;
namespace m = pseudonymisation::modele;
namespace r = pseudonymisation::regex_fr;
namespace s = pseudonymisation::scan;
namespace u = pseudonymisation::unicode;

namespace reference {

// Evidence gathered for one span of text. The flag douteuse starts true because each contribution
// is ANDed into it, so a single certain source makes the whole finding certain.
struct Etat {
  std::optional<s::VarianteIndexee> variante;
  std::size_t nb_caracteres = 0;
  std::set<std::string> codes;
  s::TypeConstat type_constat;
  bool douteuse = true;
};

using Rapport = std::map<std::pair<std::size_t, std::size_t>, Etat>;

// try_emplace leaves an existing entry alone, so the type belongs to the first pass that reaches a
// span and later passes just add to it. The order of the passes in scanner is therefore a priority
// order: a span already taken as FormeComplete stays so when the raw substring pass finds it
// again.
Etat& prendre(Rapport& rapport, std::size_t debut, std::size_t fin, s::TypeConstat type) {
  auto [it, neuf] = rapport.try_emplace({debut, fin});
  if (neuf) it->second.type_constat = type;
  return it->second;
}

// Runs of spaces yield no empty piece, so a key made of nothing but spaces, or an empty key, gives
// an empty vector. Callers rely on that to recognise a token that normalises to nothing.
std::vector<std::string> pieces(const std::string& k) {
  std::vector<std::string> v;
  std::string courant;
  for (char c : k) {
    if (c == ' ') {
      if (!courant.empty()) v.push_back(courant);
      courant.clear();
    } else {
      courant.push_back(c);
    }
  }
  if (!courant.empty()) v.push_back(courant);
  return v;
}

// A piece of text with its half-open span [debut, fin), counted in characters of the source and
// not in bytes.
struct Place {
  std::string texte;
  std::size_t debut;
  std::size_t fin;
};

// Un jeton mot du lexique : en minuscules, sauf la première lettre et
// celles qui suivent une apostrophe, et chaque mot de sa clé dans le
// lexique.
bool mot_du_lexique(const std::string& jeton) {
  // tete is true at the start and after each apostrophe, which is where a capital is allowed. So
  // "Rappelle" and "l'Ancienne" pass the case test, while "RAPPELLE" and "rappelLe" fail at their
  // second and last capital.
  const std::u32string cs = u::decoder_valide(jeton);
  bool tete = true;
  for (char32_t c : cs) {
    if (c == U'\'' || c == U'\u2019') {
      tete = true;
      continue;
    }
    if (!u::est_lettre(c)) continue;
    if (!tete && !u::est_minuscule(c)) return false;
    tete = false;
  }
  const std::vector<std::string> ps = pieces(g::normaliser_agressif(jeton));
  // all_of is true on an empty range, so the emptiness test is what rejects a token whose key has
  // no word.
  return !ps.empty() && std::all_of(ps.begin(), ps.end(), [](const std::string& p) {
    return pseudonymisation::lexique::contient(p);
  });
}

// La portée, en tête de ligne après une seule fin de ligne, complète-t-elle
// les derniers groupes (lettres et chiffres ASCII séparés d'une espace) de
// la ligne précédente en un substitut de NIR, SIRET ou IBAN ?
bool fin_de_substitut_litterale(std::string_view texte, std::size_t debut, std::size_t fin) {
  // Here debut and fin are byte offsets. avant is a prefix of texte that gets shortened from its
  // end alone, so an index into it is also valid in texte.
  std::string_view avant = texte.substr(0, debut);
  const auto sans_blancs_finaux = [](std::string_view v) {
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  };
  avant = sans_blancs_finaux(avant);
  if (!avant.ends_with('\n')) return false;
  avant.remove_suffix(1);
  if (avant.ends_with('\r')) avant.remove_suffix(1);
  avant = sans_blancs_finaux(avant);
  // Each turn takes one more group to the left and tests the text from that group to fin, line
  // break included. With a previous line "ab cd", the candidates start at "cd", then at "ab cd",
  // and the search stops at the start of the text.
  std::size_t debut_candidat = avant.size();
  for (int g = 0; g < 8; ++g) {
    std::size_t q = debut_candidat;
    while (q > 0 && std::isalnum(static_cast<unsigned char>(avant[q - 1])) && static_cast<unsigned char>(avant[q - 1]) < 0x80) --q;
    // No group before this point: the previous line is empty there, or two separators follow each
    // other, since exactly one space is stepped over per turn.
    if (q == debut_candidat) return false;
    const std::string_view candidat = texte.substr(q, fin - q);
    if (r::est_substitut(candidat, r::NatureMotif::Nir) || r::est_substitut(candidat, r::NatureMotif::Siret) ||
        r::est_substitut(candidat, r::NatureMotif::Iban)) {
      return true;
    }
    if (q == 0 || avant[q - 1] != ' ') return false;
    debut_candidat = q - 1;
  }
  return false;
}

// La première lettre du jeton est une minuscule.
bool minuscule_en_tete(const std::string& jeton) {
  // The first letter alone decides. Digits or apostrophes before it are passed over, and a token
  // without a letter counts as not lowercase.
  for (char32_t c : u::decoder_valide(jeton)) {
    if (u::est_lettre(c)) return u::est_minuscule(c);
  }
  return false;
}

// Runs the passes one after the other over a shared rapport keyed by span, then turns it into
// findings. It reads the same index as the scanner under test but replaces its searches with plain
// loops. hotes may be null, in which case no host is treated as kept.
std::vector<s::ConstatScan> scanner(const s::IndexScan& index, std::string_view texte,
                                    const h::DecisionsHotes* hotes) {
  Rapport rapport;
  const std::u32string texte_car = u::decoder_valide(texte);

  // 1. Mots et soudures du texte, d'une traite.
  std::vector<Place> mots_du_texte;
  // Two views of each token: mots_du_texte holds its normalised words one by one,
  // soudures_du_texte the token joined into one string with apostrophes and spaces removed. Both
  // carry the span of the whole token, so a hit on part of a token reports all of it.
  std::vector<Place> soudures_du_texte;
  std::vector<Place> jetons;
  std::vector<bool> jeton_du_lexique;
  // Runs parallel to soudures_du_texte, as jeton_du_lexique does to jetons. A separate vector is
  // needed because tokens with an empty weld are skipped there, which would shift the indices.
  std::vector<bool> soudure_du_lexique;
  for (const g::Jeton& j : g::jetons_avec_offsets(texte)) {
    const std::string jeton(texte.substr(j.debut_octet, j.fin_octet - j.debut_octet));
    jetons.push_back({jeton, j.debut_car, j.fin_car});
    jeton_du_lexique.push_back(mot_du_lexique(jeton));
    for (const std::string& p : pieces(g::normaliser_agressif(jeton))) {
      mots_du_texte.push_back({p, j.debut_car, j.fin_car});
    }
    // Apostrophes go before normalising, so that both sides of "l'ancienne" are joined as
    // "lancienne". The copy goes scalar by scalar because U+2019 takes several bytes in UTF-8.
    std::string sans;
    std::size_t pos = 0;
    while (pos < jeton.size()) {
      const std::size_t d = pos;
      const char32_t c = u::lire_scalaire(jeton, pos);
      if (c != U'\'' && c != U'\u2019') sans += jeton.substr(d, pos - d);
    }
    std::string soudure = g::normaliser_agressif(sans);
    // Normalising may leave spaces inside the token; removing them makes the weld one searchable
    // block.
    std::erase(soudure, ' ');
    if (!soudure.empty()) {
      soudures_du_texte.push_back({soudure, j.debut_car, j.fin_car});
      soudure_du_lexique.push_back(jeton_du_lexique.back());
    }
  }

  // 2. Suites de mots entiers.
  if (!index.normes.empty()) {
    for (std::size_t i = 0; i < mots_du_texte.size(); ++i) {
      const std::string& w = mots_du_texte[i].texte;
      // Each word is looked up as it stands and, if it ends in s or x and at least two characters
      // remain, without that letter. "durands" also tries "durand", but "as" does not try "a".
      std::vector<std::pair<std::string, bool>> cles = {{w, false}};
      if ((w.ends_with('s') || w.ends_with('x')) && u::nombre_scalaires(w.substr(0, w.size() - 1)) >= 2) {
        cles.emplace_back(w.substr(0, w.size() - 1), true);
      }
      for (const auto& [cle, raccourcie] : cles) {
        const auto it = index.normes.find(cle);
        if (it == index.normes.end()) continue;
        for (const s::NormeIndexee& n : it->second) {
          const std::size_t k = n.reste.size();
          // The shortened key is accepted for single-word norms alone, so a plural ending is not
          // tolerated at the head of a longer sequence.
          if (raccourcie && k != 0) continue;
          if (!raccourcie) {
            // The sequence needs k words after word i. This test also guarantees that index i + k,
            // used below for the end of the span, exists.
            if (i + k >= mots_du_texte.size()) continue;
            bool ok = true;
            for (std::size_t x = 0; x < k; ++x) ok = ok && mots_du_texte[i + 1 + x].texte == n.reste[x];
            if (!ok) continue;
          }
          // The span goes from the token of the first word to the end of the token of the last
          // one, so the separators between them are included.
          Etat& e = prendre(rapport, mots_du_texte[i].debut, mots_du_texte[i + k].fin, s::TypeConstat::FormeComplete);
          e.codes.insert(n.codes.begin(), n.codes.end());
          // Codes from every matching norm are merged, but one variant is reported: the lowest,
          // together with its own character count. On a tie the first one met stays, because the
          // comparison is strict.
          if (!e.variante || n.variante < *e.variante) {
            e.variante = n.variante;
            e.nb_caracteres = n.nb_caracteres;
          }
          e.douteuse = e.douteuse && n.douteuse;
        }
      }
    }
  }

  // 3. Chaque soudure contre chaque mot indexé.
  if (!index.mots.empty()) {
    for (std::size_t k = 0; k < soudures_du_texte.size(); ++k) {
      const Place& t = soudures_du_texte[k];
      const std::size_t n = u::nombre_scalaires(t.texte);
      // Welds that are too short are left out before any comparison, whatever the index holds.
      if (n < s::IndexScan::min_car_mot) continue;
      for (const s::MotIndexe& mi : index.mots) {
        if (mi.nb_caracteres > n) continue;
        // A short indexed word must sit at the start or the end of the weld, since a few letters
        // in the middle of a longer word are too often chance. From min_car_inclusion characters
        // on, any position counts.
        const bool trouve = mi.nb_caracteres < s::IndexScan::min_car_inclusion
                                ? (t.texte == mi.mot || t.texte.starts_with(mi.mot) || t.texte.ends_with(mi.mot))
                                : t.texte.find(mi.mot) != std::string::npos;
        if (!trouve) continue;
        // Un mot du lexique qui contient un mot indexé sans l'être.
        if (t.texte != mi.mot && soudure_du_lexique[k]) continue;
        Etat& e = prendre(rapport, t.debut, t.fin, s::TypeConstat::JetonContenant);
        e.codes.insert(mi.codes.begin(), mi.codes.end());
        e.douteuse = e.douteuse && mi.douteuse;
      }
    }
  }

  // 4. Chaque repli cherché dans tout le texte replié.
  {
    // The folded text keeps lowercase letters and digits without their marks. Spaces and
    // punctuation vanish, which is what lets a fold match across words or through inserted
    // punctuation.
    std::string replie;
    std::vector<std::pair<std::size_t, std::size_t>> caracteres_replies;  // (octet replié, indice source)
    const std::u32string source = u::decoder_valide(texte);
    // Each source character is folded on its own, so that every folded character can be traced
    // back to the index it came from. Folding the whole text at once would lose that link.
    for (std::size_t j = 0; j < source.size(); ++j) {
      const char32_t seul[1] = {source[j]};
      for (char32_t d : u::nfd(std::u32string_view(seul, 1))) {
        if (u::est_marque_combinante(d)) continue;
        for (char32_t x : u::minuscule_complete(d)) {
          if (!u::est_alphanumerique(x)) continue;
          caracteres_replies.emplace_back(replie.size(), j);
          u::ajouter_utf8(replie, x);
        }
      }
    }
    // Hits of one fold do not overlap, since the search resumes after the end of the previous hit:
    // "aba" is found once in "ababa". The step forward is the length of the fold, so folds must
    // not be empty.
    for (const s::RepliIndexe& f : index.replies) {
      std::size_t depart = 0;
      while (true) {
        const std::size_t a = replie.find(f.replie, depart);
        if (a == std::string::npos) break;
        const std::size_t b = a + f.replie.size();
        depart = b;
        // Counts the folded characters that start before byte o, by binary search. This works
        // because the pairs were appended with increasing byte offsets.
        const auto pas_avant = [&](std::size_t o) {
          return static_cast<std::size_t>(
              std::partition_point(caracteres_replies.begin(), caracteres_replies.end(),
                                   [o](const auto& x) { return x.first < o; }) -
              caracteres_replies.begin());
        };
        const std::size_t premier = pas_avant(a);
        const std::size_t apres = pas_avant(b);
        if (premier >= caracteres_replies.size() || apres == 0 || apres <= premier) continue;
        // Maps the folded hit back to the source. For "Du-pont" the fold "dupont" covers bytes 0
        // to 6, so premier is 0 and apres is 6; the first and sixth folded characters come from
        // indices 0 and 6, giving the span [0, 7) with the hyphen inside.
        const std::size_t debut = caracteres_replies[premier].second;
        const std::size_t fin = caracteres_replies[apres - 1].second + 1;
        // Au milieu d'un mot du lexique, sans en être tout le jeton.
        // Jetons triés et disjoints : seul le dernier commencé au plus tard
        // à `debut` peut contenir la portée.
        const auto suivant = std::upper_bound(jetons.begin(), jetons.end(), debut,
                                            [](std::size_t v, const Place& j) { return v < j.debut; });
        // upper_bound gives the first token starting after debut, so the one before it is the
        // candidate. If there is none, the hit starts ahead of every token and the lexicon
        // exemptions do not apply.
        if (suivant != jetons.begin()) {
          const std::size_t k = static_cast<std::size_t>(suivant - jetons.begin()) - 1;
          const Place& j = jetons[k];
          if (fin <= j.fin && !(j.debut == debut && j.fin == fin) && jeton_du_lexique[k]) continue;
          // À cheval sur des mots du lexique que séparent des blancs seuls,
          // en minuscules après le premier.
          if (debut < j.fin && fin > j.fin && jeton_du_lexique[k]) {
            // Walks from token to token until one reaches fin. With "rappelle maire" and the fold
            // "lemaire", the hit is [6, 14): the first token ends at 8, the second is a lowercase
            // lexicon word after a blank and ends at 14, so the hit is dropped. "rappelle Maire"
            // would be kept.
            bool mots = true;
            std::size_t m = k;
            while (mots && jetons[m].fin < fin) {
              // The bound on m + 1 is tested first, so the later conditions do not read past the
              // last token. When one condition fails, mots becomes false and the loop ends before
              // jetons[m] is read again.
              mots = m + 1 < jetons.size() && jeton_du_lexique[m + 1] &&
                     std::all_of(texte_car.begin() + static_cast<std::ptrdiff_t>(jetons[m].fin),
                                 texte_car.begin() + static_cast<std::ptrdiff_t>(jetons[m + 1].debut),
                                 u::est_espace_blanc) &&
                     jetons[m].fin < jetons[m + 1].debut && minuscule_en_tete(jetons[m + 1].texte);
              ++m;
            }
            if (mots) continue;
          }
        }
        Etat& e = prendre(rapport, debut, fin, s::TypeConstat::SousChaineBrute);
        e.codes.insert(f.codes.begin(), f.codes.end());
        e.douteuse = e.douteuse && f.douteuse;
      }
    }
  }

  // 5. Identifiants directs.
  const auto octets = pseudonymisation::ingestion::index_octets(texte);
  // Detections are given in characters while substrings are cut in bytes. A character index past
  // the table stands for the end of the text, which is what a detection ending on the last
  // character needs.
  const auto octet = [&](std::size_t car) { return car < octets.size() ? octets[car] : texte.size(); };
  const auto surface = [&](const r::DetectionMotif& d) {
    return texte.substr(octet(d.debut), octet(d.fin) - octet(d.debut));
  };
  // Detection is run just when the text holds a digit, a dot or an at sign.
  if (std::any_of(texte.begin(), texte.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '@'; })) {
    for (const r::DetectionMotif& d : r::detecter(texte).first) {
      const std::string_view sf = surface(d);
      // Substitutes put in place of real identifiers are not leaks. The next test covers those
      // broken over two lines, where the detected part alone would not be recognised.
      if (r::est_substitut(sf, d.nature)) continue;
      if (fin_de_substitut_litterale(texte, octet(d.debut), octet(d.fin))) continue;
      if (d.nature == r::NatureMotif::Hote) {
        if (hotes != nullptr && hotes->est_garde(sf)) continue;
        std::string c = r::hote_canonique(sf);
        // The last label is removed before the lookup, so a canonical "ab.ba.fr" is compared as
        // "ab.ba" with the known pseudonyms. A name without a dot is compared whole.
        if (c.find('.') != std::string::npos) c = c.substr(0, c.rfind('.'));
        if (index.pseudonymes.contains(c)) continue;
      }
      Etat& e = prendre(rapport, d.debut, d.fin, s::type_motif(d.nature));
      e.codes.insert(std::string(s::PSEUDO_CODES_MOTIF[static_cast<std::size_t>(d.nature)]));
      // A direct identifier is certain, so it clears the doubt even on a span that an earlier pass
      // had marked doubtful. The type set by that earlier pass remains.
      e.douteuse = false;
    }
  }

  // 6. Constats.
  std::vector<s::ConstatScan> constats;
  // The map iterates by start and then by end, which fixes the order of the findings. The
  // comparison with the real scanner depends on it, as it compares whole vectors.
  for (const auto& [portee, e] : rapport) {
    s::ConstatScan c;
    c.codes.assign(e.codes.begin(), e.codes.end());
    c.debut = portee.first;
    c.fin = portee.second;
    c.type_constat = e.type_constat;
    c.variante = e.variante;
    // The count is set just when there is a variant, so that findings without one compare equal
    // with an empty count.
    if (e.variante) c.nb_caracteres = e.nb_caracteres;
    c.douteuse = e.douteuse;
    constats.push_back(c);
  }

  // 7. Hôtes gardés, détectés de nouveau.
  if (hotes != nullptr) {
    // Pass 5 merely declined to add the kept hosts; names found inside them by the other passes
    // are still in the list. Any finding lying wholly within a kept host is removed here, such as
    // "dupont" in a kept "dupont.fr". One that sticks out on either side stays.
    std::vector<std::pair<std::size_t, std::size_t>> gardes;
    for (const r::DetectionMotif& d : r::detecter(texte).first) {
      if (d.nature == r::NatureMotif::Hote && hotes->est_garde(surface(d))) gardes.emplace_back(d.debut, d.fin);
    }
    std::erase_if(constats, [&](const s::ConstatScan& c) {
      for (const auto& [a, b] : gardes) {
        if (c.debut >= a && c.fin <= b) return true;
      }
      return false;
    });
  }
  return constats;
}

}  // namespace reference

namespace {

// Small xorshift generator: the same seed gives the same sequence of draws, so a failing seed can
// be replayed by its number.
class Alea {
 public:
  // A zero state would stay zero through every shift and XOR. The added 1 keeps seed 0 from
  // producing it.
  explicit Alea(std::uint64_t graine) : etat_(graine * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint64_t suivant() {
    etat_ ^= etat_ << 13;
    etat_ ^= etat_ >> 7;
    etat_ ^= etat_ << 17;
    return etat_;
  }
  // Draws from 0 to n - 1; n must not be zero, since it is the divisor.
  std::size_t sous(std::size_t n) { return static_cast<std::size_t>(suivant() % n); }
  // True about once in sur draws: pile(2) is an even chance, pile(20) a rare event.
  bool pile(std::size_t sur) { return sous(sur) == 0; }
  template <typename T, std::size_t N>
  const T& parmi(const T (&t)[N]) {
    return t[sous(N)];
  }

  bool pauvre = false;  // alphabet réduit : formes périodiques, occurrences chevauchantes

 private:
  std::uint64_t etat_;
};

// Peu de syllabes, pour que les coïncidences de lettres abondent.
constexpr const char* kSyllabes[] = {"ma", "ri", "an", "ne", "du", "pon", "t", "lu", "c", "é", "È", "ç", "Œ",
                                     "ß", "ab", "ba", "x", "s", "ro", "se", "İ", "\u212B", "e\u0301", "ñ", "7"};
// Repeated entries act as weights: the plain space fills two of the eight places here, and three
// of the fifteen in the text separators below.
constexpr const char* kSeparateursForme[] = {" ", " ", " de ", "-", "'", "’", " du ", " la "};
constexpr const char* kSeparateursTexte[] = {" ", " ", " ", ", ", ". ", "\n", "-", "'", "’", ".", " — ",
                                             "(", "\t", "  ", "/"};
// The hosts listed here include the ones that the first test passes to DecisionsHotes, so host
// decisions have something to act on in the generated texts.
constexpr const char* kMotifs[] = {"06 12 34 56 78", "01 23 45 67 89", "dupont.fr", "www.marine.fr",
                                   "jean.dupont@gmail.com", "192.168.1.1", "marianne-ro.com", "ab.ba.fr",
                                   "FR76 3000 6000 0112 3456 7890 189", "06 39 98 12 34", "a@b", "1.2"};

// Built from the letters a and b alone, so words such as "ababa" contain the same short form at
// several overlapping positions.
constexpr const char* kSyllabesPauvres[] = {"ab", "a", "ba", "aba", "b"};

// Des mots du lexique qui en contiennent d'autres, écrits de diverses
// casses : ils ne valent constat que pour un mot indexé qu'ils sont.
constexpr const char* kMotsDuLexique[] = {"rappelle", "pelle", "l'ancienne", "ancienne", "an", "RAPPELLE",
                                          "Rappelle", "démarche", "marche", "marine", "panne", "anne",
                                          "l'Ancienne", "rappelLe", "Pelle", "le", "Le", "maire", "Maire",
                                          "lemaire"};

std::string mot(Alea& a) {
  std::string w;
  // About one word in five comes from the lexicon list, but none in reduced mode, where the list
  // would bring other letters in.
  if (!a.pauvre && a.pile(5)) return a.parmi(kMotsDuLexique);
  const std::size_t n = 1 + a.sous(4);
  for (std::size_t i = 0; i < n; ++i) w += a.pauvre ? a.parmi(kSyllabesPauvres) : a.parmi(kSyllabes);
  // The test on a to z protects accented initials: their first byte in UTF-8 is not a letter, and
  // subtracting 32 from it would break the character.
  if (a.pile(3)) {
    // Une capitale de tête, quand la première lettre est ASCII.
    if (w[0] >= 'a' && w[0] <= 'z') w[0] = static_cast<char>(w[0] - 32);
  }
  return w;
}

// One to three words joined by separators. About one form in eight gets blanks around it, so that
// indexing also meets untrimmed input.
std::string forme(Alea& a) {
  std::string f = mot(a);
  const std::size_t suite = a.sous(3);
  for (std::size_t i = 0; i < suite; ++i) f += a.parmi(kSeparateursForme) + mot(a);
  if (a.pile(8)) f = "  " + f + " ";
  return f;
}

m::TableCorrespondance table_aleatoire(Alea& a, std::vector<std::string>& formes_vues) {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  // From 0 to 8 entries, so the empty table is among the cases.
  const std::size_t n = a.sous(9);
  for (std::size_t i = 0; i < n; ++i) {
    m::EntreeCorrespondance e;
    const bool personne = !a.pile(3);
    e.categorie = personne ? m::CategorieCorrespondance::Personne : m::CategorieCorrespondance::Organisation;
    e.code = std::string(personne ? "P" : "O") + std::to_string(1 + a.sous(12));  // codes parfois partagés
    const std::size_t nf = 1 + a.sous(3);
    for (std::size_t k = 0; k < nf; ++k) {
      e.formes_reelles.push_back(forme(a));
      formes_vues.push_back(e.formes_reelles.back());
      // The doubtful form is stored trimmed although the real form may keep its outer blanks, so
      // the two can differ in their raw text.
      if (a.pile(3)) e.formes_douteuses.push_back(std::string(u::rogner(e.formes_reelles.back())));
    }
    if (a.pile(2)) {
      if (personne) e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Personne{mot(a), mot(a)}};
      else e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Organisation{mot(a), mot(a)}};
    }
    t.entrees.push_back(std::move(e));
  }
  if (a.pile(2)) {
    m::FormeContestee c;
    // Half the time, when forms exist, the contested form is one the table already holds, so the
    // same text is indexed from two sources.
    c.forme = a.pile(2) && !formes_vues.empty() ? formes_vues[a.sous(formes_vues.size())] : forme(a);
    c.codes = {"P" + std::to_string(1 + a.sous(3)), "O" + std::to_string(1 + a.sous(3))};
    t.formes_contestees.push_back(std::move(c));
  }
  return t;
}

// Une forme de la table, abîmée au hasard : casse, ponctuation glissée,
// pluriel, collée à ses voisines.
std::string forme_alteree(Alea& a, const std::string& f) {
  std::string v;
  for (char c : f) {
    // The loop goes byte by byte, so a separator can land inside a multi-byte character and leave
    // malformed UTF-8. Both scanners then have to agree on that too.
    if (a.pile(9) && c != ' ') v += a.parmi(kSeparateursTexte);
    if (a.pile(4) && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    v.push_back(c);
  }
  // A final s or x aims at the lookup that drops this letter from a word.
  if (a.pile(4)) v += a.pile(2) ? "s" : "x";
  return v;
}

std::string texte_aleatoire(Alea& a, const std::vector<std::string>& formes, std::size_t taille) {
  std::string t;
  while (t.size() < taille) {
    const std::size_t choix = a.sous(10);
    // Out of ten draws, three give a form of the table, half of them altered, and one a fixed
    // pattern. The rest are mostly random words, which also replace the forms when the table has
    // none.
    if (choix < 3 && !formes.empty()) {
      const std::string& f = formes[a.sous(formes.size())];
      t += a.pile(2) ? f : forme_alteree(a, f);
    } else if (choix == 3) {
      t += a.parmi(kMotifs);
    } else if (choix == 4 && a.pile(20)) {
      t += a.pile(2) ? "\xC3(" : "\xE2\x80";  // UTF-8 mal formé : des U+FFFD
    } else {
      t += mot(a);
    }
    // About one piece in six is glued to the next one, which produces tokens that contain a form
    // without being it.
    if (!a.pile(6)) t += a.parmi(kSeparateursTexte);
  }
  return t;
}

// Makes the two lists readable when a comparison fails. The count is read without a check, relying
// on its being set whenever a variant is.
std::string decrire(const std::vector<s::ConstatScan>& v) {
  std::string d;
  for (const s::ConstatScan& c : v) {
    d += "[" + std::to_string(c.debut) + "," + std::to_string(c.fin) + ") t" +
         std::to_string(static_cast<int>(c.type_constat));
    if (c.variante) d += " v" + std::to_string(static_cast<int>(*c.variante)) + "/" + std::to_string(*c.nb_caracteres);
    for (const auto& k : c.codes) d += " " + k;
    d += c.douteuse ? " D\n" : "\n";
  }
  return d;
}

// Both scanners get the same index, so this compares the search and not the indexing: an error
// made while building the index would affect both sides alike.
void comparer(const m::TableCorrespondance& table, const std::string& texte, const h::DecisionsHotes* hotes,
              const std::string& etiquette) {
  const s::IndexScan index = s::IndexScan::depuis_table(table);
  const auto obtenu = index.scanner_avec_hotes(texte, hotes);
  const auto attendu = reference::scanner(index, texte, hotes);
  ASSERT_EQ(obtenu, attendu) << etiquette << "\ntexte : " << (texte.size() < 2000 ? texte : texte.substr(0, 2000))
                             << "\nobtenu :\n"
                             << decrire(obtenu) << "attendu :\n"
                             << decrire(attendu);
}

}  // namespace

TEST(BalayageProprietes, IdentiqueAuBalayageDeReference) {
  std::size_t constats = 0;
  for (std::uint64_t graine = 1; graine <= 400; ++graine) {
    Alea a(graine);
    // One seed in four uses the reduced alphabet.
    a.pauvre = graine % 4 == 0;
    std::vector<std::string> formes;
    const m::TableCorrespondance table = table_aleatoire(a, formes);
    const std::string texte = texte_aleatoire(a, formes, a.sous(400));
    std::optional<h::DecisionsHotes> hotes;
    if (a.pile(2)) hotes = h::DecisionsHotes::depuis({"dupont.fr", "ab.ba.fr", "www.marine.fr"}, {"marianne-ro.com"});
    comparer(table, texte, hotes ? &*hotes : nullptr, "graine " + std::to_string(graine));
    // Counts what the scanner finds over all seeds. Without the final threshold, a generator whose
    // texts matched nothing would make every comparison pass on two empty lists.
    constats += s::IndexScan::depuis_table(table).scanner_avec_hotes(texte).size();
  }
  EXPECT_GT(constats, 2000u) << "les textes engendrés doivent donner beaucoup de constats";
}

TEST(BalayageProprietes, TextesLongsLusParMorceaux) {
  // Au-delà de la taille d'un morceau, et une longue suite sans séparateur
  // qui oblige à prolonger un morceau.
  Alea a(77);
  std::vector<std::string> formes;
  m::TableCorrespondance table;
  while (table.entrees.size() < 4) table = table_aleatoire(a, formes);
  // formes also keeps the forms of tables that were drawn and rejected for being too small, so the
  // text mixes indexed forms with similar ones that this table does not hold.
  std::string texte = texte_aleatoire(a, formes, 700'000);
  std::string bloc;
  while (bloc.size() < 300'000) bloc += "maribaÉduponabanne";
  texte.insert(texte.size() / 3, bloc);
  const h::DecisionsHotes hotes = h::DecisionsHotes::depuis({"dupont.fr"}, {});
  // The same text goes through twice because host decisions add a removal step that the null case
  // skips.
  comparer(table, texte, nullptr, "long");
  comparer(table, texte, &hotes, "long avec hôtes");
}

TEST(BalayageProprietes, IndexPartageEntreFils) {
  Alea a(5);
  std::vector<std::string> formes;
  m::TableCorrespondance table;
  while (table.entrees.size() < 5) table = table_aleatoire(a, formes);
  const std::string texte = texte_aleatoire(a, formes, 50'000);
  const s::IndexScan index = s::IndexScan::depuis_table(table);
  const auto attendu = index.scanner_avec_hotes(texte);
  // Sized before the threads start, so each one writes to its own element and the vector does not
  // move under them.
  std::vector<std::vector<s::ConstatScan>> obtenus(4);
  {
    // The inner block matters: each jthread joins when destroyed, so all the results are written
    // before the comparison below reads them.
    std::vector<std::jthread> fils;
    for (auto& o : obtenus) fils.emplace_back([&] { o = index.scanner_avec_hotes(texte); });
  }
  for (const auto& o : obtenus) EXPECT_EQ(o, attendu);
}

TEST(BalayageProprietes, IndexerApresCoupReconstruitLesAutomates) {
  m::TableCorrespondance table;
  s::IndexScan index = s::IndexScan::depuis_table(table);
  const std::string codes[] = {"P7"};
  // The index was first built from an empty table. Indexing afterwards must make the new words
  // visible to the scan, which is what the comparison checks.
  index.indexer("Marianne Durand", codes, true, false);
  const std::string texte = "Mme DURAND, dite marianne.";
  EXPECT_EQ(index.scanner_avec_hotes(texte), reference::scanner(index, texte, nullptr));
  // The two words appear in reverse order and apart, so they give two findings, [4, 10) and [17,
  // 25), and not one full name. The count also rules out an agreement on empty lists.
  EXPECT_EQ(index.scanner_avec_hotes(texte).size(), 2u);
}
