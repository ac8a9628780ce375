import { afterEach, describe, expect, it, vi } from "vitest";
import { demanderConfirmation, enregistrerHote, type DemandeEnAttente } from "./confirmation";
import { annoncer, ecouter } from "./bus";

const demande = (titre: string) => ({ titre, corps: "corps", valider: "Vider la liste", danger: true });

describe("demanderConfirmation", () => {
  let retirer: (() => void) | null = null;
  afterEach(() => {
    retirer?.();
    retirer = null;
    vi.unstubAllGlobals();
  });

  it("une seconde demande répond non à la première et montre la seconde", async () => {
    const montrees: (string | null)[] = [];
    let courante: DemandeEnAttente | null = null;
    retirer = enregistrerHote((d) => {
      courante = d;
      montrees.push(d?.demande.titre ?? null);
    });
    const premiere = demanderConfirmation(demande("Nouveau traitement ?"));
    const seconde = demanderConfirmation(demande("Fermer le dossier ?"));
    await expect(premiere).resolves.toBe(false);
    expect(courante!.demande.titre).toBe("Fermer le dossier ?");
    const reponse = courante!.repondre;
    reponse(true);
    reponse(false);
    await expect(seconde).resolves.toBe(true);
    expect(montrees).toEqual(["Nouveau traitement ?", "Fermer le dossier ?", null]);
  });

  it("sans hôte, la boîte de la vue web pose le titre, une ligne vide et le corps", async () => {
    const confirm = vi.fn(() => true);
    vi.stubGlobal("window", { confirm });
    await expect(demanderConfirmation(demande("Fermer le dossier ?"))).resolves.toBe(true);
    expect(confirm).toHaveBeenCalledWith("Fermer le dossier ?\n\ncorps");
  });

  it("un hôte qui arrive montre la demande déjà en attente", () => {
    let vue: string | null = null;
    retirer = enregistrerHote(() => {});
    void demanderConfirmation(demande("Modifier la liste ?"));
    retirer();
    retirer = enregistrerHote((d) => (vue = d?.demande.titre ?? null));
    expect(vue).toBe("Modifier la liste ?");
  });
});

describe("bus interne", () => {
  it("annonce aux écouteurs présents, une fois chacun, et plus après leur retrait", () => {
    const recus: string[] = [];
    const retirerA = ecouter("valider-liste", () => recus.push("a"));
    const retirerB = ecouter("valider-liste", () => recus.push("b"));
    ecouter("creer-copies", () => recus.push("autre"));
    annoncer("valider-liste");
    retirerA();
    annoncer("valider-liste");
    annoncer("personne-n-ecoute");
    retirerB();
    annoncer("valider-liste");
    expect(recus).toEqual(["a", "b", "b"]);
  });
});
