// La route entière dans la vraie fenêtre, sur une copie du dossier d'essai :
// réglages de l'assistant, dossier, recherche des noms, liste corrigée, faux
// noms confirmés sous une clé ; puis un second lancement sur les mêmes
// dossiers retrouve les préférences et les derniers dossiers. Une capture à
// chaque étape dans captures/route/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { Programme, ServeurModele, copierDossier, effacer, racineTemporaire, reglesDuDossier, texteWord } from "./soutien.mjs";

// La politique que la coquille pose sur la page.
const POLITIQUE =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'";
const CLE = "Tilleul-1987";
const SCENARIO = "route";

let racine, modele, dossier, p;
// Les états du menu attendus après chaque étape ; ECRIRE_ETATS_MENU=1 les relève.
const FICHIER_ETATS = join(import.meta.dirname, "etats-menu.json");
const ECRIRE = process.env.ECRIRE_ETATS_MENU === "1";
const etatsAttendus = ECRIRE || !existsSync(FICHIER_ETATS) ? {} : JSON.parse(readFileSync(FICHIER_ETATS, "utf8"));
const etatsReleves = {};
// Vrai nom (première écriture de chaque carte) → faux nom confirmé.
let fauxNoms = {};

before(async () => {
  racine = racineTemporaire(SCENARIO);
  // Chaque réponse du modèle attend un peu : l'avancement se voit.
  modele = await ServeurModele.lancer(racine, reglesDuDossier({ delai_ms: 150 }));
  dossier = copierDossier(racine);
  // Un ouvreur du bureau qui, comme sur un poste sans gestionnaire de fichiers, ne trouve aucun programme.
  mkdirSync(join(racine, "bin"), { recursive: true });
  writeFileSync(join(racine, "bin", "xdg-open"), "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n");
  chmodSync(join(racine, "bin", "xdg-open"), 0o755);
});

after(async () => {
  if (ECRIRE) writeFileSync(FICHIER_ETATS, JSON.stringify(etatsReleves, null, 2) + "\n");
  await p?.tuer();
  await modele?.arreter();
  if (racine) effacer(racine);
});

// Après une étape, le menu atteint l'état attendu (le rapport de la page
// arrive à son heure : on l'attend, dans la limite).
async function menuApres(etape) {
  if (ECRIRE) {
    await new Promise((r) => setTimeout(r, 500));
    etatsReleves[etape] = await p.etatMenu();
    return;
  }
  assert.ok(etatsAttendus[etape], `pas d'état de menu attendu pour « ${etape} »`);
  let etat;
  for (let i = 0; i < 100; i++) {
    etat = await p.etatMenu();
    if (JSON.stringify(etat) === JSON.stringify(etatsAttendus[etape])) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(etat, etatsAttendus[etape], `menu après « ${etape} »`);
}

const h1 = (texte) => `document.querySelector('h1')?.textContent === ${JSON.stringify(texte)}`;
const etapeCourante = () => p.executer("return document.querySelector('[aria-current=step]')?.textContent ?? null;");

test("premier lancement : la fenêtre, sa page et sa politique", async () => {
  p = await Programme.lancer(racine, { environnement: { PATH: `${join(racine, "bin")}:${process.env.PATH}` } });
  const f = await p.fenetre();
  assert.equal(f.largeur, 880);
  assert.equal(f.hauteur, 720);
  assert.equal(f.titre, "Calvendre Viruzi");
  assert.equal(f.uri, "calvendre://localhost/");
  const entetes = await p.requete({ op: "entetes" });
  assert.equal(entetes.ok["content-security-policy"], POLITIQUE);
  // L'écran vient après la reprise de la session, une fois l'en-tête posé.
  await p.attendre(h1("D’abord : quel dossier voulez-vous protéger ?"), "l'étape 1");
  await p.capture(SCENARIO, "00-depart");
  await menuApres("depart");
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

test("étape 1 : le dossier choisi dans le dialogue d'ouverture", async () => {
  // La prise de contrôle répond au dialogue à la place de l'usager.
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  await p.capture(SCENARIO, "02-dossier");
  await menuApres("dossier");
});

test("étape 2 : la recherche des noms, son avancement, la liste proposée", async () => {
  await p.cliquer("Chercher les noms");
  // L'avancement et le bouton d'arrêt relevés dans une même lecture de la
  // page : sur une machine chargée, la recherche peut finir entre deux
  // requêtes.
  await p.attendre(
    "/\\d+ \\/ \\d+/.test(document.querySelector('.avancement-libelle')?.textContent ?? '') && " +
      "[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter la recherche')",
    "un avancement « i / n » et le bouton « Arrêter la recherche »",
  );
  await p.executer("document.querySelector('.avancement')?.scrollIntoView();");
  await p.capture(SCENARIO, "03-recherche");
  await p.attendre(h1("Voici ce que l’app a trouvé — à vous de décider"), "la liste proposée");
  const noms = await p.executer("return [...document.querySelectorAll('.carte-nom')].map((e) => e.textContent);");
  // Avec ou sans « Madame », une seule carte pour la personne.
  assert.deepEqual(noms.sort(), ["Bâtiments Morel", "Geneviève Lefèvre"]);
  await p.capture(SCENARIO, "04-liste-proposee");
  await menuApres("liste-proposee");
});

test("étape 2 : la liste corrigée (une carte ajoutée puis fusionnée, Karim Benali ajouté) puis validée", async () => {
  await p.cliquer("Ajouter quelqu’un");
  await p.remplir("Toutes les écritures du nom", "Madame Lefèvre", { dernier: true });
  await p.attendre("document.querySelectorAll('fieldset.carte-identite').length === 3", "la carte ajoutée");
  await p.remplir("C’est le même que…", "Geneviève Lefèvre", { dernier: true });
  await p.attendre("document.querySelectorAll('fieldset.carte-identite').length === 2", "la carte ajoutée fusionnée avec Geneviève Lefèvre");
  await p.cliquer("Ajouter quelqu’un");
  // « Benali ? » : le nom seul, douteux, va à l'assistant dans le lot.
  await p.remplir("Toutes les écritures du nom", "Karim Benali\nBenali ?", { dernier: true });
  await p.remplir("Genre", "masculin", { dernier: true });
  await p.capture(SCENARIO, "05-liste-corrigee");
  await p.cliquer("Valider cette liste — voir les faux noms");
  await p.attendre(h1("Ces faux noms vous conviennent-ils ?"), "les faux noms");
  const faux = await p.executer(
    "return Object.fromEntries([...document.querySelectorAll('[aria-label^=\"Faux nom pour \"]')].map((e) => [e.getAttribute('aria-label').slice(14), e.value ?? e.textContent]));");
  const vrais = Object.keys(faux).sort();
  assert.equal(vrais.length, 3, vrais.join(", "));
  assert.deepEqual(vrais.filter((v) => !v.includes("Geneviève Lefèvre")), ["Bâtiments Morel", "Karim Benali"]);
  fauxNoms = Object.fromEntries(Object.entries(faux).map(([v, f]) => [v.includes("Geneviève") ? "Geneviève Lefèvre" : v, f]));
  for (const [vrai, substitut] of Object.entries(faux)) {
    assert.ok(substitut.trim() !== "" && substitut !== vrai, `${vrai} → ${substitut}`);
  }
  await p.capture(SCENARIO, "06-faux-noms");
  await menuApres("faux-noms-prepares");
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
  await menuApres("faux-noms-confirmes");
});

test("étape 4 : les copies créées, le site et le passage répondus", async () => {
  await p.cliquer("Créer les copies");
  await p.attendre("document.querySelector('.hote-nom') !== null", "le site à garder ou remplacer");
  assert.deepEqual(await p.executer("return [...document.querySelectorAll('.hote-nom')].map((e) => e.textContent);"),
                   ["cadastre-des-tilleuls.fr"]);
  await p.capture(SCENARIO, "09-site");
  await menuApres("site");
  await p.cliquer("Non, remplacer");
  await p.cliquer("Continuer avec ces choix");
  // L'assistant a gardé « Benali » pour un mot commun ; la vérification des
  // copies le voit et le montre à l'usager.
  await p.attendre("document.querySelector('.carte.residu') !== null", "le passage à trancher");
  assert.deepEqual(await p.executer("return [...document.querySelectorAll('.carte.residu h2')].map((e) => e.textContent);"),
                   ["Benali · forme entière"]);
  await p.remplir("Qu’est-ce que c’est ?", "identite");
  await p.capture(SCENARIO, "10-passage");
  await menuApres("passage");
  await p.cliquer("Appliquer mes réponses");
  // Le lot reprend depuis sa première source jusqu'à la dernière.
  await p.attendre("document.querySelector('[aria-label=\"Copies prêtes\"]')?.textContent.includes('3.docx — note.md') && ![...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter')",
                   "les trois copies prêtes");
  const copies = await p.executer("return [...document.querySelectorAll('[aria-label=\"Copies prêtes\"] li')].map((e) => e.textContent);");
  for (const [copie, source] of [["1.docx", "compte-rendu.pdf"], ["2.docx", "courrier.docx"], ["3.docx", "note.md"]]) {
    assert.ok(copies.some((c) => c.startsWith(`${copie} — ${source}`)), `${copie} — ${source} dans ${copies.join(" | ")}`);
  }
  await p.capture(SCENARIO, "11-copies-pretes");
  await menuApres("copies-pretes");
  // Le dossier des copies est dit ; l'ouvreur sans programme se dit en français.
  const { chemin_copies: copiesDuLot } = await p.invoquer("zozuda_etat");
  assert.equal(await p.executer("return document.querySelector('.dossier-copies')?.textContent;"), `Dossier des copies\u202f: ${copiesDuLot}`);
  await p.cliquer("Ouvrir l’emplacement");
  const refus = `aucun programme n’a pu montrer le dossier « ${copiesDuLot} ». Ouvrez-le depuis votre gestionnaire de fichiers.`;
  await p.attendre(`document.querySelector('.pied [role=alert]')?.textContent === ${JSON.stringify(refus)}`, "le refus de l'ouvreur");
});

// Ce qui a été planté dans le dossier d'essai et ne doit sortir dans aucune copie.
const PLANTES = ["Geneviève", "Lefèvre", "Karim", "Benali", "Bâtiments Morel", "06 12 34 56 78", "cadastre-des-tilleuls"];

test("étape 6 : les copies existent, sans aucun nom planté", async () => {
  const { chemin_copies: copies } = await p.invoquer("zozuda_etat");
  const textes = {};
  for (const n of [1, 2, 3]) {
    textes[`${n}.docx`] = texteWord(join(copies, `${n}.docx`));
    textes[`${n}.md`] = readFileSync(join(copies, `${n}.md`), "utf8");
  }
  for (const [fichier, texte] of Object.entries(textes)) {
    assert.ok(texte.length > 200, `${fichier} : ${texte}`);
    for (const plante of PLANTES) assert.ok(!texte.includes(plante), `${fichier} garde « ${plante} » :\n${texte}`);
  }
  // Les faux noms confirmés à l'étape 3 y sont, à la place des vrais.
  const tout = Object.values(textes).join("\n");
  for (const substitut of Object.values(fauxNoms)) assert.ok(tout.includes(substitut), `« ${substitut} » absent des copies`);
});

test("étape 7 : une copie revenue, restituée avec la clé, retrouve les vrais noms", async () => {
  const { chemin_copies: copies } = await p.invoquer("zozuda_etat");
  // Le correspondant répond sous la copie et la renvoie ; elle reprend sa place.
  const karim = fauxNoms["Karim Benali"];
  const revenue = join(copies, "3.md");
  writeFileSync(revenue, readFileSync(revenue, "utf8") + `\nRéponse du correspondant : ${karim} a confirmé la réception des travaux.\n`);
  await p.cliquer("Restituer les vrais noms");
  await p.attendre(h1("Restituer les vrais noms"), "l'étape de restitution");
  await p.requete({ op: "dialogue", reponse: revenue });
  await p.cliquer("Choisir un fichier…");
  await p.attendre("document.querySelector('.boite .chemin')?.textContent === '3.md'", "la copie revenue désignée");
  await p.remplir("Clé de restitution", CLE);
  await p.capture(SCENARIO, "12-restituer");
  await p.cliquer("Restituer les vrais noms");
  await p.attendre(h1("Les vrais noms ont été restitués"), "la restitution faite");
  const destinations = await p.executer("return [...document.querySelectorAll('[aria-label=\"Noms remis\"] li')].map((e) => e.textContent);");
  assert.equal(destinations.length, 1, destinations.join(" | "));
  const rendu = readdirSync(copies).find((f) => f.startsWith("note"));
  assert.ok(rendu, `aucun document rendu dans ${readdirSync(copies).join(", ")}`);
  const texte = readFileSync(join(copies, rendu), "utf8");
  for (const vrai of ["Karim Benali", "Bâtiments Morel"]) assert.ok(texte.includes(vrai), `« ${vrai} » non rendu :\n${texte}`);
  // Écrite aussi « Madame Lefèvre » dans la liste : la copie revenue rend
  // l'écriture de sa source, sans substitut à plusieurs textes réels.
  assert.match(texte, /Madame Geneviève Lefèvre a\s+transmis/);
  assert.match(texte, /⚠ 0 occurrence\(s\) d'un substitut qui tient lieu de PLUSIEURS textes réels/);
  assert.ok(texte.includes("Karim Benali a confirmé la réception"), texte);
  assert.ok(texte.includes("Monsieur Benali avant vendredi"), texte);
  for (const substitut of Object.values(fauxNoms)) assert.ok(!texte.includes(substitut), `« ${substitut} » resté :\n${texte}`);
  await p.capture(SCENARIO, "13-restitue");
  await menuApres("restitue");
});

test("les raccourcis Ctrl+, et Ctrl+2 tapés au clavier atteignent la page", async () => {
  p.touches("ctrl+comma");
  await p.attendre(h1("Réglages"), "les réglages par Ctrl+,");
  await p.capture(SCENARIO, "14-ctrl-virgule");
  p.touches("ctrl+2");
  await p.attendre("document.querySelector('[aria-current=step]')?.textContent.includes('Liste')", "l'étape 2 par Ctrl+2");
  await p.capture(SCENARIO, "15-ctrl-2");
});

test("à 600 px de large, chaque bouton du pied reste atteignable", async () => {
  p.redimensionner(600, 720);
  await p.attendre("window.innerWidth <= 600", "la page à 600 px");
  const horsCadre = await p.executer(`const boutons = [...document.querySelectorAll('.pied button')];
    return boutons.length === 0 ? ['aucun bouton'] : boutons.filter((b) => { b.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = b.getBoundingClientRect(); return r.width === 0 || r.left < 0 || r.right > document.documentElement.clientWidth; })
      .map((b) => b.textContent);`);
  assert.deepEqual(horsCadre, []);
  await p.capture(SCENARIO, "15b-600-px");
  p.redimensionner(880, 720);
  await p.attendre("window.innerWidth > 600", "la page rendue à sa largeur");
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
  await p.attendre("[...document.querySelectorAll('label')].some((l) => l.textContent.startsWith('Quantité de détail'))", "le panneau des réglages");
  assert.equal(await p.executer("return [...document.querySelectorAll('label')].find((l) => l.textContent.startsWith('Quantité de détail')).control.value;"), "detaille");
  await p.cliquer("Retour");
  await p.capture(SCENARIO, "16-second-lancement");
  assert.deepEqual(await p.violations(), []);
});
