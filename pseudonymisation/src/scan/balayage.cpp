// Balayage d'un texte. Les quatre recherches se font en un seul passage par
// morceaux du texte, sans tout garder en mémoire ; l'espèce d'une portée
// trouvée de plusieurs façons est la plus basse, ce qui revient à dérouler
// les recherches l'une après l'autre.
#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>

#include "gazetteer/normalisation.hpp"
#include "lexique.hpp"
#include "regex_fr.hpp"
#include "scan/automate.hpp"
#include "scan/index.hpp"
#include "scan/repli.hpp"
#include "unicode.hpp"

namespace pseudonymisation::scan {

namespace {

struct SpanConstate {
  std::optional<VarianteIndexee> variante;
  std::size_t nb_caracteres = 0;
  std::set<std::string> codes;
  TypeConstat type_constat = TypeConstat::FormeComplete;
  bool douteuse = true;
};

class Rapport {
 public:
  SpanConstate& prendre(std::size_t debut, std::size_t fin, TypeConstat type) {
    const auto [it, neuf] = spans_.try_emplace({debut, fin});
    if (neuf || type < it->second.type_constat) it->second.type_constat = type;
    return it->second;
  }

  void ajouter(std::size_t debut, std::size_t fin, TypeConstat type, const std::set<std::string>& codes,
               bool douteuse) {
    SpanConstate& s = prendre(debut, fin, type);
    s.codes.insert(codes.begin(), codes.end());
    s.douteuse = s.douteuse && douteuse;
  }

  std::vector<ConstatScan> constats() && {
    std::vector<ConstatScan> sortie;
    sortie.reserve(spans_.size());
    for (auto& [portee, s] : spans_) {
      ConstatScan c;
      c.codes.assign(std::make_move_iterator(s.codes.begin()), std::make_move_iterator(s.codes.end()));
      c.debut = portee.first;
      c.fin = portee.second;
      c.type_constat = s.type_constat;
      c.variante = s.variante;
      if (s.variante) c.nb_caracteres = s.nb_caracteres;
      c.douteuse = s.douteuse;
      sortie.push_back(std::move(c));
    }
    return sortie;
  }

 private:
  std::map<std::pair<std::size_t, std::size_t>, SpanConstate> spans_;
};

struct MotDuTexte {
  std::string mot;
  std::size_t debut = 0;
  std::size_t fin = 0;
};

// Suites de mots entiers. Un mot n'est examiné qu'une fois connus les
// `max_reste` mots qui le suivent : la file ne garde que ceux-là.
class SuitesDeMots {
 public:
  SuitesDeMots(const IndexScan& index, std::size_t max_reste, Rapport& rapport)
      : index_(index), max_reste_(max_reste), rapport_(rapport) {}

  void pousser(std::string_view mot, std::size_t debut, std::size_t fin) {
    file_.push_back({std::string(mot), debut, fin});
    if (file_.size() > max_reste_) traiter_tete();
  }

  void finir() {
    while (!file_.empty()) traiter_tete();
  }

 private:
  void traiter_tete() {
    const MotDuTexte& w = file_.front();
    essayer(w.mot, false);
    const std::string_view mot = w.mot;
    if (!mot.empty() && (mot.back() == 's' || mot.back() == 'x') &&
        unicode::nombre_scalaires(mot.substr(0, mot.size() - 1)) >= 2) {
      essayer(mot.substr(0, mot.size() - 1), true);
    }
    file_.pop_front();
  }

  void essayer(std::string_view cle, bool raccourci) {
    const auto it = index_.normes.find(cle);
    if (it == index_.normes.end()) return;
    for (const NormeIndexee& n : it->second) {
      const std::size_t k = n.reste.size();
      if (raccourci ? k != 0 : k >= file_.size()) continue;
      bool suit = true;
      for (std::size_t j = 0; j < k && suit; ++j) suit = file_[j + 1].mot == n.reste[j];
      if (!suit) continue;
      SpanConstate& s = rapport_.prendre(file_.front().debut, file_[k].fin, TypeConstat::FormeComplete);
      s.codes.insert(n.codes.begin(), n.codes.end());
      if (!s.variante || n.variante < *s.variante) {
        s.variante = n.variante;
        s.nb_caracteres = n.nb_caracteres;
      }
      s.douteuse = s.douteuse && n.douteuse;
    }
  }

  const IndexScan& index_;
  std::size_t max_reste_;
  Rapport& rapport_;
  std::deque<MotDuTexte> file_;
};

std::size_t nombre_caracteres_utf8_valide(std::string_view s) {
  std::size_t n = 0;
  for (char o : s) n += (static_cast<unsigned char>(o) & 0xC0) != 0x80;
  return n;
}

// Position en octets après les `n` premiers caractères d'un texte valide.
std::size_t apres_caracteres(std::string_view s, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t vus = 0; vus < n && pos < s.size(); ++vus) {
    ++pos;
    while (pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
  }
  return pos;
}

// Position en octets avant les `n` derniers caractères d'un texte valide.
std::size_t avant_caracteres(std::string_view s, std::size_t n) {
  std::size_t pos = s.size();
  for (std::size_t vus = 0; vus < n && pos > 0; ++vus) {
    --pos;
    while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) --pos;
  }
  return pos;
}

// Les jetons d'un morceau du texte. Un jeton qui est lui-même un mot du
// lexique, en minuscules ou avec une capitale initiale (« rappelle »,
// « l'ancienne »), ne vaut pas constat pour un mot indexé qu'il contient
// sans l'être (« pelle », « lan ») : c'est un mot, pas un nom collé.
class JetonsDuMorceau {
 public:
  void vider() { jetons_.clear(); }
  void ajouter(std::size_t debut, std::size_t fin, std::string_view surface) {
    jetons_.push_back({debut, fin, surface, -1});
  }
  std::size_t dernier() const { return jetons_.size() - 1; }

  bool mot_du_lexique(std::size_t k) {
    Jeton& j = jetons_[k];
    if (j.etat < 0) {
      bool oui = gazetteer::casse_de_mot_ordinaire(j.surface);
      if (oui) {
        const std::string cle = gazetteer::normaliser_agressif(j.surface);
        oui = !cle.empty();
        for (std::size_t d = 0; oui && d <= cle.size();) {
          const std::size_t e = std::min(cle.find(' ', d), cle.size());
          oui = lexique::contient(std::string_view(cle).substr(d, e - d));
          d = e + 1;
        }
      }
      j.etat = oui ? 1 : 0;
    }
    return j.etat == 1;
  }

  // La portée [debut, fin) tient-elle dans des mots du lexique ? Dans un
  // seul jeton, sans en être tout le jeton (« rappelle » pour « pelle ») ;
  // ou à cheval sur des mots que séparent des blancs seuls, en minuscules
  // après le premier (« selon le maire » pour « Lemaire »). « Le Maire »,
  // « Du-Pont » ou « D.u.p.o.n.t » restent des constats.
  bool dans_des_mots_du_lexique(std::size_t debut, std::size_t fin) {
    auto it = std::upper_bound(jetons_.begin(), jetons_.end(), debut,
                               [](std::size_t v, const Jeton& j) { return v < j.debut; });
    if (it == jetons_.begin()) return false;
    --it;
    const std::size_t premier = static_cast<std::size_t>(it - jetons_.begin());
    if (debut >= it->fin) return false;
    if (fin <= it->fin) return !(debut == it->debut && fin == it->fin) && mot_du_lexique(premier);
    for (std::size_t k = premier;; ++k) {
      if (!mot_du_lexique(k)) return false;
      if (k > premier && !commence_en_minuscule(jetons_[k].surface)) return false;
      if (jetons_[k].fin >= fin) return true;
      if (k + 1 >= jetons_.size() || !blancs_seuls(jetons_[k].surface, jetons_[k + 1].surface)) return false;
    }
  }

 private:
  struct Jeton {
    std::size_t debut;
    std::size_t fin;
    std::string_view surface;  // dans le morceau, comme ses voisins
    int etat;                  // -1 : pas encore vu
  };

  static bool commence_en_minuscule(std::string_view surface) {
    std::size_t pos = 0;
    while (pos < surface.size()) {
      const char32_t c = unicode::lire_scalaire(surface, pos);
      if (unicode::est_lettre(c)) return unicode::est_minuscule(c);
    }
    return false;
  }

  // Entre deux jetons voisins du même morceau, rien que des blancs ?
  static bool blancs_seuls(std::string_view avant, std::string_view apres) {
    const char* const debut = avant.data() + avant.size();
    const std::string_view entre(debut, static_cast<std::size_t>(apres.data() - debut));
    std::size_t pos = 0;
    while (pos < entre.size()) {
      if (!unicode::est_espace_blanc(unicode::lire_scalaire(entre, pos))) return false;
    }
    return !entre.empty();
  }

  std::vector<Jeton> jetons_;
};

// Jetons contenant un mot indexé : un mot court (moins de min_car_inclusion
// caractères) vaut entier, en tête ou en queue du jeton, un mot long
// n'importe où ; un seul passage de l'automate par soudure.
void jeton_contenant(const IndexScan& index, const detail::AccelerationScan& a, std::string_view t,
                     std::size_t debut, std::size_t fin, Rapport& rapport, JetonsDuMorceau& jetons,
                     std::size_t rang_jeton) {
  const std::size_t n = nombre_caracteres_utf8_valide(t);
  if (n < IndexScan::min_car_mot) return;
  const auto contribuer = [&](std::uint32_t rang) {
    const MotIndexe& m = index.mots[rang];
    if (m.mot != t && jetons.mot_du_lexique(rang_jeton)) return;
    rapport.ajouter(debut, fin, TypeConstat::JetonContenant, m.codes, m.douteuse);
  };
  if (!a.mots_courts.empty()) {
    const auto chercher = [&](std::string_view bout) {
      const auto it = a.mots_courts.find(bout);
      if (it != a.mots_courts.end()) contribuer(it->second);
    };
    const bool tete = a.tetes_courtes.test(detail::paire_d_octets(t[0], t[1]));
    const bool queue = a.queues_courtes.test(detail::paire_d_octets(t[t.size() - 2], t.back()));
    for (std::size_t c = IndexScan::min_car_mot; c < IndexScan::min_car_inclusion && c <= n; ++c) {
      if (tete) chercher(t.substr(0, apres_caracteres(t, c)));
      if (queue) chercher(t.substr(avant_caracteres(t, c)));
    }
  }
  std::uint32_t etat = detail::Automate::depart();
  for (char o : t) {
    etat = a.automate.avancer(etat, static_cast<unsigned char>(o));
    a.automate.mots_finissant(etat, [&](std::uint32_t rang, std::uint32_t) { contribuer(rang); });
  }
}

// Sous-chaînes repliées. Le repli du texte n'est jamais matérialisé : un
// anneau garde, pour les derniers octets repliés, le caractère d'où chacun
// vient, assez loin pour couvrir le plus long repli indexé.
class SousChaines {
 public:
  SousChaines(const IndexScan& index, const detail::AccelerationScan& a, Rapport& rapport, JetonsDuMorceau& jetons)
      : index_(index), a_(a), rapport_(rapport), jetons_(jetons) {
    std::size_t taille = 1;
    while (taille < a.longueur_max_repli) taille <<= 1;
    anneau_.assign(taille, 0);
    masque_ = taille - 1;
  }

  void caractere(std::size_t indice, std::string_view repli) {
    for (char o : repli) {
      etat_ = a_.automate.avancer(etat_, static_cast<unsigned char>(o));
      anneau_[octets_ & masque_] = indice;
      ++octets_;
      a_.automate.replis_finissant(etat_, [&](std::uint32_t rang, std::uint32_t longueur) {
        // Les occurrences d'une même forme ne se chevauchent pas : la
        // suivante commence au plus tôt où la précédente finit.
        const std::uint64_t debut = octets_ - longueur;
        std::uint64_t& prochain = prochain_[rang];
        if (debut < prochain) return;
        prochain = octets_;
        const RepliIndexe& f = index_.replies[rang];
        if (jetons_.dans_des_mots_du_lexique(anneau_[debut & masque_], indice + 1)) return;
        rapport_.ajouter(anneau_[debut & masque_], indice + 1, TypeConstat::SousChaineBrute, f.codes, f.douteuse);
      });
    }
  }

 private:
  const IndexScan& index_;
  const detail::AccelerationScan& a_;
  Rapport& rapport_;
  JetonsDuMorceau& jetons_;
  // Par repli trouvé au moins une fois : où peut commencer sa prochaine
  // occurrence. Rien n'est alloué pour les autres, si bien qu'un texte
  // court coûte autant quelle que soit la table.
  std::unordered_map<std::uint32_t, std::uint64_t> prochain_;
  std::vector<std::size_t> anneau_;
  std::size_t masque_ = 0;
  std::uint64_t octets_ = 0;
  std::uint32_t etat_ = detail::Automate::depart();
};

// Repli des caractères ASCII : minuscule ou chiffre, rien sinon.
constexpr auto kRepliAscii = [] {
  struct {
    char v[128];
  } t{};
  for (int c = 0; c < 128; ++c) {
    if (c >= 'a' && c <= 'z') t.v[c] = static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z') t.v[c] = static_cast<char>(c + 32);
    else if (c >= '0' && c <= '9') t.v[c] = static_cast<char>(c);
  }
  return t;
}();

// Un octet ASCII qui ne peut appartenir à aucun jeton : couper le texte
// juste avant lui ne change ni les jetons ni le décodage.
bool coupe_possible(unsigned char o) {
  return o < 0x80 && !((o >= 'a' && o <= 'z') || (o >= 'A' && o <= 'Z') || (o >= '0' && o <= '9') || o == '\'' ||
                       o == '-');
}

constexpr std::size_t kTailleMorceau = 1u << 18;

bool a_apostrophe(std::string_view s) {
  return s.find('\'') != std::string_view::npos || s.find("\u2019") != std::string_view::npos;
}

std::string sans_apostrophes(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(s, pos);
    if (c != U'\'' && c != U'\u2019') r.append(s.substr(debut, pos - debut));
  }
  return r;
}

}  // namespace

std::vector<ConstatScan> IndexScan::scanner_avec_hotes(std::string_view texte,
                                                       const hotes::DecisionsHotes* hotes) const {
  std::shared_ptr<const detail::AccelerationScan> acceleration = acceleration_;
  if (!acceleration) acceleration = detail::AccelerationScan::construire(*this);
  const detail::AccelerationScan& a = *acceleration;

  Rapport rapport;
  const bool avec_normes = !normes.empty();
  const bool avec_mots = !mots.empty();
  const bool avec_replis = !replies.empty();
  SuitesDeMots suites(*this, a.max_reste, rapport);
  JetonsDuMorceau jetons;
  SousChaines sous_chaines(*this, a, rapport, jetons);

  std::size_t base_car = 0;
  std::size_t debut_morceau = 0;
  std::string soudure;
  while (debut_morceau < texte.size()) {
    std::size_t fin_morceau = std::min(texte.size(), debut_morceau + kTailleMorceau);
    while (fin_morceau < texte.size() && !coupe_possible(static_cast<unsigned char>(texte[fin_morceau]))) {
      ++fin_morceau;
    }
    const std::string_view morceau = texte.substr(debut_morceau, fin_morceau - debut_morceau);

    jetons.vider();
    if (avec_normes || avec_mots || avec_replis) {
      for (const gazetteer::Jeton& j : gazetteer::jetons_avec_offsets(morceau)) {
        const std::string_view surface = morceau.substr(j.debut_octet, j.fin_octet - j.debut_octet);
        const std::size_t debut = base_car + j.debut_car;
        const std::size_t fin = base_car + j.fin_car;
        jetons.ajouter(debut, fin, surface);
        if (!avec_normes && !avec_mots) continue;
        const std::string cle = gazetteer::normaliser_agressif(surface);
        if (avec_normes) {
          std::size_t d = 0;
          while (d <= cle.size()) {
            std::size_t e = cle.find(' ', d);
            if (e == std::string::npos) e = cle.size();
            if (e > d) suites.pousser(std::string_view(cle).substr(d, e - d), debut, fin);
            d = e + 1;
          }
        }
        if (avec_mots) {
          soudure = a_apostrophe(surface) ? gazetteer::normaliser_agressif(sans_apostrophes(surface)) : cle;
          std::erase(soudure, ' ');
          if (!soudure.empty()) jeton_contenant(*this, a, soudure, debut, fin, rapport, jetons, jetons.dernier());
        }
      }
    }

    // Repli, caractère par caractère ; il donne aussi le nombre de
    // caractères du morceau.
    std::size_t pos = 0;
    std::size_t car = base_car;
    while (pos < morceau.size()) {
      const auto o = static_cast<unsigned char>(morceau[pos]);
      if (o < 0x80) {
        ++pos;
        if (avec_replis) {
          const char r = kRepliAscii.v[o];
          if (r != 0) sous_chaines.caractere(car, std::string_view(&r, 1));
        }
      } else {
        const char32_t c = unicode::lire_scalaire(morceau, pos);
        if (avec_replis) {
          const std::string_view r = detail::repli_du_caractere(c);
          if (!r.empty()) sous_chaines.caractere(car, r);
        }
      }
      ++car;
    }
    base_car = car;
    debut_morceau = fin_morceau;
  }
  suites.finir();

  // Identifiants directs, puis hôtes gardés : une seule détection sert aux
  // deux, le texte étant le même.
  const bool a_motifs = std::any_of(texte.begin(), texte.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '@'; });
  std::vector<regex_fr::DetectionMotif> motifs;
  std::vector<std::string_view> surfaces;
  if (a_motifs || hotes != nullptr) {
    motifs = regex_fr::detecter(texte).first;
    // Motifs triés et disjoints : un curseur suffit pour passer des
    // caractères aux octets.
    std::size_t car = 0;
    std::size_t pos = 0;
    const auto octet_de = [&](std::size_t cible) {
      while (car < cible && pos < texte.size()) {
        unicode::lire_scalaire(texte, pos);
        ++car;
      }
      return pos;
    };
    surfaces.reserve(motifs.size());
    for (const regex_fr::DetectionMotif& d : motifs) {
      const std::size_t debut = octet_de(d.debut);
      const std::size_t fin = octet_de(std::max(d.debut, d.fin));
      surfaces.push_back(texte.substr(debut, fin - debut));
    }
  }
  if (a_motifs) {
    for (std::size_t i = 0; i < motifs.size(); ++i) {
      const regex_fr::DetectionMotif& d = motifs[i];
      const std::string_view surface = surfaces[i];
      if (regex_fr::est_substitut(surface, d.nature)) continue;
      // La fin d'un substitut replié, pas un numéro à elle seule.
      const std::size_t octet_debut = static_cast<std::size_t>(surface.data() - texte.data());
      if (regex_fr::fin_de_substitut_replie(texte, octet_debut, octet_debut + surface.size())) continue;
      if (d.nature == regex_fr::NatureMotif::Hote) {
        if (hotes != nullptr && hotes->est_garde(surface)) continue;
        std::string canonique = regex_fr::hote_canonique(surface);
        if (const std::size_t point = canonique.rfind('.'); point != std::string::npos) canonique.resize(point);
        if (pseudonymes.contains(canonique)) continue;
      }
      SpanConstate& s = rapport.prendre(d.debut, d.fin, type_motif(d.nature));
      s.codes.emplace(PSEUDO_CODES_MOTIF[static_cast<std::size_t>(d.nature)]);
      s.douteuse = false;
    }
  }

  std::vector<ConstatScan> constats = std::move(rapport).constats();

  if (hotes != nullptr) {
    std::vector<std::pair<std::size_t, std::size_t>> gardes;
    for (std::size_t i = 0; i < motifs.size(); ++i) {
      if (motifs[i].nature == regex_fr::NatureMotif::Hote && hotes->est_garde(surfaces[i])) {
        gardes.emplace_back(motifs[i].debut, motifs[i].fin);
      }
    }
    if (!gardes.empty()) {
      // Hôtes triés et disjoints : seul le dernier commencé avant le
      // constat peut le contenir.
      std::erase_if(constats, [&](const ConstatScan& c) {
        auto it = std::upper_bound(gardes.begin(), gardes.end(), c.debut,
                                   [](std::size_t v, const auto& h) { return v < h.first; });
        if (it == gardes.begin()) return false;
        --it;
        return c.fin <= it->second;
      });
    }
  }
  return constats;
}

void retirer_motifs_ecrits(std::vector<ConstatScan>& constats, std::string_view texte, std::string_view source) {
  const auto ecrit = [](const ConstatScan& c) {
    return c.type_constat == TypeConstat::MotifHote || c.type_constat == TypeConstat::MotifCourriel;
  };
  if (std::ranges::none_of(constats, ecrit)) return;
  const std::string source_minuscule = unicode::minuscules(source);
  std::erase_if(constats, [&](const ConstatScan& c) {
    if (!ecrit(c)) return false;
    const std::size_t debut = unicode::octet_du_scalaire(texte, c.debut);
    const std::size_t fin = unicode::octet_du_scalaire(texte, std::max(c.debut, c.fin));
    const std::string_view surface = texte.substr(debut, fin - debut);
    const std::string cle = c.type_constat == TypeConstat::MotifHote ? regex_fr::hote_canonique(surface)
                                                                     : unicode::minuscules(surface);
    return !cle.empty() && source_minuscule.find(cle) == std::string::npos;
  });
}

}  // namespace pseudonymisation::scan
