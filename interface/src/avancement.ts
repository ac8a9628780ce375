// Fusion, mesure et libellé des rapports de progression.
import type { VueAvancement } from "./types";

const CHAMPS = ["fichier", "fichiers", "etape", "rang", "sur", "fait", "total", "apercu"] as const;

const porte = (charge: VueAvancement, cle: keyof VueAvancement) =>
  charge[cle] !== undefined && charge[cle] !== null;

const connu = (x: number | undefined): x is number => typeof x === "number" && Number.isFinite(x);

export function fusionnerAvancement(etat: VueAvancement, charge: VueAvancement): VueAvancement {
  const resultat: Record<string, unknown> = { ...etat };
  for (const cle of CHAMPS) {
    if (porte(charge, cle)) resultat[cle] = charge[cle];
  }
  // Une nouvelle étape : les comptes de la précédente ne valent plus.
  if (porte(charge, "etape") && !porte(charge, "fait")) {
    delete resultat.fait;
    delete resultat.total;
  }
  // Un nouveau fichier : seul le rang du fichier reste.
  if (porte(charge, "fichier") && !porte(charge, "fait") && !porte(charge, "etape")) {
    const neuf: VueAvancement = {};
    if (resultat.fichier !== undefined) neuf.fichier = resultat.fichier as number;
    if (resultat.fichiers !== undefined) neuf.fichiers = resultat.fichiers as number;
    return neuf;
  }
  return resultat as VueAvancement;
}

export function pourcentAvancement(etat: VueAvancement): number | null {
  const { fichier, fichiers, rang, sur, fait, total } = etat;
  const avecTotal = connu(total) && total > 0 && connu(fait);
  const avecSur = connu(sur) && sur > 0 && connu(rang);
  const interieur = avecTotal ? fait! / total! : avecSur ? rang! / sur! : 0;
  if (connu(fichiers) && fichiers > 0 && connu(fichier) && fichier > 0) {
    return Math.min(100, ((Math.min(fichier, fichiers) - 1 + interieur) / fichiers) * 100);
  }
  if (avecTotal) return Math.min(100, (fait! / total!) * 100);
  if (avecSur) return Math.min(100, (rang! / sur!) * 100);
  return null;
}

// Les noms d'étape du moteur, dits pour l'utilisateur.
const REFORMULATIONS: Record<string, string> = {
  préparer: "Préparation du fichier",
  substituer: "Remplacement des noms",
  consigner: "Écriture de la copie",
  arbitrage: "Passages douteux",
  scanner: "Lecture",
  fichier: "",
};

export function reformulerEtape(texte: string): string {
  if (Object.hasOwn(REFORMULATIONS, texte)) return REFORMULATIONS[texte]!;
  return texte
    .replace(/arbitrage/gi, "passages douteux")
    .replaceAll("occurrence(s) rendue(s)", "nom(s) remis")
    .replaceAll("occurrence(s) floue(s)", "passage(s)")
    .replaceAll("occurrence(s)", "passage(s)")
    .replaceAll("en parallèle", "en même temps")
    .trim();
}

export function libelleAvancement(etat: VueAvancement, repli: string): string {
  const parties: string[] = [];
  const { fichier, fichiers, etape, fait, total, apercu } = etat;
  if (connu(fichier) && connu(fichiers) && fichier > 0 && fichiers > 0) {
    parties.push(`Fichier ${fichier} / ${fichiers}`);
  }
  if (etape && etape !== "fichier") {
    const etapeLue = reformulerEtape(etape);
    if (etapeLue) parties.push(etapeLue);
  }
  if (connu(fait) && connu(total) && total > 0) parties.push(`${fait} / ${total}`);
  if (apercu) {
    const apercuLu = reformulerEtape(apercu);
    if (apercuLu) parties.push(apercuLu);
  }
  return parties.length ? parties.join(" · ") : repli;
}
