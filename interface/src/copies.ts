// Étape 4 : la phase tirée du lot, le vocabulaire des cartes de doute et les
// phrases du lot. Fonctions pures, que l'écran et les essais partagent.
import { nomSeul } from "./textes";
import type { Phase, VueEcrit, VueLigneResidu, VueLot } from "./types";

export const LOT_VIDE: VueLot = {
  ecrits: [],
  ignores: [],
  hors_langue: [],
  en_cours: null,
  restants: 0,
  residus: [],
  hotes: [],
  message: null,
  termine: false,
};

export function phaseDuLot(lot: VueLot, autreFichier: boolean): Phase {
  if (lot.hotes.length > 0) return "hotes";
  if (lot.residus.length > 0) return "trancher";
  if (lot.ecrits.length > 0 && lot.termine && !autreFichier) return "fait";
  return "sortir";
}

// Aucun résidu n'offre de réponse : des identifiants directs, à revoir ailleurs.
export function nonArbitrable(lot: VueLot): boolean {
  return lot.residus.length > 0 && lot.residus.every((r) => r.especes.length === 0);
}

export const LIBELLES_CONSTAT: Readonly<Record<string, string>> = {
  "forme complète": "Le nom de la liste apparaît tel quel.",
  "jeton contenant": "Un mot du texte contient une forme de la liste.",
  "sous-chaîne brute": "Suite de lettres qui ressemble à une forme — souvent un hasard.",
  "téléphone (regex)": "Un numéro de téléphone a été trouvé.",
  "e-mail (regex)": "Une adresse e-mail a été trouvée.",
};

const CONSTAT_JETON_ISOLE =
  "Un mot du texte est aussi un prénom ou un nom de la liste — souvent un mot français (vous, dans, pour…).";

export function libelleConstat(typeConstat: string, variante: string | null): string {
  if (typeConstat === "forme complète" && variante === "jeton de personne isolé") return CONSTAT_JETON_ISOLE;
  return Object.hasOwn(LIBELLES_CONSTAT, typeConstat) ? LIBELLES_CONSTAT[typeConstat]! : typeConstat;
}

export const LIBELLES_VARIANTE: Readonly<Record<string, string>> = {
  "forme entière": "forme entière",
  soudure: "écrit sans espace",
  "jeton de personne isolé": "un seul mot du nom (prénom ou nom)",
};

export function libelleVariante(variante: string | null): string | null {
  if (variante === null) return null;
  return Object.hasOwn(LIBELLES_VARIANTE, variante) ? LIBELLES_VARIANTE[variante]! : variante;
}

// Réponse propre à la page : jamais envoyée.
export const OUVRIR_LISTE = "ouvrir-liste";

export const LIBELLES_ESPECE: Readonly<Record<string, string>> = {
  bruit: "Mot commun (cette fois)",
  "bruit-partout": "Mot commun partout",
  identite: "C’est un nom — on le remplace ici (écriture ajoutée s’il n’y a qu’une carte)",
  "fuite-assumee": "Laisser le vrai nom",
  [OUVRIR_LISTE]: "Ce n’est dans aucune carte — ouvrir la liste pour l’ajouter",
};

export function libelleEspece(mot: string, promesse: string): string {
  return Object.hasOwn(LIBELLES_ESPECE, mot) ? LIBELLES_ESPECE[mot]! : `${mot} — ${promesse}`;
}

export const MOTIFS_FUITE: readonly { valeur: string; libelle: string }[] = [
  { valeur: "déjà public", libelle: "Déjà public" },
  { valeur: "citation", libelle: "Citation" },
  { valeur: "accord", libelle: "Accord de la personne" },
];

// Ce que la page dit d'une ligne qui ne se tranche pas ici : une phrase à elle
// choisie sur l'espèce de la ligne, puis la raison du programme en détail ;
// une espèce qu'elle ne connaît pas laisse la raison seule.
export interface AvisNonArbitrable {
  tete: string | null;
  detail: string;
}

export function messageNonArbitrable(ligne: Pick<VueLigneResidu, "genre_non_arbitrable" | "raison_non_arbitrable" | "surface">): AvisNonArbitrable {
  const detail = ligne.raison_non_arbitrable ?? "";
  if (ligne.genre_non_arbitrable === "identifiant-direct") {
    return { tete: `«\u202f${ligne.surface}\u202f» est encore en clair\u202f: un numéro, une adresse ou un site ne se tranche pas à cet écran.`, detail };
  }
  if (ligne.genre_non_arbitrable === "plusieurs-personnes") {
    return {
      tete: `« ${ligne.surface} » figure sur plusieurs personnes. Un nom de famille partagé reçoit le même faux nom ; une autre écriture partagée se range sur une seule carte.`,
      detail,
    };
  }
  return { tete: null, detail };
}

export function noteCopie(ecrit: VueEcrit): string | null {
  const parties: string[] = [];
  const source = nomSeul(ecrit.source);
  if (source !== "" && source !== nomSeul(ecrit.destination)) parties.push(source);
  if (ecrit.fuite_assumee) parties.push("vrai nom laissé");
  const laisses = phrasePassagesLaisses(ecrit);
  if (laisses) parties.push(laisses);
  // Ce que la source tient hors de son texte (notes, commentaires…).
  for (const p of ecrit.parties_non_reprises ?? []) parties.push(p);
  return parties.length ? parties.join(" — ") : null;
}

// Ce qu'une copie a laissé dehors, dit sous elle ; rien quand elle a tout.
export function phrasePassagesLaisses(ecrit: VueEcrit): string | null {
  const n = ecrit.passages_laisses ?? 0;
  if (n <= 0) return null;
  const themes = ecrit.themes_laisses ?? [];
  const mots = ecrit.mots_laisses ?? 0;
  const soit = mots > 0 ? `, soit ${mots} mot${mots > 1 ? "s" : ""}` : "";
  const pluriel = n > 1 ? "s" : "";
  return `${n} passage${pluriel} laissé${pluriel} hors de la copie${themes.length ? ` (${themes.join(", ")})` : ""}${soit}`;
}

export function phraseCopiesPretes(lot: VueLot): string {
  const n = lot.ecrits.length;
  const s = n > 1 ? "s" : "";
  const tete = `${n} copie${s} prête${s}`;
  if (lot.termine) return `${tete} — les faux noms sont en place.`;
  if (lot.residus.length > 0) return `${tete} — en attente de votre réponse.`;
  if (lot.restants > 0) return `${tete} — ${lot.restants} fichier${lot.restants > 1 ? "s" : ""} encore dans le lot.`;
  return `${tete}.`;
}

export function phraseHorsLangue(noms: readonly string[]): string {
  if (noms.length === 1) return `« ${noms[0]} » n’est pas en français.`;
  return `${noms.length} documents ne sont pas en français : ${noms.map((n) => `« ${n} »`).join(", ")}.`;
}

export function phraseNomsRemis(total: number): string {
  return `${total} nom${total > 1 ? "s" : ""} remis — à côté du document désigné, pas à la place de l’original :`;
}

export function phraseNonRendus(n: number): string {
  if (n === 1) return "Un document du dossier n’a pas été restitué\u202f; il reste tel quel\u202f:";
  return `${n} documents du dossier n’ont pas été restitués\u202f; ils restent tels quels\u202f:`;
}

// Les fichiers chiffrés du dossier des copies ne sont jamais « non lus ».
export function sansChiffrees(noms: readonly string[]): string[] {
  return noms.filter((n) => !n.endsWith(".chiffree"));
}

export const REFUS_HOTES = "Répondez oui ou non pour chaque site.";
export const REFUS_RIEN = "Rien à appliquer ici. Modifiez la liste : les noms restent à l’écran.";
export const REFUS_MELANGE =
  "Ouvrir la liste oublie les autres réponses de cet écran. Appliquez-les d’abord, ou ne choisissez que « ce n’est dans aucune carte ».";
export const REFUS_MOTIF = "Dites pourquoi vous laissez le vrai nom — une pastille suffit.";

export type Decisions = { erreur: string } | { decisions: { hote: string; garder: boolean }[] };

export function decisionsHotes(lot: VueLot, reponses: Readonly<Record<string, boolean>>): Decisions {
  const decisions = lot.hotes
    .filter((h) => Object.hasOwn(reponses, h.hote))
    .map((h) => ({ hote: h.hote, garder: reponses[h.hote] === true }));
  return decisions.length < lot.hotes.length ? { erreur: REFUS_HOTES } : { decisions };
}

export interface Verdict {
  index: number;
  espece: string;
  motif: string | null;
}

export type Verdicts = { erreur: string } | { ouvrirListe: true } | { verdicts: Verdict[] };

export function verdictsDuLot(
  residus: readonly VueLigneResidu[],
  reponses: Readonly<Record<number, string>>,
  motifs: Readonly<Record<number, string>>,
): Verdicts {
  const verdicts: Verdict[] = residus
    .filter((r) => Object.hasOwn(reponses, r.index) && reponses[r.index] !== "")
    .map((r) => ({ index: r.index, espece: reponses[r.index]!, motif: Object.hasOwn(motifs, r.index) ? motifs[r.index]! : null }));
  if (verdicts.length === 0) return { erreur: REFUS_RIEN };
  const ouvrir = verdicts.filter((v) => v.espece === OUVRIR_LISTE).length;
  if (ouvrir > 0 && ouvrir < verdicts.length) return { erreur: REFUS_MELANGE };
  if (ouvrir > 0) return { ouvrirListe: true };
  if (verdicts.some((v) => v.espece === "fuite-assumee" && (v.motif ?? "").trim() === "")) return { erreur: REFUS_MOTIF };
  return { verdicts };
}

// Le dossier où les copies ont été écrites : celui de la première copie.
export function dossierDesCopies(lot: VueLot): string | null {
  const premiere = lot.ecrits[0]?.destination;
  if (!premiere) return null;
  const coupe = Math.max(premiere.lastIndexOf("/"), premiere.lastIndexOf("\\"));
  return coupe > 0 ? premiere.slice(0, coupe) : null;
}

// Le message du programme sur le fichier qui arrête le lot est un état du
// moteur (le bilan des résidus, un refus) : la page le fait précéder d'une
// phrase à elle, choisie sur la forme du lot, et le garde en détail.
export function teteDuBlocage(lot: VueLot): string {
  if (lot.residus.length > 0) return "Des passages peuvent encore montrer un vrai nom\u202f; répondez à chaque carte avant la copie.";
  return "ce fichier n’est pas copié.";
}

// Le message d'un lot sans question pour la ligne d'erreur : tel quel, sauf
// quand un fichier arrête le lot, nommé d'abord.
export function messageDuLot(lot: VueLot): string {
  if (lot.message === null) return "";
  if (lot.en_cours === null) return lot.message;
  return `«\u202f${nomSeul(lot.en_cours)}\u202f» n’a pas été copié.\n${lot.message}`;
}
