#include "depseudonymisation/carte_inverse.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "depseudonymisation/texte.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {

namespace {

using modele::EntreeCorrespondance;
using modele::Zozudanyme;

constexpr std::array<std::string_view, 7> kCodesIdentifiants = {"tel", "mail", "site", "iban", "siret", "siren", "nir"};

// Un mot seul, capitale en tête.
bool mot_capitalise(std::string_view surface) {
  if (surface.empty()) return false;
  std::size_t pos = 0;
  if (!est_capitale(unicode::lire_scalaire(surface, pos))) return false;
  return segmenter_surface(surface).size() == 1;
}

// Ce qu'une surface est d'un pseudonyme : le rendu n'en écrit que la part
// réelle correspondante.
enum Role : unsigned { kComplet = 1, kNom = 2, kPrenom = 4, kRacine = 8, kEtiquette = 16, kSigle = 32 };

std::vector<std::string> jetons_de(std::string_view forme) {
  std::vector<std::string> jetons;
  for (const std::u32string& mot : segmenter_surface(forme)) jetons.push_back(unicode::encoder(mot));
  return jetons;
}

std::string joindre(const std::vector<std::string>& jetons, std::size_t debut, std::size_t fin) {
  std::string s;
  for (std::size_t k = debut; k < fin; ++k) {
    if (!s.empty()) s += ' ';
    s += jetons[k];
  }
  return s;
}

bool est_civilite(std::string_view jeton) {
  static constexpr std::string_view kCivilites[] = {"m.", "m", "mr", "mr.", "mme", "mme.", "mlle", "mlle.",
                                                    "monsieur", "madame", "mademoiselle", "me", "me.", "maître",
                                                    "maitre", "dr", "dr.", "docteur", "pr", "pr.", "professeur"};
  const std::string replie = replier_casse(jeton);
  return std::ranges::find(kCivilites, std::string_view(replie)) != std::end(kCivilites);
}

// Des initiales : « J. », « J.-M. », « J.M. ».
bool est_initiales(std::u32string_view jeton) {
  std::size_t lettres = 0;
  for (std::size_t k = 0; k < jeton.size();) {
    if (!est_alphanumerique(jeton[k]) || k + 1 >= jeton.size() || jeton[k + 1] != U'.') return false;
    ++lettres;
    k += 2;
    if (k < jeton.size() && jeton[k] == U'-') ++k;
  }
  return lettres > 0;
}

// Prénom et nom de famille réels d'une forme de personne, tels qu'écrits :
// « Paul Girard », « GIRARD Paul » (nom en capitales en tête), « M.
// Girard » (nom seul après une civilité). Un prénom en initiales n'est pas
// un prénom.
struct Parties {
  std::string prenom;
  std::string nom;
};

Parties parties_de_personne(std::string_view forme) {
  std::vector<std::string> jetons = jetons_de(forme);
  const bool civilite = !jetons.empty() && est_civilite(jetons.front());
  if (civilite) jetons.erase(jetons.begin());
  Parties p;
  if (jetons.size() == 1) {
    if (civilite) p.nom = jetons.front();
    return p;
  }
  if (jetons.size() < 2) return p;
  std::size_t en_tete = 0;
  while (en_tete < jetons.size() && unicode::en_capitales(jetons[en_tete])) ++en_tete;
  const std::size_t coupe = en_tete > 0 && en_tete < jetons.size() ? en_tete : 1;
  const bool nom_en_tete = coupe == en_tete;
  p.nom = nom_en_tete ? joindre(jetons, 0, coupe) : joindre(jetons, 1, jetons.size());
  p.prenom = nom_en_tete ? joindre(jetons, coupe, jetons.size()) : jetons.front();
  if (est_initiales(unicode::decoder_valide(p.prenom))) p.prenom.clear();
  return p;
}

// Le nom d'une organisation sans sa forme juridique en tête ou en queue
// (« SARL Menuiserie Lorrain », « Cabinet Girard Expertise SAS ») ; vide
// quand il ne reste rien.
std::string sans_forme_juridique(std::string_view forme) {
  static constexpr std::string_view kFormes[] = {"sa",   "sas", "sasu", "sarl", "eurl", "sci", "snc", "scop", "scp",
                                                 "scm", "selarl", "selas", "gie", "sca", "sem", "eirl", "ei"};
  std::vector<std::string> jetons = jetons_de(forme);
  const auto juridique = [&](const std::string& jeton) {
    std::string replie = replier_casse(jeton);
    std::erase(replie, '.');
    return std::ranges::find(kFormes, std::string_view(replie)) != std::end(kFormes);
  };
  std::size_t debut = 0;
  std::size_t fin = jetons.size();
  while (debut < fin && juridique(jetons[debut])) ++debut;
  while (fin > debut && juridique(jetons[fin - 1])) --fin;
  if (debut == 0 && fin == jetons.size()) return std::string(forme);
  return joindre(jetons, debut, fin);
}

// Capitale en tête de chaque partie, minuscules ensuite : « Grandjean »,
// « D'Artagnan », « Le Goff ».
std::string en_titre(std::string_view mot) {
  std::string sortie;
  bool debut = true;
  for (const char32_t c : unicode::decoder_valide(mot)) {
    const std::string un = unicode::encoder(std::u32string(1, c));
    sortie += debut ? un : unicode::minuscules(un);
    debut = !unicode::est_lettre(c);
  }
  return sortie;
}

// Les lettres repliées des initiales d'un prénom : « lm » pour Léa-Marie.
std::u32string initiales_repliees(std::string_view prenom) {
  std::u32string lettres;
  bool debut = true;
  for (const char32_t c : unicode::decoder_valide(prenom)) {
    if (c == U'-' || est_blanc(c)) {
      debut = true;
    } else if (debut) {
      lettres.push_back(replier_char(c));
      debut = false;
    }
  }
  return lettres;
}

struct Revendication {
  unsigned roles = 0;
  // Pour un faux nom de famille seul : les initiales de chaque faux prénom
  // qui le porte ; plusieurs différentes, aucune ne vaut.
  std::set<std::u32string> initiales;
  std::set<std::string> identites;
  bool surface_de_code = false;
  bool surface_de_pseudonyme = false;
  bool toujours_capitalisee = true;  // chaque surface de pseudonyme : un mot capitalisé
  bool organisation = false;         // revendiquée par le faux nom d'une organisation
  std::vector<std::u32string> mots;
};

class Racines {
 public:
  Racines(std::span<const EntreeCorrespondance> entrees,
          const std::unordered_map<std::string, std::size_t>& index,
          const std::unordered_map<std::string, std::string>& cibles_pendantes)
      : entrees_(entrees), index_(index), pendantes_(cibles_pendantes) {}

  const std::string& de(const std::string& code) {
    if (auto it = connues_.find(code); it != connues_.end()) return it->second;
    return connues_.emplace(code, marcher(code)).first->second;
  }

 private:
  std::string marcher(const std::string& depart) const {
    std::vector<std::string> visites{depart};
    std::string courant = depart;
    while (true) {
      const EntreeCorrespondance& e = entrees_[index_.at(courant)];
      if (!e.alias_de) return courant;
      const std::string& cible = *e.alias_de;
      if (!index_.contains(cible)) return pendantes_.at(cible);
      const auto vu = std::find(visites.begin(), visites.end(), cible);
      if (vu != visites.end()) {
        // Cycle : son plus petit code le nomme, d'où qu'on y entre.
        return *std::min_element(vu, visites.end(), [](const std::string& a, const std::string& b) {
          return cle_ordre_code(a) < cle_ordre_code(b);
        });
      }
      visites.push_back(cible);
      courant = cible;
    }
  }

  std::span<const EntreeCorrespondance> entrees_;
  const std::unordered_map<std::string, std::size_t>& index_;
  const std::unordered_map<std::string, std::string>& pendantes_;
  std::unordered_map<std::string, std::string> connues_;
};

// Un sigle réel : un seul mot en capitales, deux lettres au moins.
bool est_sigle_reel(std::string_view forme) {
  const std::vector<std::string> jetons = jetons_de(forme);
  if (jetons.size() != 1 || !unicode::en_capitales(jetons.front())) return false;
  std::size_t lettres = 0;
  for (const char32_t c : unicode::decoder_valide(jetons.front())) lettres += unicode::est_lettre(c) ? 1 : 0;
  return lettres >= 2;
}

// La cible d'une surface qui n'est qu'une part du pseudonyme écrit la
// même part de la forme réelle, quand elle s'en coupe. Le faux nom d'une
// organisation, sa racine ou son sigle seuls ne portent pas de forme
// juridique : le vrai nom non plus ; son sigle seul rend le sigle réel que
// les sources écrivent (`formes`), sinon le nom entier.
void prendre_la_part(SurfaceCible& sc, const Revendication& rv, std::span<const std::string> formes) {
  auto& forme = std::get<Cible::Forme>(sc.cible.valeur).forme;
  if (rv.roles == kSigle) {
    sc.sigle = true;
    if (const auto sigle = std::ranges::find_if(formes, [](const std::string& f) { return est_sigle_reel(f); });
        sigle != formes.end()) {
      forme = *sigle;
      return;
    }
  }
  if (rv.roles == kRacine || rv.roles == kSigle || (rv.roles == kComplet && rv.organisation)) {
    if (std::string sans = sans_forme_juridique(forme); !sans.empty()) forme = std::move(sans);
    return;
  }
  if (rv.roles != kNom && rv.roles != kPrenom) return;
  Parties p = parties_de_personne(forme);
  if (rv.roles == kPrenom) {
    if (!p.prenom.empty()) forme = std::move(p.prenom);
    return;
  }
  if (p.nom.empty()) return;
  // Un nom en capitales dans une forme qui ne l'est pas (« GRANDJEAN
  // Aubin » d'un registre) : le nom seul du texte a sa capitale initiale.
  forme = unicode::en_capitales(p.nom) && !unicode::en_capitales(forme) ? en_titre(p.nom) : std::move(p.nom);
  if (rv.initiales.size() == 1 && !rv.initiales.begin()->empty() && !p.prenom.empty()) {
    sc.initiales_fausses = *rv.initiales.begin();
    sc.prenom_reel = std::move(p.prenom);
  }
}

}  // namespace

bool est_code_d_identifiant(std::string_view code) {
  return std::find(kCodesIdentifiants.begin(), kCodesIdentifiants.end(), code) != kCodesIdentifiants.end();
}

std::uint64_t RapportDepseudonymisation::total_rendues() const {
  std::uint64_t total = 0;
  for (const auto& [code, n] : rendues_par_code) total += n;
  return total;
}

std::uint64_t RapportDepseudonymisation::identites_rendues() const {
  std::uint64_t n = 0;
  for (const auto& [code, compte] : rendues_par_code) {
    if (!est_code_d_identifiant(code)) ++n;
  }
  return n;
}

CarteInverse carte_inverse(std::span<const EntreeCorrespondance> entrees, RapportDepseudonymisation& rapport) {
  rapport.identites_a_pseudonyme = 0;
  rapport.identites_sans_forme = 0;
  rapport.entrees_sans_pseudonyme = 0;
  rapport.surfaces_ambigues = 0;
  rapport.surfaces_sans_forme = 0;
  rapport.surfaces_code_duplique = 0;
  rapport.alias_pendants = 0;
  rapport.codes_dupliques = 0;
  if (entrees.empty()) return {};

  std::unordered_map<std::string, std::size_t> index;
  std::unordered_map<std::string, std::size_t> porteurs;
  for (std::size_t i = 0; i < entrees.size(); ++i) {
    index[entrees[i].code] = i;
    ++porteurs[entrees[i].code];
  }
  std::set<std::string> dupliques;
  for (const auto& [code, n] : porteurs) {
    if (n >= 2) dupliques.insert(code);
  }
  rapport.codes_dupliques = dupliques.size();

  std::unordered_map<std::string, std::string> pendantes;
  for (const EntreeCorrespondance& e : entrees) {
    if (!e.alias_de || index.contains(*e.alias_de)) continue;
    ++rapport.alias_pendants;
    auto [it, nouveau] = pendantes.try_emplace(*e.alias_de, e.code);
    if (!nouveau && cle_ordre_code(e.code) < cle_ordre_code(it->second)) it->second = e.code;
  }

  Racines racines(entrees, index, pendantes);

  std::set<std::string> bloquees(dupliques.begin(), dupliques.end());
  for (const EntreeCorrespondance& e : entrees) {
    if (dupliques.contains(e.code)) bloquees.insert(racines.de(e.code));
  }

  // Forme de repli de chaque racine : celle de l'entrée au plus petit code.
  std::unordered_map<std::string, std::pair<CleOrdreCode, std::string>> replis;
  for (const EntreeCorrespondance& e : entrees) {
    if (e.formes_reelles.empty()) continue;
    const std::string& r = racines.de(e.code);
    CleOrdreCode cle = cle_ordre_code(e.code);
    auto it = replis.find(r);
    if (it == replis.end()) {
      replis.emplace(r, std::make_pair(std::move(cle), e.formes_reelles.front()));
    } else if (cle < it->second.first) {
      it->second = {std::move(cle), e.formes_reelles.front()};
    }
  }

  std::map<std::string, Revendication> revendiquees;  // ordre des octets
  std::set<std::string> avec_pseudonyme;
  for (const EntreeCorrespondance& e : entrees) {
    if (!e.pseudonyme) {
      ++rapport.entrees_sans_pseudonyme;
      continue;
    }
    const std::string& r = racines.de(e.code);
    avec_pseudonyme.insert(r);
    const auto revendiquer = [&](std::string_view surface, bool de_code, unsigned role) {
      std::u32string replie = replier_chars(surface);
      std::vector<std::u32string> mots = segmenter_surface(std::u32string_view(replie));
      if (mots.empty()) return;
      Revendication& rv = revendiquees[unicode::encoder(replie)];
      rv.identites.insert(r);
      rv.roles |= role;
      if (de_code) {
        rv.surface_de_code = true;
      } else {
        rv.surface_de_pseudonyme = true;
        if (!mot_capitalise(surface)) rv.toujours_capitalisee = false;
      }
      if (rv.mots.empty()) rv.mots = std::move(mots);
      if (std::holds_alternative<Zozudanyme::Organisation>(e.pseudonyme->valeur)) rv.organisation = true;
    };
    const Zozudanyme& z = *e.pseudonyme;
    revendiquer(z.complet(), false, kComplet);
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
      revendiquer(p->nom, false, kNom);
      if (auto it = revendiquees.find(replier_casse(p->nom)); it != revendiquees.end()) {
        it->second.initiales.insert(initiales_repliees(p->prenom));
      }
    } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) {
      revendiquer(o->racine, false, kRacine);
      // Le faux sigle seul (« LT » de « Lorialis des Technologies »), quand
      // il n'est pas la racine en capitales.
      const std::string sigle = remplacement::sigle_de(z);
      if (unicode::nombre_scalaires(sigle) >= 2 && replier_casse(sigle) != replier_casse(o->racine)) {
        revendiquer(sigle, false, kSigle);
      }
    } else {
      revendiquer(std::get<Zozudanyme::Jeton>(z.valeur).etiquette, false, kEtiquette);
    }
    revendiquer(e.code, true, 0);
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) revendiquer(p->prenom, false, kPrenom);
  }
  rapport.identites_a_pseudonyme = avec_pseudonyme.size();
  for (const std::string& r : avec_pseudonyme) {
    if (!replis.contains(r)) ++rapport.identites_sans_forme;
  }

  std::vector<SurfaceCible> surfaces;
  surfaces.reserve(revendiquees.size());
  std::uint64_t k = 0;
  for (auto& [surface, rv] : revendiquees) {
    SurfaceCible sc;
    sc.surface = surface;
    sc.mots = std::move(rv.mots);
    sc.exige_capitale = !rv.surface_de_code && rv.toujours_capitalisee;
    sc.organisation = rv.organisation;
    if (rv.identites.size() >= 2) {
      ++k;
      ++rapport.surfaces_ambigues;
      sc.cible.valeur = Cible::Collision{"collision-" + std::to_string(k) + "@" +
                                         std::to_string(rv.identites.size()) + "-identites"};
    } else {
      const std::string& r = *rv.identites.begin();
      const EntreeCorrespondance& porteuse = entrees[index.at(r)];
      if (bloquees.contains(r)) {
        ++rapport.surfaces_code_duplique;
        sc.cible.valeur = Cible::CodeDuplique{};
      } else if (rv.surface_de_code && !rv.surface_de_pseudonyme) {
        sc.cible.valeur = Cible::CodeTable{};
      } else if (!porteuse.formes_reelles.empty()) {
        sc.cible.valeur = Cible::Forme{r, porteuse.formes_reelles.front(), false};
        prendre_la_part(sc, rv, porteuse.formes_reelles);
      } else if (auto it = replis.find(r); it != replis.end()) {
        sc.cible.valeur = Cible::Forme{r, it->second.second, true};
        prendre_la_part(sc, rv, {});
      } else {
        ++rapport.surfaces_sans_forme;
        sc.cible.valeur = Cible::SansForme{};
      }
    }
    surfaces.push_back(std::move(sc));
  }
  // Les plus longues d'abord ; à longueur égale, l'ordre des octets reste.
  std::vector<std::pair<std::size_t, std::size_t>> ordre;
  ordre.reserve(surfaces.size());
  for (std::size_t k = 0; k < surfaces.size(); ++k) ordre.emplace_back(longueur_segmentee(surfaces[k].mots), k);
  std::stable_sort(ordre.begin(), ordre.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  CarteInverse carte;
  carte.reserve(surfaces.size());
  for (const auto& [longueur, k] : ordre) carte.push_back(std::move(surfaces[k]));
  return carte;
}

}  // namespace pseudonymisation::depseudonymisation
