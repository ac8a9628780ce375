// Étape 2 : la liste des personnes et organisations à protéger, proposée
// par l'inventaire ou écrite à la main, puis envoyée pour tirer les faux noms.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { invoke } from "../pont";
import { ecouter } from "../bus";
import { demanderConfirmation, type Demande } from "../confirmation";
import { brouillonDepuisInventaire, brouillonManuel, carteVide, type BrouillonListe, type Carte } from "../brouillon";
import {
  GESTE_AJOUT_DOUTE,
  GESTE_FUSION,
  GESTE_RETRAIT,
  ajouterDoute,
  entreesAEnvoyer,
  fusionnerCartes,
  ligneStatutProposition,
  lireEcritures,
  nouveauCode,
  rattacherDoute,
  retirerCarte,
  type Annulation,
  type EtatListe,
} from "../liste";
import { genreDe } from "../erreurs";
import { lancer, lireTravail, useIssue, type Issue } from "../travaux";
import { recapitulatif } from "../textes";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { VueListeGardee } from "../composants/VueListeGardee";
import { CarteListe } from "./CarteListe";
import { CarteDoute } from "./CarteDoute";
import type { VueEntree, VueInventaire, VueRelecture } from "../types";

export interface ProprietesEtapeListe {
  actif: boolean;
  detaille: boolean;
  proposition: VueInventaire | null;
  tablePresente: boolean;
  entreesEnregistrees: VueEntree[] | null;
  brouillon: BrouillonListe | null;
  onBrouillon: (d: BrouillonListe) => void;
  onPreparee: (vue: VueRelecture) => void;
  onReprise: (vue: VueRelecture) => void;
  onModifierListe: () => void;
  onRetourCorpus: () => void;
  onTableDetectee: () => void;
  onErreur: (texte: unknown) => void;
}

function depart(p: ProprietesEtapeListe): BrouillonListe {
  if (p.brouillon) return p.brouillon;
  if (p.proposition?.entrees.length) return brouillonDepuisInventaire(p.proposition);
  return brouillonManuel();
}

export function doutesRestants(n: number): Demande {
  const un = n === 1;
  return {
    titre: un ? "Un doute n’est pas tranché" : `${n} doutes ne sont pas tranchés`,
    corps: un
      ? "Cette écriture n’entrera pas dans la liste\u202f: elle ne sera ni remplacée ni protégée. Tranchez-la, ou validez sans elle."
      : "Ces écritures n’entreront pas dans la liste\u202f: elles ne seront ni remplacées ni protégées. Tranchez-les, ou validez sans elles.",
    valider: un ? "Valider sans elle" : "Valider sans elles",
    garder: "Revenir aux doutes",
    danger: true,
  };
}

function HorsLangue({ noms }: { noms: string[] }) {
  const un = noms.length === 1;
  const tete = un
    ? `« ${noms[0]} » n’est pas en français.`
    : `${noms.length} documents ne sont pas en français : ${noms.map((n) => `« ${n} »`).join(", ")}.`;
  return (
    <section role="status" className="carte avis-hors-langue" aria-labelledby="titre-non-lus">
      <h2 id="titre-non-lus">{un ? "Un fichier n’a pas été lu" : "Certains fichiers n’ont pas été lus"}</h2>
      <p>{tete}</p>
      <p>Pour l’instant l’app ne lit que le français. Ces fichiers n’entrent pas dans la liste. Les autres ont été lus.</p>
    </section>
  );
}

export function EtapeListe(p: ProprietesEtapeListe) {
  const [initial] = useState(() => depart(p));
  const [lignes, setLignes] = useState<Carte[]>(initial.lignes);
  const [doutes, setDoutes] = useState(initial.doutes);
  const [brouillons, setBrouillons] = useState(initial.brouillons);
  const [ouvertes, setOuvertes] = useState<string[]>(initial.ouvertes);
  const [annulation, setAnnulation] = useState<Annulation | null>(null);

  const propose = p.proposition !== null && !p.tablePresente;
  const { onBrouillon, tablePresente } = p;

  useEffect(() => {
    if (!tablePresente) onBrouillon({ lignes, doutes, brouillons, ouvertes });
  }, [lignes, doutes, brouillons, ouvertes, tablePresente, onBrouillon]);

  const etat: EtatListe = { lignes, doutes, brouillons };
  const poser = (e: EtatListe) => {
    setLignes(e.lignes);
    setDoutes(e.doutes);
    setBrouillons(e.brouillons);
  };
  const ouvrir = (uid: string) => setOuvertes((o) => (o.includes(uid) ? o : [...o, uid]));

  // Un geste qu'on peut défaire : l'instantané remplace le précédent.
  const geste = (modele: { geste: string; bouton: string }, apres: EtatListe) => {
    setAnnulation({ ...modele, avant: etat });
    poser(apres);
  };

  const modifierCarte = (uid: string, change: Partial<Carte>, texte?: string) => {
    setAnnulation(null);
    ouvrir(uid);
    setLignes((ls) => ls.map((c) => (c.uid === uid ? { ...c, ...change } : c)));
    if (texte !== undefined) setBrouillons((b) => ({ ...b, [uid]: texte }));
  };

  const annuler = () => {
    if (!annulation) return;
    poser(annulation.avant);
    setAnnulation(null);
  };

  const ajouterQuelquun = () => {
    setAnnulation(null);
    setLignes((ls) => [...ls, { ...carteVide(), code: nouveauCode(ls) }]);
  };

  // Une validation à la fois, qu'elle vienne du bouton, du formulaire ou du
  // menu ; sa réponse n'est prise que sur l'écran montré, jamais sous le mode
  // d'emploi ni les réglages.
  const appliquer = (issue: Issue) => {
    if (!issue.ok) {
      p.onErreur(issue.erreur);
      if (issue.geste === "valider" && genreDe(issue.erreur) === "liste-presente") p.onTableDetectee();
      return;
    }
    const vue = issue.valeur as VueRelecture | null;
    if (issue.geste === "valider") p.onPreparee(vue!);
    else if (vue) p.onReprise(vue);
    else p.onErreur("aucune liste à reprendre.");
  };
  const occupe = useIssue("liste", appliquer, p.actif).enCours !== null;

  const valider = async () => {
    const entrees = entreesAEnvoyer({ lignes, brouillons });
    if (lireTravail("liste").enCours !== null) return;
    // Un doute laissé ne part pas : l'utilisateur le sait et choisit.
    if (doutes.length > 0 && !(await demanderConfirmation(doutesRestants(doutes.length)))) return;
    if (lireTravail("liste").enCours !== null) return;
    p.onErreur(null);
    lancer("liste", "valider", () => invoke<VueRelecture>("zozuda_preparer", { entrees }));
  };

  const reprendre = () => {
    if (lireTravail("liste").enCours !== null) return;
    p.onErreur(null);
    lancer("liste", "reprendre", () => invoke<VueRelecture | null>("zozuda_reprendre"));
  };

  const validerRef = useRef(valider);
  validerRef.current = valider;
  useEffect(() => {
    if (!p.actif || p.tablePresente) return;
    return ecouter("valider-liste", () => void validerRef.current());
  }, [p.actif, p.tablePresente]);

  if (p.tablePresente) {
    return (
      <VueListeGardee
        guide="Les noms n’ont pas disparu. Reprenez pour continuer, ou modifiez la liste si une écriture est partagée par plusieurs personnes."
        resume={recapitulatif(p.entreesEnregistrees ?? [])}
        principal={{ libelle: occupe ? "Lecture…" : "Reprendre", onClick: () => void reprendre(), disabled: occupe }}
        secondaire={{ libelle: "Modifier la liste", onClick: p.onModifierListe, disabled: occupe }}
        lien={{ libelle: "Retour", onClick: p.onRetourCorpus }}
      />
    );
  }

  const inventaire = p.proposition;
  const soumettre = (e: FormEvent) => {
    e.preventDefault();
    if (!occupe) void valider();
  };
  const uneEcriture = lignes.some((c) => c.formes.some((f) => f.trim() !== ""));

  return (
    <section className="ecran" aria-labelledby="titre-liste">
      <h1 id="titre-liste">{propose ? "Voici ce que l’app a trouvé — à vous de décider" : "Qui voulez-vous protéger ?"}</h1>
      <Guide
        etape="Étape 2"
        phrase={propose ? "Retirez ce qui n’est personne, traitez les doutes, puis validez." : "Une carte par personne ou organisation, puis validez."}
      />
      {propose && inventaire && (
        <p role="status" className="statut-liste">
          {ligneStatutProposition(inventaire, lignes.length, p.detaille)}
        </p>
      )}
      {propose && inventaire && inventaire.hors_langue.length > 0 && <HorsLangue noms={inventaire.hors_langue} />}
      {inventaire?.table_vide && (
        <p role="note" className="avis">
          <strong>Aucune identité n’est entrée dans la liste.</strong>{" "}
          {inventaire.coupes_budget
            ? "L’assistant a commencé à réfléchir et n’a pas fini sa réponse (mode thinking, ou volume trop court). Vous pouvez écrire la liste à la main, ou dans les Réglages augmenter le volume de réponse — ou choisir un modèle qui répond directement, sans « réfléchir » à part."
            : "L’assistant n’a pas tranché, ou il n’a pas répondu. Vous pouvez écrire la liste à la main, ou relancer le traitement (étape 1) une fois l’assistant allumé."}
        </p>
      )}

      <form onSubmit={soumettre} noValidate>
        {annulation && (
          <p role="status" className="annulation">
            {`${annulation.geste}. `}
            <button type="button" className="compact" onClick={annuler}>
              {annulation.bouton}
            </button>
          </p>
        )}

        {doutes.length > 0 && (
          <section className="doutes" aria-labelledby="titre-doutes">
            <h2 id="titre-doutes">À trancher avant de valider</h2>
            <p>Si c’est quelqu’un à protéger, ajoutez-le — ou dites que c’est le même qu’une carte déjà là. Sinon, laissez de côté.</p>
            {doutes.map((d, i) => (
              <CarteDoute
                key={`${i}:${d.formes.join("|")}`}
                doute={d}
                cartes={lignes}
                choixPossible={uneEcriture}
                onAjouter={() => {
                  const r = ajouterDoute(etat, i);
                  if (!r) return;
                  geste(GESTE_AJOUT_DOUTE, r.etat);
                  ouvrir(r.uid);
                }}
                onRattacher={(uid) => geste(GESTE_FUSION, rattacherDoute(etat, i, uid))}
                onEcarter={() => setDoutes((ds) => ds.filter((_, j) => j !== i))}
              />
            ))}
          </section>
        )}

        {lignes.map((c, i) => (
          <CarteListe
            key={c.uid}
            carte={c}
            position={i + 1}
            autres={lignes.flatMap((a, j) => (a.uid === c.uid ? [] : [{ carte: a, position: j + 1 }]))}
            texte={brouillons[c.uid]}
            ouverte={ouvertes.includes(c.uid)}
            detaille={p.detaille}
            seule={lignes.length === 1}
            onModifier={(change) => modifierCarte(c.uid, change)}
            onTexte={(texte) => modifierCarte(c.uid, lireEcritures(texte), texte)}
            onPlier={(ouverte) => setOuvertes((o) => (ouverte ? (o.includes(c.uid) ? o : [...o, c.uid]) : o.filter((u) => u !== c.uid)))}
            onRetirer={() => {
              geste(GESTE_RETRAIT, retirerCarte(etat, c.uid));
              setOuvertes((o) => o.filter((u) => u !== c.uid));
            }}
            onFusionner={(cible) => geste(GESTE_FUSION, fusionnerCartes(etat, c.uid, cible))}
          />
        ))}

        <Pied
          principal={{
            libelle: occupe ? "Préparation des faux noms…" : "Valider cette liste — voir les faux noms",
            onClick: () => {},
            disabled: occupe,
            type: "submit",
          }}
          secondaire={{ libelle: "Ajouter quelqu’un", onClick: ajouterQuelquun }}
          lien={{ libelle: "Retour", onClick: p.onRetourCorpus }}
        />
      </form>

      {p.detaille && inventaire && inventaire.rapport !== "" && (
        <details className="rapport">
          <summary>Compte-rendu complet (mode détaillé)</summary>
          <pre>{inventaire.rapport}</pre>
        </details>
      )}
    </section>
  );
}
