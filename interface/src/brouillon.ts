// Liste non enregistrée de l'étape 2, telle que la page shell la garde.
import type { SaisieEntree, VueAVerifier, VueEntree, VueInventaire } from "./types";

export interface Carte extends SaisieEntree {
  uid: string;
}

export interface BrouillonListe {
  lignes: Carte[];
  doutes: VueAVerifier[];
  brouillons: Record<string, string>;
  ouvertes: string[];
}

export function nouvelUid(): string {
  return crypto.randomUUID();
}

export function carteVide(): Carte {
  return { uid: nouvelUid(), code: "P1", categorie: "personne", genre: "inconnu", formes: [""], formes_douteuses: [] };
}

export function brouillonDepuisInventaire(inventaire: VueInventaire): BrouillonListe {
  const lignes = inventaire.entrees.map((e) => {
    const uid = (e as Partial<Carte>).uid;
    return { ...e, uid: typeof uid === "string" && uid !== "" ? uid : nouvelUid() };
  });
  return {
    lignes: lignes.length ? lignes : [carteVide()],
    doutes: inventaire.a_verifier,
    brouillons: {},
    ouvertes: [],
  };
}

export function brouillonManuel(): BrouillonListe {
  return { lignes: [carteVide()], doutes: [], brouillons: {}, ouvertes: [] };
}

// Cartes d'une liste déjà préparée, pour la modifier : le faux nom ne suit pas.
export function cartesDepuisTable(entrees: readonly VueEntree[]): BrouillonListe {
  const lignes = entrees.map<Carte>((e) => ({
    uid: nouvelUid(),
    code: e.code,
    categorie: e.categorie === "organisation" ? "organisation" : "personne",
    genre: e.genre === "feminin" || e.genre === "masculin" ? e.genre : "inconnu",
    formes: e.formes.length ? [...e.formes] : [""],
    formes_douteuses: [],
  }));
  return { lignes, doutes: [], brouillons: {}, ouvertes: [] };
}

// Une liste qui a quelque chose à perdre : une écriture, un texte tapé ou un doute.
export function brouillonNonVide(b: BrouillonListe | null): boolean {
  if (!b) return false;
  return (
    b.doutes.length > 0 ||
    b.lignes.some((c) => c.formes.some((f) => f.trim() !== "")) ||
    Object.values(b.brouillons).some((t) => t.trim() !== "")
  );
}
