// La page livrée : chaque texte cité du produit s'y trouve tel quel, et rien
// de la coquille factice n'y entre.
import { describe, expect, it } from "vitest";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { PAGE_LIVREE } from "./soutien";

const textesCites: string[] = JSON.parse(readFileSync(join(import.meta.dirname, "textes-cites.json"), "utf8"));

const fichiers = [join(PAGE_LIVREE, "index.html"), ...readdirSync(join(PAGE_LIVREE, "assets")).map((f) => join(PAGE_LIVREE, "assets", f))];
const contenu = fichiers.map((f) => readFileSync(f, "utf8")).join("\n");

describe("page livrée", () => {
  it("contient chaque texte cité, apostrophes et points de suspension compris", () => {
    const absents = textesCites.filter((t) => !contenu.includes(t));
    expect(absents).toEqual([]);
    expect(textesCites.some((t) => t.includes("’"))).toBe(true);
    expect(textesCites.some((t) => t.includes("…"))).toBe(true);
  });

  it("ne porte ni la coquille factice ni script ou style en ligne", () => {
    expect(contenu).not.toContain("__scenarioFactice");
    expect(contenu).not.toContain("__pontFactice");
    const index = readFileSync(join(PAGE_LIVREE, "index.html"), "utf8");
    expect(index).toContain('<div id="racine"></div>');
    expect(index).not.toMatch(/<script(?![^>]*\bsrc=)[^>]*>/);
    expect(index).not.toMatch(/<style|\sstyle=/);
  });

  it("charge fenêtre, événements et mises à jour à part", () => {
    const scripts = readdirSync(join(PAGE_LIVREE, "assets")).filter((f) => f.endsWith(".js"));
    for (const module of ["pont-fenetre", "pont-evenements", "pont-maj", "maj"]) {
      expect(scripts.some((f) => f.startsWith(`${module}-`)), module).toBe(true);
    }
  });
});
