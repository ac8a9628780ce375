#include "surface.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

namespace application::surface {

namespace json = pseudonymisation::json;
using json::Noeud;

Arguments::Arguments(std::string_view commande, const Noeud* corps) : commande_(commande), corps_(corps) {
  if (corps_ && corps_->sorte != Noeud::Sorte::Objet) corps_ = nullptr;
}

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

Surface::File::File(std::size_t fils) {
  for (std::size_t i = 0; i < fils; ++i) {
    fils_.emplace_back([this] {
      for (;;) {
        std::function<void()> travail;
        {
          std::unique_lock verrou(mutex_);
          cv_.wait(verrou, [this] { return fin_ || !travaux_.empty(); });
          // À l'arrêt, la file se vide d'abord : chaque appel reçoit sa réponse.
          if (travaux_.empty()) return;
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
    std::lock_guard verrou(mutex_);
    fin_ = true;
  }
  cv_.notify_all();
  fils_.clear();
}

void Surface::File::poster(std::function<void()> travail) {
  {
    std::lock_guard verrou(mutex_);
    travaux_.push_back(std::move(travail));
  }
  cv_.notify_one();
}

Surface::Surface(Contexte contexte, std::vector<Commande> commandes, std::size_t fils_async)
    : contexte_(std::move(contexte)),
      commandes_(std::move(commandes)),
      asynchrones_(std::max<std::size_t>(fils_async, 1)),
      serie_(1) {}

Surface::~Surface() = default;

const Commande* Surface::trouver(std::string_view nom) const {
  for (const Commande& commande : commandes_) {
    if (commande.nom == nom) return &commande;
  }
  return nullptr;
}

namespace {

std::expected<std::string, std::string> serialiser(Reponse reponse) {
  if (!reponse) return std::unexpected(std::move(reponse.error()));
  try {
    return json::ecrire_compact(*reponse);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Lit le corps puis appelle le gestionnaire ; un corps illisible vaut un
// objet sans clé.
Reponse executer(const Commande& commande, Contexte& contexte, std::string_view corps) {
  auto noeud = json::analyser(corps);
  const Arguments arguments(commande.nom, noeud ? &*noeud : nullptr);
  return commande.gestionnaire(contexte, arguments);
}

}  // namespace

bool Surface::appeler(std::string_view nom, std::string_view corps, Repondeur repondre) {
  const Commande* commande = trouver(nom);
  if (!commande) return false;
  switch (commande->sorte) {
    case Sorte::Immediate:
      repondre(serialiser(executer(*commande, contexte_, corps)));
      break;
    case Sorte::Synchrone:
      serie_.poster([this, commande, corps = std::string(corps), repondre = std::move(repondre)] {
        Reponse reponse;
        try {
          reponse = executer(*commande, contexte_, corps);
        } catch (...) {
          // Faute de programmation : la session n'est plus sûre.
          std::fputs("état hôte\n", stderr);
          std::abort();
        }
        repondre(serialiser(std::move(reponse)));
      });
      break;
    case Sorte::Asynchrone:
      asynchrones_.poster([this, commande, corps = std::string(corps), repondre = std::move(repondre)] {
        Reponse reponse;
        try {
          reponse = executer(*commande, contexte_, corps);
        } catch (const std::exception& e) {
          reponse = commande->si_interrompue(e.what());
        } catch (...) {
          reponse = commande->si_interrompue("exception inconnue");
        }
        repondre(serialiser(std::move(reponse)));
      });
      break;
  }
  return true;
}

std::vector<Commande> table_des_commandes() {
  std::vector<Commande> table = {
      {"zozuda_interrompre", Sorte::Immediate,
       [](Contexte& c, const Arguments&) -> Reponse {
         commandes::zozuda_interrompre(c.stop);
         return Json(nullptr);
       },
       {}},
      {"zozuda_limites", Sorte::Synchrone,
       [](Contexte&, const Arguments&) -> Reponse { return vues::en_json(vues::Limites{}); }, {}},
      {"zozuda_recommencer", Sorte::Synchrone,
       [](Contexte& c, const Arguments&) -> Reponse {
         if (auto fait = commandes::zozuda_recommencer(c.hote, c.etat); !fait) return std::unexpected(fait.error());
         return Json(nullptr);
       },
       {}},
  };
  std::sort(table.begin(), table.end(), [](const Commande& a, const Commande& b) { return a.nom < b.nom; });
  return table;
}

}  // namespace application::surface
