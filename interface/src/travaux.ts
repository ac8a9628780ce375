// Les commandes longues de la page, tenues au-dessus des écrans : quitter un
// écran (mode d'emploi, réglages, barre des étapes, raccourci) ne libère ni
// ne perd la commande qu'il a lancée. Chaque place sait ce qui court et garde
// la réponse arrivée pendant que l'écran n'était pas là, jusqu'à ce qu'il la
// prenne à son retour. L'état qu'un écran doit retrouver (le lot de l'étape 4,
// le résultat d'une restitution) se garde ici aussi.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { listen } from "./pont";
import { fusionnerAvancement } from "./avancement";
import type { VueAvancement } from "./types";

export type Place = "dossier" | "liste" | "faux-noms" | "copies" | "restitution";

// La réponse d'un geste, avec ce que l'écran avait noté en le lançant.
export type Issue = { geste: string; contexte: unknown } & ({ ok: true; valeur: unknown } | { ok: false; erreur: unknown });

export interface Travail {
  // Ce qui court (un nom de geste choisi par l'écran), ou null.
  enCours: string | null;
  // La réponse pas encore prise par l'écran.
  issue: Issue | null;
  // La progression fusionnée de ce qui court.
  avancement: VueAvancement;
}

const LIBRE: Travail = { enCours: null, issue: null, avancement: {} };

const travaux = new Map<Place, Travail>();
// Un numéro par place : une réponse d'un travail abandonné ne compte plus.
const jetons = new Map<Place, number>();
const gardes = new Map<string, unknown>();
const abonnes = new Set<() => void>();
let ecouteAvancement: Promise<unknown> | null = null;

function annoncerChangement() {
  for (const a of [...abonnes]) a();
}

function poser(place: Place, changement: Partial<Travail>) {
  travaux.set(place, { ...lireTravail(place), ...changement });
  annoncerChangement();
}

export function lireTravail(place: Place): Travail {
  return travaux.get(place) ?? LIBRE;
}

export function unTravailCourt(): boolean {
  for (const t of travaux.values()) if (t.enCours !== null) return true;
  return false;
}

// La progression arrive sans dire de quelle commande : elle va à ce qui court.
function ecouterAvancement() {
  ecouteAvancement ??= listen("zozuda-avancement", (charge) => {
    let change = false;
    for (const [place, t] of travaux) {
      if (t.enCours === null) continue;
      travaux.set(place, { ...t, avancement: fusionnerAvancement(t.avancement, (charge ?? {}) as VueAvancement) });
      change = true;
    }
    if (change) annoncerChangement();
  }).catch(() => null);
}

// Lance la commande sur sa place ; faux quand la place est déjà prise (rien
// n'est lancé). La réponse, succès ou échec, reste sur la place jusqu'à ce
// que l'écran la prenne.
export function lancer(
  place: Place,
  geste: string,
  commande: () => Promise<unknown>,
  options: { contexte?: unknown; avancement?: VueAvancement } = {},
): boolean {
  if (lireTravail(place).enCours !== null) return false;
  ecouterAvancement();
  const jeton = (jetons.get(place) ?? 0) + 1;
  jetons.set(place, jeton);
  poser(place, { enCours: geste, issue: null, avancement: options.avancement ?? {} });
  const contexte = options.contexte;
  const finir = (issue: Issue) => {
    if (jetons.get(place) !== jeton) return;
    poser(place, { enCours: null, issue });
  };
  let promesse: Promise<unknown>;
  try {
    promesse = commande();
  } catch (erreur) {
    promesse = Promise.reject(erreur);
  }
  promesse.then(
    (valeur) => finir({ geste, contexte, ok: true, valeur }),
    (erreur) => finir({ geste, contexte, ok: false, erreur }),
  );
  return true;
}

// Prend la réponse en attente (une seule fois).
export function prendreIssue(place: Place): Issue | null {
  const issue = lireTravail(place).issue;
  if (issue !== null) poser(place, { issue: null });
  return issue;
}

export function poserAvancement(place: Place, avancement: VueAvancement | ((a: VueAvancement) => VueAvancement)) {
  const t = lireTravail(place);
  poser(place, { avancement: typeof avancement === "function" ? avancement(t.avancement) : avancement });
}

// La place est libre tout de suite ; la réponse, quand elle viendra, est tue.
export function abandonner(place: Place) {
  jetons.set(place, (jetons.get(place) ?? 0) + 1);
  travaux.set(place, LIBRE);
  annoncerChangement();
}

// Un nouveau traitement : tout ce qui courait est tu, et les écrans repartent de rien.
export function toutOublier() {
  for (const place of [...travaux.keys()]) jetons.set(place, (jetons.get(place) ?? 0) + 1);
  travaux.clear();
  gardes.clear();
  annoncerChangement();
}

// Oublie l'état gardé des clés qui commencent par ce préfixe.
export function oublierGardes(prefixe: string) {
  for (const cle of [...gardes.keys()]) if (cle.startsWith(prefixe)) gardes.delete(cle);
}

function abonner(rappel: () => void) {
  abonnes.add(rappel);
  return () => {
    abonnes.delete(rappel);
  };
}

export function useTravail(place: Place): Travail {
  return useSyncExternalStore(abonner, () => lireTravail(place));
}

export function useUnTravailCourt(): boolean {
  return useSyncExternalStore(abonner, unTravailCourt);
}

// Comme useState, mais la valeur survit à l'écran qui s'en va et revient.
export function useEtatGarde<T>(cle: string, initial: T): [T, (v: T | ((avant: T) => T)) => void] {
  const [, rafraichir] = useState(0);
  const valeur = (gardes.has(cle) ? gardes.get(cle) : initial) as T;
  const poserValeur = useCallback(
    (v: T | ((avant: T) => T)) => {
      const avant = (gardes.has(cle) ? gardes.get(cle) : initial) as T;
      const apres = typeof v === "function" ? (v as (a: T) => T)(avant) : v;
      if (Object.is(apres, avant) && gardes.has(cle)) return;
      gardes.set(cle, apres);
      rafraichir((n) => n + 1);
    },
    // `initial` ne sert qu'avant la première valeur gardée.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [cle],
  );
  return [valeur, poserValeur];
}

// L'écran prend la réponse de sa place quand il est là (et actif) : à
// l'arrivée, ou à son retour si elle est arrivée pendant son absence.
export function useIssue(place: Place, appliquer: (issue: Issue) => void, actif = true): Travail {
  const travail = useTravail(place);
  const rappel = useRef(appliquer);
  rappel.current = appliquer;
  useEffect(() => {
    if (!actif || travail.issue === null) return;
    const issue = prendreIssue(place);
    if (issue) rappel.current(issue);
  }, [travail.issue, actif, place]);
  return travail;
}
