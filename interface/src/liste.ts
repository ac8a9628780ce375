// Étape 2 sans écran : écritures en texte, codes, libellés et gestes sur les
// cartes et les doutes. Chaque geste rend un nouvel état, l'ancien servant
// d'instantané pour l'annulation.
import { nouvelUid, type Carte } from "./brouillon";
import type { SaisieEntree, VueAVerifier, VueInventaire } from "./types";

export interface EtatListe {
  lignes: Carte[];
  doutes: VueAVerifier[];
  brouillons: Record<string, string>;
}

export interface Annulation {
  geste: string;
  bouton: string;
  avant: EtatListe;
}

export const GESTE_FUSION = { geste: "Cartes regroupées", bouton: "Annuler cette fusion" };
export const GESTE_AJOUT_DOUTE = { geste: "Carte ajoutée depuis les doutes", bouton: "Annuler" };
export const GESTE_RETRAIT = { geste: "Carte retirée", bouton: "Annuler ce retrait" };

export function ecrireEcritures(carte: Pick<SaisieEntree, "formes" | "formes_douteuses">): string {
  return carte.formes.map((f) => (carte.formes_douteuses.includes(f) ? `${f}?` : f)).join("\n");
}

export function lireEcritures(texte: string): { formes: string[]; formes_douteuses: string[] } {
  const formes: string[] = [];
  const formes_douteuses: string[] = [];
  for (const brute of texte.split(/\r?\n|\r/)) {
    const ligne = brute.trim();
    if (ligne === "") continue;
    const avant = ligne.endsWith("?") ? ligne.slice(0, -1).trim() : "";
    if (avant !== "") {
      formes.push(avant);
      formes_douteuses.push(avant);
    } else {
      formes.push(ligne);
    }
  }
  return { formes, formes_douteuses };
}

export function nouveauCode(cartes: readonly Pick<SaisieEntree, "code">[]): string {
  let n = cartes.length;
  for (const c of cartes) {
    const m = /^P(\d+)$/.exec(c.code.trim());
    if (m) n = Math.max(n, Number(m[1]));
  }
  return `P${n + 1}`;
}

export const premiereEcriture = (carte: Pick<SaisieEntree, "formes">): string | undefined =>
  carte.formes.map((f) => f.trim()).find((f) => f !== "");

const nomCategorie = (carte: Pick<SaisieEntree, "categorie">) => (carte.categorie === "organisation" ? "Organisation" : "Personne");

export function libelleCarte(carte: Pick<SaisieEntree, "categorie" | "formes">, position: number): string {
  const premiere = premiereEcriture(carte);
  return `${nomCategorie(carte)} ${position}${premiere !== undefined ? ` — ${premiere}` : ""}`;
}

export function legendeCarte(carte: Pick<SaisieEntree, "categorie">, position: number): string {
  return `${nomCategorie(carte)} ${position}`;
}

export function libelleGenre(carte: Pick<SaisieEntree, "genre">): string {
  if (carte.genre === "feminin") return "féminin";
  if (carte.genre === "masculin") return "masculin";
  return "genre ?";
}

// Ajoute à `cible` chaque écriture nettoyée, non vide et pas encore là.
function ajouterAbsentes(cible: readonly string[], ajouts: readonly string[]): string[] {
  const resultat = [...cible];
  for (const brute of ajouts) {
    const f = brute.trim();
    if (f !== "" && !resultat.includes(f)) resultat.push(f);
  }
  return resultat;
}

function sansCles(brouillons: Record<string, string>, ...uids: string[]): Record<string, string> {
  const reste = { ...brouillons };
  for (const uid of uids) delete reste[uid];
  return reste;
}

export function fusionnerCartes(etat: EtatListe, uidSource: string, uidCible: string): EtatListe {
  const source = etat.lignes.find((c) => c.uid === uidSource);
  if (!source || uidSource === uidCible || !etat.lignes.some((c) => c.uid === uidCible)) return etat;
  const lignes = etat.lignes
    .filter((c) => c.uid !== uidSource)
    .map((c) =>
      c.uid === uidCible
        ? {
            ...c,
            formes: ajouterAbsentes(c.formes, source.formes),
            formes_douteuses: ajouterAbsentes(c.formes_douteuses, source.formes_douteuses),
          }
        : c,
    );
  return { ...etat, lignes, brouillons: sansCles(etat.brouillons, uidSource, uidCible) };
}

export function ajouterDoute(etat: EtatListe, index: number): { etat: EtatListe; uid: string } | null {
  const doute = etat.doutes[index];
  if (!doute) return null;
  const carte: Carte = {
    uid: nouvelUid(),
    code: nouveauCode(etat.lignes),
    categorie: "personne",
    genre: "inconnu",
    formes: [...doute.formes],
    formes_douteuses: [],
  };
  return {
    etat: { ...etat, lignes: [...etat.lignes, carte], doutes: etat.doutes.filter((_, i) => i !== index) },
    uid: carte.uid,
  };
}

export function rattacherDoute(etat: EtatListe, index: number, uidCible: string): EtatListe {
  const doute = etat.doutes[index];
  if (!doute || !etat.lignes.some((c) => c.uid === uidCible)) return etat;
  return {
    lignes: etat.lignes.map((c) => (c.uid === uidCible ? { ...c, formes: ajouterAbsentes(c.formes, doute.formes) } : c)),
    doutes: etat.doutes.filter((_, i) => i !== index),
    brouillons: sansCles(etat.brouillons, uidCible),
  };
}

export function retirerCarte(etat: EtatListe, uid: string): EtatListe {
  return { ...etat, lignes: etat.lignes.filter((c) => c.uid !== uid), brouillons: sansCles(etat.brouillons, uid) };
}

// Ce qui part vers le côté natif : le texte tel que tapé fait foi, sans uid.
export function entreesAEnvoyer(etat: Pick<EtatListe, "lignes" | "brouillons">): SaisieEntree[] {
  return etat.lignes.map((c) => {
    const texte = Object.hasOwn(etat.brouillons, c.uid) ? etat.brouillons[c.uid]! : ecrireEcritures(c);
    return { code: c.code, categorie: c.categorie, genre: c.genre, ...lireEcritures(texte) };
  });
}

const pluriel = (n: number, mot: string) => `${n}${mot}${n > 1 ? "s" : ""}`;

export function ligneStatutProposition(inventaire: VueInventaire, cartes: number, detaille: boolean): string {
  let ligne = `${inventaire.identites} ${inventaire.identites > 1 ? "noms proposés" : "nom proposé"}`;
  if (cartes !== inventaire.identites) ligne += ` · ${cartes} sur la liste maintenant`;
  if (inventaire.a_verifier.length) ligne += ` · ${inventaire.a_verifier.length} à vérifier`;
  if (inventaire.echecs_appel) ligne += " · l’assistant n’a pas toujours répondu";
  if (inventaire.coupes_budget) ligne += " · l’assistant n’a pas fini sa réponse";
  if (detaille) ligne += ` · ${pluriel(inventaire.fichiers, " fichier")}`;
  return ligne;
}
