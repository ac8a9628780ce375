import { describe, expect, it } from "vitest";
import { APPEL_SANS_PONT, APPEL_SANS_REPONSE, ECHEC_SANS_PHRASE, TETE_CLE_REFUSEE, genreDe, messageAffichable } from "./erreurs";

const programme = (message: string, genre = "autre") => ({ message, genre });

describe("messageAffichable", () => {
  it.each([
    ["préfixe « error: » et blancs", "error:   x", { sorte: "ligne", texte: "x" }],
    ["préfixe en capitales", "ERROR: chemin introuvable : /tmp/a", { sorte: "ligne", texte: "chemin introuvable : /tmp/a" }],
    // Seuls les avis d'annulation du pont sont tus.
    ["la réponse abandonnée", APPEL_SANS_REPONSE, { sorte: "rien" }],
    ["la page sans coquille", new Error(APPEL_SANS_PONT), { sorte: "rien" }],
    ["un appel interrompu par la vue web", Object.assign(new Error("The operation was aborted."), { name: "AbortError" }), { sorte: "rien" }],
    // Une phrase du programme reste montrée, quels que soient ses mots.
    ["le modèle indisponible", programme("le modèle « qwen3 » is not available sur ce serveur."), { sorte: "ligne", texte: "le modèle « qwen3 » is not available sur ce serveur." }],
    ["le port IPC", programme("le port IPC 1234 est déjà pris."), { sorte: "ligne", texte: "le port IPC 1234 est déjà pris." }],
    ["une phrase du programme qui reprend l'avis d'annulation", programme(APPEL_SANS_REPONSE), { sorte: "ligne", texte: APPEL_SANS_REPONSE }],
    ["« invoke » dans un texte du pont", "window.__COQUE__.INVOKE is not a function", { sorte: "ligne", texte: "window.__COQUE__.INVOKE is not a function" }],
    // Un échec vide dit quand même quelque chose.
    ["vide après le préfixe", "error:   ", { sorte: "ligne", texte: ECHEC_SANS_PHRASE }],
    ["une phrase vide du programme", programme(""), { sorte: "ligne", texte: ECHEC_SANS_PHRASE }],
    ["un objet sans message", {}, { sorte: "ligne", texte: "[object Object]" }],
    ["deux lignes", programme("la copie ne s’écrit pas.\nLe disque est plein."), { sorte: "ligne", texte: "la copie ne s’écrit pas.\nLe disque est plein." }],
    ["un chemin qui contient « ipc »", "chemin introuvable : /srv/ipc/Bail.docx", { sorte: "ligne", texte: "chemin introuvable : /srv/ipc/Bail.docx" }],
    ["rien", null, { sorte: "rien" }],
    ["une Error", new Error("impossible d’ouvrir ce fichier."), { sorte: "ligne", texte: "impossible d’ouvrir ce fichier." }],
    ["commande inconnue", "Command zozuda_x not found", { sorte: "ligne", texte: "Command zozuda_x not found" }],
    ["refus de la liste d'accès", "Command plugin:window|set_title not allowed by ACL", { sorte: "ligne", texte: "Command plugin:window|set_title not allowed by ACL" }],
    [
      "argument invalide",
      "invalid args `chemin` for command `zozuda_ouvrir`: command zozuda_ouvrir missing required key chemin",
      { sorte: "ligne", texte: "invalid args `chemin` for command `zozuda_ouvrir`: command zozuda_ouvrir missing required key chemin" },
    ],
    // L'espèce décide, pas les mots : un fichier nommé ainsi a l'avis ordinaire.
    [
      "un fichier nommé « pas en français »",
      programme("« Notes pas en français.docx » n’est pas lisible : archive abîmée.", "fichier-refuse"),
      { sorte: "ligne", texte: "« Notes pas en français.docx » n’est pas lisible : archive abîmée." },
    ],
    ["un texte du pont qui dit « pas en français »", "pas en français", { sorte: "ligne", texte: "pas en français" }],
    // Une clé refusée : la phrase de la page d'abord, celle du programme en détail.
    [
      "une clé refusée",
      programme("chiffrement de la table de correspondance : déchiffrement refusé (mauvaise clé ou fichier altéré)", "cle-refusee"),
      { sorte: "ligne", texte: `${TETE_CLE_REFUSEE}\nchiffrement de la table de correspondance : déchiffrement refusé (mauvaise clé ou fichier altéré)` },
    ],
    ["une clé refusée sans phrase", programme("", "cle-refusee"), { sorte: "ligne", texte: TETE_CLE_REFUSEE }],
    ["les mots d'une clé refusée sans l'espèce", programme("déchiffrement refusé (mauvaise clé ou fichier altéré)"), { sorte: "ligne", texte: "déchiffrement refusé (mauvaise clé ou fichier altéré)" }],
  ])("%s", (_nom, valeur, attendu) => {
    expect(messageAffichable(valeur)).toEqual(attendu);
  });

  it("fait de l'espèce « hors-langue » une carte, paragraphe par paragraphe", () => {
    const texte = "error: rapport.docx n'est pas écrit dans notre langue.\n\nLangue probable : anglais.\n\n\n  Retirez-le du dossier.  \n";
    expect(messageAffichable(programme(texte, "hors-langue"))).toEqual({
      sorte: "horsLangue",
      tete: "rapport.docx n'est pas écrit dans notre langue.",
      paragraphes: ["Langue probable : anglais.", "Retirez-le du dossier."],
    });
  });

  it("garde les simples retours à la ligne dans la tête de la carte ; une carte vide a sa tête", () => {
    expect(messageAffichable(programme("Document anglais\nligne deux", "hors-langue"))).toEqual({
      sorte: "horsLangue",
      tete: "Document anglais\nligne deux",
      paragraphes: [],
    });
    expect(messageAffichable(programme("", "hors-langue"))).toEqual({ sorte: "horsLangue", tete: "Ce document n’est pas en français.", paragraphes: [] });
  });

  it("lit l'espèce du programme ; une espèce inconnue vaut « autre », un texte n'en a pas", () => {
    expect(genreDe(programme("x", "liste-presente"))).toBe("liste-presente");
    expect(genreDe(programme("x", "nouvelle-espece"))).toBe("autre");
    expect(genreDe("une liste est déjà dans l’app.")).toBeNull();
    expect(genreDe(new Error("x"))).toBeNull();
  });
});
