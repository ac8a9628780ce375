// L'arrêt d'un lot : le faux modèle retient sa réponse à l'assistant du lot ;
// pendant ce temps le menu s'ouvre, la fenêtre répond, une commande de la
// session attend la fin du lot ; « Arrêter » finit le lot sur « traitement
// arrêté. ». Et pendant un tel lot, la sonde de l'assistant répond même
// quand d'autres lots attendent la session. Captures dans captures/arret/.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { Programme, ServeurModele, VERDICTS, copierDossier, effacer, racineTemporaire } from "./soutien.mjs";

const SCENARIO = "arret";
const CLE = "Tilleul-1987";

// Un programme à l'étape 4, sur une liste dont un nom douteux fait
// interroger l'assistant par le lot ; chaque question attend deux secondes.
async function versLesCopies(nom) {
  const racine = racineTemporaire(nom);
  const modele = await ServeurModele.lancer(racine, {
    modeles: ["modele-essai"],
    regles: [
      { morceau: "Tu participes", contenu: "VERDICT: contenu", delai_ms: 2000 },
      { morceau: "Tu contrôles", contenu: "VERDICT: nom", delai_ms: 2000 },
      { morceau: "Tu prépares", contenu: VERDICTS.motCourant },
    ],
  });
  const dossier = copierDossier(racine);
  const p = await Programme.lancer(racine);
  // Les réglages de l'assistant enregistrés d'avance (la route les fait à la main).
  await p.invoquer("zozuda_juge_enregistrer", {
    juge: { endpoint: modele.endpoint, modele: "modele-essai", logiciel: "", max_jetons: null, effort: null, paralleles: 1, modeles_decouverts: [] },
  });
  await p.recharger();
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  // « Benali ? » : le nom seul est douteux, le lot le soumet à l'assistant.
  await p.cliquer("Écrire la liste moi-même");
  await p.remplir("Toutes les écritures du nom", "Karim Benali\nBenali ?");
  await p.cliquer("Valider cette liste — voir les faux noms");
  await p.remplir("Clé de restitution", CLE);
  await p.remplir("Retapez-la", CLE);
  await p.cliquer("Confirmer et passer aux copies");
  await p.attendre("document.querySelector('[aria-current=step]')?.textContent.includes('Copies')", "l'étape des copies");
  return { racine, modele, p, dossier };
}

async function fermer(e) {
  await e?.p?.tuer();
  await e?.modele?.liberer().catch(() => {});
  await e?.modele?.arreter();
  if (e?.racine) effacer(e.racine);
}

// Le lot part, garde le site et interroge l'assistant.
async function lancerLeLot(p, modele) {
  await p.cliquer("Créer les copies");
  await p.cliquer("Oui, garder");
  await p.cliquer("Continuer avec ces choix");
  await p.attendre("[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter')", "le lot en cours");
  for (let i = 0; i < 200 && (await modele.requetes()) === 0; i++) await new Promise((r) => setTimeout(r, 50));
}

describe("l'arrêt d'un lot", () => {
  let e;
  before(async () => (e = await versLesCopies(SCENARIO)));
  after(() => fermer(e));

  test("un lot retenu par l'assistant : menu, fenêtre et commande de session, puis « Arrêter »", async () => {
    const { p, modele } = e;
    // Le site d'abord ; le lot reprend ensuite et attend l'assistant.
    await lancerLeLot(p, modele);
    // L'avancement du lot dit le fichier en cours sur le nombre de fichiers.
    await p.attendre("/^Fichier [1-3] \\/ 3/.test(document.querySelector('.avancement-libelle')?.textContent ?? '')", "« Fichier i / 3 »");
    await p.capture(SCENARIO, "1-lot-en-cours");

    // Une commande de la session, envoyée pendant le lot, garde sa réponse.
    await p.executer(`window.__etatPendantLot = null;
      window.__COQUE__.invoke('zozuda_etat', {}).then((e) => { window.__etatPendantLot = e; });`);
    // Le menu s'ouvre et la page répond pendant ce temps.
    const menu = await p.requete({ op: "menu" });
    assert.ok(menu.ok.some((e) => e.id === "parcours"), JSON.stringify(menu));
    assert.equal(await p.executer("return 6 * 7;"), 42);
    // La commande de session attend encore : le lot tient la session.
    assert.equal(await p.executer("return window.__etatPendantLot;"), null);
    assert.equal((await p.fenetre()).fenetres, 1);

    await p.cliquer("Arrêter");
    await p.attendre("document.body.innerText.includes('En cours : note.md — traitement arrêté.')", "« traitement arrêté. »");
    await p.attendre("window.__etatPendantLot !== null", "la réponse de la commande de session");
    assert.equal((await p.executer("return window.__etatPendantLot;")).chemin_source.endsWith("Dossier Lefèvre"), true);
    await p.capture(SCENARIO, "2-lot-arrete");
    // La fenêtre répond encore, sans bouton d'arrêt.
    assert.equal(await p.executer("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter');"), false);
    assert.equal((await p.fenetre()).fenetres, 1);
  });
});

describe("la sonde pendant un lot", () => {
  let e;
  before(async () => (e = await versLesCopies("sonde-pendant-lot")));
  after(() => fermer(e));

  test("pendant le lot, deux lots de plus attendent la session : la sonde de l'assistant répond quand même", async () => {
    const { p, modele, dossier } = e;
    await lancerLeLot(p, modele);
    // Deux lots de plus, lancés sans la page : leurs préparations attendent la session que le lot tient.
    await p.executer(`window.__lotsFinis = 0; window.__sonde = null;
      for (let i = 0; i < 2; i++) {
        window.__COQUE__.invoke('zozuda_traiter', { chemin: ${JSON.stringify(dossier)}, phrase: null })
          .finally(() => { window.__lotsFinis += 1; });
      }
      setTimeout(() => {
        window.__COQUE__.invoke('zozuda_juge_sonder', { endpoint: ${JSON.stringify(modele.endpoint)} })
          .then((v) => { window.__sonde = v; }, (e) => { window.__sonde = { erreur: String(e) }; });
      }, 200);
      return true;`);
    // Une sonde répond en une fraction de seconde ; dix secondes laissent de la marge à une machine chargée.
    let sonde = null;
    for (let i = 0; i < 100 && sonde === null; i++) {
      await new Promise((r) => setTimeout(r, 100));
      sonde = await p.executer("return window.__sonde;");
    }
    assert.notEqual(sonde, null, "la sonde attend la fin du lot");
    assert.equal(sonde.joignable, true, JSON.stringify(sonde));
    // Le lot tient encore la session : la sonde n'a pas attendu sa fin.
    assert.equal(await p.executer("return window.__lotsFinis;"), 0);
    assert.equal(await p.executer("return [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Arrêter');"), true);

    // Arrêter le lot, puis chacun des deux autres à son départ.
    await p.cliquer("Arrêter");
    for (let i = 0; i < 300 && (await p.executer("return window.__lotsFinis;")) < 2; i++) {
      await p.executer("await window.__COQUE__.invoke('zozuda_interrompre', {}); return true;");
      await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(await p.executer("return window.__lotsFinis;"), 2);
  });
});
