// Ce que le dépôt reçoit des autres étapes du moteur : l'extrait d'un
// document, son texte pseudonymisé et le bordereau d'un envoi.
//
// Valeurs simples, sans forme JSON ; seuls y figurent les champs que le
// dépôt lit. Les étapes qui les produisent y ajoutent leur comportement.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modele/document.hpp"
#include "modele/remplacement.hpp"

namespace pseudonymisation::modele {

// Résultat de l'extraction d'un document source.
struct ExtraitSegmente {
  std::string texte;      // texte normalisé
  std::string empreinte;  // SHA-256 des octets bruts de la source
  std::vector<SegmentPropose> segments;
  FormatSource format = FormatSource::txt;
};

// Résultat de la substitution du texte d'un document.
struct TexteZozudanymise {
  std::string texte;
  std::vector<Remplacement> remplacements;
  std::string empreinte;  // SHA-256 de `texte`
  std::uint64_t nb_ambigus = 0;
  std::uint64_t nb_non_resolus = 0;
};

// Paquet sortant d'un document, fait par la préparation de l'envoi.
struct BordereauEnvoi {
  EntreeEnvoi entree;           // l'entrée consignée au journal
  std::string texte;            // le texte sortant
  std::string empreinte_zozuda; // empreinte du texte pseudonymisé d'où il vient
};

}  // namespace pseudonymisation::modele
