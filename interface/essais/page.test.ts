// Scénarios de la page construite, contre la coquille factice, dans Chromium.
import { describe, expect, it } from "vitest";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bancDeScenarios, parcoursTab, violationsAxe, type PageEssai } from "./soutien";
import type { Scenario } from "../src/pont-factice";
import type { VueRelecture } from "../src/types";

const TEXTE_FAUX_NOMS =
  "Les faux noms ne sont pas encore confirmés. Si vous fermez, cette liste disparaît. Les dossiers déjà sortis restent.";

function vue(attestee: boolean): VueRelecture {
  return {
    dossier: "dossier-local",
    entrees: [
      { code: "P1", categorie: "personne", genre: "feminin", formes: ["Mme Geneviève Lefèvre", "G. Lefèvre"], substitut: "Hélène Marchal" },
      { code: "O1", categorie: "organisation", genre: "inconnu", formes: ["Cabinet Rousseau & Associés"], substitut: "Groupe Valmont" },
    ],
    alertes_proches: [],
    conflits: [],
    attestee,
    chemin_source: "/home/claire/Dossiers/Succession Lefèvre",
    phrase_prete: attestee,
    indice: null,
    chemin_copies: attestee ? "/home/claire/Dossiers/Succession Lefèvre/Succession Lefèvre_fichiers_zozuda" : null,
  };
}

const avecChemin: Scenario = {
  reponses: {
    zozuda_etat: {
      valeur: { ecran: "corpus", attestee: false, chemin_source: "/home/claire/Dossiers/Bail commercial", phrase_prete: false, indice: null, chemin_copies: null },
    },
  },
};
const tablePreparee: Scenario = { reponses: { zozuda_reprendre: { valeur: vue(false) } } };
const tableAttestee: Scenario = { reponses: { zozuda_reprendre: { valeur: vue(true) } } };

const banc = bancDeScenarios();
const demarrer = banc.demarrer;

const dialogue = (p: PageEssai) => p.page.getByRole("dialog");
const ligneErreur = (p: PageEssai) => p.page.locator(".pied [role=alert]");
// Les mises à jour parlent en haut de la page, sous le menu qui les demande.
const avisMaj = (p: PageEssai) => p.page.locator(".avis-maj");

describe("démarrage", () => {
  it("sans table : étape 1, en-tête depuis chemin_source, zozuda_etat après zozuda_reprendre", async () => {
    const p = await demarrer(avecChemin);
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Bail commercial");
    await expect.poll(() => p.page.locator(".chemin-courant").getAttribute("title")).toBe("/home/claire/Dossiers/Bail commercial");
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("D’abord : quel dossier voulez-vous protéger ?");
    expect(await p.page.locator("[aria-current=step]").textContent()).toContain("Dossier");
    const noms = await p.noms();
    expect(noms.slice(0, 3).sort()).toEqual(["zozuda_juge", "zozuda_notice", "zozuda_reprendre"]);
    expect(noms.indexOf("zozuda_etat")).toBeGreaterThan(noms.indexOf("zozuda_reprendre"));
    await expect.poll(() => p.cherchee()).toBe(true);
    expect((await p.appels()).find((a) => a.nom === "zozuda_source_a_une_table")?.args).toEqual({ chemin: "/home/claire/Dossiers/Bail commercial" });
    await p.page.screenshot({ path: join(process.env.CAPTURES ?? tmpdir(), "capture-etape1.png"), fullPage: true });
  });

  it("tant que la reprise ne répond pas : le texte d'attente, sans barre d'étapes ; zozuda_etat seulement après", async () => {
    const p = await banc.ouvrir({ reponses: { zozuda_reprendre: { differee: true } } });
    await p.page.getByText("Recherche d’une liste déjà enregistrée…").waitFor();
    expect(await p.page.getByRole("navigation", { name: "Temps du processus" }).count()).toBe(0);
    expect(await p.noms()).not.toContain("zozuda_etat");
    expect(await p.repondre("zozuda_reprendre", { valeur: vue(true) })).toBe(true);
    await p.page.getByRole("navigation", { name: "Temps du processus" }).waitFor();
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Créer les copies");
    expect(await p.noms()).toContain("zozuda_etat");
  });

  it("le bandeau court montre le nom seul, le chemin entier en info-bulle", async () => {
    const p = await demarrer(avecChemin, { "calvendre-pseudo-chemin-bandeau": "court" });
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("En cours — Bail commercial");
  });

  it("une table préparée ouvre l'étape 3, et fermer la fenêtre pose la question « faux-noms »", async () => {
    const p = await demarrer({ reponses: { ...tablePreparee.reponses, "plugin:dialog|message": { valeur: false } } });
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Ces faux noms vous conviennent-ils ?");
    await p.demanderFermeture();
    await expect.poll(async () => (await p.appels()).filter((a) => a.nom === "plugin:dialog|message").length).toBe(1);
    const question = (await p.appels()).find((a) => a.nom === "plugin:dialog|message")!;
    expect(question.args).toMatchObject({ message: TEXTE_FAUX_NOMS, title: "Calvendre Viruzi", kind: "warning" });
    expect((await p.etatFenetre()).fenetreFermee).toBe(false);
  });

  it("une table attestée ouvre l'étape 4", async () => {
    const p = await demarrer(tableAttestee);
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Créer les copies");
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Succession Lefèvre");
  });

  it("la progression fusionne les rapports, mesure et libelle la barre", async () => {
    const p = await demarrer({ reponses: { ...tableAttestee.reponses, zozuda_traiter: { differee: true } } });
    await p.page.getByRole("button", { name: "Créer les copies" }).click();
    const barre = p.page.locator(".avancement");
    await barre.waitFor();
    expect(await barre.locator(".piste").getAttribute("class")).toBe("piste indeterminee");
    await p.emettre("zozuda-avancement", { fichier: 2, fichiers: 4 });
    await p.emettre("zozuda-avancement", { etape: "substituer", rang: 1, sur: 3 });
    await p.emettre("zozuda-avancement", { fait: 5, total: 10, apercu: "2 occurrence(s)" });
    await expect.poll(() => barre.locator(".avancement-libelle").textContent()).toBe("Fichier 2 / 4 · Remplacement des noms · 5 / 10 · 2 passage(s)");
    expect(await barre.locator(".remplissage").getAttribute("style")).toBe("width: 37.5%;");
  });

  it("une erreur de reprise va à la ligne d'erreur sans son préfixe, et le départ continue", async () => {
    const p = await demarrer({ reponses: { zozuda_reprendre: { erreur: "error:   session_lien.json illisible" } } });
    expect(await ligneErreur(p).textContent()).toBe("session_lien.json illisible");
    expect(await p.noms()).toContain("zozuda_etat");
  });

  it("un échec d'espèce « hors-langue » de trois paragraphes devient une carte, rien au pied", async () => {
    const p = await demarrer({
      reponses: { zozuda_notice: { erreur: "Ce document n’est pas en français.\n\nLangue : anglais.\n\nRetirez-le.", genre: "hors-langue" } },
    });
    const carte = p.page.locator(".hors-langue");
    expect(await carte.getByRole("heading").textContent()).toBe("Pas en français");
    expect(await carte.locator("p").allTextContents()).toEqual(["Ce document n’est pas en français.", "Langue : anglais.", "Retirez-le."]);
    expect(await ligneErreur(p).count()).toBe(0);
  });
});

describe("chaque échec dit ce qu'il est", () => {
  const cas: { nom: string; reponse: { erreur: string; genre?: string }; ligne: string | null; carte: boolean }[] = [
    { nom: "un fichier nommé « pas en français »", reponse: { erreur: "« Notes pas en français.docx » n’est pas lisible.", genre: "fichier-refuse" }, ligne: "« Notes pas en français.docx » n’est pas lisible.", carte: false },
    { nom: "un document hors langue", reponse: { erreur: "« Lease.docx » n’est pas en français.", genre: "hors-langue" }, ligne: null, carte: true },
    { nom: "deux lignes", reponse: { erreur: "la copie ne s’écrit pas.\nLe disque est plein.", genre: "autre" }, ligne: "la copie ne s’écrit pas.\nLe disque est plein.", carte: false },
    { nom: "un message vide", reponse: { erreur: "", genre: "autre" }, ligne: "L’opération a échoué sans dire pourquoi. Réessayez\u202f; si cela recommence, fermez puis rouvrez l’app.", carte: false },
    { nom: "le modèle indisponible", reponse: { erreur: "le modèle is not available.", genre: "assistant-injoignable" }, ligne: "le modèle is not available.", carte: false },
    { nom: "l'annulation du pont", reponse: { erreur: "la commande n'a pas répondu." }, ligne: null, carte: false },
  ];
  it.each(cas)("$nom", async (c) => {
    const p = await demarrer({ reponses: { zozuda_notice: c.reponse } });
    await p.page.waitForTimeout(100);
    expect(await p.page.locator(".hors-langue").count()).toBe(c.carte ? 1 : 0);
    if (c.ligne === null) {
      expect(await ligneErreur(p).count()).toBe(0);
      return;
    }
    expect(await ligneErreur(p).textContent()).toBe(c.ligne);
    // Deux lignes se montrent sur deux lignes.
    if (c.ligne.includes("\n")) {
      expect(await ligneErreur(p).innerText()).toBe(c.ligne);
      const hauteur = (await ligneErreur(p).boundingBox())!.height;
      await p.page.evaluate(() => (document.querySelector(".ligne-erreur")!.textContent = "une ligne"));
      expect((await ligneErreur(p).boundingBox())!.height).toBeGreaterThan(0);
      expect(hauteur).toBeGreaterThan((await ligneErreur(p).boundingBox())!.height);
    }
  });
});

describe("nouveau traitement et fermeture du dossier", () => {
  it("sans travail : remise à zéro sans question ni commande", async () => {
    const p = await demarrer();
    const avant = (await p.noms()).length;
    await p.emettre("zozuda-nouveau-traitement");
    await p.page.waitForTimeout(50);
    expect(await dialogue(p).isVisible()).toBe(false);
    expect((await p.noms()).slice(avant).filter((n) => n.startsWith("zozuda_"))).toEqual([]);
  });

  it("avec un chemin : « Nouveau traitement ? », focus sur « Garder », puis vider", async () => {
    const p = await demarrer(avecChemin);
    await p.page.getByRole("button", { name: "Nouveau traitement" }).click();
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Nouveau traitement ?");
    expect(await p.page.evaluate(() => document.activeElement?.textContent)).toBe("Garder");
    const avant = (await p.noms()).length;
    await dialogue(p).getByRole("button", { name: "Vider la liste" }).click();
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("Pas de dossier ni de fichier ouvert");
    expect((await p.noms()).slice(avant)).toEqual(["zozuda_interrompre", "zozuda_recommencer"]);
  });

  it("un échec de zozuda_recommencer laisse la page telle quelle", async () => {
    const p = await demarrer({ reponses: { ...avecChemin.reponses, zozuda_recommencer: { erreur: "impossible d'effacer la table de session : accès refusé" } } });
    await p.emettre("zozuda-nouveau-traitement");
    await dialogue(p).getByRole("button", { name: "Vider la liste" }).click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("impossible d'effacer la table de session : accès refusé");
    expect(await p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Bail commercial");
  });

  it("« Fermer le dossier » avec un chemin seul : sans question", async () => {
    const p = await demarrer(avecChemin);
    await p.emettre("zozuda-fermer-dossier");
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("Pas de dossier ni de fichier ouvert");
    expect(await dialogue(p).isVisible()).toBe(false);
    expect(await p.noms()).toContain("zozuda_recommencer");
  });

  it("« Fermer le dossier » avec une liste non enregistrée : « Fermer le dossier ? »", async () => {
    const p = await demarrer();
    await p.page.getByRole("button", { name: "Écrire la liste moi-même" }).click();
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Qui voulez-vous protéger ?");
    await p.emettre("zozuda-fermer-dossier");
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Fermer le dossier ?");
    await dialogue(p).getByRole("button", { name: "Fermer", exact: true }).click();
    await expect.poll(() => p.page.getByRole("heading", { level: 1 }).textContent()).toBe("D’abord : quel dossier voulez-vous protéger ?");
    expect(await p.noms()).toContain("zozuda_recommencer");
  });

  it("« Fermer le dossier » avec une table non confirmée : la question native", async () => {
    const p = await demarrer({ reponses: { ...tablePreparee.reponses, "plugin:dialog|message": { valeur: true } } });
    await p.emettre("zozuda-fermer-dossier");
    await expect.poll(() => p.page.getByRole("heading", { level: 1 }).textContent()).toBe("D’abord : quel dossier voulez-vous protéger ?");
    const noms = await p.noms();
    expect(noms.slice(noms.indexOf("plugin:dialog|message"))).toEqual(["plugin:dialog|message", "zozuda_interrompre", "zozuda_recommencer"]);
    expect(await dialogue(p).isVisible()).toBe(false);
  });

  it("modifier une liste attestée : l'étape 2, le chemin gardé, source et dossier des copies renoués", async () => {
    const doute = {
      index: 0, code: "P1", type_constat: "forme complète", surface: "Lefèvre", contexte: "Mme Lefèvre a signé.", empreinte_contexte: "e",
      variante: null, raison_non_arbitrable: null, especes: [{ mot: "bruit", promesse: "coïncidence de lettres, ICI seulement" }],
    };
    const lot = { ecrits: [], ignores: [], hors_langue: [], en_cours: null, restants: 0, residus: [doute], hotes: [], message: null, termine: false };
    const p = await demarrer({ reponses: { ...tableAttestee.reponses, zozuda_traiter: { valeur: lot } } });
    await p.page.getByRole("button", { name: "Créer les copies" }).click();
    await p.page.getByRole("button", { name: "Modifier la liste" }).click();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Modifier la liste ?");
    const avant = (await p.noms()).length;
    await dialogue(p).getByRole("button", { name: "Modifier la liste" }).click();
    await expect.poll(() => p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Qui voulez-vous protéger ?");
    expect(await p.page.locator(".carte-identite legend").allTextContents()).toEqual(["Personne 1", "Organisation 2"]);
    const noms = (await p.noms()).slice(avant);
    expect(noms.filter((n) => n.startsWith("zozuda_"))).toEqual(["zozuda_interrompre", "zozuda_recommencer", "zozuda_poser_source", "zozuda_lier_paquet_du_dossier", "zozuda_source_a_une_table"].filter((n) => noms.includes(n)));
    expect(noms.indexOf("zozuda_lier_paquet_du_dossier")).toBeGreaterThan(noms.indexOf("zozuda_poser_source"));
    expect(await p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Succession Lefèvre");
  });
});

describe("garde de fermeture de la fenêtre", () => {
  it("« Oui » ferme sans seconde question", async () => {
    const p = await demarrer({ reponses: { ...tablePreparee.reponses, "plugin:dialog|message": { valeur: true } } });
    await p.demanderFermeture();
    await expect.poll(async () => (await p.etatFenetre()).fenetreFermee).toBe(true);
    const noms = await p.noms();
    expect(noms.filter((n) => n === "plugin:dialog|message")).toHaveLength(1);
    expect(noms.filter((n) => n.startsWith("plugin:window|"))).toEqual(["plugin:window|close", "plugin:window|destroy"]);
  });

  it("rien en jeu : la fenêtre se ferme tout de suite", async () => {
    const p = await demarrer(avecChemin);
    await p.demanderFermeture();
    await expect.poll(async () => (await p.etatFenetre()).fenetreFermee).toBe(true);
    expect(await p.noms()).not.toContain("plugin:dialog|message");
  });

  it("une liste en cours d'écriture pose la question « brouillon »", async () => {
    const p = await demarrer();
    await p.page.getByRole("button", { name: "Écrire la liste moi-même" }).click();
    await p.demanderFermeture();
    await expect.poll(async () => (await p.appels()).find((a) => a.nom === "plugin:dialog|message")?.args.message).toBe(
      "Une liste est en cours d’écriture, pas encore validée. Si vous fermez, elle disparaît. Les dossiers déjà sortis restent.",
    );
  });
});

describe("mises à jour", () => {
  it("aucune depuis le menu : « Vous avez déjà la dernière version. »", async () => {
    const p = await demarrer();
    await p.emettre("zozuda-verifier-maj");
    await expect.poll(() => avisMaj(p).textContent()).toBe("Vous avez déjà la dernière version.");
  });

  it("aucune, en silence au départ : rien n'est montré", async () => {
    const p = await demarrer();
    await expect.poll(() => p.cherchee()).toBe(true);
    await p.page.waitForTimeout(50);
    expect(await avisMaj(p).count()).toBe(0);
  });

  it("un échec de recherche depuis le menu, sans son préfixe", async () => {
    const p = await demarrer({ reponses: { "plugin:updater|check": [{ valeur: null }, { erreur: "error: les mises à jour ne sont pas configurées dans cette version." }] } });
    await expect.poll(() => p.cherchee()).toBe(true);
    await p.emettre("zozuda-verifier-maj");
    await expect.poll(() => avisMaj(p).textContent()).toBe(
      "La recherche de mise à jour a échoué. les mises à jour ne sont pas configurées dans cette version.",
    );
  });

  it("installé par le système : le départ ne dit rien, le menu dit d'où viennent les mises à jour", async () => {
    const PAR_LE_SYSTEME =
      "Calvendre Viruzi est installé pour tout le système : ses mises à jour arrivent par le gestionnaire de paquets (Logiciels, apt…), pas par l’app. Rien n’a été cherché.";
    const refus = { erreur: PAR_LE_SYSTEME, genre: "maj-systeme" };
    const p = await demarrer({ reponses: { "plugin:updater|check": [refus, refus] } });
    await expect.poll(() => p.cherchee()).toBe(true);
    await p.page.waitForTimeout(50);
    expect(await avisMaj(p).count()).toBe(0);
    await p.emettre("zozuda-verifier-maj");
    await expect.poll(() => avisMaj(p).textContent()).toBe(PAR_LE_SYSTEME);
    expect(await dialogue(p).count()).toBe(0);
  });

  it("offerte au départ : installer, puis redémarrer", async () => {
    const p = await demarrer({ reponses: { "plugin:updater|check": { valeur: { version: "0.2.0", notes: "" } } } });
    await dialogue(p).waitFor();
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Une version 0.2.0 est disponible.");
    expect(await dialogue(p).locator("p").textContent()).toBe("L’installer maintenant ? L’app redémarrera une fois le téléchargement fini.");
    expect(await p.page.evaluate(() => document.activeElement?.textContent)).toBe("Plus tard");
    await dialogue(p).getByRole("button", { name: "Installer" }).click();
    await expect.poll(async () => (await p.etatFenetre()).redemarre).toBe(true);
    expect(await avisMaj(p).textContent()).toBe("Installation… l’app va redémarrer.");
    const noms = await p.noms();
    expect(noms.slice(-2)).toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
  });

  it("« Plus tard » n'installe rien", async () => {
    const p = await demarrer({ reponses: { "plugin:updater|check": { valeur: { version: "0.2.0" } } } });
    await dialogue(p).getByRole("button", { name: "Plus tard" }).click();
    await p.page.waitForTimeout(50);
    expect(await p.noms()).not.toContain("plugin:updater|download_and_install");
  });

  it("un échec de téléchargement coupé à 200 caractères", async () => {
    const long = "é".repeat(150) + "x".repeat(150);
    const p = await demarrer({
      reponses: {
        "plugin:updater|check": { valeur: { version: "0.2.0" } },
        "plugin:updater|download_and_install": { erreur: `error: ${long}` },
      },
    });
    await dialogue(p).getByRole("button", { name: "Installer" }).click();
    await expect.poll(() => avisMaj(p).textContent()).toBe(`Le téléchargement a échoué. ${"é".repeat(150)}${"x".repeat(50)}`);
    expect(await p.noms()).not.toContain("plugin:process|restart");
  });

  it("la garde avant le redémarrage : « Non » arrête tout", async () => {
    const p = await demarrer({
      reponses: { ...tablePreparee.reponses, "plugin:updater|check": { valeur: { version: "0.2.0" } }, "plugin:dialog|message": { valeur: false } },
    });
    await dialogue(p).getByRole("button", { name: "Installer" }).click();
    await expect.poll(async () => (await p.noms()).includes("plugin:dialog|message")).toBe(true);
    await p.page.waitForTimeout(50);
    expect(await p.noms()).not.toContain("plugin:updater|download_and_install");
  });

  it("la garde avant le redémarrage : « Oui » installe puis redémarre", async () => {
    const p = await demarrer({
      reponses: { ...tablePreparee.reponses, "plugin:updater|check": { valeur: { version: "0.2.0" } }, "plugin:dialog|message": { valeur: true } },
    });
    await dialogue(p).getByRole("button", { name: "Installer" }).click();
    await expect.poll(async () => (await p.etatFenetre()).redemarre).toBe(true);
    const noms = await p.noms();
    expect(noms.slice(noms.indexOf("plugin:dialog|message"))).toEqual(["plugin:dialog|message", "plugin:updater|download_and_install", "plugin:process|restart"]);
  });
});

describe("menu, verrous et confirmation", () => {
  it("un événement de menu vers une étape verrouillée ne fait rien", async () => {
    const p = await demarrer();
    await p.emettre("zozuda-aller-relecture");
    await p.page.waitForTimeout(50);
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("D’abord : quel dossier voulez-vous protéger ?");
    expect(await p.page.locator(".explication-verrou").count()).toBe(0);
    // Marquée désactivée pour les aides techniques, l'étape reste cliquable.
    await p.page.getByRole("button", { name: /Faux noms/ }).click({ force: true });
    expect(await p.page.locator(".explication-verrou").textContent()).toBe("D’abord : validez la liste (étape 2).");
  });

  it("les événements de menu ouvrent le guide, les réglages et reviennent", async () => {
    const p = await demarrer(tableAttestee);
    await p.emettre("zozuda-ouvrir-aide");
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Mode d’emploi");
    expect(await p.page.getByRole("navigation", { name: "Temps du processus" }).count()).toBe(0);
    await p.emettre("zozuda-ouvrir-reglages");
    await p.page.getByRole("button", { name: "Retour" }).click();
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Créer les copies");
  });

  it("ouvrir depuis le menu : le sélecteur natif, le chemin posé et retenu", async () => {
    const p = await demarrer({ reponses: { "plugin:dialog|open": { valeur: "/home/claire/Dossiers/Prud’hommes 2025" } } });
    await p.emettre("zozuda-ouvrir-dossier");
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Prud’hommes 2025");
    const appels = await p.appels();
    expect(appels.find((a) => a.nom === "plugin:dialog|open")?.args).toEqual({ directory: true, multiple: false });
    expect(appels.find((a) => a.nom === "zozuda_poser_source")?.args).toEqual({ chemin: "/home/claire/Dossiers/Prud’hommes 2025" });
    expect(await p.page.evaluate(() => localStorage.getItem("calvendre-pseudo-recents"))).toBe('["/home/claire/Dossiers/Prud’hommes 2025"]');
  });

  it("ajouter un fichier sans dossier sorti : le message, sans sélecteur", async () => {
    const p = await demarrer({ reponses: { "plugin:dialog|open": { erreur: "error: sélecteur indisponible" } } });
    await p.emettre("zozuda-ajouter-fichier");
    await expect.poll(() => ligneErreur(p).textContent()).toBe(
      "Ouvrez d’abord un dossier déjà sorti (clé de restitution), ou terminez la confirmation des faux noms.",
    );
    expect(await p.noms()).not.toContain("plugin:dialog|open");
    await p.emettre("zozuda-ouvrir-fichier");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("sélecteur indisponible");
  });

  it("restituer depuis le menu : l'étape 5 sur le dossier des copies, « Retour » vers la dernière étape", async () => {
    const p = await demarrer(tableAttestee);
    await p.emettre("zozuda-restituer-dossier");
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Restituer les vrais noms");
    await expect.poll(() => p.page.locator(".ecran .chemin").getAttribute("title")).toBe(vue(true).chemin_copies);
    await p.page.getByRole("button", { name: "Retour" }).click();
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Créer les copies");
  });

  it("la liste reste montée, cachée et inerte, pendant une visite du guide", async () => {
    const p = await demarrer();
    await p.page.getByRole("button", { name: "Écrire la liste moi-même" }).click();
    await p.page.locator("#titre-liste").evaluate((h) => h.setAttribute("data-marque", "même instance"));
    await p.page.getByRole("button", { name: "Mode d’emploi" }).click();
    expect(await p.page.locator("div[hidden][inert] #titre-liste").getAttribute("data-marque")).toBe("même instance");
    await p.page.getByRole("button", { name: "Retour" }).click();
    expect(await p.page.getByRole("heading", { level: 1, name: "Qui voulez-vous protéger ?" }).getAttribute("data-marque")).toBe("même instance");
  });

  it("le rapport de menu suit l'écran", async () => {
    const p = await demarrer({ reponses: { ...avecChemin.reponses, zozuda_juge: { valeur: { endpoint: "http://127.0.0.1:1234/v1", modele: "mistral-small", logiciel: "lmstudio", max_jetons: null, effort: null, paralleles: null, modeles_decouverts: [] } } } });
    await expect.poll(async () => (await p.appels()).filter((a) => a.nom === "zozuda_menu_etat").at(-1)?.args).toMatchObject({ chercher: true, ecrireListe: true, fermer: true });
    await p.page.getByRole("button", { name: "Écrire la liste moi-même" }).click();
    await expect.poll(async () => (await p.appels()).filter((a) => a.nom === "zozuda_menu_etat").at(-1)?.args).toMatchObject({ chercher: false, valider: true, liste: true });
  });

  it("une seconde confirmation répond non à la première ; Échap garde", async () => {
    const p = await demarrer();
    await p.page.getByRole("button", { name: "Écrire la liste moi-même" }).click();
    await p.emettre("zozuda-nouveau-traitement");
    expect(await dialogue(p).getByRole("heading").textContent()).toBe("Nouveau traitement ?");
    await p.emettre("zozuda-fermer-dossier");
    await expect.poll(() => dialogue(p).getByRole("heading").textContent()).toBe("Fermer le dossier ?");
    expect(await p.page.evaluate(() => document.activeElement?.textContent)).toBe("Garder");
    await p.page.keyboard.press("Tab");
    expect(await p.page.evaluate(() => document.activeElement?.textContent)).toBe("Fermer");
    await p.page.keyboard.press("Tab");
    expect(await p.page.evaluate(() => document.activeElement?.textContent)).toBe("Garder");
    await p.page.keyboard.press("Escape");
    await expect.poll(() => dialogue(p).isVisible()).toBe(false);
    expect(await p.noms()).not.toContain("zozuda_recommencer");
    expect(await p.page.getByRole("heading", { level: 1 }).textContent()).toBe("Qui voulez-vous protéger ?");
  });
});

describe("accessibilité", () => {
  const ecransAxe: [string, Scenario, (p: PageEssai) => Promise<void>][] = [
    ["étape 1", avecChemin, async () => {}],
    ["guide", {}, async (p) => p.emettre("zozuda-ouvrir-aide")],
    ["réglages", {}, async (p) => p.emettre("zozuda-ouvrir-reglages")],
    ["dialogue de confirmation", avecChemin, async (p) => { await p.emettre("zozuda-nouveau-traitement"); await dialogue(p).waitFor(); }],
    ["étape 3 avec la notice", tablePreparee, async (p) => { await p.page.locator(".notice summary").click(); }],
    ["étape 4 en sombre", tableAttestee, async (p) => { await p.page.emulateMedia({ colorScheme: "dark" }); }],
    ["guide en sombre", {}, async (p) => { await p.page.emulateMedia({ colorScheme: "dark" }); await p.emettre("zozuda-ouvrir-aide"); }],
  ];
  it.each(ecransAxe)("axe-core ne trouve rien : %s", async (_nom, scenario, preparer) => {
    const p = await demarrer(scenario);
    await preparer(p);
    expect(await violationsAxe(p.page)).toEqual([]);
  });

  it("la touche Tab atteint chaque contrôle actif", async () => {
    for (const preparer of [async (_p: PageEssai) => {}, async (p: PageEssai) => p.emettre("zozuda-ouvrir-reglages")]) {
      const p = await demarrer(avecChemin);
      await preparer(p);
      const { attendus, atteints } = await parcoursTab(p.page);
      expect(atteints).toEqual(attendus);
      await banc.fermerCourante();
    }
  });
});
