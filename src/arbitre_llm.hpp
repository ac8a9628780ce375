// Le juge contextuel de l'application : chaque passage douteux que le moteur
// lui soumet devient une complétion du service de modèle de langue, dont on
// lit un verdict d'un mot (« nom » ou « contenu ») dans le contenu seul de
// la réponse, jamais dans un canal de raisonnement.
//
// La surface et la phrase sont des données du document : dans l'invite, elles
// sont citées entre deux lignes « ==== » et leurs sauts de ligne aplatis, pour
// qu'aucune n'imite une ligne de l'invite ni la fin du bloc.
//
// Un lot part sur au plus `paralleles` fils, qui prennent le passage suivant
// d'un compteur partagé et rangent chaque issue dans sa case ; un arrêt
// demandé laisse les passages non pris sans verdict. Rien n'échoue : les
// ennuis deviennent « sans verdict », et le journal dit combien après le lot.
//
// La destination déclarée est toujours le poste : une adresse hors de la
// machine reste acceptée, et c'est l'avertissement visible du client qui le
// dit à l'utilisateur.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client_local.hpp"
#include "commandes.hpp"
#include "pseudonymisation/src/arbitre.hpp"

namespace application::arbitre_llm {

namespace arbitre = pseudonymisation::arbitre;

inline constexpr std::uint32_t kBudgetParDefaut = 512;

// L'issue d'un appel.
struct Issue {
  bool echec = false;           // aucun texte de réponse à lire
  bool illisible = false;       // une réponse, sans verdict lisible
  bool coupee = false;          // cette réponse s'est arrêtée sur le budget
  std::uint8_t resultat = 2;    // 0 « nom », 1 « contenu », 2 sans verdict

  bool operator==(const Issue&) const = default;
};

// Le verdict d'une réponse : 0, 1, ou rien. La dernière ligne qui en donne
// un l'emporte.
std::optional<std::uint8_t> lire_verdict(std::string_view reponse);

// Le budget d'un appel : celui du juge, sinon LLM_MAX_JETONS lu par
// `variable` quand il vaut un entier de 1 à 4294967295, sinon 512.
std::uint32_t budget_appel(std::optional<std::uint32_t> budget,
                           const std::function<std::optional<std::string>(const char*)>& variable);

// L'invite et le motif d'un sujet, la surface et la phrase citées.
std::string invite(arbitre::SujetArbitrage sujet, std::string_view surface, std::string_view phrase);
std::string_view motif(arbitre::SujetArbitrage sujet);

class ArbitreLlmLocal final : public arbitre::ArbitreContextuel {
 public:
  using Journal = client_local::ClientLocal::Journal;

  // `journal` : celui que tient le client, où le juge écrit aussi.
  ArbitreLlmLocal(client_local::ClientLocal client, Journal journal, std::string modele,
                  std::optional<std::uint32_t> budget, std::size_t paralleles,
                  std::optional<commandes::Interrupteur> arret, arbitre::SujetArbitrage sujet);
  ArbitreLlmLocal(ArbitreLlmLocal&&) noexcept = default;

  arbitre::VerdictArbitre arbitrer(std::string_view surface, std::string_view contexte) const override;
  arbitre::DestinationJuge destination() const override;
  std::vector<arbitre::VerdictArbitre> arbitrer_lot(
      const std::vector<arbitre::PassageArbitre>& passages) const override;
  arbitre::SujetArbitrage sujet() const override { return sujet_; }
  void declarer_avancement(std::size_t zone, std::size_t zones) const override;

  // Un appel et la lecture de sa réponse ; n'échoue jamais.
  Issue un_verdict(std::string_view surface, std::string_view phrase) const;

  // Les appels restés sans verdict depuis la construction, et la cause du
  // dernier : ce que l'utilisateur lit quand un lot s'arrête sur un doute.
  struct Pannes {
    std::size_t sans_reponse = 0;  // appels ratés (injoignable, erreur, réponse inexploitable)
    std::size_t illisibles = 0;    // réponses sans verdict lisible
    std::size_t coupees = 0;       // dont coupées par le budget de jetons
    std::string derniere;          // la cause du dernier appel raté
    bool operator==(const Pannes&) const = default;
  };
  Pannes pannes() const;

  const client_local::ClientLocal& client() const { return client_; }
  const std::string& modele() const { return modele_; }
  std::optional<std::uint32_t> budget() const { return budget_; }
  std::size_t paralleles() const { return paralleles_; }

 private:
  struct Zone {
    std::mutex verrou;
    std::optional<std::pair<std::size_t, std::size_t>> declaree;
  };

  client_local::ClientLocal client_;
  Journal journal_;
  std::string modele_;
  std::optional<std::uint32_t> budget_;
  std::size_t paralleles_;
  std::optional<commandes::Interrupteur> arret_;
  arbitre::SujetArbitrage sujet_;
  std::unique_ptr<Zone> zone_ = std::make_unique<Zone>();
  struct Registre {
    std::mutex verrou;
    Pannes pannes;
  };
  std::unique_ptr<Registre> registre_ = std::make_unique<Registre>();
};

}  // namespace application::arbitre_llm
