// Coquille factice pour les essais et `npm run dev` : elle pose window.__COQUE__
// et répond selon le script de l'essai (window.__scenarioFactice), note chaque
// appel et émet les événements qu'on lui demande.
import type { Coque, EvenementCoque } from "./pont";
import { reglagesParDefaut } from "./assistant";
import { EVENEMENT_FERMETURE } from "./pont-fenetre";

export type Reponse =
  | { valeur: unknown }
  // Un échec du programme porte son espèce ; sans elle, c'est un texte du pont.
  | { erreur: string; genre?: string }
  // L'appel reste en suspens jusqu'à repondre(nom, …).
  | { differee: true }
  // L'appel rend son propre argument de ce nom.
  | { echo: string };

export interface Scenario {
  // Par nom de commande : une réponse, ou une suite de réponses consommées dans l'ordre
  // (la dernière sert ensuite à chaque appel).
  reponses?: Record<string, Reponse | Reponse[]>;
}

export interface Appel {
  nom: string;
  args: Record<string, unknown>;
}

interface EnSuspens {
  nom: string;
  resoudre: (v: unknown) => void;
  rejeter: (e: unknown) => void;
}

const PAR_DEFAUT: Record<string, unknown> = {
  zozuda_notice: "Notice des données embarquées (coquille factice).",
  zozuda_juge: reglagesParDefaut,
  zozuda_reprendre: null,
  zozuda_etat: { ecran: "corpus", attestee: false, chemin_source: null, phrase_prete: false, indice: null, chemin_copies: null },
  zozuda_source_a_une_table: false,
  "plugin:updater|check": null,
  "plugin:dialog|message": false,
  zozuda_juge_autodetect: { lmstudio: false, ollama: false },
  zozuda_juge_sonder: { joignable: false, modeles: [], message: "L'assistant ne répond pas. Est-il allumé ? L'adresse est-elle la bonne ?" },
};

// Sans réponse prévue, l'enregistrement de l'assistant rend ce qu'il a reçu.
const ECHOS: Record<string, Reponse> = { zozuda_juge_brouillon: { echo: "juge" }, zozuda_juge_enregistrer: { echo: "juge" } };

export interface PontFactice {
  appels: Appel[];
  fenetreFermee: boolean;
  redemarre: boolean;
  emettre(nom: string, charge?: unknown): void;
  repondre(nom: string, reponse: Reponse): boolean;
  demanderFermeture(): void;
  scenario: Scenario;
}

declare global {
  interface Window {
    __scenarioFactice?: Scenario;
    __pontFactice?: PontFactice;
  }
}

const ecouteurs = new Map<string, Set<(evenement: EvenementCoque) => void>>();
const enSuspens: EnSuspens[] = [];
const consommees = new Map<string, number>();

function reponsePour(scenario: Scenario, nom: string, args: Record<string, unknown>): Reponse {
  const prevue = scenario.reponses?.[nom];
  let reponse: Reponse;
  if (prevue === undefined) {
    reponse = ECHOS[nom] ?? { valeur: Object.hasOwn(PAR_DEFAUT, nom) ? PAR_DEFAUT[nom] : null };
  } else if (!Array.isArray(prevue)) {
    reponse = prevue;
  } else {
    const rang = consommees.get(nom) ?? 0;
    consommees.set(nom, rang + 1);
    reponse = prevue[Math.min(rang, prevue.length - 1)] ?? { valeur: null };
  }
  return "echo" in reponse ? { valeur: args[reponse.echo] ?? null } : reponse;
}

function regler(reponse: Reponse, resoudre: (v: unknown) => void, rejeter: (e: unknown) => void): boolean {
  if ("erreur" in reponse) rejeter(reponse.genre === undefined ? reponse.erreur : { message: reponse.erreur, genre: reponse.genre });
  else if ("valeur" in reponse) resoudre(structuredClone(reponse.valeur));
  else return false;
  return true;
}

const factice: PontFactice = {
  appels: [],
  fenetreFermee: false,
  redemarre: false,
  scenario: window.__scenarioFactice ?? {},
  emettre(nom, charge = null) {
    for (const rappel of [...(ecouteurs.get(nom) ?? [])]) rappel({ event: nom, payload: charge });
  },
  repondre(nom, reponse) {
    const i = enSuspens.findIndex((s) => s.nom === nom);
    if (i < 0) return false;
    const [s] = enSuspens.splice(i, 1);
    return regler(reponse, s!.resoudre, s!.rejeter);
  },
  demanderFermeture() {
    // Comme la coquille : sans écouteur, la fenêtre se ferme tout de suite.
    if (ecouteurs.get(EVENEMENT_FERMETURE)?.size) factice.emettre(EVENEMENT_FERMETURE);
    else factice.fenetreFermee = true;
  },
};

const shim: Coque = {
  invoke(nom, args) {
    factice.appels.push({ nom, args: structuredClone(args) });
    if (nom === "plugin:window|destroy") factice.fenetreFermee = true;
    if (nom === "plugin:window|close") factice.demanderFermeture();
    if (nom === "plugin:process|restart") factice.redemarre = true;
    return new Promise((resoudre, rejeter) => {
      const reponse = reponsePour(factice.scenario, nom, args);
      if (!regler(reponse, resoudre, rejeter)) enSuspens.push({ nom, resoudre, rejeter });
    });
  },
  async listen(nom, rappel) {
    let ensemble = ecouteurs.get(nom);
    if (!ensemble) ecouteurs.set(nom, (ensemble = new Set()));
    ensemble.add(rappel);
    return async () => {
      ensemble.delete(rappel);
    };
  },
};

window.__pontFactice = factice;
window.__COQUE__ = shim;
