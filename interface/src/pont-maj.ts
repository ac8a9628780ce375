// Mise à jour du programme : recherche, téléchargement et installation, redémarrage.
import { invoke, type MiseAJour } from "./pont";

export async function chercher(): Promise<MiseAJour | null> {
  const reponse = await invoke<unknown>("plugin:updater|check");
  if (reponse && typeof reponse === "object" && typeof (reponse as MiseAJour).version === "string") {
    return reponse as MiseAJour;
  }
  return null;
}

export async function installer(): Promise<void> {
  await invoke("plugin:updater|download_and_install");
}

export async function redemarrer(): Promise<void> {
  await invoke("plugin:process|restart");
}
