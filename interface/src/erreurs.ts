// Filtre unique de tout texte d'erreur avant la ligne d'erreur.

export type Affichage =
  | { sorte: "rien" }
  | { sorte: "ligne"; texte: string }
  | { sorte: "horsLangue"; tete: string; paragraphes: string[] };

// Messages propres au pont, qui ne disent rien à l'utilisateur.
const MESSAGES_DU_PONT = ["invoke", "IPC", "not available"].map((m) => m.toLowerCase());

export function enTexte(valeur: unknown): string {
  if (valeur === null || valeur === undefined) return "";
  if (typeof valeur === "string") return valeur;
  if (valeur instanceof Error) return valeur.message;
  if (typeof valeur === "object" && typeof (valeur as { message?: unknown }).message === "string") {
    return (valeur as { message: string }).message;
  }
  return String(valeur);
}

export function sansPrefixeErreur(texte: string): string {
  return texte.replace(/^error:\s*/i, "").trim();
}

export function messageAffichable(valeur: unknown): Affichage {
  const texte = enTexte(valeur);
  const minuscules = texte.toLowerCase();
  if (MESSAGES_DU_PONT.some((m) => minuscules.includes(m))) return { sorte: "rien" };
  const propre = sansPrefixeErreur(texte);
  if (!propre) return { sorte: "rien" };
  if (propre.toLowerCase().includes("pas en français")) {
    const morceaux = propre
      .split(/(?:\r?\n){2,}/)
      .map((m) => m.trim())
      .filter((m) => m !== "");
    const [tete, ...paragraphes] = morceaux;
    return { sorte: "horsLangue", tete: tete ?? "Ce document n’est pas en français.", paragraphes };
  }
  return { sorte: "ligne", texte: propre };
}
