// Les deux passes du rendu, marchées dans un arbre, contre leur lecture
// littérale : à chaque début de mot, chaque paire (chaque cible) dans
// l'ordre, la première qui convient l'emporte. Textes, paires, cartes et
// tables tirés au hasard (graines fixes) sur un petit alphabet qui fait
// naître les cas limites : casses, blancs de toutes sortes, « @ », égalités
// de longueur, surfaces qui ne diffèrent que par leurs blancs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

#include "depseudonymisation.hpp"
#include "test_correspondance_outils.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {
namespace {

using namespace essais;

bool debut_de_mot(const std::u32string& t, std::size_t i) { return i == 0 || !est_alphanumerique(t[i - 1]); }
bool ferme(const std::u32string& t, std::size_t e) { return e == t.size() || !est_alphanumerique(t[e]); }

bool mot_capitalise(std::u32string_view s) {
  if (s.empty() || !est_capitale(s[0])) return false;
  for (char32_t c : s)
    if (est_blanc(c)) return false;
  return true;
}

// --- Lectures littérales --------------------------------------------------

// Deux lettres à casse au moins, aucune minuscule.
bool en_capitales(std::u32string_view s) {
  std::size_t capitales = 0;
  for (const char32_t c : s) {
    if (unicode::est_minuscule(c)) return false;
    if (unicode::est_majuscule(c)) ++capitales;
  }
  return capitales >= 2;
}

bool passe_la_ligne(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

// Un substitut coupé en morceaux à ses suites de blancs qui passent la
// ligne : chacune s'apparie à toute suite de blancs du texte.
std::vector<std::u32string> morceaux_replis(std::u32string_view s, bool replier, bool tous_les_blancs) {
  std::vector<std::u32string> morceaux(1);
  for (std::size_t i = 0; i < s.size();) {
    std::size_t j = i;
    while (j < s.size() && est_blanc(s[j])) ++j;
    if (j > i && (tous_les_blancs || std::any_of(s.begin() + i, s.begin() + j, passe_la_ligne))) {
      morceaux.emplace_back();
      i = j;
      continue;
    }
    if (j == i) j = i + 1;
    for (std::size_t k = i; k < j; ++k) morceaux.back().push_back(replier ? replier_char(s[k]) : s[k]);
    i = j;
  }
  return morceaux;
}

TexteApresPaires paires_litterales(std::string_view texte, const std::vector<PaireReversible>& paires) {
  // Une autre écriture du substitut, lettre pour lettre (blancs à part),
  // pour un autre réel du même code, rend le sien.
  const auto lettres_de = [](std::u32string_view s) {
    std::u32string l;
    for (const char32_t c : s) {
      if (!est_blanc(c)) l.push_back(c);
    }
    return l;
  };
  struct Preparee {
    std::vector<std::u32string> cle;
    std::size_t longueur;  // caractères des morceaux, un par repli
    const PaireReversible* paire;
    bool exige_capitale;
    std::vector<std::pair<std::u32string, const PaireReversible*>> ecritures;  // la première : celle de `paire`
    bool ambigue = false;  // une paire de la même clé porte une autre valeur
  };
  std::vector<Preparee> preparees;
  for (const auto& p : paires) {
    if (p.substitut.empty() || p.substitut == p.reel) continue;
    const std::u32string brut = unicode::decoder_valide(p.substitut);
    const std::vector<std::u32string> cle = morceaux_replis(brut, true, est_code_d_identifiant(p.code));
    auto deja = std::find_if(preparees.begin(), preparees.end(), [&](const Preparee& q) { return q.cle == cle; });
    if (deja != preparees.end()) {
      if (!mot_capitalise(brut) || est_code_d_identifiant(p.code)) deja->exige_capitale = false;
      if (!remplacement::meme_valeur_reelle(*deja->paire, p)) deja->ambigue = true;
      const std::u32string lettres = lettres_de(brut);
      if (p.reel != deja->paire->reel && p.code == deja->paire->code &&
          std::none_of(deja->ecritures.begin(), deja->ecritures.end(), [&](const auto& e) { return e.first == lettres; })) {
        deja->ecritures.emplace_back(lettres, &p);
      }
      continue;
    }
    std::size_t longueur = cle.size() - 1;
    for (const auto& m : cle) longueur += m.size();
    preparees.push_back(
        {cle, longueur, &p, mot_capitalise(brut) && !est_code_d_identifiant(p.code), {{lettres_de(brut), &p}}});
  }
  std::stable_sort(preparees.begin(), preparees.end(),
                   [](const Preparee& a, const Preparee& b) { return a.longueur > b.longueur; });

  const std::u32string plain = unicode::decoder_valide(texte);
  const std::u32string replie = replier_chars(texte);
  TexteApresPaires r;
  std::size_t i = 0;
  while (i < plain.size()) {
    bool rendu = false;
    if (debut_de_mot(plain, i)) {
      for (const auto& q : preparees) {
        std::size_t pos = i;
        bool va = true;
        std::vector<std::u32string> blancs;
        for (std::size_t m = 0; m < q.cle.size() && va; ++m) {
          if (m > 0) {
            const std::size_t debut = pos;
            while (pos < plain.size() && est_blanc(plain[pos])) ++pos;
            va = pos > debut;
            blancs.emplace_back(plain.substr(debut, pos - debut));
          }
          va = va && pos + q.cle[m].size() <= plain.size() && replie.compare(pos, q.cle[m].size(), q.cle[m]) == 0;
          pos += q.cle[m].size();
        }
        if (va && ferme(plain, pos) && (!q.exige_capitale || est_capitale(plain[i]))) {
          if (q.ambigue) {
            // Laissé tel quel : rien ne dit laquelle des deux valeurs.
            r.texte += unicode::encoder(plain.substr(i, pos - i));
            ++r.ambigues_par_substitut[q.paire->substitut];
            i = pos;
            rendu = true;
            break;
          }
          const PaireReversible* paire = q.paire;
          const std::u32string lues = lettres_de(std::u32string_view(plain).substr(i, pos - i));
          for (const auto& [lettres, autre] : q.ecritures) {
            if (lettres == lues) {
              paire = autre;
              break;
            }
          }
          // Les replis du réel prennent les blancs de la copie.
          const std::vector<std::u32string> reel =
              morceaux_replis(unicode::decoder_valide(paire->reel), false, est_code_d_identifiant(paire->code));
          std::string ecrit;
          if (reel.size() == q.cle.size() && q.cle.size() > 1) {
            for (std::size_t m = 0; m < reel.size(); ++m) {
              if (m > 0) ecrit += unicode::encoder(blancs[m - 1]);
              ecrit += unicode::encoder(reel[m]);
            }
          } else {
            ecrit = paire->reel;
          }
          // En capitales sous des capitales que le substitut n'a pas.
          if (!est_code_d_identifiant(paire->code) && en_capitales(std::u32string_view(plain).substr(i, pos - i)) &&
              !en_capitales(unicode::decoder_valide(paire->substitut))) {
            ecrit = unicode::majuscules(ecrit);
          }
          r.texte += ecrit;
          ++r.rendues_par_code[paire->code];
          i = pos;
          rendu = true;
          break;
        }
      }
    }
    if (!rendu) unicode::ajouter_utf8(r.texte, plain[i++]);
  }
  return r;
}

// Les gestes de forme (casse du texte, initiales) sont ceux du module, que
// leurs propres cas vérifient ; la lecture littérale en vérifie la place :
// quelle cible, où, ce qui est consommé.
std::string identites_litterales(std::string_view texte, const CarteInverse& carte, RapportDepseudonymisation& r) {
  const std::u32string plain = unicode::decoder_valide(texte);
  const std::u32string replie = replier_chars(texte);
  const std::size_t n = plain.size();
  // La première cible de la carte qui convient au début de mot i, et sa fin.
  const auto cible_a = [&](std::size_t i) -> std::pair<const SurfaceCible*, std::size_t> {
    for (const auto& c : carte) {
      if (c.mots.empty()) continue;
      std::size_t pos = i;
      bool ok = true;
      for (std::size_t m = 0; m < c.mots.size() && ok; ++m) {
        if (m > 0) {
          const std::size_t avant = pos;
          while (pos < n && est_blanc(plain[pos])) ++pos;
          if (pos == avant) ok = false;
        }
        const auto& mot = c.mots[m];
        if (!ok || pos + mot.size() > n || replie.compare(pos, mot.size(), mot) != 0) ok = false;
        else pos += mot.size();
      }
      if (!ok || !ferme(plain, pos)) continue;
      std::size_t debut_jeton = i;
      while (debut_jeton > 0 && !est_blanc(plain[debut_jeton - 1])) --debut_jeton;
      std::size_t fin_jeton = pos;
      while (fin_jeton < n && !est_blanc(plain[fin_jeton])) ++fin_jeton;
      bool arobase = false;
      for (std::size_t k = debut_jeton; k < fin_jeton; ++k) arobase |= plain[k] == U'@';
      if (arobase) continue;
      if (c.exige_capitale && !est_capitale(plain[i])) continue;
      // Un mot seul dans un composé ou après un mot de lieu : pas de mention.
      if (c.mots.size() == 1 && hors_mention(plain, i, pos)) return {nullptr, i};
      return {&c, pos};
    }
    return {nullptr, i};
  };
  std::string sortie;
  std::size_t i = 0;
  while (i < n) {
    const SurfaceCible* retenue = nullptr;
    std::size_t e = i;
    std::string avant_le_nom;  // les initiales rendues et leurs blancs
    std::size_t debut_du_nom = i;
    if (debut_de_mot(plain, i)) {
      std::tie(retenue, e) = cible_a(i);
      const std::size_t fin_initiales = retenue == nullptr ? fin_d_initiales(plain, i) : i;
      std::size_t j = fin_initiales;
      while (j < n && est_blanc(plain[j])) ++j;
      if (fin_initiales > i && j > fin_initiales && j < n) {
        const auto [nom, fin] = cible_a(j);
        const std::u32string_view initiales = std::u32string_view(plain).substr(i, fin_initiales - i);
        if (nom != nullptr && std::holds_alternative<Cible::Forme>(nom->cible.valeur) &&
            !nom->initiales_fausses.empty() && lettres_d_initiales(initiales) == nom->initiales_fausses) {
          retenue = nom;
          e = fin;
          debut_du_nom = j;
          avant_le_nom = initiales_de(nom->prenom_reel, initiales) +
                         unicode::encoder(plain.substr(fin_initiales, j - fin_initiales));
        }
      }
    }
    if (retenue == nullptr) {
      unicode::ajouter_utf8(sortie, plain[i++]);
      continue;
    }
    const auto& v = retenue->cible.valeur;
    if (const auto* f = std::get_if<Cible::Forme>(&v)) {
      sortie += avant_le_nom;
      // Un faux sigle a ses capitales à lui : le vrai nom garde les siennes.
      const std::u32string_view ecrit = std::u32string_view(plain).substr(debut_du_nom, e - debut_du_nom);
      sortie += retenue->sigle ? f->forme : dans_la_forme_du_texte(f->forme, ecrit);
      // Sinon, les initiales du faux prénom après le nom, sur sa ligne.
      std::size_t j = e;
      while (j < n && est_blanc(plain[j]) && plain[j] != U'\n' && plain[j] != U'\r') ++j;
      const std::size_t fin_apres = j > e ? fin_d_initiales(plain, j, true) : j;
      if (avant_le_nom.empty() && !retenue->initiales_fausses.empty() && fin_apres > j &&
          lettres_d_initiales(std::u32string_view(plain).substr(j, fin_apres - j)) == retenue->initiales_fausses) {
        sortie += unicode::encoder(plain.substr(e, j - e));
        sortie += initiales_de(retenue->prenom_reel, std::u32string_view(plain).substr(j, fin_apres - j));
        e = fin_apres;
      }
      ++r.rendues_par_code[f->code_racine];
      if (f->repli) ++r.occurrences_par_repli;
    } else {
      for (std::size_t k = i; k < e; ++k) unicode::ajouter_utf8(sortie, plain[k]);
      if (std::holds_alternative<Cible::CodeTable>(v)) ++r.occurrences_codes_table;
      else if (const auto* col = std::get_if<Cible::Collision>(&v)) ++r.ambigues_par_collision[col->etiquette_collision];
      else if (std::holds_alternative<Cible::SansForme>(v)) ++r.occurrences_sans_forme;
      else ++r.occurrences_code_duplique;
    }
    i = e;
  }
  return sortie;
}

// --- Tirages --------------------------------------------------------------

class Tirage {
 public:
  explicit Tirage(std::uint32_t graine) : alea_(graine) {}

  std::size_t jusqua(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(alea_); }
  bool pile(int sur = 2) { return jusqua(static_cast<std::size_t>(sur)) == 0; }
  template <typename T>
  const T& parmi(const std::vector<T>& v) { return v[jusqua(v.size())]; }

  std::string chaine(const std::vector<std::string>& alphabet, std::size_t max) {
    std::string s;
    const std::size_t n = jusqua(max + 1);
    for (std::size_t k = 0; k < n; ++k) s += parmi(alphabet);
    return s;
  }

  // Change la casse de certains caractères et les blancs entre les mots.
  std::string deformer(const std::string& s) {
    std::string d;
    for (char32_t c : unicode::decoder_valide(s)) {
      if (est_blanc(c) && pile(3)) {
        d += parmi(blancs_);
      } else if (c == U'a' && pile(3)) {
        d += "A";
      } else if (c == U'é' && pile(3)) {
        d += "É";
      } else if (c == U'b' && pile(3)) {
        d += "B";
      } else if (c == U'i' && pile(4)) {
        d += "İ";
      } else {
        unicode::ajouter_utf8(d, c);
      }
    }
    return d;
  }

  // Un texte fait de bouts de remplissage et de surfaces connues déformées.
  std::string texte(const std::vector<std::string>& surfaces) {
    std::string t;
    const std::size_t morceaux = jusqua(12);
    for (std::size_t k = 0; k < morceaux; ++k) {
      if (!surfaces.empty() && pile(2)) t += deformer(parmi(surfaces));
      else t += chaine(remplissage_, 4);
    }
    return t;
  }

  const std::vector<std::string> remplissage_ = {"a", "b", "A", "B", "é", "É", " ", "\u00a0", "\n", "  ", "@",
                                                 "-", "1", ".", ",", "ß", "İ", "i", "I", "x", "rue ", "de ", "Lac d'"};
  const std::vector<std::string> lettres_ = {"a", "b", "A", "B", "é", "É", "-", "1", "@", "i", "İ", "."};
  const std::vector<std::string> blancs_ = {" ", "\u00a0", "\n", "  ", "\t "};

 private:
  std::mt19937 alea_;
};

TEST(ProprietesDuRendu, PairesCommeLaLectureLitterale) {
  Tirage h(20251215);
  for (int tour = 0; tour < 4000; ++tour) {
    std::vector<PaireReversible> paires;
    std::vector<std::string> substituts;
    const std::size_t n = h.jusqua(8);
    for (std::size_t k = 0; k < n; ++k) {
      std::string s = h.chaine(h.lettres_, 3);
      if (h.pile(3)) s += h.parmi(h.blancs_) + h.chaine(h.lettres_, 3);
      if (h.pile(4) && !paires.empty()) s = h.deformer(paires[h.jusqua(paires.size())].substitut);
      std::string reel = h.pile(8) ? s : "<" + std::to_string(k) + ">";
      paires.push_back({s, reel, h.parmi(std::vector<std::string>{"P1", "P2", "tel", "mail"})});
      substituts.push_back(s);
    }
    const std::string texte = h.texte(substituts);
    const TexteApresPaires attendu = paires_litterales(texte, paires);
    const TexteApresPaires obtenu = appliquer_paires(texte, paires);
    ASSERT_EQ(obtenu.texte, attendu.texte) << "tour " << tour << " texte « " << texte << " »";
    ASSERT_EQ(obtenu.rendues_par_code, attendu.rendues_par_code) << "tour " << tour;
    ASSERT_EQ(obtenu.ambigues_par_substitut, attendu.ambigues_par_substitut) << "tour " << tour;
  }
}

void comparer_identites(Tirage& h, const CarteInverse& carte, int tour) {
  std::vector<std::string> surfaces;
  for (const auto& c : carte) {
    surfaces.push_back(c.surface);
    // Des initiales devant la surface, parfois celles qu'elle attend.
    if (h.pile(3)) surfaces.push_back(h.parmi(std::vector<std::string>{"a. ", "A. ", "A.-B. ", "M. ", "A.\n"}) + c.surface);
    // Et après, ponctuées ou non.
    if (h.pile(3)) surfaces.push_back(c.surface + h.parmi(std::vector<std::string>{" a.", " A.", " A.-B.", " M.", "\nA.", " A.,", " A.B."}));
  }
  const std::string texte = h.texte(surfaces);
  RapportDepseudonymisation attendu;
  RapportDepseudonymisation obtenu;
  const std::string t_attendu = identites_litterales(texte, carte, attendu);
  const std::string t_obtenu = rendre_identites(texte, carte, obtenu);
  ASSERT_EQ(t_obtenu, t_attendu) << "tour " << tour << " texte « " << texte << " »";
  // Chaque occurrence laissée est un passage du rapport ; la lecture
  // littérale ne cite pas les passages.
  std::uint64_t laissees = attendu.occurrences_codes_table + attendu.occurrences_sans_forme +
                           attendu.occurrences_code_duplique;
  for (const auto& [etiquette, n] : attendu.ambigues_par_collision) laissees += n;
  // Un mot proche d'une surface qui n'est pas rendu (plusieurs si proches),
  // ou un nom de plusieurs mots rendu en partie, est cité lui aussi ; la
  // lecture littérale ne le voit pas.
  const auto approches = std::ranges::count_if(obtenu.passages, [](const PassageSignale& p) {
    return p.motif == MotifPassage::approche_laisse || p.motif == MotifPassage::en_partie;
  });
  ASSERT_EQ(obtenu.passages.size() - static_cast<std::size_t>(approches), laissees) << "tour " << tour;
  obtenu.passages.clear();
  ASSERT_EQ(obtenu, attendu) << "tour " << tour;
}

TEST(ProprietesDuRendu, IdentitesCommeLaLectureLitteraleSurDesCartesTirees) {
  Tirage h(7);
  for (int tour = 0; tour < 4000; ++tour) {
    CarteInverse carte;
    const std::size_t n = h.jusqua(10);
    for (std::size_t k = 0; k < n; ++k) {
      // Des surfaces repliées (comme la carte les range), parfois avec des
      // blancs en tête, en queue ou doublés.
      std::string s = replier_casse(h.chaine(h.lettres_, 3));
      const std::size_t mots = h.jusqua(3);
      for (std::size_t m = 0; m < mots; ++m) s += h.parmi(h.blancs_) + replier_casse(h.chaine(h.lettres_, 3));
      if (h.pile(6)) s = " " + s;
      if (h.pile(6)) s += "\u00a0";
      if (h.pile(4) && !carte.empty()) s = carte[h.jusqua(carte.size())].surface;  // mêmes mots, cible autre
      SurfaceCible c;
      c.surface = s;
      c.mots = segmenter_surface(std::string_view(s));
      c.exige_capitale = h.pile(2);
      if (h.pile(3)) {
        c.initiales_fausses = h.pile(2) ? U"a" : U"ab";
        c.prenom_reel = "é-" + std::to_string(k);
      }
      switch (h.jusqua(5)) {
        case 0:
          c.cible.valeur = Cible::Forme{"P" + std::to_string(k), h.pile(3) ? "ÉA" : "<" + std::to_string(k) + ">", h.pile(2)};
          break;
        case 1: c.cible.valeur = Cible::CodeTable{}; break;
        case 2: c.cible.valeur = Cible::Collision{"collision-" + std::to_string(k)}; break;
        case 3: c.cible.valeur = Cible::SansForme{}; break;
        default: c.cible.valeur = Cible::CodeDuplique{}; break;
      }
      carte.push_back(std::move(c));
    }
    std::stable_sort(carte.begin(), carte.end(), [](const SurfaceCible& a, const SurfaceCible& b) {
      return longueur_segmentee(a.mots) > longueur_segmentee(b.mots);
    });
    comparer_identites(h, carte, tour);
    if (HasFatalFailure()) return;
  }
}

TEST(ProprietesDuRendu, IdentitesCommeLaLectureLitteraleSurDesTablesTirees) {
  Tirage h(99);
  const std::vector<std::string> mots = {"Ab", "ab", "Ba", "É", "é-a", "A1", "a@b", "İb"};
  for (int tour = 0; tour < 3000; ++tour) {
    std::vector<EntreeCorrespondance> entrees;
    const std::size_t n = h.jusqua(7);
    for (std::size_t k = 0; k < n; ++k) {
      const std::string code = h.parmi(std::vector<std::string>{"P1", "P2", "P3", "O1", "p1", "A b"});
      std::vector<std::string> formes;
      // Une forme d'un mot, ou qui se coupe en prénom et nom (« NOM Prénom »
      // aussi) : le nom ou le prénom seuls en rendent une part.
      if (h.pile(3) == false) {
        const std::string k_ = std::to_string(k);
        formes.push_back(h.parmi(std::vector<std::string>{"<" + k_ + ">", "Éa" + k_ + " <" + k_ + ">",
                                                          "AB" + k_ + " éa", "M. <" + k_ + ">"}));
      }
      EntreeCorrespondance e = h.pile(3) ? organisation(code, formes) : personne(code, formes);
      const std::string premier = h.pile(5) ? "" : h.parmi(mots);
      const std::string second = h.parmi(mots) + (h.pile(4) ? " " + h.parmi(mots) : "");
      if (h.pile(6)) {
        e = avec(std::move(e), etiquette("[" + h.parmi(mots) + "_1]"));
      } else if (e.categorie == CategorieCorrespondance::Organisation) {
        e = avec(std::move(e), faux_organisation(second, premier));
      } else if (!h.pile(8)) {
        e = avec(std::move(e), faux_personne(premier, second));
      }
      if (h.pile(4)) e.alias_de = h.parmi(std::vector<std::string>{"P1", "P2", "P9", "O1"});
      entrees.push_back(std::move(e));
    }
    RapportDepseudonymisation r;
    const CarteInverse carte = carte_inverse(entrees, r);
    comparer_identites(h, carte, tour);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace pseudonymisation::depseudonymisation
