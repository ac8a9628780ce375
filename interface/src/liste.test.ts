import { describe, expect, it } from "vitest";
import type { Carte } from "./brouillon";
import {
  ajouterDoute,
  ecrireEcritures,
  entreesAEnvoyer,
  fusionnerCartes,
  libelleCarte,
  libelleGenre,
  ligneStatutProposition,
  lireEcritures,
  nouveauCode,
  rattacherDoute,
  retirerCarte,
  type EtatListe,
} from "./liste";
import type { VueInventaire } from "./types";

const carte = (uid: string, formes: string[], extra: Partial<Carte> = {}): Carte => ({
  uid,
  code: "P1",
  categorie: "personne",
  genre: "inconnu",
  formes,
  formes_douteuses: [],
  ...extra,
});

describe("écritures en texte", () => {
  it("les quatre lignes : nom complet, nom douteux, ligne vide, « ? » seul", () => {
    const texte = "Mme Solène Garnier\n  Garnier ? \n\n?";
    const lues = lireEcritures(texte);
    expect(lues).toEqual({ formes: ["Mme Solène Garnier", "Garnier", "?"], formes_douteuses: ["Garnier"] });
    expect(ecrireEcritures(lues)).toBe("Mme Solène Garnier\nGarnier?\n?");
    expect(lireEcritures(ecrireEcritures(lues))).toEqual(lues);
  });

  it.each([
    ["", [], []],
    ["a\r\nb\rc", ["a", "b", "c"], []],
    ["Dupont\nDupont", ["Dupont", "Dupont"], []],
    [" ?  \n   ", ["?"], []],
    ["l’Étang?", ["l’Étang"], ["l’Étang"]],
  ])("%j", (texte, formes, douteuses) => {
    expect(lireEcritures(texte)).toEqual({ formes, formes_douteuses: douteuses });
  });
});

describe("nouveauCode", () => {
  it.each([
    [["P1", "P2", "P3"], "P4"],
    [["P1", "P7"], "P8"],
    [["O1", "O2"], "P3"],
    [[], "P1"],
    [[" P9 ", "Px", "P2a"], "P10"],
  ])("%j → %s", (codes, attendu) => {
    expect(nouveauCode(codes.map((code) => ({ code })))).toBe(attendu);
  });
});

describe("libellés", () => {
  it.each([
    [carte("a", ["", "  Jean Morel "]), 1, "Personne 1 — Jean Morel"],
    [carte("a", ["Scierie Vallet"], { categorie: "organisation" }), 3, "Organisation 3 — Scierie Vallet"],
    [carte("a", ["  ", ""]), 2, "Personne 2"],
  ])("carte %#", (c, position, attendu) => {
    expect(libelleCarte(c, position)).toBe(attendu);
  });

  it.each([
    ["feminin", "féminin"],
    ["masculin", "masculin"],
    ["inconnu", "genre ?"],
    ["Feminin", "genre ?"],
  ])("genre %s → %s", (genre, attendu) => {
    expect(libelleGenre({ genre })).toBe(attendu);
  });
});

describe("gestes", () => {
  const base: EtatListe = {
    lignes: [
      carte("u1", ["Jean Morel", "Morel"], { formes_douteuses: ["Morel"] }),
      carte("u2", [" Morel ", "J. Morel", ""], { code: "P2", genre: "masculin", formes_douteuses: [" Morel "] }),
      carte("u3", ["Scierie Vallet"], { code: "O1", categorie: "organisation" }),
    ],
    doutes: [{ formes: ["Vallet", " Morel"], occurrences: 3, pourquoi: "nom ou lieu", extraits: [] }],
    brouillons: { u1: "Jean Morel\nMorel?", u2: "x" },
  };

  it("fusionner une carte dans une autre n'ajoute que les écritures absentes et efface les deux textes tapés", () => {
    const apres = fusionnerCartes(base, "u2", "u1");
    expect(apres.lignes.map((c) => c.uid)).toEqual(["u1", "u3"]);
    expect(apres.lignes[0]).toMatchObject({ code: "P1", genre: "inconnu", formes: ["Jean Morel", "Morel", "J. Morel"], formes_douteuses: ["Morel"] });
    expect(apres.brouillons).toEqual({});
    expect(base.lignes).toHaveLength(3);
  });

  it("un doute ajouté devient une carte au code suivant, ses écritures telles quelles", () => {
    const r = ajouterDoute(base, 0)!;
    expect(r.etat.doutes).toEqual([]);
    expect(r.etat.lignes.at(-1)).toMatchObject({ uid: r.uid, code: "P4", formes: ["Vallet", " Morel"], formes_douteuses: [] });
  });

  it("un doute rattaché complète la carte sans toucher ses écritures douteuses", () => {
    const apres = rattacherDoute(base, 0, "u1");
    expect(apres.lignes[0]).toMatchObject({ formes: ["Jean Morel", "Morel", "Vallet"], formes_douteuses: ["Morel"] });
    expect(apres.brouillons).toEqual({ u2: "x" });
    expect(apres.doutes).toEqual([]);
  });

  it("retirer une carte emporte son texte tapé", () => {
    const apres = retirerCarte(base, "u2");
    expect(apres.lignes.map((c) => c.uid)).toEqual(["u1", "u3"]);
    expect(apres.brouillons).toEqual({ u1: "Jean Morel\nMorel?" });
  });

  it("l'envoi lit le texte tapé quand il existe, sans uid, cartes vides comprises", () => {
    const etat = { lignes: [...base.lignes, carte("u4", [""], { code: "P4" })], brouillons: { u1: "Jean Morel\nMorel ?\nJ.M." } };
    const entrees = entreesAEnvoyer(etat);
    expect(entrees[0]).toEqual({ code: "P1", categorie: "personne", genre: "inconnu", formes: ["Jean Morel", "Morel", "J.M."], formes_douteuses: ["Morel"] });
    expect(entrees[1]).toEqual({ code: "P2", categorie: "personne", genre: "masculin", formes: ["Morel", "J. Morel"], formes_douteuses: ["Morel"] });
    expect(entrees[3]).toEqual({ code: "P4", categorie: "personne", genre: "inconnu", formes: [], formes_douteuses: [] });
    expect(Object.keys(entrees[0]!)).not.toContain("uid");
  });
});

describe("ligne d'état de la proposition", () => {
  const inventaire = (extra: Partial<VueInventaire>): VueInventaire => ({
    fichiers: 1, ignores: 0, hors_langue: [], groupes: 0, identites: 1, ambigues: 0, basculees: 0, mots_communs: 0,
    ecartees_moisson: 0, echecs_appel: 0, coupes_budget: 0, table_vide: false, rapport: "", entrees: [], a_verifier: [],
    ...extra,
  });
  const doute = { formes: ["x"], occurrences: 1, pourquoi: "", extraits: [] };

  it.each([
    [inventaire({ identites: 5, a_verifier: [doute, doute, doute] }), 3, false, "5 noms proposés · 3 sur la liste maintenant · 3 à vérifier"],
    [inventaire({}), 1, false, "1 nom proposé"],
    [inventaire({ echecs_appel: 2, coupes_budget: 1, fichiers: 4 }), 1, true, "1 nom proposé · l’assistant n’a pas toujours répondu · l’assistant n’a pas fini sa réponse · 4 fichiers"],
    [inventaire({ identites: 0 }), 1, true, "0 nom proposé · 1 sur la liste maintenant · 1 fichier"],
  ])("%#", (inv, cartes, detaille, attendu) => {
    expect(ligneStatutProposition(inv, cartes, detaille)).toBe(attendu);
  });
});
