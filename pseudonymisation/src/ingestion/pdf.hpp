// Lecteur PDF : vérifie la marque « %PDF- » dans les 1024 premiers octets,
// puis fait extraire la couche texte par poppler.
//
// L'extracteur tourne dans un processus enfant, borné en temps et en
// mémoire : un PDF qui le fait planter ou boucler donne une erreur pour ce
// fichier et ne peut ni arrêter ni corrompre le processus appelant. Le
// texte extrait reste sous le plafond de décompression.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t ZONE_ENTETE_PDF = 1024;
inline constexpr std::chrono::seconds DELAI_EXTRACTION_PDF{120};

Resultat<std::string> texte_depuis_pdf(std::string_view octets);

// Un arrêt que l'appelant tend au fil courant le temps d'une portée : un
// lecteur isolé le lit pendant qu'il attend son enfant, met fin à l'enfant
// dans le dixième de seconde et rend « lecture interrompue : arrêt
// demandé. ». Les portées s'emboîtent ; hors de toute portée, rien.
class PorteeArret {
 public:
  explicit PorteeArret(std::function<bool()> arret);
  ~PorteeArret();
  PorteeArret(const PorteeArret&) = delete;
  PorteeArret& operator=(const PorteeArret&) = delete;

 private:
  std::function<bool()> precedent_;
};
bool arret_demande();
// L'arrêt tendu au fil courant, vide hors de toute portée : un travail qui
// lance des fils le leur tend, et leurs lecteurs isolés le voient aussi.
std::function<bool()> arret_du_fil_courant();

// Le travail d'un enfant : une fonction sans état de l'exécutable (une
// lambda sans capture y va), appliquée à une entrée et un paramètre.
using TravailIsole = Resultat<std::string> (*)(std::string_view entree, std::uint64_t parametre);

// Exécute `travail(entree, parametre)` dans un processus enfant et rend son
// résultat. L'enfant naît de l'atelier des lecteurs isolés, un petit
// processus à un seul fil (ingestion/atelier.hpp), ou de ce processus si
// l'atelier ne peut pas servir. Si l'enfant meurt, dépasse `delai` ou rend
// plus que le plafond : `interruption` ("PDF illisible (l'extracteur s'est
// interrompu)" par défaut). Né de ce processus à plusieurs fils, l'enfant
// ne doit pas dépendre d'un verrou qu'un autre fil pourrait tenir : le
// délai le rattrape s'il s'y bloque. Sous l'AddressSanitizer de gcc,
// l'allocateur lui-même en est un : aucun autre fil ne doit alors tourner
// pendant l'appel (extraire_chemins y veille).
Resultat<std::string> executer_isole(TravailIsole travail, std::string_view entree, std::uint64_t parametre,
                                     std::chrono::milliseconds delai,
                                     std::string_view interruption = "PDF illisible (l'extracteur s'est interrompu)");
// Idem, l'enfant borné aussi à `calcul` secondes de processeur (la charge
// de la machine n'y compte pas) : arrêté par cette borne, l'appel rend
// `trop_long`.
Resultat<std::string> executer_isole(TravailIsole travail, std::string_view entree, std::uint64_t parametre,
                                     std::chrono::milliseconds delai, std::string_view interruption,
                                     std::chrono::seconds calcul, std::string_view trop_long);

}  // namespace pseudonymisation::ingestion
