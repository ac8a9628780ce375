// La coquille : la fenêtre « main » et la vue web qui montre la page, servie
// depuis un paquet de ressources sous l'origine calvendre://localhost. C'est
// le seul module qui inclut GTK et WebKit ; cet en-tête n'en montre rien.
//
// La page appelle `window.__COQUE__.invoke(nom, args)`, qui rend une promesse
// (la valeur JSON, ou la phrase française de l'échec), et
// `window.__COQUE__.listen(evenement, rappel)`, qui rend une promesse de la
// fonction qui arrête l'écoute ; chaque événement arrive au rappel sous la
// forme { event, payload }. Un nom `zozuda_` va au `Repartiteur`, un nom
// « plugin: » à l'une des commandes de la coquille que la page a le droit
// d'appeler ; un appel venu d'une page d'une autre origine est refusé.
//
// Tout se passe sur le fil principal, sauf `Reponse` et `Emetteur`, qu'on
// peut utiliser depuis n'importe quel fil : ils passent par la boucle.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _GResource;

namespace coque {

// La réponse à un appel de la page, donnée une seule fois (les suivantes
// sont ignorées). Une réponse abandonnée sans avoir été donnée rend à la page
// l'échec « la commande n'a pas répondu. ».
class Reponse {
 public:
  struct Etat;
  explicit Reponse(std::shared_ptr<Etat> etat) : etat_(std::move(etat)) {}

  // `json` est le texte d'une valeur JSON ; un texte mal formé rend un échec.
  void valeur(std::string json) const;
  // Un échec du pont lui-même : la phrase seule.
  void erreur(std::string phrase) const;
  // Un échec du programme : la phrase et son espèce, que la page lit.
  void erreur(std::string phrase, std::string_view genre) const;

 private:
  std::shared_ptr<Etat> etat_;
};

class Repartiteur {
 public:
  virtual ~Repartiteur() = default;
  // Appelé sur le fil principal pour chaque nom `zozuda_` venu de la page ;
  // `arguments` est le texte JSON de l'objet des arguments. Faux si le nom
  // est inconnu : la coquille répond alors "Command {} not found".
  virtual bool appeler(const std::string& nom, const std::string& arguments, Reponse reponse) = 0;
};

// Envoie des événements à la page, depuis n'importe quel fil. Une fois la
// vue fermée, ou si elle montre une autre origine, l'envoi ne fait rien.
class Emetteur {
 public:
  struct Cible;
  explicit Emetteur(std::shared_ptr<Cible> cible) : cible_(std::move(cible)) {}
  // `charge` est le texte JSON de la charge de l'événement.
  void emettre(std::string_view nom, std::string_view charge) const;

 private:
  std::shared_ptr<Cible> cible_;
};

// Une commande « plugin: » de la coquille.
using CommandeCoquille = std::function<void(const std::string& arguments, Reponse reponse)>;

class Coque;

// La barre de menus à montrer : des menus d'entrées propres (un identifiant,
// un raccourci GTK comme "<Control><Shift>n", actives ou non au départ),
// de séparateurs et d'entrées prédéfinies qui agissent ici sans rien dire
// à la page.
struct ElementMenu {
  enum class Sorte {
    Propre, Separateur, Quitter, Annuler, Retablir, Couper, Copier, Coller, ToutSelectionner,
    Reduire, Agrandir, FermerFenetre, APropos,
  };
  Sorte sorte = Sorte::Propre;
  std::string id;
  std::string libelle;
  std::string raccourci;
  bool actif = true;
};

struct MenuDeBarre {
  std::string libelle;
  std::string id;
  std::vector<ElementMenu> elements;
};

struct DescriptionBarre {
  std::vector<MenuDeBarre> menus;
  // La boîte « À propos » : nom, version, avertissement (commentaire et
  // remerciements), sans logo.
  std::string nom;
  std::string version;
  std::string avertissement;
};

// L'événement que reçoit la page quand la fenêtre est retenue.
inline constexpr char kEvenementFermeture[] = "coque-fermeture-demandee";

struct Options {
  _GResource* (*page)() = nullptr;         // le paquet de la page (coque_paquet_ressources)
  std::filesystem::path dossier_donnees;   // le stockage web va dans son dossier « web »
  Repartiteur* repartiteur = nullptr;      // doit vivre plus longtemps que la coquille
  // Appelée une fois la fenêtre créée, avant que la page se charge ; un
  // échec ferme la fenêtre et devient celui de `ouvrir`.
  std::function<std::expected<void, std::string>(Coque&)> installation;
};

// Lance un programme (cherché dans PATH) sans l'attendre.
std::expected<void, std::string> demarrer(const std::vector<std::string>& ligne);

// Lance un programme et appelle `fin`, sur le fil principal, quand il s'est
// terminé, avec son code de sortie (-1 s'il a fini sur un signal), ou
// aussitôt avec le texte du système s'il ne démarre pas. Rien n'attend : la
// boucle continue.
void lancer_et_attendre(const std::vector<std::string>& ligne,
                        std::function<void(std::expected<int, std::string>)> fin);

// Ouvre un fichier ou un dossier avec l'application par défaut du bureau.
std::expected<void, std::string> ouvrir_avec_le_bureau(const std::filesystem::path& chemin);

class Coque {
 public:
  // Prépare GTK ; faux quand il n'y a pas d'écran.
  static bool initialiser();

  // Crée et montre la fenêtre, puis charge la page.
  static std::expected<std::unique_ptr<Coque>, std::string> ouvrir(Options options);

  ~Coque();
  Coque(const Coque&) = delete;
  Coque& operator=(const Coque&) = delete;

  Emetteur emetteur() const;

  // Installe (ou remplace) une des commandes « plugin: » permises.
  void commande(std::string nom_complet, CommandeCoquille commande);

  // Détruit la fenêtre, ce qui finit `executer` (code 0) ; utilisable depuis
  // n'importe quel fil, et sans effet une fois la fenêtre partie.
  std::function<void()> fermeture() const;

  // Vrai tant que la page écoute cet événement.
  bool ecoute(std::string_view evenement) const;

  // Pose la barre au-dessus de la page ; `sur_choix` reçoit, sur le fil
  // principal, l'identifiant de chaque entrée propre choisie (menu ou
  // raccourci ; celui d'une entrée inactive ne fait rien).
  void installer_menu(const DescriptionBarre& barre, std::function<void(const std::string& id)> sur_choix);
  // Rend active ou non la première entrée propre de cet identifiant ; sans
  // barre ou sans cette entrée, rien.
  void activer_menu(std::string_view id, bool actif);
  bool a_un_menu() const;

  // Un avertissement modal au-dessus de la fenêtre, un bouton « OK ». Avec
  // `attendre`, fait tourner la boucle jusqu'à la réponse (seulement avant
  // `executer`) ; sinon rend la main aussitôt.
  void avertir(const std::string& texte, bool attendre);

  // Fait tourner la boucle jusqu'à ce que la fenêtre soit détruite.
  int executer();

  struct Interne;

 private:
  explicit Coque(std::unique_ptr<Interne> interne);
  std::unique_ptr<Interne> interne_;
};

}  // namespace coque
