// Fenêtre principale : tant que la page écoute cet événement, la coquille
// retient chaque demande de fermeture et attend close ou destroy.
import { invoke } from "./pont";
import { ecouter } from "./pont-evenements";

export const EVENEMENT_FERMETURE = "coque-fermeture-demandee";

export function ecouterDemandeFermeture(rappel: () => void): Promise<() => void> {
  return ecouter(EVENEMENT_FERMETURE, () => rappel());
}

export async function fermer(): Promise<void> {
  await invoke("plugin:window|close", { label: "main" });
}

export async function detruire(): Promise<void> {
  await invoke("plugin:window|destroy", { label: "main" });
}
