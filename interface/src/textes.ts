// Petites fonctions de texte partagées par les écrans.

export function nomSeul(chemin: string): string {
  const coupure = Math.max(chemin.lastIndexOf("/"), chemin.lastIndexOf("\\"));
  return coupure < 0 ? chemin : chemin.slice(coupure + 1);
}

export function recapitulatif(entrees: readonly { formes: readonly string[] }[]): string {
  const noms: string[] = [];
  for (const entree of entrees) {
    const premiere = entree.formes.find((f) => f.trim() !== "");
    if (premiere !== undefined) noms.push(premiere.trim());
  }
  if (noms.length <= 4) return noms.join(" · ");
  const autres = noms.length - 3;
  return `${noms.slice(0, 3).join(" · ")} · ${autres} autre${autres > 1 ? "s" : ""}`;
}
