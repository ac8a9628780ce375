// La route entière dans la vraie fenêtre, sur une copie du dossier d'essai :
// réglages de l'assistant, dossier, recherche des noms, liste corrigée, faux
// noms confirmés sous une clé ; puis un second lancement sur les mêmes
// dossiers retrouve les préférences et les derniers dossiers. Une capture à
// chaque étape dans captures/route/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { Programme, ServeurModele, copierDossier, effacer, racineTemporaire, reglesDuDossier } from "./soutien.mjs";

// La politique que la coquille pose sur la page.
const POLITIQUE =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'";
const CLE = "Tilleul-1987";
const SCENARIO = "route";

let racine, modele, dossier, p;

before(async () => {
  racine = racineTemporaire(SCENARIO);
  // Chaque réponse du modèle attend un peu : l'avancement se voit.
  modele = await ServeurModele.lancer(racine, reglesDuDossier({ delai_ms: 150 }));
  dossier = copierDossier(racine);
});

after(async () => {
  p?.tuer();
  await modele?.arreter();
  if (racine) effacer(racine);
});

const h1 = (texte) => `document.querySelector('h1')?.textContent === ${JSON.stringify(texte)}`;
const etapeCourante = () => p.executer("return document.querySelector('[aria-current=step]')?.textContent ?? null;");

test("premier lancement : la fenêtre, sa page et sa politique", async () => {
  p = await Programme.lancer(racine);
  const f = await p.fenetre();
  assert.equal(f.largeur, 880);
  assert.equal(f.hauteur, 720);
  assert.equal(f.titre, "Calvendre Viruzi");
  assert.equal(f.uri, "calvendre://localhost/");
  const entetes = await p.requete({ op: "entetes" });
  assert.equal(entetes.ok["content-security-policy"], POLITIQUE);
  assert.equal(await p.titre(), "D’abord : quel dossier voulez-vous protéger ?");
  await p.capture(SCENARIO, "00-depart");
});

test("réglages : l'adresse du faux assistant, le test, le modèle, le mode détaillé", async () => {
  await p.cliquer("Réglages");
  await p.remplir("URL du serveur", modele.endpoint);
  await p.cliquer("Tester la connexion");
  await p.attendre("document.querySelector('.sonde.ok') !== null", "le test de la connexion réussi");
  await p.remplir("Nom de l’assistant", "modele-essai");
  await p.remplir("Quantité de détail", "detaille");
  await p.capture(SCENARIO, "01-reglages");
  // Le panneau enregistre de lui-même un réglage complet ; sinon, le bouton.
  if ((await p.libelleParmi(["Enregistrer", "Enregistré"])) === "Enregistrer") await p.cliquer("Enregistrer");
  await p.libelleParmi(["Enregistré"]);
  await p.cliquer("Retour");
  await p.attendre("document.body.innerText.includes('Assistant prêt')", "l'assistant prêt à l'étape 1");
});

test("étape 1 : le dossier choisi", async () => {
  // Les derniers dossiers : le chemin y est posé comme un lancement précédent
  // l'aurait laissé, puis choisi d'un clic.
  await p.executer(`localStorage.setItem("calvendre-pseudo-recents", ${JSON.stringify(JSON.stringify([dossier]))});`);
  await p.recharger();
  await p.cliquerSur(`button.recent[title=${JSON.stringify(dossier)}]`);
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  await p.capture(SCENARIO, "02-dossier");
});

test("étape 2 : la recherche des noms, son avancement, la liste proposée", async () => {
  await p.cliquer("Chercher les noms");
  await p.attendre("document.querySelector('.avancement-libelle')?.textContent.includes(' / ')", "un avancement « i / n »");
  const libelle = await p.executer("return document.querySelector('.avancement-libelle').textContent;");
  assert.match(libelle, /\d+ \/ \d+/);
  await p.executer("document.querySelector('.avancement')?.scrollIntoView();");
  assert.equal(await p.executer("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter la recherche');"), true);
  await p.capture(SCENARIO, "03-recherche");
  await p.attendre(h1("Voici ce que l’app a trouvé — à vous de décider"), "la liste proposée");
  const noms = await p.executer("return [...document.querySelectorAll('.carte-nom')].map((e) => e.textContent);");
  // Avec ou sans « Madame », une seule carte pour la personne.
  assert.deepEqual(noms, ["Geneviève Lefèvre", "Bâtiments Morel"]);
  await p.capture(SCENARIO, "04-liste-proposee");
});

test("étape 2 : la liste corrigée (une carte ajoutée puis fusionnée, Karim Benali ajouté) puis validée", async () => {
  await p.cliquer("Ajouter quelqu’un");
  await p.remplir("Toutes les écritures du nom", "Madame Lefèvre", { dernier: true });
  await p.attendre("document.querySelectorAll('fieldset.carte-identite').length === 3", "la carte ajoutée");
  await p.remplir("C’est le même que…", "Geneviève Lefèvre", { dernier: true });
  await p.attendre("document.querySelectorAll('fieldset.carte-identite').length === 2", "la carte ajoutée fusionnée avec Geneviève Lefèvre");
  await p.cliquer("Ajouter quelqu’un");
  await p.remplir("Toutes les écritures du nom", "Karim Benali", { dernier: true });
  await p.remplir("Genre", "masculin", { dernier: true });
  await p.capture(SCENARIO, "05-liste-corrigee");
  await p.cliquer("Valider cette liste — voir les faux noms");
  await p.attendre(h1("Ces faux noms vous conviennent-ils ?"), "les faux noms");
  const faux = await p.executer(
    "return Object.fromEntries([...document.querySelectorAll('[aria-label^=\"Faux nom pour \"]')].map((e) => [e.getAttribute('aria-label').slice(14), e.value ?? e.textContent]));");
  assert.deepEqual(Object.keys(faux).sort(), ["Bâtiments Morel", "Geneviève Lefèvre", "Karim Benali"]);
  for (const [vrai, substitut] of Object.entries(faux)) {
    assert.ok(substitut.trim() !== "" && substitut !== vrai, `${vrai} → ${substitut}`);
  }
  await p.capture(SCENARIO, "06-faux-noms");
});

test("étape 3 : les faux noms confirmés sous une clé", async () => {
  await p.remplir("Clé de restitution", CLE);
  await p.remplir("Retapez-la", CLE);
  await p.remplir("Indice (facultatif)", "l'arbre de la place, l'année du mariage");
  await p.capture(SCENARIO, "07-cle");
  await p.cliquer("Confirmer et passer aux copies");
  await p.attendre("document.querySelector('[aria-current=step]')?.textContent.includes('Copies')", "l'étape des copies");
  const etat = await p.invoquer("zozuda_etat");
  assert.equal(etat.attestee, true);
  assert.equal(etat.chemin_source, dossier);
  assert.ok(etat.chemin_copies && existsSync(etat.chemin_copies), `dossier des copies : ${etat.chemin_copies}`);
  assert.match(await etapeCourante(), /Copies/);
  await p.capture(SCENARIO, "08-copies");
});

test("aucune violation de la politique sur la route", async () => {
  assert.deepEqual(await p.violations(), []);
});

test("second lancement : le mode détaillé et les derniers dossiers sont restés", async () => {
  assert.equal(await p.fermerEnConfirmant(), 0);
  p = await Programme.lancer(racine);
  const stockage = await p.executer(
    "return { mode: localStorage.getItem('calvendre-pseudo-mode'), recents: JSON.parse(localStorage.getItem('calvendre-pseudo-recents') ?? '[]') };");
  assert.deepEqual(stockage, { mode: "detaille", recents: [dossier] });
  await p.cliquer("Réglages");
  assert.equal(await p.executer("return [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Quantité de détail')).control.value;"), "detaille");
  await p.cliquer("Retour");
  await p.capture(SCENARIO, "09-second-lancement");
  assert.deepEqual(await p.violations(), []);
});
