#include "depseudonymisation/rendu.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "depseudonymisation/approche.hpp"
#include "depseudonymisation/arbre.hpp"
#include "depseudonymisation/texte.hpp"
#include "enveloppe/livrable.hpp"
#include "gazetteer/index.hpp"
#include "gazetteer/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::depseudonymisation {

namespace {

constexpr std::int32_t kSansPaire = -1;

bool debut_de_mot(const std::u32string& t, std::size_t i) { return i == 0 || !est_alphanumerique(t[i - 1]); }
bool ferme(const std::u32string& t, std::size_t e) { return e >= t.size() || !est_alphanumerique(t[e]); }

std::size_t longueur_utf8(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Le texte lu caractère par caractère ; ce qui reste tel quel est recopié
// par tranches d'octets plutôt que réencodé.
class Lecture {
 public:
  explicit Lecture(std::string_view texte) {
    if (!unicode::est_utf8_valide(texte)) {
      // Un octet mal formé est un U+FFFD, comme dans le tableau des caractères.
      propre_ = unicode::encoder(unicode::decoder_valide(texte));
      texte = propre_;
    }
    texte_ = texte;
    t = unicode::decoder_valide(texte);
    sortie.reserve(texte.size());
  }
  Lecture(const Lecture&) = delete;  // texte_ peut viser propre_
  Lecture& operator=(const Lecture&) = delete;

  // Le caractère courant reste tel quel.
  void garder() {
    octet_ += longueur_utf8(t[i++]);
    ++sortis_;
  }
  // Les caractères jusqu'à `fin` restent tels quels.
  void garder_jusqua(std::size_t fin) {
    while (i < fin) garder();
  }
  // Les caractères jusqu'à `fin` deviennent `par`.
  void remplacer_jusqua(std::size_t fin, std::string_view par) {
    sortie.append(texte_, attente_, octet_ - attente_);
    sortie += par;
    const std::size_t avant = sortis_;
    garder_jusqua(fin);
    sortis_ = avant + unicode::decoder_valide(par).size();
    attente_ = octet_;
  }
  // Les caractères déjà écrits dans la sortie.
  std::size_t sortis() const { return sortis_; }
  std::string finir() {
    sortie.append(texte_, attente_, octet_ - attente_);
    return std::move(sortie);
  }

  std::u32string t;
  std::size_t i = 0;
  std::string sortie;

 private:
  std::string propre_;
  std::string_view texte_;
  std::size_t octet_ = 0;    // octet du caractère i
  std::size_t attente_ = 0;  // début de ce qui reste à recopier
  std::size_t sortis_ = 0;
};

// Un mot seul, capitale en tête.
bool mot_capitalise(std::u32string_view s) {
  if (s.empty() || !est_capitale(s.front())) return false;
  return std::none_of(s.begin(), s.end(), est_blanc);
}

// Pour chaque caractère hors blanc : le jeton (suite sans blanc) qui le
// contient porte-t-il un « @ » ? Un bit par caractère : la marque suit la
// taille du texte.
using DrapeauxArobase = std::vector<bool>;

DrapeauxArobase jetons_a_arobase(const std::u32string& t) {
  DrapeauxArobase drapeaux(t.size(), false);
  std::size_t i = 0;
  while (i < t.size()) {
    if (est_blanc(t[i])) {
      ++i;
      continue;
    }
    const std::size_t debut = i;
    bool arobase = false;
    while (i < t.size() && !est_blanc(t[i])) arobase |= t[i++] == U'@';
    if (arobase) std::fill(drapeaux.begin() + static_cast<std::ptrdiff_t>(debut),
                           drapeaux.begin() + static_cast<std::ptrdiff_t>(i), true);
  }
  return drapeaux;
}

// Un identifiant replié sur deux lignes garde son repli dans le substitut
// (« 000 834 140⏎24881 ») ; la copie revenue peut l'avoir changé (une copie
// Word relue met une ligne blanche entre ses paragraphes, un PDF recoupe ses
// lignes). Dans la clé, chaque suite de blancs qui passe la ligne devient ce
// symbole, qui s'apparie à toute suite de blancs du texte.
constexpr char32_t kRepli = U'\uE00F';

bool passe_la_ligne(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\u2028' || c == U'\u2029'; }

// Clé repliée d'un substitut, et le nombre de ses replis. Dans un
// identifiant direct, tout blanc compte pour un repli : un PDF recoupe ses
// lignes où il veut, au milieu d'un IBAN aussi.
std::pair<std::u32string, std::size_t> cle_de_paire(std::u32string_view brut, bool tous_les_blancs) {
  std::u32string cle;
  std::size_t replis = 0;
  for (std::size_t i = 0; i < brut.size();) {
    if (!est_blanc(brut[i])) {
      cle.push_back(replier_char(brut[i++]));
      continue;
    }
    std::size_t j = i;
    bool repli = false;
    while (j < brut.size() && est_blanc(brut[j])) repli |= passe_la_ligne(brut[j++]);
    if (repli || tous_les_blancs) {
      cle.push_back(kRepli);
      ++replis;
    } else {
      for (std::size_t k = i; k < j; ++k) cle.push_back(replier_char(brut[k]));
    }
    i = j;
  }
  return {std::move(cle), replis};
}

// Le réel à écrire : ses replis prennent les blancs que la copie porte à
// leur place, pour qu'une copie revenue telle quelle redonne sa source.
std::string reel_dans_la_mise_en_page(std::string_view reel, std::size_t replis_du_substitut, bool tous_les_blancs,
                                      const std::vector<std::u32string_view>& blancs_du_texte) {
  if (blancs_du_texte.empty()) return std::string(reel);
  const std::u32string r = unicode::decoder_valide(reel);
  std::u32string sortie;
  std::size_t rang = 0;
  std::vector<std::pair<std::size_t, std::size_t>> replis;
  for (std::size_t i = 0; i < r.size();) {
    if (!est_blanc(r[i])) { ++i; continue; }
    std::size_t j = i;
    bool repli = false;
    while (j < r.size() && est_blanc(r[j])) repli |= passe_la_ligne(r[j++]);
    if (repli || tous_les_blancs) replis.emplace_back(i, j);
    i = j;
  }
  if (replis.size() != replis_du_substitut || replis.size() != blancs_du_texte.size()) return std::string(reel);
  std::size_t curseur = 0;
  for (const auto& [debut, fin] : replis) {
    sortie.append(r, curseur, debut - curseur);
    sortie += blancs_du_texte[rang++];
    curseur = fin;
  }
  sortie.append(r, curseur);
  return unicode::encoder(sortie);
}

bool est_trait_d_union(char32_t c) { return c == U'-' || c == U'\u2010' || c == U'\u2011'; }

// Du texte pour le rapport, sur une ligne : chaque suite de blancs une
// espace, un caractère de contrôle ou de direction écrit « <U+202E> ».
void ajouter_sur_une_ligne(std::string& sortie, std::u32string_view morceau) {
  for (std::size_t k = 0; k < morceau.size(); ++k) {
    const char32_t c = morceau[k];
    if (est_blanc(c)) {
      if (k == 0 || !est_blanc(morceau[k - 1])) sortie.push_back(' ');
      continue;
    }
    // Contrôles, marques de direction et de format.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x61C || (c >= 0x200B && c <= 0x200F) ||
        (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
      sortie += code;
      continue;
    }
    unicode::ajouter_utf8(sortie, c);
  }
}

// Le passage [debut, fin) de t, pour le rapport.
PassageSignale passage_de(const std::u32string& t, std::size_t debut, std::size_t fin, MotifPassage motif,
                          std::string rendu = {}) {
  // Quelques mots de chaque côté, coupés entre deux mots.
  constexpr std::size_t kAutour = 40;
  std::size_t avant = debut > kAutour ? debut - kAutour : 0;
  if (avant > 0) {
    while (avant < debut && !est_blanc(t[avant - 1])) ++avant;
  }
  std::size_t apres = std::min(t.size(), fin + kAutour);
  if (apres < t.size()) {
    while (apres > fin && !est_blanc(t[apres])) --apres;
  }
  const std::u32string_view vue(t);
  std::string passage;
  ajouter_sur_une_ligne(passage, vue.substr(debut, fin - debut));
  std::string contexte;
  contexte.reserve(apres - avant + 8);
  if (avant > 0) contexte += "…";
  ajouter_sur_une_ligne(contexte, vue.substr(avant, apres - avant));
  if (apres < t.size()) contexte += "…";
  return {std::move(passage), std::move(contexte), motif, std::move(rendu)};
}

MotifPassage motif_de(const Cible& cible) {
  if (std::holds_alternative<Cible::CodeTable>(cible.valeur)) return MotifPassage::code_table;
  if (std::holds_alternative<Cible::Collision>(cible.valeur)) return MotifPassage::ambigu;
  if (std::holds_alternative<Cible::SansForme>(cible.valeur)) return MotifPassage::sans_forme;
  return MotifPassage::code_duplique;
}

// Après les blancs qui suivent `fin`, une capitale : un nom de plusieurs
// mots peut commencer avant.
bool suivi_d_une_capitale(const std::u32string& t, std::size_t fin) {
  std::size_t q = fin;
  while (q < t.size() && est_blanc(t[q])) ++q;
  return q > fin && q < t.size() && est_capitale(t[q]);
}

// Le mot qui finit juste avant `fin` (lettres, chiffres), replié, et son début.
std::pair<std::u32string, std::size_t> mot_avant(const std::u32string& t, std::size_t fin) {
  std::size_t debut = fin;
  while (debut > 0 && est_alphanumerique(t[debut - 1])) --debut;
  std::u32string mot;
  for (std::size_t k = debut; k < fin; ++k) mot.push_back(replier_char(t[k]));
  return {std::move(mot), debut};
}

}  // namespace

bool hors_mention(const std::u32string& t, std::size_t i, std::size_t fin) {
  static const std::u32string_view kLieux[] = {U"rue",    U"place",  U"avenue", U"boulevard", U"allée", U"impasse",
                                                U"quai",   U"chemin", U"square", U"cours",     U"saint", U"sainte",
                                                U"lac",    U"mont",   U"île",    U"pont",      U"port",  U"bois"};
  static const std::u32string_view kLiens[] = {U"de", U"du", U"des", U"la", U"le", U"d", U"l"};
  if ((i > 0 && est_trait_d_union(t[i - 1])) || (fin < t.size() && est_trait_d_union(t[fin]))) return true;
  std::size_t pos = i;
  // Deux mots de liaison au plus (« lac de Côme », « place de la Nation »).
  for (int liens = 0; liens <= 2; ++liens) {
    std::size_t avant = pos;
    while (avant > 0 && (est_blanc(t[avant - 1]) || t[avant - 1] == U'\'' || t[avant - 1] == U'\u2019')) --avant;
    if (avant == pos || avant == 0) return false;
    auto [mot, debut] = mot_avant(t, avant);
    if (mot.empty()) return false;
    if (std::ranges::find(kLieux, std::u32string_view(mot)) != std::end(kLieux)) return true;
    if (std::ranges::find(kLiens, std::u32string_view(mot)) == std::end(kLiens)) return false;
    pos = debut;
  }
  return false;
}

std::string dans_la_forme_du_texte(std::string_view forme, std::u32string_view ecrit) {
  if (unicode::en_capitales(ecrit)) return unicode::majuscules(forme);
  return std::string(forme);
}

std::size_t fin_d_initiales(const std::u32string& t, std::size_t i, bool apres_nom) {
  std::size_t k = i;
  std::size_t lettres = 0;
  while (k + 1 < t.size() && unicode::est_lettre(t[k]) && t[k + 1] == U'.') {
    ++lettres;
    k += 2;
    if (k + 1 < t.size() && t[k] == U'-' && unicode::est_lettre(t[k + 1])) ++k;
  }
  const bool fin_permise =
      k >= t.size() || est_blanc(t[k]) || (apres_nom && !est_alphanumerique(t[k]) && !est_trait_d_union(t[k]));
  if (lettres == 0 || !fin_permise) return i;
  // « M. » seul est « Monsieur », jamais une initiale.
  if (lettres == 1 && t[i] == U'M') return i;
  return k;
}

std::u32string lettres_d_initiales(std::u32string_view initiales) {
  std::u32string lettres;
  for (const char32_t c : initiales) {
    if (unicode::est_lettre(c)) lettres.push_back(replier_char(c));
  }
  return lettres;
}

std::string initiales_de(std::string_view prenom, std::u32string_view modele_ecrit) {
  const bool trait = modele_ecrit.find(U'-') != std::u32string_view::npos;
  std::u32string sortie;
  bool debut = true;
  for (const char32_t c : unicode::decoder_valide(prenom)) {
    if (c == U'-' || est_blanc(c)) {
      debut = true;
      continue;
    }
    if (!debut) continue;
    debut = false;
    if (!sortie.empty() && trait) sortie.push_back(U'-');
    sortie += unicode::decoder_valide(unicode::majuscules(unicode::encoder(std::u32string(1, c))));
    sortie.push_back(U'.');
  }
  return unicode::encoder(sortie);
}

FormesDesIdentites::FormesDesIdentites(std::span<const modele::EntreeCorrespondance> entrees) {
  // Les entrées liées par un alias forment une identité : groupes par
  // union des liens.
  std::vector<std::size_t> parent;
  const auto racine = [&](std::size_t g) {
    while (parent[g] != g) g = parent[g] = parent[parent[g]];
    return g;
  };
  const auto groupe = [&](const std::string& code) {
    const auto [it, neuf] = groupe_par_code_.try_emplace(code, parent.size());
    if (neuf) parent.push_back(parent.size());
    return it->second;
  };
  for (const auto& e : entrees) {
    const std::size_t g = groupe(e.code);
    if (e.alias_de) parent[racine(groupe(*e.alias_de))] = racine(g);
  }
  for (auto& [code, g] : groupe_par_code_) g = racine(g);
  for (const auto& e : entrees) {
    const std::size_t g = groupe_par_code_.find(e.code)->second;
    for (const std::string& forme : e.formes_reelles) {
      for (const std::string& cle : gazetteer::normalisations_indexables(forme)) {
        const std::vector<std::string> mots = gazetteer::mots_de_cle(cle);
        auto [soudure, sans] = gazetteer::soudures_des_mots(mots);
        cles_.emplace(g, soudure);
        cles_.emplace(g, sans);
        if (e.categorie == modele::CategorieCorrespondance::Personne) {
          for (const std::string& mot : mots) {
            if (!gazetteer::est_particule_nominale(mot)) cles_.emplace(g, mot);
          }
        }
        cles_.emplace(g, cle);
      }
    }
  }
}

bool FormesDesIdentites::est_forme_de(std::string_view code, std::string_view reel) const {
  const auto it = groupe_par_code_.find(code);
  if (it == groupe_par_code_.end()) return false;
  std::string cle = gazetteer::normaliser_agressif(reel);
  if (cles_.contains(std::pair<std::size_t, std::string>(it->second, cle))) return true;
  std::erase(cle, ' ');
  return cles_.contains(std::pair<std::size_t, std::string>(it->second, std::move(cle)));
}

bool FormesDesIdentites::meme_identite(std::string_view a, std::string_view b) const {
  const auto ga = groupe_par_code_.find(a);
  const auto gb = groupe_par_code_.find(b);
  return ga != groupe_par_code_.end() && gb != groupe_par_code_.end() && ga->second == gb->second;
}

// Une paire et ce qu'en tire l'arbre : clé repliée, replis, capitale, forme.
struct PairePreparee {
  const PaireReversible* paire;
  std::u32string cle;
  std::size_t replis;
  bool capitale;
  bool forme;              // son réel est une forme de son identité
  std::u32string lettres;  // le substitut sans ses blancs, casse gardée
};

namespace {

std::u32string sans_blancs(std::u32string_view s) {
  std::u32string lettres;
  lettres.reserve(s.size());
  for (const char32_t c : s) {
    if (!est_blanc(c)) lettres.push_back(c);
  }
  return lettres;
}

std::optional<PairePreparee> preparer_paire(const PaireReversible& p, const FormesDesIdentites* formes) {
  if (p.substitut.empty() || p.substitut == p.reel) return std::nullopt;
  const std::u32string brut = unicode::decoder_valide(p.substitut);
  auto [cle, replis] = cle_de_paire(brut, est_code_d_identifiant(p.code));
  // Un nom seul ; un identifiant direct écrit d'un seul tenant (IBAN
  // sans espaces) garde la casse libre.
  const bool capitale = mot_capitalise(brut) && !est_code_d_identifiant(p.code);
  const bool forme = formes != nullptr && formes->est_forme_de(p.code, p.reel);
  return PairePreparee{&p, std::move(cle), replis, capitale, forme, sans_blancs(brut)};
}

}  // namespace

// L'arbre des substituts repliés et, par clé, la paire retenue.
struct ArbreDesPaires {
  struct Retenue {
    const PaireReversible* paire;
    bool exige_capitale;
    std::size_t replis;    // ceux de la clé, les mêmes pour chaque paire de la clé
    bool forme;            // son réel est une forme de son identité
    bool plusieurs_reels;  // d'autres paires du même substitut portent un autre réel
    bool du_document;      // donnée par le document même de la copie
    std::u32string lettres;  // celles du substitut de `paire`
    // Les autres écritures du substitut (« MARTIN » à côté de « Martin »)
    // qui tiennent lieu d'un autre réel de la même identité : une copie qui
    // porte l'une d'elles telle quelle rend son réel à elle.
    std::vector<std::pair<std::u32string, const PaireReversible*>> ecritures;

    const PaireReversible* pour(std::u32string_view lettres_du_texte) const {
      if (ecritures.empty() || lettres_du_texte == lettres) return paire;
      for (const auto& [l, p] : ecritures) {
        if (l == lettres_du_texte) return p;
      }
      return paire;
    }
    bool ambigue = false;  // une autre paire de même rang porte une autre valeur
  };
  ArbreReplie arbre;
  std::vector<std::int32_t> terminal = std::vector<std::int32_t>(1, kSansPaire);
  std::vector<Retenue> retenues;

  void ajouter(const PairePreparee& q, bool du_document = false) {
    const PaireReversible& p = *q.paire;
    const std::uint32_t noeud = arbre.inserer(ArbreReplie::kRacine, q.cle);
    if (terminal.size() < arbre.nombre_de_noeuds()) terminal.resize(arbre.nombre_de_noeuds(), kSansPaire);
    if (terminal[noeud] == kSansPaire) {
      terminal[noeud] = static_cast<std::int32_t>(retenues.size());
      retenues.push_back({&p, q.capitale, q.replis, q.forme, false, du_document, q.lettres, {}});
      return;
    }
    Retenue& r = retenues[static_cast<std::size_t>(terminal[noeud])];
    // Un substitut écrit sans capitale sous la même clé : la minuscule est
    // aussi une écriture de la copie.
    if (!q.capitale) r.exige_capitale = false;
    if (p.reel == r.paire->reel) return;
    // Ce que le document de la copie a remplacé sous ce substitut l'emporte
    // sur ce que d'autres documents du dossier ont remplacé sous le même :
    // c'est ce texte-là qui était à cette place.
    if (r.du_document && !du_document) return;
    // Deux valeurs (deux personnes, deux numéros) : rien ne dit laquelle
    // était à cette place.
    if (!remplacement::meme_valeur_reelle(*r.paire, p)) {
      r.ambigue = true;
      return;
    }
    r.plusieurs_reels = true;
    // Une autre écriture du substitut pour une autre forme de la même
    // identité (« MARTIN » pour « DURAND », « Martin » pour « Durand »).
    const bool autre_ecriture = p.code == r.paire->code && q.lettres != r.lettres &&
                                std::ranges::none_of(r.ecritures, [&](const auto& e) { return e.first == q.lettres; });
    // Une forme de l'identité plutôt qu'un rapprochement approché.
    if (!r.forme && q.forme) {
      if (autre_ecriture) r.ecritures.emplace_back(std::move(r.lettres), r.paire);
      r.paire = &p;
      r.forme = true;
      r.lettres = q.lettres;
    } else if (autre_ecriture) {
      r.ecritures.emplace_back(q.lettres, &p);
    }
  }
};

namespace {

// La plus longue surface de la carte qui commence au début de mot i (hors
// jeton à « @ », capitale exigée respectée).
struct Trouvee {
  const SurfaceCible* retenue = nullptr;
  std::size_t indice = 0;
  std::size_t fin = 0;
  // Le texte poursuit une surface plus longue dans le mot suivant, sans la
  // finir (« Barnabé Marchetxyz ») : la fin de ce mot ; 0 sinon.
  std::size_t fin_partielle = 0;
};
// `texte_neuf` faux : la copie d'un document connu, dont les paires disent
// déjà où étaient les sigles ; le faux sigle de la table n'y est pas pris
// (un sigle de sa source peut l'écrire).
Trouvee surface_a(const std::u32string& t, std::size_t i, const CarteInverse& carte, const ArbreDesIdentites& a,
                  const DrapeauxArobase& arobase_du_jeton, bool texte_neuf = true);
std::size_t initiales_apres_le_nom(const std::u32string& t, const SurfaceCible& nom, std::size_t fin, std::string* ecrit);

// La table, pour qu'une paire du dossier lui laisse ses surfaces plus
// longues et celles qu'elle sait ambiguës ; un mot seul pris dans un composé
// ou après un mot de lieu n'est alors rendu par aucune paire du dossier.
struct TableDuRendu {
  const CarteInverse& carte;
  const ArbreDesIdentites& arbre;
  const SurfacesApprochees* approchees = nullptr;
  const FormesDesIdentites* formes = nullptr;
  bool texte_neuf = true;
};

// Des initiales en i, puis un faux nom de famille dont elles sont celles du
// faux prénom : la fin du nom ; i sinon.
std::size_t fin_d_initiales_et_nom(const std::u32string& t, std::size_t i, const TableDuRendu& table,
                                   const DrapeauxArobase& arobase_du_jeton) {
  const std::size_t fin_initiales = fin_d_initiales(t, i);
  if (fin_initiales == i) return i;
  std::size_t j = fin_initiales;
  while (j < t.size() && est_blanc(t[j])) ++j;
  if (j == fin_initiales || j >= t.size()) return i;
  const Trouvee nom = surface_a(t, j, table.carte, table.arbre, arobase_du_jeton, table.texte_neuf);
  if (nom.retenue == nullptr || nom.retenue->initiales_fausses.empty() ||
      !std::holds_alternative<Cible::Forme>(nom.retenue->cible.valeur) ||
      lettres_d_initiales(std::u32string_view(t).substr(i, fin_initiales - i)) != nom.retenue->initiales_fausses) {
    return i;
  }
  return nom.fin;
}

TexteApresPaires appliquer_arbre(std::string_view texte, const ArbreDesPaires& a,
                                 const TableDuRendu* table = nullptr) {
  const ArbreReplie& arbre = a.arbre;
  const std::vector<std::int32_t>& terminal = a.terminal;
  const std::vector<ArbreDesPaires::Retenue>& retenues = a.retenues;
  Lecture l(texte);
  const std::u32string& t = l.t;
  std::vector<std::uint64_t> comptes(retenues.size(), 0);
  std::map<std::string, std::uint64_t> autres_ecritures;
  std::uint64_t autres_a_plusieurs_reels = 0;
  struct Etat {
    std::uint32_t noeud;
    std::size_t pos;
    std::size_t profondeur;
    std::vector<std::u32string_view> blancs;
  };
  std::vector<Etat> pile;
  std::vector<std::pair<std::size_t, std::size_t>> laissees;
  std::vector<std::pair<std::size_t, std::size_t>> partielles;
  const DrapeauxArobase arobase_du_jeton = table != nullptr ? jetons_a_arobase(t) : DrapeauxArobase();
  while (l.i < t.size()) {
    const std::size_t i = l.i;
    if (!retenues.empty() && debut_de_mot(t, i)) {
      const bool capitale = est_capitale(t[i]);
      // À un blanc, la clé peut poursuivre par un repli ou par ce blanc
      // même : les deux chemins sont suivis. Un nœud n'est atteint que par
      // un chemin, la marche reste bornée par l'arbre. La clé la plus longue
      // l'emporte, à égalité la première donnée.
      std::int32_t meilleure = kSansPaire;
      std::size_t fin = i;
      std::size_t profondeur_meilleure = 0;
      std::vector<std::u32string_view> blancs;
      pile.clear();
      pile.push_back({ArbreReplie::kRacine, i, 0, {}});
      while (!pile.empty()) {
        Etat e = std::move(pile.back());
        pile.pop_back();
        if (e.noeud != ArbreReplie::kRacine) {
          const std::int32_t r = terminal[e.noeud];
          if (r != kSansPaire && ferme(t, e.pos) && (capitale || !retenues[static_cast<std::size_t>(r)].exige_capitale) &&
              (meilleure == kSansPaire || e.profondeur > profondeur_meilleure ||
               (e.profondeur == profondeur_meilleure && r < meilleure))) {
            meilleure = r;
            fin = e.pos;
            profondeur_meilleure = e.profondeur;
            blancs = e.blancs;
          }
        }
        if (e.pos >= t.size() || t[e.pos] == kRepli) continue;
        if (est_blanc(t[e.pos])) {
          if (const std::uint32_t par_repli = arbre.enfant(e.noeud, kRepli); par_repli != ArbreReplie::kAucun) {
            std::size_t apres = e.pos;
            while (apres < t.size() && est_blanc(t[apres])) ++apres;
            Etat suite{par_repli, apres, e.profondeur + 1, e.blancs};
            suite.blancs.push_back(std::u32string_view(t).substr(e.pos, apres - e.pos));
            pile.push_back(std::move(suite));
          }
        }
        if (const std::uint32_t suivant = arbre.enfant(e.noeud, replier_char(t[e.pos])); suivant != ArbreReplie::kAucun) {
          pile.push_back({suivant, e.pos + 1, e.profondeur + 1, std::move(e.blancs)});
        }
      }
      // Dans un texte neuf, des initiales du faux prénom qu'aucune paire ne
      // prend, devant un faux nom de famille : la passe des identités rend
      // les deux ensemble.
      if (meilleure == kSansPaire && table != nullptr && table->texte_neuf) {
        if (const std::size_t fin_nom = fin_d_initiales_et_nom(t, i, *table, arobase_du_jeton); fin_nom > i) {
          l.garder_jusqua(fin_nom);
          continue;
        }
      }
      if (meilleure != kSansPaire) {
        const ArbreDesPaires::Retenue& retenue = retenues[static_cast<std::size_t>(meilleure)];
        std::size_t fin_partielle = 0;
        // Une paire du document de la copie sait ce qui était à cette place :
        // elle passe ; une paire du dossier n'y sait rien.
        if (table != nullptr && !retenue.du_document && !est_code_d_identifiant(retenue.paire->code)) {
          if (std::ranges::none_of(std::u32string_view(t).substr(i, fin - i), est_blanc) && hors_mention(t, i, fin)) {
            l.garder_jusqua(fin);
            continue;
          }
          // Une passe, les plus longues d'abord : la table l'emporte où sa
          // surface couvre plus de texte que la paire, ou le même texte
          // qu'elle sait ambigu ; jamais où la paire couvre autant ou plus.
          // Un nom que la copie a coupé d'une ligne à l'autre y est porté
          // par des paires distinctes de la même identité : la surface qui
          // passe la ligne après la paire ne l'emporte que si elle est d'une
          // autre identité (« Séverin⏎Sarzeau » n'est pas le prénom d'un
          // autre devant le nom).
          const Trouvee de_la_table = surface_a(t, i, table->carte, table->arbre, arobase_du_jeton, table->texte_neuf);
          const auto d_une_autre_identite = [&] {
            const auto* forme = std::get_if<Cible::Forme>(&de_la_table.retenue->cible.valeur);
            return forme == nullptr || table->formes == nullptr ||
                   !table->formes->meme_identite(forme->code_racine, retenue.paire->code);
          };
          const bool plus_longue =
              de_la_table.retenue != nullptr && de_la_table.fin > fin &&
              (std::ranges::none_of(std::u32string_view(t).substr(fin, de_la_table.fin - fin), passe_la_ligne) ||
               d_une_autre_identite());
          if (plus_longue ||
              (de_la_table.retenue != nullptr && de_la_table.fin == fin &&
               std::holds_alternative<Cible::Collision>(de_la_table.retenue->cible.valeur))) {
            l.garder_jusqua(de_la_table.fin);
            continue;
          }
          // Un nom de plusieurs mots mal écrit qui commence par la paire
          // (« Séverin Sarzaeu ») : la passe des identités le prend entier.
          if (table->approchees != nullptr && suivi_d_une_capitale(t, fin)) {
            const std::size_t exacte = de_la_table.retenue != nullptr ? std::max(fin, de_la_table.fin) : fin;
            const Approchee approchee = table->approchees->chercher(t, i, exacte);
            if (approchee.fin > exacte) {
              l.garder_jusqua(approchee.fin);
              continue;
            }
          }
          // Dans un texte neuf, le faux nom d'une organisation rend ce que la
          // table en sait (le nom sans forme juridique, ou le sigle réel),
          // jamais un autre mot du nom ni une forme juridique qu'une paire
          // du dossier écrivait (« Miravel » n'est pas « Expertise »).
          if (table->texte_neuf && de_la_table.retenue != nullptr && de_la_table.fin == fin &&
              de_la_table.retenue->organisation && !d_une_autre_identite()) {
            l.garder_jusqua(fin);
            continue;
          }
          if (de_la_table.retenue != nullptr && de_la_table.fin == fin) {
            // Des initiales du faux prénom après le nom : la passe des
            // identités les rend avec lui.
            if (std::holds_alternative<Cible::Forme>(de_la_table.retenue->cible.valeur) &&
                initiales_apres_le_nom(t, *de_la_table.retenue, fin, nullptr) > fin) {
              l.garder_jusqua(fin);
              continue;
            }
            fin_partielle = de_la_table.fin_partielle;
          }
        }
        if (retenue.ambigue) {
          ++comptes[static_cast<std::size_t>(meilleure)];
          const std::size_t debut = l.sortis();
          l.garder_jusqua(fin);
          laissees.emplace_back(debut, l.sortis());
          continue;
        }
        const PaireReversible* paire =
            retenue.ecritures.empty() ? retenue.paire : retenue.pour(sans_blancs(std::u32string_view(t).substr(i, fin - i)));
        const bool identifiant = est_code_d_identifiant(paire->code);
        std::string reel = reel_dans_la_mise_en_page(paire->reel, retenue.replis, identifiant, blancs);
        // Un nom écrit en capitales par le texte, pas par la copie : le réel
        // aussi (« AUBRIOT » pour la paire « Aubriot », « Girard »).
        if (!identifiant && unicode::en_capitales(std::u32string_view(t).substr(i, fin - i)) &&
            !unicode::en_capitales(paire->substitut)) {
          reel = unicode::majuscules(reel);
        }
        const std::size_t debut_ecrit = l.sortis();
        l.remplacer_jusqua(fin, reel);
        if (fin_partielle > fin) partielles.emplace_back(debut_ecrit, l.sortis() + (fin_partielle - fin));
        if (paire == retenue.paire) {
          ++comptes[static_cast<std::size_t>(meilleure)];
        } else {
          // Une autre écriture : comptée sous son propre code.
          ++autres_ecritures[paire->code];
          ++autres_a_plusieurs_reels;
        }
        continue;
      }
    }
    l.garder();
  }
  TexteApresPaires resultat;
  resultat.texte = l.finir();
  resultat.laissees = std::move(laissees);
  resultat.partielles = std::move(partielles);
  for (std::size_t k = 0; k < retenues.size(); ++k) {
    if (comptes[k] == 0) continue;
    if (retenues[k].ambigue) {
      resultat.ambigues_par_substitut[retenues[k].paire->substitut] += comptes[k];
      continue;
    }
    resultat.rendues_par_code[retenues[k].paire->code] += comptes[k];
    if (retenues[k].plusieurs_reels) resultat.occurrences_a_plusieurs_reels += comptes[k];
  }
  for (const auto& [code, n] : autres_ecritures) resultat.rendues_par_code[code] += n;
  resultat.occurrences_a_plusieurs_reels += autres_a_plusieurs_reels;
  return resultat;
}


}  // namespace

TexteApresPaires appliquer_paires(std::string_view texte, std::span<const PaireReversible> paires,
                                  const FormesDesIdentites* formes) {
  ArbreDesPaires arbre;
  for (const PaireReversible& p : paires) {
    if (auto q = preparer_paire(p, formes)) arbre.ajouter(*q);
  }
  return appliquer_arbre(texte, arbre);
}

// L'arbre des surfaces de la carte inverse ; par nœud, les rangs de la
// carte qui y finissent, dans son ordre.
struct ArbreDesIdentites {
  ArbreReplie arbre;
  std::vector<std::vector<std::uint32_t>> terminaux = std::vector<std::vector<std::uint32_t>>(1);

  explicit ArbreDesIdentites(const CarteInverse& carte) {
    for (std::uint32_t k = 0; k < carte.size(); ++k) {
      const auto& mots = carte[k].mots;
      if (mots.empty()) continue;
      std::uint32_t noeud = ArbreReplie::kRacine;
      for (std::size_t m = 0; m < mots.size(); ++m) {
        if (m > 0) noeud = arbre.inserer(noeud, std::u32string_view(&ArbreReplie::kSuiteDeBlancs, 1));
        noeud = arbre.inserer(noeud, mots[m]);
      }
      if (terminaux.size() < arbre.nombre_de_noeuds()) terminaux.resize(arbre.nombre_de_noeuds());
      terminaux[noeud].push_back(k);
    }
  }
};

namespace {

Trouvee surface_a(const std::u32string& t, std::size_t i, const CarteInverse& carte, const ArbreDesIdentites& a,
                  const DrapeauxArobase& arobase_du_jeton, bool texte_neuf) {
  Trouvee trouvee;
  if (a.arbre.nombre_de_noeuds() == 1) return trouvee;
  const bool capitale = est_capitale(t[i]);
  bool arobase_passe = false;
  std::uint32_t noeud = ArbreReplie::kRacine;
  std::size_t pos = i;
  std::size_t mot_suivant = 0;  // début du dernier mot atteint après un blanc
  while (pos < t.size()) {
    if (est_blanc(t[pos])) {
      noeud = a.arbre.enfant(noeud, ArbreReplie::kSuiteDeBlancs);
      if (noeud == ArbreReplie::kAucun) break;
      while (pos < t.size() && est_blanc(t[pos])) ++pos;
      mot_suivant = pos;
      continue;
    }
    noeud = a.arbre.enfant(noeud, replier_char(t[pos]));
    if (noeud == ArbreReplie::kAucun) break;
    arobase_passe |= t[pos] == U'@';
    ++pos;
    if (a.terminaux[noeud].empty() || !ferme(t, pos)) continue;
    if (arobase_passe || arobase_du_jeton[i] || arobase_du_jeton[pos - 1]) continue;
    for (const std::uint32_t k : a.terminaux[noeud]) {
      if ((capitale || !carte[k].exige_capitale) && (texte_neuf || !carte[k].sigle)) {
        trouvee = {&carte[k], k, pos};
        break;
      }
    }
  }
  // Le mot suivant, à capitale, commence comme la suite d'une surface plus
  // longue et s'en écarte : seule une part d'un nom de plusieurs mots est
  // prise.
  if (trouvee.retenue != nullptr && mot_suivant > trouvee.fin && pos > mot_suivant && pos <= t.size() &&
      est_capitale(t[mot_suivant])) {
    std::size_t fin_mot = mot_suivant;
    while (fin_mot < t.size() && (est_alphanumerique(t[fin_mot]) || est_trait_d_union(t[fin_mot]))) ++fin_mot;
    // Une initiale (« B. ») n'est pas un mot du nom.
    if (fin_mot - mot_suivant >= 2) trouvee.fin_partielle = fin_mot;
  }
  return trouvee;
}

// Les initiales du faux prénom qui suivent, sur la même ligne, un faux nom
// de famille seul : celles du vrai prénom s'ajoutent à `ecrit` ; la fin de
// ce qui est pris.
std::size_t initiales_apres_le_nom(const std::u32string& t, const SurfaceCible& nom, std::size_t fin, std::string* ecrit) {
  if (nom.initiales_fausses.empty()) return fin;
  std::size_t j = fin;
  while (j < t.size() && est_blanc(t[j]) && !passe_la_ligne(t[j])) ++j;
  if (j == fin) return fin;
  const std::size_t fin_initiales = fin_d_initiales(t, j, true);
  if (fin_initiales == j) return fin;
  const std::u32string_view initiales = std::u32string_view(t).substr(j, fin_initiales - j);
  if (lettres_d_initiales(initiales) != nom.initiales_fausses) return fin;
  if (ecrit != nullptr) {
    *ecrit += unicode::encoder(std::u32string_view(t).substr(fin, j - fin));
    *ecrit += initiales_de(nom.prenom_reel, initiales);
  }
  return fin_initiales;
}

std::string rendre_avec_arbre(std::string_view texte, const CarteInverse& carte, const ArbreDesIdentites& a,
                              const SurfacesApprochees& approchees, bool approche_rend,
                              RapportDepseudonymisation& rapport,
                              std::span<const std::pair<std::size_t, std::size_t>> laissees = {},
                              std::span<const std::pair<std::size_t, std::size_t>> partielles = {}) {
  const ArbreReplie& arbre = a.arbre;
  Lecture l(texte);
  const std::u32string& t = l.t;
  if (arbre.nombre_de_noeuds() == 1) {
    for (const auto& [debut, fin] : laissees) rapport.passages.push_back(passage_de(t, debut, fin, MotifPassage::ambigu));
    l.garder_jusqua(t.size());
    return l.finir();
  }
  const DrapeauxArobase arobase_du_jeton = jetons_a_arobase(t);
  std::vector<std::uint64_t> comptes(carte.size(), 0);
  // Un mot seul dans un composé ou après un mot de lieu n'est pas une mention.
  const auto chercher = [&](std::size_t i) {
    Trouvee trouvee = surface_a(t, i, carte, a, arobase_du_jeton, approche_rend);
    if (trouvee.retenue != nullptr && trouvee.retenue->mots.size() == 1 && hors_mention(t, i, trouvee.fin)) {
      trouvee.retenue = nullptr;
    }
    return trouvee;
  };
  std::size_t prochaine = 0;  // les places laissées viennent dans l'ordre du texte
  std::size_t prochaine_partielle = 0;
  while (l.i < t.size()) {
    const std::size_t i = l.i;
    // Un nom qu'une paire n'a rendu qu'en partie : cité, puis lu comme le reste.
    for (; prochaine_partielle < partielles.size() && partielles[prochaine_partielle].first <= i; ++prochaine_partielle) {
      if (partielles[prochaine_partielle].first == i) {
        rapport.passages.push_back(
            passage_de(t, i, std::min(partielles[prochaine_partielle].second, t.size()), MotifPassage::en_partie));
      }
    }
    while (prochaine < laissees.size() && laissees[prochaine].second <= i) ++prochaine;
    if (prochaine < laissees.size() && laissees[prochaine].first <= i) {
      rapport.passages.push_back(passage_de(t, i, laissees[prochaine].second, MotifPassage::ambigu));
      l.garder_jusqua(laissees[prochaine].second);
      continue;
    }
    if (debut_de_mot(t, i)) {
      Trouvee trouvee = chercher(i);
      // Des initiales devant un faux nom de famille seul, celles de son
      // faux prénom : celles du vrai prénom, puis le vrai nom.
      std::size_t apres_initiales = i;
      if (trouvee.retenue == nullptr) apres_initiales = fin_d_initiales(t, i);
      if (apres_initiales > i) {
        std::size_t j = apres_initiales;
        while (j < t.size() && est_blanc(t[j])) ++j;
        if (j > apres_initiales && j < t.size()) {
          Trouvee nom = chercher(j);
          // Un nom que la passe des paires a laissé reste tel quel.
          if (prochaine < laissees.size() && laissees[prochaine].first < nom.fin) nom.retenue = nullptr;
          const auto* forme = nom.retenue == nullptr ? nullptr : std::get_if<Cible::Forme>(&nom.retenue->cible.valeur);
          if (forme != nullptr && !nom.retenue->initiales_fausses.empty() &&
              lettres_d_initiales(std::u32string_view(t).substr(i, apres_initiales - i)) ==
                  nom.retenue->initiales_fausses) {
            const std::u32string_view initiales = std::u32string_view(t).substr(i, apres_initiales - i);
            std::string ecrit = initiales_de(nom.retenue->prenom_reel, initiales);
            ecrit += unicode::encoder(t.substr(apres_initiales, j - apres_initiales));
            ecrit += dans_la_forme_du_texte(forme->forme, std::u32string_view(t).substr(j, nom.fin - j));
            l.remplacer_jusqua(nom.fin, ecrit);
            ++comptes[nom.indice];
            continue;
          }
        }
      }
      // Un faux nom mal écrit, là où la carte ne prend rien, ou moins de
      // mots qu'il n'en écrit.
      if (trouvee.retenue == nullptr || suivi_d_une_capitale(t, trouvee.fin)) {
        const std::size_t exacte = trouvee.retenue == nullptr ? i : trouvee.fin;
        const Approchee approchee = approchees.chercher(t, i, exacte);
        const std::u32string_view ecrit = std::u32string_view(t).substr(i, approchee.fin > i ? approchee.fin - i : 0);
        if (approchee.fin > exacte &&
            std::none_of(arobase_du_jeton.begin() + static_cast<std::ptrdiff_t>(i),
                         arobase_du_jeton.begin() + static_cast<std::ptrdiff_t>(approchee.fin),
                         [](std::uint8_t d) { return d != 0; }) &&
            (std::ranges::any_of(ecrit, est_blanc) || !hors_mention(t, i, approchee.fin)) &&
            (prochaine >= laissees.size() || laissees[prochaine].first >= approchee.fin)) {
          const auto* forme = approchee.retenue == nullptr
                                  ? nullptr
                                  : std::get_if<Cible::Forme>(&approchee.retenue->cible.valeur);
          if (forme != nullptr && approche_rend) {
            std::string rendu = approchee.retenue->sigle ? forme->forme : dans_la_forme_du_texte(forme->forme, ecrit);
            rapport.passages.push_back(passage_de(t, i, approchee.fin, MotifPassage::approche_rendu, rendu));
            l.remplacer_jusqua(approchee.fin, rendu);
            ++comptes[approchee.indice];
          } else {
            rapport.passages.push_back(passage_de(t, i, approchee.fin, MotifPassage::approche_laisse));
            l.garder_jusqua(approchee.fin);
          }
          continue;
        }
      }
      if (trouvee.retenue != nullptr) {
        // Une surface de la table qui commence plus tôt couvre un substitut
        // ambigu que la passe des paires a laissé : elle l'emporte, et ce
        // substitut n'est plus une occurrence laissée. Un substitut qu'elle
        // ne couvre qu'en partie reste un passage, pour ce qui en dépasse.
        for (; prochaine < laissees.size() && laissees[prochaine].second <= trouvee.fin; ++prochaine) {
          --rapport.occurrences_ambigues_des_paires;
        }
        if (const auto* forme = std::get_if<Cible::Forme>(&trouvee.retenue->cible.valeur)) {
          std::string ecrit = trouvee.retenue->sigle
                                  ? forme->forme
                                  : dans_la_forme_du_texte(forme->forme, std::u32string_view(t).substr(i, trouvee.fin - i));
          // Les initiales du faux prénom après le faux nom de famille
          // (« BREAUBERT B.-R. ») : celles du vrai prénom.
          const std::size_t fin = initiales_apres_le_nom(t, *trouvee.retenue, trouvee.fin, &ecrit);
          if (fin == trouvee.fin && trouvee.fin_partielle > 0) {
            rapport.passages.push_back(passage_de(t, i, trouvee.fin_partielle, MotifPassage::en_partie));
          }
          l.remplacer_jusqua(fin, ecrit);
        } else {
          rapport.passages.push_back(passage_de(t, i, trouvee.fin, motif_de(trouvee.retenue->cible)));
          l.garder_jusqua(trouvee.fin);  // laissé en entier, consommé
        }
        ++comptes[trouvee.indice];
        continue;
      }
    }
    l.garder();
  }
  std::string sortie = l.finir();

  for (std::size_t k = 0; k < carte.size(); ++k) {
    const std::uint64_t n = comptes[k];
    if (n == 0) continue;
    const auto& v = carte[k].cible.valeur;
    if (const auto* forme = std::get_if<Cible::Forme>(&v)) {
      rapport.rendues_par_code[forme->code_racine] += n;
      if (forme->repli) rapport.occurrences_par_repli += n;
    } else if (std::holds_alternative<Cible::CodeTable>(v)) {
      rapport.occurrences_codes_table += n;
    } else if (const auto* collision = std::get_if<Cible::Collision>(&v)) {
      rapport.ambigues_par_collision[collision->etiquette_collision] += n;
    } else if (std::holds_alternative<Cible::SansForme>(v)) {
      rapport.occurrences_sans_forme += n;
    } else {
      rapport.occurrences_code_duplique += n;
    }
  }
  return sortie;
}

}  // namespace

std::string rendre_identites(std::string_view texte, const CarteInverse& carte, RapportDepseudonymisation& rapport) {
  return rendre_avec_arbre(texte, carte, ArbreDesIdentites(carte), SurfacesApprochees(carte), true, rapport);
}

std::string paragraphe_du_rapport(std::string_view dossier, const RapportDepseudonymisation& r) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::uint64_t ambigues = r.occurrences_ambigues_des_paires;
  for (const auto& [etiquette, compte] : r.ambigues_par_collision) ambigues += compte;
  std::string p;
  p += "Dossier : « ";
  p += dossier;
  p += " ». " + n(r.total_rendues()) + " occurrence(s) rendue(s), couvrant " + n(r.identites_rendues()) +
       " identité(s) sur " + n(r.identites_a_pseudonyme) + " à pseudonyme, dont " + n(r.occurrences_par_repli) +
       " par REPLI de forme (racine sans forme réelle : une forme de la même identité sert). ⚠ " +
       n(r.occurrences_a_plusieurs_reels) +
       " occurrence(s) d'un substitut qui tient lieu de PLUSIEURS textes réels : une forme de l'identité l'emporte "
       "sur un rapprochement approché, À RELIRE. ⚠ " +
       n(r.occurrences_codes_table) +
       " occurrence(s) de CODE de table (« P1 », « O1 ») rencontrée(s) et LAISSÉES TELLES QUELLES : la chaîne "
       "n'insère jamais un code dans un texte, donc celui-ci vient du document dérivé — où il peut désigner une "
       "priorité d'incident, un lot ou une case de questionnaire aussi bien qu'une identité. À RELIRE toi-même : "
       "rien n'est deviné ici. " +
       n(ambigues) +
       " occurrence(s) de surface AMBIGUË (revendiquée par plusieurs identités) laissée(s) telles quelles (jamais "
       "devinées), sur " +
       n(r.surfaces_ambigues) + " surface(s) ambiguë(s) que porte la table ; " + n(r.entrees_sans_pseudonyme) +
       " entrée(s) sans pseudonyme ; " + n(r.identites_sans_forme) + " identité(s) sans AUCUNE forme réelle — " +
       n(r.surfaces_sans_forme) + " surface(s) NON AMBIGUËS laissée(s) en pseudonyme faute de forme, " +
       n(r.occurrences_sans_forme) + " occurrence(s) dans ce document ; " + n(r.alias_pendants) +
       " alias pendant(s) (chaîne d'alias cassée, identité possiblement fragmentée — table à réconcilier) ; " +
       n(r.codes_dupliques) + " code(s) DUPLIQUÉ(S) — plusieurs identités CONFONDUES sous un même code, " +
       n(r.surfaces_code_duplique) + " surface(s) laissée(s) en pseudonyme pour ce motif et " +
       n(r.occurrences_code_duplique) +
       " occurrence(s) dans ce document : rien n'est rendu pour elles, car leur forme réelle pourrait appartenir à "
       "QUELQU'UN D'AUTRE — table à corriger AVANT toute lecture. ⚠ POOL « INCONNUS » : " +
       n(r.contestees_au_rendu) +
       " forme(s) contestée(s) au moment du rendu — leurs mentions sont parties au pool à l'aller, et leurs "
       "pseudonymes (personnes FICTIVES, jamais persistées) sont INDISCERNABLES des identités réelles de ce "
       "document ; " +
       n(r.etiquettes_inconnu) + " étiquette(s) [INCONNU_n] (mode jetons) laissée(s) telle(s) quelle(s).";
  if (r.paires_coupees_au_nom + r.paires_ecartees_hors_nom > 0) {
    p += " ⚠ " + n(r.paires_coupees_au_nom + r.paires_ecartees_hors_nom) +
         " paire(s) du dossier dont le texte réel portait plus qu'un nom (ponctuation, fin de ligne, marque de "
         "citation) : " +
         n(r.paires_coupees_au_nom) + " coupée(s) au nom, " + n(r.paires_ecartees_hors_nom) +
         " écartée(s) faute de nom.";
  }
  if (!r.passages.empty()) {
    // Cités chacun, pour que l'utilisateur les retrouve et finisse à la main ;
    // au-delà d'une centaine, le nombre seul.
    constexpr std::size_t kCites = 100;
    p += " ⚠ " + n(r.passages.size()) + " passage(s) à relire ou à finir à la main : ";
    for (std::size_t k = 0; k < r.passages.size() && k < kCites; ++k) {
      const PassageSignale& ps = r.passages[k];
      if (k > 0) p += " ; ";
      p += "dans « " + ps.contexte + " », « " + ps.passage + " » : ";
      switch (ps.motif) {
        case MotifPassage::approche_rendu: p += "faux nom mal écrit, rendu « " + ps.rendu + " »"; break;
        case MotifPassage::approche_laisse: p += "faux nom mal écrit ou mot proche d'un faux nom, laissé tel quel"; break;
        case MotifPassage::ambigu: p += "nom de plusieurs identités, laissé tel quel"; break;
        case MotifPassage::code_table: p += "code de table, laissé tel quel"; break;
        case MotifPassage::sans_forme: p += "identité sans forme réelle, laissé tel quel"; break;
        case MotifPassage::code_duplique: p += "identité confondue sous un code dupliqué, laissé tel quel"; break;
        case MotifPassage::en_partie: p += "nom de plusieurs mots rendu en partie, le reste laissé tel quel"; break;
      }
    }
    if (r.passages.size() > kCites) p += " ; et " + n(r.passages.size() - kCites) + " autre(s)";
    p += ".";
  }
  return p;
}

namespace {

// Le document en clair : le rapport fini, puis le bandeau, le paragraphe du
// rapport et le texte rendu.
DocumentEnClair assembler(std::string rendu, RapportDepseudonymisation rapport,
                          const TexteApresPaires& apres_paires, const modele::TableCorrespondance& table) {
  DocumentEnClair document;
  for (const auto& [code, n] : apres_paires.rendues_par_code) rapport.rendues_par_code[code] += n;
  rapport.contestees_au_rendu = table.formes_contestees.size();
  for (std::size_t pos = rendu.find('['); pos != std::string::npos; pos = rendu.find('[', pos + 1)) {
    if (modele::Zozudanyme::rang_d_etiquette("INCONNU", std::string_view(rendu).substr(pos))) {
      ++rapport.etiquettes_inconnu;
    }
  }
  document.rapport = std::move(rapport);
  std::string& t = document.texte;
  t.reserve(kBandeauEnClair.size() + 2048 + rendu.size());
  t += kBandeauEnClair;
  t += "\n\n";
  t += paragraphe_du_rapport(table.dossier, document.rapport);
  t += "\n\n---\n\n";
  t += rendu;
  return document;
}

}  // namespace

DocumentEnClair document_en_clair_avec_paires(std::string_view texte, const modele::TableCorrespondance& table,
                                              std::span<const PaireReversible> paires) {
  return RenduDuDossier(table, paires).rendre(texte);
}

RenduDuDossier::RenduDuDossier(const modele::TableCorrespondance& table, std::span<const PaireReversible> paires)
    : table_(&table),
      formes_(std::make_unique<FormesDesIdentites>(table.entrees)),
      carte_(carte_inverse(table.entrees, rapport_de_la_table_)),
      arbre_des_identites_(std::make_unique<ArbreDesIdentites>(carte_)),
      approchees_(std::make_unique<SurfacesApprochees>(carte_)),
      arbre_des_paires_(std::make_unique<ArbreDesPaires>()) {
  // Une paire répétée ne change rien à l'arbre : seule la première est
  // gardée, dans l'ordre donné.
  remplacement::PairesDistinctes distinctes;
  distinctes.ajouter(paires);
  distinctes_ = std::move(distinctes).prendre();
  preparees_.reserve(distinctes_.size());
  // Réservées d'avance : les paires préparées les visent.
  au_nom_.reserve(distinctes_.size());
  for (const PaireReversible& p : distinctes_) {
    const PaireReversible* utile = &p;
    // Un réel qui porte plus qu'un nom, d'une version qui l'a pris ainsi :
    // un texte neuf n'en reçoit que le nom, jamais la ponctuation ni la
    // ligne suivante ; rien quand il n'en a pas, ou que le substitut non
    // plus n'est pas un nom.
    if (!est_code_d_identifiant(p.code)) {
      std::string nom = gazetteer::nom_seul(p.reel);
      if (nom != p.reel) {
        if (nom.empty() || gazetteer::nom_seul(p.substitut) != p.substitut) {
          ++rapport_de_la_table_.paires_ecartees_hors_nom;
          continue;
        }
        au_nom_.push_back({p.substitut, std::move(nom), p.code});
        ++rapport_de_la_table_.paires_coupees_au_nom;
        utile = &au_nom_.back();
      }
    }
    if (auto q = preparer_paire(*utile, formes_.get())) {
      arbre_des_paires_->ajouter(*q);
      preparees_.push_back(std::move(*q));
    }
  }
}

RenduDuDossier::~RenduDuDossier() = default;
RenduDuDossier::RenduDuDossier(RenduDuDossier&&) noexcept = default;

DocumentEnClair RenduDuDossier::rendre_apres(std::string_view texte, const ArbreDesPaires& arbre,
                                             bool approche_rend, std::string* cede) const {
  const TableDuRendu table{carte_, *arbre_des_identites_, approchees_.get(), formes_.get(), approche_rend};
  TexteApresPaires apres_paires = appliquer_arbre(texte, arbre, &table);
  if (cede != nullptr) std::string().swap(*cede);
  RapportDepseudonymisation rapport = rapport_de_la_table_;
  rapport.occurrences_a_plusieurs_reels = apres_paires.occurrences_a_plusieurs_reels;
  // Un substitut des paires qui tient lieu de deux valeurs est une surface
  // ambiguë comme une autre : laissée, comptée, jamais devinée.
  for (const auto& [substitut, n] : apres_paires.ambigues_par_substitut) rapport.occurrences_ambigues_des_paires += n;
  std::string rendu = rendre_avec_arbre(apres_paires.texte, carte_, *arbre_des_identites_, *approchees_, approche_rend,
                                        rapport, apres_paires.laissees, apres_paires.partielles);
  // Le texte de la première passe ne sert plus : il part avant l'assemblage.
  std::string().swap(apres_paires.texte);
  return assembler(std::move(rendu), std::move(rapport), apres_paires, *table_);
}

DocumentEnClair RenduDuDossier::rendre(std::string_view texte) const {
  return rendre_apres(texte, *arbre_des_paires_, true, nullptr);
}

DocumentEnClair RenduDuDossier::rendre(std::string_view texte,
                                       std::span<const PaireReversible> paires_du_document) const {
  return rendre_avec(texte, paires_du_document, nullptr);
}

DocumentEnClair RenduDuDossier::rendre_cede(std::string texte,
                                            std::span<const PaireReversible> paires_du_document) const {
  return rendre_avec(texte, paires_du_document, &texte);
}

DocumentEnClair RenduDuDossier::rendre_avec(std::string_view texte,
                                            std::span<const PaireReversible> paires_du_document,
                                            std::string* cede) const {
  if (paires_du_document.empty()) return rendre_apres(texte, *arbre_des_paires_, true, cede);
  // Les paires du document d'abord : la première donnée pour un substitut
  // l'emporte. Celles du dossier sont déjà préparées.
  ArbreDesPaires arbre;
  for (const PaireReversible& p : paires_du_document) {
    if (auto q = preparer_paire(p, formes_.get())) arbre.ajouter(*q, true);
  }
  for (const PairePreparee& q : preparees_) arbre.ajouter(q);
  return rendre_apres(texte, arbre, false, cede);
}

sortie_locale::Issue<void> DocumentEnClair::ecrire(const sortie_locale::SortieLocale& sortie) const {
  if (!sortie.verifiee()) return std::unexpected(std::string(kRefusNonVerifiee));
  auto faits = octets(sortie.format_depuis_nom().value_or(modele::FormatSource::txt));
  if (!faits) return std::unexpected(std::move(faits.error()));
  return sortie.ecrire_octets_sans_remplacer(*faits);
}

sortie_locale::Issue<std::string> DocumentEnClair::octets(modele::FormatSource format) const {
  if (format == modele::FormatSource::md) return texte;
  // Le gras du bandeau, écrit en Markdown, se rend dans la forme du format :
  // jamais d'astérisques littérales hors d'un Markdown.
  std::string_view reste = texte;
  std::string texte_du_format;
  if (const std::size_t ouvre = reste.find("**"); ouvre < kBandeauEnClair.size()) {
    if (const std::size_t ferme = reste.find("**", ouvre + 2); ferme < kBandeauEnClair.size()) {
      texte_du_format.reserve(texte.size() + 2);
      texte_du_format.append(reste.substr(0, ouvre));
      texte_du_format.append(enveloppe::kGrasOuvrant);
      texte_du_format.append(reste.substr(ouvre + 2, ferme - ouvre - 2));
      texte_du_format.append(enveloppe::kGrasFermant);
      texte_du_format.append(reste.substr(ferme + 2));
      reste = texte_du_format;
    }
  }
  auto faits = enveloppe::octets_du_document_en_clair(reste, format);
  if (!faits) return std::unexpected(faits.error().affichage());
  return std::move(*faits);
}

}  // namespace pseudonymisation::depseudonymisation
