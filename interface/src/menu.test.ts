import { describe, expect, it } from "vitest";
import { EVENEMENTS_MENU, etatMenu, type EntreesMenu, type EtatMenu } from "./menu";
import { reglagesParDefaut } from "./assistant";
import { vide, vueDeTable } from "./gabarits-essai";

const base: EntreesMenu = { ...vide, assistant: null, sourceATable: false, phase: "sortir" };
const tousFaux: EtatMenu = {
  liste: false, fauxNoms: false, copies: false, ajouter: false, restituer: false, fermer: false, chercher: false,
  ecrireListe: false, valider: false, confirmer: false, creer: false, continuerHotes: false, appliquer: false, remettre: false,
};
const avecModele = { ...reglagesParDefaut, modele: "mistral-small" };

describe("etatMenu", () => {
  it("envoie les quatorze clés, dans l'ordre du côté natif", () => {
    expect(Object.keys(etatMenu(base))).toEqual([
      "liste", "fauxNoms", "copies", "ajouter", "restituer", "fermer", "chercher",
      "ecrireListe", "valider", "confirmer", "creer", "continuerHotes", "appliquer", "remettre",
    ]);
  });

  const cas: [string, EntreesMenu, Partial<EtatMenu>][] = [
    ["au départ, sans rien", base, { ecrireListe: true }],
    ["un chemin, un modèle, pas de copies", { ...base, cheminCorpus: "/d", assistant: avecModele }, { restituer: true, fermer: true, chercher: true, ecrireListe: true }],
    ["le même chemin avec des copies", { ...base, cheminCorpus: "/d", assistant: avecModele, sourceATable: true }, { restituer: true, fermer: true }],
    ["un chemin sans modèle", { ...base, cheminCorpus: "/d", assistant: reglagesParDefaut }, { restituer: true, fermer: true, ecrireListe: true }],
    ["un chemin blanc ne se cherche pas", { ...base, cheminCorpus: " ", assistant: avecModele }, { restituer: true, ecrireListe: true }],
    ["la liste non enregistrée à l'écran", { ...base, ecran: "liste", brouillonListe: {} }, { liste: true, fermer: true, valider: true }],
    [
      "une table préparée à l'étape 3",
      { ...base, ecran: "relecture", vue: vueDeTable(false), tablePresente: true, cheminCorpus: "/d" },
      { liste: true, fauxNoms: true, restituer: true, fermer: true, confirmer: true },
    ],
    [
      "une table attestée à l'étape 4",
      { ...base, ecran: "residus", vue: vueDeTable(true), tablePresente: true, cheminCorpus: "/d" },
      { liste: true, fauxNoms: true, copies: true, ajouter: true, restituer: true, fermer: true, creer: true },
    ],
    [
      "des sites à trancher",
      { ...base, ecran: "residus", vue: vueDeTable(true), tablePresente: true, cheminCorpus: "/d", phase: "hotes" },
      { liste: true, fauxNoms: true, copies: true, ajouter: true, restituer: true, fermer: true, continuerHotes: true },
    ],
    [
      "des résidus à trancher",
      { ...base, ecran: "residus", vue: vueDeTable(true), tablePresente: true, cheminCorpus: "/d", phase: "trancher" },
      { liste: true, fauxNoms: true, copies: true, ajouter: true, restituer: true, fermer: true, appliquer: true },
    ],
    ["restituer depuis le dossier des copies seul", { ...base, ecran: "ramener", vue: vueDeTable(true, { chemin_source: null }), tablePresente: true }, {
      liste: true, fauxNoms: true, copies: true, ajouter: true, restituer: true, fermer: true, remettre: true,
    }],
    // Une commande de l'écran en cours : ses gestes du menu attendent sa réponse.
    ["une recherche en cours", { ...base, cheminCorpus: "/d", assistant: avecModele, occupe: true }, { restituer: true, fermer: true }],
    ["une validation en cours", { ...base, ecran: "liste", brouillonListe: {}, occupe: true }, { liste: true, fermer: true }],
    [
      "une confirmation en cours",
      { ...base, ecran: "relecture", vue: vueDeTable(false), tablePresente: true, cheminCorpus: "/d", occupe: true },
      { liste: true, fauxNoms: true, restituer: true, fermer: true },
    ],
    [
      "un lot en cours",
      { ...base, ecran: "residus", vue: vueDeTable(true), tablePresente: true, cheminCorpus: "/d", occupe: true },
      { liste: true, fauxNoms: true, copies: true, restituer: true, fermer: true },
    ],
    [
      "des sites envoyés, en attente",
      { ...base, ecran: "residus", vue: vueDeTable(true), tablePresente: true, cheminCorpus: "/d", phase: "hotes", occupe: true },
      { liste: true, fauxNoms: true, copies: true, restituer: true, fermer: true },
    ],
    ["une restitution en cours", { ...base, ecran: "ramener", cheminCorpus: "/d", occupe: true }, { restituer: true, fermer: true }],
  ];
  it.each(cas)("%s", (_nom, entrees, vrais) => {
    expect(etatMenu(entrees)).toEqual({ ...tousFaux, ...vrais });
  });
});

describe("événements du menu", () => {
  it("couvre les vingt-trois noms, tous préfixés", () => {
    const noms = Object.keys(EVENEMENTS_MENU);
    expect(noms).toHaveLength(23);
    expect(noms.every((n) => n.startsWith("zozuda-"))).toBe(true);
    expect(EVENEMENTS_MENU["zozuda-nouveau-traitement"]).toEqual({ sorte: "nouveauTraitement" });
    const annonces = Object.values(EVENEMENTS_MENU).flatMap((a) => (a.sorte === "annoncer" ? [a.nom] : []));
    expect(annonces).toEqual([
      "chercher-noms", "ecrire-liste", "valider-liste", "confirmer-faux-noms", "creer-copies", "continuer-hotes", "appliquer-reponses", "remettre-noms",
    ]);
  });
});
