import { describe, expect, it } from "vitest";
import { fusionnerAvancement, libelleAvancement, pourcentAvancement, reformulerEtape } from "./avancement";
import type { VueAvancement } from "./types";

describe("fusionnerAvancement", () => {
  const cas: { nom: string; etat: VueAvancement; charge: VueAvancement; attendu: VueAvancement }[] = [
    {
      nom: "une étape neuve efface les comptes de la précédente",
      etat: { fait: 5, total: 10 },
      charge: { etape: "substituer", rang: 2, sur: 3 },
      attendu: { etape: "substituer", rang: 2, sur: 3 },
    },
    {
      nom: "un fichier neuf ne garde que son rang",
      etat: { fichier: 2, fichiers: 4, etape: "scanner", rang: 1, sur: 3, fait: 7, total: 9, apercu: "Dupont" },
      charge: { fichier: 3, fichiers: 4 },
      attendu: { fichier: 3, fichiers: 4 },
    },
    {
      nom: "l'aperçu reste tant qu'un autre ne le remplace pas",
      etat: { etape: "substituer", apercu: "Dupont" },
      charge: { fait: 3, total: 8 },
      attendu: { etape: "substituer", apercu: "Dupont", fait: 3, total: 8 },
    },
    {
      nom: "une étape avec ses comptes les garde",
      etat: { fait: 1, total: 2 },
      charge: { etape: "scanner", fait: 4, total: 6 },
      attendu: { etape: "scanner", fait: 4, total: 6 },
    },
  ];
  it.each(cas)("$nom", ({ etat, charge, attendu }) => {
    expect(fusionnerAvancement(etat, charge)).toEqual(attendu);
  });
});

describe("pourcentAvancement", () => {
  const cas: [string, VueAvancement, number | null][] = [
    ["fichier 2 sur 4, 5 sur 10 faits", { fichier: 2, fichiers: 4, fait: 5, total: 10 }, 37.5],
    ["fichier 3 sur 4 seul", { fichier: 3, fichiers: 4 }, 50],
    ["fichier 5 sur 4 compte pour le dernier", { fichier: 5, fichiers: 4 }, 75],
    ["fichier 5 sur 4 fini plafonne à 100", { fichier: 5, fichiers: 4, fait: 10, total: 10 }, 100],
    ["12 sur 10 plafonne à 100", { fait: 12, total: 10 }, 100],
    ["étape 2 sur 3", { etape: "substituer", rang: 2, sur: 3 }, (2 / 3) * 100],
    ["fichier avec étapes", { fichier: 1, fichiers: 2, rang: 1, sur: 2 }, 25],
    ["total nul : indéterminé", { fait: 0, total: 0 }, null],
    ["état vide : indéterminé", {}, null],
  ];
  it.each(cas)("%s", (_nom, etat, attendu) => {
    const p = pourcentAvancement(etat);
    if (attendu === null) expect(p).toBeNull();
    else expect(p).toBeCloseTo(attendu, 10);
  });

  it("mesure 2 étapes sur 3 après la remise à zéro d'une étape", () => {
    const apres = fusionnerAvancement({ fait: 5, total: 10 }, { etape: "substituer", rang: 2, sur: 3 });
    expect(pourcentAvancement(apres)).toBeCloseTo((2 / 3) * 100, 10);
    expect(libelleAvancement(apres, "…")).toBe("Remplacement des noms");
  });
});

describe("libelleAvancement", () => {
  const cas: [string, VueAvancement, string][] = [
    ["la part du fichier seule", { fichier: 2, fichiers: 4 }, "Fichier 2 / 4"],
    ["tout", { fichier: 1, fichiers: 3, etape: "arbitrage", fait: 2, total: 5, apercu: "3 occurrence(s)" }, "Fichier 1 / 3 · Passages douteux · 2 / 5 · 3 passage(s)"],
    ["l'étape « fichier » ne se répète pas", { fichier: 1, fichiers: 2, etape: "fichier" }, "Fichier 1 / 2"],
    ["rien : le repli", {}, "Préparation…"],
    ["total nul : pas de compte", { etape: "scanner", fait: 0, total: 0 }, "Lecture"],
  ];
  it.each(cas)("%s", (_nom, etat, attendu) => {
    expect(libelleAvancement(etat, "Préparation…")).toBe(attendu);
  });
});

describe("reformulerEtape", () => {
  const cas: [string, string][] = [
    ["préparer", "Préparation du fichier"],
    ["substituer", "Remplacement des noms"],
    ["consigner", "Écriture de la copie"],
    ["arbitrage", "Passages douteux"],
    ["scanner", "Lecture"],
    ["fichier", ""],
    ["Arbitrage en parallèle", "passages douteux en même temps"],
    ["12 occurrence(s) rendue(s)", "12 nom(s) remis"],
    ["3 occurrence(s) floue(s)", "3 passage(s)"],
    ["4 occurrence(s) ", "4 passage(s)"],
    ["Occurrence(s) rendue(s)", "Occurrence(s) rendue(s)"],
    ["ARBITRAGE", "passages douteux"],
  ];
  it.each(cas)("%j", (texte, attendu) => {
    expect(reformulerEtape(texte)).toBe(attendu);
  });
});
