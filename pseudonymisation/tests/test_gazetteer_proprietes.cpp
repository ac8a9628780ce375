// Les chemins rapides de l'index des noms (tables de hachage, voisinages
// phonétiques, candidats par règle, clés de fenêtre composées, mémoires de
// recherche) comparés à une recherche de référence écrite ici pas à pas,
// sans mémoire ni raccourci, sur des tables et des textes engendrés.
#include <gtest/gtest.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arbitre.hpp"
#include "contexte.hpp"
#include "gazetteer.hpp"
#include "gazetteer/acceleration.hpp"
#include "gazetteer/distance.hpp"
#include "lexique.hpp"
#include "unicode.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;
namespace u = pseudonymisation::unicode;
using m::MethodeAppariement;
using m::RegleApprochee;

namespace pseudonymisation::gazetteer {
// Lisibles dans les messages d'échec.
void PrintTo(const Appariement& a, std::ostream* os) {
  *os << a.code << " " << m::texte_methode(a.methode) << " " << a.score << (a.ambigu ? " ambigu" : "")
      << (a.douteuse ? " douteuse" : "");
}
// Prints the span as a half-open interval, and leaves out the rival codes, the rule and the
// ambiguous and doubtful flags. Two mentions that differ only in those fields therefore look
// identical in a failure message, and the fields must then be compared by hand.
void PrintTo(const Mention& x, std::ostream* os) {
  *os << "[" << x.debut << "," << x.fin << ") " << x.code << " " << m::texte_methode(x.methode) << " " << x.score;
}
}  // namespace pseudonymisation::gazetteer

namespace reference {

// Cuts at every single space and merges nothing, so an empty key gives one empty word and "a  b"
// gives "a", "" and "b". Callers that need real words have to drop the empty ones, as
// significatifs does.
std::vector<std::string> mots(std::string_view k) {
  std::vector<std::string> v;
  std::string courant;
  for (char c : k) {
    if (c == ' ') {
      v.push_back(courant);
      courant.clear();
    } else {
      courant.push_back(c);
    }
  }
  v.push_back(courant);
  return v;
}

// Lengths compared with the thresholds are counted in Unicode scalars, not bytes: "é" counts as
// one although it takes two bytes in UTF-8.
std::size_t car(std::string_view s) { return u::nombre_scalaires(s); }

// Uses the total order on doubles, so the comparison has an answer for every pair of values,
// including signed zeros and NaN. It is strict: when a maximum is sought with it, an equal score
// does not replace the one already held, and the first one met wins.
bool plus_grand(double a, double b) { return std::strong_order(a, b) > 0; }

// Derived once from a normalised key by preparer, then only read. The fields ending in sans leave
// out name particles; soudure and sans are the words joined without spaces, and the two codes are
// the phonetic codes of those joined strings.
struct Candidat {
  std::string normalisee, cle_triee;
  std::vector<std::string> jetons;
  std::string soudure, sans, code, code_sans;
};

// For "jean de dupont", with "de" as a particle, the sorted key is "de dupont jean", the full weld
// "jeandedupont" and the weld without particles "jeandupont". The phonetic code is taken on the
// weld, not word by word, because sounds can merge across a word boundary.
Candidat preparer(const std::string& k) {
  Candidat q;
  q.normalisee = k;
  q.jetons = mots(k);
  // Sorts a copy, since the words of the candidate must stay in reading order: later rules treat
  // the first and the last word differently from the inner ones.
  auto tries = q.jetons;
  std::sort(tries.begin(), tries.end());
  for (std::size_t i = 0; i < tries.size(); ++i) q.cle_triee += (i ? " " : "") + tries[i];
  for (const auto& w : q.jetons) {
    q.soudure += w;
    if (!g::est_particule_nominale(w)) q.sans += w;
  }
  q.code = g::code_phonetique(q.soudure);
  q.code_sans = g::code_phonetique(q.sans);
  return q;
}

// Decides whether a word can start a search at all. It passes if its code is within one edit of a
// known code, if it begins with a known word, or if it is itself the beginning of one. The whole
// table is scanned each time, which is slow but leaves no shortcut to be wrong about.
bool jeton_interessant(const g::Gazetteer& gz, std::string_view w) {
  if (w.empty() || g::est_particule_nominale(w)) return false;
  const std::string k = g::code_phonetique(w);
  for (const auto& c : gz.codes_connus) {
    if (g::levenshtein(k, c) <= 1) return true;
  }
  const std::size_t n = car(w);
  for (const auto& x : gz.jetons_connus) {
    // The minimum of four characters applies to the known word, so that a very short name does not
    // make every longer word starting with it interesting. In the opposite direction, below, it is
    // the length of the examined word that is bounded.
    if (car(x) >= 4 && w.starts_with(x)) return true;
    if (n >= gz.seuils.min_car_prefixe && std::string_view(x).starts_with(w)) return true;
  }
  return false;
}

// Keeps the better of two similarities, on the keys in reading order and on the keys with sorted
// words, so that "dupont jean" can still score fully against "jean dupont".
double sim(const Candidat& q, const g::FormeIndexee& f) {
  double s = g::jaro_winkler(q.normalisee, f.normalisee);
  // When both keys are already in sorted order the second comparison would give the same number,
  // so it is skipped.
  if (!(q.cle_triee == q.normalisee && f.cle_triee == f.normalisee)) {
    const double t = g::jaro_winkler(q.cle_triee, f.cle_triee);
    if (plus_grand(t, s)) s = t;
  }
  return s;
}

struct DL {
  std::size_t d, l;
};

// Compares like with like: full weld with full weld, and weld without particles with its
// counterpart. A pair with an empty side does not count, and the result is empty if neither pair
// can be compared. The length kept is that of the longer code of the chosen pair, since it selects
// the tolerance later.
std::optional<DL> distance(const std::string& qa, const std::string& qb, const g::FormeIndexee& f) {
  std::optional<DL> p1, p2;
  if (!qa.empty() && !f.code_soudure.empty()) p1 = DL{g::levenshtein(qa, f.code_soudure), std::max(car(qa), car(f.code_soudure))};
  if (!qb.empty() && !f.code_soudure_sans_particules.empty()) {
    p2 = DL{g::levenshtein(qb, f.code_soudure_sans_particules),
            std::max(car(qb), car(f.code_soudure_sans_particules))};
  }
  // On equal distances the full weld wins. The choice matters because the length travels with the
  // distance: with one edit on both sides and lengths 8 and 6, the tolerance is read for 8.
  if (p1 && p2) return p2->d < p1->d ? p2 : p1;
  return p1 ? p1 : p2;
}

// An equal phonetic code is enough on its own, whatever the spelling. A code one edit away also
// needs the two written words to be similar enough, and anything further never covers.
bool couvre(const std::string& x, const std::string& w, const std::string& k, double seuil) {
  const std::string cx = g::code_phonetique(x);
  return cx == k || (g::levenshtein(cx, k) == 1 && g::jaro_winkler(x, w) >= seuil);
}

// Tries the rules in a fixed order and returns the first that takes the form: short distance,
// medium distance, prefix, coverage, sub-form. The argument s must be the similarity of this same
// candidate and form, as sim computes it, since most of the rules compare it with a threshold.
std::optional<RegleApprochee> regle(const g::Gazetteer& gz, const Candidat& q, const g::FormeIndexee& f, double s) {
  const auto& se = gz.seuils;
  if (const auto dl = distance(q.code, q.code_sans, f)) {
    // Edits allowed by length class, from 0 to 3. A code of the shortest class must therefore
    // match exactly, and classe_longueur has to stay within these four slots.
    const std::size_t plafonds[] = {0, 1, 2, 3};
    const bool courte = se.avec_distance_courte && s >= se.seuil_jw && dl->d <= plafonds[g::classe_longueur(dl->l)];
    bool budget = false;
    if (se.avec_distance_moyenne) {
      // No budget for this length leaves the medium rule off. Otherwise the general ceiling caps
      // it: with a class budget of 3 and a ceiling of 2, a code three edits away is refused.
      if (const auto b = se.budget_distance_moyenne.pour_longueur(dl->l)) budget = dl->d <= std::min(*b, se.plafond_distance);
    }
    // The medium budget alone is not enough, as it also requires its own similarity threshold. A
    // form that meets the short rule stays accepted even when it misses that threshold.
    bool acceptee = budget ? (s >= se.seuil_jw_moyenne || courte) : courte;
    // Refuses a window that carries a superfluous word. Each word is removed in turn, and if the
    // rest is at least as close to the form, the word brought nothing. For the form "jean dupont",
    // the window "jean dupont chez" loses "chez", drops to distance 0 and is refused, leaving the
    // shorter window to match.
    if (acceptee && q.jetons.size() >= 2) {
      for (std::size_t i = 0; i < q.jetons.size(); ++i) {
        // A particle inside the candidate is not tried for removal, since a name may carry one
        // that the form lacks. At either end it is tried like any other word.
        if (!(i == 0 || i + 1 == q.jetons.size() || !g::est_particule_nominale(q.jetons[i]))) continue;
        std::string joint;
        bool premier = true;
        for (std::size_t j = 0; j < q.jetons.size(); ++j) {
          if (j == i) continue;
          joint += (premier ? "" : " ") + q.jetons[j];
          premier = false;
        }
        const auto [soudure, sans] = g::soudures(joint);
        const auto dp = distance(g::code_phonetique(soudure), g::code_phonetique(sans), f);
        if (dp && dp->d <= dl->d) acceptee = false;
      }
    }
    // Short distance is named first when both rules hold. A refusal does not end the method: the
    // candidate still goes on to the prefix, coverage and sub-form rules.
    if (acceptee) return courte ? RegleApprochee::DistanceCourte : RegleApprochee::DistanceMoyenne;
  }
  // The minimum length is in characters, while the comparison with the form is in bytes and
  // strict, so a candidate that equals the whole weld of the form is not treated as a prefix of
  // it.
  if (se.avec_prefixe && car(q.soudure) >= se.min_car_prefixe && q.soudure.size() < f.soudure.size()) {
    for (const auto& p : f.prefixes_soudes) {
      // The prefix must be one of those stored with the form, not just any beginning of its weld.
      // Once it is found, too low a similarity ends this rule only, and coverage and sub-form are
      // still tried.
      if (p == q.soudure) {
        if (s >= se.seuil_jw_prefixe) return RegleApprochee::Prefixe;
        break;
      }
    }
  }
  // Coverage has to hold both ways: every significant word of the form must be covered by a word
  // of the candidate, and every word of the candidate must cover one of the form. Word order plays
  // no part, and one word may cover several.
  if (se.avec_couverture && q.jetons.size() >= 2 && s >= se.seuil_jw) {
    std::vector<std::pair<std::string, std::string>> paires;
    // Words and codes are read in parallel, so the shorter of the two lists sets the limit and
    // neither is read past its end.
    for (std::size_t p = 0; p < std::min(f.jetons.size(), f.codes_jetons.size()); ++p) {
      if (!g::est_particule_nominale(f.jetons[p])) paires.emplace_back(f.jetons[p], f.codes_jetons[p]);
    }
    // A form made only of particles has nothing to cover. Without this start value both loops
    // could pass trivially and accept it.
    bool tient = !paires.empty();
    for (const auto& [w, k] : paires) {
      bool couverte = false;
      for (const auto& x : q.jetons) couverte = couverte || couvre(x, w, k, se.seuil_jw_jeton);
      tient = tient && couverte;
    }
    for (std::size_t i = 0; i < q.jetons.size(); ++i) {
      bool couvre_une = false;
      for (const auto& [w, k] : paires) couvre_une = couvre_une || couvre(q.jetons[i], w, k, se.seuil_jw_jeton);
      // Only a particle strictly inside the candidate may cover nothing. At an edge it makes the
      // rule fail, so a window does not stretch over a neighbouring "de".
      const bool exempt = i != 0 && i + 1 != q.jetons.size() && g::est_particule_nominale(q.jetons[i]);
      if (!couvre_une && !exempt) tient = false;
    }
    if (tient) return RegleApprochee::Couverture;
  }
  // Takes a single word for one of the words of a longer form, such as a surname alone for a full
  // name. The word needs at least three characters, must not be a particle, and must have exactly
  // the code of the word it stands for as well as a close spelling.
  if (se.avec_sous_forme && q.jetons.size() == 1) {
    const std::string& x = q.jetons[0];
    if (car(x) >= 3 && !g::est_particule_nominale(x)) {
      std::size_t n = 0;
      for (std::size_t p = 0; p < std::min(f.jetons.size(), f.codes_jetons.size()); ++p) n += !g::est_particule_nominale(f.jetons[p]);
      // At least two significant words are required, because with only one the candidate would
      // stand for the whole name and not for a part of it.
      if (n >= 2) {
        for (std::size_t p = 0; p < std::min(f.jetons.size(), f.codes_jetons.size()); ++p) {
          if (!g::est_particule_nominale(f.jetons[p]) && f.codes_jetons[p] == q.code &&
              g::jaro_winkler(x, f.jetons[p]) >= se.seuil_jw_jeton) {
            return RegleApprochee::SousForme;
          }
        }
      }
    }
  }
  return std::nullopt;
}

// Gives the rival codes sorted and without duplicates, or nothing when there are fewer than two.
// Entries sharing a code are not rivals: codes P1 and P1 give an empty list, while P1 and O2 give
// O2, P1. Callers read an empty list as "not ambiguous".
std::vector<std::string> concurrents(const g::Gazetteer& gz, const std::vector<std::size_t>& indices) {
  std::vector<std::string> codes;
  for (auto i : indices) codes.push_back(gz.entrees[i].code);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.size() < 2) codes.clear();
  return codes;
}

// The list of entries must not be empty, since its first entry supplies the code. The score is 1
// because this is used for index hits, where the key itself matched.
g::Appariement verdict(const g::Gazetteer& gz, const std::vector<std::size_t>& indices, MethodeAppariement methode) {
  g::Appariement a;
  a.code = gz.entrees[indices[0]].code;
  a.candidats = concurrents(gz, indices);
  a.score = 1.0;
  a.ambigu = !a.candidats.empty();
  a.methode = methode;
  return a;
}

// The match becomes doubtful only if every entry found under the key is marked doubtful for that
// key. A single sure entry leaves the match as it was, and a doubtful match is also made
// ambiguous.
void marque(g::Appariement& a, const std::vector<std::size_t>& liste, const g::Gazetteer::IndexDouteuses& d,
            const std::string& cle) {
  const auto it = d.find(cle);
  if (it == d.end()) return;
  for (auto i : liste) {
    if (!it->second.contains(i)) return;
  }
  a.ambigu = a.douteuse = true;
}

bool tous_dans(const g::Gazetteer::Mots& ensemble, const std::vector<std::string>& ws) {
  // Remembers that at least one word was really checked. A candidate made only of particles would
  // otherwise pass as entirely contained in the set.
  bool vu = false;
  for (const auto& w : ws) {
    if (g::est_particule_nominale(w)) continue;
    if (!ensemble.contains(w)) return false;
    vu = true;
  }
  return vu;
}

bool du_lexique(const std::string& w) { return pseudonymisation::lexique::contient(w); }

// Mot ordinaire : du lexique ou de la liste des mots communs, et mot
// d'aucune forme de la table.
bool ordinaire(const g::Gazetteer& gz, const std::string& w) {
  // A word that belongs to a form of the table is never ordinary, even if the lexicon has it.
  // Otherwise a surname that is also a common noun could be rejected before any comparison with
  // the forms.
  const bool connu = std::find(gz.jetons_connus.begin(), gz.jetons_connus.end(), w) != gz.jetons_connus.end();
  if (connu) return false;
  const auto liste = g::liste_mots_communs();
  return du_lexique(w) || std::find(liste.begin(), liste.end(), w) != liste.end();
}

// One word that is not ordinary is enough to let the candidate through, and particles are neutral.
// As in tous_dans, a candidate made only of particles gives false.
bool tous_ordinaires(const g::Gazetteer& gz, const std::vector<std::string>& ws) {
  bool vu = false;
  for (const auto& w : ws) {
    if (g::est_particule_nominale(w)) continue;
    if (!ordinaire(gz, w)) return false;
    vu = true;
  }
  return vu;
}

// Les mots significatifs d'une clé.
std::vector<std::string> significatifs(const std::string& k) {
  std::vector<std::string> v;
  for (const auto& w : mots(k)) {
    if (!w.empty() && !g::est_particule_nominale(w)) v.push_back(w);
  }
  return v;
}

// Capitale : la première lettre, ou la première après une apostrophe qui
// suit la première lettre dans le même mot, n'est pas une minuscule.
bool capitale(std::string_view jeton) {
  // The test is "not lowercase" and not "uppercase", so a letter without case counts as a capital.
  // For "l'Oréal" the first letter is lowercase, the apostrophe is found, and the O after it gives
  // true. A string without any letter gives false.
  const std::u32string cs = u::decoder_valide(jeton);
  std::size_t p = 0;
  while (p < cs.size() && !u::est_lettre(cs[p])) ++p;
  if (p == cs.size()) return false;
  if (!u::est_minuscule(cs[p])) return true;
  // Stops at the first white space, so an apostrophe in a later word has no effect. The first
  // apostrophe met settles the answer, after skipping any that directly follow it.
  for (std::size_t q = p + 1; q < cs.size() && !u::est_espace_blanc(cs[q]); ++q) {
    if (cs[q] != U'\'' && cs[q] != U'\u2019') continue;
    std::size_t r = q + 1;
    while (r < cs.size() && (cs[r] == U'\'' || cs[r] == U'\u2019')) ++r;
    return r < cs.size() && u::est_lettre(cs[r]) && !u::est_minuscule(cs[r]);
  }
  return false;
}

// Un seul mot significatif, du lexique, dont le jeton n'a pas de capitale.
bool mot_seul_minuscule(std::string_view surface) {
  // The key of the whole surface decides whether there is a single significant word. The tokens
  // are then scanned only to find the one that carries it, as the capital must be read in the
  // original text and the key no longer shows it.
  const auto sig = significatifs(g::normaliser_agressif(surface));
  if (sig.size() != 1 || !du_lexique(sig[0])) return false;
  for (const g::Jeton& j : g::jetons_avec_offsets(surface)) {
    const std::string_view t = surface.substr(j.debut_octet, j.fin_octet - j.debut_octet);
    if (!significatifs(g::normaliser_agressif(t)).empty()) return !capitale(t);
  }
  return true;
}

std::optional<g::Appariement> approche(const g::Gazetteer& gz, const Candidat& q);

bool organisation(const g::Gazetteer& gz, std::size_t i) {
  return gz.entrees[i].categorie == m::CategorieCorrespondance::Organisation;
}

// Premier et dernier mot d'un candidat de plusieurs mots : un mot du lexique
// n'y est admis que si la forme l'a, ou, pour une organisation, si le mot
// du lexique de la forme au même bord, de même radical, le couvre et que
// les deux ont autant de mots ; une particule finale, que si la forme finit par elle.
bool bords_dans(const Candidat& q, const g::FormeIndexee& f, double seuil, bool organisation) {
  // Single words are left to the other tests. The edge rule exists because a window can swallow an
  // ordinary neighbour, which is why only the first and last words are examined.
  if (q.jetons.size() < 2) return true;
  if (g::est_particule_nominale(q.jetons.back()) && (f.jetons.empty() || f.jetons.back() != q.jetons.back())) {
    return false;
  }
  for (const std::string* w : {&q.jetons.front(), &q.jetons.back()}) {
    if (!du_lexique(*w) || std::find(f.jetons.begin(), f.jetons.end(), *w) != f.jetons.end()) continue;
    // For a form without words, size minus one wraps round to a huge number. It is never used as
    // an index: v then falls back on the candidate's own word, and the unequal word counts below
    // end the test before the words of the form are read.
    const std::size_t p = w == &q.jetons.back() ? f.jetons.size() - 1 : 0;
    // Même radical : au moins quatre octets en commun au début, au plus deux de plus de chaque côté.
    const std::string& v = f.jetons.empty() ? *w : f.jetons[p];
    std::size_t commun = 0;
    while (commun < w->size() && commun < v.size() && (*w)[commun] == v[commun]) ++commun;
    // At least four bytes in common, and neither word more than two bytes longer than that shared
    // start. "cooperative" and "cooperatives" share 11, and 11 + 2 covers the length 12, so they
    // pass; "banque" and "bancaire" share only 3 and fail.
    const bool radical = commun >= 4 && commun + 2 >= std::max(w->size(), v.size());
    if (!organisation || f.jetons.size() != q.jetons.size() || p >= f.codes_jetons.size() || !du_lexique(f.jetons[p]) ||
        !radical || !couvre(*w, f.jetons[p], f.codes_jetons[p], seuil)) {
      return false;
    }
  }
  return true;
}

// Un jeton de civilité : un seul mot, de la liste, d'aucune forme
// d'organisation ; les plus courts avec une capitale seulement.
bool mot_de_civilite(std::string_view jeton) {
  const std::string k = g::normaliser_agressif(jeton);
  return g::est_civilite(k) && (car(k) >= 3 || capitale(jeton));
}

// Depends on the table, unlike mot_de_civilite: a title that is also a word of an organisation's
// form no longer blocks a window. apparier uses both, since such a word may belong to a window but
// cannot be a name by itself.
bool civilite(const g::Gazetteer& gz, std::string_view jeton) {
  return mot_de_civilite(jeton) && !gz.civilites_des_organisations.contains(g::normaliser_agressif(jeton));
}

bool personnes(const g::Gazetteer& gz, const std::vector<std::size_t>& liste) {
  for (auto i : liste) {
    if (gz.entrees[i].categorie != m::CategorieCorrespondance::Personne) return false;
  }
  return true;
}

// Goes from the surest evidence to the weakest and stops at the first stage that answers: exact
// surface, normalised key, phonetic key, then the approximate rules. The filters on ordinary words
// and on length come after the first two stages, so they cannot hide a form written as it stands
// in the table.
std::optional<g::Appariement> apparier(const g::Gazetteer& gz, std::string_view s) {
  // Un mot du lexique seul et sans capitale n'est un nom que par une forme
  // sûre, exacte ou normalisée.
  // Aucune civilité, et au moins un mot significatif qui n'en est pas une
  // (ou aucun mot significatif du tout).
  bool sig = false;
  bool autre = false;
  for (const g::Jeton& j : g::jetons_avec_offsets(s)) {
    const std::string_view jeton = s.substr(j.debut_octet, j.fin_octet - j.debut_octet);
    // Checked before the index lookups, so a window with a title is refused even when its text is
    // a form of the table. The name is then found by the narrower window without the title.
    if (civilite(gz, jeton)) return std::nullopt;
    const bool a_un_mot = !significatifs(g::normaliser_agressif(jeton)).empty();
    sig = sig || a_un_mot;
    autre = autre || (a_un_mot && !mot_de_civilite(jeton));
  }
  if (sig && !autre) return std::nullopt;
  const bool minuscule = mot_seul_minuscule(s);
  const std::string t(u::rogner(s));
  // The lookup uses the surface with its outer white space removed, with case and accents
  // untouched.
  if (const auto it = gz.index_exact.find(t); it != gz.index_exact.end()) {
    auto a = verdict(gz, it->second, MethodeAppariement::Exacte);
    marque(a, it->second, gz.douteuses_exactes, t);
    // A doubtful exact form written as a lone lowercase lexicon word does not end the search. It
    // falls through to the normalised key, whose list of entries and doubt marks can lead to
    // another answer.
    if (!(a.douteuse && minuscule)) return a;
  }
  const std::string k = g::normaliser_agressif(s);
  if (k.empty()) return std::nullopt;
  if (const auto it = gz.index_normalise.find(k); it != gz.index_normalise.end()) {
    auto a = verdict(gz, it->second, MethodeAppariement::Normalisee);
    marque(a, it->second, gz.douteuses_normalisees, k);
    // A key present in the index ends the search here, even by a refusal. The approximate stages
    // must not bring back a lowercase word that was just judged to be ordinary text, such as
    // "petit" where the table has a person called Petit.
    if ((a.douteuse || personnes(gz, it->second)) && minuscule) return std::nullopt;
    return a;
  }
  if (car(k) < gz.seuils.min_car_approche) return std::nullopt;
  const Candidat q = preparer(k);
  if (gz.seuils.rejeter_mots_communs && tous_ordinaires(gz, q.jetons)) return std::nullopt;
  if (gz.seuils.rejeter_mots_outils && tous_dans(gz.mots_outils, q.jetons)) return std::nullopt;
  if (minuscule) return std::nullopt;
  // One code per word, particles included, sorted and joined with a bar. Sorting makes the key
  // independent of word order, so "dupont jean" and "jean dupont" reach the same entries.
  std::vector<std::string> codes;
  for (const auto& w : q.jetons) codes.push_back(g::code_phonetique(w));
  std::sort(codes.begin(), codes.end());
  std::string p;
  for (std::size_t i = 0; i < codes.size(); ++i) p += (i ? "|" : "") + codes[i];
  if (const auto it = gz.index_phonetique.find(p); it != gz.index_phonetique.end()) {
    std::vector<std::pair<std::size_t, double>> paires;
    for (auto i : it->second) {
      // Barred codes are skipped here and in approche only. The exact and normalised lookups above
      // still find them, so barring limits loose matches and does not remove the entry.
      if (gz.brides.contains(gz.entrees[i].code)) continue;
      double best = 0.0;
      for (const auto& f : gz.formes_par_entree[i]) {
        if (f.approchable && bords_dans(q, f, gz.seuils.seuil_jw_jeton, organisation(gz, i)) && plus_grand(sim(q, f), best)) best = sim(q, f);
      }
      // An equal phonetic key is not sufficient: the entry also needs one approachable form that
      // passes the edge test and is written closely enough. If no entry remains, the approximate
      // rules get their chance below.
      if (best >= gz.seuils.seuil_jw) paires.emplace_back(i, best);
    }
    if (!paires.empty()) {
      std::size_t b = 0;
      for (std::size_t x = 1; x < paires.size(); ++x) {
        if (plus_grand(paires[x].second, paires[b].second)) b = x;
      }
      std::vector<std::size_t> indices;
      for (auto& pr : paires) indices.push_back(pr.first);
      g::Appariement a;
      a.code = gz.entrees[paires[b].first].code;
      // Every entry above the threshold counts as a rival, not just those tied for the best score.
      // The best one gives the code, and the first in index order wins a tie.
      a.candidats = concurrents(gz, indices);
      a.score = paires[b].second;
      a.ambigu = !a.candidats.empty();
      a.methode = MethodeAppariement::Phonetique;
      return a;
    }
  }
  return approche(gz, q);
}

// Les cinq règles approchées, forme par forme, sur toute la table.
std::optional<g::Appariement> approche(const g::Gazetteer& gz, const Candidat& q) {
  struct R {
    std::size_t i;
    double s;
    RegleApprochee r;
  };
  std::vector<R> res;
  for (std::size_t i = 0; i < gz.entrees.size(); ++i) {
    if (gz.brides.contains(gz.entrees[i].code)) continue;
    // Keeps one result per entry, its form with the highest similarity among those a rule accepts.
    // The rule reported is the one that accepted this form, and with equal scores the earlier form
    // stays.
    std::optional<R> best;
    for (const auto& f : gz.formes_par_entree[i]) {
      if (!f.approchable || !bords_dans(q, f, gz.seuils.seuil_jw_jeton, organisation(gz, i))) continue;
      const double s2 = sim(q, f);
      if (const auto r = regle(gz, q, f, s2)) {
        if (!best || plus_grand(s2, best->s)) best = R{i, s2, *r};
      }
    }
    if (best) res.push_back(*best);
  }
  if (res.empty()) return std::nullopt;
  std::size_t b = 0;
  for (std::size_t x = 1; x < res.size(); ++x) {
    if (plus_grand(res[x].s, res[b].s)) b = x;
  }
  std::vector<std::size_t> indices;
  for (auto& r : res) indices.push_back(r.i);
  g::Appariement a;
  a.code = gz.entrees[res[b].i].code;
  a.candidats = concurrents(gz, indices);
  a.score = res[b].s;
  // A match by prefix or by sub-form is ambiguous even without a rival code, since part of a name
  // does not settle which full name is meant.
  a.ambigu = !a.candidats.empty() || res[b].r == RegleApprochee::Prefixe || res[b].r == RegleApprochee::SousForme;
  a.methode = MethodeAppariement::Approchee;
  a.regle = res[b].r;
  return a;
}

// Accepts one word of a person's name by itself, if the settings allow it, the key is long enough,
// and a lexicon word carries a capital. The result is reported as normalised with a score of 1.
std::optional<g::Appariement> jeton_de_personne(const g::Gazetteer& gz, std::string_view s) {
  if (!gz.seuils.jetons_personne_seuls) return std::nullopt;
  const std::string k = g::normaliser_agressif(s);
  if (car(k) < gz.seuils.min_car_jeton_personne) return std::nullopt;
  const auto it = gz.index_jetons_personne.find(k);
  if (it == gz.index_jetons_personne.end()) return std::nullopt;
  if (du_lexique(k) && !capitale(s)) return std::nullopt;
  auto a = verdict(gz, it->second, MethodeAppariement::Normalisee);
  // Set even when a single entry has this word, because a lone first name or surname does not
  // identify a person with certainty.
  a.ambigu = true;
  return a;
}

// The positions are counted in characters and not in bytes, and the end is exclusive. The order of
// the values follows the fields of the mention and has to change with them.
g::Mention placer(const g::Appariement& a, std::size_t debut, std::size_t fin) {
  return {a.code, a.candidats, debut, fin, a.score, a.ambigu, a.douteuse, a.methode, a.regle};
}

// First sort key of the choice between windows: 0 for a sure exact or normalised match, 1 for a
// doubtful one, 2 for a phonetic or approximate one. A doubtful exact match therefore yields to a
// sure normalised one that overlaps it.
int classe(const g::Mention& x) {
  if (x.methode == MethodeAppariement::Exacte || x.methode == MethodeAppariement::Normalisee) return x.douteuse ? 1 : 0;
  return 2;
}

bool floue(const g::Mention& x) {
  return x.methode == MethodeAppariement::Phonetique || x.methode == MethodeAppariement::Approchee;
}

// Une fenêtre qui n'est une forme exacte qu'à ses blancs près (une fin de
// ligne, une coupure forcée « \⏎ », des blancs doublés) : exacte pour le choix.
bool exacte_aux_blancs_pres(const g::Gazetteer& gz, std::string_view s) {
  const std::u32string c = u::decoder_valide(s);
  std::u32string r;
  bool blanc_avant = false;
  for (std::size_t k = 0; k < c.size(); ++k) {
    // The backslash of a forced line break is treated as white space, and the line end after it
    // already is, so both fold into one space. "Jean", backslash, line end, "Dupont" becomes "Jean
    // Dupont". A backslash elsewhere stays a normal character.
    const bool coupure = c[k] == U'\\' && k + 1 < c.size() && (c[k + 1] == U'\n' || c[k + 1] == U'\r');
    const bool blanc = coupure || u::est_espace_blanc(c[k]);
    if (!blanc) r.push_back(c[k]);
    else if (!blanc_avant) r.push_back(U' ');
    blanc_avant = blanc;
  }
  const std::string replie = u::encoder(r);
  // A surface that folding leaves unchanged does not qualify; only one that really differs by its
  // white space does.
  return replie != s && gz.index_exact.find(replie) != gz.index_exact.end();
}

// Works in steps that must keep this order: match every window, choose without overlap, retry the
// parts of hyphenated tokens and single words, extend by initials, drop place names and stray
// organisation words, sort by position, then ask the judge. A null judge skips the last step.
std::vector<g::Mention> chercher(const g::Gazetteer& gz, std::string_view texte,
                                 const pseudonymisation::arbitre::ArbitreContextuel* juge) {
  const auto jetons = g::jetons_avec_offsets(texte);
  const std::size_t n = jetons.size();
  auto surface = [&](std::size_t a, std::size_t b) {
    return texte.substr(jetons[a].debut_octet, jetons[b].fin_octet - jetons[a].debut_octet);
  };
  std::vector<bool> interessant(n);
  for (std::size_t t = 0; t < n; ++t) interessant[t] = jeton_interessant(gz, g::normaliser_agressif(surface(t, t)));
  // Longest window in tokens: the longest form of the table plus the extra allowed by the
  // settings, so that a form split into a few more tokens is still seen whole.
  const std::size_t w = gz.seuils.fenetre_sup + gz.max_jetons;
  struct C {
    std::size_t i, j;
    g::Mention m;
    MethodeAppariement rang;
  };
  std::vector<C> cands;
  std::vector<bool> civ(n);
  for (std::size_t t = 0; t < n; ++t) civ[t] = civilite(gz, surface(t, t));
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 1; j <= std::min(w, n - i); ++j) {
      bool un = false;
      bool avec_civilite = false;
      // A window is worth trying only if at least one of its tokens is interesting and none is a
      // title. The interest of a token is computed once beforehand, since each token belongs to
      // many windows.
      for (std::size_t t = i; t < i + j; ++t) {
        un = un || interessant[t];
        avec_civilite = avec_civilite || civ[t];
      }
      if (!un || avec_civilite) continue;
      // Ni au début ni à la fin, un jeton sans clé (« - », « -- »).
      if (g::normaliser_agressif(surface(i, i)).empty() ||
          g::normaliser_agressif(surface(i + j - 1, i + j - 1)).empty()) {
        continue;
      }
      const auto a = apparier(gz, surface(i, i + j - 1));
      if (!a) continue;
      // Des initiales sans leur point (« S » pour la forme « S. ») ; le
      // point d'une dernière lettre seule est de la mention.
      std::size_t fin = jetons[i + j - 1].fin_car;
      if (a->methode == MethodeAppariement::Normalisee) {
        // No value means that there are no initials to check. False drops the window, and true
        // keeps it; if the last token is then a single letter, once its hyphens are removed, the
        // end moves by one character to take in its full stop.
        if (const auto pointees = g::Gazetteer::initiales_pointees(texte, jetons, i, j)) {
          if (!*pointees) continue;
          std::string derniere(surface(i + j - 1, i + j - 1));
          std::erase(derniere, '-');
          if (u::decoder_valide(derniere).size() == 1) ++fin;
        }
      }
      // A normalised match that is exact apart from its white space competes as an exact one. Only
      // the rank used for sorting changes; the mention still reports the method that found it.
      const MethodeAppariement rang = a->methode == MethodeAppariement::Normalisee && exacte_aux_blancs_pres(gz, surface(i, i + j - 1))
                                          ? MethodeAppariement::Exacte
                                          : a->methode;
      cands.push_back({i, j, placer(*a, jetons[i].debut_car, fin), rang});
    }
  }
  // Decides which window wins an overlap: class, then rank of the method, then more tokens, then
  // higher score, then the earlier start. Each window yields at most one candidate, so two entries
  // cannot tie on both length and start, and the order is fully determined.
  std::stable_sort(cands.begin(), cands.end(), [](const C& a, const C& b) {
    if (classe(a.m) != classe(b.m)) return classe(a.m) < classe(b.m);
    if (a.rang != b.rang) return static_cast<int>(a.rang) < static_cast<int>(b.rang);
    if (a.j != b.j) return a.j > b.j;
    if (std::strong_order(a.m.score, b.m.score) != 0) return plus_grand(a.m.score, b.m.score);
    return a.i < b.i;
  });
  std::vector<g::Mention> res;
  // These tables describe tokens or mentions and must stay in step. pris, couv and seule are
  // indexed by token; jeton_seul and a_particules are indexed by mention, so each push into res
  // needs one push into both of them.
  std::vector<bool> pris(n);
  std::vector<std::size_t> couv(n, 0);
  std::vector<std::optional<std::size_t>> seule(n);
  std::vector<std::optional<std::size_t>> jeton_seul;
  // Particules, puis un seul mot : le premier jeton, pour le lieu.
  std::vector<std::optional<std::size_t>> a_particules;
  const auto mots_du_jeton = [&](std::size_t t) {
    const std::vector<std::string> mots = g::mots_de_cle(g::normaliser_agressif(surface(t, t)));
    return std::make_pair(mots.size(), static_cast<std::size_t>(std::count_if(mots.begin(), mots.end(), [](const std::string& w) {
                                         return !g::est_particule_nominale(w);
                                       })));
  };
  // Greedy choice in sorted order: a window is kept only if none of its tokens is taken, and it
  // then blocks them all. A better but shorter window can thus discard a longer one that overlaps
  // it.
  for (const auto& c : cands) {
    bool libre = true;
    for (std::size_t t = c.i; t < c.i + c.j; ++t) libre = libre && !pris[t];
    if (!libre) continue;
    for (std::size_t t = c.i; t < c.i + c.j; ++t) {
      pris[t] = true;
      couv[t] = c.j;
    }
    if (c.j == 1) seule[c.i] = res.size();
    jeton_seul.push_back(c.j == 1 ? std::optional(c.i) : std::nullopt);
    // True for a window such as "de la Vallée": the last token holds exactly one significant word,
    // and each token before it has words that are all particles. The first token is noted because
    // any sign of a place name stands in front of the particles.
    bool particules = c.j > 1 && mots_du_jeton(c.i + c.j - 1).second == 1;
    for (std::size_t t = c.i; t + 1 < c.i + c.j; ++t) {
      const auto [mots, signif] = mots_du_jeton(t);
      particules = particules && mots > 0 && signif == 0;
    }
    a_particules.push_back(particules ? std::optional(c.i) : std::nullopt);
    res.push_back(c.m);
  }
  if (gz.seuils.couper_traits_union) {
    for (std::size_t t = 0; t < n; ++t) {
      const std::string tx(surface(t, t));
      // Only tokens left free by the windows are split, so a hyphenated form that matched whole,
      // such as "Jean-Pierre", is not cut in two.
      if (pris[t] || tx.find('-') == std::string::npos) continue;
      std::vector<std::string> parties(1);
      // Empty parts are kept on purpose: "a--b" gives "a", "" and "b", so that each hyphen still
      // moves the position by one.
      for (char c : tx) {
        if (c == '-') parties.emplace_back();
        else parties.back().push_back(c);
      }
      std::size_t p = jetons[t].debut_car;
      for (const auto& partie : parties) {
        const std::size_t k = car(partie);
        if (k > 0 && !mot_seul_minuscule(partie) && !mot_de_civilite(partie)) {
          std::optional<g::Appariement> a;
          // Same order as for a window, exact and then normalised, followed by the lone word of a
          // person. The phonetic and approximate stages are left out for these fragments.
          if (const auto it = gz.index_exact.find(partie); it != gz.index_exact.end()) {
            a = verdict(gz, it->second, MethodeAppariement::Exacte);
            marque(*a, it->second, gz.douteuses_exactes, partie);
          }
          const std::string cle = g::normaliser_agressif(partie);
          if (!a && !cle.empty()) {
            if (const auto it = gz.index_normalise.find(cle); it != gz.index_normalise.end()) {
              a = verdict(gz, it->second, MethodeAppariement::Normalisee);
              marque(*a, it->second, gz.douteuses_normalisees, cle);
            }
          }
          if (!a) a = jeton_de_personne(gz, partie);
          if (a) {
            // Several parts of one token can each give a mention, as the token was tested for
            // being free before the loop. They then share the same token in jeton_seul, and the
            // passes on initials tell them apart by comparing positions.
            pris[t] = true;
            couv[t] = 1;
            jeton_seul.push_back(t);
            a_particules.push_back(std::nullopt);
            res.push_back(placer(*a, p, p + k));
          }
        }
        // Adds the part and its hyphen. For "Marie-Dupont" starting at 10, "Marie" covers 10 to 15
        // and "Dupont" starts at 16. The count is in characters, so accents do not shift what
        // follows.
        p += k + 1;
      }
    }
  }
  if (gz.seuils.jetons_personne_seuls) {
    for (std::size_t t = 0; t < n; ++t) {
      if (couv[t] > 1 || civ[t]) continue;
      const auto a = jeton_de_personne(gz, surface(t, t));
      if (!a) continue;
      const auto x = placer(*a, jetons[t].debut_car, jetons[t].fin_car);
      if (seule[t]) {
        // A loose match on one token gives way to the direct hit on a word of a person's name,
        // while an exact or normalised one stays. The mention is replaced in place, which keeps
        // the parallel tables aligned.
        if (floue(res[*seule[t]])) res[*seule[t]] = x;
      } else if (!pris[t]) {
        pris[t] = true;
        jeton_seul.push_back(t);
        a_particules.push_back(std::nullopt);
        res.push_back(x);
      }
    }
  }
  // False as soon as an organisation carries the code of the mention or one of its rival codes.
  // Initials and place names are rules about persons, so a mention that may be an organisation is
  // left out of them.
  const auto personne_seule = [&](const g::Mention& x) {
    std::vector<std::string> codes = x.candidats;
    codes.push_back(x.code);
    for (const auto& e : gz.entrees) {
      if (e.categorie == m::CategorieCorrespondance::Organisation && std::find(codes.begin(), codes.end(), e.code) != codes.end()) {
        return false;
      }
    }
    return true;
  };
  // Initiales des prénoms d'une forme devant le nom.
  for (std::size_t r = 0; r < res.size(); ++r) {
    // Only a mention of a single token can take initials in front, and it must begin where its
    // token begins. This leaves out the later parts of a hyphenated token, which have a hyphen
    // before them and not a gap.
    if (!jeton_seul[r] || *jeton_seul[r] == 0 || res[r].debut != jetons[*jeton_seul[r]].debut_car || !personne_seule(res[r])) {
      continue;
    }
    const std::size_t t = *jeton_seul[r];
    std::size_t d = t;
    std::vector<std::string> lettres;  // les parties des initiales, dans l'ordre
    // True for an empty gap as well, so that "J.Dupont", where nothing follows the full stop, is
    // accepted like "J. Dupont".
    const auto blancs = [](std::string_view e) {
      return std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
    };
    // Une fin de ligne, puis les « > » d'une ligne citée et des blancs.
    const auto cite = [&](std::string_view e) {
      const std::size_t ligne = e.find_first_of("\n\r");
      return ligne != std::string_view::npos && blancs(e.substr(0, ligne)) &&
             std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '>'; });
    };
    while (d > 0 && !pris[d - 1]) {
      const std::string jeton(surface(d - 1, d - 1));
      const std::string ecart(texte.substr(jetons[d - 1].fin_octet, jetons[d].debut_octet - jetons[d - 1].fin_octet));
      // A quoted line break is tolerated only between the name and the nearest initial, when d has
      // not yet moved. Between two initials the gap must be plain white space.
      const auto blanc = [&](std::string_view e) { return blancs(e) || (d == t && cite(e)); };
      const bool point = !ecart.empty() && ecart[0] == '.' && blanc(std::string_view(ecart).substr(1));
      std::vector<std::string> l;
      bool forme = true;
      std::size_t dans = 0;
      // Reads the token as initials separated by hyphens. Each starts with a capital, and one
      // lowercase letter may follow if the token ends with a full stop: "J-Ph." gives "j" and
      // "ph", while "Jean" fails at its third letter at the latest. The first letter creates the
      // entry, so l.back() always has one.
      for (const char32_t c : u::decoder_valide(jeton)) {
        if (c == U'-') {
          dans = 0;
          continue;
        }
        ++dans;
        if (dans == 1 && u::est_lettre(c) && u::est_majuscule(c)) {
          l.emplace_back();
        } else if (!(dans == 2 && point && u::est_lettre(c) && u::est_minuscule(c))) {
          forme = false;
          break;
        }
        l.back() += g::normaliser_agressif(u::encoder(std::u32string(1, c)));
      }
      const bool seules = std::all_of(l.begin(), l.end(), [](const std::string& x) { return x.size() == 1; });
      // Without a full stop, at least two single capitals must be linked and separated from the
      // name: "J-B Dupont" passes, "J Dupont" does not, since one bare capital is too weak a sign.
      const bool sans = l.size() >= 2 && seules && !ecart.empty() && blanc(ecart);
      if (!forme || l.empty() || !(point || sans)) break;
      // The walk goes backwards, so each group is placed in front and the initials stay in reading
      // order for the comparison with the first names.
      lettres.insert(lettres.begin(), l.begin(), l.end());
      --d;
    }
    // A lone token that is also a title stays a title, as the "M." of "M. Dupont" does. With more
    // initials around it, the same letter is read as an initial.
    if (lettres.empty() || (d + 1 == t && civ[d])) continue;
    const std::string nom = g::normaliser_agressif(surface(t, t));
    bool admises = false;
    for (std::size_t e = 0; e < gz.entrees.size() && !admises; ++e) {
      if (gz.entrees[e].code != res[r].code) continue;
      for (const auto& f : gz.formes_par_entree[e]) {
        const auto sig = significatifs(f.normalisee);
        // The form must end with this very word and have enough words before it. For "jean pierre
        // dupont", the initials "j" and "p" fit, as 2 + 1 does not exceed 3 and each begins the
        // word at its rank; "p" alone fails, because it is compared with "jean".
        if (sig.size() < 2 || sig.back() != nom || lettres.size() + 1 > sig.size()) continue;
        bool toutes = true;
        for (std::size_t k = 0; k < lettres.size(); ++k) toutes = toutes && sig[k].starts_with(lettres[k]);
        admises = admises || toutes;
      }
    }
    if (!admises) continue;
    for (std::size_t k = d; k < t; ++k) pris[k] = true;
    res[r].debut = jetons[d].debut_car;
    // Once extended, the mention is no longer a lone word, so neither the pass for initials after
    // the name nor the place name filter looks at it again.
    jeton_seul[r].reset();
  }
  // Initiales des prénoms d'une forme après le nom : chacune suivie de son
  // point (le dernier est de la mention), ou des capitales seules liées
  // sans point qui finissent la suite ; collée au point, une suite qui n'en
  // est pas les annule toutes ; une civilité ne la finit pas.
  for (std::size_t r = 0; r < res.size(); ++r) {
    // Needs a token after the name and a mention that ends exactly where its own token ends, which
    // leaves out the earlier parts of a hyphenated token. Mentions extended by the previous pass
    // have already lost their jeton_seul.
    if (!jeton_seul[r] || *jeton_seul[r] + 1 >= n || res[r].fin != jetons[*jeton_seul[r]].fin_car ||
        !personne_seule(res[r])) {
      continue;
    }
    const std::size_t t = *jeton_seul[r];
    const auto ecart_apres = [&](std::size_t a) {
      // The gap after the last token runs to the end of the text, so a full stop that closes the
      // text is seen too.
      const std::size_t fin = a + 1 < n ? jetons[a + 1].debut_octet : texte.size();
      return std::string(texte.substr(jetons[a].fin_octet, fin - jetons[a].fin_octet));
    };
    const auto blancs = [](std::string_view e) {
      return std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; });
    };
    const auto cite = [&](std::string_view e) {
      const std::size_t ligne = e.find_first_of("\n\r");
      return ligne != std::string_view::npos && blancs(e.substr(0, ligne)) &&
             std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '>'; });
    };
    std::vector<std::string> lettres;
    std::size_t dernier = t;
    bool point_final = false;
    for (std::size_t k = t + 1; k < n && !pris[k]; ++k) {
      const std::string avant = ecart_apres(k - 1);
      if (k == t + 1) {
        // The name must be separated from its first initial by white space or a quoted line break.
        // Between later initials the rule is stricter: a full stop, then optional blanks, and no
        // line end.
        if (avant.empty() || !(blancs(avant) || cite(avant))) break;
      } else if (!point_final || avant[0] != '.' || !blancs(std::string_view(avant).substr(1)) ||
                 avant.find_first_of("\n\r") != std::string::npos) {
        break;
      }
      const std::string apres = ecart_apres(k);
      const bool point = !apres.empty() && apres[0] == '.';
      std::vector<std::string> l;
      bool forme = true;
      std::size_t dans = 0;
      for (const char32_t c : u::decoder_valide(surface(k, k))) {
        if (c == U'-') {
          dans = 0;
          continue;
        }
        ++dans;
        if (dans == 1 && u::est_lettre(c) && u::est_majuscule(c)) {
          l.emplace_back();
        } else if (!(dans == 2 && point && u::est_lettre(c) && u::est_minuscule(c))) {
          forme = false;
          break;
        }
        l.back() += g::normaliser_agressif(u::encoder(std::u32string(1, c)));
      }
      const bool liees = l.size() >= 2 && std::all_of(l.begin(), l.end(), [](const std::string& x) { return x.size() == 1; });
      if (!forme || l.empty() || !(point || liees)) {
        // In "Dupont J.Martin" the J is first accepted, then "Martin" turns out to be glued to its
        // full stop and is not an initial. The J belongs to the name that follows, so everything
        // collected is given up.
        if (avant == ".") lettres.clear();
        break;
      }
      lettres.insert(lettres.end(), l.begin(), l.end());
      dernier = k;
      // Only the full stop of an abbreviated initial belongs to the mention. After linked capitals
      // such as "J-P" it may close the sentence, so it stays outside and the series stops there.
      point_final = point && !liees;
      if (liees) break;
    }
    // Avoids taking the title of the next person for an initial. If the last token is a title and
    // is not glued to the previous one by a full stop alone, the whole series is dropped.
    if (lettres.empty() || (civ[dernier] && ecart_apres(dernier - 1) != ".")) continue;
    const std::string nom = g::normaliser_agressif(surface(t, t));
    bool admises = false;
    for (std::size_t e = 0; e < gz.entrees.size() && !admises; ++e) {
      if (gz.entrees[e].code != res[r].code) continue;
      for (const auto& f : gz.formes_par_entree[e]) {
        const auto sig = significatifs(f.normalisee);
        // Same test as for initials in front: the form ends with the name, and each initial begins
        // the first name at the same rank.
        if (sig.size() < 2 || sig.back() != nom || lettres.size() + 1 > sig.size()) continue;
        bool toutes = true;
        for (std::size_t k = 0; k < lettres.size(); ++k) toutes = toutes && sig[k].starts_with(lettres[k]);
        admises = admises || toutes;
      }
    }
    if (!admises) continue;
    for (std::size_t k = t + 1; k <= dernier; ++k) pris[k] = true;
    // Adds one character for the full stop of the last initial: if that token ends at 12, the
    // mention ends at 13.
    res[r].fin = jetons[dernier].fin_car + (point_final ? 1 : 0);
    jeton_seul[r].reset();
  }
  // Un mot seul d'une organisation, rapproché d'une forme plus longue : un
  // mot générique, ou un mot pris dans un autre nom (un mot à capitale qui
  // n'est, même de près, aucun mot de ses formes : le suivant sur la ligne,
  // ou le précédent par-dessus des particules, ou qui n'ouvre pas sa phrase,
  // ou générique).
  const std::set<std::string> generiques = {
      "agence", "agences", "assurance", "assurances", "association", "atelier", "ateliers", "banque", "bureau",
      "cabinet", "caisse", "centre", "chambre", "cie", "clinique", "college", "compagnie", "cooperative", "credit",
      "ecole", "entreprise", "entreprises", "etablissement", "etablissements", "federation", "fondation", "garage",
      "groupe", "hopital", "institut", "laboratoire", "laboratoires", "lycee", "maison", "mairie", "mutuelle",
      "office", "pharmacie", "sa", "sarl", "sas", "societe", "syndicat", "union", "universite"};
  // True when the mention should be dropped. It concerns only matches by prefix or sub-form whose
  // codes, rivals included, each belong to an organisation; if one code has no organisation entry,
  // the mention is kept.
  const auto mot_d_organisation_hors_d_elle = [&](const g::Mention& x) {
    if (x.regle != RegleApprochee::SousForme && x.regle != RegleApprochee::Prefixe) return false;
    std::vector<std::string> codes = x.candidats;
    codes.push_back(x.code);
    for (const auto& c : codes) {
      bool org = false;
      for (const auto& e : gz.entrees) org = org || (e.code == c && e.categorie == m::CategorieCorrespondance::Organisation);
      if (!org) return false;
    }
    std::optional<std::size_t> k;
    for (std::size_t t = 0; t < n; ++t) {
      // Finds the token that has exactly the span of the mention. A mention that covers several
      // tokens or only part of one has no such token and is kept.
      if (jetons[t].debut_car == x.debut && jetons[t].fin_car == x.fin) k = t;
    }
    if (!k) return false;
    if (generiques.contains(g::normaliser_agressif(surface(*k, *k)))) return true;
    const auto ecart = [&](std::size_t a) {
      return std::string(texte.substr(jetons[a].fin_octet, jetons[a + 1].debut_octet - jetons[a].fin_octet));
    };
    const auto meme_ligne = [&](std::size_t a) {
      const std::string e = ecart(a);
      return std::all_of(e.begin(), e.end(), [](char c) { return c == ' ' || c == '\t'; });
    };
    // Keeps what follows the last apostrophe, straight and then typographic, so that "d'Arvel" is
    // judged on "Arvel". A token that is only an elided article becomes empty, which the backward
    // walk below relies on.
    const auto apres_apostrophe = [](std::string s) {
      for (const std::string a : {"'", "\u2019"}) {
        if (const std::size_t p = s.rfind(a); p != std::string::npos) s = s.substr(p + a.size());
      }
      return s;
    };
    // Tells whether a neighbouring token looks like part of another name: its last word is not a
    // particle, is not close to any word of the forms behind these codes, and is written with a
    // capital. A neighbour that resembles one of those words speaks for the organisation itself.
    const auto autre = [&](std::size_t t) {
      const auto mots = g::mots_de_cle(g::normaliser_agressif(surface(t, t)));
      if (mots.empty() || g::est_particule_nominale(mots.back())) return false;
      for (std::size_t e = 0; e < gz.entrees.size(); ++e) {
        if (std::find(codes.begin(), codes.end(), gz.entrees[e].code) == codes.end()) continue;
        for (const auto& f : gz.formes_par_entree[e]) {
          for (const auto& w : f.jetons) {
            if (w == mots.back() || g::jaro_winkler(w, mots.back()) >= gz.seuils.seuil_jw_jeton) return false;
          }
        }
      }
      return g::ecrite_avec_capitale(apres_apostrophe(std::string(surface(t, t))));
    };
    if (*k + 1 < n && meme_ligne(*k) && autre(*k + 1)) return true;
    bool par_particules = false;
    // Walks back along the line over particles and elided articles, and the first other token
    // decides. It counts against the mention if particles were crossed, if it does not open its
    // sentence, or if it is generic. A capital that merely opens a sentence, as in "Chez Valdor",
    // proves nothing.
    for (std::size_t t = *k; t > 0 && meme_ligne(t - 1); --t) {
      const auto mots = g::mots_de_cle(g::normaliser_agressif(surface(t - 1, t - 1)));
      const bool particule = !mots.empty() && std::all_of(mots.begin(), mots.end(), [](const std::string& w) {
        return g::est_particule_nominale(w);
      });
      if (particule || (!mots.empty() && apres_apostrophe(std::string(surface(t - 1, t - 1))).empty())) {
        par_particules = true;
        continue;
      }
      if (!autre(t - 1)) return false;
      const bool ouvre = t - 1 == 0 || ecart(t - 2).find_first_of(".!?:;\n\r") != std::string::npos;
      return par_particules || !ouvre ||
             generiques.contains(g::normaliser_agressif(apres_apostrophe(std::string(surface(t - 1, t - 1)))));
    }
    return false;
  };
  // Un prénom ou un nom seul dans un nom de lieu.
  std::vector<g::Mention> hors_lieux;
  for (std::size_t r = 0; r < res.size(); ++r) {
    // A lone word is looked up at its own token, and a name behind particles at the first
    // particle, since the words that announce a place come before it.
    const auto t = jeton_seul[r] ? jeton_seul[r] : a_particules[r];
    if (t && personne_seule(res[r]) && g::Gazetteer::dans_un_nom_de_lieu(texte, jetons, *t)) continue;
    if (mot_d_organisation_hors_d_elle(res[r])) continue;
    hors_lieux.push_back(res[r]);
  }
  res = hors_lieux;
  // The mentions were in order of preference until here. Sorting has to wait for the filters
  // above, which read the tables aligned with the old order.
  std::stable_sort(res.begin(), res.end(), [](const auto& a, const auto& b) { return a.debut < b.debut; });
  if (juge) {
    // Only loose or doubtful matches are submitted to the judge; sure ones are never put at risk.
    // If there are none, the judge is not called.
    auto a_juger = [](const g::Mention& x) { return floue(x) || x.douteuse; };
    if (std::any_of(res.begin(), res.end(), a_juger)) {
      const std::u32string cs = u::decoder_valide(texte);
      std::vector<std::pair<std::string, std::string>> paires;
      for (const auto& x : res) {
        if (!a_juger(x)) continue;
        const std::size_t d = std::min(x.debut, cs.size()), f = std::min(x.fin, cs.size());
        paires.emplace_back(u::encoder(std::u32string_view(cs).substr(d, f - d)),
                            pseudonymisation::contexte::phrase_autour(cs, x.debut, x.fin));
      }
      const auto v = juge->arbitrer_lot(paires);
      // Verdicts are matched to passages by rank alone. If their number differs, no verdict can be
      // attributed, so all of them are ignored and every mention is kept.
      if (v.size() == paires.size()) {
        std::vector<g::Mention> gardees;
        std::size_t k = 0;
        for (const auto& x : res) {
          // The counter advances only for submitted mentions, thanks to the order of the two
          // conditions, and so stays aligned with the verdicts. Only Contenu removes a mention;
          // the other verdicts leave it in place.
          if (a_juger(x) && v[k++] == pseudonymisation::arbitre::VerdictArbitre::Contenu) continue;
          gardees.push_back(x);
        }
        res = gardees;
      }
    }
  }
  return res;
}

}  // namespace reference

namespace {

// Générateur déterministe (xorshift).
struct Hasard {
  // Must not start at zero, since shifts and exclusive ors of zero give zero for ever. Each test
  // sets its own constant, so a failing trial can be replayed identically.
  std::uint64_t etat;
  std::uint64_t suivant() {
    etat ^= etat << 13;
    etat ^= etat >> 7;
    etat ^= etat << 17;
    return etat;
  }
  std::size_t sous(std::size_t n) { return static_cast<std::size_t>(suivant() % n); }
  // True about once in "sur" draws: pile(4) is one chance in four. Each call advances the
  // generator, so adding or removing a draw changes everything generated after it.
  bool pile(std::size_t sur) { return sous(sur) == 0; }
  template <typename T, std::size_t N>
  const T& choisir(const T (&tableau)[N]) {
    return tableau[sous(N)];
  }
};

// Codes d'essai des index : peu de lettres, pour que les codes se
// ressemblent et que les morceaux se répètent, et des caractères hors
// alphabet.
constexpr char kAlphabetCodes[] = "abdeiklmoprstuS123.";

std::string code_au_hasard(Hasard& h, std::size_t longueur) {
  std::string c;
  // The size minus one leaves out the terminating null of the array.
  for (std::size_t i = 0; i < longueur; ++i) c.push_back(kAlphabetCodes[h.sous(sizeof kAlphabetCodes - 1)]);
  return c;
}

// `editions` insertions, suppressions ou remplacements au hasard.
std::string code_edite(Hasard& h, std::string c, std::size_t editions) {
  for (std::size_t e = 0; e < editions; ++e) {
    const std::size_t op = h.sous(3);
    // An empty code can only receive an insertion, as there is nothing to erase or replace. The
    // edits may cancel out, so the final distance is at most the number requested, and the tests
    // measure it again.
    if (op == 0 || c.empty()) c.insert(c.begin() + static_cast<std::ptrdiff_t>(h.sous(c.size() + 1)), kAlphabetCodes[h.sous(5)]);
    else if (op == 1) c.erase(h.sous(c.size()), 1);
    else c[h.sous(c.size())] = kAlphabetCodes[h.sous(sizeof kAlphabetCodes - 1)];
  }
  return c;
}

// Short, accented and hyphenated first names, some with a common beginning such as Jean, Jeanne
// and Jean-Pierre, so that prefixes and initials can hesitate between several entries.
constexpr const char* kPrenoms[] = {"Jean", "Jeanne", "Marie", "Luc", "Anne", "Paul", "Élise", "François", "Zoé",
                                    "Jean-Pierre", "Marie-Hélène", "Noël", "Ève", "Li", "Mathis", "Gaëlle",
                                    "Philippe", "Charles"};
// Close pairs such as Dupont and Dupond, names with particles or an apostrophe, and surnames that
// are also ordinary words, such as Petit.
constexpr const char* kNoms[] = {"Dupont", "Dupond", "Martin", "Lefèvre", "Moreau", "Roy", "Wu", "Besançon",
                                 "de la Vallée", "d'Artagnan", "O'Brien", "Lemoine", "Chevalier", "Garçon",
                                 "Fontaine", "Duval", "Rousseau", "Marchand", "Vallet", "Petit", "Meunier",
                                 "Mercier", "Bonnet"};
// Some organisations contain a surname of the previous list, as "Banque Dupont et Fils" does,
// which creates rivals between a person and an organisation. Both kinds of apostrophe appear.
constexpr const char* kOrganisations[] = {"Coopérative Fruitière du Val", "L'Oréal", "Groupe Nord", "Valdor",
                                          "Moulin d'Arvel", "L’Étoile", "Banque Dupont et Fils", "SARL Martin",
                                          "Atelier Chevalier", "Pour Tous",
                                          "Société Coopérative Agricole du Haut Val"};
constexpr const char* kMots[] = {"le", "la", "de", "du", "et", "à", "pour", "eux", "dans", "une", "réunion",
                                 "dossier", "monsieur", "madame", "chez", "avec", "Paris", "Lyon", "société",
                                 "val", "jean", "martinet", "dupontel", "valdorine", "projet", "l'audience",
                                 "aujourd’hui", "c'est-à-dire", "Saint-Étienne", "rendez-vous", "n°", "12",
                                 "«", "»", "—", "…", "!", "?", ".", ",", "l'", "d’", "-", "--", "'",
                                 // Des mots du lexique, noms de la table ou non.
                                 "meunier", "petit", "merci", "bonne", "maire", "peut", "fontaine", "marchand",
                                 "l'ancienne", "petit-déjeuner", "Merci", "Bonne", "marchand-Petit",
                                 // Civilités, initiales, lieux.
                                 "Mme", "M.", "Monsieur", "Madame", "Me", "me", "Dr", "MME", "J.-B.", "S.", "J.",
                                 "rue", "avenue", "lycée", "Fait à", "née à", "Saint-Martin", "Sainte-Anne",
                                 // Initiales abrégées, lignes citées, mots génériques et autres noms.
                                 "Ph.", "Ch.", "Ph", "\n>", "\n>>", "Banque", "Groupe", "Crédit du",
                                 "Caisse d'Épargne", "Immobilier", "J-B", "J.B.", "M.-Ch."};

// Une faute de frappe, un changement de casse ou d'accent, ou rien.
std::string varier(Hasard& h, std::string s) {
  // Five draws out of eight can alter the word, and the other three leave it as it is. The
  // capitals of case 0 touch ASCII letters only, so accented letters stay in lowercase and mixed
  // case is tested too.
  switch (h.sous(8)) {
    case 0: {
      std::string r;
      for (char c : s) r.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
      return r;
    }
    case 1:
      if (s.size() > 3) {
        const std::size_t p = 1 + h.sous(s.size() - 2);
        // Replaces only an ASCII byte, and the first and last bytes are never chosen. Overwriting
        // one byte of an accented letter would make the UTF-8 invalid.
        if ((static_cast<unsigned char>(s[p]) & 0xC0) != 0x80 && static_cast<unsigned char>(s[p]) < 0x80) {
          s[p] = static_cast<char>('a' + h.sous(26));
        }
      }
      return s;
    case 2:
      // For the same reason the last byte is removed only if it is ASCII.
      if (s.size() > 3 && static_cast<unsigned char>(s.back()) < 0x80) s.pop_back();
      return s;
    case 3:
      return s + (h.pile(2) ? "e" : "s");
    case 4: {
      const auto p = s.find(' ');
      if (p != std::string::npos) s[p] = h.pile(2) ? '\n' : '-';
      return s;
    }
    default:
      return s;
  }
}

std::vector<g::EntreeGazetteer> table_au_hasard(Hasard& h, std::size_t taille) {
  std::vector<g::EntreeGazetteer> entrees;
  for (std::size_t e = 0; e < taille; ++e) {
    g::EntreeGazetteer x;
    // Quelques codes partagés.
    x.code = (h.pile(6) && e > 0) ? entrees[h.sous(e)].code : (h.pile(3) ? "O" : "P") + std::to_string(e + 1);
    if (h.pile(3)) {
      x.categorie = m::CategorieCorrespondance::Organisation;
      x.formes_reelles.push_back(h.choisir(kOrganisations));
    } else {
      const std::string nom = h.choisir(kNoms);
      x.formes_reelles.push_back(std::string(h.pile(8) ? "Mme " : "") + h.choisir(kPrenoms) + " " + nom);
      if (h.pile(8)) x.formes_reelles.push_back("M. " + nom);
      if (h.pile(2)) x.formes_reelles.push_back(nom);
      if (h.pile(4)) x.formes_reelles.push_back(h.choisir(kPrenoms));
    }
    // The last real form is also declared doubtful, so the same key can be sure through one entry
    // and doubtful through another. This comes before the blank form is added, which is thus never
    // the doubtful one.
    if (h.pile(4)) x.formes_douteuses.push_back(x.formes_reelles.back());
    // A form made only of spaces, to check that a form without any word disturbs neither the index
    // nor the search.
    if (h.pile(10)) x.formes_reelles.push_back("  ");
    entrees.push_back(std::move(x));
  }
  return entrees;
}

std::string texte_au_hasard(Hasard& h, const std::vector<g::EntreeGazetteer>& entrees, std::size_t mots) {
  std::string t;
  for (std::size_t i = 0; i < mots; ++i) {
    if (!t.empty()) t += h.pile(9) ? "\n" : h.pile(7) ? ", " : " ";
    if (h.pile(4) && !entrees.empty()) {
      const auto& e = entrees[h.sous(entrees.size())];
      if (!e.formes_reelles.empty()) {
        const std::string& forme = e.formes_reelles[h.sous(e.formes_reelles.size())];
        // « Dupont J.-P. », « J-P Dupont » : les initiales du prénom de la
        // forme, devant ou après son nom.
        if (const std::size_t espace = forme.rfind(' '); espace != std::string::npos && h.pile(3)) {
          std::string initiales;
          // Skips the four characters of "Mme " when a first name follows it, that is when there
          // is an earlier space than the one before the surname.
          const std::string_view prenom = std::string_view(forme).substr(forme.find(' ') < espace && forme.starts_with("Mme ") ? 4 : 0);
          const bool liees = h.pile(3);
          bool debut = true;
          // Takes the first letter and the letter after each hyphen: "Jean-Pierre" gives "J.-P."
          // or, when linked, "J-P". A first name without a hyphen receives its full stop in both
          // cases, since a bare capital is not an accepted initial.
          for (const char32_t c : u::decoder_valide(prenom.substr(0, prenom.find(' ')))) {
            if (c == U'-') {
              initiales += liees ? "-" : ".-";
              debut = true;
            } else if (debut) {
              initiales += u::encoder(std::u32string(1, c));
              debut = false;
            }
          }
          if (!liees || initiales.find('-') == std::string::npos) initiales += '.';
          const std::string nom = forme.substr(espace + 1);
          t += h.pile(2) ? nom + (h.pile(5) ? "\n> " : " ") + initiales : initiales + " " + nom;
          continue;
        }
        t += varier(h, forme);
        continue;
      }
    }
    if (h.pile(6)) {
      t += varier(h, h.pile(2) ? h.choisir(kPrenoms) : h.choisir(kNoms));
      continue;
    }
    t += h.choisir(kMots);
  }
  return t;
}

// Answers by the rank of the passage and ignores its text, so that any shift between passages and
// verdicts, or a different submission order, changes which mentions survive.
class JugeAlterne : public pseudonymisation::arbitre::ArbitreContextuel {
 public:
  using Verdict = pseudonymisation::arbitre::VerdictArbitre;
  Verdict arbitrer(std::string_view, std::string_view) const override { return Verdict::Nom; }
  pseudonymisation::arbitre::DestinationJuge destination() const override { return pseudonymisation::arbitre::PosteLocal{}; }
  std::vector<Verdict> arbitrer_lot(const std::vector<pseudonymisation::arbitre::PassageArbitre>& p) const override {
    std::vector<Verdict> v;
    // Ranks 0, 1, 2 receive Nom, Contenu, SansVerdict, and the cycle repeats. One submitted
    // mention in three is thus removed.
    for (std::size_t i = 0; i < p.size(); ++i) v.push_back(i % 3 == 1 ? Verdict::Contenu : i % 3 ? Verdict::SansVerdict : Verdict::Nom);
    return v;
  }
  pseudonymisation::arbitre::SujetArbitrage sujet() const override { return pseudonymisation::arbitre::SujetArbitrage::Mentions; }
  void declarer_avancement(std::size_t, std::size_t) const override {}
};

// Gives five settings, starting with the defaults. Each following one starts again from fresh
// defaults before its changes, so that no change leaks into the next.
std::vector<g::SeuilsGazetteer> reglages() {
  std::vector<g::SeuilsGazetteer> v(1);
  g::SeuilsGazetteer s;
  s.rejeter_mots_communs = true;
  s.rejeter_mots_outils = false;
  s.fenetre_sup = 1;
  v.push_back(s);
  s = {};
  s.budget_distance_moyenne.valeur = g::BudgetDistance::ParClasse{{1, 2, 2, 3}};
  s.plafond_distance = 2;
  s.min_car_code = 4;
  s.jetons_personne_seuls = false;
  v.push_back(s);
  s = {};
  s.plafond_distance = 1;
  s.avec_distance_courte = false;
  s.fenetre_sup = 3;
  v.push_back(s);
  s = {};
  s.budget_distance_moyenne.valeur = g::BudgetDistance::Aucun{};
  s.avec_distance_courte = false;
  s.couper_traits_union = false;
  s.min_car_prefixe = 4;
  v.push_back(s);
  return v;
}

// Compares the index with the reference on each token and on each window of up to five tokens.
// Barring the first code in one trial out of four checks that the loose stages skip it while the
// exact ones still find it.
TEST(GazetteerProprietes, ApparierCommeLaReferenceSurChaqueFenetre) {
  Hasard h{0x2545F4914F6CDD1Dull};
  const auto seuils = reglages();
  for (int essai = 0; essai < 40; ++essai) {
    auto entrees = table_au_hasard(h, 1 + h.sous(12));
    std::set<std::string> brides;
    if (h.pile(4)) brides.insert(entrees[0].code);
    const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, seuils[essai % seuils.size()], brides);
    const std::string texte = texte_au_hasard(h, entrees, 80);
    const auto jetons = g::jetons_avec_offsets(texte);
    for (std::size_t i = 0; i < jetons.size(); ++i) {
      const std::string_view un = std::string_view(texte).substr(jetons[i].debut_octet, jetons[i].fin_octet - jetons[i].debut_octet);
      const std::string cle = g::normaliser_agressif(un);
      ASSERT_EQ(gz.jeton_interessant(cle), reference::jeton_interessant(gz, cle)) << cle;
      for (std::size_t j = i; j < std::min(jetons.size(), i + 5); ++j) {
        const std::string_view s =
            std::string_view(texte).substr(jetons[i].debut_octet, jetons[j].fin_octet - jetons[i].debut_octet);
        ASSERT_EQ(gz.apparier(s), reference::apparier(gz, s)) << "essai " << essai << " : " << s;
      }
    }
  }
}

// Compares whole searches, with and without a judge. The judge alternates every trial and the
// settings cycle over five, so the sixty trials meet each of the ten combinations six times.
TEST(GazetteerProprietes, MentionsCommeLaReference) {
  Hasard h{0x9E3779B97F4A7C15ull};
  const auto seuils = reglages();
  const JugeAlterne juge;
  // Le générateur doit passer par toutes les méthodes et toutes les règles.
  std::set<std::pair<int, int>> vues;
  // Deliberately kept across trials with different tables: an answer remembered for one index and
  // wrongly reused for another would show up as a difference.
  g::MemoireMentions memoire;
  for (int essai = 0; essai < 60; ++essai) {
    auto entrees = table_au_hasard(h, 1 + h.sous(15));
    const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, seuils[essai % seuils.size()], {});
    const std::string texte = texte_au_hasard(h, entrees, 150);
    const auto* j = essai % 2 ? &juge : nullptr;
    const auto attendu = reference::chercher(gz, texte, j);
    ASSERT_EQ(gz.chercher_mentions_interne(texte, j), attendu) << "essai " << essai << "\n" << texte;
    // Même résultat en recherchant deux fois sur le même index.
    ASSERT_EQ(gz.chercher_mentions_interne(texte, j), attendu);
    // Et par zones, avec une mémoire gardée d'une zone à l'autre, de la
    // recherche entière, et des essais précédents sur d'autres index :
    // chaque zone comme la référence sur elle seule.
    ASSERT_EQ(gz.chercher_mentions_interne(texte, j, &memoire), attendu);
    // In one trial out of three the text is cut into zones of random length, moved forward to a
    // character boundary. A zone may cut a word or a name, so the expected result is computed
    // again on the zone alone.
    for (std::size_t debut = 0; essai % 3 == 0 && debut < texte.size();) {
      std::size_t fin = std::min(texte.size(), debut + 1 + h.sous(120));
      while (fin < texte.size() && (static_cast<unsigned char>(texte[fin]) & 0xC0) == 0x80) ++fin;
      const std::string_view zone = std::string_view(texte).substr(debut, fin - debut);
      ASSERT_EQ(gz.chercher_mentions_interne(zone, j, &memoire), reference::chercher(gz, zone, j))
          << "essai " << essai << "\n" << zone;
      debut = fin;
    }
    for (const auto& x : attendu) vues.emplace(static_cast<int>(x.methode), x.regle ? static_cast<int>(*x.regle) : -1);
  }
  // Three methods without a rule, namely exact, normalised and phonetic, plus the approximate
  // method with each of its five rules, make 8 pairs. If a change to the word lists made one of
  // them vanish, the comparison would no longer cover it.
  EXPECT_EQ(vues.size(), 8u);
}

// Mots où les réécritures phonétiques se chevauchent d'un mot à l'autre
// quand on les soude (« ai » + « n », « g » + « ue », « e » + « au »…), avec
// accents, ligatures, tirets, apostrophes et capitales.
constexpr const char* kMorceauxDeCles[] = {
    "Cœur", "œuvre", "ŒUVRE", "Æsope", "cæcum", "ﬁnance", "Straße", "Élise", "ÉLISE", "Gaëlle", "Noël",
    "Jean-Pierre", "JEAN-PIERRE", "c'est-à-dire", "l’Oréal", "L'ÉTOILE", "jusqu’ici", "Qu'il", "aujourd'hui",
    "GARÇON", "François", "Schmitt", "sch", "Guillaume", "Gauthier", "Geoffroy", "Quentin", "vincent", "Besançon",
    "d'Artagnan", "O'Brien", "de", "la", "des", "et", "chez", "du", "Dupont", "Dupond", "Moreau", "Lefebvre",
    "eau", "ain", "a", "in", "e", "n", "g", "ue", "q", "u", "c", "k", "s", "h", "er", "ex", "Phan", "Thé", "x",
    "n°12", "2024", "Lyon-Est", "--", "-", "'", "’", "«", "»", ",", ".", "Ô", "ÿ", "Ægir", "Mœurs"};

std::string texte_de_morceaux(Hasard& h, std::size_t mots) {
  std::string t;
  for (std::size_t i = 0; i < mots; ++i) {
    // One time in eight nothing separates two pieces, which welds them into a single token and
    // lets sounds merge inside it.
    if (!t.empty() && !h.pile(8)) t += h.pile(6) ? "-" : " ";
    t += h.choisir(kMorceauxDeCles);
  }
  return t;
}

// Checks three ways of building a phonetic code piece by piece against the direct computation: raw
// text cut anywhere, words added one at a time, and whole tokens known by a number. After every
// addition, the code must equal the one computed from the full string.
TEST(GazetteerProprietes, ClesCroissantesCommeRecalculees) {
  Hasard h{0xC0FFEE123456789ull};
  g::CodesParMorceaux codes_par_morceaux;
  std::map<std::string, std::uint32_t> numeros;
  for (int essai = 0; essai < 300; ++essai) {
    const std::string texte = texte_de_morceaux(h, 1 + h.sous(40));
    // Le texte brut, capitales comprises, en morceaux qui peuvent couper un
    // caractère : la clé du tout à chaque coupure.
    g::CodeCroissant brut;
    std::size_t lu = 0;
    while (lu < texte.size()) {
      const std::size_t n = std::min(texte.size() - lu, 1 + h.sous(7));
      brut.ajouter(std::string_view(texte).substr(lu, n));
      lu += n;
      ASSERT_EQ(brut.code(), g::code_phonetique(std::string_view(texte).substr(0, lu))) << texte.substr(0, lu);
    }
    // Les fenêtres de la recherche : les clés des jetons mises bout à bout,
    // soudure entière et soudure sans particules, contre celles de la clé de
    // la fenêtre entière.
    const auto jetons = g::jetons_avec_offsets(texte);
    const auto surface = [&](std::size_t a, std::size_t b) {
      return std::string_view(texte).substr(jetons[a].debut_octet, jetons[b].fin_octet - jetons[a].debut_octet);
    };
    g::CodeCroissant avec;
    g::CodeCroissant sans;
    // Les mêmes soudures par jetons entiers, chaque clé de jeton sous son
    // numéro, dans une mémoire gardée d'un essai à l'autre.
    g::CodesParMorceaux::Texte par_jetons;
    g::CodesParMorceaux::Texte par_jetons_sans;
    std::string code;
    for (std::size_t i = 0; i < jetons.size(); ++i) {
      avec.recommencer();
      sans.recommencer();
      par_jetons.recommencer();
      par_jetons_sans.recommencer();
      std::string cle;
      std::vector<std::string> debuts;  // les débuts stables des fenêtres plus courtes
      for (std::size_t j = i; j < std::min(jetons.size(), i + 8); ++j) {
        const std::string cle_jeton = g::normaliser_agressif(surface(j, j));
        // A token without a key adds neither a word nor a space, so the grown key stays equal to
        // the key of the whole window.
        if (!cle_jeton.empty()) {
          if (!cle.empty()) cle += ' ';
          cle += cle_jeton;
          for (const std::string& mot : g::mots_de_cle(cle_jeton)) {
            avec.ajouter(mot);
            if (!g::est_particule_nominale(mot)) sans.ajouter(mot);
          }
        }
        // The size is read before the insertion, so numbers start at 0 and follow each other. A
        // key already seen keeps its first number, which the memory shared between trials depends
        // on.
        const std::uint32_t numero = numeros.emplace(cle_jeton, static_cast<std::uint32_t>(numeros.size())).first->second;
        const auto [soudure_jeton, sans_jeton] = g::soudures(cle_jeton);
        // Each token key uses two identifiers, even for the full weld and odd for the one without
        // particles: number 3 gives 6 and 7. Sharing one would let the memory mix two different
        // strings.
        codes_par_morceaux.ajouter(par_jetons, 2 * numero, soudure_jeton);
        codes_par_morceaux.ajouter(par_jetons_sans, 2 * numero + 1, sans_jeton);
        const std::string recalculee = g::normaliser_agressif(surface(i, j));
        ASSERT_EQ(cle, recalculee) << surface(i, j);
        const auto [soudure, soudure_sans] = g::soudures(recalculee);
        avec.code_dans(code);
        ASSERT_EQ(code, g::code_phonetique(soudure)) << surface(i, j);
        sans.code_dans(code);
        ASSERT_EQ(code, g::code_phonetique(soudure_sans)) << surface(i, j);
        codes_par_morceaux.code_dans(par_jetons, soudure, code);
        ASSERT_EQ(code, g::code_phonetique(soudure)) << surface(i, j);
        // What was declared stable for a shorter window must still begin the code of every longer
        // one. A search may discard all extensions on the strength of this beginning, so a single
        // exception would lose matches.
        for (const std::string& debut : debuts) ASSERT_TRUE(code.starts_with(debut)) << surface(i, j) << " / " << debut;
        debuts.emplace_back();
        g::CodesParMorceaux::debut_stable_dans(par_jetons, debuts.back());
        ASSERT_TRUE(code.starts_with(debuts.back())) << surface(i, j) << " / " << debuts.back();
        codes_par_morceaux.code_dans(par_jetons_sans, soudure_sans, code);
        ASSERT_EQ(code, g::code_phonetique(soudure_sans)) << surface(i, j);
      }
    }
  }
}

// L'index des têtes de codes rend, pour un début P, tout code à au plus k
// éditions d'un code qui commence par P, quelle que soit la longueur des
// morceaux permise par P, pour chaque k de 0 à 6 : un code qu'il écarte
// l'est pour toutes les fenêtres qui prolongent P.
TEST(GazetteerProprietes, IndexDebutsRendTousLesCodesProchesDeToutProlongement) {
  Hasard h{0xDEB075ull};
  const auto au_hasard = [&](std::size_t longueur) { return code_au_hasard(h, longueur); };
  const auto editer = [&](std::string c, std::size_t editions) { return code_edite(h, std::move(c), editions); };
  std::size_t trouves = 0;
  for (std::size_t k = 0; k <= 6; ++k) {
    for (int essai = 0; essai < 6; ++essai) {
      std::vector<std::string> codes;
      for (int i = 0; i < 150; ++i) {
        // One code in three or so is an edited copy of an earlier one, with 0 to k + 1 edits,
        // which fills the table with neighbours just inside and just outside the limit.
        codes.push_back(h.pile(3) && !codes.empty() ? editer(codes[h.sous(codes.size())], h.sous(k + 2))
                                                    : au_hasard(1 + h.sous(h.pile(2) ? 20 : 60)));
      }
      g::detail::IndexDebuts index(k);
      for (std::size_t i = 0; i < codes.size(); ++i) index.ajouter(codes[i], static_cast<std::uint32_t>(i));
      index.figer();
      for (int r = 0; r < 200; ++r) {
        // Un code proche d'un code de la table, ou quelconque, et un de ses
        // débuts.
        const std::string requete = h.pile(4) ? au_hasard(1 + h.sous(70)) : editer(codes[h.sous(codes.size())], h.sous(k + 2));
        const std::string debut = requete.substr(0, h.sous(requete.size() + 1));
        // Every permitted piece length is tried, since the answer must stay complete whichever one
        // the caller picks for this beginning.
        for (std::size_t q = g::detail::IndexDebuts::kMorceauMin; q <= index.morceau_pour(debut.size()); ++q) {
          std::vector<std::uint32_t> sortie;
          index.candidats(debut, q, [&](std::uint32_t v) { sortie.push_back(v); });
          std::sort(sortie.begin(), sortie.end());
          for (std::size_t i = 0; i < codes.size(); ++i) {
            // Only omissions are errors here. The index may return codes that are too far, which a
            // later exact comparison has to remove, so extra results are not checked.
            if (g::levenshtein(requete, codes[i]) > k) continue;
            ++trouves;
            ASSERT_TRUE(std::binary_search(sortie.begin(), sortie.end(), static_cast<std::uint32_t>(i)))
                << "k " << k << ", q " << q << " : " << debut << " (" << requete << ") / " << codes[i];
          }
        }
      }
    }
  }
  // Guards against an empty success: if the generator stopped producing close codes, the loop
  // would check nothing and still pass.
  EXPECT_GT(trouves, 1000u);
}

// Les bornes qui font sauter l'étape approchée à une fenêtre n'écartent que
// des candidats qu'aucune règle ne prend, sur chaque fenêtre de textes
// engendrés, avec les réglages des autres essais.
TEST(GazetteerProprietes, BornesDeLEtapeApprocheeSansPerte) {
  // Checks one direction only: a window declared impossible must give nothing in the full scan of
  // the reference. A window that is kept may still match nothing, which costs time but loses no
  // result.
  Hasard h{0x51F15EEDull};
  const auto seuils = reglages();
  std::size_t ecartees = 0;
  std::size_t gardees = 0;
  for (int essai = 0; essai < 40; ++essai) {
    auto entrees = table_au_hasard(h, 1 + h.sous(12));
    const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, seuils[essai % seuils.size()], {});
    const std::string texte = texte_au_hasard(h, entrees, 80);
    const auto jetons = g::jetons_avec_offsets(texte);
    const std::size_t w = gz.seuils.fenetre_sup + gz.max_jetons;
    for (std::size_t i = 0; i < jetons.size(); ++i) {
      for (std::size_t j = i; j < std::min(jetons.size(), i + w); ++j) {
        const std::string k = g::normaliser_agressif(
            std::string_view(texte).substr(jetons[i].debut_octet, jetons[j].fin_octet - jetons[i].debut_octet));
        if (k.empty()) continue;
        if (gz.approchee_possible(g::CandidatPrepare::depuis_cle(k))) {
          ++gardees;
          continue;
        }
        ++ecartees;
        ASSERT_FALSE(reference::approche(gz, reference::preparer(k)).has_value()) << "essai " << essai << " : " << k;
      }
    }
  }
  // Les bornes jouent dans les deux sens sur ces textes.
  EXPECT_GT(ecartees, 0u);
  EXPECT_GT(gardees, 0u);
}

// L'index des codes voisins rend, parmi ses codes, tous ceux qui sont à au
// plus k éditions de la requête : codes courts et longs, au-delà de la
// longueur des clés de morceaux, caractères hors alphabet, requêtes plus
// longues que 64 caractères, pour chaque k de 0 à 6.
TEST(GazetteerProprietes, IndexCodesRendTousLesCodesProches) {
  Hasard h{0xB0B0CAFEull};
  const auto au_hasard = [&](std::size_t longueur) { return code_au_hasard(h, longueur); };
  const auto editer = [&](std::string c, std::size_t editions) { return code_edite(h, std::move(c), editions); };
  std::size_t trouves = 0;
  for (std::size_t k = 0; k <= 6; ++k) {
    for (int essai = 0; essai < 6; ++essai) {
      std::vector<std::string> codes;
      for (int i = 0; i < 150; ++i) {
        // One code in eight has 40 to 74 characters, to exceed 64; the others have up to 12 or up
        // to 40.
        const std::size_t longueur = h.pile(8) ? 40 + h.sous(35) : 1 + h.sous(h.pile(2) ? 12 : 40);
        codes.push_back(h.pile(3) && !codes.empty() ? editer(codes[h.sous(codes.size())], h.sous(k + 2)) : au_hasard(longueur));
      }
      g::detail::IndexCodes index(k);
      for (std::size_t i = 0; i < codes.size(); ++i) index.ajouter(codes[i], static_cast<std::uint32_t>(i));
      index.figer();
      for (int r = 0; r < 200; ++r) {
        const std::string requete = h.pile(4) ? au_hasard(1 + h.sous(70)) : editer(codes[h.sous(codes.size())], h.sous(k + 2));
        std::vector<std::uint32_t> sortie;
        index.proches(requete, sortie);
        std::sort(sortie.begin(), sortie.end());
        for (std::size_t i = 0; i < codes.size(); ++i) {
          // Empty requests and empty codes are outside what the index promises, so they are left
          // out of the comparison.
          if (requete.empty() || codes[i].empty() || g::levenshtein(requete, codes[i]) > k) continue;
          ++trouves;
          ASSERT_TRUE(std::binary_search(sortie.begin(), sortie.end(), static_cast<std::uint32_t>(i)))
              << "k " << k << " : " << requete << " / " << codes[i];
        }
      }
    }
  }
  EXPECT_GT(trouves, 1000u);
}

// Les formes admises par l'étape approchée pour un code de candidat sont
// exactement celles dont un code est assez près pour une règle de distance
// (distance comptée en entier), et, la clé donnée, que la borne de Jaro
// n'écarte pas ; la borne elle-même ne refuse aucune forme dont la
// similarité (clés entières ou triées) atteint le seuil. Codes de fenêtres
// de textes engendrés et codes de formes édités, courts et longs, avec les
// réglages des autres essais.
TEST(GazetteerProprietes, FormesAdmisesParLeCodeCommeLaDistanceEntiere) {
  // Here the list of forms must be equal to the expected one, not just contain it, because the
  // distance filter is exact. The Jaro bound is then checked separately, in one direction only.
  Hasard h{0xC0DEFACEull};
  const auto seuils = reglages();
  std::size_t admises = 0;
  std::size_t ecartees_par_jaro = 0;
  for (int essai = 0; essai < 30; ++essai) {
    auto entrees = table_au_hasard(h, 1 + h.sous(15));
    const auto gz = g::Gazetteer::avec_seuils_et_brides(entrees, seuils[essai % seuils.size()], {});
    const g::detail::Acceleration acc(gz);
    if (acc.formes.empty()) continue;
    const std::string texte = texte_au_hasard(h, entrees, 60);
    const auto jetons = g::jetons_avec_offsets(texte);
    std::vector<g::CandidatPrepare> candidats;
    for (std::size_t i = 0; i < jetons.size(); ++i) {
      for (std::size_t j = i; j < std::min(jetons.size(), i + 4); ++j) {
        std::string k = g::normaliser_agressif(
            std::string_view(texte).substr(jetons[i].debut_octet, jetons[j].fin_octet - jetons[i].debut_octet));
        if (!k.empty()) candidats.push_back(g::CandidatPrepare::depuis_cle(std::move(k)));
      }
    }
    g::detail::Brouillon b;
    for (const g::CandidatPrepare& q : candidats) {
      const g::detail::Signature cle = g::detail::Signature::d_une_cle(q.normalisee);
      g::detail::SignatureParesseuse paresseuse(q.normalisee);
      for (int rang = 0; rang < 2; ++rang) {
        for (int tirage = 0; tirage < 2; ++tirage) {
          // Le code du candidat, puis un code de forme à quelques éditions.
          std::string code = rang == 0 ? q.code_soudure : q.code_soudure_sans_particules;
          if (tirage == 1) {
            const std::uint32_t id = static_cast<std::uint32_t>(h.sous(acc.formes.size()));
            code = code_edite(h, h.pile(2) ? acc.code_avec[id] : acc.code_sans[id], h.sous(6));
          }
          for (const bool avec_cle : {false, true}) {
            std::vector<std::uint32_t> sortie;
            acc.proches_admis(rang, code, sortie, b, nullptr, avec_cle ? &paresseuse : nullptr);
            std::sort(sortie.begin(), sortie.end());
            // A form can be reached through either of its codes, so duplicates are removed before
            // the comparison.
            sortie.erase(std::unique(sortie.begin(), sortie.end()), sortie.end());
            std::vector<std::uint32_t> attendu;
            for (std::uint32_t id = 0; id < acc.formes.size(); ++id) {
              bool proche = false;
              // The full weld of the candidate, rank 0, is compared with both codes of the form;
              // the weld without particles, rank 1, only with the form's own code without
              // particles.
              for (int c = rang; c < 2 && !proche; ++c) {
                const std::string& autre = c == 0 ? acc.code_avec[id] : acc.code_sans[id];
                if (code.empty() || autre.empty()) continue;
                // A negative ceiling means that no distance rule applies at this length, so the
                // form is not close even at distance 0.
                const int p = acc.plafond(std::max(code.size(), autre.size()));
                proche = p >= 0 && g::levenshtein(code, autre) <= static_cast<std::size_t>(p);
              }
              if (!proche) continue;
              if (avec_cle && !acc.jaro_possible(id, cle)) {
                ++ecartees_par_jaro;
                continue;
              }
              attendu.push_back(id);
            }
            admises += attendu.size();
            ASSERT_EQ(sortie, attendu) << "essai " << essai << ", rang " << rang << " : " << code;
          }
        }
      }
      for (std::uint32_t id = 0; id < acc.formes.size(); ++id) {
        const g::detail::FormeApprochable& fa = acc.formes[id];
        const g::FormeIndexee& f = gz.formes_par_entree[fa.entree][fa.rang];
        // The maximum of the two similarities is at least what the rules will use, so a bound that
        // respects it cannot discard a form they would accept.
        const double s = std::max(g::jaro_winkler(q.normalisee, f.normalisee), g::jaro_winkler(q.cle_triee, f.cle_triee));
        if (s >= acc.jaro_minimal) {
          ASSERT_TRUE(acc.jaro_possible(id, cle)) << q.normalisee << " / " << f.normalisee;
        }
      }
    }
  }
  // Les deux filtres jouent sur ces tables.
  EXPECT_GT(admises, 1000u);
  EXPECT_GT(ecartees_par_jaro, 0u);
}

// Below or at the limit the bounded distance must be the true one, and above it exactly the limit
// plus one. With a true distance of 5 and a limit of 2, the answer must be 3.
TEST(GazetteerProprietes, DistanceBorneeExacteSousLaBorne) {
  Hasard h{12345};
  const char alphabet[] = "abdeiklmnoprstuvS123";
  for (int essai = 0; essai < 20000; ++essai) {
    std::string a, b;
    for (std::size_t k = h.sous(12); k > 0; --k) a.push_back(alphabet[h.sous(sizeof alphabet - 1)]);
    b = a;
    for (std::size_t k = h.sous(6); k > 0; --k) {
      const std::size_t op = h.sous(3);
      if (op == 0 || b.empty()) b.insert(b.begin() + static_cast<std::ptrdiff_t>(h.sous(b.size() + 1)), alphabet[h.sous(5)]);
      else if (op == 1) b.erase(h.sous(b.size()), 1);
      else b[h.sous(b.size())] = alphabet[h.sous(sizeof alphabet - 1)];
    }
    const std::size_t vraie = g::levenshtein(a, b);
    for (std::size_t borne : {0u, 1u, 2u, 4u}) {
      ASSERT_EQ(g::distance_bornee(a, b, borne), vraie <= borne ? vraie : borne + 1) << a << " / " << b;
    }
  }
}

}  // namespace
