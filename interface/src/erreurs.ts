// Filtre unique de tout texte d'erreur avant la ligne d'erreur.

export type Affichage =
  | { sorte: "rien" }
  | { sorte: "ligne"; texte: string }
  | { sorte: "horsLangue"; tete: string; paragraphes: string[] };

// Messages propres au pont, qui ne disent rien à l'utilisateur : des mots
// entiers, cherchés hors des chemins et des noms cités, si bien qu'une phrase
// française sur « /srv/ipc/Bail.docx » ou « Dossier IPC » reste montrée.
const MESSAGES_DU_PONT = ["invoke", "IPC", "not available"].map((m) => new RegExp(`\\b${m}\\b`, "i"));

function horsCitations(texte: string): string {
  return texte.replace(/«[^»]*»/g, " ").replace(/\S*[/\\]\S*/g, " ");
}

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
  const sansCitations = horsCitations(texte);
  if (MESSAGES_DU_PONT.some((m) => m.test(sansCitations))) return { sorte: "rien" };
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
