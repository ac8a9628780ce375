// Étape 2 : la liste des personnes et organisations à protéger, proposée
// par l'inventaire ou écrite à la main, puis envoyée pour tirer les faux noms.
import { useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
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
  libelleCarte,
  ligneStatutProposition,
  lireEcritures,
  nouveauCode,
  premiereEcriture,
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
import { CarteListe, type OptionCarte } from "./CarteListe";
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

// Les libellés des cartes, repris tels quels tant qu'aucun ne change : une
// frappe qui ne touche pas la première écriture ne repeint aucune autre carte.
function useLibellesStables(lignes: Carte[]): readonly OptionCarte[] {
  const precedents = useRef<readonly OptionCarte[]>([]);
  return useMemo(() => {
    const neufs = lignes.map((c, i) => ({ uid: c.uid, libelle: libelleCarte(c, i + 1) }));
    const avant = precedents.current;
    if (neufs.length === avant.length && neufs.every((o, i) => o.uid === avant[i]!.uid && o.libelle === avant[i]!.libelle)) return avant;
    precedents.current = neufs;
    return neufs;
  }, [lignes]);
}

// Une carte repliée ne montre pas le choix des autres cartes.
const AUCUNE_CARTE: readonly OptionCarte[] = [];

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
  // L'état montré, que les gestes stables des cartes lisent au moment du geste.
  const etatMontre = useRef(etat);
  etatMontre.current = etat;
  const poser = useCallback((e: EtatListe) => {
    setLignes(e.lignes);
    setDoutes(e.doutes);
    setBrouillons(e.brouillons);
  }, []);
  const ouvrir = useCallback((uid: string) => setOuvertes((o) => (o.includes(uid) ? o : [...o, uid])), []);

  // Un geste qu'on peut défaire : l'instantané remplace le précédent.
  const geste = useCallback(
    (modele: { geste: string; bouton: string }, apres: EtatListe) => {
      setAnnulation({ ...modele, avant: etatMontre.current });
      poser(apres);
    },
    [poser],
  );

  const modifierCarte = useCallback(
    (uid: string, change: Partial<Carte>, texte?: string) => {
      setAnnulation(null);
      ouvrir(uid);
      setLignes((ls) => ls.map((c) => (c.uid === uid ? { ...c, ...change } : c)));
      if (texte !== undefined) setBrouillons((b) => ({ ...b, [uid]: texte }));
    },
    [ouvrir],
  );
  const modifier = useCallback((uid: string, change: Partial<Carte>) => modifierCarte(uid, change), [modifierCarte]);
  const taper = useCallback((uid: string, texte: string) => modifierCarte(uid, lireEcritures(texte), texte), [modifierCarte]);
  const plier = useCallback(
    (uid: string, ouverte: boolean) => setOuvertes((o) => (ouverte ? (o.includes(uid) ? o : [...o, uid]) : o.filter((u) => u !== uid))),
    [],
  );
  const retirer = useCallback(
    (uid: string) => {
      geste(GESTE_RETRAIT, retirerCarte(etatMontre.current, uid));
      setOuvertes((o) => o.filter((u) => u !== uid));
    },
    [geste],
  );
  const fusionner = useCallback((uid: string, cible: string) => geste(GESTE_FUSION, fusionnerCartes(etatMontre.current, uid, cible)), [geste]);
  const ajouterLeDoute = useCallback(
    (i: number) => {
      const r = ajouterDoute(etatMontre.current, i);
      if (!r) return;
      geste(GESTE_AJOUT_DOUTE, r.etat);
      ouvrir(r.uid);
    },
    [geste, ouvrir],
  );
  const rattacherLeDoute = useCallback((i: number, uid: string) => geste(GESTE_FUSION, rattacherDoute(etatMontre.current, i, uid)), [geste]);
  const ecarterLeDoute = useCallback((i: number) => setDoutes((ds) => ds.filter((_, j) => j !== i)), []);
  const libelles = useLibellesStables(lignes);
  const ouvertesEnsemble = useMemo(() => new Set(ouvertes), [ouvertes]);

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
                index={i}
                cartes={libelles}
                choixPossible={uneEcriture}
                onAjouter={ajouterLeDoute}
                onRattacher={rattacherLeDoute}
                onEcarter={ecarterLeDoute}
              />
            ))}
          </section>
        )}

        {lignes.map((c, i) => {
          const ouverte = ouvertesEnsemble.has(c.uid);
          const depliee = ouverte || premiereEcriture(c) === undefined;
          return (
            <CarteListe
              key={c.uid}
              carte={c}
              position={i + 1}
              cartes={depliee ? libelles : AUCUNE_CARTE}
              texte={brouillons[c.uid]}
              ouverte={ouverte}
              detaille={p.detaille}
              seule={lignes.length === 1}
              onModifier={modifier}
              onTexte={taper}
              onPlier={plier}
              onRetirer={retirer}
              onFusionner={fusionner}
            />
          );
        })}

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
