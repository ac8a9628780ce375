// Les textes de la page qui ne sont pas cités tels quels suivent la
// typographie française : une espace fine insécable (U+202F) avant « : ; ? ! »
// et à l'intérieur des guillemets. Les textes cités (essais/textes-cites.json)
// restent tels qu'ils sont donnés.
import { describe, expect, it } from "vitest";
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import ts from "typescript";

const RACINE = import.meta.dirname;
const CITES: string[] = JSON.parse(readFileSync(join(RACINE, "..", "essais", "textes-cites.json"), "utf8"));

// Une espace ordinaire ou insécable pleine là où la fine est de règle.
const FAUTES = [/[\p{L}\p{N})»…’.] [:;?!](?=$|[\s"»)])/u, /[\p{L}\p{N})»…’.]\u00a0[:;?!]/u, /«[ \u00a0]/u, /[ \u00a0]»/u];

function fautesTypographiques(texte: string): boolean {
  return FAUTES.some((f) => f.test(texte));
}

function sources(dossier: string): string[] {
  return readdirSync(dossier, { withFileTypes: true }).flatMap((e) => {
    const chemin = join(dossier, e.name);
    if (e.isDirectory()) return sources(chemin);
    if (!/\.tsx?$/.test(e.name) || /\.test\.tsx?$/.test(e.name)) return [];
    // Les doublures des essais ne sont pas livrées.
    if (/^(pont-factice|gabarits-essai)\.ts$/.test(e.name)) return [];
    return [chemin];
  });
}

// Chaque morceau de texte du fichier : littéraux, morceaux de gabarits, texte JSX.
function morceaux(fichier: string): { ligne: number; texte: string }[] {
  const source = ts.createSourceFile(fichier, readFileSync(fichier, "utf8"), ts.ScriptTarget.Latest, true);
  const trouves: { ligne: number; texte: string }[] = [];
  const visiter = (n: ts.Node) => {
    if (ts.isImportDeclaration(n) || ts.isExportDeclaration(n)) return;
    if (
      ts.isStringLiteral(n) ||
      ts.isNoSubstitutionTemplateLiteral(n) ||
      ts.isTemplateHead(n) ||
      ts.isTemplateMiddle(n) ||
      ts.isTemplateTail(n) ||
      ts.isJsxText(n)
    ) {
      trouves.push({ ligne: source.getLineAndCharacterOfPosition(n.getStart()).line + 1, texte: n.text });
    }
    ts.forEachChild(n, visiter);
  };
  visiter(source);
  return trouves;
}

// Les blancs comptent comme dans le rendu : JSX replie les retours à la ligne.
const replie = (texte: string) => texte.replace(/\s+/g, " ").trim();
const CITES_REPLIES = CITES.map(replie);
const cite = (texte: string) => {
  const t = replie(texte);
  return CITES_REPLIES.some((c) => c.includes(t));
};

describe("typographie des textes de la page", () => {
  it.each([
    ["Remplacer la liste ?", true],
    ["Remplacer la liste\u202f?", false],
    ["« Bail.docx » n’est pas lisible", true],
    ["«\u202fBail.docx\u202f» n’est pas lisible", false],
    ["Dossier des copies\u00a0:", true],
    ["a ? b", true],
    ["http://127.0.0.1:1234/v1", false],
    ["Fichier 2 / 3 · Remplacement", false],
    ["button:not(:disabled)", false],
  ])("%j → faute : %s", (texte, attendu) => {
    expect(fautesTypographiques(texte)).toBe(attendu);
  });

  it("aucun texte non cité n'a une espace ordinaire avant « : ; ? ! » ou dans « »", () => {
    const fautifs = sources(RACINE).flatMap((f) =>
      morceaux(f)
        .filter((m) => fautesTypographiques(m.texte) && !cite(m.texte))
        .map((m) => `${relative(RACINE, f)}:${m.ligne} ${JSON.stringify(m.texte)}`),
    );
    expect(fautifs).toEqual([]);
    // Lire toutes les sources prend du temps sur une machine chargée.
  }, 60000);
});
