import { describe, expect, it } from "vitest";
import { reglagesParDefaut } from "./assistant";
import { choixModeles, logicielChoisi, nombreDepuisTexte, texteDepuisNombre } from "./reglages";

const juge = (extra: Partial<typeof reglagesParDefaut>) => ({ ...reglagesParDefaut, ...extra });

describe("logicielChoisi", () => {
  it.each([
    [juge({ logiciel: "ollama", endpoint: "http://127.0.0.1:1234/v1" }), "ollama"],
    [juge({ logiciel: "", endpoint: "http://10.0.0.5:12345/v1" }), "lmstudio"],
    [juge({ logiciel: "inconnu", endpoint: "http://localhost:11434/v1" }), "ollama"],
    [juge({ logiciel: "", endpoint: "http://serveur:8080/v1" }), "autre"],
  ])("%#", (j, attendu) => expect(logicielChoisi(j)).toBe(attendu));
});

describe("choixModeles", () => {
  it.each([
    ["rien", juge({}), []],
    ["vides et doublons retirés, ordre gardé", juge({ modeles_decouverts: ["b", "", "a", "b"] }), ["b", "a"]],
    ["modèle retenu non listé en tête", juge({ modele: "mistral", modeles_decouverts: ["qwen", "gemma"] }), ["mistral", "qwen", "gemma"]],
    ["modèle retenu déjà listé", juge({ modele: "gemma", modeles_decouverts: ["qwen", "gemma"] }), ["qwen", "gemma"]],
  ])("%s", (_nom, j, attendu) => expect(choixModeles(j)).toEqual(attendu));
});

describe("champs numériques", () => {
  it.each([
    ["", null],
    ["   ", null],
    ["4096", 4096],
    [" 8 ", 8],
    ["0", 0],
    ["2.5", 2.5],
    ["-3", -3],
    ["beaucoup", null],
  ])("%j → %j", (texte, attendu) => expect(nombreDepuisTexte(texte)).toBe(attendu));

  it.each([
    [null, ""],
    [0, ""],
    [4096, "4096"],
  ])("%j → %j", (n, attendu) => expect(texteDepuisNombre(n)).toBe(attendu));
});
