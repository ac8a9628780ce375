// L'état de la fenêtre sous un vrai gestionnaire de fenêtres (openbox, lancé
// pour ce fichier seulement) : 880 × 720 et son titre ; « Zoom » du menu
// agrandit puis rend la taille ; « Réduire » puis la restauration gardent
// l'état de la page. Captures dans captures/etat-fenetre/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { setTimeout as dormir } from "node:timers/promises";
import { Programme, copierDossier, effacer, racineTemporaire } from "./soutien.mjs";

const SCENARIO = "etat-fenetre";

let racine, gestionnaire, p;

// L'état ICCCM de la fenêtre : 1 normale, 3 réduite.
function etatWm(id) {
  const sortie = execFileSync("xprop", ["-id", id, "WM_STATE"], { encoding: "utf8" });
  return /window state: (\w+)/.exec(sortie)?.[1] ?? sortie;
}

async function attendre(condition, quoi) {
  for (let i = 0; i < 300; i++) {
    if (await condition()) return;
    await dormir(50);
  }
  assert.fail(`rien à temps : ${quoi}`);
}

before(async () => {
  racine = racineTemporaire(SCENARIO);
  gestionnaire = spawn("openbox", ["--sm-disable"], { stdio: "ignore", env: { ...process.env, HOME: racine } });
  await dormir(300);
  const dossier = copierDossier(racine);
  p = await Programme.lancer(racine);
  // Un état de page à retrouver : le dossier choisi, l'étape 2 à la main, un nom tapé.
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  await p.cliquer("Écrire la liste moi-même");
  await p.remplir("Toutes les écritures du nom", "Geneviève Lefèvre");
});

after(async () => {
  await p?.tuer();
  gestionnaire?.kill();
  if (racine) effacer(racine);
});

const etatPage = () =>
  p.executer("return { titre: document.querySelector('h1')?.textContent, nom: document.querySelector('textarea')?.value };");

test("880 × 720 et son titre ; « Zoom » agrandit puis rend la taille", async () => {
  const f = await p.fenetre();
  assert.deepEqual([f.largeur, f.hauteur, f.titre, f.maximisee], [880, 720, "Calvendre Viruzi", false]);
  await p.capture(SCENARIO, "1-depart");
  await p.requete({ op: "activer", id: "predefini-agrandir" });
  await attendre(async () => (await p.fenetre()).maximisee, "la fenêtre agrandie");
  assert.ok((await p.fenetre()).largeur > 880);
  await p.capture(SCENARIO, "2-agrandie");
  await p.requete({ op: "activer", id: "predefini-agrandir" });
  await attendre(async () => !(await p.fenetre()).maximisee, "la fenêtre rendue");
  await attendre(async () => (await p.fenetre()).largeur === 880, "la largeur de départ");
  assert.equal((await p.fenetre()).hauteur, 720);
});

test("« Réduire » puis la restauration gardent l'état de la page", async () => {
  const avant = await etatPage();
  assert.deepEqual(avant, { titre: "Qui voulez-vous protéger ?", nom: "Geneviève Lefèvre" });
  const id = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Calvendre Viruzi$"], { encoding: "utf8" }).trim().split("\n")[0];
  await p.requete({ op: "activer", id: "predefini-reduire" });
  await attendre(() => etatWm(id) === "Iconic", "la fenêtre réduite");
  execFileSync("xdotool", ["windowactivate", "--sync", id]);
  await attendre(() => etatWm(id) === "Normal", "la fenêtre restaurée");
  assert.deepEqual(await etatPage(), avant);
  await p.capture(SCENARIO, "3-restauree");
});
