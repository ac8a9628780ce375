// Banc de la frappe à l'étape 2 : le temps d'une touche, de l'appui à la fin
// de la trame suivante peinte, dans une carte dépliée d'une liste de 3 puis
// de 300 cartes. Le banc imprime ses chiffres et n'en vérifie aucun.
// node node_modules/vitest/vitest.mjs run --config vitest.banc.config.ts
import { describe, expect, it } from "vitest";
import { bancDeScenarios, inventaireUnePersonne } from "../essais/soutien";
import { jugeEssai } from "../src/gabarits-essai";
import type { VueInventaire } from "../src/types";

const banc = bancDeScenarios();
const DOSSIER = "/home/claire/Dossiers/Succession Lefèvre";
const TOUCHES = 80;

const inventaire = (n: number): VueInventaire => ({
  ...inventaireUnePersonne,
  groupes: n,
  identites: n,
  entrees: Array.from({ length: n }, (_, i) => ({
    code: `P${i + 1}`,
    categorie: "personne",
    genre: i % 2 ? "feminin" : "masculin",
    formes: [`Prénom${i} Nom${i}`, `P. Nom${i}`],
    formes_douteuses: [],
  })),
});

const centile = (valeurs: number[], c: number) => {
  const tries = [...valeurs].sort((a, b) => a - b);
  return tries[Math.min(tries.length - 1, Math.ceil((c / 100) * tries.length) - 1)]!;
};

describe("frappe à l'étape 2", () => {
  it.each([3, 300])("%i cartes", async (n) => {
    const p = await banc.demarrer({
      reponses: {
        zozuda_etat: { valeur: { ecran: "corpus", attestee: false, chemin_source: DOSSIER, phrase_prete: false, indice: null, chemin_copies: null } },
        zozuda_juge: { valeur: jugeEssai() },
        zozuda_inventorier: { valeur: inventaire(n) },
      },
    });
    await p.page.getByRole("button", { name: "Chercher les noms", exact: true }).click();
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
    await p.page.getByRole("button", { name: "Modifier Personne 1", exact: true }).click();
    const champ = p.page.locator("fieldset.carte-identite").first().locator("textarea");
    await champ.click();
    await champ.press("End");
    // De l'horodatage de la touche à la tâche qui suit la trame peinte après elle.
    await p.page.evaluate(() => {
      const w = window as unknown as { __durees: number[] };
      w.__durees = [];
      document.addEventListener(
        "keydown",
        (e) => {
          const debut = e.timeStamp;
          requestAnimationFrame(() => {
            const canal = new MessageChannel();
            canal.port1.onmessage = () => w.__durees.push(performance.now() - debut);
            canal.port2.postMessage(null);
          });
        },
        true,
      );
    });
    for (let i = 0; i < TOUCHES; i++) {
      await p.page.keyboard.press(i % 2 ? "Backspace" : "x");
      // Une frappe humaine : chaque touche a sa trame.
      await p.page.waitForTimeout(60);
    }
    await p.page.waitForTimeout(300);
    const durees = await p.page.evaluate(() => (window as unknown as { __durees: number[] }).__durees);
    expect(durees.length).toBe(TOUCHES);
    console.log(`${n} cartes : ${TOUCHES} touches, médiane ${centile(durees, 50).toFixed(1)} ms, 90e centile ${centile(durees, 90).toFixed(1)} ms, pire ${Math.max(...durees).toFixed(1)} ms`);
  }, 120000);
});
