// Scénarios du travail gardé : une commande à la fois d'où qu'elle parte, une
// liste tapée jamais remplacée sans question, la garde qui tient après une
// mise à jour manquée, et ce que la page dit de l'endroit où vont les copies.
import { describe, expect, it } from "vitest";
import { bancDeScenarios, inventaireUnePersonne as inventaire, type PageEssai } from "./soutien";
import type { Scenario } from "../src/pont-factice";
import { LOT_VIDE } from "../src/copies";
import { jugeEssai } from "../src/gabarits-essai";
import type { VueInventaire, VueLot, VueRelecture } from "../src/types";

const banc = bancDeScenarios();

const DOSSIER = "/home/claire/Dossiers/Succession Lefèvre";
const COPIES = `${DOSSIER}/Succession Lefèvre_fichiers_zozuda`;
const CLE = "Tilleul-1987";

const juge = jugeEssai();

const vue = (attestee: boolean, extra: Partial<VueRelecture> = {}): VueRelecture => ({
  dossier: "dossier-local",
  entrees: [
    { code: "P1", categorie: "personne", genre: "feminin", formes: ["Mme Geneviève Lefèvre"], substitut: "Hélène Marchal" },
    { code: "O1", categorie: "organisation", genre: "inconnu", formes: ["Cabinet Rousseau & Associés"], substitut: "Groupe Valmont" },
  ],
  alertes_proches: [],
  conflits: [],
  attestee,
  chemin_source: DOSSIER,
  phrase_prete: attestee,
  indice: null,
  chemin_copies: attestee ? COPIES : null,
  ...extra,
});

const lot = (extra: Partial<VueLot>): VueLot => ({ ...LOT_VIDE, ...extra });
const fini = lot({ ecrits: [{ source: `${DOSSIER}/Testament.odt`, destination: `${COPIES}/1.docx`, fuite_assumee: false }], termine: true });

type Reponses = NonNullable<Scenario["reponses"]>;
const avecChemin = (reponses: Reponses = {}): Scenario => ({
  reponses: {
    zozuda_etat: { valeur: { ecran: "corpus", attestee: false, chemin_source: DOSSIER, phrase_prete: false, indice: null, chemin_copies: null } },
    zozuda_juge: { valeur: juge },
    ...reponses,
  },
});
const relecture = (reponses: Reponses = {}, extra: Partial<VueRelecture> = {}): Scenario => ({
  reponses: { zozuda_reprendre: { valeur: vue(false, extra) }, ...reponses },
});
const attestee = (reponses: Reponses = {}): Scenario => ({ reponses: { zozuda_reprendre: { valeur: vue(true) }, ...reponses } });

const titre = (p: PageEssai) => p.page.getByRole("heading", { level: 1 }).textContent();
const bouton = (p: PageEssai, nom: string) => p.page.getByRole("button", { name: nom, exact: true });
const ligneErreur = (p: PageEssai) => p.page.locator(".pied [role=alert]");
const appelsDe = async (p: PageEssai, nom: string) => (await p.appels()).filter((a) => a.nom === nom);
const dernierMenu = async (p: PageEssai) => (await appelsDe(p, "zozuda_menu_etat")).at(-1)?.args;
const dialogue = (p: PageEssai) => p.page.getByRole("dialog");

async function remplirCles(p: PageEssai) {
  await p.page.getByLabel("Clé de restitution").fill(CLE);
  await p.page.getByLabel("Retapez-la").fill(CLE);
}

describe("une commande à la fois, d'où qu'elle parte", () => {
  // Chaque geste lance sa commande différée, puis le menu le refait pendant qu'elle court.
  const cas: {
    nom: string;
    scenario: Scenario;
    commande: string;
    preparer: (p: PageEssai) => Promise<void>;
    evenement: string;
    cleMenu: string;
  }[] = [
    {
      nom: "la recherche des noms",
      scenario: avecChemin({ zozuda_inventorier: { differee: true } }),
      commande: "zozuda_inventorier",
      preparer: (p) => bouton(p, "Chercher les noms").click(),
      evenement: "zozuda-chercher-noms",
      cleMenu: "chercher",
    },
    {
      nom: "la validation de la liste",
      scenario: avecChemin({ zozuda_preparer: { differee: true } }),
      commande: "zozuda_preparer",
      preparer: async (p) => {
        await bouton(p, "Écrire la liste moi-même").click();
        await p.page.getByLabel("Toutes les écritures du nom (une par ligne)").fill("Paul Lefèvre");
        await bouton(p, "Valider cette liste — voir les faux noms").click();
      },
      evenement: "zozuda-valider-liste",
      cleMenu: "valider",
    },
    {
      nom: "la confirmation des faux noms",
      scenario: relecture({ zozuda_attester: { differee: true } }),
      commande: "zozuda_attester",
      preparer: async (p) => {
        await remplirCles(p);
        await bouton(p, "Confirmer et passer aux copies").click();
      },
      evenement: "zozuda-confirmer-faux-noms",
      cleMenu: "confirmer",
    },
    {
      nom: "le lot des copies",
      scenario: attestee({ zozuda_traiter: { differee: true } }),
      commande: "zozuda_traiter",
      preparer: (p) => bouton(p, "Créer les copies").click(),
      evenement: "zozuda-creer-copies",
      cleMenu: "creer",
    },
  ];
  it.each(cas)("$nom : le menu pendant la commande n'envoie rien de plus, et son entrée est grisée", async (c) => {
    const p = await banc.demarrer(c.scenario);
    await c.preparer(p);
    await expect.poll(async () => (await appelsDe(p, c.commande)).length).toBe(1);
    await expect.poll(async () => (await dernierMenu(p))?.[c.cleMenu]).toBe(false);
    await p.emettre(c.evenement);
    await p.page.waitForTimeout(100);
    expect(await appelsDe(p, c.commande)).toHaveLength(1);
  });

  it("« Écrire la liste » du menu pendant une recherche attend : la réponse n'écrase pas une liste neuve", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { differee: true } }));
    await bouton(p, "Chercher les noms").click();
    await expect.poll(async () => (await dernierMenu(p))?.ecrireListe).toBe(false);
    await p.emettre("zozuda-ecrire-liste");
    await p.page.waitForTimeout(100);
    expect(await titre(p)).toBe("D’abord : quel dossier voulez-vous protéger ?");
    expect(await p.repondre("zozuda_inventorier", { valeur: inventaire })).toBe(true);
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
    expect(await p.page.getByLabel("Toutes les écritures du nom (une par ligne)").count()).toBe(0);
    expect(await p.page.getByText("Paul Lefèvre", { exact: true }).count()).toBe(1);
  });
});

describe("une liste qui a quelque chose à perdre", () => {
  it("une réponse de recherche demande avant de remplacer la liste tapée ; « Garder ma liste » la garde", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { valeur: inventaire } }));
    await bouton(p, "Écrire la liste moi-même").click();
    const ecritures = p.page.getByLabel("Toutes les écritures du nom (une par ligne)");
    await ecritures.fill("Karim Benali\nBenali ?");
    await bouton(p, "Retour").click();
    await bouton(p, "Chercher les noms").click();
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Remplacer la liste\u202f?");
    await dialogue(p).getByRole("button", { name: "Garder ma liste" }).click();
    await expect.poll(() => dialogue(p).isVisible()).toBe(false);
    expect(await titre(p)).toBe("D’abord : quel dossier voulez-vous protéger ?");
    await p.emettre("zozuda-aller-liste");
    expect(await ecritures.inputValue()).toBe("Karim Benali\nBenali ?");

    // Rechercher encore, et cette fois accepter : la liste proposée prend la place.
    await bouton(p, "Retour").click();
    await bouton(p, "Chercher les noms").click();
    await dialogue(p).getByRole("button", { name: "Remplacer la liste" }).click();
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
  });

  it("un doute laissé se dit avant la validation : « Revenir aux doutes » n'envoie rien, « Valider sans elle » envoie la liste sans lui", async () => {
    const avecDoute: VueInventaire = {
      ...inventaire,
      a_verifier: [{ formes: ["Lefèvre"], occurrences: 3, pourquoi: "nom ou mot commun ?", extraits: ["chez Lefèvre et fils"] }],
    };
    const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { valeur: avecDoute }, zozuda_preparer: { valeur: vue(false) } }));
    await bouton(p, "Chercher les noms").click();
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
    await bouton(p, "Valider cette liste — voir les faux noms").click();
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Un doute n’est pas tranché");
    await dialogue(p).getByRole("button", { name: "Revenir aux doutes" }).click();
    await p.page.waitForTimeout(100);
    expect(await appelsDe(p, "zozuda_preparer")).toHaveLength(0);
    expect(await p.page.getByRole("heading", { name: "À trancher avant de valider" }).count()).toBe(1);
    // Le menu pose la même question.
    await p.emettre("zozuda-valider-liste");
    await dialogue(p).getByRole("button", { name: "Valider sans elle" }).click();
    await expect.poll(() => titre(p)).toBe("Ces faux noms vous conviennent-ils ?");
    const envoyees = (await appelsDe(p, "zozuda_preparer"))[0]?.args.entrees as { formes: string[] }[];
    expect(envoyees.map((e) => e.formes)).toEqual([["Paul Lefèvre"]]);
  });
});

describe("la garde de fermeture et les mises à jour", () => {
  const offre = (extra: Reponses): Scenario =>
    relecture({
      "plugin:updater|check": { valeur: { version: "0.2.0" } },
      // « Oui » avant l'installation, puis « Non » à la fermeture.
      "plugin:dialog|message": [{ valeur: true }, { valeur: false }],
      ...extra,
    });

  it.each([
    ["un téléchargement échoué", offre({ "plugin:updater|download_and_install": { erreur: "error: réseau injoignable" } })],
    ["un redémarrage échoué", offre({ "plugin:process|restart": { erreur: "error: redémarrage impossible" } })],
  ])("après %s, fermer la fenêtre repose la question et « Non » la garde ouverte", async (_nom, scenario) => {
    const p = await banc.demarrer(scenario);
    await dialogue(p).getByRole("button", { name: "Installer" }).click();
    await expect.poll(async () => (await appelsDe(p, "plugin:dialog|message")).length).toBe(1);
    await expect.poll(() => p.page.locator(".avis-maj").textContent()).toMatch(/échoué|impossible/);
    await p.demanderFermeture();
    await expect.poll(async () => (await appelsDe(p, "plugin:dialog|message")).length).toBe(2);
    await p.page.waitForTimeout(100);
    expect((await p.etatFenetre()).fenetreFermee).toBe(false);
    expect(await titre(p)).toBe("Ces faux noms vous conviennent-ils ?");
  });

  it("l'échec d'une recherche demandée depuis l'étape 5 se dit en haut de la page, pas sous l'écran", async () => {
    const p = await banc.demarrer({ reponses: { "plugin:updater|check": [{ valeur: null }, { erreur: "error: serveur des mises à jour injoignable" }] } });
    await expect.poll(() => p.cherchee()).toBe(true);
    await p.emettre("zozuda-aller-ramener");
    await p.emettre("zozuda-verifier-maj");
    const avis = p.page.locator(".avis-maj");
    await expect.poll(() => avis.textContent()).toBe("La recherche de mise à jour a échoué. serveur des mises à jour injoignable");
    const hautAvis = (await avis.boundingBox())!.y;
    const hautEcran = (await p.page.locator("main").boundingBox())!.y;
    expect(hautAvis).toBeLessThan(hautEcran);
    expect(await ligneErreur(p).count()).toBe(0);
  });
});

describe("étape 3 : la confirmation et l'indice", () => {
  it("la confirmation du menu envoie d'abord le faux nom tapé sans avoir quitté son champ", async () => {
    const imposee = vue(false);
    imposee.entrees[0]!.substitut = "Hélène Duplessis";
    const p = await banc.demarrer(relecture({ zozuda_imposer_substitut: { valeur: imposee }, zozuda_attester: { valeur: vue(true) } }));
    await remplirCles(p);
    const champ = p.page.getByLabel("Faux nom pour Mme Geneviève Lefèvre");
    await champ.fill("Duplessis");
    expect(await p.page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Faux nom pour Mme Geneviève Lefèvre");
    await p.emettre("zozuda-confirmer-faux-noms");
    await expect.poll(() => titre(p)).toBe("Créer les copies");
    const noms = (await p.noms()).filter((n) => n === "zozuda_imposer_substitut" || n === "zozuda_attester");
    expect(noms).toEqual(["zozuda_imposer_substitut", "zozuda_attester"]);
    expect((await appelsDe(p, "zozuda_imposer_substitut"))[0]?.args).toEqual({ code: "P1", substitut: "Duplessis" });
  });

  it("un faux nom tapé refusé arrête la confirmation : rien n'est confirmé, le champ revient", async () => {
    const p = await banc.demarrer(relecture({ zozuda_imposer_substitut: { erreur: "ce faux nom est déjà donné à une autre entrée." } }));
    await remplirCles(p);
    const champ = p.page.getByLabel("Faux nom pour Mme Geneviève Lefèvre");
    await champ.fill("Groupe Valmont");
    await p.emettre("zozuda-confirmer-faux-noms");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("ce faux nom est déjà donné à une autre entrée.");
    expect(await p.noms()).not.toContain("zozuda_attester");
    expect(await champ.inputValue()).toBe("Hélène Marchal");
  });

  it("l'indice gardé se montre, et un champ vidé l'efface (indice vide, pas null)", async () => {
    const p = await banc.demarrer(relecture({ zozuda_attester: { valeur: vue(true) } }, { indice: "le prénom du chat" }));
    const indice = p.page.getByLabel("Indice (facultatif)");
    expect(await indice.inputValue()).toBe("le prénom du chat");
    await remplirCles(p);
    await indice.fill("  ");
    await bouton(p, "Confirmer et passer aux copies").click();
    await expect.poll(async () => (await appelsDe(p, "zozuda_attester"))[0]?.args.indice).toBe("");
  });

  it("une phrase française dont le chemin contient « ipc » est montrée", async () => {
    const p = await banc.demarrer(relecture({ zozuda_attester: { erreur: "error: chemin introuvable : /srv/ipc/Succession Lefèvre" } }));
    await remplirCles(p);
    await bouton(p, "Confirmer et passer aux copies").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("chemin introuvable : /srv/ipc/Succession Lefèvre");
  });
});

describe("étape 4 : où vont les copies", () => {
  it("« Ajouter un fichier au traitement… » après les copies : « Créer les copies » revient et part sur ce fichier", async () => {
    const annexe = "/home/claire/Dossiers/Annexe bail.odt";
    const p = await banc.demarrer(attestee({ zozuda_traiter: { valeur: fini }, "plugin:dialog|open": { valeur: annexe } }));
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    await p.emettre("zozuda-ajouter-fichier");
    await expect.poll(() => titre(p)).toBe("Créer les copies");
    expect(await p.page.locator(".ecran .chemin").textContent()).toBe("Annexe bail.odt");
    await expect.poll(async () => (await dernierMenu(p))?.creer).toBe(true);
    await bouton(p, "Créer les copies").click();
    await expect.poll(async () => (await appelsDe(p, "zozuda_traiter")).map((a) => a.args.chemin)).toEqual([DOSSIER, annexe]);
  });

  it("un autre fichier pendant les questions de site : la page demande d'abord, et un autre dossier des copies est refusé sans question de site", async () => {
    const annexe = "/home/claire/Autres/Annexe bail.odt";
    const refus = `ces copies iraient dans « /home/claire/Autres/Annexe bail_fichiers_zozuda », mais la liste confirmée est celle de « ${COPIES} » : rien n'a été écrit.`;
    const hotes = Array.from({ length: 8 }, (_, i) => ({ hote: `site-${i + 1}.fr`, extraits: [`Voir https://site-${i + 1}.fr/acte.`] }));
    const p = await banc.demarrer(
      attestee({ zozuda_traiter: [{ valeur: lot({ restants: 2, hotes }) }, { erreur: refus, genre: "autre" }], "plugin:dialog|open": { valeur: annexe } }),
    );
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Des sites web à décider");
    await p.page.getByRole("button", { name: "Oui, garder" }).first().click();

    // Garder le lot : rien n'est choisi, les huit questions et la réponse restent.
    await p.emettre("zozuda-ajouter-fichier");
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Laisser le lot en cours\u202f?");
    await bouton(p, "Finir le lot en cours").click();
    expect(await titre(p)).toBe("Des sites web à décider");
    expect(await p.page.locator(".carte.hote").count()).toBe(8);
    expect(await p.page.getByRole("button", { name: "Oui, garder" }).first().getAttribute("aria-pressed")).toBe("true");
    expect(await p.noms()).not.toContain("plugin:dialog|open");

    // Laisser le lot : l'autre fichier, refusé avant toute question de site.
    await p.emettre("zozuda-ajouter-fichier");
    await bouton(p, "Choisir un autre fichier").click();
    await expect.poll(() => titre(p)).toBe("Créer les copies");
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(refus);
    expect(await titre(p)).toBe("Créer les copies");
    expect(await p.page.locator(".carte.hote").count()).toBe(0);
    expect((await appelsDe(p, "zozuda_traiter")).map((a) => a.args.chemin)).toEqual([DOSSIER, annexe]);
  });

  it("un fichier seul que le programme refuse, nommé « pas en français » : sa phrase dans la ligne d'erreur, sans l'avis de la langue", async () => {
    const annexe = "/home/claire/Dossiers/Notes pas en français.png";
    const refus = `extension non lue : « ${annexe} ». Extensions reconnues : txt, md, docx.`;
    const p = await banc.demarrer(
      attestee({ zozuda_traiter: [{ valeur: fini }, { erreur: refus, genre: "fichier-refuse" }], "plugin:dialog|open": { valeur: annexe } }),
    );
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    await p.emettre("zozuda-ajouter-fichier");
    await expect.poll(() => titre(p)).toBe("Créer les copies");
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(refus);
    expect(await p.page.locator(".hors-langue").count()).toBe(0);
    expect(await titre(p)).toBe("Créer les copies");
  });

  it("les copies prêtes disent leur dossier ; « Ouvrir l’emplacement » sans programme le dit en français", async () => {
    const refus = `aucun programme n’a pu montrer le dossier « ${COPIES} ». Ouvrez-le depuis votre gestionnaire de fichiers.`;
    const p = await banc.demarrer(attestee({ zozuda_traiter: { valeur: fini }, zozuda_reveler: { erreur: refus } }));
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await p.page.locator(".dossier-copies").textContent()).toBe(`Dossier des copies\u202f: ${COPIES}`);
    await bouton(p, "Ouvrir l’emplacement").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(refus);
  });
});

describe("la page elle-même", () => {
  it("le rapport de menu part quand il change, pas à chaque frappe", async () => {
    const p = await banc.demarrer(avecChemin());
    await bouton(p, "Écrire la liste moi-même").click();
    await expect.poll(async () => (await dernierMenu(p))?.valider).toBe(true);
    await p.page.waitForTimeout(100);
    const avant = (await appelsDe(p, "zozuda_menu_etat")).length;
    await p.page.getByLabel("Toutes les écritures du nom (une par ligne)").pressSequentially("Karim Benali");
    await p.page.waitForTimeout(100);
    expect((await appelsDe(p, "zozuda_menu_etat")).length).toBe(avant);
  });

  it("le mode d'emploi nomme Ctrl et Maj, jamais ⌘ ni ⇧", async () => {
    const p = await banc.demarrer();
    await bouton(p, "Mode d’emploi").click();
    const texte = (await p.page.locator("main").textContent()) ?? "";
    expect(texte).toContain("dans le menu Fichier (Maj+Ctrl+N).");
    expect(texte).toContain("Raccourcis Ctrl+1 à Ctrl+5.");
    expect(texte).toContain("Ctrl+2 rouvre la liste.");
    expect(texte).not.toMatch(/[⌘⇧]/);
  });

  it("un nouvel écran s'ouvre par son haut", async () => {
    const p = await banc.demarrer(attestee());
    await bouton(p, "Mode d’emploi").click();
    await p.page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    expect(await p.page.evaluate(() => window.scrollY)).toBeGreaterThan(0);
    await bouton(p, "Retour").click();
    expect(await titre(p)).toBe("Créer les copies");
    expect(await p.page.evaluate(() => window.scrollY)).toBe(0);
  });

  it("une étape n'a sa coche qu'une fois son geste fait : liste validée, faux noms confirmés", async () => {
    const p = await banc.demarrer(relecture({ zozuda_attester: { valeur: vue(true) } }));
    const faites = () =>
      p.page.locator("nav .etape.faite .nom").evaluateAll((n) => n.map((e) => e.textContent));
    // Vue de l'étape 5, où « Faux noms » n'est pas l'étape courante.
    await p.emettre("zozuda-aller-ramener");
    expect(await faites()).toEqual(["Dossier", "Liste"]);
    await bouton(p, "Retour").click();
    await remplirCles(p);
    await bouton(p, "Confirmer et passer aux copies").click();
    await expect.poll(() => titre(p)).toBe("Créer les copies");
    await p.emettre("zozuda-aller-ramener");
    expect(await faites()).toEqual(["Dossier", "Liste", "Faux noms"]);
  });

  it("une liste proposée n'est pas une liste validée", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { valeur: inventaire } }));
    await bouton(p, "Chercher les noms").click();
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
    await bouton(p, "Retour").click();
    expect(await p.page.locator("nav .etape.faite .nom").evaluateAll((n) => n.map((e) => e.textContent))).toEqual([]);
  });
});
