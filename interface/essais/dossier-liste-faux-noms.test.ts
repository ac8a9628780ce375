// Scénarios des étapes 1 à 3 (dossier, liste, faux noms) contre la coquille factice.
import { describe, expect, it } from "vitest";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { bancDeScenarios, parcoursTab, violationsAxe, type PageEssai } from "./soutien";
import type { Scenario } from "../src/pont-factice";
import { jugeEssai } from "../src/gabarits-essai";
import type { JugeLocal, VueInventaire, VueRelecture } from "../src/types";

const banc = bancDeScenarios();

const DOSSIER = "/home/claire/Dossiers/Succession Lefèvre";
const AVIS_HORS_POSTE =
  "Cet assistant n’est pas sur cet ordinateur. Les vrais noms iront sur le réseau que vous avez ouvert (LAN, tunnel SSH ou WireGuard). C’est vous qui en êtes responsable — l’app ne bloque pas.";
const DEJA_DES_COPIES = "Ce dossier a déjà des copies. Ouvrez-les avec la clé de restitution, ou choisissez un autre dossier.";
const LISTE_DEJA_LA = "une liste est déjà dans l’app. Reprenez-la, ou Nouveau traitement pour une liste neuve. Les dossiers déjà sortis restent.";

const juge = jugeEssai;

const inventaire = (extra: Partial<VueInventaire> = {}): VueInventaire => ({
  fichiers: 3,
  ignores: 0,
  hors_langue: ["lease-agreement.docx"],
  groupes: 6,
  identites: 3,
  ambigues: 1,
  basculees: 0,
  mots_communs: 2,
  ecartees_moisson: 1,
  echecs_appel: 0,
  coupes_budget: 0,
  table_vide: false,
  rapport: "3 fichiers lus, 6 groupes, 3 identités retenues.",
  entrees: [
    { code: "P1", categorie: "personne", genre: "feminin", formes: ["Mme Geneviève Lefèvre", "G. Lefèvre", "Lefèvre"], formes_douteuses: ["Lefèvre"] },
    { code: "P2", categorie: "personne", genre: "masculin", formes: ["Lefèvre", "Paul Lefèvre"], formes_douteuses: [] },
    { code: "O1", categorie: "organisation", genre: "inconnu", formes: ["Cabinet Rousseau & Associés"], formes_douteuses: [] },
  ],
  a_verifier: [
    {
      formes: ["Rousseau"],
      occurrences: 4,
      pourquoi: "Nom de famille ou nom de rue ?",
      extraits: ["domiciliée 12 rue Rousseau à Lyon", "Me Rousseau a reçu l’acte"],
    },
  ],
  ...extra,
});

const vue = (attestee: boolean, extra: Partial<VueRelecture> = {}): VueRelecture => ({
  dossier: "dossier-local",
  entrees: [
    { code: "P1", categorie: "personne", genre: "feminin", formes: ["Mme Geneviève Lefèvre", "G. Lefèvre"], substitut: "Hélène Marchal" },
    { code: "P2", categorie: "personne", genre: "masculin", formes: ["Paul Lefèvre"], substitut: "Paul Marchal" },
    { code: "O1", categorie: "organisation", genre: "inconnu", formes: ["Cabinet Rousseau & Associés"], substitut: attestee ? null : "Groupe Valmont" },
  ],
  alertes_proches: [],
  conflits: [],
  attestee,
  chemin_source: DOSSIER,
  phrase_prete: attestee,
  indice: null,
  chemin_copies: attestee ? `${DOSSIER}/Succession Lefèvre_fichiers_zozuda` : null,
  ...extra,
});

type Reponses = NonNullable<Scenario["reponses"]>;
const avecChemin = (reponses: Reponses = {}): Scenario => ({
  reponses: {
    zozuda_etat: { valeur: { ecran: "corpus", attestee: false, chemin_source: DOSSIER, phrase_prete: false, indice: null, chemin_copies: null } },
    zozuda_juge: { valeur: juge({}) },
    ...reponses,
  },
});

const titre = (p: PageEssai) => p.page.getByRole("heading", { level: 1 }).textContent();
const ligneErreur = (p: PageEssai) => p.page.locator(".pied [role=alert]");
const appelsDe = async (p: PageEssai, nom: string) => (await p.appels()).filter((a) => a.nom === nom);
const bouton = (p: PageEssai, nom: string) => p.page.getByRole("button", { name: nom, exact: true });
const cartes = (p: PageEssai) => p.page.locator("fieldset.carte-identite");
const MODE_DETAILLE = { "calvendre-pseudo-mode": "detaille" };

// L'étape 2 proposée : l'inventaire répond à « Chercher les noms ».
async function versListeProposee(reponses: Reponses = {}, stockage: Record<string, string> = {}) {
  const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { valeur: inventaire() }, ...reponses }), stockage);
  await bouton(p, "Chercher les noms").click();
  await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
  return p;
}

async function versListeManuelle(reponses: Reponses = {}) {
  const p = await banc.demarrer(avecChemin(reponses));
  await bouton(p, "Écrire la liste moi-même").click();
  await p.page.getByRole("heading", { level: 1, name: "Qui voulez-vous protéger ?" }).waitFor();
  return p;
}

describe("étape 1 : dossier", () => {
  it("un chemin qui a déjà des copies : « Ouvrir ce dossier », l'indice, sans les lignes de l'assistant", async () => {
    const p = await banc.demarrer(
      avecChemin({
        zozuda_juge: { valeur: juge({ endpoint: "http://192.168.1.30:8080/v1", logiciel: "" }) },
        zozuda_source_a_une_table: { valeur: true },
        zozuda_lire_indice: { valeur: "le prénom de la tante d’Annecy" },
        zozuda_charger_paquet: { valeur: vue(true) },
      }),
    );
    const ouvrirCopies = bouton(p, "Ouvrir ce dossier");
    await ouvrirCopies.waitFor();
    await p.page.getByText("Indice : le prénom de la tante d’Annecy").waitFor();
    expect(await p.page.getByRole("status").filter({ hasText: DEJA_DES_COPIES }).count()).toBe(1);
    for (const absent of ["Chercher les noms", "Écrire la liste moi-même", "Ouvrir les réglages"]) expect(await bouton(p, absent).count()).toBe(0);
    expect(await p.page.getByText("Assistant prêt").count()).toBe(0);
    expect(await p.page.getByText(AVIS_HORS_POSTE).count()).toBe(0);
    expect((await appelsDe(p, "zozuda_lire_indice"))[0]?.args).toEqual({ chemin: DOSSIER });

    const cle = p.page.getByLabel("Clé de restitution");
    expect(await ouvrirCopies.isDisabled()).toBe(true);
    await cle.fill("   ");
    expect(await ouvrirCopies.isDisabled()).toBe(true);
    await cle.fill(" Tilleul-1987 ");
    await ouvrirCopies.click();
    await expect.poll(() => p.page.locator("[aria-current=step]").textContent()).toContain("Copies");
    expect((await appelsDe(p, "zozuda_charger_paquet"))[0]?.args).toEqual({ chemin: DOSSIER, phrase: "Tilleul-1987" });
  });

  it("une recherche différée : « Fichier 1 / 3 » puis « Fichier 2 / 3 » ; l'arrêt coupe tout, la réponse tardive ne change rien", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { differee: true } }));
    await bouton(p, "Chercher les noms").click();
    const libelle = p.page.locator(".avancement-libelle");
    expect(await libelle.textContent()).toBe("Recherche des noms…");
    expect(await bouton(p, "Recherche des noms…").isDisabled()).toBe(true);
    expect((await appelsDe(p, "zozuda_inventorier"))[0]?.args).toEqual({ chemin: DOSSIER });
    await p.emettre("zozuda-avancement", { fichier: 1, fichiers: 3 });
    await expect.poll(() => libelle.textContent()).toBe("Fichier 1 / 3");
    await p.emettre("zozuda-avancement", { fichier: 2, fichiers: 3 });
    await p.emettre("zozuda-avancement", { etape: "regroupement des écritures", rang: 2, sur: 4 });
    await p.emettre("zozuda-avancement", { fait: 7, total: 12 });
    await expect.poll(() => libelle.textContent()).toBe("Fichier 2 / 3 · regroupement des écritures · 7 / 12");

    await bouton(p, "Arrêter la recherche").click();
    expect(await p.page.locator(".avancement").count()).toBe(0);
    expect(await bouton(p, "Chercher les noms").isEnabled()).toBe(true);
    await expect.poll(async () => (await p.noms()).includes("zozuda_interrompre")).toBe(true);

    expect(await p.repondre("zozuda_inventorier", { erreur: "traitement arrêté." })).toBe(true);
    await p.page.waitForTimeout(50);
    expect(await ligneErreur(p).count()).toBe(0);

    // Une nouvelle recherche : la réponse tardive de l'ancienne ne la libère pas.
    await bouton(p, "Chercher les noms").click();
    await bouton(p, "Arrêter la recherche").click();
    await bouton(p, "Chercher les noms").click();
    expect(await p.repondre("zozuda_inventorier", { valeur: inventaire() })).toBe(true);
    await p.page.waitForTimeout(50);
    expect(await titre(p)).toBe("D’abord : quel dossier voulez-vous protéger ?");
    expect(await bouton(p, "Arrêter la recherche").count()).toBe(1);
    expect(await p.repondre("zozuda_inventorier", { valeur: inventaire() })).toBe(true);
    await p.page.getByRole("heading", { level: 1, name: "Voici ce que l’app a trouvé — à vous de décider" }).waitFor();
  });

  it("une recherche annoncée par le menu alors que le chemin a des copies : le message, aucune commande", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_source_a_une_table: { valeur: true } }));
    await bouton(p, "Ouvrir ce dossier").waitFor();
    await p.emettre("zozuda-chercher-noms");
    await expect.poll(() => ligneErreur(p).textContent()).toBe(DEJA_DES_COPIES);
    expect(await p.noms()).not.toContain("zozuda_inventorier");
  });

  const assistants: [string, Partial<JugeLocal>, Record<string, string>, string, boolean][] = [
    ["Ollama d'après le port", { logiciel: "", endpoint: "http://127.0.0.1:11434/v1" }, {}, "Assistant prêt : mistral-small-3.2 · Ollama · Modifier", false],
    [
      "une machine du réseau",
      { logiciel: "", endpoint: "http://192.168.1.30:8080/v1" },
      MODE_DETAILLE,
      "Assistant prêt : mistral-small-3.2 · Autre adresse · http://192.168.1.30:8080/v1 · Modifier",
      true,
    ],
    ["LM Studio déclaré", { logiciel: "lmstudio", endpoint: "http://localhost:1234/v1" }, {}, "Assistant prêt : mistral-small-3.2 · LM Studio · Modifier", false],
    ["une sorte inconnue", { logiciel: "vllm", endpoint: "http://[::1]:8000/v1" }, {}, "Assistant prêt : mistral-small-3.2 · assistant · Modifier", false],
  ];
  it.each(assistants)("la ligne de l'assistant : %s", async (_nom, reglages, stockage, ligne, horsPoste) => {
    const p = await banc.demarrer(avecChemin({ zozuda_juge: { valeur: juge(reglages) } }), stockage);
    await expect.poll(() => p.page.locator(".assistant-pret").textContent()).toBe(ligne);
    expect(await p.page.locator(".assistant-pret strong").textContent()).toBe("mistral-small-3.2");
    expect(await p.page.getByText(AVIS_HORS_POSTE).count()).toBe(horsPoste ? 1 : 0);
    expect(await bouton(p, "Chercher les noms").isEnabled()).toBe(true);
  });

  it("sans modèle : le groupe « Votre assistant », la recherche inactive ; « Ouvrir les réglages » mène aux réglages", async () => {
    const p = await banc.demarrer(avecChemin({ zozuda_juge: { valeur: juge({ modele: "" }) } }));
    await p.page.getByRole("heading", { name: "Votre assistant" }).waitFor();
    expect(await bouton(p, "Chercher les noms").isDisabled()).toBe(true);
    expect(await p.page.getByText("Assistant prêt").count()).toBe(0);
    await bouton(p, "Ouvrir les réglages").click();
    expect(await p.page.getByRole("navigation", { name: "Temps du processus" }).count()).toBe(0);
  });

  it("les chemins récents : le nom seul, le chemin entier dessous ; un clic pose le chemin, rechoisir le même vide la clé", async () => {
    const recents = JSON.stringify(["/home/claire/Dossiers/Prud’hommes 2025", DOSSIER]);
    const p = await banc.demarrer(avecChemin({ zozuda_source_a_une_table: { valeur: true } }), { "calvendre-pseudo-recents": recents });
    const liste = p.page.locator(".recents button");
    expect(await liste.allTextContents()).toEqual([`Prud’hommes 2025/home/claire/Dossiers/Prud’hommes 2025`, `Succession Lefèvre${DOSSIER}`]);
    expect(await liste.first().getAttribute("title")).toBe("/home/claire/Dossiers/Prud’hommes 2025");
    const cle = p.page.getByLabel("Clé de restitution");
    await cle.fill("Tilleul-1987");
    const avant = (await appelsDe(p, "zozuda_source_a_une_table")).length;
    await liste.nth(1).click();
    expect(await cle.inputValue()).toBe("");
    await expect.poll(async () => (await appelsDe(p, "zozuda_source_a_une_table")).length).toBeGreaterThan(avant);
    // Le chemin rechoisi passe en tête des récents.
    expect(await liste.allTextContents()).toEqual([`Succession Lefèvre${DOSSIER}`, `Prud’hommes 2025/home/claire/Dossiers/Prud’hommes 2025`]);
    await liste.nth(1).click();
    await expect.poll(() => p.page.locator(".chemin-courant").textContent()).toBe("En cours — /home/claire/Dossiers/Prud’hommes 2025");
    expect((await appelsDe(p, "zozuda_poser_source")).at(-1)?.args).toEqual({ chemin: "/home/claire/Dossiers/Prud’hommes 2025" });
  });

  it("le sélecteur de fichier : options, chemin posé ; un échec du sélecteur va à la ligne d'erreur", async () => {
    const p = await banc.demarrer({
      reponses: { "plugin:dialog|open": [{ valeur: "/home/claire/Notes/compte-rendu.odt" }, { erreur: "error: portail indisponible" }] },
    });
    expect(await p.page.getByText("Rien n’est encore choisi.").count()).toBe(1);
    await bouton(p, "Choisir un fichier…").click();
    await expect.poll(() => p.page.locator(".chemin-choisi").textContent()).toBe("compte-rendu.odt");
    expect((await appelsDe(p, "plugin:dialog|open"))[0]?.args).toEqual({ directory: false, multiple: false });
    await bouton(p, "Choisir un dossier…").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("portail indisponible");
    expect((await appelsDe(p, "plugin:dialog|open"))[1]?.args).toEqual({ directory: true, multiple: false });
  });

  it("une liste gardée : son résumé, « Reprendre » ramène aux faux noms", async () => {
    const p = await banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(false) } } });
    await p.page.getByRole("button", { name: /Dossier/ }).click();
    expect(await titre(p)).toBe("Votre liste est toujours là");
    expect(await p.page.locator(".resume").textContent()).toBe("Mme Geneviève Lefèvre · Paul Lefèvre · Cabinet Rousseau & Associés");
    // Liste gardée : le menu n'écrit ni ne cherche une autre liste.
    await p.emettre("zozuda-ecrire-liste");
    await p.emettre("zozuda-chercher-noms");
    await p.page.waitForTimeout(50);
    expect(await titre(p)).toBe("Votre liste est toujours là");
    expect(await p.noms()).not.toContain("zozuda_inventorier");
    await bouton(p, "Reprendre").click();
    expect(await titre(p)).toBe("Ces faux noms vous conviennent-ils ?");
  });
});

describe("étape 2 : liste", () => {
  it("la proposition : ligne d'état, fichier non lu, doutes ; un doute ajouté puis annulé", async () => {
    const p = await versListeProposee({}, MODE_DETAILLE);
    expect(await p.page.locator(".statut-liste").textContent()).toBe("3 noms proposés · 1 à vérifier · 3 fichiers");
    expect(await p.page.locator(".avis-hors-langue").innerText()).toContain("« lease-agreement.docx » n’est pas en français.");
    expect(await p.page.getByRole("heading", { name: "Un fichier n’a pas été lu" }).count()).toBe(1);
    expect(await p.page.locator(".extraits li").allTextContents()).toEqual(["« domiciliée 12 rue Rousseau à Lyon »", "« Me Rousseau a reçu l’acte »"]);
    expect(await cartes(p).locator(".carte-resume").allTextContents()).toEqual([
      "Mme Geneviève Lefèvre 3 écritures · féminin",
      "Lefèvre 2 écritures · masculin",
      "Cabinet Rousseau & Associés 1 écriture",
    ]);

    await bouton(p, "Ajouter à la liste").click();
    expect(await cartes(p).count()).toBe(4);
    expect(await cartes(p).nth(3).locator("legend").textContent()).toBe("Personne 4 · P4");
    expect(await cartes(p).nth(3).locator("textarea").inputValue()).toBe("Rousseau");
    expect(await p.page.locator(".statut-liste").textContent()).toBe("3 noms proposés · 4 sur la liste maintenant · 1 à vérifier · 3 fichiers");
    expect(await p.page.locator(".annulation").textContent()).toBe("Carte ajoutée depuis les doutes. Annuler");
    await bouton(p, "Annuler").click();
    expect(await cartes(p).count()).toBe(3);
    expect(await p.page.getByRole("heading", { name: "Rousseau" }).count()).toBe(1);
  });

  it("fusionner la carte 2 dans la carte 1 ôte les écritures répétées ; l'annulation la rend ; une modification ôte la ligne d'annulation", async () => {
    const p = await versListeProposee();
    await cartes(p).nth(1).getByRole("button", { name: "Modifier Personne 2" }).click();
    await cartes(p).nth(1).getByLabel("C’est le même que…").selectOption({ label: "Personne 1 — Mme Geneviève Lefèvre" });
    expect(await cartes(p).count()).toBe(2);
    expect(await p.page.locator(".annulation").textContent()).toBe("Cartes regroupées. Annuler cette fusion");
    await cartes(p).first().getByRole("button", { name: "Modifier Personne 1" }).click();
    expect(await cartes(p).first().locator("textarea").inputValue()).toBe("Mme Geneviève Lefèvre\nG. Lefèvre\nLefèvre?\nPaul Lefèvre");

    await bouton(p, "Annuler cette fusion").click();
    expect(await cartes(p).count()).toBe(3);
    expect(await cartes(p).first().locator("textarea").inputValue()).toBe("Mme Geneviève Lefèvre\nG. Lefèvre\nLefèvre?");
    // Les cartes dépliées le restent.
    expect(await cartes(p).nth(1).locator("textarea").inputValue()).toBe("Lefèvre\nPaul Lefèvre");

    await cartes(p).nth(2).getByRole("button", { name: "Retirer Organisation 3" }).click();
    expect(await p.page.locator(".annulation").textContent()).toBe("Carte retirée. Annuler ce retrait");
    await cartes(p).first().getByLabel("Genre").selectOption("inconnu");
    expect(await p.page.locator(".annulation").count()).toBe(0);
    expect(await cartes(p).count()).toBe(2);
  });

  it("un doute rattaché à une carte en cours de frappe remplace le texte tapé par les écritures réunies", async () => {
    const p = await versListeProposee();
    await cartes(p).nth(2).getByRole("button", { name: "Modifier Organisation 3" }).click();
    await cartes(p).nth(2).locator("textarea").fill("Cabinet Rousseau & Associés\n\nSCP Rousseau ?");
    await p.page.locator(".carte-doute").getByLabel("C’est le même que…").selectOption({ label: "Organisation 3 — Cabinet Rousseau & Associés" });
    expect(await cartes(p).nth(2).locator("textarea").inputValue()).toBe("Cabinet Rousseau & Associés\nSCP Rousseau?\nRousseau");
    expect(await p.page.locator(".carte-doute").count()).toBe(0);
  });

  it("une validation refusée garde chaque carte, chaque doute et chaque texte tapé ; la phrase native telle quelle", async () => {
    const refus = "l'entité « P2 » n'a aucune forme.";
    const p = await versListeManuelle({ zozuda_preparer: { erreur: `error: ${refus}` } });
    expect(await cartes(p).getByRole("button", { name: /Retirer/ }).count()).toBe(0);
    const texte = "Jean-Baptiste Morel\n  Morel ?\n\nJ.-B. M.";
    await cartes(p).first().locator("textarea").fill(texte);
    await cartes(p).first().getByLabel("Genre").selectOption("masculin");
    await bouton(p, "Ajouter quelqu’un").click();
    expect(await cartes(p).nth(1).locator("legend").textContent()).toBe("Personne 2");
    await p.emettre("zozuda-valider-liste");
    await expect.poll(() => ligneErreur(p).textContent()).toBe(refus);
    expect((await appelsDe(p, "zozuda_preparer"))[0]?.args).toEqual({
      entrees: [
        { code: "P1", categorie: "personne", genre: "masculin", formes: ["Jean-Baptiste Morel", "Morel", "J.-B. M."], formes_douteuses: ["Morel"] },
        { code: "P2", categorie: "personne", genre: "inconnu", formes: [], formes_douteuses: [] },
      ],
    });
    expect(await cartes(p).count()).toBe(2);
    expect(await cartes(p).first().locator("textarea").inputValue()).toBe(texte);
    expect(await titre(p)).toBe("Qui voulez-vous protéger ?");
  });

  it("un refus sur la liste proposée garde les doutes, le retrait et le code tapé", async () => {
    const refus = "chaque entité doit avoir un code neutre (P1, O1…).";
    const p = await versListeProposee({ zozuda_preparer: { erreur: refus } }, MODE_DETAILLE);
    await cartes(p).nth(1).getByRole("button", { name: "Retirer Personne 2" }).click();
    await cartes(p).first().getByRole("button", { name: "Modifier Personne 1" }).click();
    await cartes(p).first().getByLabel("Code (repère interne, pas le vrai nom)").fill(" ");
    await bouton(p, "Valider cette liste — voir les faux noms").click();
    // Le doute laissé se dit avant l'envoi.
    await p.page.getByRole("dialog").getByRole("button", { name: "Valider sans elle" }).click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe(refus);
    expect((await appelsDe(p, "zozuda_preparer"))[0]?.args.entrees).toHaveLength(2);
    expect(await p.page.locator(".carte-doute h3").allTextContents()).toEqual(["Rousseau"]);
    expect(await cartes(p).count()).toBe(2);
    expect(await cartes(p).first().getByLabel("Code (repère interne, pas le vrai nom)").inputValue()).toBe(" ");
    expect(await bouton(p, "Valider cette liste — voir les faux noms").isEnabled()).toBe(true);
  });

  it("le refus d'espèce « liste-presente » marque la liste présente : « Votre liste est toujours là »", async () => {
    const p = await versListeProposee({ zozuda_preparer: { erreur: LISTE_DEJA_LA, genre: "liste-presente" }, zozuda_reprendre: [{ valeur: null }] });
    await bouton(p, "Valider cette liste — voir les faux noms").click();
    await p.page.getByRole("dialog").getByRole("button", { name: "Valider sans elle" }).click();
    await p.page.getByRole("heading", { level: 1, name: "Votre liste est toujours là" }).waitFor();
    expect(await ligneErreur(p).textContent()).toBe(LISTE_DEJA_LA);
    await bouton(p, "Reprendre").click();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("aucune liste à reprendre.");
  });

  it("une visite du guide et le retour gardent la ligne d'annulation ; l'étape 1 et retour gardent les cartes", async () => {
    const p = await versListeProposee();
    await cartes(p).nth(2).getByRole("button", { name: "Retirer Organisation 3" }).click();
    await cartes(p).first().getByRole("button", { name: "Modifier Personne 1" }).click();
    await p.emettre("zozuda-ouvrir-aide");
    await bouton(p, "Retour").click();
    expect(await p.page.locator(".annulation").textContent()).toBe("Carte retirée. Annuler ce retrait");
    await p.page.getByRole("button", { name: /Dossier/ }).click();
    await p.page.getByRole("button", { name: /Liste/ }).click();
    expect(await cartes(p).count()).toBe(2);
    expect(await cartes(p).first().locator("textarea").count()).toBe(1);
  });

  it("une validation acceptée ouvre les faux noms", async () => {
    const p = await versListeProposee({ zozuda_preparer: { valeur: vue(false) } });
    await bouton(p, "Ce n’est personne — laisser de côté").click();
    expect(await p.page.locator(".annulation").count()).toBe(0);
    await bouton(p, "Valider cette liste — voir les faux noms").click();
    await p.page.getByRole("heading", { level: 1, name: "Ces faux noms vous conviennent-ils ?" }).waitFor();
    const envoi = (await appelsDe(p, "zozuda_preparer"))[0]?.args.entrees as { code: string }[];
    expect(envoi.map((e) => e.code)).toEqual(["P1", "P2", "O1"]);
  });

  it.each([
    [1, "L’assistant a commencé à réfléchir et n’a pas fini sa réponse (mode thinking, ou volume trop court)."],
    [0, "L’assistant n’a pas tranché, ou il n’a pas répondu."],
  ])("une liste vide (coupes_budget %i) : la notice et une carte neuve", async (coupes, debut) => {
    const p = await versListeProposee({
      zozuda_inventorier: { valeur: inventaire({ entrees: [], a_verifier: [], hors_langue: [], identites: 0, table_vide: true, coupes_budget: coupes }) },
    });
    const notice = p.page.locator("p.avis").filter({ hasText: "Aucune identité n’est entrée dans la liste." });
    expect(await notice.textContent()).toContain(`Aucune identité n’est entrée dans la liste. ${debut}`);
    expect(await cartes(p).count()).toBe(1);
    expect(await p.page.locator(".statut-liste").textContent()).toBe(
      `0 nom proposé · 1 sur la liste maintenant${coupes ? " · l’assistant n’a pas fini sa réponse" : ""}`,
    );
  });
});

describe("étape 3 : faux noms", () => {
  const relecture = (reponses: Reponses = {}, stockage: Record<string, string> = {}) =>
    banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(false) }, ...reponses } }, stockage);
  const champ = (p: PageEssai, nom: string) => p.page.getByLabel(`Faux nom pour ${nom}`);

  it("des espaces seuls n'envoient rien ; un champ vidé est refusé et revient", async () => {
    const p = await relecture({ zozuda_imposer_substitut: { erreur: "indiquez le faux nom à enregistrer" } });
    const f = champ(p, "Mme Geneviève Lefèvre");
    await f.fill("  Hélène Marchal ");
    await f.press("Enter");
    expect(await p.page.evaluate(() => document.activeElement?.tagName)).toBe("BODY");
    expect(await p.noms()).not.toContain("zozuda_imposer_substitut");
    await f.fill("");
    await f.blur();
    await expect.poll(() => ligneErreur(p).textContent()).toBe("indiquez le faux nom à enregistrer");
    expect((await appelsDe(p, "zozuda_imposer_substitut"))[0]?.args).toEqual({ code: "P1", substitut: "" });
    expect(await f.inputValue()).toBe("Hélène Marchal");
  });

  it("un faux nom imposé à la sortie du champ remplace la vue et refait les champs", async () => {
    const nouvelle = vue(false);
    nouvelle.entrees[0]!.substitut = "Hélène Castagne";
    const p = await relecture({ zozuda_imposer_substitut: { valeur: nouvelle } });
    await champ(p, "Mme Geneviève Lefèvre").fill(" Castagne ");
    await p.page.keyboard.press("Tab");
    await expect.poll(() => champ(p, "Mme Geneviève Lefèvre").inputValue()).toBe("Hélène Castagne");
    expect((await appelsDe(p, "zozuda_imposer_substitut")).map((a) => a.args)).toEqual([{ code: "P1", substitut: "Castagne" }]);
  });

  it("les vérifications dans l'ordre : chemin, clé, différence ; un indice blanc part vide", async () => {
    const sansChemin = await banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(false, { chemin_source: null }) } } });
    await sansChemin.emettre("zozuda-confirmer-faux-noms");
    await expect.poll(() => ligneErreur(sansChemin).textContent()).toBe(
      "Désignez d’abord le fichier ou le dossier (étape 1) — la clé va dans le dossier des copies.",
    );
    await banc.fermerCourante();

    const p = await relecture({ zozuda_attester: { valeur: vue(true, { indice: null }) } });
    const confirmer = bouton(p, "Confirmer et passer aux copies");
    expect(await confirmer.isDisabled()).toBe(true);
    // La règle d'une clé neuve est dite avant la saisie, et décrit le champ.
    const regle = p.page.locator(".carte-cle .regle-cle");
    expect(await regle.textContent()).toMatch(/^Au moins 12 caractères\u202f: .*une phrase de plusieurs mots/i);
    expect(await p.page.getByLabel("Clé de restitution").getAttribute("aria-describedby")).toBe(await regle.getAttribute("id"));
    await p.emettre("zozuda-confirmer-faux-noms");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("Indiquez la clé de restitution. Vous pouvez réutiliser une clé déjà utilisée.");
    await p.page.getByLabel("Clé de restitution").fill("Tilleul-1987");
    await p.page.getByLabel("Retapez-la").fill("Tilleul-1978");
    expect(await p.page.locator(".carte-cle .aide").textContent()).toBe("Les deux saisies ne sont pas encore identiques.");
    expect(await confirmer.isDisabled()).toBe(true);
    await p.emettre("zozuda-confirmer-faux-noms");
    await expect.poll(() => ligneErreur(p).textContent()).toBe("Les deux saisies ne sont pas identiques. Retapez-les.");
    expect(await p.noms()).not.toContain("zozuda_attester");

    await p.page.getByLabel("Retapez-la").fill(" Tilleul-1987");
    await p.page.getByLabel("Indice (facultatif)").fill("   ");
    expect(await p.page.locator(".carte-cle .aide").textContent()).toBe("");
    await confirmer.click();
    await expect.poll(() => p.page.locator("[aria-current=step]").textContent()).toContain("Copies");
    expect((await appelsDe(p, "zozuda_attester"))[0]?.args).toEqual({ chemin: DOSSIER, phrase: "Tilleul-1987", confirmation: "Tilleul-1987", indice: "" });
  });

  it("pendant un tirage : « Autre tirage… », tout est inactif, le pied garde son libellé", async () => {
    const p = await relecture({ zozuda_retirer: { differee: true } });
    await p.page.getByRole("row", { name: /Paul Lefèvre/ }).getByRole("button", { name: "Un autre faux nom" }).click();
    expect(await p.page.getByRole("row", { name: /Paul Lefèvre/ }).getByRole("button").textContent()).toBe("Autre tirage…");
    const table = p.page.locator(".table-cadre");
    expect(await table.locator("input:enabled, button:enabled").count()).toBe(0);
    expect(await p.page.locator(".carte-cle input:enabled").count()).toBe(0);
    expect(await bouton(p, "Confirmer et passer aux copies").isDisabled()).toBe(true);
    expect((await appelsDe(p, "zozuda_retirer"))[0]?.args).toEqual({ code: "P2" });
    const tiree = vue(false);
    tiree.entrees[1]!.substitut = "Paul Ravier";
    await p.repondre("zozuda_retirer", { valeur: tiree });
    await expect.poll(() => champ(p, "Paul Lefèvre").inputValue()).toBe("Paul Ravier");
    expect(await table.locator("button:enabled").count()).toBe(3);
  });

  it("les noms proches et les doublons ; un code sans entrée se montre lui-même", async () => {
    const p = await relecture({
      zozuda_reprendre: { valeur: vue(false, { alertes_proches: [["P1", "P2"], ["P2", "P9"]], conflits: [["Lefèvre", "P1", "P2"]] }) },
    });
    const avis = p.page.locator("p.avis");
    expect(await avis.first().textContent()).toBe(
      "Noms proches dans la liste. Ce n’est pas un refus : deux membres d’une même famille partagent souvent un nom. Mme Geneviève Lefèvre / Paul Lefèvre · Paul Lefèvre / P9",
    );
    expect(await avis.nth(1).textContent()).toBe("La même écriture apparaît deux fois. Vérifiez que ce n’est pas un doublon : Lefèvre / P1 / P2");
  });

  it("la vue confirmée : sans colonne « Changer » ni clé, « — » pour une entrée sans faux nom, pas d'écoute du menu", async () => {
    const p = await banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(true) } } });
    await p.page.getByRole("button", { name: /Faux noms/ }).click();
    expect(await titre(p)).toBe("Les faux noms sont confirmés");
    expect(await p.page.locator("th").allTextContents()).toEqual(["Vrai nom", "Faux nom"]);
    expect(await p.page.locator("td.substitut").allTextContents()).toEqual(["Hélène Marchal", "Paul Marchal", "—"]);
    expect(await p.page.locator(".carte-cle").count()).toBe(0);
    await p.emettre("zozuda-confirmer-faux-noms");
    await p.page.waitForTimeout(50);
    expect(await ligneErreur(p).count()).toBe(0);
    await bouton(p, "Passer aux copies").click();
    await expect.poll(() => p.page.locator("[aria-current=step]").textContent()).toContain("Copies");
  });
});

describe("accessibilité et captures des étapes 1 à 3", () => {
  const ecrans: [string, () => Promise<PageEssai>][] = [
    ["etape1-assistant-hors-poste", () => banc.demarrer(avecChemin({ zozuda_juge: { valeur: juge({ logiciel: "", endpoint: "http://192.168.1.30:8080/v1" }) } }), { ...MODE_DETAILLE, "calvendre-pseudo-recents": JSON.stringify([DOSSIER, "/home/claire/Notes/compte-rendu.odt"]) })],
    ["etape1-copies", () => banc.demarrer(avecChemin({ zozuda_source_a_une_table: { valeur: true }, zozuda_lire_indice: { valeur: "le prénom de la tante d’Annecy" } }))],
    ["etape1-recherche", async () => {
      const p = await banc.demarrer(avecChemin({ zozuda_inventorier: { differee: true } }));
      await bouton(p, "Chercher les noms").click();
      await p.emettre("zozuda-avancement", { fichier: 2, fichiers: 3, etape: "jugement des noms", fait: 4, total: 9 });
      return p;
    }],
    ["etape1-sans-assistant", () => banc.demarrer(avecChemin({ zozuda_juge: { valeur: juge({ modele: "" }) } }))],
    ["etape1-liste-gardee", async () => {
      const p = await banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(false) } } });
      await p.page.getByRole("button", { name: /Dossier/ }).click();
      return p;
    }],
    ["etape2-proposition", async () => {
      const p = await versListeProposee({}, MODE_DETAILLE);
      await cartes(p).first().getByRole("button", { name: "Modifier Personne 1" }).click();
      await p.page.locator(".rapport summary").click();
      return p;
    }],
    ["etape2-liste-gardee", async () => {
      const p = await versListeManuelle({ zozuda_preparer: { erreur: LISTE_DEJA_LA, genre: "liste-presente" } });
      await bouton(p, "Valider cette liste — voir les faux noms").click();
      await p.page.getByRole("heading", { level: 1, name: "Votre liste est toujours là" }).waitFor();
      return p;
    }],
    ["etape3-relecture", () => banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(false, { alertes_proches: [["P1", "P2"]], conflits: [["Lefèvre", "P1", "P2"]] }) } } }, MODE_DETAILLE)],
    ["etape3-confirmee", async () => {
      const p = await banc.demarrer({ reponses: { zozuda_reprendre: { valeur: vue(true) } } });
      await p.page.getByRole("button", { name: /Faux noms/ }).click();
      return p;
    }],
  ];

  it.each(ecrans)("%s : axe-core ne trouve rien en clair ni en sombre, Tab atteint chaque contrôle", async (nom, preparer) => {
    const p = await preparer();
    await p.page.waitForTimeout(30);
    for (const couleurs of ["light", "dark"] as const) {
      await p.page.emulateMedia({ colorScheme: couleurs });
      expect(await violationsAxe(p.page), couleurs).toEqual([]);
      await p.page.screenshot({ path: join(process.env.CAPTURES ?? tmpdir(), `capture-${nom}-${couleurs === "light" ? "clair" : "sombre"}.png`), fullPage: true });
    }
    const { attendus, atteints } = await parcoursTab(p.page);
    expect(atteints.filter((a) => !attendus.includes(a)), "atteints en trop").toEqual([]);
    expect(attendus.filter((a) => !atteints.includes(a)), "jamais atteints").toEqual([]);
  });
});
