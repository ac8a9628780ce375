// Scénarios du travail qui court pendant qu'on change d'écran : la commande
// appartient au travail, pas à l'écran. Quitter son écran (mode d'emploi,
// réglages, barre des étapes, raccourci) et revenir ne la libère ni ne la
// perd ; une réponse arrivée ailleurs attend l'écran qui la montre.
import { describe, expect, it } from "vitest";
import { bancDeScenarios, inventaireUnePersonne as inventaire, type PageEssai } from "./soutien";
import type { Scenario } from "../src/pont-factice";
import { LOT_VIDE } from "../src/copies";
import { jugeEssai } from "../src/gabarits-essai";
import type { VueLot, VueRelecture, VueRendu } from "../src/types";

const banc = bancDeScenarios();

const DOSSIER = "/home/claire/Dossiers/Succession Lefèvre";
const COPIES = `${DOSSIER}/Succession Lefèvre_fichiers_zozuda`;
const CLE = "Tilleul-1987";

const vue = (attestee: boolean): VueRelecture => ({
  dossier: "dossier-local",
  entrees: [{ code: "P1", categorie: "personne", genre: "feminin", formes: ["Mme Geneviève Lefèvre"], substitut: "Hélène Marchal" }],
  alertes_proches: [],
  conflits: [],
  attestee,
  chemin_source: DOSSIER,
  phrase_prete: attestee,
  indice: null,
  chemin_copies: attestee ? COPIES : null,
});

const fini: VueLot = {
  ...LOT_VIDE,
  ecrits: [{ source: `${DOSSIER}/Testament.odt`, destination: `${COPIES}/1.docx`, fuite_assumee: false }],
  termine: true,
};
const rendu: VueRendu = { fichiers: [{ source: `${COPIES}/1.docx`, destination: `${DOSSIER}/Testament.docx`, rendues: 3 }], ignores: [], rendues: 3, non_rendus: [], avis: [] };

type Reponses = NonNullable<Scenario["reponses"]>;
const etatAvecChemin = { ecran: "corpus", attestee: false, chemin_source: DOSSIER, phrase_prete: false, indice: null, chemin_copies: null };

const titre = (p: PageEssai) => p.page.getByRole("heading", { level: 1 }).textContent();
const bouton = (p: PageEssai, nom: string) => p.page.getByRole("button", { name: nom, exact: true });
const etape = (p: PageEssai, nom: string) => p.page.locator("nav.etapes button", { hasText: nom });
const appelsDe = async (p: PageEssai, nom: string) => (await p.appels()).filter((a) => a.nom === nom);

interface Commande {
  nom: string;
  reponses: Reponses;
  commande: string;
  titreEcran: string;
  lancer: (p: PageEssai) => Promise<void>;
  // Le bouton principal tant que la commande court, puis une fois libre.
  occupe: string;
  libre: string;
  // Le geste du menu qui relancerait la commande.
  menu: string;
  reponse: unknown;
  titreApres: string;
  // Vers une autre étape et retour, par la barre puis par les raccourcis.
  barre: [string, string];
  raccourci: [string, string];
}

const COMMANDES: Commande[] = [
  {
    nom: "la recherche des noms",
    reponses: { zozuda_etat: { valeur: etatAvecChemin }, zozuda_juge: { valeur: jugeEssai() }, zozuda_inventorier: { differee: true } },
    commande: "zozuda_inventorier",
    titreEcran: "D’abord : quel dossier voulez-vous protéger ?",
    lancer: (p) => bouton(p, "Chercher les noms").click(),
    occupe: "Recherche des noms…",
    libre: "Chercher les noms",
    menu: "zozuda-chercher-noms",
    reponse: inventaire,
    titreApres: "Voici ce que l’app a trouvé — à vous de décider",
    barre: ["Restituer", "Dossier"],
    raccourci: ["zozuda-aller-ramener", "zozuda-aller-corpus"],
  },
  {
    nom: "la validation de la liste",
    reponses: { zozuda_etat: { valeur: etatAvecChemin }, zozuda_juge: { valeur: jugeEssai() }, zozuda_preparer: { differee: true } },
    commande: "zozuda_preparer",
    titreEcran: "Qui voulez-vous protéger ?",
    lancer: async (p) => {
      await bouton(p, "Écrire la liste moi-même").click();
      await p.page.getByLabel("Toutes les écritures du nom (une par ligne)").fill("Paul Lefèvre");
      await bouton(p, "Valider cette liste — voir les faux noms").click();
    },
    occupe: "Préparation des faux noms…",
    libre: "Valider cette liste — voir les faux noms",
    menu: "zozuda-valider-liste",
    reponse: vue(false),
    titreApres: "Ces faux noms vous conviennent-ils ?",
    barre: ["Dossier", "Liste"],
    raccourci: ["zozuda-aller-corpus", "zozuda-aller-liste"],
  },
  {
    nom: "la confirmation des faux noms",
    reponses: { zozuda_reprendre: { valeur: vue(false) }, zozuda_attester: { differee: true } },
    commande: "zozuda_attester",
    titreEcran: "Ces faux noms vous conviennent-ils ?",
    lancer: async (p) => {
      await p.page.getByLabel("Clé de restitution").fill(CLE);
      await p.page.getByLabel("Retapez-la").fill(CLE);
      await bouton(p, "Confirmer et passer aux copies").click();
    },
    occupe: "Enregistrement…",
    libre: "Confirmer et passer aux copies",
    menu: "zozuda-confirmer-faux-noms",
    reponse: vue(true),
    titreApres: "Créer les copies",
    barre: ["Restituer", "Faux noms"],
    raccourci: ["zozuda-aller-ramener", "zozuda-aller-relecture"],
  },
  {
    nom: "le lot des copies",
    reponses: { zozuda_reprendre: { valeur: vue(true) }, zozuda_traiter: { differee: true } },
    commande: "zozuda_traiter",
    titreEcran: "Créer les copies",
    lancer: (p) => bouton(p, "Créer les copies").click(),
    occupe: "Créer les copies",
    libre: "Créer les copies",
    menu: "zozuda-creer-copies",
    reponse: fini,
    titreApres: "Les copies pseudonymisées sont prêtes",
    // Ctrl+3 puis Ctrl+4.
    barre: ["Faux noms", "Copies"],
    raccourci: ["zozuda-aller-relecture", "zozuda-aller-residus"],
  },
  {
    nom: "la restitution",
    reponses: { zozuda_reprendre: { valeur: vue(true) }, zozuda_rendre: { differee: true } },
    commande: "zozuda_rendre",
    titreEcran: "Restituer les vrais noms",
    lancer: async (p) => {
      await etape(p, "Restituer").click();
      await p.page.getByLabel("Clé de restitution").fill(CLE);
      await bouton(p, "Restituer les vrais noms").click();
    },
    occupe: "Restitution des noms…",
    libre: "Restituer les vrais noms",
    menu: "zozuda-remettre-noms",
    reponse: rendu,
    titreApres: "Les vrais noms ont été restitués",
    barre: ["Copies", "Restituer"],
    raccourci: ["zozuda-aller-residus", "zozuda-aller-ramener"],
  },
];

interface Sortie {
  nom: string;
  partir: (p: PageEssai, c: Commande) => Promise<void>;
  revenir: (p: PageEssai, c: Commande) => Promise<void>;
}

const SORTIES: Sortie[] = [
  { nom: "le mode d’emploi", partir: (p) => bouton(p, "Mode d’emploi").click(), revenir: (p) => bouton(p, "Retour").click() },
  { nom: "les réglages", partir: (p) => bouton(p, "Réglages").click(), revenir: (p) => bouton(p, "Retour").click() },
  { nom: "la barre des étapes", partir: (p, c) => etape(p, c.barre[0]).click(), revenir: (p, c) => etape(p, c.barre[1]).click() },
  { nom: "les raccourcis", partir: (p, c) => p.emettre(c.raccourci[0]), revenir: (p, c) => p.emettre(c.raccourci[1]) },
];

const cas = COMMANDES.flatMap((c) => SORTIES.map((s) => ({ titre: `${c.nom}, par ${s.nom}`, c, s })));

async function lancerEtAttendre(p: PageEssai, c: Commande) {
  await c.lancer(p);
  await expect.poll(async () => (await appelsDe(p, c.commande)).length).toBe(1);
}

describe("une commande qui court garde son écran occupé, d'où qu'on revienne", () => {
  it.each(cas)("$titre : au retour le bouton attend encore, rien ne repart, la réponse s'affiche", async ({ c, s }) => {
    const p = await banc.demarrer({ reponses: c.reponses });
    await lancerEtAttendre(p, c);
    await s.partir(p, c);
    await expect.poll(() => titre(p)).not.toBe(c.titreEcran);
    await s.revenir(p, c);
    await expect.poll(() => titre(p)).toBe(c.titreEcran);
    expect(await bouton(p, c.occupe).isDisabled()).toBe(true);
    await bouton(p, c.occupe).click({ force: true });
    await p.emettre(c.menu);
    await p.page.waitForTimeout(100);
    expect(await appelsDe(p, c.commande)).toHaveLength(1);
    expect(await p.repondre(c.commande, { valeur: c.reponse })).toBe(true);
    await expect.poll(() => titre(p)).toBe(c.titreApres);
  });
});

describe("une réponse arrivée sous un autre écran attend qu'on y aille", () => {
  it.each(COMMANDES)("$nom : la réponse n'arrache pas au mode d'emploi ; au retour elle est là", async (c) => {
    const p = await banc.demarrer({ reponses: c.reponses });
    await lancerEtAttendre(p, c);
    await bouton(p, "Mode d’emploi").click();
    expect(await p.repondre(c.commande, { valeur: c.reponse })).toBe(true);
    await p.page.waitForTimeout(150);
    expect(await titre(p)).toBe("Mode d’emploi");
    await bouton(p, "Retour").click();
    await expect.poll(() => titre(p)).toBe(c.titreApres);
    expect(await appelsDe(p, c.commande)).toHaveLength(1);
  });

  it.each(COMMANDES)("$nom : un échec arrivé sous les réglages se dit au retour, sur son écran", async (c) => {
    const p = await banc.demarrer({ reponses: c.reponses });
    await lancerEtAttendre(p, c);
    await bouton(p, "Réglages").click();
    expect(await p.repondre(c.commande, { erreur: "le dossier des copies est en lecture seule." })).toBe(true);
    await p.page.waitForTimeout(150);
    expect(await titre(p)).toBe("Réglages");
    await bouton(p, "Retour").click();
    await expect.poll(() => titre(p)).toBe(c.titreEcran);
    await expect.poll(() => p.page.locator(".pied [role=alert]").textContent()).toBe("le dossier des copies est en lecture seule.");
    // La place est libre, et ce que l'utilisateur avait tapé est encore là.
    await expect.poll(() => bouton(p, c.libre).isEnabled()).toBe(true);
  });

  it("un lot fini pendant le mode d'emploi est là à l'étape 4, et y reste quand on repasse par l'étape 3", async () => {
    const c = COMMANDES[3]!;
    const p = await banc.demarrer({ reponses: c.reponses });
    await lancerEtAttendre(p, c);
    await bouton(p, "Mode d’emploi").click();
    expect(await p.repondre(c.commande, { valeur: fini })).toBe(true);
    await bouton(p, "Retour").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    await p.emettre("zozuda-aller-relecture");
    await expect.poll(() => titre(p)).toBe("Les faux noms sont confirmés");
    await p.emettre("zozuda-aller-residus");
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await bouton(p, "Créer les copies").count()).toBe(0);
  });

  it.each(COMMANDES)("$nom : fermer la fenêtre pendant qu'elle court demande d'abord ; « Non » garde la fenêtre", async (c) => {
    const p = await banc.demarrer({ reponses: { ...c.reponses, "plugin:dialog|message": { valeur: false } } });
    await lancerEtAttendre(p, c);
    await p.demanderFermeture();
    await expect.poll(async () => (await appelsDe(p, "plugin:dialog|message")).length).toBe(1);
    expect((await appelsDe(p, "plugin:dialog|message"))[0]?.args.message).toMatch(/^Un travail est en cours/);
    await p.page.waitForTimeout(100);
    expect((await p.etatFenetre()).fenetreFermee).toBe(false);
    expect(await p.repondre(c.commande, { valeur: c.reponse })).toBe(true);
    await expect.poll(() => titre(p)).toBe(c.titreApres);
  });

  it("une recherche arrêtée puis quittée : sa réponse tardive n'ouvre rien, au retour ni ailleurs", async () => {
    const c = COMMANDES[0]!;
    const p = await banc.demarrer({ reponses: c.reponses });
    await lancerEtAttendre(p, c);
    await bouton(p, "Arrêter la recherche").click();
    await bouton(p, "Mode d’emploi").click();
    expect(await p.repondre(c.commande, { valeur: inventaire })).toBe(true);
    await bouton(p, "Retour").click();
    await p.page.waitForTimeout(150);
    expect(await titre(p)).toBe(c.titreEcran);
    expect(await bouton(p, "Chercher les noms").isEnabled()).toBe(true);
  });

  it("une recherche qui répond sous les réglages n'efface pas leur refus, ni n'en fait sortir", async () => {
    const c = COMMANDES[0]!;
    const refus = "l'adresse de l'assistant doit commencer par http:// (pas https).";
    const p = await banc.demarrer({ reponses: { ...c.reponses, zozuda_juge_brouillon: { erreur: `error: ${refus}` } } });
    await lancerEtAttendre(p, c);
    await p.emettre("zozuda-ouvrir-reglages");
    await expect.poll(() => titre(p)).toBe("Réglages");
    await p.page.getByLabel("URL du serveur", { exact: true }).fill("https://127.0.0.1:1234/v1");
    const ligne = p.page.locator(".pied [role=alert]");
    await expect.poll(() => ligne.textContent()).toBe(refus);
    expect(await p.repondre(c.commande, { valeur: inventaire })).toBe(true);
    await p.page.waitForTimeout(150);
    expect(await titre(p)).toBe("Réglages");
    expect(await ligne.textContent()).toBe(refus);
  });
});
