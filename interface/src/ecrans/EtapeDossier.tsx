// Étape 1 : le fichier ou le dossier à protéger, ses copies déjà sorties,
// la recherche des noms par l'assistant, ou la liste écrite à la main.
import { useEffect, useRef, useState } from "react";
import { invoke, ouvrirDialogue } from "../pont";
import { ecouter } from "../bus";
import { lireRecents, stockageDeLaPage } from "../preferences";
import { nomSeul, recapitulatif } from "../textes";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { TexteAide } from "../composants/TexteAide";
import { NoticeResponsabilite } from "../composants/NoticeResponsabilite";
import { BarreAvancement } from "../composants/BarreAvancement";
import { SaisieCle } from "../composants/SaisieCle";
import { VueListeGardee } from "../composants/VueListeGardee";
import { LigneAssistant } from "../composants/LigneAssistant";
import { abandonner, lancer, lireTravail, useIssue, type Issue } from "../travaux";
import type { JugeLocal, VueEntree, VueInventaire, VueRelecture } from "../types";

export interface ProprietesEtapeDossier {
  detaille: boolean;
  assistant: JugeLocal | null;
  tablePresente: boolean;
  entreesEnregistrees: VueEntree[] | null;
  cheminInitial: string;
  onChemin: (chemin: string) => void;
  onOuvrirReglages: () => void;
  onInventoriee: (inventaire: VueInventaire, chemin: string) => void;
  onSaisieManuelle: () => void;
  onReprise: () => void;
  onChaineChargee: (vue: VueRelecture, chemin: string) => void;
  onCouperTravail: () => void;
  onNouveauTraitement: () => void;
  onErreur: (texte: unknown) => void;
}

export const DEJA_DES_COPIES =
  "Ce dossier a déjà des copies. Ouvrez-les avec la clé de restitution, ou choisissez un autre dossier.";

const AIDE_CHEMIN =
  "Préférez un dossier : les copies, la clé de restitution et les retours restent ensemble. Un fichier seul : mettez-le d’abord dans un dossier. Un dossier : uniquement les fichiers placés directement dedans. Formats lus : texte, Word, PowerPoint, PDF (couche texte — un PDF scanné, photo de pages, est refusé), Markdown, page web, tableur. Français seulement — un document dans une autre langue est refusé.";

const stockage = stockageDeLaPage();

export function EtapeDossier(p: ProprietesEtapeDossier) {
  const [chemin, setChemin] = useState(p.cheminInitial);
  const [aDesCopies, setADesCopies] = useState(false);
  const [phrase, setPhrase] = useState("");
  const [indice, setIndice] = useState<string | null>(null);
  const [recents, setRecents] = useState(() => lireRecents(stockage));
  // Chaque vérification porte un numéro : seule la dernière compte.
  const verification = useRef(0);

  const modele = p.assistant?.modele ?? "";
  const cheminNet = chemin.trim();

  const verifierCopies = (c: string) => {
    const numero = ++verification.current;
    if (c.trim() === "") return setADesCopies(false);
    invoke<boolean>("zozuda_source_a_une_table", { chemin: c }).then(
      (oui) => numero === verification.current && setADesCopies(oui === true),
      (e) => {
        if (numero !== verification.current) return;
        setADesCopies(false);
        p.onErreur(e);
      },
    );
  };

  useEffect(() => {
    verifierCopies(p.cheminInitial);
    // Une seule fois : l'écran est reconstruit pour chaque nouveau chemin.
  }, []);

  useEffect(() => {
    if (!aDesCopies || cheminNet === "") return setIndice(null);
    let vivant = true;
    invoke<string | null>("zozuda_lire_indice", { chemin }).then(
      (i) => vivant && setIndice(typeof i === "string" ? i : null),
      () => vivant && setIndice(null),
    );
    return () => {
      vivant = false;
    };
  }, [aDesCopies, chemin, cheminNet]);

  const prendreChemin = (c: string) => {
    setChemin(c);
    setPhrase("");
    p.onErreur(null);
    p.onChemin(c);
    setRecents(lireRecents(stockage));
    verifierCopies(c);
  };

  const choisir = async (dossier: boolean) => {
    try {
      const c = await ouvrirDialogue({ directory: dossier, multiple: false });
      if (c) prendreChemin(c);
    } catch (e) {
      p.onErreur(e);
    }
  };

  // Travail long, un seul à la fois : il court au-dessus de l'écran, qui
  // peut s'en aller et revenir ; sa réponse est prise ici, au retour s'il le faut.
  const appliquer = (issue: Issue) => {
    if (!issue.ok) return p.onErreur(issue.erreur);
    const c = issue.contexte as string;
    if (issue.geste === "ouverture") p.onChaineChargee(issue.valeur as VueRelecture, c);
    else p.onInventoriee(issue.valeur as VueInventaire, c);
  };
  const { enCours, avancement } = useIssue("dossier", appliquer);
  const occupe = enCours !== null;
  const maintenant = () => lireTravail("dossier").enCours !== null;

  const travailler = (geste: "recherche" | "ouverture", commande: () => Promise<unknown>, c: string) => {
    if (maintenant()) return;
    p.onErreur(null);
    lancer("dossier", geste, commande, { contexte: c });
  };

  const ouvrirCopies = () => {
    const c = chemin;
    // La clé est nettoyée une fois, là où elle est lue : vérifiée et envoyée pareil.
    const cle = phrase.trim();
    travailler("ouverture", () => invoke<VueRelecture>("zozuda_charger_paquet", { chemin: c, phrase: cle }), c);
  };

  const chercherNoms = () => {
    if (maintenant()) return;
    if (aDesCopies) return p.onErreur(DEJA_DES_COPIES);
    const c = chemin;
    travailler("recherche", () => invoke<VueInventaire>("zozuda_inventorier", { chemin: c }), c);
  };

  // La place est libre tout de suite ; la réponse du travail coupé sera tue.
  const arreter = () => {
    abandonner("dossier");
    p.onCouperTravail();
  };

  // Pendant une recherche, la liste à la main attendrait sa réponse, qui la remplacerait.
  const ecrireALaMain = () => {
    if (!maintenant()) p.onSaisieManuelle();
  };

  // Le menu agit sur l'état du moment de l'annonce.
  const actions = useRef({ chercherNoms, ecrire: ecrireALaMain });
  actions.current = { chercherNoms, ecrire: ecrireALaMain };
  useEffect(() => {
    if (p.tablePresente) return;
    const retraits = [
      ecouter("chercher-noms", () => actions.current.chercherNoms()),
      ecouter("ecrire-liste", () => actions.current.ecrire()),
    ];
    return () => retraits.forEach((r) => r());
  }, [p.tablePresente]);

  if (p.tablePresente) {
    const resume = recapitulatif(p.entreesEnregistrees ?? []);
    return (
      <VueListeGardee
        guide="Les noms n’ont pas disparu. Reprenez pour continuer, ou Nouveau traitement pour une autre liste. Les dossiers déjà sortis restent."
        resume={resume}
        principal={{ libelle: "Reprendre", onClick: p.onReprise, disabled: occupe }}
        secondaire={{ libelle: "Nouveau traitement", onClick: p.onNouveauTraitement, disabled: occupe }}
      />
    );
  }

  return (
    <section className="ecran" aria-labelledby="titre-dossier">
      <h1 id="titre-dossier">D’abord : quel dossier voulez-vous protéger ?</h1>
      <Guide etape="Étape 1" phrase="Choisissez le fichier ou le dossier, puis Chercher les noms — rien n’est encore remplacé." />
      <NoticeResponsabilite />

      <section className="groupe" aria-labelledby="titre-quel-chemin">
        <h2 id="titre-quel-chemin">Quel fichier ou dossier ?</h2>
        {chemin === "" ? (
          <p className="chemin-choisi discret">Rien n’est encore choisi.</p>
        ) : (
          <p className="chemin-choisi" title={chemin}>
            {nomSeul(chemin)}
          </p>
        )}
        <TexteAide>{AIDE_CHEMIN}</TexteAide>
        <div className="boutons-ligne">
          <button type="button" onClick={() => void choisir(false)} disabled={occupe}>
            Choisir un fichier…
          </button>
          <button type="button" onClick={() => void choisir(true)} disabled={occupe}>
            Choisir un dossier…
          </button>
        </div>
        {recents.length > 0 && (
          <>
            <h3>Derniers dossiers</h3>
            <ul className="recents">
              {recents.map((r) => (
                <li key={r}>
                  <button type="button" className="recent" title={r} disabled={occupe} onClick={() => prendreChemin(r)}>
                    <span className="recent-nom">{nomSeul(r)}</span>
                    <span className="recent-chemin">{r}</span>
                  </button>
                </li>
              ))}
            </ul>
          </>
        )}
        {aDesCopies && (
          <>
            <p role="status" className="avis">
              {DEJA_DES_COPIES}
            </p>
            <SaisieCle valeur={phrase} onChange={setPhrase} indiceAffiche={indice} disabled={occupe} />
          </>
        )}
      </section>

      {!aDesCopies && (
        <LigneAssistant assistant={p.assistant} detaille={p.detaille} onOuvrirReglages={p.onOuvrirReglages} />
      )}

      <Pied
        statut={occupe ? <BarreAvancement avancement={avancement} repli="Recherche des noms…" /> : undefined}
        principal={
          aDesCopies
            ? {
                libelle: occupe ? "Ouverture…" : "Ouvrir ce dossier",
                onClick: () => void ouvrirCopies(),
                disabled: occupe || cheminNet === "" || phrase.trim() === "",
              }
            : {
                libelle: occupe ? "Recherche des noms…" : "Chercher les noms",
                onClick: chercherNoms,
                disabled: occupe || cheminNet === "" || modele === "",
              }
        }
        danger={occupe ? { libelle: "Arrêter la recherche", onClick: arreter } : undefined}
        secondaire={{ libelle: "Nouveau traitement", onClick: p.onNouveauTraitement, disabled: occupe }}
        lien={!aDesCopies && !occupe ? { libelle: "Écrire la liste moi-même", onClick: ecrireALaMain } : undefined}
      />
    </section>
  );
}
