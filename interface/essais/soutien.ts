// Soutien des scénarios : la page construite servie sur la boucle locale avec
// la politique de sécurité du programme, et le Chromium de Debian.
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { createServer, type Server } from "node:http";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import type { AddressInfo } from "node:net";
import { chromium, type BrowserContext, type Page } from "playwright-core";
import type { VueInventaire } from "../src/types";
import type { Appel, Reponse, Scenario } from "../src/pont-factice";

export const POLITIQUE =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; base-uri 'none'; form-action 'none'; object-src 'none'";

const RACINE = resolve(import.meta.dirname, "..");
export const PAGE_ESSAI = resolve(process.env.PAGE_ESSAI ?? join(RACINE, "dist-essai"));
export const PAGE_LIVREE = resolve(process.env.PAGE_LIVREE ?? join(RACINE, "dist"));
const CHROMIUM = process.env.CHROMIUM ?? "/usr/bin/chromium";
const SOURCE_AXE = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
};

// Comme la coquille : un chemin inconnu donne la page.
export async function servir(dossier: string): Promise<{ adresse: string; fermer: () => Promise<void> }> {
  const serveur: Server = createServer(async (requete, reponse) => {
    const chemin = decodeURIComponent(new URL(requete.url ?? "/", "http://127.0.0.1").pathname);
    let fichier = normalize(join(dossier, chemin));
    if (!fichier.startsWith(dossier) || !TYPES[extname(fichier)]) fichier = join(dossier, "index.html");
    let corps: Buffer;
    try {
      corps = await readFile(fichier);
    } catch {
      fichier = join(dossier, "index.html");
      corps = await readFile(fichier);
    }
    const entetes: Record<string, string> = { "Content-Type": TYPES[extname(fichier)]!, "Cache-Control": "no-store" };
    if (extname(fichier) === ".html") entetes["Content-Security-Policy"] = POLITIQUE;
    reponse.writeHead(200, entetes).end(corps);
  });
  await new Promise<void>((ok) => serveur.listen(0, "127.0.0.1", ok));
  const { port } = serveur.address() as AddressInfo;
  return {
    adresse: `http://127.0.0.1:${port}/`,
    fermer: () => new Promise<void>((ok) => serveur.close(() => ok())),
  };
}

export async function lancerChromium(): Promise<{ contexte: BrowserContext; fermer: () => Promise<void> }> {
  const profil = await mkdtemp(join(tmpdir(), "calvendre-page-"));
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 880, height: 720 },
    locale: "fr-FR",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    contexte,
    fermer: async () => {
      await contexte.close();
      await rm(profil, { recursive: true, force: true });
    },
  };
}

export interface PageEssai {
  page: Page;
  problemes: string[];
  appels(): Promise<Appel[]>;
  noms(): Promise<string[]>;
  cherchee(): Promise<boolean>;
  emettre(nom: string, charge?: unknown): Promise<void>;
  repondre(nom: string, reponse: Reponse): Promise<boolean>;
  demanderFermeture(): Promise<void>;
  etatFenetre(): Promise<{ fenetreFermee: boolean; redemarre: boolean }>;
}

// Une page neuve : stockage vidé, script de la coquille factice posé avant tout script.
export async function ouvrir(
  contexte: BrowserContext,
  adresse: string,
  scenario: Scenario = {},
  stockage: Record<string, string> = {},
): Promise<PageEssai> {
  const page = await contexte.newPage();
  // Un contrôle introuvable échoue vite, avec son nom, avant le délai du scénario.
  page.setDefaultTimeout(5000);
  const problemes: string[] = [];
  page.on("console", (m) => {
    if (m.type() === "error" || m.type() === "warning") problemes.push(`console ${m.type()} : ${m.text()}`);
  });
  page.on("pageerror", (e) => problemes.push(`erreur de page : ${e.message}`));
  await page.addInitScript(
    ({ scenario, stockage }) => {
      if (!sessionStorage.getItem("essai")) {
        localStorage.clear();
        for (const [c, v] of Object.entries(stockage)) localStorage.setItem(c, v);
        sessionStorage.setItem("essai", "1");
      }
      (window as unknown as { __scenarioFactice: unknown }).__scenarioFactice = scenario;
      document.addEventListener("securitypolicyviolation", (e) => {
        console.error(`violation de la politique : ${e.violatedDirective} ${e.blockedURI}`);
      });
    },
    { scenario, stockage },
  );
  await page.goto(adresse);
  await page.locator("header .produit").waitFor();
  const pont = {
    appels: () => page.evaluate(() => window.__pontFactice!.appels),
    // Sans le rapport de menu ni la recherche silencieuse de mise à jour, qui
    // arrivent à leur heure.
    noms: async () =>
      (await pont.appels()).map((a) => a.nom).filter((n) => n !== "zozuda_menu_etat" && n !== "plugin:updater|check"),
    cherchee: async () => (await pont.appels()).some((a) => a.nom === "plugin:updater|check"),
    emettre: (nom: string, charge: unknown = null) => page.evaluate(([n, c]) => window.__pontFactice!.emettre(n, c), [nom, charge] as const),
    repondre: (nom: string, r: Reponse) => page.evaluate(([n, rep]) => window.__pontFactice!.repondre(n, rep), [nom, r] as const),
    demanderFermeture: () => page.evaluate(() => window.__pontFactice!.demanderFermeture()),
    etatFenetre: () =>
      page.evaluate(() => ({ fenetreFermee: window.__pontFactice!.fenetreFermee, redemarre: window.__pontFactice!.redemarre })),
  };
  return { page, problemes, ...pont };
}

// Les violations qu'axe-core trouve sur la page telle qu'elle est.
export async function violationsAxe(page: Page): Promise<string[]> {
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(SOURCE_AXE);
  return page.evaluate(async () => {
    const axe = (window as unknown as { axe: { run: (o: unknown) => Promise<{ violations: { id: string; nodes: { target: string[] }[] }[] }> } }).axe;
    const resultat = await axe.run({ resultTypes: ["violations"] });
    return resultat.violations.map((v) => `${v.id} : ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
}

// La touche Tab, pressée assez de fois : les contrôles actifs et visibles
// attendus, et ceux que le focus a atteints, triés.
export async function parcoursTab(page: Page): Promise<{ attendus: string[]; atteints: string[] }> {
  const attendus = await page.evaluate(() => {
    const tous = [...document.querySelectorAll<HTMLElement>("button, input, select, summary, a[href], textarea")];
    // Le contenu d'un pli fermé garde sa boîte mais la touche Tab ne l'atteint pas.
    return tous
      .filter((e) => !(e as HTMLButtonElement).disabled && e.offsetParent !== null && !e.closest("dialog") && !e.closest("details:not([open]) > :not(summary)"))
      .map((e) => e.outerHTML);
  });
  const atteints: string[] = [];
  // Assez de pressions pour un tour complet, même quand le focus passe par
  // le document ou le navigateur entre la fin et le début.
  for (let i = 0; i < 2 * attendus.length + 4 && attendus.some((a) => !atteints.includes(a)); i++) {
    await page.keyboard.press("Tab");
    const html = await page.evaluate(() => (document.activeElement === document.body ? "" : document.activeElement!.outerHTML));
    if (html && !atteints.includes(html)) atteints.push(html);
  }
  return { attendus: attendus.sort(), atteints: atteints.sort() };
}

export interface Banc {
  // Une page neuve sans attendre le départ.
  ouvrir(scenario?: Scenario, stockage?: Record<string, string>): Promise<PageEssai>;
  // Une page neuve, départ fini (barre des étapes montrée).
  demarrer(scenario?: Scenario, stockage?: Record<string, string>): Promise<PageEssai>;
  // Ferme la page courante et vérifie qu'elle n'a laissé passer aucun problème.
  fermerCourante(): Promise<void>;
}

// Serveur et Chromium pour tout le fichier ; après chaque scénario, aucune
// violation de la politique ni erreur de console.
export function bancDeScenarios(): Banc {
  let contexte: BrowserContext;
  let adresse: string;
  let fermerChromium: (() => Promise<void>) | undefined;
  let fermerServeur: (() => Promise<void>) | undefined;
  let courante: PageEssai | null = null;

  beforeAll(async () => {
    ({ adresse, fermer: fermerServeur } = await servir(PAGE_ESSAI));
    ({ contexte, fermer: fermerChromium } = await lancerChromium());
  });
  afterAll(async () => {
    await fermerChromium?.();
    await fermerServeur?.();
  });
  const fermerCourante = async () => {
    if (!courante) return;
    const { page, problemes } = courante;
    courante = null;
    await page.close();
    expect(problemes).toEqual([]);
  };
  afterEach(fermerCourante);

  const banc: Banc = {
    ouvrir: async (scenario = {}, stockage = {}) => (courante = await ouvrir(contexte, adresse, scenario, stockage)),
    demarrer: async (scenario = {}, stockage = {}) => {
      const p = await banc.ouvrir(scenario, stockage);
      await p.page.getByRole("navigation", { name: "Temps du processus" }).waitFor();
      return p;
    },
    fermerCourante,
  };
  return banc;
}

// L'inventaire d'un dossier de deux fichiers et d'une personne, que les
// scénarios du travail en cours reçoivent de « zozuda_inventorier ».
export const inventaireUnePersonne: VueInventaire = {
  fichiers: 2,
  ignores: 0,
  hors_langue: [],
  groupes: 2,
  identites: 1,
  ambigues: 0,
  basculees: 0,
  mots_communs: 0,
  ecartees_moisson: 0,
  echecs_appel: 0,
  coupes_budget: 0,
  table_vide: false,
  rapport: "",
  entrees: [{ code: "P1", categorie: "personne", genre: "masculin", formes: ["Paul Lefèvre"], formes_douteuses: [] }],
  a_verifier: [],
};
