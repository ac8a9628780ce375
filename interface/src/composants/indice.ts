// Petits morceaux partagés par les étapes 4 et 5 : l'indice gardé près des
// copies d'un chemin, et le sélecteur natif d'un fichier ou d'un dossier.
import { useEffect, useState } from "react";
import { invoke, ouvrirDialogue } from "../pont";

// L'indice du chemin tant que `actif` ; null sur échec, chemin blanc ou inactif.
export function useIndice(chemin: string, actif: boolean): string | null {
  const [indice, setIndice] = useState<string | null>(null);
  useEffect(() => {
    if (!actif || chemin.trim() === "") return setIndice(null);
    let vivant = true;
    invoke<string | null>("zozuda_lire_indice", { chemin }).then(
      (i) => vivant && setIndice(typeof i === "string" ? i : null),
      () => vivant && setIndice(null),
    );
    return () => {
      vivant = false;
    };
  }, [chemin, actif]);
  return indice;
}

// Le chemin choisi va à `choisi` ; un sélecteur annulé ne change rien, un échec va à la ligne d'erreur.
export async function choisirChemin(dossier: boolean, choisi: (chemin: string) => void, onErreur: (e: unknown) => void) {
  try {
    const c = await ouvrirDialogue({ directory: dossier, multiple: false });
    if (c) choisi(c);
  } catch (e) {
    onErreur(e);
  }
}
