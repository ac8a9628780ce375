// Étape 5 : remettre les vrais noms dans un document revenu ou dans le dossier des copies.
import { useEffect, useId, useRef } from "react";
import { invoke } from "../pont";
import { ecouter } from "../bus";
import { phraseNomsRemis, phraseNonRendus, sansChiffrees } from "../copies";
import { nomSeul } from "../textes";
import type { VueRendu } from "../types";
import { Guide } from "../composants/Guide";
import { choisirChemin, useIndice } from "../composants/indice";
import { ListeFichiers } from "../composants/ListeFichiers";
import { Pied } from "../composants/Pied";
import { SaisieCle } from "../composants/SaisieCle";
import { TexteAide } from "../composants/TexteAide";
import { lancer, lireTravail, useEtatGarde, useIssue } from "../travaux";

export interface ProprietesEtapeRestituer {
  cheminPropose: string;
  demande: "dossier" | "fichier" | null;
  onDemandeConsommee: () => void;
  onNouveauTraitement: () => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

const GUIDE_AVANT =
  "Désignez un fichier ou le dossier des copies. Retapez la clé de restitution — l’indice s’affiche s’il y en a un. La même clé peut servir à d’autres dossiers.";
const TITRE_RIEN_RENDU = "Aucun document n’a été restitué";
const GUIDE_RIEN_RENDU = "Rien n’a été écrit. Voyez ci-dessous pourquoi chaque document est resté tel quel, puis réessayez.";
const TETE_AVIS = "Le dossier des copies a dû être réparé à l’ouverture\u202f:";
const AIDE_CHEMIN =
  "Tout ce qui doit retrouver les vrais noms se met dans le dossier des copies. Un fichier resté ailleurs : déposez-le là, puis réessayez.";

export function EtapeRestituer(p: ProprietesEtapeRestituer) {
  const { cheminPropose, demande, onDemandeConsommee, onErreur } = p;
  const id = useId();
  // Le document désigné et le résultat survivent à l'écran qui s'en va.
  const [chemin, setChemin] = useEtatGarde("restitution:chemin", "");
  const [cle, setCle] = useEtatGarde("restitution:cle", "");
  const [resultat, setResultat] = useEtatGarde<VueRendu | null>("restitution:resultat", null);
  // La restitution court au-dessus de l'écran ; sa réponse est prise ici, au retour s'il le faut.
  const occupe =
    useIssue("restitution", (issue) => (issue.ok ? setResultat(issue.valeur as VueRendu) : onErreur(issue.erreur))).enCours !== null;
  const indice = useIndice(chemin, true);

  useEffect(() => {
    if (cheminPropose !== "" && chemin === "" && demande !== "fichier") setChemin(cheminPropose);
  }, [cheminPropose, chemin, demande]);

  const designer = (c: string) => {
    setChemin(c);
    setResultat(null);
  };

  const choisir = (dossier: boolean) => choisirChemin(dossier, designer, onErreur);

  // Une demande du menu, servie à son arrivée ; la coquille la remet à null ensuite.
  useEffect(() => {
    if (!demande) return;
    if (demande === "dossier" && cheminPropose !== "") {
      designer(cheminPropose);
      onDemandeConsommee();
      return;
    }
    void choisir(demande === "dossier").finally(onDemandeConsommee);
  }, [demande]);

  const restituer = () => {
    if (lireTravail("restitution").enCours !== null) return;
    onErreur(null);
    // La clé nettoyée une fois, là où elle est lue.
    const args = { chemin, phrase: cle.trim() };
    lancer("restitution", "rendre", () => invoke<VueRendu>("zozuda_rendre", args));
  };

  const actions = useRef(restituer);
  actions.current = restituer;
  useEffect(() => ecouter("remettre-noms", () => actions.current()), []);

  const misDeCote = resultat ? sansChiffrees(resultat.ignores) : [];
  const premier = resultat?.fichiers[0];
  // Un dossier dont aucun document n'a pu être rétabli n'est pas un succès.
  const rienRendu = resultat !== null && resultat.fichiers.length === 0 && resultat.non_rendus.length > 0;

  return (
    <section className="ecran" aria-labelledby="titre-restituer">
      <h1 id="titre-restituer">{rienRendu ? TITRE_RIEN_RENDU : resultat ? "Les vrais noms ont été restitués" : "Restituer les vrais noms"}</h1>
      <Guide phrase={rienRendu ? GUIDE_RIEN_RENDU : resultat ? "Les vrais noms sont à côté du document que vous avez désigné." : GUIDE_AVANT} />
      <section className="boite" aria-labelledby={`${id}-quoi`}>
        <h2 id={`${id}-quoi`}>Quel fichier ou dossier restituer ?</h2>
        <p className={chemin !== "" ? "chemin" : "chemin muet"} title={chemin}>
          {chemin !== "" ? nomSeul(chemin) : "Le fichier, ou le dossier des copies."}
        </p>
        <TexteAide>{AIDE_CHEMIN}</TexteAide>
        <div className="boutons">
          <button type="button" onClick={() => void choisir(false)}>
            Choisir un fichier…
          </button>
          <button type="button" onClick={() => void choisir(true)}>
            Choisir un dossier…
          </button>
        </div>
        <SaisieCle valeur={cle} onChange={setCle} indiceAffiche={indice} disabled={occupe} />
      </section>

      {resultat && resultat.avis.length > 0 && (
        <section className="carte repare" aria-label="Dossier des copies réparé">
          <p>{TETE_AVIS}</p>
          {resultat.avis.map((a, i) => (
            <p key={i} className="avis" role="note">
              {a}
            </p>
          ))}
        </section>
      )}

      {resultat && !rienRendu && (
        <section className="carte succes" aria-label="Noms remis">
          <p>{phraseNomsRemis(resultat.rendues)}</p>
          <ListeFichiers elements={resultat.fichiers.map((f) => ({ chemin: f.destination }))} onErreur={onErreur} />
          {premier && (
            <button type="button" onClick={() => void invoke("zozuda_reveler", { chemin: premier.destination }).catch(onErreur)}>
              Ouvrir l’emplacement
            </button>
          )}
          {misDeCote.length > 0 && (
            <p className="avis" role="note">
              Mis de côté : {misDeCote.join(" · ")}
            </p>
          )}
        </section>
      )}

      {resultat && resultat.non_rendus.length > 0 && (
        <section className="carte non-rendus" aria-label="Documents non restitués">
          <p>{phraseNonRendus(resultat.non_rendus.length)}</p>
          <ul>
            {resultat.non_rendus.map((n, i) => (
              <li key={`${i}:${n.fichier}`}>
                <span className="carte-nom" title={n.fichier}>
                  {nomSeul(n.fichier)}
                </span>
                {" — "}
                <span className="raison">{n.raison}</span>
              </li>
            ))}
          </ul>
        </section>
      )}

      <Pied
        principal={{
          libelle: occupe ? "Restitution des noms…" : "Restituer les vrais noms",
          onClick: () => void restituer(),
          disabled: occupe || chemin.trim() === "" || cle.trim() === "",
        }}
        secondaire={{ libelle: "Nouveau traitement", onClick: p.onNouveauTraitement, disabled: occupe }}
        lien={{ libelle: "Retour", onClick: p.onRetour }}
      />
    </section>
  );
}
