// L'index des noms (Gazetteer) : reconnaître dans un texte libre les
// personnes et organisations de la table de correspondance.
//
// Gazetteer::avec_seuils_et_brides dérive une fois pour toutes, de chaque
// forme réelle de la table, les clés par lesquelles on la reconnaît : forme
// rognée, clés normalisées, soudures, clé phonétique, mots de personne. On
// apparie ensuite une surface (apparier) ou l'on cherche toutes les
// mentions d'un texte (chercher_mentions_interne).
//
// Un Gazetteer est construit pour un usage puis seulement lu : plusieurs
// fils peuvent l'interroger en même temps. Rien n'y échoue ; l'absence de
// résultat est la seule réponse négative. Les entrées sont désignées par
// leur indice dans `entrees` ; deux entrées peuvent partager un code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gazetteer/normalisation.hpp"
#include "modele/appariement.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::arbitre {
class ArbitreContextuel;
}

namespace pseudonymisation::gazetteer {

using modele::CategorieCorrespondance;
using modele::MethodeAppariement;
using modele::RegleApprochee;

// Une identité appariable, copiée d'une entrée de la table.
struct EntreeGazetteer {
  std::string code;
  std::vector<std::string> formes_reelles;    // telles que saisies, non rognées
  std::vector<std::string> formes_douteuses;
  CategorieCorrespondance categorie = CategorieCorrespondance::Personne;

  bool operator==(const EntreeGazetteer&) const = default;
};

// Une entrée par entrée de la table, dans l'ordre de la table.
std::vector<EntreeGazetteer> gazetteer_depuis_table(const modele::TableCorrespondance& table);

// Budget d'éditions de la règle distance-moyenne, plafonné ensuite par
// `plafond_distance`.
struct BudgetDistance {
  struct MoitieLongueur {  // L − ⌊L/2⌋
    bool operator==(const MoitieLongueur&) const = default;
  };
  struct ParClasse {  // un budget par classe de longueur
    std::array<std::size_t, 4> budgets{};
    bool operator==(const ParClasse&) const = default;
  };
  struct Aucun {  // distance-moyenne ne tient jamais seule
    bool operator==(const Aucun&) const = default;
  };

  std::variant<MoitieLongueur, ParClasse, Aucun> valeur;

  // Budget pour une longueur L de clé phonétique ; absent pour Aucun.
  std::optional<std::size_t> pour_longueur(std::size_t longueur) const;

  bool operator==(const BudgetDistance&) const = default;
};

// Les seuils ; tous les appelants passent les valeurs par défaut.
struct SeuilsGazetteer {
  BudgetDistance budget_distance_moyenne{};
  double seuil_jw = 0.7;
  double seuil_jw_moyenne = 0.78;
  std::size_t plafond_distance = 4;
  double seuil_jw_prefixe = 0.8;
  std::size_t min_car_prefixe = 5;
  double seuil_jw_jeton = 0.8;
  std::size_t fenetre_sup = 2;
  std::size_t min_car_approche = 3;
  std::size_t min_car_code = 0;
  std::size_t min_car_jeton_personne = 4;
  bool couper_traits_union = true;
  bool jetons_personne_seuls = true;
  bool rejeter_mots_communs = true;
  bool rejeter_mots_outils = true;
  bool avec_distance_courte = true;
  bool avec_distance_moyenne = true;
  bool avec_prefixe = true;
  bool avec_couverture = true;
  bool avec_sous_forme = true;

  bool operator==(const SeuilsGazetteer&) const = default;
};

// Classe de longueur : 0 pour L ≤ 3, 1 pour 4–5, 2 pour 6–9, 3 au-delà.
std::size_t classe_longueur(std::size_t longueur);

// Une clé d'une forme réelle et tout ce qui s'en dérive.
struct FormeIndexee {
  std::string normalisee;
  std::string cle_triee;                  // mots triés par octets, joints d'une espace
  std::vector<std::string> jetons;
  std::string soudure;
  std::string soudure_sans_particules;
  std::string code_soudure;
  std::string code_soudure_sans_particules;
  std::vector<std::string> codes_jetons;  // particules comprises
  std::vector<std::uint32_t> significatifs;  // rangs des mots qui ne sont pas des particules
  std::vector<std::string> prefixes_soudes;
  bool approchable = true;

  // (mot, clé phonétique du mot) des mots qui ne sont pas des particules.
  std::vector<std::pair<std::string_view, std::string_view>> jetons_significatifs() const;

  bool operator==(const FormeIndexee&) const = default;
};

// Les clés indexables d'une forme telle que saisie : zéro, une ou deux,
// non vides et distinctes (la seconde, collée, quand une apostrophe élide).
std::vector<std::string> normalisations_indexables(std::string_view forme);

// Les mots d'une clé, coupée à chaque espace (des morceaux vides restent
// pour une clé vide ou mal formée : on ne les invente ni ne les retire).
std::vector<std::string> mots_de_cle(std::string_view cle);

// (soudure, soudure sans particules) d'une clé, ou de ses mots déjà coupés.
std::pair<std::string, std::string> soudures(std::string_view cle);
std::pair<std::string, std::string> soudures_des_mots(std::span<const std::string> mots);

// "d", "l", "de", "du", "le", "la", "et", "au", "des", "les", "aux", "chez".
bool est_particule_nominale(std::string_view mot);

// Civilités et titres en forme de clé (« madame », « mme », « m », « me »,
// « dr », « maitre »…) : ils disent comment on s'adresse à la personne, pas
// qui elle est.
bool est_civilite(std::string_view mot);

// La clé d'une forme de personne sans ses civilités de tête (« mme
// delorme » → « delorme », « m et mme dupont » → « dupont ») ; vide quand
// il n'y reste rien.
std::string sans_civilites_de_tete(std::string_view cle);

// Les deux listes intégrées de mots ordinaires, en forme de clé.
std::span<const std::string_view> liste_mots_communs();
std::span<const std::string_view> liste_mots_outils();

// Le seul mot significatif (hors particules) d'une clé, s'il n'y en a
// qu'un.
std::optional<std::string_view> mot_significatif_seul(std::span<const std::string> mots);

// Une surface dont la clé n'a qu'un mot significatif : le jeton qui le
// porte est-il écrit avec une capitale ?
bool mot_seul_capitalise(std::string_view surface);

// Résultat d'un appariement réussi.
struct Appariement {
  std::string code;
  std::vector<std::string> candidats;  // codes distincts triés, s'il y en a au moins deux
  double score = 1.0;
  bool ambigu = false;
  bool douteuse = false;
  MethodeAppariement methode = MethodeAppariement::Exacte;
  std::optional<RegleApprochee> regle;

  bool operator==(const Appariement&) const = default;
};

// Un appariement placé dans le texte cherché (positions en caractères, fin
// exclue).
struct Mention {
  std::string code;
  std::vector<std::string> candidats;
  std::size_t debut = 0;
  std::size_t fin = 0;
  double score = 1.0;
  bool ambigu = false;
  bool douteuse = false;
  MethodeAppariement methode = MethodeAppariement::Exacte;
  std::optional<RegleApprochee> regle;

  bool operator==(const Mention&) const = default;
};

Mention mention_de(Appariement appariement, std::size_t debut, std::size_t fin);

// Les clés d'une surface candidate, préparées une fois pour les étapes
// phonétique et approchée.
struct CandidatPrepare {
  std::string normalisee;
  std::string cle_triee;
  std::vector<std::string> jetons;
  std::string soudure;
  std::string soudure_sans_particules;
  std::string code_soudure;
  std::string code_soudure_sans_particules;

  static CandidatPrepare depuis_cle(std::string cle);
};

// Codes distincts triés des entrées désignées ; vide s'il en reste moins
// de deux.
std::vector<std::string> codes_concurrents(std::span<const EntreeGazetteer> entrees,
                                           std::span<const std::size_t> indices);

// Meilleure paire (indice d'entrée, confirmation) d'un coup phonétique.
std::optional<Appariement> assembler(std::span<const EntreeGazetteer> entrees,
                                     std::vector<std::pair<std::size_t, double>> paires);

// Ce qu'une recherche de mentions apprend des jetons, des clés de fenêtre et
// des codes phonétiques, gardé pour les recherches suivantes sur le même
// index : la substitution en garde une par document, d'une zone à l'autre.
// Un seul fil à la fois ; liée au premier index qui s'en sert, elle repart
// de zéro avec un autre, ou quand elle a trop grandi.
class MemoireMentions {
 public:
  MemoireMentions();
  ~MemoireMentions();
  MemoireMentions(MemoireMentions&&) noexcept;
  MemoireMentions& operator=(MemoireMentions&&) noexcept;

  // Fenêtres venues jusqu'à l'étape approchée dans les recherches faites
  // avec cette mémoire (pour la mesure ; repart de zéro avec elle).
  std::uint64_t fenetres_approchees() const;

  struct Etat;

 private:
  friend class Gazetteer;
  std::unique_ptr<Etat> etat_;
};

namespace detail {
struct Acceleration;
struct Brouillon;
struct Portes;
struct SouduresFaites;
}

class Gazetteer {
 public:
  using ListeIndices = std::vector<std::size_t>;  // croissante, sans doublon
  using Index = std::map<std::string, ListeIndices, std::less<>>;
  using IndexDouteuses = std::map<std::string, std::set<std::size_t>, std::less<>>;
  using Mots = std::set<std::string, std::less<>>;

  static Gazetteer avec_seuils_et_brides(std::vector<EntreeGazetteer> entrees, const SeuilsGazetteer& seuils,
                                         std::set<std::string> brides);

  // Appariement d'une surface : exacte, normalisée, mots ordinaires refusés,
  // phonétique confirmée, puis les cinq règles approchées.
  std::optional<Appariement> apparier(std::string_view surface) const;

  // Pré-test bon marché d'un mot de document déjà en forme de clé.
  bool jeton_interessant(std::string_view mot) const;

  // `indices` non vide ; le code est celui du premier indice.
  Appariement verdict(std::span<const std::size_t> indices, MethodeAppariement methode) const;

  std::optional<Appariement> apparier_approche(const CandidatPrepare& q) const;
  // Faux seulement si aucune règle approchée ne peut prendre `q`, par les
  // bornes dont la recherche de mentions se sert pour sauter l'étape
  // approchée d'une fenêtre (longueurs des codes, soudure de tête, mots qui
  // ne couvrent aucun mot de forme) ; les essais le confrontent aux règles.
  bool approchee_possible(const CandidatPrepare& q) const;
  double meilleure_confirmation(std::size_t indice, const CandidatPrepare& q) const;
  static bool tous_jetons_dans(const Mots& ensemble, std::span<const std::string> mots);

  // Mot ordinaire : un mot du lexique ou de `mots_communs` qui n'est le mot
  // d'aucune forme de la table (`jetons_connus`).
  bool est_mot_ordinaire(std::string_view mot) const;
  // Un jeton de civilité (« Mme », « M. », « Docteur ») : jamais dans une
  // mention, sauf quand une forme d'organisation a ce mot (« Monsieur
  // Bricolage »). « m », « mm », « me », « dr », « pr », « mr » ne le sont
  // qu'écrits avec une capitale (« me » est aussi un pronom).
  bool jeton_de_civilite(std::string_view surface, std::string_view cle) const;
  // La même civilité, qu'une organisation ait ce mot ou non : des civilités
  // seules ne sont jamais une mention (« Monsieur » n'est pas « Monsieur
  // Bricolage »).
  static bool mot_de_civilite(std::string_view surface, std::string_view cle);
  // Les entrées désignées sont toutes des personnes.
  bool que_des_personnes(std::span<const std::size_t> indices) const;
  // Une mention d'un seul mot, désignant des personnes, dont le contexte
  // fait un mot de nom de lieu : après « rue », « avenue », « lycée »… (au
  // travers de particules et de mots à capitale), dans « Saint-… », ou
  // ville après « fait à », « né à », « réunion à »… ou son code postal
  static bool dans_un_nom_de_lieu(std::string_view texte, std::span<const Jeton> jetons, std::size_t t);
  // Les jetons i … i+j-1 sont-ils des initiales (« S », « J », « -B »,
  // « J-B ») ? Rien s'ils n'en sont pas ; sinon, vrai quand chaque lettre
  // seule est une capitale suivie de son point (la forme « S. » ne trouve
  // ni « S » ni « s. »).
  static std::optional<bool> initiales_pointees(std::string_view texte, std::span<const Jeton> jetons, std::size_t i,
                                                std::size_t j);
  std::set<std::string, std::less<>> codes_d_organisations;
  // Au moins un mot significatif, et tous ordinaires.
  bool tous_mots_ordinaires(std::span<const std::string> mots) const;
  // Un mot seul qui est un mot du lexique (de la table ou non) ne vaut pour
  // un nom qu'écrit avec une capitale : vrai quand `mots` n'a qu'un mot
  // significatif et qu'il est du lexique.
  static bool mot_seul_du_lexique(std::span<const std::string> mots);

  // Règle couverture d'une forme, `s` étant la similarité déjà calculée.
  bool regle_couverture(const FormeIndexee& forme, const CandidatPrepare& q, double s) const;

  // Toutes les mentions d'un texte, triées par début, sans chevauchement.
  // Avec un juge, les appariements flous ou douteux lui sont soumis en un
  // lot ; la barrière de destination est à l'appelant. N'échoue jamais.
  // `memoire` : ce que les recherches précédentes sur cet index ont appris
  // (les zones d'un même document) ; les résultats n'en dépendent pas.
  std::vector<Mention> chercher_mentions_interne(std::string_view texte,
                                                 const arbitre::ArbitreContextuel* juge = nullptr,
                                                 MemoireMentions* memoire = nullptr) const;

  std::optional<Appariement> apparier_jeton_de_personne(std::string_view surface) const;

  SeuilsGazetteer seuils;
  std::vector<EntreeGazetteer> entrees;
  std::vector<std::vector<FormeIndexee>> formes_par_entree;
  Index index_exact;
  Index index_normalise;
  Index index_phonetique;
  Index index_jetons_personne;
  IndexDouteuses douteuses_exactes;
  IndexDouteuses douteuses_normalisees;
  std::vector<std::string> jetons_connus;  // triés par octets, sans doublon
  std::vector<std::string> codes_connus;
  std::size_t max_jetons = 1;
  Mots mots_communs;
  Mots mots_outils;
  // Les civilités que des formes d'organisation ont parmi leurs mots.
  Mots civilites_des_organisations;
  std::set<std::string> brides;

 private:
  friend class RechercheMentions;

  bool est_bride(std::size_t indice) const;
  // L'appariement après l'étape exacte. `codes_mots` : clés phonétiques
  // des mots de `cle`, si l'appelant les a ; `portes_passees` : l'appelant a
  // déjà écarté les candidats faits de mots ordinaires.
  // `phonetique` faux et `portes` : ce que la recherche de mentions a déjà
  // écarté à coup sûr (clé phonétique hors de l'index, règles approchées).
  // `capitale` : le mot significatif de la surface, s'il est seul, est
  // écrit avec une capitale (sans objet pour plusieurs mots). `faites` :
  // les soudures et leurs codes, si l'appelant les a.
  std::optional<Appariement> apparier_cle(std::string cle, bool capitale, const std::vector<std::string>* codes_mots,
                                          detail::Brouillon* brouillon, bool portes_passees,
                                          bool phonetique = true, const detail::Portes* portes = nullptr,
                                          const detail::SouduresFaites* faites = nullptr) const;
  std::optional<Appariement> apparier_approche_avec(const CandidatPrepare& q,
                                                    const std::vector<std::string>* codes_mots,
                                                    detail::Brouillon* brouillon,
                                                    const detail::Portes* portes = nullptr) const;

  // Structures dérivées des champs ci-dessus, pour les chemins rapides ;
  // elles ne changent aucun résultat.
  std::shared_ptr<const detail::Acceleration> acceleration_;
};

}  // namespace pseudonymisation::gazetteer
