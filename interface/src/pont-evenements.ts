// Événements de la coquille (menus, progression, demande de fermeture).
import { coque } from "./pont";

export async function ecouter(nom: string, rappel: (charge: unknown) => void): Promise<() => void> {
  return await coque().listen(nom, rappel);
}
