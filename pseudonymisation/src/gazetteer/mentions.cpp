// Recherche des mentions d'un texte : fenêtres de jetons appariées, choix
// glouton des meilleures, parties de mots composés (chacune peut donner sa
// mention : deux mentions peuvent alors partager un jeton, jamais un
// caractère), jetons de personne isolés, puis passe du juge sur les
// appariements flous ou douteux.
//
// L'appariement d'une fenêtre ne dépend, hors l'étape exacte, que de sa
// clé : on la compose à partir des clés des jetons (les séparateurs entre
// jetons ne sont jamais des caractères de mot), et l'on garde en mémoire le
// résultat par clé et l'intérêt par jeton, le temps d'une recherche.
#include <algorithm>
#include <compare>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "arbitre.hpp"
#include "contexte.hpp"
#include "gazetteer/acceleration.hpp"
#include "gazetteer/index.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"
#include "lexique.hpp"
#include "unicode.hpp"

namespace pseudonymisation::gazetteer {

namespace {

constexpr std::size_t kAucune = static_cast<std::size_t>(-1);
// Seules les fenêtres courtes se répètent assez pour valoir d'être
// retenues ; au-delà de kMemoireMax clés, la mémoire cesse de grandir. Les
// résultats n'en dépendent pas.
constexpr std::size_t kJetonsMemorises = 3;
constexpr std::size_t kMemoireMax = 1u << 18;

int classe_de(const Mention& m) {
  const bool sure = m.methode == MethodeAppariement::Exacte || m.methode == MethodeAppariement::Normalisee;
  if (!sure) return 2;
  return m.douteuse ? 1 : 0;
}

bool est_floue(MethodeAppariement methode) {
  return methode == MethodeAppariement::Phonetique || methode == MethodeAppariement::Approchee;
}

bool a_juger(const Mention& m) { return est_floue(m.methode) || m.douteuse; }

struct Candidat {
  std::size_t i;
  std::size_t j;
  int classe;
  Mention mention;
  // La méthode pour le choix : une fenêtre normalisée qui n'est la forme
  // exacte qu'à ses blancs près compte comme exacte.
  MethodeAppariement rang;
};

bool avant(const Candidat& a, const Candidat& b) {
  if (a.classe != b.classe) return a.classe < b.classe;
  if (a.rang != b.rang) return a.rang < b.rang;
  if (a.j != b.j) return a.j > b.j;
  if (const auto o = std::strong_order(a.mention.score, b.mention.score); o != 0) return o > 0;
  return a.i < b.i;
}

// Voies et lieux nommés d'après quelqu'un : le nom qui suit est celui du
// lieu (« rue Victor Hugo », « lycée Jules Ferry »).
bool est_mot_de_lieu(std::string_view cle) {
  static constexpr std::string_view kLieux[] = {
      "rue",     "ruelle",      "avenue",       "av",        "boulevard", "bd",        "impasse",   "allee",
      "quai",    "square",      "esplanade",    "parvis",    "faubourg",  "sentier",   "hameau",    "lotissement",
      "lycee",   "college",     "ecole",        "universite", "hopital",  "clinique",  "eglise",    "cathedrale",
      "basilique", "chapelle",  "abbaye",       "musee",     "stade",     "gymnase",   "piscine",   "mediatheque",
      "bibliotheque", "gare",   "aeroport",     "institut",  "theatre"};
  return std::find(std::begin(kLieux), std::end(kLieux), cle) != std::end(kLieux);
}

// Des mots de voie qui sont aussi des mots courants (« à la place de »,
// « le chemin d'accès ») : une voie seulement après un numéro (« 3 place du
// Marché »).
bool est_voie_apres_numero(std::string_view cle) {
  static constexpr std::string_view kVoies[] = {"place", "chemin", "cours", "route", "voie", "passage", "pont",
                                                "port", "parc", "quartier", "villa", "cite", "residence",
                                                "promenade", "mail"};
  return std::find(std::begin(kVoies), std::end(kVoies), cle) != std::end(kVoies);
}

// Ce qui, devant « à », annonce un lieu (« fait à Nancy », « né à Florence »,
// « un déplacement à Valence ») ; devant « de », seuls les noms de lieux et
// les départs et retours (« la ville de Nancy », « retour de Florence »).
bool annonce_un_lieu(std::string_view cle, bool devant_de) {
  static constexpr std::string_view kDevantDe[] = {
      "ville", "commune", "region", "mairie", "tribunal", "prefecture", "agence", "siege", "usine", "antenne",
      "gare",  "retour",  "depart", "venu",   "venue",    "revenu",     "revenue", "originaire"};
  static constexpr std::string_view kDevantA[] = {
      "fait",      "faite",      "ne",         "nee",        "nes",        "nees",       "domicilie",  "domiciliee",
      "domicilies", "domiciliees", "demeurant", "demeurante", "residant", "residante",  "habitant",   "habite",
      "habitent",  "situe",      "situee",     "situes",     "situees",    "sis",        "sise",       "voyage",
      "deplacement", "deplacements", "trajet",  "sejour",     "train",      "vol",        "retour",     "depart",
      "arrivee",   "aller",      "rendre",     "rendu",      "rendue",     "rendus",     "revenir",    "revenu",
      "revenue",   "venu",       "venue",      "reunion",    "tenue",      "installe",   "installee",  "demenage",
      "vit",       "vivent",     "travaille",  "rendra",     "rendront",   "rend",       "rendent",    "ira",
      "iront",     "partira",    "partiront",  "ensuite"};
  if (devant_de) return std::find(std::begin(kDevantDe), std::end(kDevantDe), cle) != std::end(kDevantDe);
  return std::find(std::begin(kDevantA), std::end(kDevantA), cle) != std::end(kDevantA);
}

bool est_saint(std::string_view cle) { return cle == "saint" || cle == "sainte" || cle == "st" || cle == "ste"; }

// Entre deux jetons d'un même nom de lieu : des blancs seulement.
bool ecart_blanc(std::string_view ecart) {
  std::size_t pos = 0;
  while (pos < ecart.size()) {
    if (!unicode::est_espace_blanc(unicode::lire_scalaire(ecart, pos))) return false;
  }
  return true;
}

// Les parties d'un jeton d'initiales (« J », « -B », « J-B », « Ph »),
// normalisées : chaque partie entre traits d'union est une capitale seule,
// ou suivie d'une minuscule (« Ph », « Ch ») quand `abregee` le permet ;
// vide sinon.
std::vector<std::string> parties_d_initiales(std::string_view jeton, bool abregee) {
  std::vector<std::string> parties;
  std::size_t pos = 0;
  std::size_t dans_la_partie = 0;
  while (pos < jeton.size()) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(jeton, pos);
    if (c == U'-') {
      dans_la_partie = 0;
      continue;
    }
    if (!unicode::est_lettre(c)) return {};
    ++dans_la_partie;
    const bool premiere = dans_la_partie == 1 && unicode::est_majuscule(c);
    const bool seconde = dans_la_partie == 2 && abregee && unicode::est_minuscule(c);
    if (!premiere && !seconde) return {};
    if (premiere) parties.emplace_back();
    parties.back() += normaliser_agressif(jeton.substr(debut, pos - debut));
  }
  return parties;
}

// L'écart entre des initiales et le nom : des blancs, ou une fin de ligne
// suivie des marques d'une ligne citée d'un courriel (« ⏎> », « ⏎>> »).
bool ecart_blanc_ou_cite(std::string_view ecart) {
  if (ecart_blanc(ecart)) return true;
  std::size_t pos = 0;
  bool ligne = false;
  while (pos < ecart.size()) {
    const char32_t c = unicode::lire_scalaire(ecart, pos);
    if (c == U'\n' || c == U'\r') {
      ligne = true;
    } else if (c == U'>') {
      if (!ligne) return false;
    } else if (!unicode::est_espace_blanc(c)) {
      return false;
    }
  }
  return ligne;
}

// Les mots génériques d'un nom d'organisation (clés) : seuls, ils ne
// désignent aucune organisation en particulier (« Banque » en tête de
// colonne, « le Cabinet »).
bool est_mot_generique_d_organisation(std::string_view cle) {
  static constexpr std::string_view kGeneriques[] = {
      "agence",      "agences",       "assurance",    "assurances",    "association",  "atelier",     "ateliers",
      "banque",      "bureau",        "cabinet",      "caisse",        "centre",       "chambre",     "cie",
      "clinique",    "college",       "compagnie",    "cooperative",   "credit",       "ecole",       "entreprise",
      "entreprises", "etablissement", "etablissements", "federation", "fondation",    "garage",      "groupe",
      "hopital",     "institut",      "laboratoire",  "laboratoires",  "lycee",        "maison",      "mairie",
      "mutuelle",    "office",        "pharmacie",    "sa",            "sarl",         "sas",         "societe",
      "syndicat",    "union",         "universite"};
  return std::ranges::find(kGeneriques, cle) != std::end(kGeneriques);
}

// Ce qui suit la dernière apostrophe d'un jeton (« d'Épargne » : « Épargne »).
std::string_view apres_elision(std::string_view jeton) {
  for (std::string_view apostrophe : {"'", "\u2019"}) {
    if (const std::size_t k = jeton.rfind(apostrophe); k != std::string_view::npos) {
      jeton = jeton.substr(k + apostrophe.size());
    }
  }
  return jeton;
}

}  // namespace

bool Gazetteer::dans_un_nom_de_lieu(std::string_view texte, std::span<const Jeton> jetons, std::size_t t) {
  const auto surface = [&](std::size_t k) {
    return texte.substr(jetons[k].debut_octet, jetons[k].fin_octet - jetons[k].debut_octet);
  };
  const auto cle = [&](std::size_t k) { return normaliser_agressif(surface(k)); };
  // « Saint-Martin », « Sainte-Foy » : un lieu ou une fête, pas la personne.
  if (const std::string_view s = surface(t); s.find('-') != std::string_view::npos) {
    if (est_saint(normaliser_agressif(s.substr(0, s.find('-'))))) return true;
  }
  // La ligne de lieu et de date d'un courrier : « Nancy, le 3 mars 2026 ».
  if (t + 2 < jetons.size()) {
    const std::string_view ecart = texte.substr(jetons[t].fin_octet, jetons[t + 1].debut_octet - jetons[t].fin_octet);
    const std::string_view apres = surface(t + 2);
    if (ecart.starts_with(',') && ecart_blanc(ecart.substr(1)) && cle(t + 1) == "le" && !apres.empty() &&
        apres[0] >= '0' && apres[0] <= '9') {
      return true;
    }
  }
  // Une ville après son code postal (« 54000 Nancy »).
  if (t > 0 && ecart_blanc(texte.substr(jetons[t - 1].fin_octet, jetons[t].debut_octet - jetons[t - 1].fin_octet))) {
    const std::string_view code = surface(t - 1);
    if (code.size() == 5 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return true;
    }
  }
  // Au plus trois jetons en arrière : des particules et un seul mot à
  // capitale (« avenue Jean Jaurès », « place du Général Leclerc »).
  std::size_t capitales = 0;
  for (std::size_t pas = 0, k = t; pas < 3 && k > 0; ++pas, --k) {
    if (!ecart_blanc(texte.substr(jetons[k - 1].fin_octet, jetons[k].debut_octet - jetons[k - 1].fin_octet))) break;
    const std::string c = cle(k - 1);
    if (est_mot_de_lieu(c)) return true;
    if (k >= 2 && est_voie_apres_numero(c)) {
      const std::string_view numero = surface(k - 2);
      if (!numero.empty() && numero[0] >= '0' && numero[0] <= '9') return true;
    }
    if (k == t && (c == "a" || c == "de") && k >= 2) {
      const std::string_view entre =
          texte.substr(jetons[k - 2].fin_octet, jetons[k - 1].debut_octet - jetons[k - 2].fin_octet);
      if (ecart_blanc(entre) && annonce_un_lieu(cle(k - 2), c == "de")) return true;
    }
    if (est_particule_nominale(c)) continue;
    if (!ecrite_avec_capitale(surface(k - 1)) || ++capitales > 1) break;
  }
  return false;
}

std::optional<bool> Gazetteer::initiales_pointees(std::string_view texte, std::span<const Jeton> jetons,
                                                  std::size_t i, std::size_t j) {
  // Chaque lettre seule d'initiales (« S. », « J.-B. ») est une capitale
  // suivie de son point ; « J-B » s'en passe, comme devant un nom. « S »
  // seul, ou « s. », est une lettre.
  bool pointees = true;
  for (std::size_t t = i; t < i + j; ++t) {
    const std::string_view s = texte.substr(jetons[t].debut_octet, jetons[t].fin_octet - jetons[t].debut_octet);
    std::size_t lettres = 0;
    bool majuscule = true;
    std::size_t pos = 0;
    std::size_t dans_la_partie = 0;
    while (pos < s.size()) {
      const char32_t c = unicode::lire_scalaire(s, pos);
      if (c == U'-') {
        dans_la_partie = 0;
        continue;
      }
      if (!unicode::est_lettre(c) || ++dans_la_partie > 1) return std::nullopt;
      majuscule = majuscule && unicode::est_majuscule(c);
      ++lettres;
    }
    if (lettres == 0) return std::nullopt;
    const std::size_t fin = jetons[t].fin_octet;
    if (lettres == 1 && !(majuscule && fin < texte.size() && texte[fin] == '.')) pointees = false;
  }
  return pointees;
}

// Ce que la recherche retient d'une graphie de jeton.
struct TypeJeton {
  std::string cle;
  std::vector<std::string> codes_mots;  // clé phonétique de chaque mot de la clé
  std::string soudure;                  // ses mots mis bout à bout
  std::string soudure_sans;             // … ceux qui ne sont pas des particules
  std::size_t caracteres_cle = 0;
  bool interessant = false;
  bool tous_communs = true;      // chaque mot significatif est un mot ordinaire
  bool tous_outils = true;       // … dans mots_outils
  bool significatif = false;     // au moins un mot qui n'est pas une particule
  std::size_t significatifs = 0;  // mots qui ne sont pas des particules
  bool capitale = false;         // écrit avec une capitale
  bool du_lexique = false;       // son seul mot significatif est du lexique
  bool civilite = false;         // « Mme », « M. » : hors de toute fenêtre
  bool mot_de_civilite = false;  // … ou d'une organisation qui a ce mot
  std::optional<std::optional<Appariement>> jeton_de_personne;
  // Chaque clé phonétique de ses mots est celle d'un mot de forme ; son
  // premier mot, et chacun de ses mots qui ne sont pas des particules,
  // couvrent à une édition près un mot significatif d'une forme.
  bool codes_de_formes = true;
  bool premier_couvre = true;
  bool significatifs_couvrent = true;
  // Son premier mot est le premier mot d'une clé de index_normalise : sinon,
  // aucune fenêtre qui commence par lui n'y est.
  bool tete_normalisee = false;
};

// Ce qu'une fenêtre laisse encore possible à toutes celles qui la
// prolongent depuis le même jeton ; un drapeau faux le reste.
struct Depart {
  std::size_t mots = 0;
  bool phonetique = true;  // clé phonétique peut-être dans l'index
  bool couverture = true;  // premier mot et mots significatifs couvrent chacun un mot de forme
};

namespace {
// Au-delà, une mémoire gardée d'une recherche à l'autre repart de zéro : un
// document très long ne la fait pas grandir sans fin.
constexpr std::size_t kTypesMemorises = 1u << 18;
}  // namespace

struct MemoireMentions::Etat {
  // Tenu en vie : un autre index ne peut pas reprendre son adresse.
  std::shared_ptr<const detail::Acceleration> index;
  std::vector<TypeJeton> types;
  detail::TableTexte<std::uint32_t> types_par_surface;
  detail::TableTexte<bool> interet_par_cle;
  detail::TableTexte<std::optional<Appariement>> par_cle;
  detail::Brouillon brouillon;
  // Les soudures des fenêtres sont faites des soudures des types de jetons.
  CodesParMorceaux codes_morceaux;
};

MemoireMentions::MemoireMentions() : etat_(std::make_unique<Etat>()) {}
MemoireMentions::~MemoireMentions() = default;
MemoireMentions::MemoireMentions(MemoireMentions&&) noexcept = default;
MemoireMentions& MemoireMentions::operator=(MemoireMentions&&) noexcept = default;
std::uint64_t MemoireMentions::fenetres_approchees() const { return etat_->brouillon.approchees; }

class RechercheMentions {
 public:
  RechercheMentions(const Gazetteer& g, std::string_view texte, MemoireMentions::Etat& e)
      : g_(g),
        acc_(*g.acceleration_),
        texte_(texte),
        types_(e.types),
        types_par_surface_(e.types_par_surface),
        interet_par_cle_(e.interet_par_cle),
        par_cle_(e.par_cle),
        brouillon_(e.brouillon),
        codes_morceaux_(e.codes_morceaux) {}

  // La mémoire d'un autre index, ou trop grande, est vidée.
  static void preparer(MemoireMentions::Etat& e, const std::shared_ptr<const detail::Acceleration>& index) {
    if (e.index == index && e.types.size() < kTypesMemorises && e.interet_par_cle.size() < kTypesMemorises) return;
    e = MemoireMentions::Etat{};
    e.index = index;
  }

  std::vector<Mention> executer();

 private:
  std::string_view surface(const Jeton& j) const {
    return texte_.substr(j.debut_octet, j.fin_octet - j.debut_octet);
  }
  std::uint32_t type_de(std::string_view surface);
  std::optional<Appariement> apparier_fenetre(std::size_t i, std::size_t j, const Depart& depart);
  static void prolonger(Depart& d, const TypeJeton& t);
  const std::optional<Appariement>& jeton_de_personne(std::size_t t);
  // `parties` commencent chacune un des prénoms qui précèdent `nom` dans
  // une forme d'une entrée de la mention, dans l'ordre (tous, ou les
  // premiers) : « J », « B » pour Jean-Baptiste, « ph » pour Philippe.
  bool initiales_de(const Mention& m, std::string_view nom, const std::vector<std::string>& parties) const {
    for (std::size_t e = 0; e < g_.entrees.size(); ++e) {
      if (g_.entrees[e].code != m.code) continue;
      for (const FormeIndexee& f : g_.formes_par_entree[e]) {
        if (f.significatifs.size() < 2 || f.jetons[f.significatifs.back()] != nom) continue;
        if (parties.size() + 1 > f.significatifs.size()) continue;
        bool toutes = true;
        for (std::size_t k = 0; k < parties.size() && toutes; ++k) {
          toutes = f.jetons[f.significatifs[k]].starts_with(parties[k]);
        }
        if (toutes) return true;
      }
    }
    return false;
  }
  // Une mention qui ne désigne que des organisations.
  bool une_organisation_seule(const Mention& m) const {
    if (!g_.codes_d_organisations.contains(m.code)) return false;
    return std::ranges::all_of(m.candidats, [&](const std::string& c) { return g_.codes_d_organisations.contains(c); });
  }
  // Le mot (clé) est, ou écrit de près, un mot des formes des entrées que
  // la mention désigne (« Fila » pour « Fils »).
  bool mot_de_ses_formes(const Mention& m, std::string_view mot) const {
    for (std::size_t e = 0; e < g_.entrees.size(); ++e) {
      const std::string& code = g_.entrees[e].code;
      if (code != m.code && std::ranges::find(m.candidats, code) == m.candidats.end()) continue;
      for (const FormeIndexee& f : g_.formes_par_entree[e]) {
        for (const std::string& j : f.jetons) {
          if (j == mot || jaro_winkler(j, mot) >= g_.seuils.seuil_jw_jeton) return true;
        }
      }
    }
    return false;
  }
  // Un mot seul d'une organisation, rapproché d'un nom plus long de sa
  // forme (« Banque », « Morvan » pour « Banque Régionale du Morvan »),
  // n'est pas elle quand c'est un mot générique, ni quand il est pris dans
  // un autre nom, qu'aucune de ses formes ne porte (« Crédit du Morvan »,
  // « Caisse d'Épargne du Morvan », « Morvan Immobilier ») : le remplacer y
  // mettrait un morceau du faux nom.
  bool mot_d_organisation_hors_d_elle(const Mention& m) const {
    if (m.regle != RegleApprochee::SousForme && m.regle != RegleApprochee::Prefixe) return false;
    if (!une_organisation_seule(m)) return false;
    const auto it = std::ranges::lower_bound(jetons_, m.debut, {}, &Jeton::debut_car);
    if (it == jetons_.end() || it->debut_car != m.debut || it->fin_car != m.fin) return false;
    const std::size_t t = static_cast<std::size_t>(it - jetons_.begin());
    if (est_mot_generique_d_organisation(normaliser_agressif(surface(jetons_[t])))) return true;
    const auto ecart = [&](std::size_t a) {
      return texte_.substr(jetons_[a].fin_octet, jetons_[a + 1].debut_octet - jetons_[a].fin_octet);
    };
    // Deux mots d'un même nom : des blancs entre eux, sur la même ligne.
    const auto meme_nom = [&](std::size_t a) {
      const std::string_view e = ecart(a);
      return ecart_blanc(e) && e.find_first_of("\n\r\v\f") == std::string_view::npos;
    };
    // Un mot d'un autre nom : écrit avec sa capitale, aucun mot de ses formes.
    const auto autre_mot = [&](std::size_t k) {
      const std::vector<std::string> mots = mots_de_cle(normaliser_agressif(surface(jetons_[k])));
      return !mots.empty() && !est_particule_nominale(mots.back()) && !mot_de_ses_formes(m, mots.back()) &&
             ecrite_avec_capitale(apres_elision(surface(jetons_[k])));
    };
    // Après : un mot qui suit sur la même ligne.
    if (t + 1 < jetons_.size() && meme_nom(t) && autre_mot(t + 1)) {
      return true;
    }
    // Avant : par-dessus des particules, ou un mot qui n'ouvre pas sa phrase
    // (« Selon Morvan » ouvre la sienne) ; un mot générique l'ouvre aussi.
    std::size_t k = t;
    bool particules = false;
    while (k > 0 && meme_nom(k - 1)) {
      const std::vector<std::string> mots = mots_de_cle(normaliser_agressif(surface(jetons_[k - 1])));
      const std::string_view fin = apres_elision(surface(jetons_[k - 1]));
      const bool particule = !mots.empty() && std::ranges::all_of(mots, [](const std::string& w) {
        return est_particule_nominale(w);
      });
      // « d'Épargne » : une élision devant un mot, ce mot compte.
      if (particule || (fin.empty() && !mots.empty())) {
        particules = true;
        --k;
        continue;
      }
      if (!autre_mot(k - 1)) return false;
      const bool ouvre = k - 1 == 0 || [&] {
        const std::string_view avant = ecart(k - 2);
        return avant.find_first_of(".!?:;\n\r\v\f") != std::string_view::npos;
      }();
      return particules || !ouvre || est_mot_generique_d_organisation(normaliser_agressif(fin));
    }
    return false;
  }
  // Les initiales qui suivent un nom : leurs parties dans l'ordre, le rang
  // de leur dernier jeton, et si le point qui le suit est d'elles.
  struct Initiales {
    std::vector<std::string> parties;
    std::size_t dernier = 0;
    bool point_final = false;
  };
  // Après le jeton `t`, par-dessus des blancs ou une ligne citée d'un
  // courriel : « J. », « J.-B. », « J.B. », « Ph. » (chaque partie suivie
  // de son point) ou « J-B » (capitales seules liées, qui s'en passent et
  // finissent les initiales). Une civilité ne les finit pas (« Dupont M. »,
  // « Dupont M. Durand ») : elle est d'un autre nom.
  Initiales initiales_apres(std::size_t t, const std::vector<bool>& pris) const {
    Initiales vues;
    const std::size_t n = jetons_.size();
    const auto ecart = [&](std::size_t a) {
      const std::size_t fin = a + 1 < n ? jetons_[a + 1].debut_octet : texte_.size();
      return texte_.substr(jetons_[a].fin_octet, fin - jetons_[a].fin_octet);
    };
    bool suite_pointee = false;
    bool derniere_collee = false;
    for (std::size_t k = t + 1; k < n && !pris[k]; ++k) {
      const std::string_view avant = ecart(k - 1);
      if (k == t + 1 ? avant.empty() || !ecart_blanc_ou_cite(avant)
                     : !suite_pointee || !ecart_blanc(avant.substr(1)) || avant.find_first_of("\n\r") != avant.npos) {
        break;
      }
      const std::string_view apres = ecart(k);
      const bool point = apres.starts_with('.');
      std::vector<std::string> p = parties_d_initiales(surface(jetons_[k]), point);
      const bool liees = p.size() >= 2 && std::ranges::all_of(p, [](const std::string& x) { return x.size() == 1; });
      // « J.-B », « J.Bx » : la suite collée au point n'est pas d'initiales,
      // aucune ne l'est.
      if (p.empty() || !(point || liees)) {
        if (avant == ".") return Initiales{};
        break;
      }
      vues.parties.insert(vues.parties.end(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
      vues.dernier = k;
      derniere_collee = avant == ".";
      vues.point_final = point && !liees;
      suite_pointee = vues.point_final;
      if (liees) break;
    }
    // « M » collé au point d'une autre (« J.-M. », « J.M. ») n'est pas la
    // civilité « M. ».
    if (!vues.parties.empty() && types_[types_par_jeton_[vues.dernier]].civilite && !derniere_collee) {
      return Initiales{};
    }
    return vues;
  }
  // Une mention qui ne désigne que des personnes.
  bool une_personne_seule(const Mention& m) const {
    if (g_.codes_d_organisations.contains(m.code)) return false;
    for (const std::string& c : m.candidats) {
      if (g_.codes_d_organisations.contains(c)) return false;
    }
    return true;
  }

  const Gazetteer& g_;
  const detail::Acceleration& acc_;
  std::string_view texte_;
  std::vector<Jeton> jetons_;
  std::vector<std::uint32_t> types_par_jeton_;
  std::vector<TypeJeton>& types_;
  detail::TableTexte<std::uint32_t>& types_par_surface_;
  detail::TableTexte<bool>& interet_par_cle_;
  detail::TableTexte<std::optional<Appariement>>& par_cle_;
  detail::Brouillon& brouillon_;
  CodesParMorceaux& codes_morceaux_;
  std::string cle_;  // tampon de la clé de fenêtre
  std::vector<std::string> codes_;  // … et des clés phonétiques de ses mots
  // Soudures des fenêtres du début courant et leurs codes, allongées d'un
  // jeton quand une fenêtre plus longue les demande.
  struct Croissance {
    CodesParMorceaux::Texte avec;
    CodesParMorceaux::Texte sans;
    std::string soudure;
    std::string soudure_sans;
    std::size_t jetons = 0;
    bool particule_vue = false;  // sinon `sans` vaut `avec`, et n'est pas tenu
    // Pour le code entier (0) et sans particules (1) : les formes qui
    // peuvent encore en être assez proches, jugées sur le début stable du
    // code, par morceaux de `morceau[rang]` caractères (0 : pas encore).
    std::size_t morceau[2] = {0, 0};
    std::vector<std::uint32_t> debuts[2];

    void recommencer() {
      avec.recommencer();
      soudure.clear();
      soudure_sans.clear();
      jetons = 0;
      particule_vue = false;
      morceau[0] = morceau[1] = 0;
    }
  };
  // Les formes assez proches de toutes les fenêtres du début courant, par
  // le code entier (0) ou sans particules (1) ; nul si l'on n'en sait rien.
  const std::vector<std::uint32_t>* debuts(int rang);
  Croissance croissance_;
  std::string code_avec_;
  std::string code_sans_;
  std::string debut_stable_;
  std::vector<std::uint32_t> marques_;
  std::uint32_t marque_ = 0;
  // La clé de la fenêtre du début courant et ce qu'on en sait, allongées
  // d'un jeton quand une fenêtre plus longue les demande.
  struct Cle {
    std::size_t jetons = 0;
    std::size_t caracteres = 0;
    bool tous_communs = true;
    bool tous_outils = true;
    bool significatif = false;
    std::size_t significatifs = 0;
    bool capitale = false;
    bool du_lexique = false;
    bool tete_normalisee = false;

    void recommencer(std::string& cle, std::vector<std::string>& codes) {
      *this = Cle{};
      cle.clear();
      codes.clear();
    }
  };
  Cle fenetre_;
};

std::uint32_t RechercheMentions::type_de(std::string_view s) {
  if (const auto it = types_par_surface_.find(s); it != types_par_surface_.end()) return it->second;
  TypeJeton t;
  t.cle = normaliser_agressif(s);
  t.caracteres_cle = unicode::nombre_scalaires(t.cle);
  if (!t.cle.empty()) {
    std::size_t debut = 0;
    while (true) {
      const std::size_t fin = std::min(t.cle.find(' ', debut), t.cle.size());
      const std::string_view mot = std::string_view(t.cle).substr(debut, fin - debut);
      t.codes_mots.push_back(code_phonetique(mot));
      const std::string& code = t.codes_mots.back();
      if (!acc_.codes_de_mots.contains(code)) t.codes_de_formes = false;
      const bool couvre = !acc_.couvertes(code, brouillon_).empty();
      if (debut == 0 && !couvre) t.premier_couvre = false;
      t.soudure += mot;
      if (!est_particule_nominale(mot)) {
        t.soudure_sans += mot;
        if (!couvre) t.significatifs_couvrent = false;
        t.significatif = true;
        ++t.significatifs;
        t.du_lexique = lexique::contient(mot);
        if (!g_.est_mot_ordinaire(mot)) t.tous_communs = false;
        if (!g_.mots_outils.contains(mot)) t.tous_outils = false;
      }
      if (fin == t.cle.size()) break;
      debut = fin + 1;
    }
    if (t.significatifs != 1) t.du_lexique = false;
    t.capitale = ecrite_avec_capitale(s);
    t.mot_de_civilite = t.codes_mots.size() == 1 && Gazetteer::mot_de_civilite(s, t.cle);
    t.civilite = t.mot_de_civilite && g_.jeton_de_civilite(s, t.cle);
    t.tete_normalisee = acc_.tetes_normalisees.contains(std::string_view(t.cle).substr(0, t.cle.find(' ')));
  }
  if (const auto it = interet_par_cle_.find(t.cle); it != interet_par_cle_.end()) {
    t.interessant = it->second;
  } else {
    t.interessant = g_.jeton_interessant(t.cle);
    interet_par_cle_.emplace(t.cle, t.interessant);
  }
  const auto id = static_cast<std::uint32_t>(types_.size());
  types_.push_back(std::move(t));
  types_par_surface_.emplace(std::string(s), id);
  return id;
}

const std::vector<std::uint32_t>* RechercheMentions::debuts(int rang) {
  Croissance& c = croissance_;
  const detail::IndexDebuts& index = rang == 0 ? acc_.debuts_code : acc_.debuts_code_sans;
  const CodesParMorceaux::Texte& texte = rang == 1 && c.particule_vue ? c.sans : c.avec;
  // Le début stable n'est jamais plus long que ce qui est sorti des étages ;
  // aucune forme admise : aucune ne le sera plus.
  const bool vide = c.morceau[rang] != 0 && c.debuts[rang].empty();
  if (!vide && index.morceau_pour(texte.sortie.size()) > c.morceau[rang]) {
    CodesParMorceaux::debut_stable_dans(texte, debut_stable_);
    const std::size_t q = index.morceau_pour(debut_stable_.size());
    if (q > c.morceau[rang]) {
      // Chaque jugement vaut pour toutes les fenêtres plus longues : on
      // garde ce que tous admettent.
      std::vector<std::uint32_t>& gardes = c.debuts[rang];
      if (c.morceau[rang] == 0) {
        gardes.clear();
        index.candidats(debut_stable_, q, [&](std::uint32_t v) { gardes.push_back(v); });
      } else {
        // Marques par valeur (par_code en a deux par forme).
        if (marques_.size() < 2 * acc_.formes.size() || ++marque_ == 0) {
          marques_.assign(2 * acc_.formes.size(), 0);
          marque_ = 1;
        }
        index.candidats(debut_stable_, q, [&](std::uint32_t v) { marques_[v] = marque_; });
        std::erase_if(gardes, [&](std::uint32_t v) { return marques_[v] != marque_; });
      }
      c.morceau[rang] = q;
    }
  }
  return c.morceau[rang] != 0 ? &c.debuts[rang] : nullptr;
}

void RechercheMentions::prolonger(Depart& d, const TypeJeton& t) {
  if (t.cle.empty()) return;
  // La couverture exige de chaque mot d'une fenêtre qu'il couvre un mot de
  // la même forme, le premier compris, les particules du milieu exceptées ;
  // et la clé phonétique d'une forme n'a que des clés de mots de forme.
  if (d.mots == 0 && !t.premier_couvre) d.couverture = false;
  if (!t.significatifs_couvrent) d.couverture = false;
  if (!t.codes_de_formes) d.phonetique = false;
  d.mots += t.codes_mots.size();
}

std::optional<Appariement> RechercheMentions::apparier_fenetre(std::size_t i, std::size_t j, const Depart& depart) {
  // Clé de la fenêtre : clés non vides des jetons, jointes d'une espace.
  Cle& f = fenetre_;
  for (; f.jetons < j; ++f.jetons) {
    const TypeJeton& type = types_[types_par_jeton_[i + f.jetons]];
    codes_.insert(codes_.end(), type.codes_mots.begin(), type.codes_mots.end());
    if (type.cle.empty()) continue;
    if (type.significatifs > 0 && f.significatifs == 0) {
      f.capitale = type.capitale;
      f.du_lexique = type.du_lexique;
    }
    f.significatifs += type.significatifs;
    if (!cle_.empty()) {
      cle_.push_back(' ');
      ++f.caracteres;
    } else {
      f.tete_normalisee = type.tete_normalisee;
    }
    cle_ += type.cle;
    f.caracteres += type.caracteres_cle;
    f.tous_communs = f.tous_communs && type.tous_communs;
    f.tous_outils = f.tous_outils && type.tous_outils;
    f.significatif = f.significatif || type.significatif;
  }
  const std::size_t caracteres = f.caracteres;
  const bool tous_communs = f.tous_communs;
  const bool tous_outils = f.tous_outils;
  const bool significatif = f.significatif;
  const std::size_t significatifs = f.significatifs;
  const bool capitale = f.capitale;
  const bool du_lexique = f.du_lexique;

  // Un seul mot significatif, du lexique, sans capitale : seule une forme
  // sûre de la table le fait nom.
  const bool mot_seul_minuscule = significatifs == 1 && du_lexique && !capitale;
  const auto normalise =
      f.tete_normalisee || cle_.empty() ? acc_.normalise.find(std::string_view(cle_)) : acc_.normalise.end();
  if (normalise != acc_.normalise.end() || cle_.empty()) {
    // Seule une clé indexée (ou vide) peut venir d'une forme exacte.
    const std::string_view s = texte_.substr(jetons_[i].debut_octet, jetons_[i + j - 1].fin_octet - jetons_[i].debut_octet);
    if (const auto exact = acc_.exact.find(s); exact != acc_.exact.end()) {
      Appariement a = g_.verdict(exact->second, MethodeAppariement::Exacte);
      if (const auto d = acc_.douteuses_exactes.find(s); d != acc_.douteuses_exactes.end()) {
        if (std::all_of(exact->second.begin(), exact->second.end(), [&](std::size_t e) { return d->second.contains(e); })) {
          a.ambigu = a.douteuse = true;
        }
      }
      if (!(a.douteuse && mot_seul_minuscule)) return a;
    }
    if (cle_.empty()) return std::nullopt;
  }
  if (normalise == acc_.normalise.end()) {
    // Seuils et portes bon marché, avant de préparer le candidat.
    if (caracteres < g_.seuils.min_car_approche) return std::nullopt;
    if (g_.seuils.rejeter_mots_communs && significatif && tous_communs) return std::nullopt;
    if (g_.seuils.rejeter_mots_outils && significatif && tous_outils) return std::nullopt;
  }
  if (mot_seul_minuscule) return g_.apparier_cle(cle_, false, nullptr, &brouillon_, true);
  const bool memorisable = j <= kJetonsMemorises;
  if (memorisable) {
    if (const auto it = par_cle_.find(std::string_view(cle_)); it != par_cle_.end()) return it->second;
  }

  // Les soudures de la fenêtre : celles de la précédente du même début,
  // allongées de ses derniers jetons ; leurs codes de même.
  Croissance& c = croissance_;
  for (; c.jetons < j; ++c.jetons) {
    const std::uint32_t id = types_par_jeton_[i + c.jetons];
    const TypeJeton& type = types_[id];
    if (!c.particule_vue && type.soudure_sans.size() != type.soudure.size()) {
      c.sans = c.avec;
      c.particule_vue = true;
    }
    codes_morceaux_.ajouter(c.avec, 2 * id, type.soudure);
    c.soudure += type.soudure;
    if (c.particule_vue) codes_morceaux_.ajouter(c.sans, 2 * id + 1, type.soudure_sans);
    c.soudure_sans += type.soudure_sans;
  }
  codes_morceaux_.code_dans(c.avec, c.soudure, code_avec_);
  if (c.particule_vue) {
    codes_morceaux_.code_dans(c.sans, c.soudure_sans, code_sans_);
  } else {
    code_sans_ = code_avec_;
  }
  // Une fenêtre qu'aucune règle approchée ne peut prendre, ni la clé
  // phonétique, n'est pas préparée.
  const std::size_t mots = codes_.size();
  // Sans particule, les deux codes sont égaux, et par_code range aussi les
  // codes sans particules des formes.
  const std::vector<std::uint32_t>* debuts_avec = debuts(0);
  const std::vector<std::uint32_t>* debuts_sans = c.particule_vue ? debuts(1) : debuts_avec;
  const bool distance_avec = debuts_avec == nullptr || !debuts_avec->empty();
  const bool distance_sans = debuts_sans == nullptr || !debuts_sans->empty();
  detail::Portes portes{depart.couverture,
                        acc_.approchee_possible(g_.seuils, mots, c.soudure, caracteres - (mots - 1), code_avec_,
                                                code_sans_, depart.couverture, distance_avec, distance_sans)};
  portes.debuts[0] = debuts_avec;
  if (c.particule_vue) portes.debuts[1] = debuts_sans;
  const bool phonetique = depart.phonetique && mots <= g_.max_jetons;
  std::optional<Appariement> r;
  if (normalise != acc_.normalise.end() || portes.approchee || phonetique) {
    const detail::SouduresFaites faites{c.soudure, c.soudure_sans, code_avec_, code_sans_};
    r = g_.apparier_cle(cle_, true, &codes_, &brouillon_, true, depart.phonetique, &portes, &faites);
  }
  if (memorisable && par_cle_.size() < kMemoireMax) par_cle_.emplace(cle_, r);
  return r;
}

const std::optional<Appariement>& RechercheMentions::jeton_de_personne(std::size_t t) {
  TypeJeton& type = types_[types_par_jeton_[t]];
  if (!type.jeton_de_personne) type.jeton_de_personne = g_.apparier_jeton_de_personne(surface(jetons_[t]));
  return *type.jeton_de_personne;
}

std::vector<Mention> RechercheMentions::executer() {
  jetons_ = jetons_avec_offsets(texte_);
  const std::size_t n = jetons_.size();
  types_par_jeton_.reserve(n);
  for (const Jeton& j : jetons_) types_par_jeton_.push_back(type_de(surface(j)));

  const std::size_t w = g_.seuils.fenetre_sup + g_.max_jetons;
  std::vector<Candidat> candidats;
  for (std::size_t i = 0; i < n; ++i) {
    // Aucune fenêtre ne commence, ne finit ni ne passe par une civilité.
    if (types_[types_par_jeton_[i]].civilite) continue;
    // Ni ne commence ou finit par un jeton sans clé (« - », « -- ») : une
    // mention est un nom, sans la marque de liste ou de citation voisine
    // (« Kévin ;⏎> - »).
    if (types_[types_par_jeton_[i]].cle.empty()) continue;
    bool interessante = false;
    bool significatif = false;
    bool autre_que_civilite = false;  // un mot significatif qui n'est pas une civilité
    Depart depart;
    croissance_.recommencer();
    fenetre_.recommencer(cle_, codes_);
    for (std::size_t j = 1; j <= std::min(w, n - i); ++j) {
      const TypeJeton& type = types_[types_par_jeton_[i + j - 1]];
      if (type.civilite) break;
      prolonger(depart, type);
      interessante = interessante || type.interessant;
      significatif = significatif || type.significatifs > 0;
      autre_que_civilite = autre_que_civilite || (type.significatifs > 0 && !type.mot_de_civilite);
      if (!interessante || (significatif && !autre_que_civilite) || type.cle.empty()) continue;
      if (auto a = apparier_fenetre(i, j, depart)) {
        std::size_t fin = jetons_[i + j - 1].fin_car;
        if (a->methode == MethodeAppariement::Normalisee) {
          if (const std::optional<bool> pointees = Gazetteer::initiales_pointees(texte_, jetons_, i, j)) {
            if (!*pointees) continue;
            // Le point de la dernière lettre est de la mention : le
            // substitut, des initiales, a le sien.
            const std::string_view derniere = surface(jetons_[i + j - 1]);
            const auto traits = static_cast<std::size_t>(std::count(derniere.begin(), derniere.end(), '-'));
            if (unicode::nombre_scalaires(derniere) == traits + 1) ++fin;
          }
        }
        Mention m = mention_de(std::move(*a), jetons_[i].debut_car, fin);
        const int classe = classe_de(m);
        // Une forme de la liste écrite sur deux lignes (« Boulangerie
        // Lefèvre⏎Frères »), avec la coupure forcée d'un Markdown ou des
        // blancs doublés reste exacte pour le choix entre mentions.
        MethodeAppariement rang = m.methode;
        if (rang == MethodeAppariement::Normalisee && j > 1) {
          const std::string_view s =
              texte_.substr(jetons_[i].debut_octet, jetons_[i + j - 1].fin_octet - jetons_[i].debut_octet);
          if (const std::string replie = blancs_replies(s); replie != s && acc_.exact.contains(replie)) {
            rang = MethodeAppariement::Exacte;
          }
        }
        candidats.push_back({i, j, classe, std::move(m), rang});
      }
    }
  }
  std::stable_sort(candidats.begin(), candidats.end(), avant);

  std::vector<Mention> resultat;
  std::vector<bool> pris(n, false);
  std::vector<std::size_t> couverture(n, 0);
  std::vector<std::size_t> mention_d_un_jeton(n, kAucune);
  std::vector<std::size_t> jeton_seul;  // le jeton d'une mention d'un seul jeton
  // Le premier jeton d'une mention faite de particules et d'un seul mot
  // (« de la Roche », « Le Gall ») : un nom seul, comme celui d'un jeton.
  std::vector<std::size_t> nom_a_particules;
  for (Candidat& c : candidats) {
    bool libre = true;
    for (std::size_t t = c.i; t < c.i + c.j && libre; ++t) libre = !pris[t];
    if (!libre) continue;
    for (std::size_t t = c.i; t < c.i + c.j; ++t) {
      pris[t] = true;
      couverture[t] = c.j;
    }
    if (c.j == 1) mention_d_un_jeton[c.i] = resultat.size();
    jeton_seul.push_back(c.j == 1 ? c.i : kAucune);
    bool particules_et_un_mot = c.j > 1 && types_[types_par_jeton_[c.i + c.j - 1]].significatifs == 1;
    for (std::size_t t = c.i; t + 1 < c.i + c.j && particules_et_un_mot; ++t) {
      particules_et_un_mot = types_[types_par_jeton_[t]].significatifs == 0 && !types_[types_par_jeton_[t]].cle.empty();
    }
    nom_a_particules.push_back(particules_et_un_mot ? c.i : kAucune);
    resultat.push_back(std::move(c.mention));
  }

  if (g_.seuils.couper_traits_union) {
    for (std::size_t t = 0; t < n; ++t) {
      if (pris[t]) continue;
      const std::string_view s = surface(jetons_[t]);
      if (s.find('-') == std::string_view::npos) continue;
      std::size_t p = jetons_[t].debut_car;
      std::size_t debut = 0;
      while (true) {
        const std::size_t fin = std::min(s.find('-', debut), s.size());
        const std::string_view partie = s.substr(debut, fin - debut);
        const std::size_t k = unicode::nombre_scalaires(partie);
        // Chaque partie trouvée a sa mention : s'arrêter à la première
        // laisserait en clair le reste d'un nom composé (« Yann-Kerhervé »).
        // Une partie qui est un mot du lexique ne vaut pour un nom qu'avec
        // une capitale (« petit-déjeuner »). Une lettre seule n'a pas de
        // point ici : ce n'est pas une initiale (« S-ociété »).
        const std::string cle_partie = normaliser_agressif(partie);
        if (k > 1 && !Gazetteer::mot_de_civilite(partie, cle_partie) &&
            (ecrite_avec_capitale(partie) || !Gazetteer::mot_seul_du_lexique(mots_de_cle(cle_partie)))) {
          std::optional<Appariement> a;
          if (const auto it = acc_.exact.find(partie); it != acc_.exact.end()) {
            a = g_.verdict(it->second, MethodeAppariement::Exacte);
            if (const auto d = acc_.douteuses_exactes.find(partie); d != acc_.douteuses_exactes.end()) {
              if (std::all_of(it->second.begin(), it->second.end(), [&](std::size_t e) { return d->second.contains(e); })) {
                a->ambigu = a->douteuse = true;
              }
            }
          } else if (const std::string& cle = cle_partie; !cle.empty()) {
            if (const auto it2 = acc_.normalise.find(cle); it2 != acc_.normalise.end()) {
              a = g_.verdict(it2->second, MethodeAppariement::Normalisee);
              if (const auto d = acc_.douteuses_normalisees.find(cle); d != acc_.douteuses_normalisees.end()) {
                if (std::all_of(it2->second.begin(), it2->second.end(), [&](std::size_t e) { return d->second.contains(e); })) {
                  a->ambigu = a->douteuse = true;
                }
              }
            }
          }
          if (!a) a = g_.apparier_jeton_de_personne(partie);
          if (a) {
            pris[t] = true;
            couverture[t] = 1;
            jeton_seul.push_back(t);
            nom_a_particules.push_back(kAucune);
            resultat.push_back(mention_de(std::move(*a), p, p + k));
          }
        }
        p += k + 1;
        if (fin == s.size()) break;
        debut = fin + 1;
      }
    }
  }

  if (g_.seuils.jetons_personne_seuls) {
    for (std::size_t t = 0; t < n; ++t) {
      if (couverture[t] > 1 || types_[types_par_jeton_[t]].civilite) continue;
      const std::optional<Appariement>& a = jeton_de_personne(t);
      if (!a) continue;
      Mention m = mention_de(*a, jetons_[t].debut_car, jetons_[t].fin_car);
      if (mention_d_un_jeton[t] != kAucune) {
        Mention& assise = resultat[mention_d_un_jeton[t]];
        if (est_floue(assise.methode)) assise = std::move(m);
      } else if (!pris[t]) {
        pris[t] = true;
        jeton_seul.push_back(t);
        nom_a_particules.push_back(kAucune);
        resultat.push_back(std::move(m));
      }
    }
  }

  // Des initiales devant le nom d'une personne (« J.-B. Morel », « S.
  // Lemaire ») sont de la mention quand ce sont celles des prénoms d'une de
  // ses formes.
  for (std::size_t r = 0; r < resultat.size(); ++r) {
    if (jeton_seul[r] == kAucune || jeton_seul[r] == 0) continue;
    Mention& m = resultat[r];
    if (m.debut != jetons_[jeton_seul[r]].debut_car || !une_personne_seule(m)) continue;
    std::size_t premier = jeton_seul[r];
    std::vector<std::string> parties;
    while (premier > 0 && !pris[premier - 1]) {
      const std::string_view jeton = surface(jetons_[premier - 1]);
      const std::string_view ecart = texte_.substr(jetons_[premier - 1].fin_octet,
                                                   jetons_[premier].debut_octet - jetons_[premier - 1].fin_octet);
      // Devant le nom, la ligne peut passer à une ligne citée d'un courriel.
      const auto blanc = [&](std::string_view e) {
        return premier == jeton_seul[r] ? ecart_blanc_ou_cite(e) : ecart_blanc(e);
      };
      // « J. », « B. », « Ph. » suivis du point ; « J-B » peut s'en passer.
      const bool point = ecart.starts_with('.') && blanc(ecart.substr(1));
      std::vector<std::string> p = parties_d_initiales(jeton, point);
      const bool lettres_seules = std::ranges::all_of(p, [](const std::string& x) { return x.size() == 1; });
      const bool sans_point = p.size() >= 2 && lettres_seules && !ecart.empty() && blanc(ecart);
      if (p.empty() || !(point || sans_point)) break;
      parties.insert(parties.begin(), std::make_move_iterator(p.begin()), std::make_move_iterator(p.end()));
      --premier;
    }
    // « M. Dupont » : la civilité, pas l'initiale de Michel.
    if (premier + 1 == jeton_seul[r] && types_[types_par_jeton_[premier]].civilite) continue;
    if (parties.empty() || !initiales_de(m, normaliser_agressif(surface(jetons_[jeton_seul[r]])), parties)) continue;
    for (std::size_t t = premier; t < jeton_seul[r]; ++t) {
      pris[t] = true;
      couverture[t] = 1;
    }
    m.debut = jetons_[premier].debut_car;
    jeton_seul[r] = kAucune;
  }

  // De même, des initiales après le nom (« LEMARQUIS J.-B. » d'un registre,
  // « Lemarquis J-B » d'une signature) ; celles qu'un nom devant a prises
  // restent à lui.
  for (std::size_t r = 0; r < resultat.size(); ++r) {
    const std::size_t t = jeton_seul[r];
    if (t == kAucune || t + 1 >= n) continue;
    Mention& m = resultat[r];
    if (m.fin != jetons_[t].fin_car || !une_personne_seule(m)) continue;
    const Initiales apres = initiales_apres(t, pris);
    if (apres.parties.empty() || !initiales_de(m, normaliser_agressif(surface(jetons_[t])), apres.parties)) continue;
    for (std::size_t k = t + 1; k <= apres.dernier; ++k) {
      pris[k] = true;
      couverture[k] = 1;
    }
    m.fin = jetons_[apres.dernier].fin_car + (apres.point_final ? 1 : 0);
    jeton_seul[r] = kAucune;
  }

  // Un prénom ou un nom seul dans un nom de lieu n'est pas la personne
  // (« rue Victor Hugo », « rue de la Roche ») ; un mot seul d'une
  // organisation hors d'elle, pas l'organisation.
  std::size_t garde = 0;
  for (std::size_t r = 0; r < resultat.size(); ++r) {
    const std::size_t t = jeton_seul[r] != kAucune ? jeton_seul[r] : nom_a_particules[r];
    const bool lieu = t != kAucune && une_personne_seule(resultat[r]) && Gazetteer::dans_un_nom_de_lieu(texte_, jetons_, t);
    if (lieu || mot_d_organisation_hors_d_elle(resultat[r])) continue;
    if (garde != r) resultat[garde] = std::move(resultat[r]);
    ++garde;
  }
  resultat.resize(garde);

  std::stable_sort(resultat.begin(), resultat.end(),
                   [](const Mention& a, const Mention& b) { return a.debut < b.debut; });
  return resultat;
}

std::optional<Appariement> Gazetteer::apparier_jeton_de_personne(std::string_view surface) const {
  if (!seuils.jetons_personne_seuls) return std::nullopt;
  const std::string cle = normaliser_agressif(surface);
  if (unicode::nombre_scalaires(cle) < seuils.min_car_jeton_personne) return std::nullopt;
  const auto it = acceleration_->jetons_personne.find(cle);
  if (it == acceleration_->jetons_personne.end()) return std::nullopt;
  // « un meunier du village » : un mot du lexique, sans capitale.
  if (lexique::contient(cle) && !ecrite_avec_capitale(surface)) return std::nullopt;
  Appariement a = verdict(it->second, MethodeAppariement::Normalisee);
  a.ambigu = true;
  return a;
}

namespace {

// Le juge retire les mentions floues ou douteuses qu'il tient pour du
// contenu ordinaire ; une réponse d'une autre longueur ne retire rien.
void arbitrer_le_flou(std::string_view texte, std::vector<Mention>& mentions, const arbitre::ArbitreContextuel& juge) {
  if (std::none_of(mentions.begin(), mentions.end(), a_juger)) return;
  const std::u32string caracteres = unicode::decoder_valide(texte);
  const std::size_t m = caracteres.size();
  std::vector<arbitre::PassageArbitre> passages;
  for (const Mention& mention : mentions) {
    if (!a_juger(mention)) continue;
    const std::size_t debut = std::min(mention.debut, m);
    const std::size_t fin = std::max(debut, std::min(mention.fin, m));
    passages.emplace_back(unicode::encoder(std::u32string_view(caracteres).substr(debut, fin - debut)),
                          contexte::phrase_autour(caracteres, mention.debut, mention.fin));
  }
  const std::vector<arbitre::VerdictArbitre> verdicts = juge.arbitrer_lot(passages);
  if (verdicts.size() != passages.size()) return;
  std::vector<Mention> gardees;
  gardees.reserve(mentions.size());
  std::size_t v = 0;
  for (Mention& mention : mentions) {
    if (a_juger(mention) && verdicts[v++] == arbitre::VerdictArbitre::Contenu) continue;
    gardees.push_back(std::move(mention));
  }
  mentions = std::move(gardees);
}

}  // namespace

std::vector<Mention> Gazetteer::chercher_mentions_interne(std::string_view texte, const arbitre::ArbitreContextuel* juge,
                                                          MemoireMentions* memoire) const {
  MemoireMentions locale_si_aucune;
  MemoireMentions& m = memoire != nullptr ? *memoire : locale_si_aucune;
  RechercheMentions::preparer(*m.etat_, acceleration_);
  std::vector<Mention> mentions = RechercheMentions(*this, texte, *m.etat_).executer();
  if (juge != nullptr) arbitrer_le_flou(texte, mentions, *juge);
  return mentions;
}

}  // namespace pseudonymisation::gazetteer
