import { describe, expect, it } from "vitest";
import { messageAffichable } from "./erreurs";

describe("messageAffichable", () => {
  it.each([
    ["préfixe « error: » et blancs", "error:   x", { sorte: "ligne", texte: "x" }],
    ["préfixe en capitales", "ERROR: chemin introuvable : /tmp/a", { sorte: "ligne", texte: "chemin introuvable : /tmp/a" }],
    ["texte du pont sur l'IPC", "IPC custom protocol failed", { sorte: "rien" }],
    ["« invoke » en toute casse", "window.__COQUE__.INVOKE is not a function", { sorte: "rien" }],
    ["« not available »", "pont natif not available", { sorte: "rien" }],
    ["vide après le préfixe", "error:   ", { sorte: "rien" }],
    // Une vraie phrase française dont un chemin ou un nom cité contient ces lettres reste montrée.
    ["un chemin qui contient « ipc »", "chemin introuvable : /srv/ipc/Bail.docx", { sorte: "ligne", texte: "chemin introuvable : /srv/ipc/Bail.docx" }],
    ["un chemin Windows", "introuvable : C:\\Dossiers\\IPC\\acte.odt", { sorte: "ligne", texte: "introuvable : C:\\Dossiers\\IPC\\acte.odt" }],
    ["un nom cité", "« Rapport IPC 2025.docx » n’est pas lisible.", { sorte: "ligne", texte: "« Rapport IPC 2025.docx » n’est pas lisible." }],
    ["le pont sur l'IPC après un chemin", "invalid args `chemin` for command `zozuda_rendre`: command zozuda_rendre expected a value for key chemin but the IPC call used a bytes payload", { sorte: "rien" }],
    ["rien", null, { sorte: "rien" }],
    ["une Error", new Error("impossible d’ouvrir ce fichier."), { sorte: "ligne", texte: "impossible d’ouvrir ce fichier." }],
    ["commande inconnue", "Command zozuda_x not found", { sorte: "ligne", texte: "Command zozuda_x not found" }],
    ["refus de la liste d'accès", "Command plugin:window|set_title not allowed by ACL", { sorte: "ligne", texte: "Command plugin:window|set_title not allowed by ACL" }],
    [
      "argument invalide",
      "invalid args `chemin` for command `zozuda_ouvrir`: command zozuda_ouvrir missing required key chemin",
      { sorte: "ligne", texte: "invalid args `chemin` for command `zozuda_ouvrir`: command zozuda_ouvrir missing required key chemin" },
    ],
  ])("%s", (_nom, valeur, attendu) => {
    expect(messageAffichable(valeur)).toEqual(attendu);
  });

  it("fait de trois paragraphes « pas en français » une carte", () => {
    const texte = "error: rapport.docx n'est pas en français.\n\nLangue probable : anglais.\n\n\n  Retirez-le du dossier.  \n";
    expect(messageAffichable(texte)).toEqual({
      sorte: "horsLangue",
      tete: "rapport.docx n'est pas en français.",
      paragraphes: ["Langue probable : anglais.", "Retirez-le du dossier."],
    });
  });

  it("reconnaît « Pas en Français » sans égard à la casse et garde les simples retours à la ligne", () => {
    expect(messageAffichable("Document PAS EN FRANÇAIS\nligne deux")).toEqual({
      sorte: "horsLangue",
      tete: "Document PAS EN FRANÇAIS\nligne deux",
      paragraphes: [],
    });
  });
});
