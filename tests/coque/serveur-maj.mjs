// Serveur HTTPS d'essai des mises à jour, sur 127.0.0.1 et un port libre :
// sert les fichiers de <dossier> ; « /tronque/<chemin> » annonce la taille
// entière du fichier puis coupe la connexion à la moitié. Le port est écrit
// dans <fichier-port> une fois l'écoute ouverte.
//   node serveur-maj.mjs <dossier> <certificat.pem> <cle.pem> <fichier-port>
import fs from "node:fs";
import https from "node:https";
import path from "node:path";

const [dossier, certificat, cle, fichierPort] = process.argv.slice(2);
const racine = path.resolve(dossier);

const serveur = https.createServer(
  { cert: fs.readFileSync(certificat), key: fs.readFileSync(cle) },
  (requete, reponse) => {
    let chemin = decodeURIComponent(new URL(requete.url, "https://127.0.0.1").pathname);
    const tronque = chemin.startsWith("/tronque/");
    if (tronque) chemin = chemin.slice("/tronque".length);
    const fichier = path.join(racine, path.normalize(chemin));
    if (!fichier.startsWith(racine + path.sep) || !fs.existsSync(fichier) || !fs.statSync(fichier).isFile()) {
      reponse.writeHead(404, { "Content-Length": 0 });
      reponse.end();
      return;
    }
    const octets = fs.readFileSync(fichier);
    reponse.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": octets.length });
    if (tronque) {
      reponse.write(octets.subarray(0, octets.length >> 1), () => reponse.socket.destroy());
    } else {
      reponse.end(octets);
    }
  },
);
// Un client qui refuse notre certificat n'est pas une panne du serveur.
serveur.on("tlsClientError", () => {});
serveur.listen(0, "127.0.0.1", () => {
  const temporaire = `${fichierPort}.tmp`;
  fs.writeFileSync(temporaire, String(serveur.address().port));
  fs.renameSync(temporaire, fichierPort);
});
process.on("SIGTERM", () => process.exit(0));
