import { describe, expect, it } from "vitest";
import {
  LOT_VIDE,
  REFUS_MELANGE,
  REFUS_MOTIF,
  REFUS_RIEN,
  decisionsHotes,
  libelleConstat,
  libelleEspece,
  libelleVariante,
  messageDuLot,
  messageNonArbitrable,
  nonArbitrable,
  noteCopie,
  phaseDuLot,
  phraseCopiesPretes,
  phraseHorsLangue,
  phraseNomsRemis,
  sansChiffrees,
  teteDuBlocage,
  verdictsDuLot,
} from "./copies";
import type { VueLigneResidu, VueLot } from "./types";

const ecrit = (destination: string, source = "/d/Bail.docx", fuite_assumee = false) => ({ source, destination, fuite_assumee });
const hote = (h: string) => ({ hote: h, extraits: [`voir ${h}`] });
const BRUIT = { mot: "bruit", promesse: "coïncidence de lettres, ICI seulement" };
const FUITE = { mot: "fuite-assumee", promesse: "part en clair, et je l'assume" };
const residu = (index: number, especes = [BRUIT, FUITE]): VueLigneResidu => ({
  index,
  code: "P1",
  type_constat: "forme complète",
  surface: "Lefèvre",
  contexte: "… Mme Lefèvre a signé …",
  empreinte_contexte: "e",
  variante: null,
  raison_non_arbitrable: null,
  especes,
});
const lot = (extra: Partial<VueLot>): VueLot => ({ ...LOT_VIDE, ...extra });

describe("phaseDuLot", () => {
  it.each([
    ["lot vide", lot({}), false, "sortir"],
    ["sites et résidus : les sites d'abord", lot({ hotes: [hote("a.fr")], residus: [residu(0)] }), false, "hotes"],
    ["résidus", lot({ residus: [residu(0)], ecrits: [ecrit("/c/1.docx")] }), false, "trancher"],
    ["terminé avec une copie", lot({ ecrits: [ecrit("/c/1.docx")], termine: true }), false, "fait"],
    ["terminé sans copie", lot({ termine: true }), false, "sortir"],
    ["terminé, autre fichier demandé", lot({ ecrits: [ecrit("/c/1.docx")], termine: true }), true, "sortir"],
    ["arrêté avant la fin", lot({ ecrits: [ecrit("/c/1.docx")], message: "traitement arrêté." }), false, "sortir"],
  ])("%s", (_nom, l, autre, attendu) => expect(phaseDuLot(l, autre)).toBe(attendu));

  it("non tranchable ici : seulement quand aucun résidu n'offre de réponse", () => {
    expect(nonArbitrable(lot({ residus: [residu(0, []), residu(1, [])] }))).toBe(true);
    expect(nonArbitrable(lot({ residus: [residu(0, []), residu(1)] }))).toBe(false);
    expect(nonArbitrable(lot({}))).toBe(false);
  });
});

describe("messageNonArbitrable", () => {
  // L'espèce choisit la phrase ; les mots de la raison n'y changent rien.
  const RAISON = "C'est un numéro, une adresse e-mail, un site, un IBAN, un SIRET/SIREN ou un numéro de sécu encore en clair.";
  const TETE = "«\u202f06 12 34 56 78\u202f» est encore en clair\u202f: un numéro, une adresse ou un site ne se tranche pas à cet écran.";
  it.each([
    ["identifiant direct", "identifiant-direct", RAISON, { tete: TETE, detail: RAISON }],
    ["identifiant direct, raison qui dit « plusieurs »", "identifiant-direct", "forme sur PLUSIEURS entrées", { tete: TETE, detail: "forme sur PLUSIEURS entrées" }],
    ["forme à plusieurs entrées", "plusieurs-personnes", "jeton trop court", {
      tete: "« 06 12 34 56 78 » figure sur plusieurs personnes. Un nom de famille partagé reçoit le même faux nom ; une autre écriture partagée se range sur une seule carte.",
      detail: "jeton trop court",
    }],
    ["autre raison qui dit « table » : la raison seule", "autre", "Table incohérente", { tete: null, detail: "Table incohérente" }],
    ["espèce inconnue de la page : la raison seule", "nouvelle-espece", "impossible de départager", { tete: null, detail: "impossible de départager" }],
    ["sans espèce (ancien programme) : la raison seule", null, "jeton trop court", { tete: null, detail: "jeton trop court" }],
  ] as const)("%s", (_nom, genre, raison, attendu) =>
    expect(
      messageNonArbitrable({ genre_non_arbitrable: genre as VueLigneResidu["genre_non_arbitrable"], raison_non_arbitrable: raison, surface: "06 12 34 56 78" }),
    ).toEqual(attendu));
});

describe("noteCopie", () => {
  it.each([
    ["source au nom différent", ecrit("/c/1.docx", "/d/Bail commercial.odt"), "Bail commercial.odt"],
    ["source au même nom", ecrit("/c/1.docx", "/autre/1.docx"), null],
    ["source sans nom", ecrit("/c/1.docx", "/d/"), null],
    ["vrai nom laissé seul", ecrit("/c/1.docx", "", true), "vrai nom laissé"],
    ["les deux", ecrit("/c/2.md", "C:\\d\\Note.txt", true), "Note.txt — vrai nom laissé"],
    [
      "passages laissés dehors",
      { ...ecrit("/c/1.docx", "/d/Lettre.odt"), passages_laisses: 2, themes_laisses: ["santé", "rémunération"] },
      "Lettre.odt — 2 passages laissés hors de la copie (santé, rémunération)",
    ],
    ["un passage, thème inconnu", { ...ecrit("/c/1.docx", "/x/1.docx"), passages_laisses: 1, themes_laisses: [] }, "1 passage laissé hors de la copie"],
    ["rien laissé", { ...ecrit("/c/1.docx", "/x/1.docx"), passages_laisses: 0, themes_laisses: [] }, null],
    [
      "un passage et ses mots",
      { ...ecrit("/c/1.docx", "/d/Lettre.rtf"), passages_laisses: 1, themes_laisses: ["tarification"], mots_laisses: 21 },
      "Lettre.rtf — 1 passage laissé hors de la copie (tarification), soit 21 mots",
    ],
    [
      "ce que la source tient hors de son texte",
      {
        ...ecrit("/c/2.docx", "/d/Présentation.pptx"),
        parties_non_reprises: ["notes de l'orateur de 4 diapositives non reprises", "1 commentaire non repris"],
      },
      "Présentation.pptx — notes de l'orateur de 4 diapositives non reprises — 1 commentaire non repris",
    ],
  ])("%s", (_nom, e, attendu) => expect(noteCopie(e)).toBe(attendu));
});

describe("vocabulaire des cartes", () => {
  it.each([
    ["forme complète", null, "Le nom de la liste apparaît tel quel."],
    ["forme complète", "jeton de personne isolé", "Un mot du texte est aussi un prénom ou un nom de la liste — souvent un mot français (vous, dans, pour…)."],
    ["jeton contenant", "soudure", "Un mot du texte contient une forme de la liste."],
    ["sous-chaîne brute", null, "Suite de lettres qui ressemble à une forme — souvent un hasard."],
    ["téléphone (regex)", null, "Un numéro de téléphone a été trouvé."],
    ["e-mail (regex)", null, "Une adresse e-mail a été trouvée."],
    ["IBAN (regex)", null, "IBAN (regex)"],
  ])("constat %j, variante %j", (type, variante, attendu) => expect(libelleConstat(type, variante)).toBe(attendu));

  it.each([
    ["forme entière", "forme entière"],
    ["soudure", "écrit sans espace"],
    ["jeton de personne isolé", "un seul mot du nom (prénom ou nom)"],
    ["autre chose", "autre chose"],
    [null, null],
  ])("variante %j", (variante, attendu) => expect(libelleVariante(variante)).toBe(attendu));

  it.each([
    ["bruit", "Mot commun (cette fois)"],
    ["bruit-partout", "Mot commun partout"],
    ["identite", "C’est un nom — on le remplace ici (écriture ajoutée s’il n’y a qu’une carte)"],
    ["fuite-assumee", "Laisser le vrai nom"],
    ["ouvrir-liste", "Ce n’est dans aucune carte — ouvrir la liste pour l’ajouter"],
    ["nouveau", "nouveau — sa promesse"],
  ])("réponse %j", (mot, attendu) => expect(libelleEspece(mot, "sa promesse")).toBe(attendu));
});

describe("phrases du lot", () => {
  const copies = (n: number) => Array.from({ length: n }, (_, i) => ecrit(`/c/${i + 1}.docx`));
  it.each([
    ["une copie, un doute", lot({ ecrits: copies(1), residus: [residu(0)] }), "1 copie prête — en attente de votre réponse."],
    ["trois copies, deux restants", lot({ ecrits: copies(3), hotes: [hote("a.fr")], restants: 2 }), "3 copies prêtes — 2 fichiers encore dans le lot."],
    ["un restant", lot({ ecrits: copies(2), hotes: [hote("a.fr")], restants: 1 }), "2 copies prêtes — 1 fichier encore dans le lot."],
    ["terminé", lot({ ecrits: copies(2), residus: [residu(0)], termine: true }), "2 copies prêtes — les faux noms sont en place."],
    ["rien de plus", lot({ ecrits: copies(1), hotes: [hote("a.fr")] }), "1 copie prête."],
  ])("%s", (_nom, l, attendu) => expect(phraseCopiesPretes(l)).toBe(attendu));

  it.each([
    [["Report.docx"], "« Report.docx » n’est pas en français."],
    [["a.txt", "b.pdf"], "2 documents ne sont pas en français : « a.txt », « b.pdf »."],
  ])("hors langue %j", (noms, attendu) => expect(phraseHorsLangue(noms)).toBe(attendu));

  it.each([
    [0, "0 nom remis — à côté du document désigné, pas à la place de l’original :"],
    [1, "1 nom remis — à côté du document désigné, pas à la place de l’original :"],
    [7, "7 noms remis — à côté du document désigné, pas à la place de l’original :"],
  ])("restitution de %j nom(s)", (n, attendu) => expect(phraseNomsRemis(n)).toBe(attendu));

  it("les fichiers chiffrés ne sont jamais listés", () => {
    expect(sansChiffrees(["table.chiffree", "photo.png", "paires.chiffree", "x.chiffree.bak"])).toEqual(["photo.png", "x.chiffree.bak"]);
  });
});

describe("réponses avant envoi", () => {
  const residus = [residu(0), residu(1), residu(2)];
  it.each([
    ["aucune réponse", {}, {}, { erreur: REFUS_RIEN }],
    ["ouvrir-liste mêlé à une autre réponse", { 0: "ouvrir-liste", 1: "bruit" }, {}, { erreur: REFUS_MELANGE }],
    ["ouvrir-liste seul", { 2: "ouvrir-liste" }, {}, { ouvrirListe: true }],
    ["fuite sans motif", { 0: "fuite-assumee" }, {}, { erreur: REFUS_MOTIF }],
    ["fuite au motif blanc", { 0: "fuite-assumee" }, { 0: "  " }, { erreur: REFUS_MOTIF }],
    [
      "dans l'ordre des résidus, motif ou null",
      { 2: "bruit", 0: "fuite-assumee" },
      { 0: "citation" },
      { verdicts: [{ index: 0, espece: "fuite-assumee", motif: "citation" }, { index: 2, espece: "bruit", motif: null }] },
    ],
    ["réponse d'un résidu absent ignorée", { 7: "bruit", 1: "bruit" }, {}, { verdicts: [{ index: 1, espece: "bruit", motif: null }] }],
  ])("%s", (_nom, reponses, motifs, attendu) => expect(verdictsDuLot(residus, reponses, motifs)).toEqual(attendu));

  it("sites : tous répondus, dans l'ordre du lot", () => {
    const l = lot({ hotes: [hote("a.fr"), hote("b.fr"), hote("c.fr")] });
    expect(decisionsHotes(l, { "a.fr": true, "c.fr": false })).toEqual({ erreur: "Répondez oui ou non pour chaque site." });
    expect(decisionsHotes(l, { "c.fr": false, "a.fr": true, "b.fr": true })).toEqual({
      decisions: [{ hote: "a.fr", garder: true }, { hote: "b.fr", garder: true }, { hote: "c.fr", garder: false }],
    });
  });
});

describe("le message du fichier qui arrête le lot", () => {
  const bilan = "2 occurrence(s) résiduelle(s) détectée(s) — 2 forme complète [forme entière, 8 car.] (P10)";
  const refus = "envoi bloqué : aucun segment envoyable (tous exclus par la sensibilité D4)";
  it.each([
    ["des résidus : la phrase des passages", lot({ en_cours: "/d/Acte.odt", residus: [residu(0)], message: bilan }), "Des passages peuvent encore montrer un vrai nom\u202f; répondez à chaque carte avant la copie.", `«\u202fActe.odt\u202f» n’a pas été copié.\n${bilan}`],
    ["un refus sans résidu : le fichier nommé d'abord", lot({ en_cours: "/d/Acte.odt", message: refus }), "ce fichier n’est pas copié.", `«\u202fActe.odt\u202f» n’a pas été copié.\n${refus}`],
    ["rien en cours : le message tel quel", lot({ message: "traitement arrêté." }), "ce fichier n’est pas copié.", "traitement arrêté."],
  ])("%s", (_nom, l, tete, ligne) => {
    expect(teteDuBlocage(l)).toBe(tete);
    expect(messageDuLot(l)).toBe(ligne);
  });
});
