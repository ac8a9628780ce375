// Petits états de page partagés par les essais.
import type { EntreesDerivees } from "./etapes";
import type { VueRelecture } from "./types";

export const vueDeTable = (attestee: boolean, extra: Partial<VueRelecture> = {}): VueRelecture => ({
  dossier: "dossier-local",
  entrees: [{ code: "P1", categorie: "personne", genre: "feminin", formes: ["Anne Martin"], substitut: "Claire Dubois" }],
  alertes_proches: [],
  conflits: [],
  attestee,
  chemin_source: "/home/anne/dossier",
  phrase_prete: attestee,
  indice: null,
  chemin_copies: attestee ? "/home/anne/dossier/dossier_fichiers_zozuda" : null,
  ...extra,
});

export const vide: EntreesDerivees = { cheminCorpus: "", tablePresente: false, vue: null, proposition: null, ecran: "corpus", brouillonListe: null };

