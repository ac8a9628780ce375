import { describe, expect, it } from "vitest";
import { nomSeul, recapitulatif } from "./textes";

describe("nomSeul", () => {
  it.each([
    ["/home/anne/Dossiers/contrat.docx", "contrat.docx"],
    ["C:\\Users\\anne\\dossier\\note.txt", "note.txt"],
    ["C:\\Users/anne\\mixte", "mixte"],
    ["/a\\b/c", "c"],
    ["rapport.pdf", "rapport.pdf"],
    ["/home/anne/", ""],
  ])("%j → %j", (chemin, attendu) => {
    expect(nomSeul(chemin)).toBe(attendu);
  });
});

describe("recapitulatif", () => {
  const e = (...formes: string[]) => ({ formes });
  it.each([
    ["aucune entrée", [], ""],
    ["quatre entrées", [e("Anne Martin"), e("Paul"), e("ACME"), e("Zoé")], "Anne Martin · Paul · ACME · Zoé"],
    ["cinq entrées", [e("A"), e("B"), e("C"), e("D"), e("E")], "A · B · C · 2 autres"],
    ["six entrées dont une sans écriture", [e("A"), e(" ", ""), e("B"), e("C"), e("D"), e("E")], "A · B · C · 2 autres"],
    ["cinq entrées dont une vide", [e("A"), e("B"), e(), e("C"), e("D")], "A · B · C · D"],
    ["écriture rognée, première non vide", [e("  ", " Jean Dupont "), e("B"), e("C"), e("D"), e("E"), e("F")], "Jean Dupont · B · C · 3 autres"],
  ])("%s", (_nom, entrees, attendu) => {
    expect(recapitulatif(entrees)).toBe(attendu);
  });
});
