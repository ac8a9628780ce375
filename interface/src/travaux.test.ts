import { beforeEach, describe, expect, it, vi } from "vitest";

// Une coquille minimale : la progression arrive par elle.
const ecouteurs = new Map<string, (e: { event: string; payload: unknown }) => void>();
(globalThis as unknown as { window: unknown }).window = {
  __COQUE__: {
    invoke: () => Promise.resolve(null),
    listen: async (nom: string, rappel: (e: { event: string; payload: unknown }) => void) => {
      ecouteurs.set(nom, rappel);
      return () => ecouteurs.delete(nom);
    },
  },
};

const { abandonner, lancer, lireTravail, oublierGardes, prendreIssue, toutOublier, unTravailCourt } = await import("./travaux");

function differee() {
  let resoudre!: (v: unknown) => void;
  let rejeter!: (e: unknown) => void;
  const promesse = new Promise((ok, ko) => {
    resoudre = ok;
    rejeter = ko;
  });
  return { promesse, resoudre, rejeter };
}
const attendre = () => new Promise((ok) => setTimeout(ok, 0));

describe("les travaux tenus au-dessus des écrans", () => {
  beforeEach(() => toutOublier());

  it("une place prise refuse un second lancement ; la réponse reste jusqu'à ce qu'on la prenne, une fois", async () => {
    const d = differee();
    let appels = 0;
    const commande = () => {
      appels += 1;
      return d.promesse;
    };
    expect(lancer("copies", "traiter", commande, { contexte: "/dossier" })).toBe(true);
    expect(lancer("copies", "traiter", commande)).toBe(false);
    expect(lancer("copies", "hotes", commande)).toBe(false);
    expect(appels).toBe(1);
    expect(lireTravail("copies").enCours).toBe("traiter");
    expect(unTravailCourt()).toBe(true);
    d.resoudre({ termine: true });
    await attendre();
    expect(lireTravail("copies").enCours).toBeNull();
    expect(unTravailCourt()).toBe(false);
    expect(prendreIssue("copies")).toEqual({ geste: "traiter", contexte: "/dossier", ok: true, valeur: { termine: true } });
    expect(prendreIssue("copies")).toBeNull();
  });

  it("un échec est gardé comme une réponse ; une commande qui lève tout de suite aussi", async () => {
    const d = differee();
    lancer("restitution", "rendre", () => d.promesse);
    d.rejeter("clé de restitution incorrecte.");
    await attendre();
    expect(prendreIssue("restitution")).toMatchObject({ ok: false, erreur: "clé de restitution incorrecte." });
    lancer("liste", "valider", () => {
      throw new Error("pont natif not available");
    });
    await attendre();
    expect(lireTravail("liste").enCours).toBeNull();
    expect(prendreIssue("liste")).toMatchObject({ ok: false });
  });

  it("une place abandonnée est libre tout de suite et tait la réponse tardive ; un nouveau lancement garde la sienne", async () => {
    const premiere = differee();
    const seconde = differee();
    lancer("dossier", "recherche", () => premiere.promesse);
    abandonner("dossier");
    expect(lireTravail("dossier").enCours).toBeNull();
    expect(lancer("dossier", "recherche", () => seconde.promesse)).toBe(true);
    premiere.resoudre("ancienne");
    await attendre();
    expect(lireTravail("dossier").enCours).toBe("recherche");
    expect(prendreIssue("dossier")).toBeNull();
    seconde.resoudre("nouvelle");
    await attendre();
    expect(prendreIssue("dossier")).toMatchObject({ valeur: "nouvelle" });
  });

  it("tout oublier tait ce qui courait partout", async () => {
    const d = differee();
    lancer("faux-noms", "confirmer", () => d.promesse);
    lancer("copies", "traiter", () => d.promesse);
    toutOublier();
    d.resoudre("tard");
    await attendre();
    expect(prendreIssue("faux-noms")).toBeNull();
    expect(prendreIssue("copies")).toBeNull();
    expect(unTravailCourt()).toBe(false);
    oublierGardes("copies:");
  });

  it("la progression va à ce qui court, fusionnée, et repart de ce que le lancement pose", async () => {
    const d = differee();
    lancer("copies", "traiter", () => d.promesse, { avancement: { apercu: "Préparation des copies…" } });
    await vi.waitFor(() => expect(ecouteurs.has("zozuda-avancement")).toBe(true));
    ecouteurs.get("zozuda-avancement")!({ event: "zozuda-avancement", payload: { fichier: 1, fichiers: 3 } });
    expect(lireTravail("copies").avancement).toMatchObject({ fichier: 1, fichiers: 3 });
    expect(lireTravail("dossier").avancement).toEqual({});
    d.resoudre(null);
    await attendre();
    ecouteurs.get("zozuda-avancement")!({ event: "zozuda-avancement", payload: { fichier: 2 } });
    expect(lireTravail("copies").avancement).toMatchObject({ fichier: 1 });
  });
});
