// Vocabulaire de l'assistant, partagé par l'étape 1 et les réglages.
import type { JugeLocal } from "./types";

export interface Logiciel {
  id: "lmstudio" | "ollama" | "autre";
  libelle: string;
  endpoint: string | null;
}

export const LOGICIELS: readonly Logiciel[] = [
  { id: "lmstudio", libelle: "LM Studio", endpoint: "http://127.0.0.1:1234/v1" },
  { id: "ollama", libelle: "Ollama", endpoint: "http://127.0.0.1:11434/v1" },
  { id: "autre", libelle: "Autre adresse", endpoint: null },
];

// Simples tests de sous-chaîne, dans cet ordre, comme la normalisation native.
export function logicielDepuisAdresse(endpoint: string): Logiciel["id"] {
  if (endpoint.includes(":1234")) return "lmstudio";
  if (endpoint.includes(":11434")) return "ollama";
  return endpoint.trim() !== "" ? "autre" : "lmstudio";
}

const HOTES_LOCAUX = new Set(["127.0.0.1", "localhost", "[::1]", "::1"]);

export function estAdresseLocale(endpoint: string): boolean {
  try {
    return HOTES_LOCAUX.has(new URL(endpoint).hostname.toLowerCase());
  } catch {
    return false;
  }
}

export const AVIS_HORS_POSTE =
  "Cet assistant n’est pas sur cet ordinateur. Les vrais noms iront sur le réseau que vous avez ouvert (LAN, tunnel SSH ou WireGuard). C’est vous qui en êtes responsable — l’app ne bloque pas.";

export const reglagesParDefaut: JugeLocal = {
  endpoint: "http://127.0.0.1:1234/v1",
  modele: "",
  logiciel: "lmstudio",
  max_jetons: null,
  effort: null,
  paralleles: null,
  modeles_decouverts: [],
};
