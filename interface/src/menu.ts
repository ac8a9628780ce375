// Pont du menu natif : événements reçus et rapport des entrées possibles.
import { listeAccessible, dossierOuvert, type EntreesDerivees } from "./etapes";
import type { JugeLocal, Phase } from "./types";

export type ActionMenu =
  | { sorte: "aller"; ecran: "aide" | "reglages" | "ramener" }
  | { sorte: "allerEtape"; cible: "corpus" | "liste" | "relecture" | "residus" }
  | { sorte: "ouvrir"; dossier: boolean }
  | { sorte: "ajouterFichier" }
  | { sorte: "restituer"; demande: "fichier" | "dossier" }
  | { sorte: "fermerDossier" }
  | { sorte: "nouveauTraitement" }
  | { sorte: "verifierMaj" }
  | { sorte: "annoncer"; nom: string };

export const EVENEMENTS_MENU: Readonly<Record<string, ActionMenu>> = {
  "zozuda-ouvrir-aide": { sorte: "aller", ecran: "aide" },
  "zozuda-ouvrir-reglages": { sorte: "aller", ecran: "reglages" },
  "zozuda-aller-corpus": { sorte: "allerEtape", cible: "corpus" },
  "zozuda-aller-liste": { sorte: "allerEtape", cible: "liste" },
  "zozuda-aller-relecture": { sorte: "allerEtape", cible: "relecture" },
  "zozuda-aller-residus": { sorte: "allerEtape", cible: "residus" },
  "zozuda-aller-ramener": { sorte: "aller", ecran: "ramener" },
  "zozuda-ouvrir-dossier": { sorte: "ouvrir", dossier: true },
  "zozuda-ouvrir-fichier": { sorte: "ouvrir", dossier: false },
  "zozuda-ajouter-fichier": { sorte: "ajouterFichier" },
  "zozuda-restituer-fichier": { sorte: "restituer", demande: "fichier" },
  "zozuda-restituer-dossier": { sorte: "restituer", demande: "dossier" },
  "zozuda-fermer-dossier": { sorte: "fermerDossier" },
  "zozuda-nouveau-traitement": { sorte: "nouveauTraitement" },
  "zozuda-verifier-maj": { sorte: "verifierMaj" },
  "zozuda-chercher-noms": { sorte: "annoncer", nom: "chercher-noms" },
  "zozuda-ecrire-liste": { sorte: "annoncer", nom: "ecrire-liste" },
  "zozuda-valider-liste": { sorte: "annoncer", nom: "valider-liste" },
  "zozuda-confirmer-faux-noms": { sorte: "annoncer", nom: "confirmer-faux-noms" },
  "zozuda-creer-copies": { sorte: "annoncer", nom: "creer-copies" },
  "zozuda-continuer-hotes": { sorte: "annoncer", nom: "continuer-hotes" },
  "zozuda-appliquer-reponses": { sorte: "annoncer", nom: "appliquer-reponses" },
  "zozuda-remettre-noms": { sorte: "annoncer", nom: "remettre-noms" },
};

export interface EntreesMenu extends EntreesDerivees {
  assistant: JugeLocal | null;
  sourceATable: boolean;
  phase: Phase;
  // Un écran attend la réponse d'une commande qu'il a lancée.
  occupe?: boolean;
}

export interface EtatMenu {
  liste: boolean;
  fauxNoms: boolean;
  copies: boolean;
  ajouter: boolean;
  restituer: boolean;
  fermer: boolean;
  chercher: boolean;
  ecrireListe: boolean;
  valider: boolean;
  confirmer: boolean;
  creer: boolean;
  continuerHotes: boolean;
  appliquer: boolean;
  remettre: boolean;
}

export function etatMenu(e: EntreesMenu): EtatMenu {
  const attestee = e.vue?.attestee === true;
  const libre = !e.sourceATable && !e.tablePresente;
  // Pendant une commande de l'écran, ses gestes du menu attendent : rien ne part deux fois.
  const pret = e.occupe !== true;
  return {
    liste: listeAccessible(e),
    fauxNoms: e.vue !== null,
    copies: attestee,
    ajouter: attestee && pret,
    restituer: e.cheminCorpus !== "" || Boolean(e.vue?.chemin_copies),
    fermer: dossierOuvert(e),
    chercher:
      e.ecran === "corpus" && e.cheminCorpus.trim() !== "" && Boolean(e.assistant?.modele) && libre && pret,
    ecrireListe: e.ecran === "corpus" && libre && pret,
    valider: e.ecran === "liste" && !e.tablePresente && pret,
    confirmer: e.ecran === "relecture" && e.vue !== null && !attestee && pret,
    creer: e.ecran === "residus" && e.phase === "sortir" && e.cheminCorpus !== "" && pret,
    continuerHotes: e.ecran === "residus" && e.phase === "hotes" && pret,
    appliquer: e.ecran === "residus" && e.phase === "trancher" && pret,
    remettre: e.ecran === "ramener" && pret,
  };
}
