// Préférences d'affichage et chemins récents : seules données que la page garde.
import type { CheminBandeau, Mode } from "./types";

export const CLE_MODE = "calvendre-pseudo-mode";
export const CLE_CHEMIN_BANDEAU = "calvendre-pseudo-chemin-bandeau";
export const CLE_RECENTS = "calvendre-pseudo-recents";
export const RECENTS_MAX = 8;

export interface Stockage {
  getItem(cle: string): string | null;
  setItem(cle: string, valeur: string): void;
}

// Un stockage refusé par la vue web se lit comme vide et n'arrête pas la page.
function lire(stockage: Stockage, cle: string): string | null {
  try {
    return stockage.getItem(cle);
  } catch {
    return null;
  }
}

export function ecrire(stockage: Stockage, cle: string, valeur: string): void {
  try {
    stockage.setItem(cle, valeur);
  } catch {
    // rien à faire : la préférence vaut pour cette séance seulement
  }
}

export function lireMode(stockage: Stockage): Mode {
  return lire(stockage, CLE_MODE) === "detaille" ? "detaille" : "simple";
}

export function lireCheminBandeau(stockage: Stockage): CheminBandeau {
  return lire(stockage, CLE_CHEMIN_BANDEAU) === "court" ? "court" : "complet";
}

export function lireRecents(stockage: Stockage): string[] {
  const brut = lire(stockage, CLE_RECENTS);
  if (brut === null) return [];
  let valeur: unknown;
  try {
    valeur = JSON.parse(brut);
  } catch {
    return [];
  }
  if (!Array.isArray(valeur)) return [];
  return valeur.filter((v): v is string => typeof v === "string" && v.trim() !== "");
}

export function memoriserRecent(stockage: Stockage, chemin: string): string[] {
  const net = chemin.trim();
  const actuels = lireRecents(stockage);
  if (!net) return actuels;
  const liste = [net, ...actuels.filter((c) => c !== net)].slice(0, RECENTS_MAX);
  ecrire(stockage, CLE_RECENTS, JSON.stringify(liste));
  return liste;
}

// Stockage de la vue web, ou un stockage vide quand elle n'en donne pas.
export function stockageDeLaPage(): Stockage {
  try {
    if (typeof localStorage !== "undefined") return localStorage;
  } catch {
    // accès refusé
  }
  const memoire = new Map<string, string>();
  return { getItem: (c) => memoire.get(c) ?? null, setItem: (c, v) => void memoire.set(c, v) };
}
