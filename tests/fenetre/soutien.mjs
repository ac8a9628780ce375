// Soutien des essais de fenêtre : le programme livré lancé avec ses propres
// dossiers (HOME, XDG_DATA_HOME, XDG_CACHE_HOME…), piloté par sa prise de
// contrôle (une requête JSON par ligne, une réponse par ligne), le faux
// service de modèle et les captures de chaque étape.
import { execFileSync, spawn } from "node:child_process";
import { createConnection } from "node:net";
import { once } from "node:events";
import { createInterface } from "node:readline";
import { cpSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { inflateRawSync } from "node:zlib";

export const PROGRAMME = process.env.CALVENDRE_PSEUDO;
export const SERVEUR_MODELE = process.env.SERVEUR_MODELE;
export const DOSSIER_ESSAI = process.env.DOSSIER_ESSAI;
export const CAPTURES = process.env.CAPTURES ?? join(tmpdir(), "captures");

// Une attente a toujours sa limite, et dit ce qu'elle attendait.
const ATTENTE_MS = 30000;

export function racineTemporaire(nom) {
  return mkdtempSync(join(tmpdir(), `fenetre-${nom}-`));
}

// Une copie du dossier d'essai : le programme écrit à côté des sources.
export function copierDossier(racine, nom = "Dossier Lefèvre") {
  const cible = join(racine, nom);
  cpSync(DOSSIER_ESSAI, cible, { recursive: true });
  return cible;
}

export class Programme {
  static async lancer(racine, { environnement = {}, arguments: args = [] } = {}) {
    const dossiers = {};
    for (const d of ["home", "donnees", "cache", "config", "run"]) {
      dossiers[d] = join(racine, d);
      mkdirSync(dossiers[d], { recursive: true, mode: 0o700 });
    }
    const prise = join(racine, `controle-${process.pid}-${Date.now()}.sock`);
    const env = {
      PATH: process.env.PATH,
      DISPLAY: process.env.DISPLAY,
      ...(process.env.XAUTHORITY ? { XAUTHORITY: process.env.XAUTHORITY } : {}),
      DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS,
      HOME: dossiers.home,
      XDG_DATA_HOME: dossiers.donnees,
      XDG_CACHE_HOME: dossiers.cache,
      XDG_CONFIG_HOME: dossiers.config,
      XDG_RUNTIME_DIR: dossiers.run,
      COQUE_CONTROLE: prise,
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      LANG: "C.UTF-8",
      ...environnement,
    };
    const journal = [];
    // Son propre groupe : ses processus de WebKit s'arrêtent avec lui.
    const fils = spawn(PROGRAMME, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
    fils.stdout.on("data", (d) => journal.push(d.toString()));
    fils.stderr.on("data", (d) => journal.push(d.toString()));
    const p = new Programme(fils, prise, journal, dossiers);
    await p.#connecter();
    await p.attendre("document.readyState === 'complete' && document.querySelector('header .produit') !== null",
                     "la page livrée s'affiche");
    await p.guetter();
    return p;
  }

  #fils;
  #prise;
  #socket = null;
  #attentes = [];
  #lu = "";
  #fin;

  constructor(fils, prise, journal, dossiers) {
    this.#fils = fils;
    this.#prise = prise;
    this.journal = journal;
    this.dossiers = dossiers;
    this.#fin = new Promise((resoudre) => fils.on("exit", (code, signal) => resoudre(signal ? 128 : code)));
    this.sorti = false;
    this.#fin.then(() => (this.sorti = true));
  }

  async #connecter() {
    const limite = Date.now() + ATTENTE_MS;
    for (;;) {
      if (this.sorti) throw new Error(`le programme s'est arrêté : ${this.journal.join("")}`);
      try {
        const s = createConnection(this.#prise);
        await once(s, "connect");
        this.#socket = s;
        break;
      } catch {
        if (Date.now() > limite) throw new Error("la prise de contrôle ne s'ouvre pas");
        await dormir(25);
      }
    }
    this.#socket.setEncoding("utf8");
    this.#socket.on("data", (morceau) => {
      this.#lu += morceau;
      for (let i; (i = this.#lu.indexOf("\n")) >= 0;) {
        const ligne = this.#lu.slice(0, i);
        this.#lu = this.#lu.slice(i + 1);
        this.#attentes.shift()?.resoudre(JSON.parse(ligne));
      }
    });
    const echouer = () => {
      for (const a of this.#attentes.splice(0)) a.rejeter(new Error(`la prise s'est fermée : ${this.journal.join("")}`));
    };
    this.#socket.on("close", echouer);
    this.#socket.on("error", echouer);
  }

  // Une requête de la prise ; la réponse entière.
  requete(objet) {
    return new Promise((resoudre, rejeter) => {
      const minuterie = setTimeout(() => rejeter(new Error(`pas de réponse à ${JSON.stringify(objet)}`)), ATTENTE_MS);
      this.#attentes.push({
        resoudre: (v) => (clearTimeout(minuterie), resoudre(v)),
        rejeter: (e) => (clearTimeout(minuterie), rejeter(e)),
      });
      this.#socket.write(JSON.stringify(objet) + "\n");
    });
  }

  // Le corps d'une fonction asynchrone de la page : sa valeur, ou une erreur.
  async executer(code) {
    const r = await this.requete({ op: "executer", code });
    if ("erreur" in r) throw new Error(`dans la page : ${r.erreur}\n${code}`);
    return r.ok;
  }

  async fenetre() {
    return (await this.requete({ op: "fenetre" })).ok;
  }

  // Attend qu'une expression de la page soit vraie.
  async attendre(expression, quoi) {
    const limite = Date.now() + ATTENTE_MS;
    let derniere;
    for (;;) {
      try {
        if ((derniere = await this.executer(`return !!(${expression});`)) === true) return;
      } catch (e) {
        derniere = e.message;
      }
      if (this.sorti) throw new Error(`le programme s'est arrêté en attendant : ${quoi}\n${this.journal.join("")}`);
      if (Date.now() > limite) throw new Error(`rien à temps : ${quoi} (${derniere})\n${await this.texte()}`);
      await dormir(50);
    }
  }

  // Le texte visible de la page, pour les messages d'échec.
  async texte() {
    try {
      return await this.executer("return document.body.innerText;");
    } catch {
      return "";
    }
  }

  titre() {
    return this.executer("return document.querySelector('h1')?.textContent ?? null;");
  }

  // Clique le bouton de ce libellé exact, une fois actif.
  async cliquer(libelle) {
    const choisir = `[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(libelle)} && !b.disabled && b.offsetParent !== null)`;
    await this.attendre(choisir, `le bouton « ${libelle} » actif`);
    await this.executer(`${choisir}.click();`);
  }

  // Le libellé du premier bouton visible parmi ceux-ci, quand il vient.
  async libelleParmi(libelles) {
    const trouver = `[...document.querySelectorAll('button')].map((b) => b.textContent.trim()).find((t) => ${JSON.stringify(libelles)}.includes(t))`;
    await this.attendre(trouver, `un bouton parmi ${libelles.join(", ")}`);
    return this.executer(`return ${trouver};`);
  }

  // Clique l'élément de ce sélecteur, une fois là et actif.
  async cliquerSur(selecteur) {
    const choisir = `document.querySelector(${JSON.stringify(selecteur)})`;
    await this.attendre(`${choisir} && !${choisir}.disabled`, `« ${selecteur} » actif`);
    await this.executer(`${choisir}.click();`);
  }

  // Recharge la page et attend qu'elle se soit redessinée.
  async recharger() {
    await this.executer("setTimeout(() => location.reload(), 0);");
    await dormir(200);
    await this.attendre("document.readyState === 'complete' && document.querySelector('header .produit') !== null",
                        "la page rechargée");
    await this.guetter();
  }

  // Remplit le champ (texte, zone ou liste) de cette étiquette comme une
  // frappe : React lit les événements input et change. `dernier` prend le
  // dernier champ de ce nom (la carte ajoutée).
  async remplir(etiquette, valeur, { dernier = false } = {}) {
    const trouver = `(() => { const ls = [...document.querySelectorAll('label')].filter((e) => e.textContent.trim().startsWith(${JSON.stringify(etiquette)}));
      const l = ls[${dernier ? "ls.length - 1" : "0"}]; const c = l && (l.control ?? l.querySelector('input, textarea, select'));
      return c && !c.disabled ? c : null; })()`;
    await this.attendre(trouver, `le champ « ${etiquette} »`);
    await this.executer(`const c = ${trouver};
      const proto = c instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
        : c instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
      let v = ${JSON.stringify(valeur)};
      // Une liste se choisit aussi par le texte de son option.
      if (c instanceof HTMLSelectElement && ![...c.options].some((o) => o.value === v)) {
        const o = [...c.options].find((o) => o.textContent.includes(v));
        if (!o) throw new Error('aucune option ' + v);
        v = o.value;
      }
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(c, v);
      c.dispatchEvent(new Event('input', { bubbles: true }));
      c.dispatchEvent(new Event('change', { bubbles: true }));`);
  }

  // Les violations de la politique vues par la page depuis son chargement :
  // le guet se pose à chaque document.
  async guetter() {
    await this.executer(`if (!window.__violations) { window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective + ' ' + e.blockedURI)); }`);
  }

  violations() {
    return this.executer("return window.__violations ?? null;");
  }

  // La capture de la fenêtre entière dans build/captures/<scenario>/<nom>.png.
  async capture(scenario, nom) {
    const dossier = join(CAPTURES, scenario);
    mkdirSync(dossier, { recursive: true });
    const chemin = join(dossier, `${nom}.png`);
    const r = await this.requete({ op: "capture", cible: "fenetre", chemin });
    if (!("ok" in r)) throw new Error(`capture ${chemin} : ${r.erreur}`);
    return chemin;
  }

  // L'appel `invoke` de la page, comme la page le fait.
  invoquer(nom, args = {}) {
    return this.executer(`return await window.__COQUE__.invoke(${JSON.stringify(nom)}, ${JSON.stringify(args)});`);
  }

  // Demande la fermeture, comme la croix de la fenêtre, et attend la sortie.
  async fermer() {
    await this.requete({ op: "fermer" });
    return this.attendreFin();
  }

  // L'état des entrées du menu qui ont un identifiant : { id: active }.
  async etatMenu() {
    const etat = {};
    const parcourir = (entrees) => {
      for (const e of entrees) {
        if (e.id) etat[e.id] = e.sensible;
        if (e.sous) parcourir(e.sous);
      }
    };
    parcourir((await this.requete({ op: "menu" })).ok);
    return etat;
  }

  // Des touches tapées par xdotool sur la fenêtre, qui prend d'abord le focus.
  touches(combinaison) {
    const ids = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(this.#fils.pid), "--name", "^Calvendre Viruzi$"],
                             { encoding: "utf8", timeout: ATTENTE_MS }).trim().split("\n");
    execFileSync("xdotool", ["windowfocus", "--sync", ids[0], "key", "--clearmodifiers", combinaison], { timeout: ATTENTE_MS });
  }

  // Redimensionne la fenêtre par xdotool (l'écran virtuel n'a pas de
  // gestionnaire de fenêtres pour s'y opposer).
  redimensionner(largeur, hauteur) {
    const ids = execFileSync("xdotool", ["search", "--sync", "--onlyvisible", "--pid", String(this.#fils.pid), "--name", "^Calvendre Viruzi$"],
                             { encoding: "utf8", timeout: ATTENTE_MS }).trim().split("\n");
    execFileSync("xdotool", ["windowsize", "--sync", ids[0], String(largeur), String(hauteur)], { timeout: ATTENTE_MS });
  }

  // Ferme comme la croix ; une question native de la coquille reçoit « Oui ».
  async fermerEnConfirmant() {
    await this.requete({ op: "fermer" });
    const limite = Date.now() + ATTENTE_MS;
    while (!this.sorti && Date.now() < limite) {
      const r = await this.requete({ op: "messages" }).catch(() => null);
      if (r?.ok?.some((m) => m.boutons.includes("Oui"))) await this.requete({ op: "repondre", bouton: "Oui" }).catch(() => null);
      await dormir(100);
    }
    return this.attendreFin();
  }

  async attendreFin() {
    let minuterie;
    const limite = new Promise((_, rejeter) => {
      minuterie = setTimeout(() => rejeter(new Error("le programme ne se ferme pas")), ATTENTE_MS);
    });
    try {
      return await Promise.race([this.#fin, limite]);
    } finally {
      clearTimeout(minuterie);
      this.#socket?.destroy();
    }
  }

  // Tue le programme s'il tourne encore, et attend sa fin.
  async tuer() {
    this.#socket?.destroy();
    if (!this.sorti) this.#fils.kill("SIGKILL");
    await this.#fin;
    try {
      process.kill(-this.#fils.pid, "SIGKILL");
    } catch {
      // Le groupe est déjà vide.
    }
  }

}

// Le faux service de modèle sur la boucle locale : ses règles, son adresse.
export class ServeurModele {
  static async lancer(racine, regles) {
    const fichier = join(racine, "regles-modele.json");
    writeFileSync(fichier, JSON.stringify(regles));
    const fils = spawn(SERVEUR_MODELE, [fichier], { stdio: ["pipe", "pipe", "inherit"] });
    const lignes = createInterface({ input: fils.stdout });
    const s = new ServeurModele(fils, lignes);
    const port = await s.#ligne();
    s.endpoint = `http://127.0.0.1:${port}/v1`;
    return s;
  }

  #fils;
  #lignes;
  #attentes = [];

  constructor(fils, lignes) {
    this.#fils = fils;
    this.#lignes = lignes;
    lignes.on("line", (l) => this.#attentes.shift()?.(l));
  }

  #ligne() {
    return new Promise((resoudre) => this.#attentes.push(resoudre));
  }

  async liberer() {
    this.#fils.stdin.write("liberer\n");
    await this.#ligne();
  }

  async requetes() {
    this.#fils.stdin.write("requetes\n");
    return Number(await this.#ligne());
  }

  async arreter() {
    this.#fils.stdin.end();
    if (this.#fils.exitCode === null) await once(this.#fils, "exit");
  }
}

// Les réponses du faux modèle à l'inventaire : deux des trois noms du
// dossier ; Karim Benali passe pour un mot courant, comme tout le reste, et
// l'usager l'ajoute lui-même à la liste.
export const VERDICTS = {
  personneF: JSON.stringify({ identite: true, ambigu: false, categorie: "personne", genre: "f", douteuses: [] }),
  personneM: JSON.stringify({ identite: true, ambigu: false, categorie: "personne", genre: "m", douteuses: [] }),
  organisation: JSON.stringify({ identite: true, ambigu: false, categorie: "organisation", genre: null, douteuses: [] }),
  motCourant: JSON.stringify({ identite: false, ambigu: false, categorie: null, genre: null, douteuses: [] }),
};

export function reglesDuDossier({ delai_ms = 0 } = {}) {
  return {
    modeles: ["modele-essai"],
    regles: [
      { morceau: "Geneviève Lefèvre »", contenu: VERDICTS.personneF, delai_ms },
      { morceau: "Bâtiments Morel »", contenu: VERDICTS.organisation, delai_ms },
      { morceau: "Tu prépares", contenu: VERDICTS.motCourant, delai_ms },
      // Le lot : un mot douteux reste un mot commun ; un reste du vrai nom
      // dans une copie est toujours montré à l'usager.
      { morceau: "Tu participes", contenu: "VERDICT: contenu", delai_ms },
      { morceau: "Tu contrôles", contenu: "VERDICT: nom", delai_ms },
    ],
  };
}

export function lireTexte(chemin) {
  return readFileSync(chemin, "utf8");
}

export function effacer(racine) {
  rmSync(racine, { recursive: true, force: true, maxRetries: 5 });
}

// Une entrée d'une archive zip (un paquet Word), lue par son répertoire central.
export function lireEntreeZip(chemin, nom) {
  const zip = readFileSync(chemin);
  let fin = zip.length - 22;
  while (fin >= 0 && zip.readUInt32LE(fin) !== 0x06054b50) fin--;
  if (fin < 0) throw new Error(`${chemin} : pas une archive zip`);
  const entrees = zip.readUInt16LE(fin + 10);
  let pos = zip.readUInt32LE(fin + 16);
  for (let i = 0; i < entrees; i++) {
    if (zip.readUInt32LE(pos) !== 0x02014b50) throw new Error(`${chemin} : répertoire central abîmé`);
    const methode = zip.readUInt16LE(pos + 10);
    const taille = zip.readUInt32LE(pos + 20);
    const longueurNom = zip.readUInt16LE(pos + 28);
    const suite = longueurNom + zip.readUInt16LE(pos + 30) + zip.readUInt16LE(pos + 32);
    const locale = zip.readUInt32LE(pos + 42);
    if (zip.toString("utf8", pos + 46, pos + 46 + longueurNom) === nom) {
      const debut = locale + 30 + zip.readUInt16LE(locale + 26) + zip.readUInt16LE(locale + 28);
      const brut = zip.subarray(debut, debut + taille);
      return (methode === 0 ? brut : inflateRawSync(brut)).toString("utf8");
    }
    pos += 46 + suite;
  }
  throw new Error(`${chemin} : pas d'entrée ${nom}`);
}

// Le texte d'un document Word : les textes de ses passages mis bout à bout,
// un paragraphe par ligne (un nom coupé entre deux passages s'y retrouve).
export function texteWord(chemin) {
  const xml = lireEntreeZip(chemin, "word/document.xml");
  const entites = { "&amp;": "&", "&lt;": "<", "&gt;": ">", "&quot;": '"', "&apos;": "'" };
  return xml
    .split(/<\/w:p>/)
    .map((p) => [...p.matchAll(/<w:t(?:\s[^>]*)?>([^<]*)<\/w:t>/g)].map((m) => m[1]).join(""))
    .join("\n")
    .replace(/&(amp|lt|gt|quot|apos);/g, (e) => entites[e]);
}
