// Le seul module qui parle à la coquille native. La coquille pose dans la
// page un script (window.__COQUE__) : invoke(nom, args) passe par le
// gestionnaire de messages avec réponse et rend la valeur JSON ou la phrase
// de l'échec ; listen(nom, rappel) rend la fonction qui arrête l'écoute, et
// chaque événement arrive sous la forme { event, payload }. Fenêtre,
// événements et mises à jour se chargent au premier usage.

import { APPEL_SANS_PONT } from "./erreurs";

export interface EvenementCoque {
  event: string;
  payload: unknown;
}

export interface Coque {
  invoke(nom: string, args: Record<string, unknown>): Promise<unknown>;
  listen(nom: string, rappel: (evenement: EvenementCoque) => void): Promise<() => unknown>;
}

declare global {
  interface Window {
    __COQUE__?: Coque;
  }
}

export function coque(): Coque {
  const c = window.__COQUE__;
  // Avis du pont : le filtre de la ligne d'erreur le tait.
  if (!c) throw new Error(APPEL_SANS_PONT);
  return c;
}

export function invoke<T = unknown>(nom: string, args: Record<string, unknown> = {}): Promise<T> {
  return new Promise<T>((resoudre, rejeter) => {
    try {
      coque().invoke(nom, args).then((v) => resoudre(v as T), rejeter);
    } catch (e) {
      rejeter(e);
    }
  });
}

export async function listen(nom: string, rappel: (charge: unknown) => void): Promise<() => void> {
  const { ecouter } = await import("./pont-evenements");
  return ecouter(nom, rappel);
}

export async function ouvrirDialogue(options: { directory: boolean; multiple: boolean }): Promise<string | null> {
  const reponse = await invoke<unknown>("plugin:dialog|open", options);
  return typeof reponse === "string" && reponse !== "" ? reponse : null;
}

export async function questionOuiNon(message: string, titre: string): Promise<boolean> {
  return (await invoke<unknown>("plugin:dialog|message", { message, title: titre, kind: "warning", buttons: "YesNo" })) === true;
}

export async function ecouterDemandeFermeture(rappel: () => void): Promise<() => void> {
  const { ecouterDemandeFermeture } = await import("./pont-fenetre");
  return ecouterDemandeFermeture(rappel);
}

export async function fermerFenetre(): Promise<void> {
  const { fermer } = await import("./pont-fenetre");
  await fermer();
}

export async function detruireFenetre(): Promise<void> {
  const { detruire } = await import("./pont-fenetre");
  await detruire();
}

export interface MiseAJour {
  version: string;
  notes?: string;
}

export async function chercherMiseAJour(): Promise<MiseAJour | null> {
  const { chercher } = await import("./pont-maj");
  return chercher();
}

export async function installerMiseAJour(): Promise<void> {
  const { installer } = await import("./pont-maj");
  await installer();
}

export async function redemarrer(): Promise<void> {
  const { redemarrer } = await import("./pont-maj");
  await redemarrer();
}
