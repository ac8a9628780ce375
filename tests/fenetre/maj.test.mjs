// La mise à jour depuis le menu, contre le serveur HTTPS d'essai sur la
// boucle locale : une version 0.1.5 signée y est publiée par le script de
// publication. Avec des faux noms préparés, « Installer » passe par la garde
// (la question native, « Oui »), remplace l'exécutable relevé, et le
// programme redémarre avec les arguments de son lancement. Captures dans
// captures/maj/.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { setTimeout as dormir } from "node:timers/promises";
import { Programme, copierDossier, effacer, racineTemporaire } from "./soutien.mjs";

const SCENARIO = "maj";
const QUESTION = "Les faux noms ne sont pas encore confirmés. Si vous fermez, cette liste disparaît. Les dossiers déjà sortis restent.";

let racine, serveur, p, executable, nouveau;

async function attendreFichier(chemin) {
  for (let i = 0; i < 600 && !(existsSync(chemin) && statSync(chemin).size > 0); i++) await dormir(50);
  return readFileSync(chemin, "utf8");
}

before(async () => {
  racine = racineTemporaire(SCENARIO);
  const d = (n) => (mkdirSync(join(racine, n), { recursive: true }), join(racine, n));
  // Clé de signature et certificat faits ici ; rien de secret n'est commité.
  const pub = join(d("cle"), "cle.pub"), sec = join(racine, "cle", "cle.sec");
  execFileSync("minisign", ["-G", "-f", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  const cleAc = join(d("tls"), "cle.pem"), certificat = join(racine, "tls", "certificat.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", cleAc,
                           "-out", certificat, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"], { stdio: "ignore" });
  const fichierPort = join(racine, "port");
  serveur = spawn("node", [process.env.SERVEUR_MAJ, d("serveur"), certificat, cleAc, fichierPort], { stdio: "ignore" });
  const origine = `https://127.0.0.1:${(await attendreFichier(fichierPort)).trim()}`;
  // La nouvelle version note ses arguments à côté d'elle.
  nouveau = join(racine, "nouveau");
  writeFileSync(nouveau, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\n");
  execFileSync(process.env.PUBLIER_MAJ, [nouveau, "0.1.5", origine, sec, join(racine, "serveur"), "Corrections"], { stdio: "ignore" });
  executable = join(d("installation"), "calvendre-pseudo");
  writeFileSync(executable, "#!/bin/sh\nexit 0\n");
  chmodSync(executable, 0o755);

  const dossier = copierDossier(racine);
  p = await Programme.lancer(racine, {
    environnement: {
      COQUE_MAJ_ORIGINE: origine,
      COQUE_MAJ_CLE: Buffer.from(readFileSync(pub, "utf8")).toString("base64"),
      COQUE_MAJ_AC: certificat,
      COQUE_MAJ_EXECUTABLE: executable,
    },
    arguments: ["--essai", "deux mots"],
  });
  // La recherche silencieuse du départ propose déjà la version : plus tard.
  await p.cliquer("Plus tard");
  await p.requete({ op: "dialogue", reponse: dossier });
  await p.cliquer("Choisir un dossier…");
  await p.attendre("document.querySelector('.chemin-choisi')?.textContent === 'Dossier Lefèvre'", "le dossier choisi");
  await p.cliquer("Écrire la liste moi-même");
  await p.remplir("Toutes les écritures du nom", "Geneviève Lefèvre");
  await p.cliquer("Valider cette liste — voir les faux noms");
  await p.attendre("document.querySelector('h1')?.textContent === 'Ces faux noms vous conviennent-ils ?'", "les faux noms préparés");
});

after(async () => {
  await p?.tuer();
  serveur?.kill();
  if (racine) effacer(racine);
});

test("le menu propose 0.1.5 ; installer passe la garde et redémarre avec les arguments relevés", async () => {
  assert.deepEqual(await p.requete({ op: "activer", id: "verifier-maj" }), { ok: null });
  await p.attendre("document.body.innerText.includes('Une version 0.1.5 est disponible.')", "l'offre de la version 0.1.5");
  await p.capture(SCENARIO, "1-offre");
  await p.cliquer("Installer");
  // La garde : les faux noms préparés ne partent pas sans accord.
  let ouverts = [];
  for (let i = 0; i < 300 && ouverts.length === 0; i++) {
    ouverts = (await p.requete({ op: "messages" })).ok;
    if (ouverts.length === 0) await dormir(50);
  }
  assert.equal(ouverts.length, 1);
  assert.ok([ouverts[0].texte, ouverts[0].secondaire].includes(QUESTION), JSON.stringify(ouverts[0]));
  await p.requete({ op: "repondre", bouton: "Oui" });
  assert.equal(await p.attendreFin(), 0);
  assert.equal(readFileSync(executable, "utf8"), readFileSync(nouveau, "utf8"));
  assert.equal(await attendreFichier(`${executable}.arguments`), "--essai\ndeux mots\n");
});
