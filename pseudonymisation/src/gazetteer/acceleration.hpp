// Structures internes de l'index des noms, dérivées une fois à la
// construction pour que l'appariement et la recherche de mentions évitent
// les parcours complets. Chacune donne un sur-ensemble exact de ce que le
// parcours complet retiendrait : aucun résultat ne change.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "gazetteer/index.hpp"

namespace pseudonymisation::gazetteer::detail {

// Au moins `n` caractères dans `texte` : le compte s'arrête dès qu'ils y
// sont, les clés des fenêtres longues n'étant comparées qu'à de petits
// seuils.
inline bool au_moins_scalaires(std::string_view texte, std::size_t n) {
  std::size_t vus = 0;
  for (std::size_t i = 0; i < texte.size() && vus < n; ++i) {
    if ((static_cast<unsigned char>(texte[i]) & 0xC0) != 0x80) ++vus;
  }
  return vus >= n;
}

struct HachageTexte {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
using TableTexte = std::unordered_map<std::string, V, HachageTexte, std::equal_to<>>;
using EnsembleTexte = std::unordered_set<std::string, HachageTexte, std::equal_to<>>;

// Codes phonétiques (ASCII) à une édition près, sans parcours : égalité,
// suppression, insertion et substitution se lisent chacune dans une table.
template <typename V>
class VoisinageUnEdit {
 public:
  void ajouter(std::string_view code, const V& valeur) {
    plus_long_ = std::max(plus_long_, code.size());
    std::string variante(code);
    exacts_[variante].push_back(valeur);
    for (std::size_t i = 0; i < code.size(); ++i) {
      std::string moins(code);
      moins.erase(i, 1);
      supprimes_[moins].push_back(valeur);
      variante[i] = '\x01';
      joker_[variante].push_back(valeur);
      variante[i] = code[i];
    }
  }

  // Appelle `visiter` sur la valeur de chaque code à distance 0 ou 1 (une
  // valeur peut revenir plusieurs fois) ; s'arrête dès que `visiter` rend
  // vrai, et le rend.
  template <typename F>
  bool parcourir(std::string_view code, F&& visiter) const {
    const auto tous = [&](const TableTexte<std::vector<V>>& table, std::string_view cle) {
      const auto it = table.find(cle);
      if (it == table.end()) return false;
      for (const V& v : it->second) {
        if (visiter(v)) return true;
      }
      return false;
    };
    // Plus long d'un caractère que tout code connu : aucun n'est à une
    // distance de 1, et chaque variante coûterait une copie du code.
    if (code.size() > plus_long_ + 1) return false;
    if (tous(exacts_, code)) return true;
    if (tous(supprimes_, code)) return true;  // code = connu privé d'un caractère
    std::string variante(code);
    for (std::size_t i = 0; i < code.size(); ++i) {
      std::string moins(code);
      moins.erase(i, 1);
      if (tous(exacts_, moins)) return true;  // code = connu plus un caractère
      variante[i] = '\x01';
      if (tous(joker_, variante)) return true;  // un caractère substitué
      variante[i] = code[i];
    }
    return false;
  }

 private:
  TableTexte<std::vector<V>> exacts_;
  TableTexte<std::vector<V>> supprimes_;  // code privé d'un caractère
  TableTexte<std::vector<V>> joker_;      // un caractère remplacé par '\x01'
  std::size_t plus_long_ = 0;
};

// Comptes de caractères d'une chaîne, par case (des caractères distincts
// peuvent partager une case). Ils bornent par en dessous la distance
// d'édition entre deux codes, et par au-dessus le nombre de caractères que
// Jaro peut apparier entre deux clés. Sans objet au-delà de 255 caractères.
struct Signature {
  std::uint8_t cases[32] = {};
  std::uint32_t longueur = 0;  // en caractères
  bool valide = true;

  static Signature d_un_code(std::string_view code);
  static Signature d_une_cle(std::string_view cle);
};

// La signature d'une clé de candidat, faite à la première demande : la
// plupart des fenêtres n'ont aucune forme assez proche pour la demander.
class SignatureParesseuse {
 public:
  explicit SignatureParesseuse(std::string_view cle) : cle_(cle) {}
  const Signature& signature() {
    if (!faite_) {
      signature_ = Signature::d_une_cle(cle_);
      faite_ = true;
    }
    return signature_;
  }

 private:
  std::string_view cle_;
  Signature signature_;
  bool faite_ = false;
};

struct OccurrenceCode {
  std::uint32_t id;
  std::uint32_t debut;          // position du morceau dans le code
  std::uint32_t longueur_code;
  std::uint32_t morceau;        // rang du morceau, pour un code long
};

// Six bits par caractère de code : lettres, chiffres ; tout autre caractère
// vaut 63 (confondus, départagés par les filtres).
inline constexpr auto kValeurs = [] {
  std::array<std::uint8_t, 256> v{};
  for (std::size_t c = 0; c < 256; ++c) {
    if (c >= 'a' && c <= 'z') v[c] = static_cast<std::uint8_t>(c - 'a' + 1);
    else if (c >= 'A' && c <= 'Z') v[c] = static_cast<std::uint8_t>(c - 'A' + 27);
    else if (c >= '0' && c <= '9') v[c] = static_cast<std::uint8_t>(c - '0' + 53);
    else v[c] = 63;
  }
  return v;
}();

// Morceaux de codes rangés sous une clé entière exacte (jusqu'à dix
// caractères de six bits, et la longueur), dans une table à adressage
// ouvert ; les morceaux plus longs, rares, sous leur texte.
class TableMorceaux {
 public:
  void ajouter(std::string_view morceau, const OccurrenceCode& o);
  void figer();

  // Appelle f(position, occurrences) pour chaque sous-chaîne de `code` de
  // longueur `lm` rangée dans la table.
  template <typename F>
  void sous_chaines(std::string_view code, std::size_t lm, F&& f) const;
  template <typename F>
  void chercher(std::string_view morceau, F&& f) const;

  // Clé d'un morceau d'au plus kCourt caractères : longueur et caractères.
  static constexpr std::size_t kCourt = 10;
  static std::uint64_t valeur(char c) { return kValeurs[static_cast<unsigned char>(c)]; }
  void ajouter_cle(std::uint64_t cle, const OccurrenceCode& o) { a_ranger_.emplace_back(cle, o); }
  const OccurrenceCode* trouver(std::uint64_t cle, std::size_t& n) const;

 private:
  std::vector<std::pair<std::uint64_t, OccurrenceCode>> a_ranger_;
  // Un bit par valeur de hachage, seize par clé : la plupart des
  // recherches échouent, et ce filtre tient en cache quand la table n'y
  // tient pas.
  std::vector<std::uint64_t> filtre_;
  std::size_t decalage_filtre_ = 64;
  std::vector<std::uint64_t> cles_;  // 0 : case vide
  std::vector<std::uint32_t> debuts_;
  std::vector<std::uint32_t> fins_;
  std::vector<OccurrenceCode> occurrences_;
  std::size_t decalage_ = 64;
  TableTexte<std::vector<OccurrenceCode>> longs_;
};

template <typename F>
void TableMorceaux::sous_chaines(std::string_view code, std::size_t lm, F&& f) const {
  if (lm == 0 || lm > code.size()) return;
  if (lm > kCourt) {
    for (std::size_t s = 0; s + lm <= code.size(); ++s) {
      const auto it = longs_.find(code.substr(s, lm));
      if (it != longs_.end()) f(s, std::span<const OccurrenceCode>(it->second));
    }
    return;
  }
  if (cles_.empty()) return;
  const std::uint64_t masque = lm == kCourt ? (std::uint64_t{1} << 60) - 1 : (std::uint64_t{1} << (6 * lm)) - 1;
  const std::uint64_t tete = static_cast<std::uint64_t>(lm) << 60;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    v = ((v << 6) | valeur(code[i])) & masque;
    if (i + 1 < lm) continue;
    std::size_t n = 0;
    if (const OccurrenceCode* o = trouver(tete | v, n)) f(i + 1 - lm, std::span<const OccurrenceCode>(o, n));
  }
}

template <typename F>
void TableMorceaux::chercher(std::string_view morceau, F&& f) const {
  if (morceau.empty()) return;
  if (morceau.size() > kCourt) {
    const auto it = longs_.find(morceau);
    if (it != longs_.end()) f(std::span<const OccurrenceCode>(it->second));
    return;
  }
  std::uint64_t v = static_cast<std::uint64_t>(morceau.size()) << 60;
  for (std::size_t i = 0; i < morceau.size(); ++i) v |= valeur(morceau[i]) << (6 * (morceau.size() - 1 - i));
  std::size_t n = 0;
  if (const OccurrenceCode* o = trouver(v, n)) f(std::span<const OccurrenceCode>(o, n));
}

// Codes phonétiques des formes, pour retrouver ceux qui peuvent être à au
// plus k éditions d'un code donné.
// - Si deux codes sont à k éditions au plus, chacun des k + 1 morceaux de
//   l'un qui ne porte aucune édition se retrouve tel quel dans l'autre,
//   décalé d'au plus k. Un code long est donc rangé par ses morceaux, et un
//   code court par ses sous-chaînes de la longueur des morceaux d'une
//   requête longue.
// - Entre deux codes courts, trop peu sélectifs en morceaux : à k éditions
//   au plus, chacun devient la même chaîne en perdant au plus k caractères.
//   Un code court est donc aussi rangé sous chacune de ces chaînes.
class IndexCodes {
 public:
  explicit IndexCodes(std::size_t k = 0);

  void ajouter(std::string_view code, std::uint32_t id);
  void figer();
  // Ajoute à `sortie` (avec des répétitions possibles) tout identifiant dont
  // le code peut être à au plus k éditions de `code`.
  void proches(std::string_view code, std::vector<std::uint32_t>& sortie) const;
  // Un code court est cherché par ses suppressions : recherche coûteuse,
  // mais les codes courts reviennent souvent.
  bool court(std::size_t longueur) const { return longueur < seuil_long_; }

 private:
  // Au-delà, trop de chaînes par code : les codes courts sont alors tous
  // proposés, rangés par longueur.
  static constexpr std::size_t kSuppressionsMax = 5;
  bool par_suppressions(std::size_t longueur) const { return k_ <= kSuppressionsMax && longueur > k_; }
  template <typename F>
  void chaque_suppression(std::string_view code, F&& f) const;

  std::size_t k_;
  std::size_t seuil_long_;
  std::vector<std::vector<std::uint32_t>> courts_;  // par longueur
  // Pour chaque longueur de code court, les ensembles d'au plus k positions
  // à retirer.
  std::vector<std::vector<std::uint32_t>> retraits_;
  TableMorceaux morceaux_;      // des codes longs
  TableMorceaux sous_chaines_;  // des codes courts
  TableMorceaux suppressions_;  // des codes courts
  std::size_t plus_long_ = 0;
};

// Codes rangés par les morceaux de leur tête, pour juger d'un coup toutes
// les fenêtres d'un même début : si un code commence par P et qu'un code F
// est à au plus k éditions de lui, P est à au plus k éditions d'un début de
// F. Coupé en k + 1 morceaux de q caractères, P en a alors un, le t-ième,
// qui se retrouve tel quel dans F avec au plus t éditions à sa gauche, donc
// décalé d'au plus t. Chaque morceau de F est rangé sous (q, t, morceau)
// pour chaque t dont la fenêtre de décalage contient sa position.
class IndexDebuts {
 public:
  // Plus courts, les morceaux ne trient plus rien ; plus longs, les
  // fenêtres ne vont guère si loin.
  static constexpr std::size_t kMorceauMin = 3;
  static constexpr std::size_t kMorceauMax = 6;

  explicit IndexDebuts(std::size_t k = 0) : k_(k) {}

  void ajouter(std::string_view code, std::uint32_t valeur);
  void figer() { table_.figer(); }
  // Longueur des morceaux pour un début de `longueur` caractères ; 0 : trop
  // court pour en juger.
  std::size_t morceau_pour(std::size_t longueur) const;
  // Appelle f(valeur) pour chaque valeur (une valeur peut revenir) dont le
  // code peut être à au plus k éditions d'un code qui commence par `debut`,
  // en morceaux de `q` caractères (q = morceau_pour(|debut|) ou moins, non
  // nul).
  template <typename F>
  void candidats(std::string_view debut, std::size_t q, F&& f) const {
    for (std::size_t t = 0; t <= k_; ++t) {
      std::size_t n = 0;
      const OccurrenceCode* o = table_.trouver(cle(q, t, debut.substr(t * q, q)), n);
      for (std::size_t i = 0; i < n; ++i) f(o[i].id);
    }
  }

 private:
  // Au-delà, trop de décalages possibles pour que les morceaux trient.
  static constexpr std::size_t kEditionsMax = 8;
  static std::uint64_t cle(std::size_t q, std::size_t t, std::string_view morceau);

  std::size_t k_;
  TableMorceaux table_;
};

// Règles approchées qu'une fenêtre peut encore satisfaire, établies par la
// recherche de mentions ; une règle écartée l'est à coup sûr.
struct Portes {
  bool couverture = true;
  bool approchee = true;  // faux : aucune règle approchée ne peut tenir
  // Non nuls : tout ce que par_code (0) ou par_code_sans (1) range d'assez
  // proche du code entier (0) ou sans particules (1) du candidat, pour une
  // règle de distance, est parmi ces valeurs (qui peuvent se répéter).
  const std::vector<std::uint32_t>* debuts[2] = {nullptr, nullptr};
};

// Soudures d'une fenêtre et leurs codes, déjà faits par la recherche de
// mentions à partir de la fenêtre plus courte du même début.
struct SouduresFaites {
  std::string_view soudure;
  std::string_view soudure_sans_particules;
  std::string_view code_soudure;
  std::string_view code_soudure_sans_particules;
};

// Tampons d'une suite d'appariements (une recherche de mentions), pour ne
// rien allouer ni trier par forme. Propre à un fil.
struct Brouillon {
  std::vector<std::uint32_t> vu_proche;
  std::uint32_t tour = 0;
  std::vector<std::uint32_t> proches;
  std::vector<std::uint32_t> tampon;
  // Formes déjà vues dans `tampon`, marquées du numéro de leur tri.
  std::vector<std::uint32_t> vu_admis;
  std::uint32_t tri = 0;
  std::vector<std::uint32_t> ids;
  // Formes dont un mot significatif est à une édition près, par clé de mot.
  TableTexte<std::vector<std::uint32_t>> couvertes;
  // Formes proches d'un code court, par index (par_code, par_code_sans).
  TableTexte<std::vector<std::uint32_t>> proches_courts[2];
  // … d'un code long cherché sans les débuts de sa fenêtre.
  TableTexte<std::vector<std::uint32_t>> proches_longs[2];
  // Le candidat de l'appariement en cours, dont les chaînes gardent leur
  // place d'une fenêtre à l'autre.
  CandidatPrepare candidat;
  // Candidats venus jusqu'à l'étape approchée (pour la mesure).
  std::uint64_t approchees = 0;

  // Un nouveau tri de `tampon`, sur `formes` formes.
  void nouveau_tri(std::size_t formes) {
    if (vu_admis.size() < formes || ++tri == 0) {
      vu_admis.assign(formes, 0);
      tri = 1;
    }
  }

  void commencer(std::size_t formes) {
    if (vu_proche.size() < formes || ++tour == 0) {
      vu_proche.assign(formes, 0);
      tour = 1;
    }
    proches.clear();
    ids.clear();
  }
};

// Une forme approchable d'une entrée non bridée.
struct FormeApprochable {
  std::uint32_t entree;
  std::uint32_t rang;  // dans formes_par_entree[entree]
};

struct Acceleration {
  explicit Acceleration(const Gazetteer& g);

  // Copies des index, pour qu'une copie du Gazetteer partage sans risque
  // ces structures.
  TableTexte<Gazetteer::ListeIndices> exact;
  TableTexte<Gazetteer::ListeIndices> normalise;
  TableTexte<Gazetteer::ListeIndices> phonetique;
  TableTexte<Gazetteer::ListeIndices> jetons_personne;
  TableTexte<std::set<std::size_t>> douteuses_exactes;
  TableTexte<std::set<std::size_t>> douteuses_normalisees;
  // Premiers mots des clés de `normalise` (une soudure est un seul mot).
  EnsembleTexte tetes_normalisees;

  // jeton_interessant
  VoisinageUnEdit<bool> codes_connus;
  EnsembleTexte connus_de_quatre;  // mots connus d'au moins quatre caractères
  std::size_t octets_du_plus_long_connu = 0;  // aucun préfixe plus long ne peut être connu

  // Étape approchée : formes approchables, et pour chaque règle les formes
  // qui peuvent la satisfaire.
  std::vector<FormeApprochable> formes;
  TableTexte<std::vector<std::uint32_t>> par_prefixe_soude;
  TableTexte<std::vector<std::uint32_t>> par_code_de_mot;  // sous-forme
  VoisinageUnEdit<std::uint32_t> mots_significatifs;       // couverture
  // Formes par code_soudure (valeur 2·id) et, quand il en diffère, par
  // code_soudure_sans_particules (2·id + 1) : un candidat sans particule,
  // dont les deux codes sont égaux, n'y fait qu'une recherche. Pour un
  // candidat avec particules, les formes proches de son code entier par
  // leur code sans particules ne sont que des candidates de trop, que les
  // règles départagent.
  IndexCodes par_code;
  // Formes par code_soudure_sans_particules.
  IndexCodes par_code_sans;
  // Les mêmes codes par leur tête, mêmes valeurs.
  IndexDebuts debuts_code;
  IndexDebuts debuts_code_sans;
  std::size_t borne_distance = 0;  // plus grande distance qu'une règle accepte
  // Plus grande distance acceptée pour une longueur L de code ; -1 : aucune.
  std::vector<int> plafond_par_longueur;
  // Jaro au moins égal à ce seuil : condition de toute règle de distance.
  double jaro_minimal = 0.0;
  std::vector<Signature> signature_code;
  std::vector<Signature> signature_code_sans;
  std::vector<std::string> code_avec;  // code_soudure, par identifiant
  std::vector<std::string> code_sans;  // code_soudure_sans_particules
  std::vector<Signature> signature_cle;
  // Clés phonétiques des mots des formes approchables : une fenêtre dont un
  // mot a une autre clé n'est pas dans l'index phonétique.
  EnsembleTexte codes_de_mots;

  // Longueurs de code de candidat (par code_soudure, par
  // code_soudure_sans_particules) qu'une règle de distance peut accepter
  // contre une forme au moins : l'écart des longueurs minore la distance.
  std::vector<bool> longueurs_admises[2];
  std::size_t plus_long_code[2] = {0, 0};
  bool longueur_admise(int rang, std::size_t longueur) const {
    const auto& admises = longueurs_admises[rang];
    if (longueur < admises.size()) return admises[longueur];
    return longueur - plus_long_code[rang] <= borne_distance;  // hors table : sans conclure
  }
  // Faux seulement si aucune règle approchée ne peut tenir pour un candidat
  // de `mots` mots, de ces soudures (`car_soudure` : caractères de la
  // soudure) et de ces codes ; `couverture` : la règle couverture n'est pas
  // déjà écartée ; `distance_avec`, `distance_sans` faux : aucune forme
  // n'est assez proche par ce code (entier, sans particules).
  bool approchee_possible(const SeuilsGazetteer& seuils, std::size_t mots, std::string_view soudure,
                          std::size_t car_soudure, std::string_view code, std::string_view code_sans,
                          bool couverture, bool distance_avec = true, bool distance_sans = true) const;

  int plafond(std::size_t longueur) const {
    return longueur < plafond_par_longueur.size() ? plafond_par_longueur[longueur] : plafond_par_longueur.back();
  }
  // Formes dont un code (ceux de par_code pour `rang` 0, de par_code_sans
  // pour 1) est assez proche de `code` pour qu'une règle de distance
  // l'accepte, ajoutées à `sortie` (une forme peut y être deux fois).
  // `debuts` non nul : un sur-ensemble de ces formes, dans les valeurs de
  // l'index, qui dispense de l'interroger. `cle` non nulle : les formes dont
  // Jaro ne peut atteindre le seuil contre cette clé (jaro_possible) sont
  // aussi écartées.
  void proches_admis(int rang, std::string_view code, std::vector<std::uint32_t>& sortie, Brouillon& b,
                     const std::vector<std::uint32_t>* debuts = nullptr, SignatureParesseuse* cle = nullptr) const;
  // Faux seulement si Jaro ne peut atteindre le seuil des règles de distance.
  bool jaro_possible(std::uint32_t id, const Signature& cle) const;

  // Les formes qui peuvent satisfaire une règle approchée pour q, par
  // identifiant croissant (donc dans l'ordre des entrées puis des formes),
  // laissées dans brouillon.ids. `codes_mots` : clés phonétiques des mots de
  // q, requises dès deux mots.
  void formes_candidates(const SeuilsGazetteer& seuils, const CandidatPrepare& q,
                         const std::vector<std::string>* codes_mots, Brouillon& brouillon,
                         const Portes& portes) const;
  const std::vector<std::uint32_t>& couvertes(std::string_view code_mot, Brouillon& brouillon) const;
};

}  // namespace pseudonymisation::gazetteer::detail
