// Filtre unique de tout texte d'erreur avant la ligne d'erreur. Le
// programme rend ses échecs avec leur espèce (`genre`) ; la page choisit sa
// conduite sur elle, jamais sur les mots de la phrase, qui est montrée telle
// quelle, retours à la ligne compris.

export type Affichage =
  | { sorte: "rien" }
  | { sorte: "ligne"; texte: string }
  | { sorte: "horsLangue"; tete: string; paragraphes: string[] };

// Les espèces d'échec que rend le programme (ensemble fermé).
export const GENRES = [
  "autre",
  "hors-langue",
  "fichier-refuse",
  "arret",
  "assistant-injoignable",
  "liste-presente",
  "cle-refusee",
  "maj-systeme",
] as const;
export type Genre = (typeof GENRES)[number];

// Les avis du pont lui-même qu'un appel a été annulé (la réponse abandonnée,
// la page sans sa coquille) : ils ne disent rien à l'utilisateur.
export const APPEL_SANS_REPONSE = "la commande n'a pas répondu.";
export const APPEL_SANS_PONT = "la page n'a pas de coquille native.";
const ANNULATIONS_DU_PONT: ReadonlySet<string> = new Set([APPEL_SANS_REPONSE, APPEL_SANS_PONT]);

// Un échec qui ne dit rien garde une phrase.
export const ECHEC_SANS_PHRASE = "L’opération a échoué sans dire pourquoi. Réessayez\u202f; si cela recommence, fermez puis rouvrez l’app.";

const TETE_HORS_LANGUE = "Ce document n’est pas en français.";

// La clé ne se distingue pas d'une table altérée : la phrase de la page dit
// les deux et ce qui marchera, le texte du programme suit en détail.
export const TETE_CLE_REFUSEE =
  "Cette clé de restitution n’ouvre pas la table de ces copies. Vérifiez-la (majuscules, accents, espaces)\u202f; si elle est juste, la table a été modifiée ou abîmée.";

export function enTexte(valeur: unknown): string {
  if (valeur === null || valeur === undefined) return "";
  if (typeof valeur === "string") return valeur;
  if (valeur instanceof Error) return valeur.message;
  if (typeof valeur === "object" && typeof (valeur as { message?: unknown }).message === "string") {
    return (valeur as { message: string }).message;
  }
  return String(valeur);
}

// L'espèce d'un échec rendu par le programme ; null pour un texte du pont.
export function genreDe(valeur: unknown): Genre | null {
  if (typeof valeur !== "object" || valeur === null) return null;
  const genre = (valeur as { genre?: unknown }).genre;
  if (typeof genre !== "string") return null;
  return (GENRES as readonly string[]).includes(genre) ? (genre as Genre) : "autre";
}

export function sansPrefixeErreur(texte: string): string {
  return texte.replace(/^error:\s*/i, "").trim();
}

function estAnnulation(valeur: unknown, texte: string): boolean {
  if (genreDe(valeur) !== null) return false;
  if (valeur instanceof Error && valeur.name === "AbortError") return true;
  return ANNULATIONS_DU_PONT.has(texte);
}

export function messageAffichable(valeur: unknown): Affichage {
  if (valeur === null || valeur === undefined) return { sorte: "rien" };
  const propre = sansPrefixeErreur(enTexte(valeur));
  if (estAnnulation(valeur, propre)) return { sorte: "rien" };
  if (genreDe(valeur) === "hors-langue") {
    const morceaux = propre
      .split(/(?:\r?\n){2,}/)
      .map((m) => m.trim())
      .filter((m) => m !== "");
    const [tete, ...paragraphes] = morceaux;
    return { sorte: "horsLangue", tete: tete ?? TETE_HORS_LANGUE, paragraphes };
  }
  if (genreDe(valeur) === "cle-refusee") {
    return { sorte: "ligne", texte: propre === "" ? TETE_CLE_REFUSEE : `${TETE_CLE_REFUSEE}\n${propre}` };
  }
  return { sorte: "ligne", texte: propre === "" ? ECHEC_SANS_PHRASE : propre };
}
