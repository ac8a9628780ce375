// Le dossier des copies : à côté d'un fichier choisi ou dans un dossier
// choisi, il reçoit les copies pseudonymisées et tout ce qu'il faut pour
// rendre les vrais noms plus tard :
// - « table.chiffree » : la table attestée, sous la phrase de restitution ;
// - « paires.chiffree » : les paires de retour (substitut, réel, code) ;
// - « fichiers.chiffree » : la liste des copies numérotées et de leur source ;
// - « indice.txt » : un indice de la phrase, en clair, facultatif.
// Les trois fichiers chiffrés passent par les conteneurs à phrase du moteur
// (temporaire renommé sur la cible, l'ancien fichier intact sur un échec) ;
// les paires et la liste, réécrites à chaque copie, gardent le sel du
// fichier remplacé tant que le processus tient sa clé, si bien qu'un lot ne
// coûte qu'un Argon2id par fichier.
//
// Fonctions sans état. Hors `trouver_table_paquet` et `table_si_presente`,
// qui prennent le chemin désigné par l'utilisateur, elles prennent le chemin
// de la table du dossier et trouvent ses voisins en remplaçant son nom. La
// phrase est reçue telle que saisie : vide ou blanche, refus immédiat ;
// sinon le moteur la reçoit rognée. Les échecs sont des phrases françaises.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "depot.hpp"
#include "vues.hpp"
#include "pseudonymisation/src/modele/document.hpp"
#include "pseudonymisation/src/modele/table.hpp"
#include "pseudonymisation/src/remplacement/paires.hpp"

namespace application::paquet {

namespace fs = std::filesystem;
using pseudonymisation::modele::TableCorrespondance;
using Paire = pseudonymisation::remplacement::PaireReversible;

template <typename T>
using Issue = std::expected<T, std::string>;

inline constexpr std::string_view kSuffixe = "fichiers_zozuda";
inline constexpr std::string_view kNomTable = "table.chiffree";
inline constexpr std::string_view kNomPaires = "paires.chiffree";
inline constexpr std::string_view kNomFichiers = "fichiers.chiffree";
inline constexpr std::string_view kNomIndice = "indice.txt";
inline constexpr std::string_view kAucuneTable = "déposez ce fichier dans le dossier des copies, puis réessayez.";

// Un fichier écrit dans le dossier des copies (son nom seul) et l'empreinte
// SHA-256 de ses octets.
struct FichierEcrit {
  std::string nom;
  std::string empreinte;

  bool operator==(const FichierEcrit&) const = default;
};

// Ce dont une copie est faite, noté une fois la copie écrite et ses paires
// de retour gardées : la taille et l'empreinte des octets de la source, celle
// de la liste attestée, les fichiers écrits (la copie, son jumeau) et ce que
// le lot en a dit. Une copie qui le porte encore, intacte, pour la même
// source et la même liste, n'est pas refaite.
struct CopieFaite {
  std::uint64_t taille_source = 0;
  std::string empreinte_source;
  std::string empreinte_liste;
  std::vector<FichierEcrit> fichiers;
  bool fuite_assumee = false;
  std::uint64_t passages_laisses = 0;
  std::vector<std::string> themes_laisses;
  std::uint64_t mots_laisses = 0;
  std::vector<std::string> parties_non_reprises;

  bool operator==(const CopieFaite&) const = default;
};

// Une copie numérotée : N.docx dans le dossier des copies, et le nom du
// fichier source dont elle vient. Sans `copie` (une liste d'une version
// antérieure, une source jamais copiée ou écartée), la copie est à refaire.
struct FichierNumerote {
  std::uint32_t indice = 0;
  std::string source;
  std::optional<CopieFaite> copie = std::nullopt;

  bool operator==(const FichierNumerote&) const = default;
};

// Des octets de chemin en texte : tout octet hors UTF-8 devient U+FFFD.
std::string texte_affichable(std::string_view octets);

// Des octets de nom ou de chemin pour une phrase montrée à l'utilisateur :
// le texte affichable, où chaque caractère de contrôle (C0, DEL, C1), de
// direction (U+061C, U+200E, U+200F, U+202A à U+202E, U+2066 à U+2069) et
// de fin de ligne ou de paragraphe (U+2028, U+2029) s'écrit « <U+XXXX> » :
// un nom ne retourne ni ne coupe la phrase qui le cite.
std::string texte_pour_message(std::string_view octets);
std::string texte_pour_message(const fs::path& chemin);
inline std::string texte_pour_message(const std::string& octets) { return texte_pour_message(std::string_view(octets)); }
// Un chemin tel qu'on l'affiche, et tel qu'un message le cite.
inline std::string texte_de(const fs::path& chemin) { return texte_affichable(chemin.native()); }
inline std::string pour_message(const fs::path& chemin) { return texte_pour_message(chemin); }

// Le nom d'une source dans la liste des copies : le dernier composant du
// chemin, où chaque octet hors UTF-8 s'écrit U+FFFD suivi de sa valeur en
// deux chiffres hexadécimaux. Deux noms qui ne diffèrent que par de tels
// octets restent deux noms, donc deux numéros.
std::string nom_de_source(const fs::path& chemin);

// Les octets du nom qu'a lu `nom_de_source` : chaque U+FFFD suivi de deux
// chiffres redevient son octet, quand le nom ainsi rendu n'est pas de
// l'UTF-8 (sinon le nom tel qu'il est).
std::string octets_du_nom_de_source(std::string_view nom);

// « {base}_fichiers_zozuda » : le nom d'un dossier (ou d'un chemin sans
// extension), la racine d'un fichier ; « dossier » à défaut. La base est
// coupée entre deux caractères pour que le nom tienne en 255 octets.
std::string nom_dossier_paquet(const fs::path& chemin);
// À côté d'un fichier, dans un dossier. Rien n'est créé.
fs::path dossier_paquet(const fs::path& chemin);
// Le dossier parent direct du chemin est un dossier des copies.
bool est_dans_paquet(const fs::path& chemin);

// Pourquoi aucune table n'a été trouvée.
struct EchecRecherche {
  bool aucune_table = false;  // le seul échec que `table_si_presente` tait
  std::string message;
};

std::expected<fs::path, EchecRecherche> trouver_table(const fs::path& designe);
// La table unique que désigne le chemin, ou le texte de l'échec.
Issue<fs::path> trouver_table_paquet(const fs::path& designe);
// Rien pour un chemin absent ou sans table ; l'ambiguïté reste un échec.
Issue<std::optional<fs::path>> table_si_presente(const fs::path& designe);

Issue<void> phrases_concordent(std::string_view phrase, std::string_view confirmation);

// La table et les paires voyagent avec les copies : la clé choisie pour une
// table neuve compte au moins ce nombre de caractères, une fois rognée. Une
// clé tapée pour ouvrir un dossier des copies existant n'est jamais jugée
// sur sa longueur.
inline constexpr std::size_t kLongueurMinCle = 12;
inline constexpr std::string_view kCleTropCourte =
    "la clé de restitution doit compter au moins 12 caractères : elle protège la table qui voyage avec les "
    "copies. Une phrase de plusieurs mots, comme « le tilleul de la cour », se retient facilement.";
Issue<void> cle_neuve_assez_longue(std::string_view phrase);

// La table sous la clé. Une table que la clé n'ouvre pas (mauvaise clé ou
// table altérée, que rien ne sépare) est un échec d'espèce `CleRefusee` ;
// tout autre échec, d'espèce `Autre`.
std::expected<TableCorrespondance, vues::ErreurCommande> lire_table_paquet(const fs::path& chemin_table,
                                                                           std::string_view phrase);
Issue<void> ecrire_table_paquet(const fs::path& chemin_table, const TableCorrespondance& table,
                                std::string_view phrase);

// Liste vide quand le fichier n'existe pas, sans essayer la phrase.
Issue<std::vector<Paire>> lire_paires_paquet(const fs::path& chemin_table, std::string_view phrase);
Issue<void> ecrire_paires_paquet(const fs::path& chemin_table, std::span<const Paire> paires,
                                 std::string_view phrase);
Issue<std::vector<FichierNumerote>> lire_fichiers_paquet(const fs::path& chemin_table, std::string_view phrase);
Issue<void> ecrire_fichiers_paquet(const fs::path& chemin_table, std::span<const FichierNumerote> fichiers,
                                   std::string_view phrase);

// La liste des copies telle que ce processus l'a lue ou écrite en dernier,
// déchiffrée, et ce qui désigne alors le fichier sur le disque (inœud,
// taille, dates) : tant que le fichier est encore celui-là, pour la même
// table et la même clé, une note de copie s'y ajoute sans le relire ni le
// déchiffrer. Un fichier remplacé depuis, par ce processus ou un autre, se
// relit.
struct ListeDesCopies {
  struct Marque {
    std::uint64_t peripherique = 0, inoeud = 0, taille = 0;
    std::int64_t modifie_ns = 0, change_ns = 0;
    bool operator==(const Marque&) const = default;
  };
  fs::path chemin_table;
  std::string phrase;
  std::vector<FichierNumerote> fichiers;
  std::optional<Marque> marque;  // rien : le fichier manquait
};

Issue<ListeDesCopies> lire_liste_des_copies(const fs::path& chemin_table, std::string_view phrase);
// Vrai quand la liste gardée tient encore ce que porte le disque.
bool liste_encore_valable(const ListeDesCopies& liste, const fs::path& chemin_table, std::string_view phrase);
// Écrit `liste.fichiers` (`ecrire_fichiers_paquet`) et relève la marque du
// fichier écrit.
Issue<void> ecrire_liste_des_copies(ListeDesCopies& liste);

// Les formes en clair des deux listes (JSON compact), et leur lecture :
// rien quand le texte ne suit pas le schéma.
std::string paires_en_json(std::span<const Paire> paires);
std::optional<std::vector<Paire>> paires_depuis_json(std::string_view texte);
std::string fichiers_en_json(std::span<const FichierNumerote> fichiers);
std::optional<std::vector<FichierNumerote>> fichiers_depuis_json(std::string_view texte);

// Les paires gardées, inchangées et dans leur ordre, puis chaque nouvelle
// qui n'y est pas déjà à l'identique (mêmes trois textes, octet pour octet).
// Ne refuse jamais : un substitut qui tient lieu de deux valeurs réelles
// (deux personnes au même nom de famille, un nom seul de deux entrées, deux
// écritures d'un même nom) garde ses deux paires ; la restitution le rend
// par les paires du document de la copie, et ailleurs le laisse tel quel,
// compté ambigu, sans jamais deviner.
std::vector<Paire> fusionner_paires(std::span<const Paire> gardees, std::span<const Paire> nouvelles);

// La même fusion, une paire à la fois : les paires déjà là, indexées, si
// bien qu'une nouvelle ne se compare qu'à elles-mêmes.
class FusionPaires {
 public:
  explicit FusionPaires(std::span<const Paire> gardees);
  // Vrai quand la paire s'ajoute, faux quand elle y est déjà.
  bool fondre(const Paire& paire);
  const std::vector<Paire>& paires() const { return paires_; }
  std::vector<Paire> prendre() && { return std::move(paires_); }

 private:
  std::vector<Paire> paires_;
  std::unordered_map<std::string, std::vector<std::size_t>> par_substitut_;
};

// Un seul écrivain par dossier des copies : un verrou consultatif (flock)
// sur le fichier caché « .verrou » du dossier, que le noyau lâche quand le
// processus meurt. Dans ce processus, le verrou se reprend autant de fois
// qu'on veut (un compteur par dossier) ; un autre processus qui le tient le
// fait refuser. Un dossier où le fichier du verrou ne se crée pas (lecture
// seule, droits) s'ouvre sans verrou : rien n'y sera écrit.
inline constexpr std::string_view kNomVerrou = ".verrou";
class VerrouPaquet {
 public:
  VerrouPaquet() = default;
  VerrouPaquet(VerrouPaquet&& autre) noexcept;
  VerrouPaquet& operator=(VerrouPaquet&& autre) noexcept;
  ~VerrouPaquet();
  // Vrai quand ce processus tient le dossier.
  bool tenu() const { return cle_.has_value(); }

 private:
  friend Issue<VerrouPaquet> verrouiller_paquet(const fs::path& dossier);
  void lacher();
  std::optional<std::pair<std::uint64_t, std::uint64_t>> cle_;  // périphérique, inœud du fichier du verrou
};

// Le verrou du dossier, ou le refus qui dit qu'un autre programme y écrit.
Issue<VerrouPaquet> verrouiller_paquet(const fs::path& dossier);

// Retire du dossier des copies les temporaires cachés (« .{nom}.en-cours… »)
// qu'une écriture interrompue, un programme tué, a laissés : fichiers et
// liens seuls, jamais un dossier. Seulement quand ce processus tient le
// verrou du dossier : un temporaire d'un écrivain vivant reste. Sans
// dossier, rien. Un retrait manqué est tu : le temporaire reste caché,
// aucune liste ne le compte.
void retirer_temporaires_laisses(const fs::path& dossier);

// Ouvrir un dossier des copies dont la table vient de s'ouvrir avec cette
// clé : un « paires.chiffree » ou un « fichiers.chiffree » qui ne se
// déchiffre pas est donc abîmé. Il est gardé tel quel sous un nom daté
// (« paires.abime-AAAAMMJJ-HHMMSS.chiffree »), rien n'est effacé, et un
// fichier sain le remplace : la liste des copies tient un numéro sans
// source pour chaque copie numérotée du dossier (aucun numéro ne se
// redonne) ; les paires sont celles que le dépôt rebâtit pour les documents
// de ce dossier. Rend une phrase par fichier remplacé, à dire une fois ; un
// fichier qui ne peut être ni gardé ni remplacé fait refuser, en le nommant.
Issue<std::vector<std::string>> reparer_listes(const fs::path& chemin_table, std::string_view phrase,
                                               const depot::DepotFichiers& depot, const TableCorrespondance& table);

// Le numéro de la source (le sien si la liste la connaît, sinon le plus
// grand plus un) et la liste, allongée au besoin.
Issue<std::pair<std::uint32_t, std::vector<FichierNumerote>>> attribuer_indice(std::vector<FichierNumerote> fichiers,
                                                                              std::string_view source);

std::optional<std::string> lire_indice(const fs::path& chemin_table);
// Un indice blanc efface « indice.txt ».
Issue<void> ecrire_indice(const fs::path& chemin_table, std::string_view indice);

// Les documents du dépôt qui appartiennent à ce dossier des copies : leur
// fichier source, ou le dossier de ce fichier, a `dossier` pour dossier des
// copies, et son nom est dans la liste des copies (une liste refaite, qui
// tient des numéros sans source, ne filtre plus sur le nom). Un traitement
// ancien, ou d'un autre dossier, n'y prête rien. Ordre du dépôt.
std::vector<std::string> documents_du_paquet(std::span<const pseudonymisation::modele::DocumentIngere> documents,
                                             const fs::path& dossier, std::span<const FichierNumerote> fichiers);

// Les paires de retour que le dépôt rebâtit pour les seuls documents de ce
// dossier des copies (`documents_du_paquet`), dans l'ordre de leur
// substitution.
std::vector<Paire> paires_du_paquet(const depot::DepotFichiers& depot, const TableCorrespondance& table,
                                    const fs::path& dossier, std::span<const FichierNumerote> fichiers);

// Les paires de retour d'un dossier des copies tenues à jour copie après
// copie, sans que le coût d'une copie croisse avec celles d'avant.
// `rebatir` fait l'écriture entière (les paires gardées, puis celles que le
// dépôt rebâtit pour tous les documents du dossier) et garde ce qu'il a
// écrit avec le rejeu qui l'a fait ; `ajouter` ne rejoue ensuite que le
// document nouveau, le fond dans ce qui est écrit et ne réécrit le fichier
// que s'il apporte une paire. Le fichier tient alors, à l'octet, ce que
// tiendrait une écriture entière. Après un échec, l'objet ne sert plus.
class PairesDuLot {
 public:
  static Issue<PairesDuLot> rebatir(const fs::path& chemin_table, std::string_view phrase,
                                    const depot::DepotFichiers& depot, const TableCorrespondance& table);

  // Pour la même table du dossier, la même clé et la même liste.
  bool vaut_pour(const fs::path& chemin_table, std::string_view phrase, const TableCorrespondance& table) const;

  enum class Ajout { Fait, ARebatir };
  // `document` : celui dont le dépôt a consigné la pseudonymisation en
  // dernier, la copie qui vient d'être écrite. `ARebatir` quand le rejeu ne
  // peut pas le prendre à la suite (absent de la liste des copies lue par
  // `rebatir`, ou déjà rejoué alors qu'une carte porte un substitut à
  // recalculer) : rien n'a changé, une écriture entière s'impose.
  Issue<Ajout> ajouter(const depot::DepotFichiers& depot, const std::string& document);

  const std::vector<Paire>& paires() const { return fusion_.paires(); }

 private:
  // Le JSON compact des paires, tenu à jour paire après paire plutôt que
  // refait en entier pour chaque copie : ce que `paires_en_json` écrirait.
  std::string en_json() const { return json_ + "]"; }
  void suivre_json();

  PairesDuLot(fs::path chemin_table, std::string phrase, std::vector<FichierNumerote> fichiers, FusionPaires fusion,
              pseudonymisation::remplacement::RejeuPaires rejeu, TableCorrespondance table);

  fs::path chemin_table_;
  std::string phrase_;
  std::vector<FichierNumerote> fichiers_;
  FusionPaires fusion_;
  pseudonymisation::remplacement::RejeuPaires rejeu_;
  TableCorrespondance table_;
  std::set<std::string> rejoues_;
  // Toutes les cartes rejouées portent leurs substituts : l'état du rejeu
  // n'a rien décidé.
  bool sans_etat_ = true;
  std::string json_ = "[";  // sans son crochet fermant
  std::size_t en_json_ = 0;  // paires déjà dans `json_`
};

// L'état de substitution d'un lot qui écrit dans ce dossier des copies, semé
// des paires qu'il a déjà envoyées : une valeur garde son substitut d'une
// session à l'autre.
Issue<pseudonymisation::remplacement::EtatSubstitutionDossier> etat_substitution_du_paquet(
    const fs::path& chemin_table, const TableCorrespondance& table, std::string_view phrase);

}  // namespace application::paquet
