// Ce qu'une copie laisse dehors, dit à l'étape 4 : un dossier de trois
// courriers, l'un avec un paragraphe sur un salaire, l'autre sur un arrêt
// maladie, le troisième sans rien de sensible. La liste est écrite à la main,
// sans assistant. Captures dans captures/passages/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Programme, effacer, racineTemporaire } from "./soutien.mjs";

const SCENARIO = "passages";
const CLE = "le tilleul de la cour";

const COURRIERS = {
  "augmentation.txt": [
    "Madame Solène Garnier a reçu la direction lundi matin pour faire le point sur l'organisation du service et sur les projets de l'année qui commence.",
    "Son salaire sera revu au mois de mars, avec une part variable liée aux objectifs de l'équipe, comme prévu dans la grille salariale de la maison.",
    "La réunion s'est terminée par un échange sur le calendrier des formations et sur le déménagement prévu du bureau au printemps prochain.",
  ],
  "absence.md": [
    "Le responsable de l'atelier a rappelé que Madame Solène Garnier reprendra la coordination des équipes dès son retour dans les locaux.",
    "Elle est en arrêt maladie depuis le 4 février, et le médecin du travail la recevra avant la reprise pour organiser un poste adapté.",
    "En attendant, les commandes des clients sont suivies par le reste de l'équipe, qui se retrouve chaque matin pour répartir le travail de la journée.",
  ],
  "planning.txt": [
    "Madame Solène Garnier propose de déplacer la réunion de chantier au jeudi après-midi, afin que les entreprises puissent venir avec leurs plans.",
    "Les livraisons de matériaux arriveront par la rue de derrière, et le portail restera ouvert toute la matinée pour laisser passer les camions.",
  ],
};

let racine, dossier, p;

before(async () => {
  racine = racineTemporaire(SCENARIO);
  dossier = join(racine, "Courriers Garnier");
  mkdirSync(dossier);
  for (const [nom, paragraphes] of Object.entries(COURRIERS)) writeFileSync(join(dossier, nom), paragraphes.join("\n\n") + "\n");
  p = await Programme.lancer(racine);
  await p.attendre("document.querySelector('h1') !== null", "la page");
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Courriers Garnier'", "le dossier choisi");
  await p.cliquer("Écrire la liste moi-même");
  await p.remplir("Toutes les écritures du nom", "Solène Garnier\nMadame Garnier");
  await p.cliquer("Valider cette liste — voir les faux noms");
  // La règle d'une clé neuve se lit avant de la taper.
  await p.attendre("document.querySelector('.regle-cle')?.textContent.startsWith('Au moins 12 caractères')", "la règle de la clé");
  await p.remplir("Clé de restitution", CLE);
  await p.remplir("Retapez-la", CLE);
  await p.cliquer("Confirmer et passer aux copies");
  await p.attendre("document.querySelector('[aria-current=step]')?.textContent.includes('Copies')", "l'étape des copies");
});

after(async () => {
  await p?.tuer();
  if (racine) effacer(racine);
});

test("étape 4 : chaque copie qui a laissé un passage dehors le dit, avec son thème", async () => {
  await p.cliquer("Créer les copies");
  await p.attendre(
    "document.querySelector('[aria-label=\"Copies prêtes\"]')?.textContent.includes('3.docx') && ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter')",
    "les trois copies prêtes",
  );
  const lignes = await p.executer("return [...document.querySelectorAll('[aria-label=\"Copies prêtes\"] li')].map((e) => e.textContent);");
  const ligne = (copie) => lignes.find((l) => l.startsWith(`${copie} — `)) ?? "";
  // Les sources dans l'ordre de leurs noms : absence.md, augmentation.txt, planning.txt.
  assert.match(ligne("1.docx"), /^1\.docx — absence\.md — 1 passage laissé hors de la copie \(santé\), soit \d+ mots$/);
  assert.match(ligne("2.docx"), /^2\.docx — augmentation\.txt — 1 passage laissé hors de la copie \(rémunération\), soit \d+ mots$/);
  assert.equal(ligne("3.docx"), "3.docx — planning.txt");
  await p.executer("document.querySelector('[aria-label=\"Copies prêtes\"]')?.scrollIntoView();");
  await p.capture(SCENARIO, "1-passages-laisses");

  // Le passage laissé n'est pas dans la copie ; le reste y est.
  const { chemin_copies: copies } = await p.invoquer("zozuda_etat");
  const absence = readFileSync(join(copies, "1.md"), "utf8");
  assert.ok(!absence.includes("arrêt maladie"), absence);
  assert.ok(absence.includes("commandes des clients"), absence);
  assert.ok(!absence.includes("Garnier"), absence);
});
