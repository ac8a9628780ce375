// Appariement d'une forme candidate contre l'index.
#include <algorithm>
#include <array>
#include <compare>
#include <cstdint>
#include <memory>

#include "erreur.hpp"
#include "gazetteer/acceleration.hpp"
#include "gazetteer/distance.hpp"
#include "gazetteer/index.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"
#include "lexique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::gazetteer {

namespace {

constexpr std::array<std::size_t, 4> kPlafondsCourte = {0, 1, 2, 3};

// Ordre total des doubles : -0 < +0, et aucun NaN ne surgit ici.
bool plus_grand(double a, double b) { return std::strong_order(a, b) > 0; }

std::string joindre(const std::vector<std::string>& mots, std::string_view separateur) {
  std::string s;
  for (std::size_t i = 0; i < mots.size(); ++i) {
    if (i > 0) s += separateur;
    s += mots[i];
  }
  return s;
}

// Clé triée d'un candidat : la clé elle-même quand ses mots sont déjà dans
// l'ordre.
std::string cle_triee_de(const CandidatPrepare& q) {
  if (std::is_sorted(q.jetons.begin(), q.jetons.end())) return q.normalisee;
  std::vector<std::string> tries = q.jetons;
  std::sort(tries.begin(), tries.end());
  return joindre(tries, " ");
}

// `triee_q` : la clé triée du candidat.
double similarite(const CandidatPrepare& q, std::string_view triee_q, const FormeIndexee& f) {
  double s = jaro_winkler(q.normalisee, f.normalisee);
  if (triee_q != q.normalisee || f.cle_triee != f.normalisee) {
    const double triee = jaro_winkler(triee_q, f.cle_triee);
    if (plus_grand(triee, s)) s = triee;
  }
  return s;
}

// Les mots d'une clé, comme mots_de_cle, dans `mots`, dont les chaînes
// gardent leur place d'un candidat à l'autre.
void mots_de_cle_dans(std::string_view cle, std::vector<std::string>& mots) {
  mots.resize(static_cast<std::size_t>(std::count(cle.begin(), cle.end(), ' ')) + 1);
  std::size_t debut = 0;
  for (std::string& mot : mots) {
    const std::size_t fin = std::min(cle.find(' ', debut), cle.size());
    mot.assign(cle.substr(debut, fin - debut));
    debut = fin + 1;
  }
}

// Tout le candidat sauf sa clé triée, que peu de fenêtres de la recherche
// de mentions demandent, dans `q` : un candidat de la recherche y reprend
// la place du précédent.
void preparer_sans_tri_dans(CandidatPrepare& q, std::string cle, const detail::SouduresFaites* faites = nullptr) {
  mots_de_cle_dans(cle, q.jetons);
  q.cle_triee.clear();
  if (faites != nullptr) {
    q.soudure.assign(faites->soudure);
    q.soudure_sans_particules.assign(faites->soudure_sans_particules);
    q.code_soudure.assign(faites->code_soudure);
    q.code_soudure_sans_particules.assign(faites->code_soudure_sans_particules);
  } else {
    auto [soudure, sans] = soudures_des_mots(q.jetons);
    q.soudure = std::move(soudure);
    q.soudure_sans_particules = std::move(sans);
    q.code_soudure = code_phonetique(q.soudure);
    q.code_soudure_sans_particules =
        q.soudure_sans_particules == q.soudure ? q.code_soudure : code_phonetique(q.soudure_sans_particules);
  }
  q.normalisee = std::move(cle);
}

CandidatPrepare preparer_sans_tri(std::string cle) {
  CandidatPrepare q;
  preparer_sans_tri_dans(q, std::move(cle));
  return q;
}

// Distance phonétique (d, L) : la meilleure des deux paires de soudures
// présentes, la première à égalité. Les codes sont en ASCII. Au-delà de
// `borne`, d vaut borne + 1 : aucune règle n'accepte plus loin.
struct DistancePhonetique {
  std::size_t d = 0;
  std::size_t longueur = 0;
};

std::optional<DistancePhonetique> distance_phonetique(std::string_view qa, std::string_view qb, std::string_view fa,
                                                      std::string_view fb, std::size_t borne) {
  std::optional<DistancePhonetique> r;
  if (!qa.empty() && !fa.empty()) r = DistancePhonetique{distance_bornee(qa, fa, borne), std::max(qa.size(), fa.size())};
  if (!qb.empty() && !fb.empty()) {
    const DistancePhonetique d2{distance_bornee(qb, fb, borne), std::max(qb.size(), fb.size())};
    if (!r || d2.d < r->d) r = d2;
  }
  return r;
}

// Le mot x (de clé phonétique cx) couvre-t-il le mot significatif (w, k) ?
bool couvre(std::string_view x, std::string_view cx, std::string_view w, std::string_view k, double seuil) {
  if (cx == k) return true;
  return distance_bornee(cx, k, 1) == 1 && jaro_winkler(x, w) >= seuil;
}

// Règle couverture, les clés phonétiques des mots du candidat données.
// Elle est tentée pour beaucoup de formes : les mots couverts sont notés
// sur la pile, sans allocation, tant qu'ils y tiennent.
bool couverture_tient(const FormeIndexee& f, const CandidatPrepare& q, const std::vector<std::string>& codes,
                      double seuil_jeton) {
  const std::vector<std::uint32_t>& paires = f.significatifs;  // rangs dans f.jetons
  const std::size_t nombre = paires.size();
  if (nombre == 0) return false;
  constexpr std::size_t kPile = 32;
  std::array<bool, kPile> pile{};
  std::unique_ptr<bool[]> tas;
  bool* couverte = pile.data();
  if (nombre > kPile) {
    tas = std::make_unique<bool[]>(nombre);
    couverte = tas.get();
  }
  std::size_t restantes = nombre;  // mots de la forme encore à couvrir
  for (std::size_t m = 0; m < q.jetons.size(); ++m) {
    bool couvre_une = false;
    for (std::size_t i = 0; i < nombre; ++i) {
      // Déjà couvert, et ce mot en couvre déjà un : la réponse ne changerait
      // rien (couvre est sans effet de bord).
      if (couvre_une && couverte[i]) continue;
      const std::size_t p = paires[i];
      if (couvre(q.jetons[m], codes[m], f.jetons[p], f.codes_jetons[p], seuil_jeton)) {
        if (!couverte[i]) {
          couverte[i] = true;
          --restantes;
        }
        couvre_une = true;
      }
    }
    const bool exempt = m != 0 && m + 1 != q.jetons.size() && est_particule_nominale(q.jetons[m]);
    if (!couvre_une && !exempt) return false;
  }
  return restantes == 0;
}

// Deux mots qui ne diffèrent que par leur fin (« associée », « associés ») :
// chacun n'a, au-delà de leur début commun d'au moins quatre octets, que
// deux octets au plus (« bande » n'est pas « banque »).
bool meme_radical(std::string_view a, std::string_view b) {
  const std::size_t commun = static_cast<std::size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  return commun >= 4 && commun + 2 >= std::max(a.size(), b.size());
}

// Le premier et le dernier mot d'un candidat de plusieurs mots, quand ce
// sont des mots du lexique : un rapprochement ne les prend qu'avec une
// forme qui les a (« signé par Parmentier » n'est pas « Paul Parmentier »),
// ou, pour une organisation, qui a au même bord un mot du lexique dont il
// est une variante de même radical (« Associée » pour « Associés »). Un candidat ne finit par une particule que si la forme
// finit par elle (« Compagnie Gervegeon et » n'est pas une mention).
struct BordsOrdinaires {
  struct Bord {
    std::string_view mot;
    std::string code;  // sa clé phonétique
    bool dernier = false;
  };
  std::array<Bord, 2> mots{};
  std::size_t nombre = 0;
  std::string_view particule_finale;
  std::size_t mots_du_candidat = 0;

  explicit BordsOrdinaires(const std::vector<std::string>& jetons) : mots_du_candidat(jetons.size()) {
    if (jetons.size() < 2) return;
    for (const std::string* w : {&jetons.front(), &jetons.back()}) {
      if (lexique::contient(*w)) mots[nombre++] = {*w, {}, w == &jetons.back()};
    }
    if (est_particule_nominale(jetons.back())) particule_finale = jetons.back();
  }
  bool dans(const FormeIndexee& f, double seuil_jeton, bool organisation) {
    if (!particule_finale.empty() && (f.jetons.empty() || f.jetons.back() != particule_finale)) return false;
    for (std::size_t b = 0; b < nombre; ++b) {
      Bord& bord = mots[b];
      if (std::find(f.jetons.begin(), f.jetons.end(), bord.mot) != f.jetons.end()) continue;
      // La variante tient la place du mot de la forme : autant de mots
      // de part et d'autre (« Frères frère » n'est pas « Frères »).
      const std::size_t p = bord.dernier ? f.jetons.size() - 1 : 0;
      if (!organisation || f.jetons.size() != mots_du_candidat || p >= f.codes_jetons.size() ||
          !lexique::contient(f.jetons[p]) || !meme_radical(bord.mot, f.jetons[p])) {
        return false;
      }
      if (bord.code.empty()) bord.code = code_phonetique(bord.mot);
      if (!couvre(bord.mot, bord.code, f.jetons[p], f.codes_jetons[p], seuil_jeton)) return false;
    }
    return true;
  }
};

std::vector<std::string> codes_des_mots(const std::vector<std::string>& mots) {
  std::vector<std::string> codes;
  codes.reserve(mots.size());
  for (const std::string& mot : mots) codes.push_back(code_phonetique(mot));
  return codes;
}

// Ce qu'on calcule d'un candidat au plus une fois, et seulement si une
// forme le demande.
class Paresseux {
 public:
  Paresseux(const CandidatPrepare& q, const std::vector<std::string>* codes_mots) : q_(q), codes_donnes_(codes_mots) {}

  // (code de soudure, code de soudure sans particules) de chaque sous-forme.
  const std::vector<std::pair<std::string, std::string>>& sous_formes() {
    if (!sous_formes_) {
      sous_formes_.emplace();
      const auto& mots = q_.jetons;
      if (mots.size() >= 2) {
        for (std::size_t i = 0; i < mots.size(); ++i) {
          if (i != 0 && i + 1 != mots.size() && est_particule_nominale(mots[i])) continue;
          std::string soudure;
          std::string sans;
          for (std::size_t j = 0; j < mots.size(); ++j) {
            if (j == i) continue;
            soudure += mots[j];
            if (!est_particule_nominale(mots[j])) sans += mots[j];
          }
          sous_formes_->emplace_back(code_phonetique(soudure), code_phonetique(sans));
        }
      }
    }
    return *sous_formes_;
  }

  const std::vector<std::string>& codes_mots() {
    if (codes_donnes_) return *codes_donnes_;
    if (!codes_mots_) codes_mots_ = codes_des_mots(q_.jetons);
    return *codes_mots_;
  }

  BordsOrdinaires& bords() {
    if (!bords_) bords_.emplace(q_.jetons);
    return *bords_;
  }

  // Caractères de la soudure du candidat, que la règle préfixe compare pour
  // chaque forme.
  std::size_t caracteres_soudure() {
    if (!caracteres_soudure_) caracteres_soudure_ = unicode::nombre_scalaires(q_.soudure);
    return *caracteres_soudure_;
  }

  // La clé triée du candidat, s'il ne l'a pas encore (celle d'une clé non
  // vide ne l'est jamais).
  const std::string& cle_triee() {
    if (!q_.cle_triee.empty()) return q_.cle_triee;
    if (!cle_triee_) cle_triee_ = cle_triee_de(q_);
    return *cle_triee_;
  }

 private:
  const CandidatPrepare& q_;
  const std::vector<std::string>* codes_donnes_;
  std::optional<std::string> cle_triee_;
  std::optional<std::vector<std::pair<std::string, std::string>>> sous_formes_;
  std::optional<std::vector<std::string>> codes_mots_;
  std::optional<std::size_t> caracteres_soudure_;
  std::optional<BordsOrdinaires> bords_;
};

struct RegleEtScore {
  RegleApprochee regle;
  double score;
};

// Règles approchées d'une forme, dans leur ordre : la première qui tient.
std::optional<RegleEtScore> evaluer_forme(const SeuilsGazetteer& seuils, const CandidatPrepare& q,
                                          const FormeIndexee& f, bool organisation, Paresseux& paresseux,
                                          std::size_t borne) {
  if (!paresseux.bords().dans(f, seuils.seuil_jw_jeton, organisation)) return std::nullopt;
  std::optional<double> s_calcule;
  const auto s = [&] {
    if (!s_calcule) s_calcule = similarite(q, paresseux.cle_triee(), f);
    return *s_calcule;
  };

  if (const auto dl = distance_phonetique(q.code_soudure, q.code_soudure_sans_particules, f.code_soudure,
                                          f.code_soudure_sans_particules, borne)) {
    const std::size_t d = dl->d;
    const bool courte_possible =
        seuils.avec_distance_courte && d <= kPlafondsCourte[classe_longueur(dl->longueur)];
    bool budget = false;
    if (seuils.avec_distance_moyenne) {
      if (const auto b = seuils.budget_distance_moyenne.pour_longueur(dl->longueur)) {
        budget = d <= std::min(*b, seuils.plafond_distance);
      }
    }
    if (courte_possible || budget) {
      const bool courte = courte_possible && s() >= seuils.seuil_jw;
      bool acceptee = budget ? (s() >= seuils.seuil_jw_moyenne || courte) : courte;
      if (acceptee) {
        // Une sous-forme au moins aussi proche : c'est elle la mention.
        for (const auto& [a, b] : paresseux.sous_formes()) {
          const auto dp = distance_phonetique(a, b, f.code_soudure, f.code_soudure_sans_particules, borne);
          if (dp && dp->d <= d) {
            acceptee = false;
            break;
          }
        }
      }
      if (acceptee) {
        return RegleEtScore{courte ? RegleApprochee::DistanceCourte : RegleApprochee::DistanceMoyenne, s()};
      }
    }
  }

  if (seuils.avec_prefixe && q.soudure.size() < f.soudure.size() &&
      paresseux.caracteres_soudure() >= seuils.min_car_prefixe) {
    for (const std::string& prefixe : f.prefixes_soudes) {
      if (prefixe != q.soudure) continue;
      if (s() >= seuils.seuil_jw_prefixe) return RegleEtScore{RegleApprochee::Prefixe, s()};
      break;
    }
  }

  // La similarité entière coûte plus que la couverture des mots : on la
  // calcule en dernier.
  if (seuils.avec_couverture && q.jetons.size() >= 2 &&
      couverture_tient(f, q, paresseux.codes_mots(), seuils.seuil_jw_jeton) && s() >= seuils.seuil_jw) {
    return RegleEtScore{RegleApprochee::Couverture, s()};
  }

  if (seuils.avec_sous_forme && q.jetons.size() == 1) {
    const std::string& x = q.jetons.front();
    if (detail::au_moins_scalaires(x, 3) && !est_particule_nominale(x)) {
      if (f.significatifs.size() >= 2) {
        for (const std::uint32_t p : f.significatifs) {
          if (f.codes_jetons[p] == q.code_soudure && jaro_winkler(x, f.jetons[p]) >= seuils.seuil_jw_jeton) {
            return RegleEtScore{RegleApprochee::SousForme, s()};
          }
        }
      }
    }
  }
  return std::nullopt;
}

void marquer_douteuse(Appariement& a, const Gazetteer::ListeIndices& liste, const std::set<std::size_t>* douteuses) {
  if (douteuses == nullptr) return;
  for (std::size_t i : liste) {
    if (!douteuses->contains(i)) return;
  }
  a.ambigu = true;
  a.douteuse = true;
}

template <typename V>
const V* chercher(const detail::TableTexte<V>& table, std::string_view cle) {
  const auto it = table.find(cle);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

CandidatPrepare CandidatPrepare::depuis_cle(std::string cle) {
  CandidatPrepare q = preparer_sans_tri(std::move(cle));
  q.cle_triee = cle_triee_de(q);
  return q;
}

std::vector<std::string> codes_concurrents(std::span<const EntreeGazetteer> entrees,
                                           std::span<const std::size_t> indices) {
  std::vector<std::string> codes;
  codes.reserve(indices.size());
  for (std::size_t i : indices) codes.push_back(entrees[i].code);
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  if (codes.size() < 2) codes.clear();
  return codes;
}

std::optional<Appariement> assembler(std::span<const EntreeGazetteer> entrees,
                                     std::vector<std::pair<std::size_t, double>> paires) {
  if (paires.empty()) return std::nullopt;
  std::size_t meilleure = 0;
  for (std::size_t p = 1; p < paires.size(); ++p) {
    if (plus_grand(paires[p].second, paires[meilleure].second)) meilleure = p;
  }
  std::vector<std::size_t> indices;
  indices.reserve(paires.size());
  for (const auto& paire : paires) indices.push_back(paire.first);
  Appariement a;
  a.code = entrees[paires[meilleure].first].code;
  a.candidats = codes_concurrents(entrees, indices);
  a.score = paires[meilleure].second;
  a.ambigu = !a.candidats.empty();
  a.methode = MethodeAppariement::Phonetique;
  return a;
}

Appariement Gazetteer::verdict(std::span<const std::size_t> indices, MethodeAppariement methode) const {
  if (indices.empty()) faute_de_programmation("gazetteer : verdict sans indice d'entrée");
  Appariement a;
  a.code = entrees[indices.front()].code;
  a.candidats = codes_concurrents(entrees, indices);
  a.score = 1.0;
  a.ambigu = !a.candidats.empty();
  a.methode = methode;
  return a;
}

bool Gazetteer::est_bride(std::size_t indice) const {
  return !brides.empty() && brides.contains(entrees[indice].code);
}

std::optional<std::string_view> mot_significatif_seul(std::span<const std::string> mots) {
  std::optional<std::string_view> seul;
  for (const std::string& mot : mots) {
    if (est_particule_nominale(mot)) continue;
    if (seul) return std::nullopt;
    seul = mot;
  }
  return seul;
}

bool mot_seul_capitalise(std::string_view surface) {
  for (const Jeton& j : jetons_avec_offsets(surface)) {
    const std::string_view s = surface.substr(j.debut_octet, j.fin_octet - j.debut_octet);
    const std::vector<std::string> mots = mots_de_cle(normaliser_agressif(s));
    if (std::all_of(mots.begin(), mots.end(), [](const std::string& m) { return m.empty() || est_particule_nominale(m); })) {
      continue;
    }
    return ecrite_avec_capitale(s);
  }
  return false;
}

bool Gazetteer::mot_seul_du_lexique(std::span<const std::string> mots) {
  const std::optional<std::string_view> seul = mot_significatif_seul(mots);
  return seul && lexique::contient(*seul);
}

bool Gazetteer::est_mot_ordinaire(std::string_view mot) const {
  if (mots_communs.contains(mot)) return true;
  return lexique::contient(mot) && !std::binary_search(jetons_connus.begin(), jetons_connus.end(), mot, std::less<>{});
}

bool Gazetteer::que_des_personnes(std::span<const std::size_t> indices) const {
  return std::all_of(indices.begin(), indices.end(),
                     [&](std::size_t i) { return entrees[i].categorie == CategorieCorrespondance::Personne; });
}

bool Gazetteer::mot_de_civilite(std::string_view surface, std::string_view cle) {
  return est_civilite(cle) && (detail::au_moins_scalaires(cle, 3) || ecrite_avec_capitale(surface));
}

bool Gazetteer::jeton_de_civilite(std::string_view surface, std::string_view cle) const {
  return mot_de_civilite(surface, cle) && !civilites_des_organisations.contains(cle);
}

bool Gazetteer::tous_mots_ordinaires(std::span<const std::string> mots) const {
  bool significatif = false;
  for (const std::string& mot : mots) {
    if (est_particule_nominale(mot)) continue;
    if (!est_mot_ordinaire(mot)) return false;
    significatif = true;
  }
  return significatif;
}

bool Gazetteer::tous_jetons_dans(const Mots& ensemble, std::span<const std::string> mots) {
  bool significatif = false;
  for (const std::string& mot : mots) {
    if (est_particule_nominale(mot)) continue;
    if (!ensemble.contains(mot)) return false;
    significatif = true;
  }
  return significatif;
}

double Gazetteer::meilleure_confirmation(std::size_t indice, const CandidatPrepare& q) const {
  double meilleure = 0.0;
  BordsOrdinaires bords(q.jetons);
  const bool organisation = entrees[indice].categorie == CategorieCorrespondance::Organisation;
  for (const FormeIndexee& f : formes_par_entree[indice]) {
    if (!f.approchable || !bords.dans(f, seuils.seuil_jw_jeton, organisation)) continue;
    const double s = similarite(q, q.cle_triee, f);
    if (plus_grand(s, meilleure)) meilleure = s;
  }
  return meilleure;
}

bool Gazetteer::regle_couverture(const FormeIndexee& f, const CandidatPrepare& q, double s) const {
  if (!seuils.avec_couverture || q.jetons.size() < 2 || !(s >= seuils.seuil_jw)) return false;
  return couverture_tient(f, q, codes_des_mots(q.jetons), seuils.seuil_jw_jeton);
}

std::optional<Appariement> Gazetteer::apparier(std::string_view surface) const {
  // Une civilité n'est jamais d'une mention, ni seule ni avec le nom qu'elle
  // précède : c'est la surface sans elle qui est la mention.
  bool significatif = false;
  bool autre_que_civilite = false;
  for (const Jeton& j : jetons_avec_offsets(surface)) {
    const std::string_view s = surface.substr(j.debut_octet, j.fin_octet - j.debut_octet);
    const std::string cle = normaliser_agressif(s);
    if (jeton_de_civilite(s, cle)) return std::nullopt;
    const std::vector<std::string> mots = mots_de_cle(cle);
    const bool a_un_mot = std::any_of(mots.begin(), mots.end(),
                                      [](const std::string& w) { return !w.empty() && !est_particule_nominale(w); });
    significatif = significatif || a_un_mot;
    autre_que_civilite = autre_que_civilite || (a_un_mot && !mot_de_civilite(s, cle));
  }
  if (significatif && !autre_que_civilite) return std::nullopt;
  const std::string_view t = unicode::rogner(surface);
  std::string k = normaliser_agressif(surface);
  const bool capitale = mot_seul_capitalise(surface);
  if (const ListeIndices* liste = chercher(acceleration_->exact, t)) {
    Appariement a = verdict(*liste, MethodeAppariement::Exacte);
    marquer_douteuse(a, *liste, chercher(acceleration_->douteuses_exactes, t));
    // Une forme douteuse d'un seul mot du lexique, sans capitale, n'est
    // qu'un mot : les autres lectures de la surface restent à essayer.
    if (!(a.douteuse && !capitale && mot_seul_du_lexique(mots_de_cle(k)))) return a;
  }
  return apparier_cle(std::move(k), capitale, nullptr, nullptr, false);
}

std::optional<Appariement> Gazetteer::apparier_cle(std::string k, bool capitale,
                                                  const std::vector<std::string>* codes_mots,
                                                  detail::Brouillon* brouillon, bool portes_passees,
                                                  bool phonetique_possible, const detail::Portes* portes,
                                                  const detail::SouduresFaites* faites) const {
  const detail::Acceleration& acc = *acceleration_;
  if (k.empty()) return std::nullopt;
  if (const ListeIndices* liste = chercher(acc.normalise, k)) {
    Appariement a = verdict(*liste, MethodeAppariement::Normalisee);
    marquer_douteuse(a, *liste, chercher(acc.douteuses_normalisees, k));
    // Une forme douteuse d'un seul mot du lexique, en minuscules : un mot ;
    // de même le prénom ou le nom seul d'une personne (« vote blanc » pour
    // Blanc, « la saint Martin » pour Saint).
    if ((a.douteuse || que_des_personnes(*liste)) && !capitale && mot_seul_du_lexique(mots_de_cle(k))) {
      return std::nullopt;
    }
    return a;
  }
  if (!detail::au_moins_scalaires(k, seuils.min_car_approche)) return std::nullopt;
  std::optional<CandidatPrepare> local;
  CandidatPrepare& q = brouillon != nullptr ? brouillon->candidat : local.emplace();
  preparer_sans_tri_dans(q, std::move(k), faites);
  if (!portes_passees) {
    if (seuils.rejeter_mots_communs && tous_mots_ordinaires(q.jetons)) return std::nullopt;
    if (seuils.rejeter_mots_outils && tous_jetons_dans(mots_outils, q.jetons)) return std::nullopt;
  }
  // Un mot du lexique seul ne tient lieu d'un nom plus long qu'écrit avec
  // une capitale (« un petit retard », pas « K. Petit »).
  if (!capitale && mot_seul_du_lexique(q.jetons)) return std::nullopt;

  std::optional<std::vector<std::string>> calcules;
  if (codes_mots == nullptr) codes_mots = &calcules.emplace(codes_des_mots(q.jetons));
  // Une clé phonétique de forme n'a pas plus de mots que la plus longue clé.
  const ListeIndices* phonetique = nullptr;
  if (phonetique_possible && codes_mots->size() <= max_jetons) {
    // Vues triées sur la pile : chaque fenêtre passe ici, et les copies des
    // clés coûtaient une allocation par mot.
    constexpr std::size_t kPile = 16;
    std::array<std::string_view, kPile> pile;
    std::vector<std::string_view> tas;
    std::string_view* tries = pile.data();
    const std::size_t n = codes_mots->size();
    if (n > kPile) {
      tas.resize(n);
      tries = tas.data();
    }
    std::copy(codes_mots->begin(), codes_mots->end(), tries);
    std::sort(tries, tries + n);
    std::string cle;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) cle.push_back('|');
      cle += tries[i];
    }
    phonetique = chercher(acc.phonetique, cle);
  }
  if (const ListeIndices* liste = phonetique) {
    q.cle_triee = cle_triee_de(q);  // chaque confirmation la demande
    std::vector<std::pair<std::size_t, double>> gardees;
    for (std::size_t i : *liste) {
      if (est_bride(i)) continue;
      const double confirmation = meilleure_confirmation(i, q);
      if (confirmation >= seuils.seuil_jw) gardees.emplace_back(i, confirmation);
    }
    if (auto a = assembler(entrees, std::move(gardees))) return a;
  }
  if (portes != nullptr && !portes->approchee) return std::nullopt;
  return apparier_approche_avec(q, codes_mots, brouillon, portes);
}

std::optional<Appariement> Gazetteer::apparier_approche(const CandidatPrepare& q) const {
  return apparier_approche_avec(q, nullptr, nullptr);
}

bool Gazetteer::approchee_possible(const CandidatPrepare& q) const {
  const detail::Acceleration& acc = *acceleration_;
  // La porte de la couverture, comme la recherche l'établit : le premier mot
  // et chaque mot qui n'est pas une particule couvrent un mot de forme.
  detail::Brouillon brouillon;
  bool couverture = true;
  for (std::size_t m = 0; m < q.jetons.size() && couverture; ++m) {
    if (m > 0 && est_particule_nominale(q.jetons[m])) continue;
    couverture = !acc.couvertes(code_phonetique(q.jetons[m]), brouillon).empty();
  }
  return acc.approchee_possible(seuils, q.jetons.size(), q.soudure, unicode::nombre_scalaires(q.soudure),
                                q.code_soudure, q.code_soudure_sans_particules, couverture);
}

std::optional<Appariement> Gazetteer::apparier_approche_avec(const CandidatPrepare& q,
                                                            const std::vector<std::string>* codes_mots,
                                                            detail::Brouillon* brouillon,
                                                            const detail::Portes* portes) const {
  const detail::Acceleration& acc = *acceleration_;
  Paresseux paresseux(q, codes_mots);
  struct Meilleur {
    std::size_t entree;
    RegleEtScore regle;
  };
  std::vector<Meilleur> resultats;
  const std::vector<std::string>* codes = q.jetons.size() >= 2 ? &paresseux.codes_mots() : nullptr;
  std::optional<detail::Brouillon> local;
  if (brouillon == nullptr) brouillon = &local.emplace();
  ++brouillon->approchees;
  acc.formes_candidates(seuils, q, codes, *brouillon, portes != nullptr ? *portes : detail::Portes{});
  for (std::uint32_t id : brouillon->ids) {
    const detail::FormeApprochable& fa = acc.formes[id];
    const FormeIndexee& f = formes_par_entree[fa.entree][fa.rang];
    const bool organisation = entrees[fa.entree].categorie == CategorieCorrespondance::Organisation;
    const auto r = evaluer_forme(seuils, q, f, organisation, paresseux, acc.borne_distance);
    if (!r) continue;
    if (!resultats.empty() && resultats.back().entree == fa.entree) {
      // À score égal, la forme la plus ancienne garde sa règle.
      if (plus_grand(r->score, resultats.back().regle.score)) resultats.back().regle = *r;
    } else {
      resultats.push_back({fa.entree, *r});
    }
  }
  if (resultats.empty()) return std::nullopt;
  std::size_t choisi = 0;
  for (std::size_t k = 1; k < resultats.size(); ++k) {
    if (plus_grand(resultats[k].regle.score, resultats[choisi].regle.score)) choisi = k;
  }
  std::vector<std::size_t> indices;
  indices.reserve(resultats.size());
  for (const auto& r : resultats) indices.push_back(r.entree);
  Appariement a;
  a.code = entrees[resultats[choisi].entree].code;
  a.candidats = codes_concurrents(entrees, indices);
  a.score = resultats[choisi].regle.score;
  const RegleApprochee regle = resultats[choisi].regle.regle;
  a.ambigu = !a.candidats.empty() || regle == RegleApprochee::Prefixe || regle == RegleApprochee::SousForme;
  a.methode = MethodeAppariement::Approchee;
  a.regle = regle;
  return a;
}

bool Gazetteer::jeton_interessant(std::string_view mot) const {
  if (mot.empty() || est_particule_nominale(mot)) return false;
  const detail::Acceleration& acc = *acceleration_;
  if (acc.codes_connus.parcourir(code_phonetique(mot), [](bool) { return true; })) return true;
  // Un mot connu d'au moins quatre caractères en tête du mot. Chaque essai
  // hache tout le préfixe : au-delà du plus long mot connu, aucun ne peut
  // l'être, et un mot très long ne coûte plus un temps quadratique.
  std::size_t pos = 0;
  std::size_t caracteres = 0;
  const std::size_t borne = std::min(mot.size(), acc.octets_du_plus_long_connu);
  while (pos < borne) {
    unicode::lire_scalaire(mot, pos);
    ++caracteres;
    if (caracteres >= 4 && acc.connus_de_quatre.contains(mot.substr(0, pos))) return true;
  }
  if (caracteres < seuils.min_car_prefixe && pos < mot.size()) caracteres = unicode::nombre_scalaires(mot);
  if (caracteres >= seuils.min_car_prefixe) {
    const auto it = std::lower_bound(jetons_connus.begin(), jetons_connus.end(), mot, std::less<>{});
    if (it != jetons_connus.end() && it->starts_with(mot)) return true;
  }
  return false;
}

}  // namespace pseudonymisation::gazetteer
