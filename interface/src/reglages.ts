// Réglages de l'assistant : les petites règles du formulaire.
import { logicielDepuisAdresse, type Logiciel } from "./assistant";
import type { JugeLocal } from "./types";

export function logicielChoisi(juge: JugeLocal): Logiciel["id"] {
  const id = juge.logiciel;
  return id === "lmstudio" || id === "ollama" || id === "autre" ? id : logicielDepuisAdresse(juge.endpoint);
}

// Les modèles listés, sans vide ni doublon, le modèle retenu d'abord s'il n'y est pas.
export function choixModeles(juge: JugeLocal): string[] {
  const choix: string[] = [];
  for (const m of juge.modeles_decouverts) if (m !== "" && !choix.includes(m)) choix.push(m);
  if (juge.modele !== "" && !choix.includes(juge.modele)) choix.unshift(juge.modele);
  return choix;
}

// Un texte vide ou qui n'est pas un nombre part comme null ; une fraction ou
// un négatif part tel quel et le côté natif le refuse.
export function nombreDepuisTexte(texte: string): number | null {
  if (texte.trim() === "") return null;
  const n = Number(texte.trim());
  return Number.isFinite(n) ? n : null;
}

export function texteDepuisNombre(n: number | null): string {
  return n === null || n === 0 ? "" : String(n);
}
