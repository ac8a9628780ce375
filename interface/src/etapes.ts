// Barre des cinq étapes, verrous et valeurs dérivées de l'état de la page.
import type { Ecran, Etape, VueInventaire, VueRelecture } from "./types";

export interface EntreesDerivees {
  cheminCorpus: string;
  tablePresente: boolean;
  vue: VueRelecture | null;
  proposition: VueInventaire | null;
  ecran: Ecran;
  brouillonListe: unknown | null;
  // Les copies de ce traitement ont été écrites pendant la session.
  copiesFaites?: boolean;
  // Une commande longue court (recherche, validation, confirmation, lot, restitution).
  travailCourt?: boolean;
}

export const listeAccessible = (e: EntreesDerivees) =>
  e.proposition !== null || e.tablePresente || e.brouillonListe !== null;

export const dossierOuvert = (e: EntreesDerivees) =>
  e.cheminCorpus.trim() !== "" ||
  e.tablePresente ||
  e.vue !== null ||
  e.proposition !== null ||
  e.brouillonListe !== null;

export const travailEnCours = (e: EntreesDerivees) =>
  dossierOuvert(e) || e.ecran === "liste" || e.ecran === "relecture" || e.ecran === "residus";

export type RaisonGarde = "travail" | "faux-noms" | "brouillon" | null;

export function raisonGarde(e: EntreesDerivees): RaisonGarde {
  if (e.travailCourt === true) return "travail";
  if (e.vue !== null && !e.vue.attestee) return "faux-noms";
  if (e.brouillonListe !== null) return "brouillon";
  return null;
}

export interface EntreeEtape {
  cible: Etape;
  numero: string;
  nom: string;
  sousTitre: string;
  fait: (e: EntreesDerivees) => boolean;
  titre?: string;
}

export const ETAPES: readonly EntreeEtape[] = [
  { cible: "corpus", numero: "1", nom: "Dossier", sousTitre: "Choisir", fait: (e) => e.tablePresente || e.proposition !== null },
  // Une étape n'est faite qu'une fois son geste accompli : la liste validée,
  // les faux noms confirmés, les copies écrites.
  { cible: "liste", numero: "2", nom: "Liste", sousTitre: "Qui protéger", fait: (e) => e.tablePresente },
  { cible: "relecture", numero: "3", nom: "Faux noms", sousTitre: "Confirmer", fait: (e) => e.vue?.attestee === true },
  { cible: "residus", numero: "4", nom: "Copies", sousTitre: "Zozudanymisées", fait: (e) => e.vue?.attestee === true && e.copiesFaites === true },
  { cible: "ramener", numero: "5", nom: "Restituer", sousTitre: "Les vrais noms", fait: () => false, titre: "Maintenant ou plus tard." },
];

export function raisonVerrou(cible: Etape, e: EntreesDerivees): string | null {
  if (cible === e.ecran) return null;
  switch (cible) {
    case "liste":
      return listeAccessible(e) ? null : "D’abord : choisissez un dossier (étape 1).";
    case "relecture":
      return e.vue !== null ? null : "D’abord : validez la liste (étape 2).";
    case "residus":
      return e.vue?.attestee ? null : "D’abord : confirmez les faux noms (étape 3).";
    default:
      return null;
  }
}
