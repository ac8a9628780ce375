// Scénarios de l'étape 4 (copies), de l'étape 5 (restituer) et des réglages de
// l'assistant, contre la coquille factice.
import { describe, expect, it } from "vitest";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bancDeScenarios, parcoursTab, violationsAxe, type PageEssai } from "./soutien";
import type { Reponse, Scenario } from "../src/pont-factice";
import { vueDeTable } from "../src/gabarits-essai";
import { AVIS_HORS_POSTE, reglagesParDefaut } from "../src/assistant";
import { LOT_VIDE } from "../src/copies";
import type { JugeLocal, VueLigneResidu, VueLot, VueRendu } from "../src/types";

const { demarrer } = bancDeScenarios();

const SOURCE = "/home/claire/Dossiers/Succession Lefèvre";
const COPIES = `${SOURCE}/Succession Lefèvre_fichiers_zozuda`;
const CAPTURES = process.env.CAPTURES ?? tmpdir();

const attestee = (phrasePrete: boolean, extra: Scenario["reponses"] = {}): Scenario => ({
  reponses: {
    zozuda_reprendre: { valeur: vueDeTable(true, { chemin_source: SOURCE, chemin_copies: COPIES, phrase_prete: phrasePrete }) },
    zozuda_etat: { valeur: { ecran: "residus", attestee: true, chemin_source: SOURCE, phrase_prete: phrasePrete, indice: null, chemin_copies: COPIES } },
    ...extra,
  },
});
const lot = (extra: Partial<VueLot>): VueLot => ({ ...LOT_VIDE, ...extra });
const ecrit = (n: number, source = `${SOURCE}/Acte ${n}.odt`, fuite_assumee = false) => ({ source, destination: `${COPIES}/${n}.docx`, fuite_assumee });
const hote = (h: string) => ({ hote: h, extraits: [`Pièces jointes sur https://${h}/dossier/2025 — merci de confirmer.`] });
const ESPECES = [
  { mot: "bruit", promesse: "coïncidence de lettres, ICI seulement" },
  { mot: "identite", promesse: "vraie mention (on remplace ; écriture ajoutée s'il n'y a qu'une carte)" },
  { mot: "fuite-assumee", promesse: "part en clair, et je l'assume" },
];
const residu = (index: number, surface: string, extra: Partial<VueLigneResidu> = {}): VueLigneResidu => ({
  index,
  code: "P1",
  type_constat: "forme complète",
  surface,
  contexte: `Fait à Nantes, en présence de ${surface}, le 3 mars 2025.`,
  empreinte_contexte: `e${index}`,
  variante: null,
  raison_non_arbitrable: null,
  especes: ESPECES,
  ...extra,
});

const titre = (p: PageEssai) => p.page.getByRole("heading", { level: 1 }).textContent();
const ligneErreur = (p: PageEssai) => p.page.locator(".pied [role=alert]");
const bouton = (p: PageEssai, nom: string) => p.page.getByRole("button", { name: nom, exact: true });
const argsDe = async (p: PageEssai, nom: string) => (await p.appels()).filter((a) => a.nom === nom).map((a) => a.args);
const capture = (p: PageEssai, nom: string) => p.page.screenshot({ path: join(CAPTURES, `capture-${nom}.png`), fullPage: true });

async function lancerLot(scenario: Scenario, reponse: VueLot): Promise<PageEssai> {
  const p = await demarrer({ reponses: { ...scenario.reponses, zozuda_traiter: { valeur: reponse } } });
  await bouton(p, "Créer les copies").click();
  await p.page.locator(".pied-boutons .principal").filter({ hasNotText: "Créer les copies" }).waitFor();
  return p;
}

describe("étape 4 : créer les copies", () => {
  it("« Arrêter » pendant un lot différé : la barre reste jusqu'à la réponse, puis « traitement arrêté. » deux fois", async () => {
    const p = await demarrer(attestee(true, { zozuda_traiter: { differee: true } }));
    expect(await titre(p)).toBe("Créer les copies");
    await bouton(p, "Créer les copies").click();
    const barre = p.page.locator(".avancement-libelle");
    expect(await barre.textContent()).toBe("Préparation des copies…");
    await p.emettre("zozuda-avancement", { fichier: 2, fichiers: 3 });
    await p.emettre("zozuda-avancement", { etape: "substituer", fait: 4, total: 8 });
    await expect.poll(() => barre.textContent()).toBe("Fichier 2 / 3 · Remplacement des noms · 4 / 8");
    expect(await bouton(p, "Créer les copies").isDisabled()).toBe(true);
    await capture(p, "etape4-en-cours");
    await bouton(p, "Arrêter").click();
    await expect.poll(() => p.noms()).toContain("zozuda_interrompre");
    expect(await barre.isVisible()).toBe(true);
    await p.repondre("zozuda_traiter", { valeur: lot({ ecrits: [ecrit(1)], restants: 2, message: "traitement arrêté." }) });
    await expect.poll(() => ligneErreur(p).textContent()).toBe("traitement arrêté.");
    expect(await p.page.getByText("traitement arrêté.", { exact: true }).count()).toBe(2);
    expect(await titre(p)).toBe("Créer les copies");
    expect(await barre.count()).toBe(0);
    expect(await bouton(p, "Arrêter").count()).toBe(0);
    const phases = (await argsDe(p, "zozuda_menu_etat")).map((a) => a.phase).filter((x) => x !== undefined);
    if (phases.length) expect(phases.at(-1)).toBe("sortir");
  });

  it("la clé tenue : pas de champ, pas de zozuda_poser_phrase, phrase null ; le menu « creer-copies » lance le lot", async () => {
    const p = await demarrer(attestee(true, { zozuda_traiter: { valeur: lot({ ecrits: [ecrit(1)], termine: true }) } }));
    expect(await p.page.getByLabel("Clé de restitution").count()).toBe(0);
    await p.emettre("zozuda-creer-copies");
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await p.noms()).not.toContain("zozuda_poser_phrase");
    expect(await argsDe(p, "zozuda_traiter")).toEqual([{ chemin: SOURCE, phrase: null }]);
  });

  it("la clé à donner : l'indice s'affiche, la clé part rognée, la même partout, le champ disparaît", async () => {
    const p = await demarrer(attestee(false, { zozuda_lire_indice: { valeur: "le prénom du chat" }, zozuda_traiter: { valeur: lot({ ecrits: [ecrit(1)], termine: true }) } }));
    await expect.poll(() => p.page.locator(".indice").textContent()).toBe("Indice : le prénom du chat");
    expect(await argsDe(p, "zozuda_lire_indice")).toContainEqual({ chemin: SOURCE });
    await p.page.getByLabel("Clé de restitution").fill(" Grenouille-Sur-Loire ");
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await argsDe(p, "zozuda_poser_phrase")).toEqual([{ phrase: "Grenouille-Sur-Loire" }]);
    expect(await argsDe(p, "zozuda_traiter")).toEqual([{ chemin: SOURCE, phrase: "Grenouille-Sur-Loire" }]);
    const noms = await p.noms();
    expect(noms.indexOf("zozuda_traiter")).toBeGreaterThan(noms.indexOf("zozuda_poser_phrase"));
    await bouton(p, "Autre fichier").click();
    expect(await titre(p)).toBe("Créer les copies");
    expect(await p.page.getByLabel("Clé de restitution").count()).toBe(0);
  });

  it("une clé refusée : rien n'est lancé, la phrase au pied", async () => {
    const p = await demarrer(attestee(false, { zozuda_poser_phrase: { erreur: "error: la clé ne correspond pas à cette table." } }));
    await p.page.getByLabel("Clé de restitution").fill("mauvaise");
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("la clé ne correspond pas à cette table.");
    expect(await p.noms()).not.toContain("zozuda_traiter");
    expect(await p.page.getByLabel("Clé de restitution").count()).toBe(1);
  });

  it("fini : copies et notes, .md dans Calvendre, l'emplacement ; « .chiffree » jamais listé, hors langue", async () => {
    const reponse = lot({
      ecrits: [ecrit(1, `${SOURCE}/Testament olographe.odt`), { ...ecrit(2, `${SOURCE}/Courrier notaire.docx`, true), destination: `${COPIES}/2.md` }],
      ignores: ["table.chiffree", "paires.chiffree", "photo-acte.png"],
      hors_langue: ["Will (English).docx"],
      termine: true,
    });
    const p = await lancerLot(attestee(true), reponse);
    expect(await titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    const liste = p.page.locator(".carte.succes .liste-fichiers li");
    expect(await liste.allTextContents()).toEqual([
      "1.docx — Testament olographe.odt",
      "2.md — Courrier notaire.docx — vrai nom laissé" + "Ouvrir dans Calvendre",
    ]);
    expect(await p.page.locator(".carte.hors-langue p").textContent()).toBe("« Will (English).docx » n’est pas en français.");
    await capture(p, "etape4-fait");
    await p.page.getByRole("button", { name: "Ouvrir dans Calvendre" }).click();
    await p.page.getByRole("button", { name: "1.docx" }).click();
    await bouton(p, "Ouvrir l’emplacement").click();
    await expect.poll(() => argsDe(p, "zozuda_reveler")).toEqual([{ chemin: `${COPIES}/1.docx` }]);
    expect(await argsDe(p, "zozuda_ouvrir_dans_editeur")).toEqual([{ chemin: `${COPIES}/2.md` }]);
    expect(await argsDe(p, "zozuda_ouvrir")).toEqual([{ chemin: `${COPIES}/1.docx` }]);
    // Autre fichier : la phase de départ, avec les fichiers non lus du dernier lot.
    await bouton(p, "Autre fichier").click();
    expect(await p.page.locator(".avis", { hasText: "Format non lu" }).textContent()).toBe("Format non lu : photo-acte.png");
    expect(await p.page.getByText(/\.chiffree/).count()).toBe(0);
  });

  it("fini : chaque copie qui a laissé des passages hors d'elle le dit, avec leurs thèmes", async () => {
    const laisses = { passages_laisses: 2, themes_laisses: ["santé", "rémunération"] };
    const reponse = lot({
      ecrits: [
        { ...ecrit(1, `${SOURCE}/Courrier employeur.odt`), ...laisses },
        { ...ecrit(1, `${SOURCE}/Courrier employeur.odt`), ...laisses, destination: `${COPIES}/1.md` },
        { ...ecrit(2, `${SOURCE}/Acte.odt`), passages_laisses: 0, themes_laisses: [] },
      ],
      termine: true,
    });
    const p = await lancerLot(attestee(true), reponse);
    const liste = p.page.locator(".carte.succes .liste-fichiers li");
    expect(await liste.allTextContents()).toEqual([
      "1.docx — Courrier employeur.odt — 2 passages laissés hors de la copie (santé, rémunération)",
      "1.md — Courrier employeur.odt — 2 passages laissés hors de la copie (santé, rémunération)" + "Ouvrir dans Calvendre",
      "2.docx — Acte.odt",
    ]);
    await capture(p, "etape4-passages-laisses");
  });

  it("fini avec une source laissée sans copie : les autres copies, et son message au pied", async () => {
    const message =
      "« Rappel.odt » n'a pas été copié : un passage reste en clair, qu'aucune réponse ne règle ici — un numéro de téléphone, « 04 78 92 15 », dans « Elle a demandé à être rappelée au 04 78 92 15 demain matin. ». Corrigez-le dans la source, puis relancez la création des copies.";
    const p = await lancerLot(attestee(true), lot({ ecrits: [ecrit(1), ecrit(3)], message, termine: true }));
    expect(await titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await p.page.locator(".carte.succes .liste-fichiers li").count()).toBe(2);
    expect(await ligneErreur(p).textContent()).toBe(message);
  });

  it("trois sites, deux répondus : bouton désactivé, et « continuer-hotes » donne sa phrase sans rien envoyer", async () => {
    const reponse = lot({ ecrits: [ecrit(1), ecrit(2), ecrit(3)], restants: 2, hotes: [hote("etude-martin.fr"), hote("notaires.fr"), hote("cadastre.gouv.fr")] });
    const p = await lancerLot(attestee(true, { zozuda_trancher_hotes: { valeur: lot({ ecrits: [ecrit(1)], termine: true }) } }), reponse);
    expect(await titre(p)).toBe("Des sites web à décider");
    expect(await p.page.locator(".carte.succes > p").textContent()).toBe("3 copies prêtes — 2 fichiers encore dans le lot.");
    const carte = (h: string) => p.page.locator(".carte.hote", { has: p.page.locator(".hote-nom", { hasText: h }) });
    await carte("etude-martin.fr").getByRole("button", { name: "Oui, garder" }).click();
    await carte("notaires.fr").getByRole("button", { name: "Non, remplacer" }).click();
    expect(await carte("notaires.fr").getByRole("button", { name: "Non, remplacer" }).getAttribute("aria-pressed")).toBe("true");
    const continuer = bouton(p, "Continuer avec ces choix");
    expect(await continuer.isDisabled()).toBe(true);
    await p.emettre("zozuda-continuer-hotes");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("Répondez oui ou non pour chaque site.");
    expect(await p.noms()).not.toContain("zozuda_trancher_hotes");
    await capture(p, "etape4-sites");
    await carte("cadastre.gouv.fr").getByRole("button", { name: "Oui, garder" }).click();
    await continuer.click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await argsDe(p, "zozuda_trancher_hotes")).toEqual([
      { decisions: [{ hote: "etude-martin.fr", garder: true }, { hote: "notaires.fr", garder: false }, { hote: "cadastre.gouv.fr", garder: true }] },
    ]);
  });

  it("des doutes : « ouvrir-liste » mêlé, puis « fuite-assumee » sans motif, ne partent pas ; ensuite les verdicts", async () => {
    const reponse = lot({
      ecrits: [ecrit(1)],
      en_cours: `${SOURCE}/Acte 2.odt`,
      residus: [residu(0, "Lefèvre"), residu(1, "Vous", { variante: "jeton de personne isolé", code: "P1+P2" })],
    });
    const p = await lancerLot(attestee(true, { zozuda_trancher: { valeur: lot({ ecrits: [ecrit(1), ecrit(2)], termine: true }) } }), reponse);
    expect(await titre(p)).toBe("Un doute avant d’écrire");
    expect(await p.page.locator(".carte.succes > p").textContent()).toBe("1 copie prête — en attente de votre réponse.");
    expect(await p.page.locator(".carte.residu h2").allTextContents()).toEqual(["Lefèvre", "Vous · un seul mot du nom (prénom ou nom)"]);
    const choix = p.page.getByLabel("Qu’est-ce que c’est ?");
    expect(await choix.first().locator("option").allTextContents()).toEqual([
      "— choisissez une réponse —",
      "Mot commun (cette fois)",
      "C’est un nom — on le remplace ici (écriture ajoutée s’il n’y a qu’une carte)",
      "Laisser le vrai nom",
      "Ce n’est dans aucune carte — ouvrir la liste pour l’ajouter",
    ]);
    const appliquer = bouton(p, "Appliquer mes réponses");
    await appliquer.click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("Rien à appliquer ici. Modifiez la liste : les noms restent à l’écran.");
    await choix.nth(0).selectOption("ouvrir-liste");
    await choix.nth(1).selectOption("bruit");
    await appliquer.click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(
      "Ouvrir la liste oublie les autres réponses de cet écran. Appliquez-les d’abord, ou ne choisissez que « ce n’est dans aucune carte ».",
    );
    await choix.nth(0).selectOption("fuite-assumee");
    await p.emettre("zozuda-appliquer-reponses");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("Dites pourquoi vous laissez le vrai nom — une pastille suffit.");
    expect(await p.noms()).not.toContain("zozuda_trancher");
    await capture(p, "etape4-doutes");
    await p.page.getByRole("group", { name: "Pourquoi laisser le vrai nom ?" }).getByRole("button", { name: "Citation" }).click();
    await appliquer.click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
    expect(await argsDe(p, "zozuda_trancher")).toEqual([
      { verdicts: [{ index: 0, espece: "fuite-assumee", motif: "citation" }, { index: 1, espece: "bruit", motif: null }] },
    ]);
  });

  it("un disque plein arrête le lot : un seul message qui nomme le dossier, les copies gardées et les sources restantes", async () => {
    const disque = `le disque du dossier des copies « ${COPIES} » est plein : la création des copies s'est arrêtée. Libérez de la place sur ce disque (comptez environ 1 Mo pour 35 sources à copier), puis relancez la création des copies. Les copies déjà écrites sont gardées.`;
    const partiel = lot({ ecrits: [ecrit(1), ecrit(2)], restants: 35, message: disque });
    const p = await demarrer(attestee(true, { zozuda_traiter: [{ valeur: partiel }, { valeur: lot({ ecrits: [ecrit(3)], termine: true }) }] }));
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(disque);
    expect(await titre(p)).toBe("Créer les copies");
    const gardees = p.page.getByRole("region", { name: "Copies prêtes" });
    expect(await gardees.locator("p").first().textContent()).toBe("2 copies prêtes — 35 fichiers encore dans le lot.");
    expect(await gardees.locator(".lien-fichier").allTextContents()).toEqual(["1.docx", "2.docx"]);
    expect(await p.page.getByText(disque, { exact: true }).count()).toBe(2);
    // Le lot relancé reprend la file.
    await bouton(p, "Créer les copies").click();
    await expect.poll(() => titre(p)).toBe("Les copies pseudonymisées sont prêtes");
  });

  it("un fichier qui arrête le lot sur des passages : la phrase de la page d'abord, le bilan du programme en détail", async () => {
    const bilan = "2 occurrence(s) résiduelle(s) détectée(s) — 2 forme complète [forme entière, 8 car.] (P10)";
    const p = await lancerLot(attestee(true), lot({ ecrits: [ecrit(1)], en_cours: `${SOURCE}/Acte 2.odt`, residus: [residu(0, "Lefèvre")], message: bilan }));
    const enCours = p.page.locator(".avis[role=status]").filter({ hasText: "En cours" });
    expect(await enCours.locator("p").allTextContents()).toEqual([
      "Des passages peuvent encore montrer un vrai nom\u202f; répondez à chaque carte avant la copie.",
      `En cours : Acte 2.odt — ${bilan}`,
    ]);
  });

  it("un fichier refusé sans question : la ligne d'erreur le nomme, puis le texte du programme", async () => {
    const refus = "envoi bloqué : aucun segment envoyable (tous exclus par la sensibilité D4)";
    const q = await demarrer(attestee(true, { zozuda_traiter: { valeur: lot({ ecrits: [ecrit(1)], en_cours: `${SOURCE}/Acte 2.odt`, restants: 1, message: refus }) } }));
    await bouton(q, "Créer les copies").click();
    await expect.poll(() => ligneErreur(q).textContent()).toBe(`«\u202fActe 2.odt\u202f» n’a pas été copié.\n${refus}`);
  });

  it("des passages qui ne se tranchent pas ici : leur titre, « Revoir les faux noms », et « appliquer-reponses » ne fait rien", async () => {
    const reponse = lot({
      residus: [
        residu(0, "FR76 3000 6000 0112 3456 7890 189", { type_constat: "IBAN (regex)", especes: [] }),
        // Les mots de la raison ne décident de rien : l'espèce de la ligne, si.
        residu(1, "06 12 34 56 78", {
          type_constat: "téléphone (regex)",
          especes: [],
          raison_non_arbitrable: "forme sur PLUSIEURS entrées",
          genre_non_arbitrable: "identifiant-direct",
        }),
        residu(2, "Martin", { type_constat: "sous-chaîne brute", especes: [], raison_non_arbitrable: "Table incohérente", genre_non_arbitrable: "autre" }),
      ],
    });
    const p = await lancerLot(attestee(true), reponse);
    expect(await titre(p)).toBe("Ces passages ne se tranchent pas ici");
    expect(await p.page.locator(".carte.residu .aide").allTextContents()).toEqual([
      "IBAN (regex)",
      "Un numéro de téléphone a été trouvé.",
      "Suite de lettres qui ressemble à une forme — souvent un hasard.",
    ]);
    const avisDe = (surface: string) => p.page.getByRole("region", { name: surface }).getByRole("note").locator("p").allTextContents();
    expect(await avisDe("06 12 34 56 78")).toEqual([
      "«\u202f06 12 34 56 78\u202f» est encore en clair\u202f: un numéro, une adresse ou un site ne se tranche pas à cet écran.",
      "forme sur PLUSIEURS entrées",
    ]);
    expect(await avisDe("Martin")).toEqual(["Table incohérente"]);
    expect(await p.page.getByLabel("Qu’est-ce que c’est ?").count()).toBe(0);
    const avant = (await p.noms()).length;
    await p.emettre("zozuda-appliquer-reponses");
    await p.page.waitForTimeout(50);
    expect((await p.noms()).slice(avant)).toEqual([]);
    expect(await ligneErreur(p).count()).toBe(0);
    await bouton(p, "Revoir les faux noms").click();
    expect(await p.page.locator("[aria-current=step]").textContent()).toContain("Faux noms");
  });
});

describe("étape 5 : restituer", () => {
  const rendu = (extra: Partial<VueRendu>): VueRendu => ({ fichiers: [], ignores: [], rendues: 0, non_rendus: [], avis: [], ...extra });

  it("le dossier des copies désigné d'emblée, avec son indice", async () => {
    const p = await demarrer(attestee(true, { zozuda_lire_indice: { valeur: "le prénom du chat" } }));
    await p.emettre("zozuda-aller-ramener");
    await expect.poll(() => titre(p)).toBe("Restituer les vrais noms");
    const chemin = p.page.locator(".ecran .chemin");
    await expect.poll(() => chemin.getAttribute("title")).toBe(COPIES);
    expect(await chemin.textContent()).toBe("Succession Lefèvre_fichiers_zozuda");
    await expect.poll(() => p.page.locator(".indice").textContent()).toBe("Indice : le prénom du chat");
    expect(await argsDe(p, "zozuda_lire_indice")).toContainEqual({ chemin: COPIES });
  });

  it("une demande « fichier » ouvre le sélecteur et ne prend pas le chemin proposé", async () => {
    const p = await demarrer(attestee(true, { "plugin:dialog|open": { differee: true } }));
    await p.emettre("zozuda-restituer-fichier");
    await expect.poll(() => argsDe(p, "plugin:dialog|open")).toEqual([{ directory: false, multiple: false }]);
    await p.page.waitForTimeout(50);
    expect(await p.page.locator(".ecran .chemin").textContent()).toBe("Le fichier, ou le dossier des copies.");
    await p.repondre("plugin:dialog|open", { valeur: `${COPIES}/1.docx` });
    await expect.poll(() => p.page.locator(".ecran .chemin").textContent()).toBe("1.docx");
  });

  it("aucun nom remis : « 0 nom remis — … », sans emplacement ; la clé part rognée, comme elle est vérifiée", async () => {
    const p = await demarrer(attestee(true, { zozuda_rendre: { valeur: rendu({ ignores: ["table.chiffree"] }) } }));
    await p.emettre("zozuda-aller-ramener");
    const restituer = bouton(p, "Restituer les vrais noms");
    expect(await restituer.isDisabled()).toBe(true);
    await p.page.getByLabel("Clé de restitution").fill(" Grenouille-Sur-Loire ");
    await restituer.click();
    await expect.poll(() => titre(p)).toBe("Les vrais noms ont été restitués");
    expect(await p.page.locator(".carte.succes > p").textContent()).toBe("0 nom remis — à côté du document désigné, pas à la place de l’original :");
    expect(await bouton(p, "Ouvrir l’emplacement").count()).toBe(0);
    expect(await p.page.getByText("Mis de côté", { exact: false }).count()).toBe(0);
    expect(await argsDe(p, "zozuda_rendre")).toEqual([{ chemin: COPIES, phrase: "Grenouille-Sur-Loire" }]);
  });

  it("des noms remis : la liste, « Mis de côté : », et « Ouvrir l’emplacement » envoie zozuda_reveler", async () => {
    const fichiers = [
      { source: `${COPIES}/1.docx`, destination: `${COPIES}/Testament olographe.docx`, rendues: 5 },
      { source: `${COPIES}/2.md`, destination: `${COPIES}/Courrier notaire.md`, rendues: 2 },
    ];
    const p = await demarrer(attestee(true, { zozuda_rendre: { valeur: rendu({ fichiers, rendues: 7, ignores: ["table.chiffree", "photo-acte.png", "note.ods"] }) } }));
    await p.emettre("zozuda-aller-ramener");
    await p.page.getByLabel("Clé de restitution").fill("Grenouille-Sur-Loire");
    await bouton(p, "Restituer les vrais noms").click();
    await expect.poll(() => p.page.locator(".carte.succes > p").first().textContent()).toBe(
      "7 noms remis — à côté du document désigné, pas à la place de l’original :",
    );
    expect(await p.page.locator(".liste-fichiers .lien-fichier").allTextContents()).toEqual(["Testament olographe.docx", "Courrier notaire.md"]);
    expect(await p.page.locator(".avis").textContent()).toBe("Mis de côté : photo-acte.png · note.ods");
    await capture(p, "etape5-rendu");
    await bouton(p, "Ouvrir l’emplacement").click();
    await expect.poll(() => argsDe(p, "zozuda_reveler")).toEqual([{ chemin: `${COPIES}/Testament olographe.docx` }]);
  });

  // Rien de ce que la restitution d'un dossier renvoie n'est tu : chaque document
  // laissé avec sa raison, chaque réparation du dossier des copies.
  const NON_RENDUS = [
    { fichier: `${COPIES}/3.pdf`, raison: "lecture du PDF : le fichier est chiffré." },
    { fichier: `${COPIES}/Courrier revenu.docx`, raison: "« Courrier revenu.docx » n'est pas une copie de ce dossier." },
  ];
  const AVIS = [
    "« fichiers.chiffree » ne s'ouvrait pas avec la clé qui ouvre la table : il est abîmé.",
    "« paires.chiffree » ne s'ouvrait pas avec la clé qui ouvre la table : il est abîmé.",
  ];
  const UN_FICHIER = [{ source: `${COPIES}/1.docx`, destination: `${COPIES}/Testament olographe.docx`, rendues: 5 }];
  const casDossier: { nom: string; vue: VueRendu; titre: string; succes: boolean; tete: string | null; lignes: string[]; avis: string[] }[] = [
    {
      nom: "une partie rendue, deux documents laissés et deux réparations",
      vue: rendu({ fichiers: UN_FICHIER, rendues: 5, non_rendus: NON_RENDUS, avis: AVIS }),
      titre: "Les vrais noms ont été restitués",
      succes: true,
      tete: "2 documents du dossier n’ont pas été restitués\u202f; ils restent tels quels\u202f:",
      lignes: [`3.pdf — ${NON_RENDUS[0]!.raison}`, `Courrier revenu.docx — ${NON_RENDUS[1]!.raison}`],
      avis: AVIS,
    },
    {
      nom: "aucun document rendu : pas de succès annoncé",
      vue: rendu({ non_rendus: NON_RENDUS.slice(0, 1) }),
      titre: "Aucun document n’a été restitué",
      succes: false,
      tete: "Un document du dossier n’a pas été restitué\u202f; il reste tel quel\u202f:",
      lignes: [`3.pdf — ${NON_RENDUS[0]!.raison}`],
      avis: [],
    },
    {
      nom: "tout rendu après une réparation",
      vue: rendu({ fichiers: UN_FICHIER, rendues: 5, avis: AVIS.slice(1) }),
      titre: "Les vrais noms ont été restitués",
      succes: true,
      tete: null,
      lignes: [],
      avis: AVIS.slice(1),
    },
  ];
  for (const c of casDossier) {
    it(`dossier : ${c.nom}`, async () => {
      const p = await demarrer(attestee(true, { zozuda_rendre: { valeur: c.vue } }));
      await p.emettre("zozuda-aller-ramener");
      await p.page.getByLabel("Clé de restitution").fill("Grenouille-Sur-Loire");
      await bouton(p, "Restituer les vrais noms").click();
      await expect.poll(() => titre(p)).toBe(c.titre);
      expect(await p.page.locator(".carte.succes").count()).toBe(c.succes ? 1 : 0);
      const laisses = p.page.getByRole("region", { name: "Documents non restitués" });
      if (c.tete === null) {
        expect(await laisses.count()).toBe(0);
      } else {
        expect(await laisses.locator("p").textContent()).toBe(c.tete);
        expect(await laisses.locator("li").allTextContents()).toEqual(c.lignes);
        expect(await laisses.locator("li .carte-nom").first().getAttribute("title")).toBe(c.vue.non_rendus[0]!.fichier);
      }
      const repare = p.page.getByRole("region", { name: "Dossier des copies réparé" });
      expect(await repare.locator("[role=note]").allTextContents()).toEqual(c.avis);
      if (c.tete !== null && c.avis.length > 0) await capture(p, "etape5-non-rendus");
    });
  }

  it("« remettre-noms » sans clé appelle la commande, qui refuse", async () => {
    const p = await demarrer(attestee(true, { zozuda_rendre: { erreur: "error: indiquez la clé de restitution." } }));
    await p.emettre("zozuda-aller-ramener");
    await p.page.locator(".ecran .chemin[title]").waitFor();
    await p.emettre("zozuda-remettre-noms");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("indiquez la clé de restitution.");
    expect(await argsDe(p, "zozuda_rendre")).toEqual([{ chemin: COPIES, phrase: "" }]);
    expect(await bouton(p, "Restituer les vrais noms").isDisabled()).toBe(true);
  });
});

const juge = (extra: Partial<JugeLocal> = {}): JugeLocal => ({ ...reglagesParDefaut, ...extra });
const INJOIGNABLE = { joignable: false, modeles: [], message: "L'assistant ne répond pas. Est-il allumé ? L'adresse est-elle la bonne ?" };

async function ouvrirReglages(reponses: Record<string, Reponse | Reponse[]>): Promise<PageEssai> {
  const p = await demarrer({ reponses });
  await p.emettre("zozuda-ouvrir-reglages");
  await expect.poll(() => titre(p)).toBe("Réglages");
  return p;
}
const champ = (p: PageEssai, nom: string) => p.page.getByLabel(nom, { exact: true });

describe("réglages de l'assistant", () => {
  it("rien n'est enregistré avant la lecture ; la lecture remplace le formulaire", async () => {
    const p = await ouvrirReglages({ zozuda_juge: [{ valeur: juge() }, { differee: true }] });
    await champ(p, "Nom de l’assistant").fill("mistral-small");
    await champ(p, "URL du serveur").fill("http://127.0.0.1:11434/v1");
    expect(await champ(p, "Logiciel").inputValue()).toBe("ollama");
    await p.page.waitForTimeout(50);
    expect(await p.noms()).not.toContain("zozuda_juge_brouillon");
    await p.repondre("zozuda_juge", { valeur: juge({ endpoint: "http://10.0.0.7:1234/v1", modele: "qwen3-8b", max_jetons: 4096, paralleles: 1 }) });
    await expect.poll(() => champ(p, "URL du serveur").inputValue()).toBe("http://10.0.0.7:1234/v1");
    await p.page.getByText("Réglages avancés de l’assistant").click();
    expect(await champ(p, "Volume de réponse (facultatif)").inputValue()).toBe("4096");
    expect(await champ(p, "Appels en même temps (facultatif)").inputValue()).toBe("1");
    expect(await p.noms()).not.toContain("zozuda_juge_brouillon");
  });

  it("une réponse de test arrivée après une modification est écartée", async () => {
    const p = await ouvrirReglages({ zozuda_juge_sonder: [{ valeur: INJOIGNABLE }, { differee: true }] });
    await expect.poll(async () => (await p.noms()).filter((n) => n === "zozuda_juge_sonder").length).toBe(1);
    await bouton(p, "Tester la connexion").click();
    expect(await bouton(p, "Test…").isDisabled()).toBe(true);
    await champ(p, "URL du serveur").fill("http://127.0.0.1:1234/v2");
    await p.repondre("zozuda_juge_sonder", { valeur: { joignable: true, modeles: ["qwen3-8b"], message: "Connexion réussie — 1 modèle disponible" } });
    await p.page.waitForTimeout(50);
    expect(await p.page.locator(".sonde").count()).toBe(0);
    expect(await champ(p, "Nom de l’assistant").evaluate((e) => e.tagName)).toBe("INPUT");
    const brouillons = await argsDe(p, "zozuda_juge_brouillon");
    expect(brouillons.map((a) => (a.juge as JugeLocal).modeles_decouverts)).toEqual([[]]);
  });

  const silencieux: [string, Reponse, boolean][] = [
    ["serveur vivant : brouillon, message et « Enregistré »", { valeur: { joignable: true, modeles: ["mistral-small", "qwen3-8b"], message: "Connexion réussie — 2 modèles disponibles" } }, true],
    ["serveur muet : rien ne change", { valeur: INJOIGNABLE }, false],
  ];
  it.each(silencieux)("test silencieux à l'ouverture, %s", async (_nom, sonde, vivant) => {
    const stocke = juge({ endpoint: "http://127.0.0.1:1234/v1", modele: "", modeles_decouverts: ["ancien-modele"] });
    const p = await ouvrirReglages({ zozuda_juge: { valeur: stocke }, zozuda_juge_sonder: sonde });
    await expect.poll(() => argsDe(p, "zozuda_juge_sonder")).toEqual([{ endpoint: "http://127.0.0.1:1234/v1" }]);
    const modele = champ(p, "Nom de l’assistant");
    if (vivant) {
      await expect.poll(() => p.page.locator(".sonde.ok").textContent()).toBe("Connexion réussie — 2 modèles disponibles");
      await expect.poll(() => p.page.locator(".pied .principal").textContent()).toBe("Enregistré");
      expect(await argsDe(p, "zozuda_juge_brouillon")).toEqual([{ juge: { ...stocke, modele: "mistral-small", modeles_decouverts: ["mistral-small", "qwen3-8b"] } }]);
      expect(await modele.inputValue()).toBe("mistral-small");
      expect(await modele.locator("option").allTextContents()).toEqual(["mistral-small", "qwen3-8b"]);
    } else {
      await p.page.waitForTimeout(50);
      expect(await p.page.locator(".sonde").count()).toBe(0);
      expect(await p.noms()).not.toContain("zozuda_juge_brouillon");
      expect(await modele.locator("option").allTextContents()).toEqual(["— choisissez un modèle —", "ancien-modele"]);
      expect(await p.page.locator(".pied .principal").textContent()).toBe("Enregistrer");
    }
  });

  const sortes: [string, string, boolean][] = [
    ["http://192.168.1.20:12345/v1", "lmstudio", true],
    ["http://localhost:11434/v1", "ollama", false],
    ["http://serveur-ia.lan:8080/v1", "autre", true],
  ];
  it.each(sortes)("l'adresse %s donne %s", async (adresse, sorte, avis) => {
    const p = await ouvrirReglages({});
    await champ(p, "URL du serveur").fill(adresse);
    expect(await champ(p, "Logiciel").inputValue()).toBe(sorte);
    expect(await p.page.getByText(AVIS_HORS_POSTE).count()).toBe(avis ? 1 : 0);
    await expect.poll(async () => (await argsDe(p, "zozuda_juge_brouillon")).at(-1)).toEqual({ juge: juge({ endpoint: adresse, logiciel: sorte }) });
  });

  it("« Autre adresse » garde l'adresse, « Ollama » pose la sienne ; la détection se lit", async () => {
    const p = await ouvrirReglages({ zozuda_juge_autodetect: { valeur: { lmstudio: false, ollama: true } } });
    await expect.poll(() => champ(p, "Logiciel").locator("option").allTextContents()).toEqual(["LM Studio", "Ollama (détecté)", "Autre adresse"]);
    await champ(p, "Logiciel").selectOption("autre");
    expect(await champ(p, "URL du serveur").inputValue()).toBe("http://127.0.0.1:1234/v1");
    await champ(p, "Logiciel").selectOption("ollama");
    expect(await champ(p, "URL du serveur").inputValue()).toBe("http://127.0.0.1:11434/v1");
  });

  it("une adresse tapée touche par touche garde son texte et son erreur", async () => {
    const refus: Reponse = {
      erreur:
        "error: l'adresse de l'assistant doit commencer par http:// (pas https). Un autre ordinateur du réseau, un tunnel SSH ou WireGuard : c'est possible, et c'est vous qui en êtes responsable.",
    };
    const p = await ouvrirReglages({ zozuda_juge_brouillon: [refus, refus, refus, refus, refus, refus, { echo: "juge" }] });
    const url = champ(p, "URL du serveur");
    await url.selectText();
    await url.pressSequentially("http://localhost:11434/v1");
    await expect.poll(async () => (await argsDe(p, "zozuda_juge_brouillon")).length).toBe(25);
    expect(await url.inputValue()).toBe("http://localhost:11434/v1");
    expect(await champ(p, "Logiciel").inputValue()).toBe("ollama");
    expect(await ligneErreur(p).textContent()).toMatch(/^l'adresse de l'assistant doit commencer par http:\/\//);
  });

  // Un brouillon refusé n'est pas enregistré : fermer le panneau ne tait pas
  // le refus, il se lit sur l'écran suivant ; le geste d'après l'efface.
  const SCHEMA = "l'adresse de l'assistant doit commencer par http:// (pas https).";
  const fermetures: { nom: string; fermer: (p: PageEssai) => Promise<unknown>; titre: string }[] = [
    { nom: "« Retour »", fermer: (p) => bouton(p, "Retour").click(), titre: "D’abord" },
    { nom: "le mode d’emploi", fermer: (p) => bouton(p, "Mode d’emploi").click(), titre: "Mode d’emploi" },
    { nom: "le menu « Restituer »", fermer: (p) => p.emettre("zozuda-aller-ramener"), titre: "Restituer les vrais noms" },
  ];
  it.each(fermetures)("un refus des réglages survit à la fermeture par $nom, une fois", async ({ fermer, titre: attendu }) => {
    const p = await ouvrirReglages({ zozuda_juge_brouillon: { erreur: `error: ${SCHEMA}` } });
    await champ(p, "URL du serveur").fill("https://127.0.0.1:1234/v1");
    await expect.poll(() => ligneErreur(p).textContent()).toBe(SCHEMA);
    await fermer(p);
    await expect.poll(() => titre(p)).toContain(attendu);
    expect(await ligneErreur(p).textContent()).toBe(SCHEMA);
    await p.emettre("zozuda-ouvrir-reglages");
    await expect.poll(() => titre(p)).toBe("Réglages");
    expect(await ligneErreur(p).count()).toBe(0);
  });

  it("« Enregistrer » reste désactivé tant que le modèle est blanc ; puis les valeurs avancées partent", async () => {
    const p = await ouvrirReglages({});
    const enregistrer = p.page.locator(".pied .principal");
    expect(await enregistrer.isDisabled()).toBe(true);
    await champ(p, "Nom de l’assistant").fill("   ");
    expect(await enregistrer.isDisabled()).toBe(true);
    await champ(p, "Nom de l’assistant").fill("mistral-small");
    await p.page.getByText("Réglages avancés de l’assistant").click();
    await champ(p, "Volume de réponse (facultatif)").fill("8192");
    await champ(p, "Effort de raisonnement").selectOption("high");
    await champ(p, "Appels en même temps (facultatif)").fill("pas un nombre");
    await capture(p, "reglages");
    await enregistrer.click();
    await expect.poll(() => enregistrer.textContent()).toBe("Enregistré");
    expect(await argsDe(p, "zozuda_juge_enregistrer")).toEqual([
      { juge: juge({ modele: "mistral-small", max_jetons: 8192, effort: "high", paralleles: null }) },
    ]);
  });
});

describe("accessibilité des étapes 4, 5 et des réglages", () => {
  const hotes = lot({ ecrits: [ecrit(1)], restants: 1, hotes: [hote("etude-martin.fr")] });
  const doutes = lot({ residus: [residu(0, "Lefèvre"), residu(1, "Vous", { code: "P1+P2", raison_non_arbitrable: "jeton trop court" })] });
  const fini = lot({ ecrits: [ecrit(1), { ...ecrit(2), destination: `${COPIES}/2.md` }], hors_langue: ["a.docx", "b.pdf"], termine: true });
  const ecrans: [string, Scenario, (p: PageEssai) => Promise<void>][] = [
    ["étape 4, clé à donner", attestee(false), async () => {}],
    ["étape 4, sites", attestee(true, { zozuda_traiter: { valeur: hotes } }), async (p) => bouton(p, "Créer les copies").click()],
    ["étape 4, doutes", attestee(true, { zozuda_traiter: { valeur: doutes } }), async (p) => {
      await bouton(p, "Créer les copies").click();
      await p.page.getByLabel("Qu’est-ce que c’est ?").selectOption("fuite-assumee");
    }],
    ["étape 4, fini", attestee(true, { zozuda_traiter: { valeur: fini } }), async (p) => bouton(p, "Créer les copies").click()],
    ["étape 5, rendu", attestee(true, { zozuda_rendre: { valeur: { fichiers: [{ source: `${COPIES}/1.docx`, destination: `${COPIES}/Acte.docx`, rendues: 1 }], ignores: ["x.png"], rendues: 1, non_rendus: [{ fichier: `${COPIES}/2.pdf`, raison: "copie illisible" }], avis: ["« paires.chiffree » était abîmé ; il est refait."] } } }), async (p) => {
      await p.emettre("zozuda-aller-ramener");
      await p.page.getByLabel("Clé de restitution").fill("clé");
      await bouton(p, "Restituer les vrais noms").click();
      await p.page.locator(".carte.succes").waitFor();
    }],
    ["réglages, avancés ouverts", { reponses: { zozuda_juge_sonder: { valeur: { joignable: true, modeles: ["mistral-small"], message: "Connexion réussie — 1 modèle disponible" } } } }, async (p) => {
      await p.emettre("zozuda-ouvrir-reglages");
      await champ(p, "URL du serveur").fill("http://192.168.1.20:1234/v1");
      await bouton(p, "Tester la connexion").click();
      await p.page.locator(".sonde.ok").waitFor();
      await p.page.getByText("Réglages avancés de l’assistant").click();
    }],
  ];
  const combinaisons = ecrans.flatMap(([nom, s, f]) => (["light", "dark"] as const).map((c) => [nom, c, s, f] as const));
  it.each(combinaisons)("%s (%s) : axe-core ne trouve rien, Tab atteint chaque contrôle", async (nom, couleurs, scenario, preparer) => {
    const p = await demarrer(scenario);
    await p.page.emulateMedia({ colorScheme: couleurs });
    await preparer(p);
    await p.page.waitForTimeout(30);
    await capture(p, `${nom.normalize("NFD").replace(/[^a-z0-9]+/gi, "-")}-${couleurs === "light" ? "clair" : "sombre"}`);
    expect(await violationsAxe(p.page)).toEqual([]);
    const { attendus, atteints } = await parcoursTab(p.page);
    expect(atteints).toEqual(attendus);
  });
});
