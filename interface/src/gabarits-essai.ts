// Petits états de page partagés par les essais.
import type { EntreesDerivees } from "./etapes";
import type { JugeLocal, VueRelecture } from "./types";

// Un assistant LM Studio sur ce poste, avec son modèle choisi.
export const jugeEssai = (extra: Partial<JugeLocal> = {}): JugeLocal => ({
  endpoint: "http://127.0.0.1:1234/v1",
  modele: "mistral-small-3.2",
  logiciel: "lmstudio",
  max_jetons: null,
  effort: null,
  paralleles: null,
  modeles_decouverts: [],
  ...extra,
});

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

