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

// Une colonne d'une source tabulaire, telle que l'extraction l'a jugée.
struct ColonneInventoriee {
  std::uint64_t table = 0;    // rang de la table dans la source, depuis 0
  std::uint64_t colonne = 0;  // rang de la colonne dans sa table, depuis 0
  std::string libelle;
  bool quasi_identifiant = false;  // l'en-tête nomme un identifiant direct
  bool incluse = true;             // ses cellules sont écrites dans le texte

  bool operator==(const ColonneInventoriee&) const = default;
};

// Résultat de l'extraction d'un document source.
struct ExtraitSegmente {
  std::string texte;      // texte normalisé
  std::string empreinte;  // SHA-256 des octets bruts de la source
  std::vector<SegmentPropose> segments;
  FormatSource format = FormatSource::txt;
  std::vector<ColonneInventoriee> colonnes = {};  // vide hors CSV et XLSX ; le dépôt ne le garde pas
};

// Portée d'un passage en caractères, fin exclue.
struct Portee {
  std::uint64_t debut = 0;
  std::uint64_t fin = 0;

  bool operator==(const Portee&) const = default;
};

// Résultat de la substitution du texte d'un document.
struct TexteZozudanymise {
  std::string texte;
  std::vector<Remplacement> remplacements;
  std::string empreinte;  // SHA-256 de `texte`
  // Groupes de chiffres d'un segment qui ressemblent à un téléphone coupé,
  // en positions du texte source entier.
  std::vector<Portee> candidats_tronques = {};
  // Identifiants directs qu'aucun segment ne contient à lui seul : signalés,
  // jamais remplacés.
  std::vector<Portee> motifs_a_cheval = {};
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
