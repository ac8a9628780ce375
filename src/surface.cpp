/*
 * Receives a command name and a JSON body, runs the matching handler on the thread its kind calls
 * for, and hands the serialised result to a callback. `Surface::appeler` finds the command and
 * posts a job to one of five `File` queues, or runs it at once; the job parses the body into
 * `Arguments`, calls the handler and passes its `Reponse` through `serialiser`. A handler may
 * return a `Travail` instead, which runs on the spot or, for asynchronous commands, on the
 * blocking queue. Jobs share `contexte_` and point into `commandes_`, so both must outlive the
 * queues. `table_des_commandes` binds the names to the functions of `commandes`.
 */
#include "surface.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "taches.hpp"

namespace application::surface {

namespace json = pseudonymisation::json;
using json::Noeud;

// Keeps a bare pointer to the parsed body, so an `Arguments` must not outlive that node.
Arguments::Arguments(std::string_view commande, const Noeud* corps, std::uint64_t levees_a_l_appel)
    : commande_(commande), corps_(corps), levees_a_l_appel_(levees_a_l_appel) {
  // A body such as `[1]` or `"x"` is treated like no body at all: each required key is then
  // reported as absent and each optional one reads as empty.
  if (corps_ && corps_->sorte != Noeud::Sorte::Objet) corps_ = nullptr;
}

// For key `chemin` of `zozuda_ouvrir`, the text starts "invalid args `chemin` for command
// `zozuda_ouvrir`: ", followed by the detail.
std::string Arguments::refus(std::string_view cle, std::string_view detail) const {
  std::string texte = "invalid args `";
  texte.append(cle).append("` for command `").append(commande_).append("`: ").append(detail);
  return texte;
}

std::expected<const Noeud*, std::string> Arguments::requis(std::string_view cle) const {
  if (corps_) {
    // La dernière valeur d'une clé répétée l'emporte, comme au pont.
    auto it = std::find_if(corps_->membres.rbegin(), corps_->membres.rend(),
                           [&](const auto& membre) { return membre.first == cle; });
    // With `{"chemin":"a","chemin":"b"}` the reverse search yields "b". The pointer leads into the
    // parsed body and is valid only as long as it is.
    if (it != corps_->membres.rend()) return &it->second;
  }
  return std::unexpected(refus(cle, "command " + commande_ + " missing required key " + std::string(cle)));
}

std::expected<std::string, std::string> Arguments::texte(std::string_view cle) const {
  auto noeud = requis(cle);
  if (!noeud) return std::unexpected(std::move(noeud.error()));
  auto lu = json::lire_texte(**noeud);
  if (!lu) return std::unexpected(refus(cle, lu.error()));
  return std::move(*lu);
}

std::expected<std::optional<std::string>, std::string> Arguments::texte_optionnel(std::string_view cle) const {
  auto noeud = requis(cle);
  // An absent key and an explicit null both mean "no value" and succeed; the error from `requis`
  // is dropped on purpose. An empty string is still a value, and one of another kind is refused
  // below.
  if (!noeud || (*noeud)->sorte == Noeud::Sorte::Nul) return std::optional<std::string>{};
  auto lu = json::lire_texte(**noeud);
  if (!lu) return std::unexpected(refus(cle, lu.error()));
  return std::optional<std::string>(std::move(*lu));
}

std::expected<bool, std::string> Arguments::booleen(std::string_view cle) const {
  auto noeud = requis(cle);
  if (!noeud) return std::unexpected(std::move(noeud.error()));
  auto lu = json::lire_booleen(**noeud);
  if (!lu) return std::unexpected(refus(cle, lu.error()));
  return *lu;
}

// Each worker loops on the same queue, so with one thread jobs run strictly in the order posted,
// and with more they only start in that order.
Surface::File::File(std::size_t fils) {
  for (std::size_t i = 0; i < fils; ++i) {
    fils_.emplace_back([this] {
      for (;;) {
        std::function<void()> travail;
        {
          std::unique_lock verrou(mutex_);
          // The predicate is checked again after each wake-up, which covers spurious ones and work
          // posted before the wait began.
          cv_.wait(verrou, [this] { return fin_ || !travaux_.empty(); });
          // À l'arrêt, la file se vide d'abord : chaque appel reçoit sa réponse.
          if (travaux_.empty()) return;
          // The job is taken out under the lock but runs after it is released, so other workers
          // and `poster` are not held up. An exception leaving `travail()` would end the process,
          // which is why jobs turn failures into answers themselves.
          travail = std::move(travaux_.front());
          travaux_.pop_front();
        }
        travail();
      }
    });
  }
}

Surface::File::~File() {
  {
    // Set under the mutex so that a worker cannot test the predicate, miss the change and then
    // sleep through the notification.
    std::lock_guard verrou(mutex_);
    fin_ = true;
  }
  cv_.notify_all();
  // The threads have to be finished here, while `mutex_`, `cv_` and `travaux_` still exist,
  // because they go on using them to empty the queue.
  fils_.clear();
}

void Surface::File::poster(std::function<void()> travail) {
  {
    std::lock_guard verrou(mutex_);
    travaux_.push_back(std::move(travail));
  }
  cv_.notify_one();
}

// A count of zero is raised to one, as a queue without a thread would never answer. `serie_` and
// `serie_libre_` have one thread each, so session commands follow one another without being
// delayed by the free ones. On destruction `asynchrones_` must empty before `bloquants_` goes,
// since its jobs post there; the order of declaration in the class decides this.
Surface::Surface(Contexte contexte, std::vector<Commande> commandes, std::size_t fils_async,
                 std::size_t fils_bloquants)
    : contexte_(std::move(contexte)),
      commandes_(std::move(commandes)),
      sondes_(2),
      bloquants_(std::max<std::size_t>(fils_bloquants, 1)),
      asynchrones_(std::max<std::size_t>(fils_async, 1)),
      serie_libre_(1),
      serie_(1) {}

Surface::~Surface() = default;

// The pointer returned goes into queued jobs, so `commandes_` must not change while the surface
// lives. Names must match exactly; an unknown one gives null.
const Commande* Surface::trouver(std::string_view nom) const {
  for (const Commande& commande : commandes_) {
    if (commande.nom == nom) return &commande;
  }
  return nullptr;
}

namespace {

// La forme JSON d'une valeur de commande.
Json en_valeur(std::string texte) { return Json(std::move(texte)); }
// A string literal would convert to `bool` rather than `std::string`, so text has to arrive here
// as a real `std::string`.
Json en_valeur(bool drapeau) { return Json(drapeau); }
// Takes part only for types that `vues::en_json` accepts, which leaves text, booleans and
// optionals to their own overloads.
template <typename T>
Json en_valeur(T vue) requires requires { vues::en_json(vue); } { return vues::en_json(vue); }
template <typename T>
Json en_valeur(std::optional<T> valeur) {
  // An empty optional becomes JSON null; a full one goes through the overload for its content, so
  // an optional holding an empty string gives `""` and not null.
  if (!valeur) return Json(nullptr);
  return en_valeur(std::move(*valeur));
}

// An error passes through unchanged. A standard exception thrown while writing the JSON becomes an
// error too, because callers run this outside their own `try`.
std::expected<std::string, vues::ErreurCommande> serialiser(Reponse reponse) {
  if (!reponse) return std::unexpected(std::move(reponse.error()));
  try {
    return json::ecrire_compact(*reponse);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Lit le corps puis appelle le gestionnaire ; un corps illisible vaut un
// objet sans clé.
Issue preparer(const Commande& commande, Contexte& contexte, std::string_view corps, std::uint64_t levees_a_l_appel) {
  // The parsed node and `arguments` die when this function returns. A `Travail` that runs later
  // must therefore own copies of the values it needs.
  auto noeud = json::analyser(corps);
  const Arguments arguments(commande.nom, noeud ? &*noeud : nullptr, levees_a_l_appel);
  return commande.gestionnaire(contexte, arguments);
}

// La réponse d'une commande qui n'est pas asynchrone : un travail rendu
// s'exécute sur place.
Reponse executer(const Commande& commande, Contexte& contexte, std::string_view corps, std::uint64_t levees_a_l_appel) {
  // Suits every kind that can stay on its thread until the end; asynchronous commands do not come
  // through here, as their work changes queue.
  Issue issue = preparer(commande, contexte, corps, levees_a_l_appel);
  if (auto* travail = std::get_if<Travail>(&issue)) return (*travail)();
  return std::get<Reponse>(std::move(issue));
}

// Une faute de programmation dans une commande synchrone : la session n'est
// plus sûre.
[[noreturn]] void etat_hote() {
  // No destructor runs after `abort`: queued jobs are lost and the current command gets no answer.
  std::fputs("état hôte\n", stderr);
  std::abort();
}

// La réponse d'échec d'une asynchrone dont la préparation ou le travail a
// levé une exception.
template <typename F>
Reponse sans_exception(const Commande& commande, F&& f) {
  try {
    return f();
  } catch (const std::exception& e) {
    // `si_interrompue` lets a command word its own failure; without it the bare exception text is
    // the error.
    return commande.si_interrompue ? commande.si_interrompue(e.what()) : Reponse(std::unexpected(vues::ErreurCommande(e.what())));
  } catch (...) {
    return commande.si_interrompue ? commande.si_interrompue("exception inconnue")
                                   : Reponse(std::unexpected(vues::ErreurCommande("exception inconnue")));
  }
}

}  // namespace

// Returns false for an unknown name, and `repondre` is then never called. True only means the
// command was taken on: the answer may come later, from another thread.
bool Surface::appeler(std::string_view nom, std::string_view corps, Repondeur repondre) {
  const Commande* commande = trouver(nom);
  if (!commande) return false;
  // Pris à l'arrivée : un Stop pressé pendant que la commande attend son fil
  // ou la session l'arrête quand même.
  const std::uint64_t levees = contexte_.stop.levees();
  switch (commande->sorte) {
    case Sorte::Immediate:
      // Runs on the caller's thread and answers before `appeler` returns, so it waits behind no
      // queue. Nothing is caught here: an exception from the handler reaches the caller.
      repondre(serialiser(executer(*commande, contexte_, corps, levees)));
      break;
    case Sorte::Synchrone:
    case Sorte::Libre: {
      File& file = commande->sorte == Sorte::Synchrone ? serie_ : serie_libre_;
      // `corps` is copied because the view may be gone when the job runs. The captures must be
      // copyable, as `File` stores jobs in `std::function`.
      file.poster([this, commande, levees, corps = std::string(corps), repondre = std::move(repondre)] {
        Reponse reponse;
        try {
          reponse = executer(*commande, contexte_, corps, levees);
        } catch (...) {
          // Applies to free commands as well as session ones: any exception ends the process,
          // while an ordinary failure travels in `Reponse`.
          etat_hote();
        }
        repondre(serialiser(std::move(reponse)));
      });
      break;
    }
    case Sorte::Sonde:
      // Preparation and work stay on the same probe thread, of which there are two, so a slow
      // probe holds up neither session nor free commands. Exceptions become failure answers
      // instead of stopping the process.
      sondes_.poster([this, commande, levees, corps = std::string(corps), repondre = std::move(repondre)] {
        repondre(serialiser(sans_exception(*commande, [&]() -> Reponse {
          Issue issue = preparer(*commande, contexte_, corps, levees);
          if (auto* travail = std::get_if<Travail>(&issue)) return (*travail)();
          return std::get<Reponse>(std::move(issue));
        })));
      });
      break;
    case Sorte::Asynchrone:
      // `mutable` is needed so that `repondre` can be moved on into the second job.
      asynchrones_.poster([this, commande, levees, corps = std::string(corps), repondre = std::move(repondre)]() mutable {
        std::optional<Travail> travail;
        Reponse reponse = sans_exception(*commande, [&]() -> Reponse {
          Issue issue = preparer(*commande, contexte_, corps, levees);
          if (auto* t = std::get_if<Travail>(&issue)) {
            travail = std::move(*t);
            // Fills the return type only: once `travail` is set, this value is never sent.
            return Json(nullptr);
          }
          return std::get<Reponse>(std::move(issue));
        });
        // Reached without work when the handler answered directly, refused an argument or threw;
        // the answer then leaves from this thread. Either this branch or the blocking job answers,
        // never both.
        if (!travail) {
          repondre(serialiser(std::move(reponse)));
          return;
        }
        // La préparation rend son fil : le travail attend sur le groupe bloquant.
        bloquants_.poster([commande, travail = std::move(*travail), repondre = std::move(repondre)] {
          repondre(serialiser(sans_exception(*commande, travail)));
        });
      });
      break;
  }
  return true;
}

namespace {

// Une réponse d'une commande du module `commandes` : sa valeur en JSON, ou
// son texte d'échec.
template <typename T>
Reponse repondre_issue(commandes::Issue<T> issue) {
  if (!issue) return std::unexpected(std::move(issue.error()));
  // Decided at compile time, because a `void` result has no value to hand to `en_valeur`; success
  // is then reported as null.
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else {
    return en_valeur(std::move(*issue));
  }
}

}  // namespace

// Les arguments se lisent tous avant la commande : un argument mal formé
// la refuse sans qu'elle ait rien touché.
#define LIRE(variable, lecture)                                        \
  auto variable = lecture;                                             \
  if (!variable) return std::unexpected(std::move(variable.error()))

std::vector<Commande> table_des_commandes() {
  // Every handler here that receives `c.etat` is `Synchrone`, which makes them run one at a time
  // on `serie_`; the `Libre` ones do not touch it. A new handler using the session should keep to
  // this.
  std::vector<Commande> table = {
      {"zozuda_attester", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         // `LIRE` returns from the lambda at the first failure, so the order of these lines
         // decides which error is reported. The variable it declares is the `std::expected`
         // itself, hence the `*` at each use.
         LIRE(chemin, a.texte("chemin"));
         LIRE(phrase, a.texte("phrase"));
         LIRE(confirmation, a.texte("confirmation"));
         // One `*` removes only the `std::expected`: the command receives a `std::optional`, empty
         // when the key is absent or null.
         LIRE(indice, a.texte_optionnel("indice"));
         return repondre_issue(
             commandes::zozuda_attester(c.hote, c.etat, c.horloge, *chemin, *phrase, *confirmation, *indice));
       },
       {}},
      {"zozuda_juge", Sorte::Libre,
       [](Contexte& c, const Arguments&) -> Reponse { return repondre_issue(commandes::zozuda_juge(c.hote)); }, {}},
      {"zozuda_juge_brouillon", Sorte::Libre,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(juge, a.enregistrement<vues::JugeLocal>("juge", vues::lire_juge_local));
         // Same reading and same function as `zozuda_juge_enregistrer`; only the last argument
         // differs, false here and true there.
         return repondre_issue(commandes::enregistrer_juge(c.hote, *juge, false));
       },
       {}},
      {"zozuda_juge_enregistrer", Sorte::Libre,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(juge, a.enregistrement<vues::JugeLocal>("juge", vues::lire_juge_local));
         return repondre_issue(commandes::enregistrer_juge(c.hote, *juge, true));
       },
       {}},
      {"zozuda_notice", Sorte::Libre,
       [](Contexte&, const Arguments&) -> Reponse { return Json(commandes::zozuda_notice()); }, {}},
      {"zozuda_ouvrir", Sorte::Libre,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_ouvrir(c.hote, *chemin));
       },
       {}},
      {"zozuda_ouvrir_dans_editeur", Sorte::Libre,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_ouvrir_dans_editeur(c.hote, *chemin));
       },
       {}},
      {"zozuda_rendre", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         LIRE(phrase, a.texte("phrase"));
         return repondre_issue(commandes::zozuda_rendre(c.etat, *chemin, *phrase));
       },
       {}},
      {"zozuda_reveler", Sorte::Libre,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_reveler(c.hote, *chemin));
       },
       {}},
      {"zozuda_charger_paquet", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         LIRE(phrase, a.texte("phrase"));
         return repondre_issue(commandes::zozuda_charger_paquet(c.hote, c.etat, *chemin, *phrase));
       },
       {}},
      {"zozuda_etat", Sorte::Synchrone,
       [](Contexte& c, const Arguments&) -> Reponse { return vues::en_json(commandes::zozuda_etat(c.etat)); }, {}},
      {"zozuda_imposer_substitut", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(code, a.texte("code"));
         LIRE(substitut, a.texte("substitut"));
         return repondre_issue(commandes::zozuda_imposer_substitut(c.etat, *code, *substitut));
       },
       {}},
      {"zozuda_lier_paquet_du_dossier", Sorte::Synchrone,
       [](Contexte& c, const Arguments&) -> Reponse {
         return repondre_issue(commandes::zozuda_lier_paquet_du_dossier(c.etat));
       },
       {}},
      {"zozuda_lire_indice", Sorte::Libre,
       [](Contexte&, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_lire_indice(*chemin));
       },
       {}},
      {"zozuda_poser_phrase", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(phrase, a.texte("phrase"));
         return repondre_issue(commandes::zozuda_poser_phrase(c.etat, *phrase));
       },
       {}},
      {"zozuda_poser_source", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_poser_source(c.hote, c.etat, *chemin));
       },
       {}},
      {"zozuda_preparer", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(entrees, a.liste<vues::SaisieEntree>("entrees", vues::lire_saisie_entree));
         return repondre_issue(commandes::zozuda_preparer(c.hote, c.etat, *entrees, c.mode));
       },
       {}},
      {"zozuda_reprendre", Sorte::Synchrone,
       [](Contexte& c, const Arguments&) -> Reponse {
         return repondre_issue(commandes::zozuda_reprendre(c.hote, c.etat));
       },
       {}},
      {"zozuda_retirer", Sorte::Synchrone,
       [](Contexte& c, const Arguments& a) -> Reponse {
         LIRE(code, a.texte("code"));
         return repondre_issue(commandes::zozuda_retirer(c.etat, *code));
       },
       {}},
      {"zozuda_source_a_une_table", Sorte::Libre,
       [](Contexte&, const Arguments& a) -> Reponse {
         LIRE(chemin, a.texte("chemin"));
         return repondre_issue(commandes::zozuda_source_a_une_table(*chemin));
       },
       {}},
      {"zozuda_interrompre", Sorte::Immediate,
       [](Contexte& c, const Arguments&) -> Reponse {
         // Being immediate, it runs even while the queues are busy. Commands already taken on
         // carry the count of stops read at their arrival, so one that is still queued can tell
         // that a stop came after it.
         commandes::zozuda_interrompre(c.stop);
         return Json(nullptr);
       },
       {}},
      {"zozuda_limites", Sorte::Libre,
       [](Contexte&, const Arguments&) -> Reponse { return vues::en_json(vues::Limites{}); }, {}},
      {"zozuda_recommencer", Sorte::Synchrone,
       [](Contexte& c, const Arguments&) -> Reponse {
         if (auto fait = commandes::zozuda_recommencer(c.hote, c.etat); !fait) return std::unexpected(fait.error());
         return Json(nullptr);
       },
       {}},
  };
  // The task commands are moved out of a temporary that lives until the loop ends.
  for (auto& tache : taches::table_des_taches()) table.push_back(std::move(tache));
  // Gives a fixed order by name. `trouver` scans from the start and does not rely on it, but if
  // two commands shared a name it would only ever see the first.
  std::sort(table.begin(), table.end(), [](const Commande& a, const Commande& b) { return a.nom < b.nom; });
  return table;
}

#undef LIRE

}  // namespace application::surface
