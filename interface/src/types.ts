// Formes JSON échangées avec le côté natif (clés = noms des champs).

export interface VueEntree {
  code: string;
  categorie: string;
  genre: string;
  formes: string[];
  substitut: string | null;
}

export interface VueRelecture {
  dossier: string;
  entrees: VueEntree[];
  alertes_proches: [string, string][];
  conflits: string[][];
  attestee: boolean;
  chemin_source: string | null;
  phrase_prete: boolean;
  indice: string | null;
  chemin_copies: string | null;
}

export interface EtatEcran {
  ecran: string;
  attestee: boolean;
  chemin_source: string | null;
  phrase_prete: boolean;
  indice: string | null;
  chemin_copies: string | null;
}

export interface SaisieEntree {
  code: string;
  categorie: string;
  genre: string;
  formes: string[];
  formes_douteuses: string[];
}

export interface VueAVerifier {
  formes: string[];
  occurrences: number;
  pourquoi: string;
  extraits: string[];
}

export interface VueInventaire {
  fichiers: number;
  ignores: number;
  hors_langue: string[];
  groupes: number;
  identites: number;
  ambigues: number;
  basculees: number;
  mots_communs: number;
  ecartees_moisson: number;
  echecs_appel: number;
  coupes_budget: number;
  table_vide: boolean;
  rapport: string;
  entrees: SaisieEntree[];
  a_verifier: VueAVerifier[];
}

export interface JugeLocal {
  endpoint: string;
  modele: string;
  logiciel: string;
  max_jetons: number | null;
  effort: string | null;
  paralleles: number | null;
  modeles_decouverts: string[];
}

// Charge de « zozuda-avancement » : chaque clé manque quand elle n'a pas de valeur.
export interface VueAvancement {
  fichier?: number;
  fichiers?: number;
  etape?: string;
  rang?: number;
  sur?: number;
  fait?: number;
  total?: number;
  apercu?: string;
}

export type Ecran = "corpus" | "liste" | "relecture" | "residus" | "ramener" | "aide" | "reglages";
export type Etape = "corpus" | "liste" | "relecture" | "residus" | "ramener";
export type Phase = "sortir" | "hotes" | "trancher" | "fait";
export type Mode = "simple" | "detaille";
export type CheminBandeau = "complet" | "court";

// Lot de copies : la réponse de chaque commande du lot.
export interface VueEcrit {
  source: string;
  destination: string;
  fuite_assumee: boolean;
  // Passages sensibles laissés hors de la copie, et leurs thèmes.
  passages_laisses?: number;
  themes_laisses?: string[];
  mots_laisses?: number;
  parties_non_reprises?: string[];
}

export interface VueHote {
  hote: string;
  extraits: string[];
}

export interface VueEspece {
  mot: string;
  promesse: string;
}

export type GenreNonArbitrable = "identifiant-direct" | "plusieurs-personnes" | "autre";

export interface VueLigneResidu {
  index: number;
  code: string;
  type_constat: string;
  surface: string;
  contexte: string;
  empreinte_contexte: string;
  variante: string | null;
  raison_non_arbitrable: string | null;
  especes: VueEspece[];
  // L'entrée de la liste dont le mot est une forme possible.
  forme_de?: string | null;
  // Pourquoi la ligne ne se tranche pas ici, en espèce ; null si elle se tranche.
  genre_non_arbitrable?: GenreNonArbitrable | null;
}

export interface VueLot {
  ecrits: VueEcrit[];
  ignores: string[];
  hors_langue: string[];
  en_cours: string | null;
  restants: number;
  residus: VueLigneResidu[];
  hotes: VueHote[];
  message: string | null;
  termine: boolean;
}

export interface VueRenduFichier {
  source: string;
  destination: string;
  rendues: number;
}

// Un document du dossier qui n'a pas pu être rétabli, et pourquoi.
export interface VueNonRendu {
  fichier: string;
  raison: string;
}

export interface VueRendu {
  fichiers: VueRenduFichier[];
  ignores: string[];
  rendues: number;
  non_rendus: VueNonRendu[];
  // Ce que l'ouverture du dossier des copies a dû réparer.
  avis: string[];
}

export interface VueSonde {
  joignable: boolean;
  modeles: string[];
  message: string;
}

export interface VueAutodetect {
  lmstudio: boolean;
  ollama: boolean;
}
