import { describe, expect, it } from "vitest";
import { estAdresseLocale, logicielDepuisAdresse } from "./assistant";

describe("logicielDepuisAdresse", () => {
  it.each([
    ["http://127.0.0.1:1234/v1", "lmstudio"],
    ["http://192.168.1.20:12345/v1", "lmstudio"],
    ["http://localhost:11434/v1", "ollama"],
    ["http://serveur.local:8080/v1", "autre"],
    ["   ", "lmstudio"],
    ["", "lmstudio"],
  ])("%j → %s", (adresse, attendu) => {
    expect(logicielDepuisAdresse(adresse)).toBe(attendu);
  });
});

describe("estAdresseLocale", () => {
  it.each([
    ["http://127.0.0.1:1234/v1", true],
    ["http://LOCALHOST:11434/v1", true],
    ["http://[::1]:1234/v1", true],
    ["http://192.168.1.20:1234/v1", false],
    ["http://127.0.0.2:1234/v1", false],
    ["http://localhost.exemple.fr/v1", false],
    ["127.0.0.1:1234", false],
    ["pas une adresse", false],
  ])("%j → %s", (adresse, attendu) => {
    expect(estAdresseLocale(adresse)).toBe(attendu);
  });
});
