#include "remplacement/substitution.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include "correspondance/noms_partages.hpp"
#include "gazetteer/normalisation.hpp"
#include "ingestion/empreinte.hpp"
#include "remplacement/formes_ecrites.hpp"
#include "remplacement/positions.hpp"
#include "unicode.hpp"

namespace pseudonymisation::remplacement {

namespace {

using gazetteer::Mention;
using modele::CategorieCorrespondance;
using modele::MethodeAppariement;
using modele::Portee;
using regex_fr::DetectionMotif;

struct CibleMotif {
  DetectionMotif motif;
  bool ambigu = false;
};

// Une cible de remplacement : une mention de nom ou un identifiant direct.
struct Cible {
  std::variant<Mention, CibleMotif> valeur;
  bool jointe_par_ligne = false;  // morceaux d'une mention réunis par-dessus une fin de ligne

  std::uint64_t debut() const {
    if (const auto* m = std::get_if<Mention>(&valeur)) return m->debut;
    return std::get<CibleMotif>(valeur).motif.debut;
  }
  std::uint64_t fin() const {
    if (const auto* m = std::get_if<Mention>(&valeur)) return m->fin;
    return std::get<CibleMotif>(valeur).motif.fin;
  }
};

// Le substitut d'une cible.
struct Substitution {
  std::string texte;
  std::string code;
  bool tire = false;  // tiré au pool des inconnus
};

bool se_chevauchent(std::uint64_t a_debut, std::uint64_t a_fin, std::uint64_t b_debut, std::uint64_t b_fin) {
  return a_debut < b_fin && b_debut < a_fin;
}

// Segments triés, disjoints : seul le dernier qui commence au plus tard en
// `debut` peut contenir la portée.
bool un_segment_contient(const std::vector<Portee>& segments, std::uint64_t debut, std::uint64_t fin) {
  auto it = std::upper_bound(segments.begin(), segments.end(), debut,
                             [](std::uint64_t x, const Portee& s) { return x < s.debut; });
  if (it == segments.begin()) return false;
  --it;
  return it->debut <= debut && fin <= it->fin;
}

// Motifs triés et disjoints : leurs fins croissent avec leurs débuts, le
// premier qui finit après `debut` est le seul candidat au premier
// chevauchement.
template <typename Portees, typename Bornes>
std::optional<std::size_t> premier_chevauchant(const Portees& portees, Bornes bornes, std::uint64_t debut,
                                               std::uint64_t fin) {
  auto it = std::partition_point(portees.begin(), portees.end(),
                                 [&](const auto& p) { return bornes(p).second <= debut; });
  for (; it != portees.end(); ++it) {
    const auto [d, f] = bornes(*it);
    if (d >= fin) break;
    if (se_chevauchent(debut, fin, d, f)) return static_cast<std::size_t>(it - portees.begin());
  }
  return std::nullopt;
}

// Blancs, apostrophes et traits d'union : ce qui peut séparer deux morceaux
// d'un même nom. Une seule fin de ligne au plus (« SARL⏎Menuiserie ») : une
// ligne blanche sépare deux paragraphes, pas deux morceaux d'un nom.
bool ecart_joignable(std::string_view ecart, bool& passe_une_ligne) {
  std::size_t pos = 0;
  std::size_t lignes = 0;
  char32_t precedent = 0;
  while (pos < ecart.size()) {
    const char32_t c = unicode::lire_scalaire(ecart, pos);
    const char32_t avant = precedent;
    precedent = c;
    if (c == U'\'' || c == U'\u2019' || c == U'-') continue;
    if (c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == U'\u0085' || c == U'\u2028' ||
        c == U'\u2029') {
      if (!(c == U'\n' && avant == U'\r')) ++lignes;  // CR LF : une seule fin de ligne
      continue;
    }
    if (!unicode::est_espace_blanc(c)) return false;
  }
  passe_une_ligne = lignes > 0;
  return lignes <= 1;
}

// Deux morceaux qui ne partagent aucun mot significatif : un nom coupé, pas
// le même nom écrit deux fois de suite (« Durand⏎Durand »).
bool morceaux_distincts(std::string_view a, std::string_view b) {
  const std::string na = gazetteer::normaliser_agressif(a);
  const std::string nb = gazetteer::normaliser_agressif(b);
  const auto mots_b = correspondance::mots_normalises(nb);
  for (std::string_view m : correspondance::mots_normalises(na)) {
    if (correspondance::est_particule(m)) continue;
    if (std::ranges::find(mots_b, m) != mots_b.end()) return false;
  }
  return true;
}

std::size_t rang(MethodeAppariement m) { return static_cast<std::size_t>(m); }

bool passe_la_ligne(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

// Une mention coupée par une fin de ligne (« Zoé⏎Berthelot », « J.-B.⏎>
// Lemarquis ») garde sa coupure dans la copie : les suites de blancs de la surface, quand il y en
// a autant que d'espaces dans le substitut, prennent leur place une à une ;
// sinon la première qui passe la ligne prend la dernière espace.
std::string garder_les_replis(std::string substitut, std::string_view surface) {
  if (surface.find_first_of("\n\r") == std::string_view::npos &&
      surface.find("\u2028") == std::string_view::npos && surface.find("\u2029") == std::string_view::npos) {
    return substitut;
  }
  const std::u32string s = unicode::decoder_valide(surface);
  std::vector<std::u32string> blancs;
  std::optional<std::size_t> premier_repli;
  for (std::size_t i = 0; i < s.size();) {
    // La coupure forcée d'un Markdown (« \⏎ ») passe avec sa ligne.
    const bool coupure_forcee = s[i] == U'\\' && i + 1 < s.size() && passe_la_ligne(s[i + 1]);
    if (!coupure_forcee && !unicode::est_espace_blanc(s[i])) { ++i; continue; }
    std::size_t j = coupure_forcee ? i + 1 : i;
    bool ligne = false;
    // Après une fin de ligne, les marques d'une ligne citée d'un courriel
    // (« ⏎> ») passent avec elle.
    while (j < s.size() && (unicode::est_espace_blanc(s[j]) || (ligne && s[j] == U'>'))) ligne |= passe_la_ligne(s[j++]);
    if (ligne && !premier_repli) premier_repli = blancs.size();
    blancs.emplace_back(s.substr(i, j - i));
    i = j;
  }
  if (!premier_repli) return substitut;
  std::vector<std::size_t> espaces;
  for (std::size_t k = 0; k < substitut.size(); ++k) {
    if (substitut[k] == ' ') espaces.push_back(k);
  }
  if (espaces.empty()) return substitut;
  std::string sortie;
  std::size_t curseur = 0;
  for (std::size_t e = 0; e < espaces.size(); ++e) {
    sortie.append(substitut, curseur, espaces[e] - curseur);
    if (espaces.size() == blancs.size()) {
      sortie += unicode::encoder(blancs[e]);
    } else {
      sortie += e + 1 == espaces.size() ? unicode::encoder(blancs[*premier_repli]) : std::string(" ");
    }
    curseur = espaces[e] + 1;
  }
  sortie.append(substitut, curseur);
  return sortie;
}

// Fond dans `derniere` la mention suivante du même nom.
void fondre(Mention& derniere, const Mention& courante) {
  derniere.fin = courante.fin;
  derniere.ambigu = derniere.ambigu || courante.ambigu;
  derniere.douteuse = derniere.douteuse || courante.douteuse;
  if (!derniere.candidats.empty()) {
    if (courante.candidats.empty()) {
      derniere.candidats.clear();
    } else {
      for (const auto& c : courante.candidats) {
        if (std::ranges::find(derniere.candidats, c) == derniere.candidats.end()) derniere.candidats.push_back(c);
      }
    }
  }
  if (rang(courante.methode) > rang(derniere.methode)) {
    derniere.methode = courante.methode;
    derniere.regle = courante.regle;
    derniere.score = courante.score;
  }
}

bool est_forme_reelle(const EntreeCorrespondance& entree, std::string_view surface) {
  const std::string normalise = gazetteer::normaliser_agressif(surface);
  return std::ranges::any_of(entree.formes_reelles,
                             [&](const std::string& f) { return gazetteer::normaliser_agressif(f) == normalise; });
}

std::string joindre(const std::vector<std::string>& codes, std::string_view separateur) {
  std::string r;
  for (const auto& c : codes) {
    if (!r.empty()) r += separateur;
    r += c;
  }
  return r;
}

std::string_view partie_unique(const Zozudanyme& z) {
  if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) return p->nom;
  if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) return o->racine;
  return std::get<Zozudanyme::Jeton>(z.valeur).etiquette;
}

class Substituteur {
 public:
  Substituteur(std::string_view texte, const PositionsOctets& positions, const TableCorrespondance& table,
               const scan::IndexScan& index, EtatSubstitutionDossier& etat)
      : texte_(texte), positions_(positions), table_(table), index_(index), etat_(etat) {
    for (const auto& e : table.entrees) par_code_.emplace(e.code, &e);
  }

  Resultat<Substitution> motif(const CibleMotif& cible) {
    const auto surface = positions_.tranche(cible.motif.debut, cible.motif.fin);
    auto texte = substitut_motif(cible.motif.nature, surface, table_, index_, etat_);
    if (!texte) return echec(std::move(texte.error()));
    return Substitution{std::move(*texte), std::string(code_reserve(cible.motif.nature)), false};
  }

  Resultat<Substitution> mention(const Mention& m, bool jointe_par_ligne) {
    const std::string_view surface = positions_.tranche(m.debut, m.fin);
    const std::string_view prefixe = prefixe_elision(surface);
    Substitution s;
    const bool ambigue = m.code.starts_with("??") || !m.candidats.empty();
    if (ambigue) {
      auto r = ambigu(m, surface, s);
      if (!r) return echec(std::move(r.error()));
      s.texte = dans_la_casse_de(std::move(s.texte), surface.substr(prefixe.size()));
    } else {
      auto r = simple(m, surface, surface.substr(prefixe.size()), jointe_par_ligne, s);
      if (!r) return echec(std::move(r.error()));
    }
    const std::string_view suivant = texte_.substr(positions_.octet(m.fin));
    s.texte = std::string(prefixe) + garder_les_replis(pour_hote(s.texte, surface, suivant), surface);
    return s;
  }

 private:
  std::vector<std::string> candidats(const Mention& m) const {
    std::vector<std::string> bruts = m.candidats.empty() ? std::vector<std::string>{m.code} : m.candidats;
    std::vector<std::string> codes;
    for (auto& code : bruts) {
      if (!code.starts_with("??")) {
        codes.push_back(std::move(code));
        continue;
      }
      const std::string_view chiffres = std::string_view(code).substr(2);
      std::size_t i = 0;
      bool valide = !chiffres.empty() && chiffres.size() < 19;
      for (char c : chiffres) {
        valide = valide && c >= '0' && c <= '9';
        if (valide) i = i * 10 + static_cast<std::size_t>(c - '0');
      }
      if (valide && i < table_.formes_contestees.size()) {
        for (const auto& c : table_.formes_contestees[i].codes) codes.push_back(c);
      }
    }
    std::ranges::sort(codes);
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
  }

  Resultat<void> ambigu(const Mention& m, std::string_view surface, Substitution& s) {
    const std::vector<std::string> codes = candidats(m);
    if (codes.empty()) {
      return echec(Erreur::donnee_invalide(
          "mention non résolue sans codes candidats (caractères [" + std::to_string(m.debut) + ".." +
          std::to_string(m.fin) + "))"));
    }
    s.code = joindre(codes, "|");
    const std::string normalise = gazetteer::normaliser_agressif(surface);
    if (auto partage = correspondance::substitut_patronyme_partage(table_, codes, normalise)) {
      s.texte = std::move(*partage);
      return {};
    }
    CategorieCorrespondance categorie = CategorieCorrespondance::Personne;
    for (const auto& c : codes) {
      if (auto it = par_code_.find(c); it != par_code_.end()) {
        categorie = it->second->categorie;
        break;
      }
    }
    if (const std::string* seme = etat_.seme_pour_nom(normalise)) {
      s.texte = *seme;
      s.tire = true;
      return {};
    }
    auto p = etat_.pool.tirer(index_, normalise, categorie, etat_.en_cours.journal);
    if (!p) {
      if (p.error().espece != Erreur::Espece::TirageImpossible) return echec(std::move(p.error()));
      return echec(Erreur::tirage_impossible("pool inconnus — mention non résolue aux caractères [" + std::to_string(m.debut) + ".." +
          std::to_string(m.fin) + ") (codes candidats : " + s.code + ")"));
    }
    s.texte = un_seul_jeton_significatif(normalise) ? std::string(partie_unique(*p)) : p->complet();
    s.tire = true;
    return {};
  }

  // `ecrite` : la surface sans son article élidé, dont le substitut prend
  // la forme.
  Resultat<void> simple(const Mention& m, std::string_view surface, std::string_view ecrite, bool jointe_par_ligne,
                        Substitution& s) {
    auto it = par_code_.find(m.code);
    if (it == par_code_.end()) {
      return echec(Erreur::donnee_invalide("mention appariée à un code absent de la table : " + m.code));
    }
    const EntreeCorrespondance& entree = *it->second;
    if (!entree.pseudonyme) return echec(Erreur::zozudanyme_manquant(entree.code));
    const Zozudanyme& z = *entree.pseudonyme;
    bool partielle_d_organisation = false;
    if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
      s.texte = substitut_de_personne(entree, *p, sous_forme_personne(entree, surface), ecrite);
    } else if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur)) {
      bool partielle = m.regle == modele::RegleApprochee::Prefixe || m.regle == modele::RegleApprochee::SousForme;
      // Un nom entier coupé en fin de ligne reçoit le faux nom entier, coupé
      // au même endroit.
      if (partielle && jointe_par_ligne) partielle = !est_forme_reelle(entree, surface);
      if (!partielle) partielle = est_forme_emboitee(entree, ecrite);
      partielle_d_organisation = partielle;
      s.texte = substitut_d_organisation(entree, z, partielle ? o->racine : z.complet(), ecrite);
    } else {
      s.texte = std::get<Zozudanyme::Jeton>(z.valeur).etiquette;
    }
    // Une surface tout en minuscules (« courrier_nancy ») : le substitut
    // aussi, pour que le rendu la redonne telle quelle et non sous la forme
    // capitalisée d'une autre mention.
    if (!std::holds_alternative<Zozudanyme::Jeton>(z.valeur) && unicode::minuscules(ecrite) == ecrite &&
        unicode::majuscules(ecrite) != ecrite) {
      s.texte = unicode::minuscules(s.texte);
    }
    // Un mot mal écrit (seul un rapprochement sonore ou approché en laisse
    // passer) : une variante du substitut, pour que le rendu redonne la faute.
    if (!std::holds_alternative<Zozudanyme::Jeton>(z.valeur) &&
        (m.methode == MethodeAppariement::Phonetique || m.methode == MethodeAppariement::Approchee)) {
      if (auto variante = variante_d_orthographe(entree, ecrite, s.texte, formes_prises(), index_)) {
        s.texte = std::move(*variante);
      }
    }
    if (const auto* o = std::get_if<Zozudanyme::Organisation>(&z.valeur); o != nullptr && partielle_d_organisation) {
      s.texte = partie_distincte(entree, z, *o, ecrite, std::move(s.texte));
    } else if (o != nullptr) {
      s.texte = organisation_distincte(entree, z, *o, ecrite, std::move(s.texte));
    } else if (const auto* p = std::get_if<Zozudanyme::Personne>(&z.valeur)) {
      s.texte = personne_distincte(entree, *p, ecrite, std::move(s.texte));
    }
    s.code = entree.code;
    return {};
  }

  // Le substitut `t` de l'entrée est libre pour la surface normalisée
  // `reel` : aucune autre surface ne l'a reçu dans le dossier.
  static std::string cle_prise(const EntreeCorrespondance& entree, std::string_view t) {
    return entree.code + '\x1f' + gazetteer::normaliser_agressif(t);
  }
  bool libre(const EntreeCorrespondance& entree, std::string_view t, const std::string& reel) const {
    const auto it = etat_.parties_prises.find(cle_prise(entree, t));
    return it == etat_.parties_prises.end() || it->second == reel;
  }
  std::string prendre(const EntreeCorrespondance& entree, std::string t, const std::string& reel) {
    const auto [it, neuf] = etat_.parties_prises.try_emplace(cle_prise(entree, t), reel);
    if (neuf && etat_.en_cours.journal != nullptr) {
      etat_.en_cours.journal->noter([&etat = etat_, k = it->first] { etat.parties_prises.erase(k); });
    }
    return t;
  }

  // Parmi `ecrits`, dans leur ordre, le premier qui diffère de `texte`, est
  // libre pour `reel`, n'est pas une forme prise de la table (hors
  // `permise`, normalisée) et que le balayage ne signalerait pas : pris pour
  // `reel`. Sans rien de tel, `texte`.
  std::string premier_libre(const EntreeCorrespondance& entree, const std::string& reel, std::string texte,
                            std::vector<std::string> ecrits, std::string_view permise = {}) {
    const std::string normalise_texte = gazetteer::normaliser_agressif(texte);
    for (std::string& ecrit : ecrits) {
      const std::string normalise = gazetteer::normaliser_agressif(ecrit);
      if (normalise == normalise_texte || !libre(entree, ecrit, reel)) continue;
      if (normalise != permise && formes_prises().normalisees.contains(normalise)) continue;
      if (!index_.scanner_avec_hotes(ecrit).empty()) continue;
      return prendre(entree, std::move(ecrit), reel);
    }
    return texte;
  }

  // Le substitut d'une mention partielle d'organisation, à elle seule dans
  // le dossier : la racine du faux nom à la première surface qui la reçoit ;
  // à une autre surface, le suffixe, puis la racine avec un autre mot de
  // secteur (« Lorialis Conseil »), tant qu'aucun n'est à une autre surface,
  // à une autre identité de la table, ni signalé par le balayage. Sans rien
  // de libre, la racine.
  std::string partie_distincte(const EntreeCorrespondance& entree, const Zozudanyme& z,
                               const Zozudanyme::Organisation& o, std::string_view ecrite, std::string texte) {
    const std::string reel = gazetteer::normaliser_agressif(ecrite);
    if (reel.empty() || lettres_du_sigle(entree, ecrite)) return texte;
    if (libre(entree, texte, reel)) return prendre(entree, std::move(texte), reel);
    std::vector<std::string> candidats;
    const std::string_view suffixe = unicode::rogner(o.suffixe);
    const std::string_view racine = unicode::rogner(o.racine);
    if (!(suffixe.empty() ? racine : suffixe).empty()) candidats.emplace_back(suffixe.empty() ? racine : suffixe);
    for (std::string& v : variantes_d_organisation(o)) candidats.push_back(std::move(v));
    for (std::string& c : candidats) c = substitut_d_organisation(entree, z, c, ecrite);
    return premier_libre(entree, reel, std::move(texte), std::move(candidats), gazetteer::normaliser_agressif(o.racine));
  }

  // Le nom entier d'une organisation écrit de deux façons (« et Fils »,
  // « et Fille ») : la première garde le faux nom, une autre reçoit la
  // racine avec un autre mot de secteur, comme en partie_distincte.
  std::string organisation_distincte(const EntreeCorrespondance& entree, const Zozudanyme& z,
                                     const Zozudanyme::Organisation& o, std::string_view ecrite, std::string texte) {
    const std::string reel = gazetteer::normaliser_agressif(ecrite);
    if (reel.empty() || lettres_du_sigle(entree, ecrite)) return texte;
    if (libre(entree, texte, reel)) return prendre(entree, std::move(texte), reel);
    std::vector<std::string> candidats = variantes_d_organisation(o);
    for (std::string& c : candidats) c = substitut_d_organisation(entree, z, c, ecrite);
    return premier_libre(entree, reel, std::move(texte), std::move(candidats));
  }

  // Deux écritures d'une même personne (« Marie Martin » et « Marie
  // Lefort », deux formes de sa liste) ne reçoivent jamais le même
  // substitut, que le rendu redonnerait à la première : la première surface
  // garde le sien ; une autre reçoit une autre écriture réaliste du même
  // faux nom (particule, prénom ou nom composé), tant que ce n'est ni ce
  // qu'une autre surface a reçu, ni une forme prise de la table, ni ce que
  // le balayage signalerait. Sans rien de libre, le substitut tel quel.
  std::string personne_distincte(const EntreeCorrespondance& entree, const Zozudanyme::Personne& p,
                                 std::string_view ecrite, std::string texte) {
    const std::string reel = gazetteer::normaliser_agressif(ecrite);
    if (reel.empty()) return texte;
    if (libre(entree, texte, reel)) return prendre(entree, std::move(texte), reel);
    // L'écriture qui a pris le substitut diffère-t-elle de celle-ci dès son
    // premier mot ? Le prénom varie alors d'abord, sinon le nom.
    const std::string& autre = etat_.parties_prises.find(cle_prise(entree, texte))->second;
    const auto premier_mot = [](std::string_view n) { return n.substr(0, n.find(' ')); };
    const bool prenom_d_abord = premier_mot(autre) != premier_mot(reel);
    return premier_libre(entree, reel, texte,
                         variantes_de_personne(entree, p, texte, prenom_d_abord, etat_.pool.interdits));
  }

  const FormesPrises& formes_prises() {
    if (!etat_.formes_prises) {
      etat_.formes_prises = std::make_shared<const FormesPrises>(FormesPrises::depuis_table(table_));
      if (etat_.en_cours.journal != nullptr) {
        etat_.en_cours.journal->noter([&etat = etat_] { etat.formes_prises.reset(); });
      }
    }
    return *etat_.formes_prises;
  }

  std::string_view texte_;
  const PositionsOctets& positions_;
  const TableCorrespondance& table_;
  const scan::IndexScan& index_;
  EtatSubstitutionDossier& etat_;
  std::map<std::string, const EntreeCorrespondance*, std::less<>> par_code_;
};

// Entrées de l'index des noms : celles de la table, puis une par forme
// contestée, nommée « ?? » et son rang.
std::vector<gazetteer::EntreeGazetteer> entrees_index(const TableCorrespondance& table) {
  std::vector<gazetteer::EntreeGazetteer> entrees = gazetteer::gazetteer_depuis_table(table);
  for (std::size_t i = 0; i < table.formes_contestees.size(); ++i) {
    const auto& contestee = table.formes_contestees[i];
    CategorieCorrespondance categorie = CategorieCorrespondance::Personne;
    bool trouvee = false;
    for (const auto& code : contestee.codes) {
      for (const auto& e : table.entrees) {
        if (e.code == code) {
          categorie = e.categorie;
          trouvee = true;
          break;
        }
      }
      if (trouvee) break;
    }
    entrees.push_back({"??" + std::to_string(i), {contestee.forme}, {}, categorie});
  }
  return entrees;
}

Resultat<void> passer_barriere(const arbitre::ArbitreContextuel* juge) {
  if (juge == nullptr) return {};
  return arbitre::refuser_destination_non_declaree("mentions", *juge);
}

// Un hôte est remplacé quand l'opérateur l'a dit, ou d'office quand il est
// le nom d'une organisation de la table : l'inventaire ne le lui montre pas.
bool hote_a_remplacer(const DetectionMotif& d, std::string_view surface, const hotes::DecisionsHotes* decisions,
                      const TableCorrespondance& table, EtatSubstitutionDossier& etat) {
  if (d.nature != NatureMotif::Hote) return true;
  if (decisions != nullptr && decisions->est_a_remplacer(surface)) return true;
  if (decisions != nullptr && decisions->est_garde(surface)) return false;
  return organisation_de_l_hote(surface, table, etat).has_value();
}

// Segments triés par (début, fin).
std::vector<Portee> segments_tries(const std::vector<Frontiere>& frontieres) {
  std::vector<Portee> segments = frontieres;
  std::ranges::sort(segments, [](const Portee& a, const Portee& b) {
    return std::pair(a.debut, a.fin) < std::pair(b.debut, b.fin);
  });
  return segments;
}

Resultat<TexteZozudanymise> substituer(std::string_view texte, const std::vector<Frontiere>& frontieres,
                                       const TableCorrespondance& table, const gazetteer::Gazetteer& index_noms,
                                       const scan::IndexScan& index, std::string_view empreinte_table,
                                       const arbitre::ArbitreContextuel* juge,
                                       const hotes::DecisionsHotes* decisions, EtatSubstitutionDossier& etat,
                                       const RechercheDocument* recherche) {
  // 1. Refus préalables.
  if (auto barriere = passer_barriere(juge); !barriere) return echec(std::move(barriere.error()));
  if (table.mode == modele::ModeSubstituts::Codes) {
    if (auto etiquette = Zozudanyme::premiere_etiquette_dans(texte)) {
      return echec(Erreur::donnee_invalide(
          "le texte source porte déjà une étiquette de la grammaire des jetons (" + std::string(*etiquette) +
          ") : ré-ingestion probable d'un document déjà pseudonymisé — au retour elle serait rendue comme une "
          "identité que la source n'a jamais nommée ; retirer ces étiquettes de la source avant l'aller"));
    }
  }
  if (auto codes = valider_codes(table); !codes) return echec(std::move(codes.error()));
  if (auto meme = etat.verifier_empreinte(empreinte_table); !meme) return echec(std::move(meme.error()));

  // 2. Les positions d'octets ; l'index des noms est fait par l'appelant.
  const PositionsOctets positions(texte);

  // 3. Segments triés, disjoints.
  const std::vector<Portee> segments = segments_tries(frontieres);
  for (std::size_t k = 1; k < segments.size(); ++k) {
    const Portee& a = segments[k - 1];
    const Portee& b = segments[k];
    if (b.debut < a.fin) {
      return echec(Erreur::donnee_invalide("frontières de segments chevauchantes : [" + std::to_string(b.debut) + ", " + std::to_string(b.fin) +
          ") recouvre [" + std::to_string(a.debut) + ", " + std::to_string(a.fin) +
          ") — l'hôte doit fournir des segments disjoints"));
    }
  }

  // 4. Mentions et motifs de chaque segment ; ce que la recherche apprend
  // d'un segment sert aux suivants. Une recherche faite d'avance (sans
  // juge) ne sert que si elle a une zone par segment non vide.
  std::size_t non_vides = 0;
  for (const Portee& seg : segments) non_vides += seg.fin > seg.debut ? 1 : 0;
  const bool d_avance = recherche != nullptr && juge == nullptr && recherche->zones.size() == non_vides;
  gazetteer::MemoireMentions memoire_noms;
  TexteZozudanymise resultat;
  std::vector<Mention> mentions;
  std::vector<CibleMotif> motifs;
  std::size_t rang_zone = 0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Portee& seg = segments[i];
    if (seg.fin <= seg.debut) continue;
    ZoneCherchee ici;
    if (!d_avance) {
      if (juge != nullptr) {
        juge->declarer_avancement(i + 1, segments.size());
        if (auto barriere = passer_barriere(juge); !barriere) return echec(std::move(barriere.error()));
      }
      const std::string_view morceau = positions.tranche(seg.debut, seg.fin);
      if (juge == nullptr) {
        ici = chercher_zone(morceau, seg.debut, index_noms, &memoire_noms);
      } else {
        // Le juge tranche les mentions douteuses pendant la recherche, sur ce fil.
        for (Mention m : index_noms.chercher_mentions_interne(morceau, juge, &memoire_noms)) {
          m.debut += seg.debut;
          m.fin += seg.debut;
          ici.mentions.push_back(std::move(m));
        }
        ZoneCherchee motifs_seuls = chercher_zone(morceau, seg.debut, index_noms, nullptr);
        ici.motifs = std::move(motifs_seuls.motifs);
        ici.tronques = std::move(motifs_seuls.tronques);
      }
    }
    const ZoneCherchee& zone = d_avance ? recherche->zones[rang_zone] : ici;
    ++rang_zone;
    mentions.insert(mentions.end(), zone.mentions.begin(), zone.mentions.end());
    for (const DetectionMotif& d : zone.motifs) {
      if (!hote_a_remplacer(d, positions.tranche(d.debut, d.fin), decisions, table, etat)) continue;
      motifs.push_back({d, false});
    }
    resultat.candidats_tronques.insert(resultat.candidats_tronques.end(), zone.tronques.begin(), zone.tronques.end());
  }

  // Une mention qui ne tient qu'à des formes marquées douteuses (« ? ») reste
  // en clair : le balayage du texte sortant la montre à l'utilisateur, et
  // seule sa réponse la fait remplacer.
  std::erase_if(mentions, [](const Mention& m) { return m.douteuse; });

  // 5. et 6. Le texte entier : hôtes gardés, identifiants hors segment.
  const std::vector<DetectionMotif> entier = d_avance ? recherche->entier : regex_fr::detecter(texte).first;
  std::vector<Portee> gardes;
  for (const DetectionMotif& d : entier) {
    const std::string_view surface = positions.tranche(d.debut, d.fin);
    if (d.nature == NatureMotif::Hote && decisions != nullptr && decisions->est_garde(surface)) {
      gardes.push_back({d.debut, d.fin});
    }
    if (hote_a_remplacer(d, surface, decisions, table, etat) && !un_segment_contient(segments, d.debut, d.fin)) {
      resultat.motifs_a_cheval.push_back({d.debut, d.fin});
    }
  }
  const auto bornes_portee = [](const Portee& p) { return std::pair<std::uint64_t, std::uint64_t>(p.debut, p.fin); };
  if (!gardes.empty()) {
    std::erase_if(mentions, [&](const Mention& m) {
      return premier_chevauchant(gardes, bornes_portee, m.debut, m.fin).has_value();
    });
  }

  // 7. L'identifiant l'emporte sur la mention qui le chevauche.
  const auto bornes_motif = [](const CibleMotif& c) {
    return std::pair<std::uint64_t, std::uint64_t>(c.motif.debut, c.motif.fin);
  };
  std::vector<Cible> cibles;
  cibles.reserve(mentions.size() + motifs.size());
  for (Mention& m : mentions) {
    if (auto k = premier_chevauchant(motifs, bornes_motif, m.debut, m.fin)) {
      if (m.code.starts_with("??") || m.ambigu || !m.candidats.empty()) motifs[*k].ambigu = true;
      // Un nom qui déborde de l'identifiant (« Générale des Eaux de
      // Lyon@exemple.fr ») resterait en clair pour sa part hors de lui :
      // l'identifiant l'englobe.
      DetectionMotif& d = motifs[*k].motif;
      d.debut = std::min<std::size_t>(d.debut, m.debut);
      d.fin = std::max<std::size_t>(d.fin, m.fin);
      continue;
    }
    cibles.push_back({std::move(m)});
  }
  for (const CibleMotif& c : motifs) cibles.push_back({c});

  // 8. Par début, les mentions d'abord à égalité.
  std::ranges::stable_sort(cibles, {}, [](const Cible& c) { return c.debut(); });

  // 9. Les morceaux d'un même nom séparés par un blanc se rejoignent.
  std::vector<Cible> finales;
  finales.reserve(cibles.size());
  for (Cible& c : cibles) {
    auto* courante = std::get_if<Mention>(&c.valeur);
    Mention* derniere = finales.empty() ? nullptr : std::get_if<Mention>(&finales.back().valeur);
    if (courante != nullptr && derniere != nullptr && derniere->code == courante->code &&
        !courante->code.starts_with("??") && courante->debut >= derniere->fin &&
        (un_seul_jeton_significatif(gazetteer::normaliser_agressif(positions.tranche(derniere->debut, derniere->fin))) ||
         un_seul_jeton_significatif(gazetteer::normaliser_agressif(positions.tranche(courante->debut, courante->fin)))) &&
        un_segment_contient(segments, derniere->debut, courante->fin)) {
      bool par_ligne = false;
      if (ecart_joignable(positions.tranche(derniere->fin, courante->debut), par_ligne) &&
          (!par_ligne || morceaux_distincts(positions.tranche(derniere->debut, derniere->fin),
                                            positions.tranche(courante->debut, courante->fin)))) {
        fondre(*derniere, *courante);
        finales.back().jointe_par_ligne = finales.back().jointe_par_ligne || par_ligne;
        continue;
      }
    }
    finales.push_back(std::move(c));
  }

  // 10. et 11. Substituts et assemblage.
  Substituteur substituteur(texte, positions, table, index, etat);
  std::string sortie;
  sortie.reserve(texte.size() + texte.size() / 8);
  std::uint64_t curseur_source = 0;
  std::uint64_t curseur_zozuda = 0;
  std::size_t octet_source = 0;
  for (const Cible& cible : finales) {
    Remplacement r;
    if (const auto* m = std::get_if<Mention>(&cible.valeur)) {
      auto s = substituteur.mention(*m, cible.jointe_par_ligne);
      if (!s) return echec(std::move(s.error()));
      auto origine = modele::origine_de_mention(s->code, m->methode, m->regle);
      if (!origine) return echec(std::move(origine.error()));
      r.code = std::move(s->code);
      r.substitut = std::move(s->texte);
      r.ambigu = m->ambigu || s->tire;
      r.non_resolu = s->tire;
      r.origine = *origine;
    } else {
      const auto& motif = std::get<CibleMotif>(cible.valeur);
      auto s = substituteur.motif(motif);
      if (!s) return echec(std::move(s.error()));
      r.code = std::move(s->code);
      r.substitut = std::move(s->texte);
      r.ambigu = motif.ambigu;
      r.origine = modele::OrigineRemplacement::motif();
    }
    const std::uint64_t debut = cible.debut();
    const std::uint64_t fin = cible.fin();
    if (debut < curseur_source) {
      return echec(Erreur::donnee_invalide("cibles de remplacement chevauchantes : la cible [" + std::to_string(debut) + ", " +
          std::to_string(fin) + ") commence avant la fin de la précédente (" + std::to_string(curseur_source) +
          ") — entrée invalide"));
    }
    const std::size_t octet_debut = positions.octet(debut);
    sortie.append(texte.substr(octet_source, octet_debut - octet_source));
    sortie += r.substitut;
    r.ordre = resultat.remplacements.size();
    r.debut_source = debut;
    r.fin_source = fin;
    r.debut_zozuda = curseur_zozuda + (debut - curseur_source);
    r.fin_zozuda = r.debut_zozuda + unicode::nombre_scalaires(r.substitut);
    curseur_source = fin;
    curseur_zozuda = r.fin_zozuda;
    octet_source = std::max(octet_debut, positions.octet(fin));
    resultat.nb_ambigus += r.ambigu ? 1 : 0;
    resultat.nb_non_resolus += r.non_resolu ? 1 : 0;
    resultat.remplacements.push_back(std::move(r));
  }
  sortie.append(texte.substr(std::min(octet_source, texte.size())));
  resultat.empreinte = ingestion::empreinte_sha256(sortie);
  resultat.texte = std::move(sortie);
  return resultat;
}

}  // namespace

DerivesDeTable DerivesDeTable::depuis(const TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils,
                                      const std::set<std::string>& brides) {
  return DerivesDeTable{gazetteer::Gazetteer::avec_seuils_et_brides(entrees_index(table), seuils, brides),
                        scan::IndexScan::depuis_table(table), table.empreinte_pour_validation(), seuils, brides};
}

std::vector<Frontiere> zones_a_chercher(const std::vector<Frontiere>& frontieres) {
  std::vector<Frontiere> zones = segments_tries(frontieres);
  std::erase_if(zones, [](const Frontiere& z) { return z.fin <= z.debut; });
  return zones;
}

ZoneCherchee chercher_zone(std::string_view morceau, std::uint64_t debut, const gazetteer::Gazetteer& noms,
                           gazetteer::MemoireMentions* memoire) {
  ZoneCherchee zone;
  if (memoire != nullptr) {
    zone.mentions = noms.chercher_mentions_interne(morceau, nullptr, memoire);
    for (Mention& m : zone.mentions) {
      m.debut += debut;
      m.fin += debut;
    }
  }
  auto [detectes, tronques] = regex_fr::detecter(morceau);
  zone.motifs = std::move(detectes);
  for (DetectionMotif& d : zone.motifs) {
    d.debut += debut;
    d.fin += debut;
  }
  for (const auto& t : tronques) zone.tronques.push_back({debut + t.debut, debut + t.fin});
  return zone;
}

namespace {

// L'état n'avance que si le document aboutit : un échec ne consomme ni
// étiquette ni substitut. Ce que le document ajoute à l'état est noté au
// journal et défait s'il échoue (ou lève), au lieu d'une copie de l'état
// par document.
// Sous le journal d'un appelant (un lot qui peut encore défaire le
// document), ce qui a abouti y est versé.
template <typename Substituer>
Resultat<TexteZozudanymise> substituer_sous_journal(EtatSubstitutionDossier& etat, Substituer&& faire) {
  JournalEtat journal;
  struct Fin {
    EtatSubstitutionDossier& etat;
    JournalEtat& journal;
    JournalEtat* exterieur;
    bool abouti = false;
    ~Fin() {
      etat.en_cours.journal = exterieur;
      if (!abouti) {
        journal.annuler();
      } else if (exterieur != nullptr) {
        journal.verser_dans(*exterieur);
      }
    }
  } fin{etat, journal, etat.en_cours.journal};
  etat.en_cours.journal = &journal;
  Resultat<TexteZozudanymise> resultat = faire(etat);
  fin.abouti = resultat.has_value();
  return resultat;
}

}  // namespace

Resultat<TexteZozudanymise> pseudonymiser_avec_derives(std::string_view texte,
                                                      const std::vector<Frontiere>& frontieres,
                                                      const TableCorrespondance& table, const DerivesDeTable& derives,
                                                      const arbitre::ArbitreContextuel* arbitre,
                                                      const hotes::DecisionsHotes* decisions_hotes,
                                                      EtatSubstitutionDossier& etat,
                                                      const RechercheDocument* recherche) {
  return substituer_sous_journal(etat, [&](EtatSubstitutionDossier& travail) {
    return substituer(texte, frontieres, table, derives.noms, derives.index, derives.empreinte, arbitre,
                      decisions_hotes, travail, recherche);
  });
}

Resultat<TexteZozudanymise> pseudonymiser_avec_frontieres_arbitrees(
    std::string_view texte, const std::vector<Frontiere>& frontieres, const TableCorrespondance& table,
    const gazetteer::SeuilsGazetteer& seuils, const scan::IndexScan& index, const std::set<std::string>& brides,
    const arbitre::ArbitreContextuel* arbitre, const hotes::DecisionsHotes* decisions_hotes,
    EtatSubstitutionDossier& etat) {
  return substituer_sous_journal(etat, [&](EtatSubstitutionDossier& travail) {
    return substituer(texte, frontieres, table,
                      gazetteer::Gazetteer::avec_seuils_et_brides(entrees_index(table), seuils, brides), index,
                      table.empreinte_pour_validation(), arbitre, decisions_hotes, travail, nullptr);
  });
}

Resultat<TexteZozudanymise> pseudonymiser_avec_frontieres_arbitrees(
    std::string_view texte, const std::vector<Frontiere>& frontieres, const TableCorrespondance& table,
    const gazetteer::SeuilsGazetteer& seuils, const scan::IndexScan& index, const std::set<std::string>& brides,
    const arbitre::ArbitreContextuel* arbitre, const hotes::DecisionsHotes* decisions_hotes) {
  EtatSubstitutionDossier etat = EtatSubstitutionDossier::nouveau(table);
  return substituer(texte, frontieres, table,
                    gazetteer::Gazetteer::avec_seuils_et_brides(entrees_index(table), seuils, brides), index,
                    table.empreinte_pour_validation(), arbitre, decisions_hotes, etat, nullptr);
}

// --- Carte des positions ----------------------------------------------------

CarteOffsets CarteOffsets::nouvelle(std::vector<Remplacement> remplacements) {
  CarteOffsets carte;
  carte.remplacements_ = std::move(remplacements);
  std::ranges::stable_sort(carte.remplacements_, {}, &Remplacement::debut_source);
  return carte;
}

std::pair<std::uint64_t, std::uint64_t> CarteOffsets::vers_zozuda(std::uint64_t debut, std::uint64_t fin) const {
  const auto& R = remplacements_;
  // Triés et disjoints : débuts et fins croissent ensemble.
  std::uint64_t a = debut;
  {
    auto apres = std::upper_bound(R.begin(), R.end(), debut,
                                  [](std::uint64_t x, const Remplacement& r) { return x < r.debut_source; });
    if (apres != R.begin() && debut < std::prev(apres)->fin_source) {
      a = std::prev(apres)->debut_zozuda;
    } else {
      auto p = std::partition_point(R.begin(), R.end(), [&](const Remplacement& r) { return r.fin_source <= debut; });
      if (p != R.begin()) {
        const auto& P = *std::prev(p);
        a = debut + P.fin_zozuda - P.fin_source;
      }
    }
  }
  std::uint64_t b = fin;
  {
    auto apres = std::partition_point(R.begin(), R.end(), [&](const Remplacement& r) { return r.debut_source < fin; });
    if (apres != R.begin() && fin <= std::prev(apres)->fin_source) {
      b = std::prev(apres)->fin_zozuda;
    } else {
      auto p = std::partition_point(R.begin(), R.end(), [&](const Remplacement& r) { return r.fin_source < fin; });
      if (p != R.begin()) {
        const auto& P = *std::prev(p);
        b = fin + P.fin_zozuda - P.fin_source;
      }
    }
  }
  return {a, b};
}

}  // namespace pseudonymisation::remplacement
