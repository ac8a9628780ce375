import { describe, expect, it } from "vitest";
import { ETAPES, raisonGarde, raisonVerrou, travailEnCours, type EntreesDerivees } from "./etapes";
import { vide, vueDeTable } from "./gabarits-essai";

describe("raisonVerrou", () => {
  const cas: [string, EntreesDerivees, Record<string, string | null>][] = [
    [
      "rien d'ouvert",
      vide,
      {
        corpus: null,
        liste: "D’abord : choisissez un dossier (étape 1).",
        relecture: "D’abord : validez la liste (étape 2).",
        residus: "D’abord : confirmez les faux noms (étape 3).",
        ramener: null,
      },
    ],
    ["une liste non enregistrée", { ...vide, brouillonListe: {} }, { liste: null, relecture: "D’abord : validez la liste (étape 2).", residus: "D’abord : confirmez les faux noms (étape 3)." }],
    ["une table préparée", { ...vide, tablePresente: true, vue: vueDeTable(false), ecran: "relecture" }, { liste: null, relecture: null, residus: "D’abord : confirmez les faux noms (étape 3)." }],
    ["une table attestée", { ...vide, tablePresente: true, vue: vueDeTable(true), ecran: "residus" }, { liste: null, relecture: null, residus: null }],
    ["l'écran courant n'est jamais verrouillé", { ...vide, ecran: "liste" }, { liste: null, relecture: "D’abord : validez la liste (étape 2)." }],
  ];
  it.each(cas)("%s", (_nom, entrees, attendu) => {
    for (const [cible, texte] of Object.entries(attendu)) {
      expect(raisonVerrou(cible as never, entrees), cible).toBe(texte);
    }
  });
});

describe("garde et travail en cours", () => {
  it.each([
    ["rien", vide, null, false],
    ["un chemin seul", { ...vide, cheminCorpus: "/d" }, null, true],
    ["un chemin blanc", { ...vide, cheminCorpus: "  " }, null, false],
    ["l'écran de liste sans rien", { ...vide, ecran: "liste" as const }, null, true],
    ["une liste non enregistrée", { ...vide, brouillonListe: {} }, "brouillon", true],
    ["une table non confirmée", { ...vide, vue: vueDeTable(false), tablePresente: true, brouillonListe: {} }, "faux-noms", true],
    ["une table confirmée", { ...vide, vue: vueDeTable(true), tablePresente: true }, null, true],
  ])("%s", (_nom, entrees, garde, travail) => {
    expect(raisonGarde(entrees)).toBe(garde);
    expect(travailEnCours(entrees)).toBe(travail);
  });
});

describe("étapes faites", () => {
  const faites = (e: EntreesDerivees) => ETAPES.filter((x) => x.fait(e)).map((x) => x.cible);
  const proposition = { identites: 0, entrees: [], a_verifier: [] } as unknown as EntreesDerivees["proposition"];
  it.each([
    ["rien", vide, []],
    // Une liste proposée n'est pas encore validée.
    ["une liste proposée", { ...vide, proposition, brouillonListe: {} }, ["corpus"]],
    // Des faux noms tirés ne sont pas encore confirmés.
    ["une table préparée", { ...vide, tablePresente: true, vue: vueDeTable(false) }, ["corpus", "liste"]],
    ["une table confirmée", { ...vide, tablePresente: true, vue: vueDeTable(true) }, ["corpus", "liste", "relecture"]],
    ["les copies écrites", { ...vide, tablePresente: true, vue: vueDeTable(true), copiesFaites: true }, ["corpus", "liste", "relecture", "residus"]],
  ] as [string, EntreesDerivees, string[]][])("%s", (_nom, entrees, attendu) => {
    expect(faites(entrees)).toEqual(attendu);
  });
});
