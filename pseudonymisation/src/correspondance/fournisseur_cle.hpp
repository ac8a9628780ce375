// Fournisseur de la clé de dossier, installé une fois par processus.
//
// Le moteur ne fabrique ni ne garde aucune clé de dossier : il la demande à
// chaque besoin au fournisseur que l'application installe au démarrage.
// L'emplacement du processus est vide au départ, rempli au plus une fois
// (une seconde installation est refusée, le premier fournisseur reste), puis
// lu sans verrou de tout fil ; il garde le fournisseur jusqu'à la fin du
// processus. La variable d'environnement KW_CLE_DEV, quand elle porte autre
// chose que des blancs, fait refuser toute demande de clé ; sa valeur ne sert
// jamais de clé.
//
// Les erreurs de ce module sont de l'espèce `Trousseau` ; celle d'un
// fournisseur est rendue telle quelle.
#pragma once

#include <memory>
#include <string_view>

#include "correspondance/cle.hpp"
#include "erreur.hpp"
#include "progression.hpp"

namespace pseudonymisation::correspondance {

// Appelé de n'importe quel fil, sans verrou du moteur : une implémentation
// doit pouvoir être partagée entre fils.
class FournisseurDeCle {
 public:
  virtual ~FournisseurDeCle() = default;
  virtual Resultat<Cle> cle(std::string_view dossier) const = 0;
};

// Refusé si un fournisseur est déjà en place : l'offert est détruit.
Resultat<void> installer_fournisseur_de_cle(std::unique_ptr<FournisseurDeCle> fournisseur);

// Annonce l'accès sur `progression` (message technique), puis applique la
// règle de KW_CLE_DEV et interroge le fournisseur installé. Aucune clé n'est
// gardée : chaque appel redemande.
Resultat<Cle> cle_du_dossier_annoncee(std::string_view dossier, Progression& progression);

// Échoue quand KW_CLE_DEV porte une valeur UTF-8 non blanche.
Resultat<void> cle_de_developpement();

}  // namespace pseudonymisation::correspondance
