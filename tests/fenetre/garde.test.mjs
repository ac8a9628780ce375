// La garde de fermeture : avec des faux noms préparés mais pas confirmés,
// la croix de la fenêtre et « Quitter » posent la question native ; « Non »
// garde la fenêtre et la page telles quelles, « Oui » ferme et le programme
// sort en 0. Une capture de la question dans captures/garde/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { Programme, copierDossier, effacer, racineTemporaire } from "./soutien.mjs";

const SCENARIO = "garde";
const QUESTION = "Les faux noms ne sont pas encore confirmés. Si vous fermez, cette liste disparaît. Les dossiers déjà sortis restent.";
const TITRE_FAUX_NOMS = "Ces faux noms vous conviennent-ils ?";

let racine, p;

before(async () => {
  racine = racineTemporaire(SCENARIO);
  const dossier = copierDossier(racine);
  p = await Programme.lancer(racine);
  // Une liste écrite à la main, préparée : les faux noms attendent leur clé.
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  await p.cliquer("Écrire la liste moi-même");
  await p.remplir("Toutes les écritures du nom", "Geneviève Lefèvre");
  await p.cliquer("Valider cette liste — voir les faux noms");
  await p.attendre(`document.querySelector('h1')?.textContent === ${JSON.stringify(TITRE_FAUX_NOMS)}`, "les faux noms préparés");
});

after(async () => {
  await p?.tuer();
  if (racine) effacer(racine);
});

// La question native ouverte : son texte et ses boutons.
async function question() {
  let ouverts = [];
  for (let i = 0; i < 300 && ouverts.length === 0; i++) {
    ouverts = (await p.requete({ op: "messages" })).ok;
    if (ouverts.length === 0) await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(ouverts.length, 1, "une question ouverte");
  return ouverts[0];
}

async function repondreNonEtRester(nom) {
  const q = await question();
  assert.ok([q.texte, q.secondaire].includes(QUESTION), JSON.stringify(q));
  assert.deepEqual([...q.boutons].sort(), ["Non", "Oui"]);
  await p.capture(SCENARIO, nom);
  await p.requete({ op: "repondre", bouton: "Non" });
  await p.attendre("true", "la page répond encore");
  assert.equal((await p.requete({ op: "messages" })).ok.length, 0);
  assert.equal((await p.fenetre()).fenetres, 1);
  assert.equal(await p.titre(), TITRE_FAUX_NOMS);
}

test("la croix de la fenêtre : la question, « Non » garde tout", async () => {
  await p.requete({ op: "fermer" });
  await repondreNonEtRester("1-question-fermeture");
});

test("« Quitter » du menu : la question, « Non » garde tout", async () => {
  assert.deepEqual(await p.requete({ op: "activer", id: "predefini-quitter" }), { ok: null });
  await repondreNonEtRester("2-question-quitter");
});

test("« Oui » ferme la fenêtre et le programme sort en 0", async () => {
  await p.requete({ op: "fermer" });
  const q = await question();
  assert.ok([q.texte, q.secondaire].includes(QUESTION), JSON.stringify(q));
  await p.requete({ op: "repondre", bouton: "Oui" });
  assert.equal(await p.attendreFin(), 0);
});
