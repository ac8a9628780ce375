#include "gazetteer/acceleration.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gazetteer/distance.hpp"
#include "unicode.hpp"

namespace pseudonymisation::gazetteer::detail {

namespace {

// Au-delà, la mémoire des codes courts cesse de grandir.
constexpr std::size_t kProchesMemorises = 1u << 16;
constexpr std::size_t kProchesLongsMemorises = 1u << 15;

template <typename V>
void recopier(const std::map<std::string, V, std::less<>>& source, TableTexte<V>& cible) {
  cible.reserve(source.size());
  for (const auto& [cle, valeur] : source) cible.emplace(cle, valeur);
}

void ajouter_unique(std::vector<std::uint32_t>& liste, std::uint32_t id) {
  if (liste.empty() || liste.back() != id) liste.push_back(id);
}

std::size_t case_de_code(unsigned char o) {
  if (o >= 'a' && o <= 'z') return o - 'a';
  if (o == 'S') return 26;
  if (o >= '1' && o <= '3') return 27 + (o - '1');
  if (o >= '0' && o <= '9') return 30;
  return 31;
}

// Caractères communs aux deux comptes, case par case.
unsigned communs(const Signature& a, const Signature& b) {
#if defined(__SSE2__)
  const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.cases));
  const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.cases + 16));
  const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.cases));
  const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b.cases + 16));
  // Minimums octet par octet, sommés par huit octets.
  const __m128i zero = _mm_setzero_si128();
  const __m128i s = _mm_add_epi64(_mm_sad_epu8(_mm_min_epu8(a0, b0), zero), _mm_sad_epu8(_mm_min_epu8(a1, b1), zero));
  return static_cast<unsigned>(_mm_cvtsi128_si64(s) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
#else
  unsigned n = 0;
  for (std::size_t i = 0; i < 32; ++i) n += std::min(a.cases[i], b.cases[i]);
  return n;
#endif
}

// Borne inférieure de la distance d'édition : le côté le plus long garde au
// moins autant de caractères sans correspondant, et chacun coûte une édition.
std::size_t ecart_de_comptes(const Signature& a, const Signature& b) {
  return std::max(a.longueur, b.longueur) - communs(a, b);
}

}  // namespace

void TableMorceaux::ajouter(std::string_view morceau, const OccurrenceCode& o) {
  if (morceau.size() > kCourt) {
    longs_[std::string(morceau)].push_back(o);
    return;
  }
  std::uint64_t v = static_cast<std::uint64_t>(morceau.size()) << 60;
  for (std::size_t i = 0; i < morceau.size(); ++i) v |= valeur(morceau[i]) << (6 * (morceau.size() - 1 - i));
  a_ranger_.emplace_back(v, o);
}

void TableMorceaux::figer() {
  std::stable_sort(a_ranger_.begin(), a_ranger_.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::size_t distinctes = 0;
  for (std::size_t i = 0; i < a_ranger_.size(); ++i) distinctes += i == 0 || a_ranger_[i].first != a_ranger_[i - 1].first;
  std::size_t taille = 16;
  while (taille < 2 * distinctes) taille *= 2;
  decalage_ = 64 - static_cast<std::size_t>(std::countr_zero(taille));
  std::size_t bits = 64;
  while (bits < 16 * distinctes) bits *= 2;
  decalage_filtre_ = 64 - static_cast<std::size_t>(std::countr_zero(bits));
  filtre_.assign(bits / 64, 0);
  for (const auto& [cle, _] : a_ranger_) {
    const std::size_t b = static_cast<std::size_t>((cle * 0xC2B2AE3D27D4EB4Full) >> decalage_filtre_);
    filtre_[b / 64] |= std::uint64_t{1} << (b % 64);
  }
  cles_.assign(taille, 0);
  debuts_.assign(taille, 0);
  fins_.assign(taille, 0);
  occurrences_.clear();
  occurrences_.reserve(a_ranger_.size());
  for (std::size_t i = 0; i < a_ranger_.size();) {
    std::size_t j = i;
    while (j < a_ranger_.size() && a_ranger_[j].first == a_ranger_[i].first) ++j;
    std::size_t c = static_cast<std::size_t>((a_ranger_[i].first * 0x9E3779B97F4A7C15ull) >> decalage_);
    while (cles_[c] != 0) c = (c + 1) & (taille - 1);
    cles_[c] = a_ranger_[i].first;
    debuts_[c] = static_cast<std::uint32_t>(occurrences_.size());
    for (std::size_t k = i; k < j; ++k) occurrences_.push_back(a_ranger_[k].second);
    fins_[c] = static_cast<std::uint32_t>(occurrences_.size());
    i = j;
  }
  a_ranger_.clear();
  a_ranger_.shrink_to_fit();
}

const OccurrenceCode* TableMorceaux::trouver(std::uint64_t cle, std::size_t& n) const {
  if (cles_.empty()) return nullptr;
  const std::size_t b = static_cast<std::size_t>((cle * 0xC2B2AE3D27D4EB4Full) >> decalage_filtre_);
  if ((filtre_[b / 64] & (std::uint64_t{1} << (b % 64))) == 0) return nullptr;
  const std::size_t masque = cles_.size() - 1;
  std::size_t c = static_cast<std::size_t>((cle * 0x9E3779B97F4A7C15ull) >> decalage_);
  while (cles_[c] != 0) {
    if (cles_[c] == cle) {
      n = fins_[c] - debuts_[c];
      return occurrences_.data() + debuts_[c];
    }
    c = (c + 1) & masque;
  }
  return nullptr;
}

IndexCodes::IndexCodes(std::size_t k) : k_(k), seuil_long_(2 * (k + 1)) {
  if (k_ > kSuppressionsMax) return;
  retraits_.resize(seuil_long_);
  for (std::size_t l = k_ + 1; l < seuil_long_; ++l) {
    for (std::uint32_t masque = 0; masque < (std::uint32_t{1} << l); ++masque) {
      if (static_cast<std::size_t>(std::popcount(masque)) <= k_) retraits_[l].push_back(masque);
    }
  }
}

template <typename F>
void IndexCodes::chaque_suppression(std::string_view code, F&& f) const {
  for (std::uint32_t masque : retraits_[code.size()]) {
    std::uint64_t v = 0;
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
      if (masque & (std::uint32_t{1} << i)) continue;
      v = (v << 6) | TableMorceaux::valeur(code[i]);
      ++n;
    }
    f((n << 60) | v);  // jamais vide : le code a plus de k caractères
  }
}

void IndexCodes::ajouter(std::string_view code, std::uint32_t id) {
  const std::size_t l = code.size();
  if (l == 0) return;  // pas de paire sans code
  const std::size_t n = k_ + 1;
  const auto occurrence = [&](std::size_t debut, std::size_t morceau = 0) {
    return OccurrenceCode{id, static_cast<std::uint32_t>(debut), static_cast<std::uint32_t>(l),
                          static_cast<std::uint32_t>(morceau)};
  };
  if (l < seuil_long_) {
    if (par_suppressions(l)) {
      std::vector<std::uint64_t> cles;
      chaque_suppression(code, [&](std::uint64_t cle) { cles.push_back(cle); });
      std::sort(cles.begin(), cles.end());
      cles.erase(std::unique(cles.begin(), cles.end()), cles.end());
      for (std::uint64_t cle : cles) suppressions_.ajouter_cle(cle, occurrence(0));
    } else {
      if (courts_.size() <= l) courts_.resize(l + 1);
      courts_[l].push_back(id);
    }
    // Les requêtes longues qui peuvent l'atteindre ont au plus l + k
    // caractères : leurs morceaux en ont de ⌊seuil/n⌋ à ⌈(l + k)/n⌉.
    const std::size_t lmin = seuil_long_ / n;
    const std::size_t lmax = (l + k_ + n - 1) / n;
    for (std::size_t lm = lmin; lm <= std::min(lmax, l); ++lm) {
      for (std::size_t debut = 0; debut + lm <= l; ++debut) {
        sous_chaines_.ajouter(code.substr(debut, lm), occurrence(debut));
      }
    }
    return;
  }
  plus_long_ = std::max(plus_long_, l);
  for (std::size_t t = 0; t < n; ++t) {
    const std::size_t debut = t * l / n;
    const std::size_t fin = (t + 1) * l / n;
    morceaux_.ajouter(code.substr(debut, fin - debut), occurrence(debut, t));
  }
}

void IndexCodes::figer() {
  morceaux_.figer();
  sous_chaines_.figer();
  suppressions_.figer();
}

void IndexCodes::proches(std::string_view code, std::vector<std::uint32_t>& sortie) const {
  const std::size_t l = code.size();
  if (l == 0) return;
  const std::size_t n = k_ + 1;
  const std::size_t bas = l > k_ ? l - k_ : 1;
  const std::size_t haut = l + k_;
  // Deux codes à au plus k éditions, l'un coupé en k + 1 morceaux : l'un
  // des morceaux, le t-ième, se retrouve tel quel dans l'autre code avec au
  // plus t éditions à sa gauche et k − t à sa droite. Son décalage e (début
  // dans l'autre code moins début dans le sien) vérifie donc |e| ≤ t et
  // |e − Δ| ≤ k − t, Δ étant l'écart des longueurs (l'autre moins le sien).
  const auto admis = [&](long e, long t, long longueur_coupe, long longueur_autre) {
    const long k = static_cast<long>(k_);
    const long delta = longueur_autre - longueur_coupe;
    return e >= -t && e <= t && e >= delta - (k - t) && e <= delta + (k - t);
  };
  // Morceaux de la requête trouvés dans un code court.
  const auto garder_morceau_de_requete = [&](std::size_t position, std::size_t t,
                                             std::span<const OccurrenceCode> occurrences) {
    for (const OccurrenceCode& o : occurrences) {
      if (o.longueur_code < bas || o.longueur_code > haut) continue;
      if (admis(static_cast<long>(o.debut) - static_cast<long>(position), static_cast<long>(t), static_cast<long>(l),
                o.longueur_code)) {
        sortie.push_back(o.id);
      }
    }
  };
  // Morceaux d'un code long trouvés dans la requête, les plus nombreux : la
  // même condition que `admis`, lue comme deux écarts bornés (décalage e,
  // puis écart des restes à droite, e − Δ), chacun en une comparaison non
  // signée. Elle impose |Δ| ≤ k, donc la longueur du code entre bas et haut.
  const long longueur_requete = static_cast<long>(l);
  const auto garder = [&](std::size_t position, std::span<const OccurrenceCode> occurrences) {
    const long p = static_cast<long>(position);
    const long k = static_cast<long>(k_);
    for (const OccurrenceCode& o : occurrences) {
      const long t = o.morceau;
      const long e = p - static_cast<long>(o.debut);
      if (static_cast<unsigned long>(e + t) > static_cast<unsigned long>(2 * t)) continue;
      const long ecart_droite = e - (longueur_requete - static_cast<long>(o.longueur_code));
      if (static_cast<unsigned long>(ecart_droite + (k - t)) > static_cast<unsigned long>(2 * (k - t))) continue;
      sortie.push_back(o.id);
    }
  };
  // Codes courts.
  if (l < seuil_long_) {
    for (std::size_t c = bas; c <= std::min(haut, courts_.empty() ? 0 : courts_.size() - 1); ++c) {
      sortie.insert(sortie.end(), courts_[c].begin(), courts_[c].end());
    }
    const auto prendre = [&](std::uint64_t cle) {
      std::size_t nombre = 0;
      const OccurrenceCode* o = suppressions_.trouver(cle, nombre);
      for (std::size_t i = 0; i < nombre; ++i) {
        if (o[i].longueur_code >= bas && o[i].longueur_code <= haut) sortie.push_back(o[i].id);
      }
    };
    if (par_suppressions(l)) {
      chaque_suppression(code, prendre);
    } else if (k_ <= kSuppressionsMax) {
      // Requête d'au plus k caractères : ses chaînes réduites non vides.
      for (std::uint32_t masque = 0; masque + 1 < (std::uint32_t{1} << l); ++masque) {
        std::uint64_t v = 0;
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < l; ++i) {
          if (masque & (std::uint32_t{1} << i)) continue;
          v = (v << 6) | TableMorceaux::valeur(code[i]);
          ++m;
        }
        prendre((m << 60) | v);
      }
    }
  } else if (bas < seuil_long_) {
    // Requête longue : ses propres morceaux, cherchés parmi les sous-chaînes.
    for (std::size_t t = 0; t < n; ++t) {
      const std::size_t debut = t * l / n;
      const std::size_t fin = (t + 1) * l / n;
      sous_chaines_.chercher(code.substr(debut, fin - debut),
                             [&](std::span<const OccurrenceCode> o) { garder_morceau_de_requete(debut, t, o); });
    }
  }
  // Codes longs : leurs morceaux, cherchés parmi les sous-chaînes de la requête.
  if (haut < seuil_long_ || bas > plus_long_) return;
  const std::size_t lmin = std::max(bas, seuil_long_) / n;
  const std::size_t lmax = (std::min(haut, plus_long_) + n - 1) / n;
  for (std::size_t lm = std::max<std::size_t>(lmin, 1); lm <= std::min(lmax, l); ++lm) {
    morceaux_.sous_chaines(code, lm, garder);
  }
}

std::uint64_t IndexDebuts::cle(std::size_t q, std::size_t t, std::string_view morceau) {
  std::uint64_t v = 0;
  for (char c : morceau) v = (v << 6) | TableMorceaux::valeur(c);
  return (static_cast<std::uint64_t>(q) << 56) | (static_cast<std::uint64_t>(t) << 40) | v;  // jamais nulle : q > 0
}

std::size_t IndexDebuts::morceau_pour(std::size_t longueur) const {
  if (k_ > kEditionsMax) return 0;
  const std::size_t q = std::min(longueur / (k_ + 1), kMorceauMax);
  return q >= kMorceauMin ? q : 0;
}

void IndexDebuts::ajouter(std::string_view code, std::uint32_t valeur) {
  if (k_ > kEditionsMax) return;
  std::vector<std::uint64_t> cles;
  for (std::size_t q = kMorceauMin; q <= kMorceauMax; ++q) {
    for (std::size_t t = 0; t <= k_; ++t) {
      const std::size_t centre = t * q;
      for (std::size_t p = centre > t ? centre - t : 0; p <= centre + t && p + q <= code.size(); ++p) {
        cles.push_back(cle(q, t, code.substr(p, q)));
      }
    }
  }
  std::sort(cles.begin(), cles.end());
  cles.erase(std::unique(cles.begin(), cles.end()), cles.end());
  for (std::uint64_t c : cles) table_.ajouter_cle(c, OccurrenceCode{valeur, 0, 0, 0});
}

Signature Signature::d_un_code(std::string_view code) {
  Signature s;
  s.longueur = static_cast<std::uint32_t>(code.size());  // les codes sont en ASCII
  if (code.size() > 255) {
    s.valide = false;
    return s;
  }
  for (char o : code) ++s.cases[case_de_code(static_cast<unsigned char>(o))];
  return s;
}

Signature Signature::d_une_cle(std::string_view cle) {
  Signature s;
  std::size_t pos = 0;
  while (pos < cle.size()) {
    // Les clés sont presque toujours en ASCII : lire_scalaire n'est appelé
    // que pour le reste.
    const auto octet = static_cast<unsigned char>(cle[pos]);
    const char32_t c = octet < 0x80 ? static_cast<char32_t>(cle[pos++]) : unicode::lire_scalaire(cle, pos);
    ++s.longueur;
    if (s.longueur > 255) {
      s.valide = false;
      continue;
    }
    std::size_t k;
    if (c >= U'a' && c <= U'z') k = c - U'a';
    else if (c >= U'0' && c <= U'9') k = 26;
    else if (c == U' ') k = 27;
    else k = 28 + (c % 4);
    ++s.cases[k];
  }
  return s;
}

void Acceleration::proches_admis(int rang, std::string_view code, std::vector<std::uint32_t>& sortie, Brouillon& b,
                                 const std::vector<std::uint32_t>* debuts, SignatureParesseuse* cle) const {
  if (code.empty()) return;  // pas de paire
  // Aucune forme n'a de code de longueur assez proche : l'écart des
  // longueurs minore la distance.
  if (!longueur_admise(1, code.size()) && (rang == 1 || !longueur_admise(0, code.size()))) return;
  const IndexCodes& index = rang == 0 ? par_code : par_code_sans;
  std::vector<std::uint32_t>& tampon = b.tampon;
  if (debuts != nullptr) {
    tampon.assign(debuts->begin(), debuts->end());
  } else {
    tampon.clear();
    index.proches(code, tampon);
  }
  if (tampon.empty()) return;
  // Dans par_code, chaque forme a deux valeurs.
  b.nouveau_tri(2 * formes.size());
  const Signature q = Signature::d_un_code(code);
  std::optional<DistanceDepuis> distance;
  for (const std::uint32_t valeur : tampon) {
    if (b.vu_admis[valeur] == b.tri) continue;
    b.vu_admis[valeur] = b.tri;
    const bool sans = rang == 1 || (valeur & 1) != 0;
    const std::uint32_t id = rang == 1 ? valeur : valeur / 2;
    const Signature& f = sans ? signature_code_sans[id] : signature_code[id];
    if (f.longueur == 0) continue;
    const int plafond_ici = plafond(std::max(q.longueur, f.longueur));
    if (plafond_ici < 0) continue;
    const auto p = static_cast<std::size_t>(plafond_ici);
    // L'écart des comptes d'abord : il minore la distance.
    if (q.valide && f.valide && ecart_de_comptes(q, f) > p) continue;
    // Jaro se borne à moindres frais que la distance, qu'il épargne souvent.
    if (cle != nullptr && !jaro_possible(id, cle->signature())) continue;
    if (!distance) distance.emplace(code);
    if (distance->bornee(sans ? code_sans[id] : code_avec[id], p) <= p) sortie.push_back(id);
  }
}

bool Acceleration::jaro_possible(std::uint32_t id, const Signature& cle) const {
  // Jaro ≥ t exige m·(1/|a| + 1/|b|) ≥ 3t − 1, et m ne dépasse pas les
  // caractères communs ; la marge absorbe l'arrondi.
  const Signature& f = signature_cle[id];
  if (!cle.valide || !f.valide || cle.longueur == 0 || f.longueur == 0) return true;
  const double a = cle.longueur;
  const double b = f.longueur;
  const double m = static_cast<double>(communs(cle, f));
  return m * (a + b) >= (3.0 * jaro_minimal - 1.0) * a * b * (1.0 - 1e-9);
}

Acceleration::Acceleration(const Gazetteer& g) {
  recopier(g.index_exact, exact);
  recopier(g.index_normalise, normalise);
  recopier(g.index_phonetique, phonetique);
  recopier(g.index_jetons_personne, jetons_personne);
  recopier(g.douteuses_exactes, douteuses_exactes);
  recopier(g.douteuses_normalisees, douteuses_normalisees);
  for (const auto& [cle, _] : g.index_normalise) tetes_normalisees.emplace(cle.substr(0, cle.find(' ')));

  for (const std::string& code : g.codes_connus) codes_connus.ajouter(code, true);
  for (const std::string& mot : g.jetons_connus) {
    if (unicode::nombre_scalaires(mot) >= 4) {
      connus_de_quatre.insert(mot);
      octets_du_plus_long_connu = std::max(octets_du_plus_long_connu, mot.size());
    }
  }

  const SeuilsGazetteer& s = g.seuils;
  if (s.avec_distance_courte) borne_distance = 3;
  if (s.avec_distance_moyenne && !std::holds_alternative<BudgetDistance::Aucun>(s.budget_distance_moyenne.valeur)) {
    borne_distance = std::max(borne_distance, s.plafond_distance);
  }

  // Plafond d'acceptation par longueur de code, toutes règles de distance
  // confondues.
  std::size_t plus_long = 1;
  for (const auto& liste : g.formes_par_entree) {
    for (const FormeIndexee& f : liste) {
      plus_long = std::max({plus_long, f.code_soudure.size(), f.code_soudure_sans_particules.size()});
    }
  }
  // Au-delà de la plus longue forme, L ne vaut plus que le côté du candidat ;
  // les plafonds ne croissent plus après la classe 3 et le plafond absolu.
  const std::size_t kPlafondsCourte[] = {0, 1, 2, 3};
  plafond_par_longueur.resize(std::max<std::size_t>({plus_long, 16, 2 * s.plafond_distance + 2}) + 1, -1);
  for (std::size_t l = 0; l < plafond_par_longueur.size(); ++l) {
    int p = -1;
    if (s.avec_distance_courte) p = static_cast<int>(kPlafondsCourte[classe_longueur(l)]);
    if (s.avec_distance_moyenne) {
      if (const auto b = s.budget_distance_moyenne.pour_longueur(l)) p = std::max(p, static_cast<int>(std::min(*b, s.plafond_distance)));
    }
    plafond_par_longueur[l] = p;
  }
  jaro_minimal = s.avec_distance_moyenne ? std::min(s.seuil_jw, s.seuil_jw_moyenne) : s.seuil_jw;
  jaro_minimal = std::min(jaro_minimal, 0.7);  // au-dessus, Winkler peut ajouter
  par_code = IndexCodes(borne_distance);
  par_code_sans = IndexCodes(borne_distance);
  debuts_code = IndexDebuts(borne_distance);
  debuts_code_sans = IndexDebuts(borne_distance);

  for (std::size_t i = 0; i < g.entrees.size(); ++i) {
    if (g.brides.contains(g.entrees[i].code)) continue;
    const auto& liste = g.formes_par_entree[i];
    for (std::size_t r = 0; r < liste.size(); ++r) {
      const FormeIndexee& f = liste[r];
      if (!f.approchable) continue;
      const auto id = static_cast<std::uint32_t>(formes.size());
      formes.push_back({static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(r)});
      signature_code.push_back(Signature::d_un_code(f.code_soudure));
      signature_code_sans.push_back(Signature::d_un_code(f.code_soudure_sans_particules));
      code_avec.push_back(f.code_soudure);
      code_sans.push_back(f.code_soudure_sans_particules);
      signature_cle.push_back(Signature::d_une_cle(f.normalisee));
      par_code.ajouter(f.code_soudure, 2 * id);
      debuts_code.ajouter(f.code_soudure, 2 * id);
      if (f.code_soudure_sans_particules != f.code_soudure) {
        par_code.ajouter(f.code_soudure_sans_particules, 2 * id + 1);
        debuts_code.ajouter(f.code_soudure_sans_particules, 2 * id + 1);
      }
      par_code_sans.ajouter(f.code_soudure_sans_particules, id);
      debuts_code_sans.ajouter(f.code_soudure_sans_particules, id);
      for (const std::string& prefixe : f.prefixes_soudes) ajouter_unique(par_prefixe_soude[prefixe], id);
      const auto significatifs = f.jetons_significatifs();
      for (const auto& [mot, code] : significatifs) {
        mots_significatifs.ajouter(code, id);
        if (significatifs.size() >= 2) ajouter_unique(par_code_de_mot[std::string(code)], id);
      }
    }
  }
  par_code.figer();
  par_code_sans.figer();
  debuts_code.figer();
  debuts_code_sans.figer();

  // Pour chaque longueur de code de candidat, une forme au moins dont le
  // code a une longueur assez proche pour qu'une règle de distance tienne.
  for (int rang = 0; rang < 2; ++rang) {
    const std::vector<std::string>& codes = rang == 0 ? code_avec : code_sans;
    std::vector<bool> presentes;
    for (const std::string& code : codes) {
      if (presentes.size() <= code.size()) presentes.resize(code.size() + 1, false);
      presentes[code.size()] = true;
      plus_long_code[rang] = std::max(plus_long_code[rang], code.size());
    }
    // Sans forme, ou au-delà de quelques milliers de caractères d'écart
    // permis, la table ne conclut pas : la règle reste tentée.
    if (codes.empty() || borne_distance > 4096) continue;
    std::vector<bool>& admises = longueurs_admises[rang];
    admises.assign(plus_long_code[rang] + borne_distance + 2, false);
    for (std::size_t lq = 1; lq < admises.size(); ++lq) {
      for (std::size_t lf = 1; lf < presentes.size() && !admises[lq]; ++lf) {
        if (!presentes[lf]) continue;
        const std::size_t ecart = lq > lf ? lq - lf : lf - lq;
        const int p = plafond(std::max(lq, lf));
        admises[lq] = p >= 0 && ecart <= static_cast<std::size_t>(p);
      }
    }
  }
  for (const auto& liste : g.formes_par_entree) {
    for (const FormeIndexee& f : liste) {
      if (f.approchable) codes_de_mots.insert(f.codes_jetons.begin(), f.codes_jetons.end());
    }
  }
}

bool Acceleration::approchee_possible(const SeuilsGazetteer& seuils, std::size_t mots, std::string_view soudure,
                                      std::size_t car_soudure, std::string_view code, std::string_view code_sans,
                                      bool couverture, bool distance_avec, bool distance_sans) const {
  if (mots < 2) return true;  // sous-forme : un mot seul
  // Règles de distance : une paire de codes au moins, assez proche en
  // longueur d'une forme.
  if (distance_avec && !code.empty() && longueur_admise(0, code.size())) return true;
  if (distance_sans && !code_sans.empty() && longueur_admise(1, code_sans.size())) return true;
  // Préfixe : la soudure doit être celle des premiers mots d'une forme.
  if (seuils.avec_prefixe && car_soudure >= seuils.min_car_prefixe && par_prefixe_soude.contains(soudure)) return true;
  return couverture && seuils.avec_couverture;
}

const std::vector<std::uint32_t>& Acceleration::couvertes(std::string_view code_mot, Brouillon& b) const {
  if (const auto it = b.couvertes.find(code_mot); it != b.couvertes.end()) return it->second;
  std::vector<std::uint32_t> ids;
  mots_significatifs.parcourir(code_mot, [&](std::uint32_t id) {
    ids.push_back(id);
    return false;
  });
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return b.couvertes.emplace(code_mot, std::move(ids)).first->second;
}

void Acceleration::formes_candidates(const SeuilsGazetteer& seuils, const CandidatPrepare& q,
                                     const std::vector<std::string>* codes_mots, Brouillon& b,
                                     const Portes& portes) const {
  b.commencer(formes.size());
  std::vector<std::uint32_t>& ids = b.ids;
  if (seuils.avec_distance_courte || seuils.avec_distance_moyenne) {
    // La distance ne dépend que des codes : les formes admises pour un code
    // court, qui revient souvent, sont gardées le temps de la recherche.
    SignatureParesseuse cle(q.normalisee);
    const auto chercher = [&](int rang, std::string_view code) {
      const bool court = par_code.court(code.size());  // même seuil pour les deux index
      // Les débuts de la fenêtre dispensent déjà de l'index ; sinon, un code
      // long revient encore assez (une fois sur cinq dans une prose) pour
      // que ses formes admises soient gardées, à part des courts.
      if (!court && portes.debuts[rang] != nullptr) {
        proches_admis(rang, code, b.proches, b, portes.debuts[rang], &cle);
        return;
      }
      auto& memoire = court ? b.proches_courts[rang] : b.proches_longs[rang];
      auto it = memoire.find(code);
      if (it == memoire.end()) {
        std::vector<std::uint32_t> admis;
        proches_admis(rang, code, admis, b);
        if (memoire.size() >= (court ? kProchesMemorises : kProchesLongsMemorises)) {
          b.proches.insert(b.proches.end(), admis.begin(), admis.end());
          return;
        }
        it = memoire.emplace(code, std::move(admis)).first;
      }
      b.proches.insert(b.proches.end(), it->second.begin(), it->second.end());
    };
    chercher(0, q.code_soudure);
    // Deux codes égaux : par_code a déjà donné les formes proches par l'un
    // ou l'autre de leurs codes.
    if (q.code_soudure_sans_particules != q.code_soudure) chercher(1, q.code_soudure_sans_particules);
    for (std::uint32_t id : b.proches) {
      if (b.vu_proche[id] == b.tour) continue;
      b.vu_proche[id] = b.tour;
      if (jaro_possible(id, cle.signature())) ids.push_back(id);
    }
  }
  if (seuils.avec_prefixe && au_moins_scalaires(q.soudure, seuils.min_car_prefixe)) {
    if (const auto it = par_prefixe_soude.find(q.soudure); it != par_prefixe_soude.end()) {
      ids.insert(ids.end(), it->second.begin(), it->second.end());
    }
  }
  if (portes.couverture && seuils.avec_couverture && q.jetons.size() >= 2 && codes_mots != nullptr) {
    // Le premier et le dernier mot doivent chacun couvrir un mot de la forme.
    const std::vector<std::uint32_t>& premiers = couvertes(codes_mots->front(), b);
    const std::vector<std::uint32_t>& derniers = couvertes(codes_mots->back(), b);
    std::set_intersection(premiers.begin(), premiers.end(), derniers.begin(), derniers.end(), std::back_inserter(ids));
  }
  if (seuils.avec_sous_forme && q.jetons.size() == 1) {
    if (const auto it = par_code_de_mot.find(q.code_soudure); it != par_code_de_mot.end()) {
      ids.insert(ids.end(), it->second.begin(), it->second.end());
    }
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace pseudonymisation::gazetteer::detail
