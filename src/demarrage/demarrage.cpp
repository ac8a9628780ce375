/*
 * Starts the application and runs it until its loop ends. lancer records the restart mark, the
 * executable and its arguments, has the page prepared on a separate thread, then opens the window.
 * The installation callback handed to the window calls installer, which takes the lock, opens the
 * depot and fills Programme with the objects that answer the page. An error that prevents the
 * start ends the process with code 101. After the loop, lancer stops the work, then destroys the
 * surface and the window before exiting.
 */
#include "demarrage/demarrage.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "coffre.hpp"
#include "commandes.hpp"
#include "configuration.hpp"
#include "coque.hpp"
#include "demarrage/hote_coque.hpp"
#include "demarrage/repartiteur.hpp"
#include "demarrage/verrou.hpp"
#include "greffon_maj.hpp"
#include "depot.hpp"
#include "hote_xdg.hpp"
#include "processus.hpp"
#include "lien.hpp"
#include "menu.hpp"
#include "repartition.hpp"

namespace application::demarrage {

namespace {

// 8 * 1,048,576 = 8,388,608 bytes, the 8 MiB named in the thread error message.
constexpr std::size_t kPileContexte = 8u << 20;
constexpr auto kAttenteRedemarrage = std::chrono::seconds(5);

[[noreturn]] void echec(const std::string& texte) {
  std::fprintf(stderr, "Calvendre Viruzi n'a pas pu démarrer : %s\n", texte.c_str());
  std::fflush(stderr);
  std::exit(101);
}

// Ce que le fil du contexte prépare : le paquet de la page, enregistré.
struct ContexteApplication {
  _GResource* (*page)() = nullptr;
  bool pret = false;
};

void* faire_contexte(void* donnees) {
  auto* contexte = static_cast<ContexteApplication*>(donnees);
  // A null function or a null resource both leave pret false, which construire_contexte turns into
  // an exit.
  contexte->pret = contexte->page != nullptr && contexte->page() != nullptr;
  return nullptr;
}

ContexteApplication construire_contexte(_GResource* (*page)()) {
  ContexteApplication contexte{page, false};
  pthread_attr_t attributs;
  pthread_attr_init(&attributs);
  pthread_attr_setstacksize(&attributs, kPileContexte);
  pthread_t fil;
  // The thread writes into a local variable of this function. That holds because pthread_join
  // comes before the variable is read or returned, which also makes a lock unnecessary.
  const int r = pthread_create(&fil, &attributs, faire_contexte, &contexte);
  pthread_attr_destroy(&attributs);
  if (r != 0) {
    // pthread_create returns its error code instead of setting errno, hence strerror(r).
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(r));
    std::exit(101);
  }
  pthread_join(fil, nullptr);
  if (!contexte.pret) {
    std::fputs("le contexte de l'application n'a pas pu être créé\n", stderr);
    std::exit(101);
  }
  return contexte;
}

// La barre réelle derrière `zozuda_menu_etat`, sur le fil de la boucle.
class BarreCoque final : public menu::BarreMenu {
 public:
  explicit BarreCoque(coque::Coque& fenetre) : fenetre_(fenetre) {}
  void activer(std::string_view identifiant, bool actif) override { fenetre_.activer_menu(identifiant, actif); }

 private:
  coque::Coque& fenetre_;
};

// Copies the menu model into the types of the window layer. An entry's own kind decides first; its
// role counts only when it is neither a separator nor an entry of the application.
coque::DescriptionBarre description(const menu::Barre& barre) {
  using S = coque::ElementMenu::Sorte;
  coque::DescriptionBarre d;
  for (const menu::SousMenu& m : barre.menus) {
    coque::MenuDeBarre sous{std::string(m.libelle), std::string(m.id), {}};
    for (const menu::Entree& e : m.entrees) {
      coque::ElementMenu element;
      element.id = e.id;
      element.libelle = e.libelle;
      element.raccourci = e.raccourci;
      element.actif = e.active;
      if (e.sorte == menu::Entree::Sorte::Separateur) {
        element.sorte = S::Separateur;
      } else if (e.sorte == menu::Entree::Sorte::Propre) {
        element.sorte = S::Propre;
      } else {
        switch (e.role) {
          case menu::Role::Quitter: element.sorte = S::Quitter; break;
          case menu::Role::Annuler: element.sorte = S::Annuler; break;
          case menu::Role::Retablir: element.sorte = S::Retablir; break;
          case menu::Role::Couper: element.sorte = S::Couper; break;
          case menu::Role::Copier: element.sorte = S::Copier; break;
          case menu::Role::Coller: element.sorte = S::Coller; break;
          case menu::Role::ToutSelectionner: element.sorte = S::ToutSelectionner; break;
          case menu::Role::Reduire: element.sorte = S::Reduire; break;
          case menu::Role::Agrandir: element.sorte = S::Agrandir; break;
          case menu::Role::FermerFenetre: element.sorte = S::FermerFenetre; break;
          case menu::Role::APropos: element.sorte = S::APropos; break;
          // An entry of the remaining kind without a role is shown as a separator. The switch has
          // no default: a role added without a case would leave sorte as ElementMenu initialises
          // it.
          case menu::Role::Aucun: element.sorte = S::Separateur; break;
        }
      }
      sous.elements.push_back(std::move(element));
    }
    d.menus.push_back(std::move(sous));
  }
  d.nom = barre.a_propos.nom;
  d.version = std::string(coque::configuration::kVersion);
  d.avertissement = barre.a_propos.avertissement;
  return d;
}

// Ce qui vit de l'installation à la fin du processus.
struct Programme {
  // lancer allocates Programme and does not delete it, so the lock is held until the restart
  // callback resets it or the process ends.
  std::optional<Verrou> verrou;
  std::unique_ptr<HoteCoque> hote;
  std::unique_ptr<surface::Surface> surface;
  std::unique_ptr<RepartiteurApplication> repartiteur;
  std::unique_ptr<BarreCoque> barre;
};

// Transmet les appels de la page au répartiteur, qui n'existe qu'après
// l'installation ; la page ne se charge qu'après elle.
class RepartiteurDiffere final : public coque::Repartiteur {
 public:
  explicit RepartiteurDiffere(Programme& p) : p_(p) {}
  bool appeler(const std::string& nom, const std::string& arguments, coque::Reponse reponse) override {
    // Until installer has set repartiteur, the test stops at the null pointer: the call returns
    // false and reponse is not passed on.
    return p_.repartiteur && p_.repartiteur->appeler(nom, arguments, std::move(reponse));
  }

 private:
  Programme& p_;
};

// Ce que le démarrage relève avant la fenêtre.
struct Releve {
  bool redemarrage = false;
  coque::Lancement processus;
};

// The order matters: the lock comes before the depot is opened, and the surface before the
// dispatcher that refers to it. Each failure returns its text, which lancer gets back as the error
// of Coque::ouvrir.
std::expected<void, std::string> installer(Programme& p, Lancement& lancement, const Releve& releve,
                                          coque::Coque& fenetre) {
  const coque::HoteXdg xdg;
  auto dossier = lien::racine_app(xdg);
  if (!dossier) return std::unexpected(std::move(dossier.error()));

  // After a restart, 5 s become 5000 ms, leaving the previous process time to let go of the lock;
  // an ordinary start passes zero.
  const auto attente = releve.redemarrage ? std::chrono::milliseconds(kAttenteRedemarrage)
                                                  : std::chrono::milliseconds(0);
  auto verrou = prendre_verrou(*dossier, attente);
  if (!verrou) {
    // The user is told in the window here; lancer recognises the same text later and only prints
    // it.
    if (verrou.error() == kDejaOuvert) fenetre.avertir(kDejaOuvert, true);
    return std::unexpected(std::move(verrou.error()));
  }
  p.verrou.emplace(std::move(*verrou));

  auto ouverture = depot::ouvrir(*dossier / "depot");
  if (!ouverture) return std::unexpected(std::move(ouverture.error()));
  if (ouverture->avis) fenetre.avertir(*ouverture->avis, false);

  p.hote = std::make_unique<HoteCoque>(*dossier);
  // The depot moves into this context, and the context then moves into the surface. From there on,
  // the state and the stop switch are reached through p.surface->contexte().
  surface::Contexte contexte{*p.hote, commandes::EtatPartage(commandes::EtatHote::avec_depot(std::move(ouverture->depot))),
                             commandes::Interrupteur{}};
  p.barre = std::make_unique<BarreCoque>(fenetre);
  // The menu is looked up when the function is called, not now, and a window without a menu gives
  // null.
  auto table = repartition::table_complete([&p, &fenetre]() -> menu::BarreMenu* {
    return fenetre.a_un_menu() ? p.barre.get() : nullptr;
  });
  // The extra commands are moved out of the caller's lancement, so installer can serve only once
  // per launch.
  for (auto& commande : lancement.commandes_en_plus) table.push_back(std::move(commande));
  p.surface = std::make_unique<surface::Surface>(std::move(contexte), std::move(table));
  p.repartiteur = std::make_unique<RepartiteurApplication>(*p.surface);
  p.hote->brancher(fenetre.emetteur());
  fenetre.installer_menu(description(menu::francais()),
                         [&p](const std::string& id) { p.repartiteur->sur_menu(id); });

  // La mise à jour : avant de relancer, le lot en cours s'arrête et rend la
  // session, puis le verrou du dossier est rendu au nouveau programme.
  auto reglages = coque::reglages_mise_a_jour(releve.processus);
  // reglages.executable must be read here, before reglages is moved into brancher_mise_a_jour.
  coque::Redemarrage redemarrer{{reglages.executable, releve.processus.arguments},
                                [&p] {
                                  // Raised before the state is locked: in the other order, this
                                  // thread would wait for work that had not yet been told to stop.
                                  // The session is held only to wait for that work, and is given
                                  // back when the function returns.
                                  p.surface->contexte().stop.lever();
                                  const auto session = p.surface->contexte().etat.verrouiller();
                                },
                                [&p] { p.verrou.reset(); }};
  coque::brancher_mise_a_jour(fenetre, std::move(reglages), std::move(redemarrer));
  return {};
}

}  // namespace

void lancer(Lancement lancement) {
  coffre::installer_interne();
  Releve releve;
  // Must stay ahead of construire_contexte, which starts a thread: this call removes a variable
  // from the environment, and that is not safe while other threads may read it.
  releve.redemarrage = coque::apres_redemarrage();
  // Relevé avant toute mise à jour : ensuite, l'exécutable aura été remplacé.
  if (auto processus = coque::lancement_du_processus()) releve.processus = std::move(*processus);
  const ContexteApplication contexte = construire_contexte(lancement.page);
  if (!coque::Coque::initialiser()) echec("pas d'écran pour ouvrir la fenêtre");

  const coque::HoteXdg xdg;
  auto dossier = xdg.dossier_donnees();
  if (!dossier) echec(dossier.error());

  // Vit jusqu'à la fin du processus : des réponses peuvent encore partir.
  auto* programme = new Programme();
  auto* repartiteur = new RepartiteurDiffere(*programme);
  coque::Options options;
  options.page = contexte.page;
  options.dossier_donnees = *dossier;
  options.repartiteur = repartiteur;
  // lancement and releve are captured by reference. They stay valid because lancer does not
  // return: its paths end in std::exit.
  options.installation = [programme, &lancement, &releve](coque::Coque& fenetre) {
    return installer(*programme, lancement, releve, fenetre);
  };
  auto fenetre = coque::Coque::ouvrir(std::move(options));
  // installer has already shown this message in the window, so the line goes out without the
  // startup failure prefix, with the same code 101.
  if (!fenetre && fenetre.error() == kDejaOuvert) {
    std::fprintf(stderr, "%s\n", kDejaOuvert);
    std::exit(101);
  }
  if (!fenetre) echec(fenetre.error());
  const int statut = (*fenetre)->executer();
  // La fenêtre est fermée : un lot en cours s'arrête à sa prochaine étape,
  // et chaque travail finit avant la sortie.
  if (programme->surface) {
    // The switch is raised before the surface is destroyed, so that the destruction does not have
    // to wait for a whole batch. The surface is null if the installation did not get that far.
    programme->surface->contexte().stop.lever();
    programme->surface.reset();
  }
  fenetre->reset();
  // std::exit does not run the destructors of local variables, which is why the surface and the
  // window are reset by hand above. programme and repartiteur stay allocated on purpose for
  // replies still on their way.
  std::exit(statut);
}

}  // namespace application::demarrage
