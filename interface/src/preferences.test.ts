import { describe, expect, it } from "vitest";
import { CLE_CHEMIN_BANDEAU, CLE_MODE, CLE_RECENTS, lireCheminBandeau, lireMode, lireRecents, memoriserRecent, type Stockage } from "./preferences";

function stockage(initial: Record<string, string> = {}): Stockage & { contenu: Map<string, string> } {
  const contenu = new Map(Object.entries(initial));
  return { contenu, getItem: (c) => contenu.get(c) ?? null, setItem: (c, v) => void contenu.set(c, v) };
}

describe("chemins récents", () => {
  it("garde un seul exemplaire d'un chemin répété, en tête", () => {
    const s = stockage();
    memoriserRecent(s, "/a");
    memoriserRecent(s, "/b");
    expect(memoriserRecent(s, "  /a ")).toEqual(["/a", "/b"]);
    expect(JSON.parse(s.contenu.get(CLE_RECENTS)!)).toEqual(["/a", "/b"]);
  });

  it("un neuvième chemin fait tomber le plus ancien", () => {
    const s = stockage();
    for (let i = 1; i <= 9; i++) memoriserRecent(s, `/d${i}`);
    expect(lireRecents(s)).toEqual(["/d9", "/d8", "/d7", "/d6", "/d5", "/d4", "/d3", "/d2"]);
  });

  it("un chemin blanc ne change rien", () => {
    const s = stockage({ [CLE_RECENTS]: '["/x"]' });
    expect(memoriserRecent(s, "   ")).toEqual(["/x"]);
    expect(s.contenu.get(CLE_RECENTS)).toBe('["/x"]');
  });

  it.each([
    ["absent", undefined, []],
    ["pas un tableau", '{"0":"/a"}', []],
    ["JSON illisible", "[/a", []],
    ["une chaîne JSON", '"/a"', []],
    ["éléments non textuels et blancs écartés", '["/a", 3, null, "  ", "/b"]', ["/a", "/b"]],
  ])("lecture : %s", (_nom, brut, attendu) => {
    const s = stockage(brut === undefined ? {} : { [CLE_RECENTS]: brut });
    expect(lireRecents(s)).toEqual(attendu);
  });

  it("un stockage qui refuse se lit comme vide", () => {
    const refus: Stockage = {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    };
    expect(lireRecents(refus)).toEqual([]);
    expect(memoriserRecent(refus, "/a")).toEqual(["/a"]);
    expect(lireMode(refus)).toBe("simple");
  });
});

describe("préférences d'affichage", () => {
  it.each([
    [undefined, "simple"],
    ["detaille", "detaille"],
    ["DETAILLE", "simple"],
    ["simple", "simple"],
    ["autre", "simple"],
  ])("mode %j → %s", (brut, attendu) => {
    expect(lireMode(stockage(brut === undefined ? {} : { [CLE_MODE]: brut }))).toBe(attendu);
  });

  it.each([
    [undefined, "complet"],
    ["court", "court"],
    ["Court", "complet"],
    ["complet", "complet"],
  ])("bandeau %j → %s", (brut, attendu) => {
    expect(lireCheminBandeau(stockage(brut === undefined ? {} : { [CLE_CHEMIN_BANDEAU]: brut }))).toBe(attendu);
  });
});
