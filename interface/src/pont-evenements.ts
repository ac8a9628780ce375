// Événements de la coquille (menus, progression, demande de fermeture).
import { coque } from "./pont";

export async function ecouter(nom: string, rappel: (charge: unknown) => void): Promise<() => void> {
  const arreter = await coque().listen(nom, (evenement) => rappel(evenement?.payload ?? null));
  return () => {
    // Le retrait se fait côté page tout de suite ; l'accusé de la coquille importe peu.
    Promise.resolve(arreter()).catch(() => {});
  };
}
