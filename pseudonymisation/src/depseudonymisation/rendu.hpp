// Le rendu des noms réels dans une copie revenue, et le document en clair.
//
// Deux passes, aux seules limites de mots, les plus longues surfaces
// d'abord : les paires réversibles du dossier (`appliquer_paires`), puis
// la carte inverse de la table validée (`rendre_identites`) sur le texte
// qu'ont laissé les paires. Une surface laissée telle quelle (ambiguë, code
// de table, identité confondue ou sans forme) est comptée, jamais devinée,
// et consommée : on ne cherche pas de surface plus courte en elle. Une
// surface prise dans un jeton qui contient « @ » n'est jamais réécrite par
// la seconde passe. Le temps croît comme le texte : une seule marche dans
// un arbre des surfaces repliées à chaque début de mot.
//
// Un nom d'un seul mot écrit avec une capitale initiale (prénom, nom de
// famille, racine seuls) ne vaut que devant une capitale du texte
// (« URBAIN », « Urbain », pas « urbain ») ; les identifiants directs et
// les étiquettes gardent la casse libre.
//
// `DocumentEnClair::ecrire` refuse une sortie non vérifiée et n'écrase
// jamais un fichier : le document va dans un temporaire caché du même
// dossier, vidé sur le disque, puis prend sa place seulement si elle est
// libre. Aucune de ces fonctions n'a d'état ; tout fil.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "depseudonymisation/carte_inverse.hpp"
#include "modele/table.hpp"
#include "remplacement/paires.hpp"
#include "sortie_locale.hpp"

namespace pseudonymisation::depseudonymisation {

using remplacement::PaireReversible;

inline constexpr std::string_view kBandeauEnClair =
    "⚠⚠ **DOCUMENT EN CLAIR — identités réelles rendues.** Ce document ne se ré-ingère JAMAIS dans une chaîne LLM, "
    "ne se committe JAMAIS, ne quitte JAMAIS le poste (la frontière de confidentialité est le poste — ADR-018).";

inline constexpr std::string_view kRefusNonVerifiee =
    "REFUS : une garde NON VÉRIFIÉE (destination synthétique) ne peut pas recevoir un document EN CLAIR — passer "
    "par SortieLocale::pour_copie_protegee.";

struct TexteApresPaires {
  std::string texte;
  std::map<std::string, std::uint64_t> rendues_par_code;
  std::uint64_t occurrences_a_plusieurs_reels = 0;
  // Par substitut, ses occurrences laissées telles quelles : il tient lieu
  // de deux valeurs réelles (`meme_valeur_reelle`) et rien ne dit laquelle.
  std::map<std::string, std::uint64_t> ambigues_par_substitut;
  // Leurs places dans `texte` (caractères, fin exclue), que la passe des
  // identités ne relit pas : elle devinerait.
  std::vector<std::pair<std::size_t, std::size_t>> laissees;
  // Les places dans `texte` d'un nom de plusieurs mots dont une paire n'a
  // rendu qu'une part (le reste s'écarte de la table) : à citer au rapport.
  std::vector<std::pair<std::size_t, std::size_t>> partielles;
};

// Les clés (normaliser_agressif) des formes réelles de chaque identité de
// la table, mots de personne compris : un réel qui en est une est une
// forme de l'identité, pas un rapprochement approché (« Merci » pour
// « Mercier »).
class FormesDesIdentites {
 public:
  explicit FormesDesIdentites(std::span<const modele::EntreeCorrespondance> entrees);
  bool est_forme_de(std::string_view code, std::string_view reel) const;
  // Deux codes de la même identité (alias compris).
  bool meme_identite(std::string_view a, std::string_view b) const;

 private:
  std::map<std::string, std::size_t, std::less<>> groupe_par_code_;
  std::set<std::pair<std::size_t, std::string>, std::less<>> cles_;
};

// Quand plusieurs paires portent le même substitut replié pour une même
// valeur réelle, la première dont le réel est une forme de son identité
// l'emporte, sinon la première ; pour deux valeurs différentes, le substitut
// reste tel quel, compté ambigu. Une paire vide ou qui se rendrait elle-même
// est ignorée. Le réel est écrit tel que stocké.
TexteApresPaires appliquer_paires(std::string_view texte, std::span<const PaireReversible> paires,
                                  const FormesDesIdentites* formes = nullptr);

// La forme réelle écrite dans la casse de la surface du texte qu'elle
// remplace : en capitales sous des capitales (« AUBRIOT » : « GIRARD »),
// sinon telle que stockée.
std::string dans_la_forme_du_texte(std::string_view forme, std::u32string_view ecrit);
// Fin des initiales (« L. », « J.-M. ») qui commencent en i et qu'un blanc
// suit, ou i ; « M. » seul est une civilité. `apres_nom` : elles finissent
// la mention, une ponctuation peut aussi les suivre (« Breaubert B., »).
std::size_t fin_d_initiales(const std::u32string& texte, std::size_t i, bool apres_nom = false);
// Les lettres repliées d'initiales écrites : « lm » pour « L.-M. ».
std::u32string lettres_d_initiales(std::u32string_view initiales);
// Les initiales d'un prénom, liées par un trait quand le modèle en a un.
std::string initiales_de(std::string_view prenom, std::u32string_view modele_ecrit);

// Le mot [i, fin) du texte n'est pas une mention d'un nom d'un seul mot :
// pris dans un composé (« Saint-Aubin », « Aubin-sur-Mer ») ou après un mot
// de lieu (« rue Aubin », « lac de Côme », « place de la Nation »).
bool hors_mention(const std::u32string& texte, std::size_t i, std::size_t fin);

// Ajoute au rapport les occurrences rendues et laissées, et les passages
// laissés. Un faux nom de famille précédé des initiales de son faux prénom
// rend les initiales du vrai prénom avec le vrai nom. Un faux nom mal écrit
// (accents omis, une lettre changée, ajoutée ou retirée) se rend quand une
// seule surface de la carte en est si proche, et reste sinon ; le rapport
// en garde le passage dans les deux cas.
std::string rendre_identites(std::string_view texte, const CarteInverse& carte, RapportDepseudonymisation& rapport);

struct DocumentEnClair {
  std::string texte;  // bandeau, rapport, « --- », texte rendu
  RapportDepseudonymisation rapport;

  // Le format suit l'extension de la sortie (texte brut sans extension
  // connue), rien n'est coloré. Un échec rend un texte en français.
  sortie_locale::Issue<void> ecrire(const sortie_locale::SortieLocale& sortie) const;
  // Les octets qu'`ecrire` écrirait dans une sortie de ce format.
  sortie_locale::Issue<std::string> octets(modele::FormatSource format) const;
};

// N'échoue jamais.
DocumentEnClair document_en_clair_avec_paires(std::string_view texte, const modele::TableCorrespondance& table,
                                              std::span<const PaireReversible> paires);

struct ArbreDesPaires;
struct ArbreDesIdentites;
struct PairePreparee;
class SurfacesApprochees;

// Ce que le rendu tire de la table et des paires du dossier seules, fait
// une fois pour toutes les copies d'un dossier : les paires distinctes
// (une paire répétée ne change rien au rendu) et leur arbre, les formes
// des identités, la carte inverse et son arbre. Chaque copie ne coûte plus
// que sa lecture. `rendre` donne le document de
// `document_en_clair_avec_paires` ; avec les paires d'un document, celles-ci
// passent avant celles du dossier : un substitut que le dossier donne pour
// deux valeurs se rend par celle du document, et reste, compté ambigu, là où
// le document n'en dit rien. La table doit survivre à l'objet ; les
// paires sont copiées. Lecture seule ensuite : tout fil.
class RenduDuDossier {
 public:
  RenduDuDossier(const modele::TableCorrespondance& table, std::span<const PaireReversible> paires_du_dossier);
  ~RenduDuDossier();
  RenduDuDossier(RenduDuDossier&&) noexcept;
  RenduDuDossier& operator=(RenduDuDossier&&) = delete;

  DocumentEnClair rendre(std::string_view texte) const;
  DocumentEnClair rendre(std::string_view texte, std::span<const PaireReversible> paires_du_document) const;
  // Le même rendu d'un texte que l'appelant cède : il part dès la première
  // passe faite, et un grand texte n'est pas tenu trois fois.
  DocumentEnClair rendre_cede(std::string texte, std::span<const PaireReversible> paires_du_document) const;

  // Les paires du dossier, chacune une fois, dans l'ordre donné.
  const std::vector<PaireReversible>& paires_distinctes() const { return distinctes_; }

 private:
  // `approche_rend` : un texte neuf, où un faux nom mal écrit se rend quand
  // une seule entrée en est si proche, et un faux sigle seul par la table ;
  // dans la copie d'un document connu (faux), le premier reste, signalé, et
  // le second n'est rendu que par les paires : c'est peut-être un mot de sa
  // source. `cede`, s'il y en a un, est le texte même, vidé après la première
  // passe.
  DocumentEnClair rendre_apres(std::string_view texte, const ArbreDesPaires& arbre, bool approche_rend,
                               std::string* cede) const;
  DocumentEnClair rendre_avec(std::string_view texte, std::span<const PaireReversible> paires_du_document,
                              std::string* cede) const;

  const modele::TableCorrespondance* table_;
  std::unique_ptr<FormesDesIdentites> formes_;
  RapportDepseudonymisation rapport_de_la_table_;
  CarteInverse carte_;
  std::unique_ptr<ArbreDesIdentites> arbre_des_identites_;
  std::unique_ptr<SurfacesApprochees> approchees_;
  std::vector<PaireReversible> distinctes_;
  // Les paires du dossier coupées au nom, que `preparees_` visent.
  std::vector<PaireReversible> au_nom_;
  std::vector<PairePreparee> preparees_;
  std::unique_ptr<ArbreDesPaires> arbre_des_paires_;
};

// Le paragraphe du rapport, sur une ligne.
std::string paragraphe_du_rapport(std::string_view dossier, const RapportDepseudonymisation& rapport);

}  // namespace pseudonymisation::depseudonymisation
