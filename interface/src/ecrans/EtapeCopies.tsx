// Étape 4 : le lot des copies, ses sites et ses doutes, puis les copies écrites.
import { useEffect, useId, useRef, useState } from "react";
import { invoke } from "../pont";
import { ecouter } from "../bus";
import { lancer, lireTravail, poserAvancement, useEtatGarde, useIssue, type Issue } from "../travaux";
import {
  LOT_VIDE,
  MOTIFS_FUITE,
  OUVRIR_LISTE,
  decisionsHotes,
  dossierDesCopies,
  libelleConstat,
  libelleEspece,
  libelleVariante,
  messageDuLot,
  messageNonArbitrable,
  nonArbitrable,
  noteCopie,
  phaseDuLot,
  phraseCopiesPretes,
  phraseHorsLangue,
  sansChiffrees,
  teteDuBlocage,
  verdictsDuLot,
} from "../copies";
import { nomSeul } from "../textes";
import type { Phase, VueLigneResidu, VueLot } from "../types";
import { BarreAvancement } from "../composants/BarreAvancement";
import { choisirChemin, useIndice } from "../composants/indice";
import { Guide } from "../composants/Guide";
import { ListeFichiers } from "../composants/ListeFichiers";
import { NoticeResponsabilite } from "../composants/NoticeResponsabilite";
import { Pied, type BoutonPied } from "../composants/Pied";
import { SaisieCle } from "../composants/SaisieCle";
import { TexteAide } from "../composants/TexteAide";

export interface ProprietesEtapeCopies {
  cheminInitial: string;
  assistantPret: boolean;
  phrasePrete: boolean;
  onPhrasePrete: () => void;
  onOuvrirRamener: () => void;
  onPhase: (p: Phase) => void;
  onRetourTable: () => void;
  onModifierListe: () => void;
  onErreur: (texte: unknown) => void;
}

type Operation = "traiter" | "trancher" | "hotes" | null;

const APERCU_HOTES = "Gardez ou remplacez chaque site avant d’écrire les copies.";
const APERCU_REPRISE = "On reprend le fichier en cours, avec vos réponses — ce n’est pas un nouveau départ.";
// Un site fictif sous le domaine de documentation des substituts de sites.
const SITE_EXEMPLE = "cabinet-exemple.example.net";

const TITRES: Record<Phase, string> = {
  hotes: "Des sites web à décider",
  trancher: "Un doute avant d’écrire",
  fait: "Les copies pseudonymisées sont prêtes",
  sortir: "Créer les copies",
};
const TITRE_NON_ARBITRABLE = "Ces passages ne se tranchent pas ici";

const GUIDES: Record<Phase, string> = {
  hotes: "On n’écrit aucune copie tant que chaque site n’a pas son oui ou son non.",
  trancher: "Lisez chaque passage et dites ce que c’est — les réponses du menu sont là. On n’écrit pas tant qu’il reste un doute.",
  fait: "Les copies sont dans le dossier des copies. Pour les vrais noms : l’onglet Restituer, maintenant ou plus tard.",
  sortir:
    "Deux copies par fichier : 1.docx et 1.md, 2.docx et 2.md… Dans le Word, les faux noms sont en rouge. L’app affiche le fichier d’origine ; les originaux ne changent pas.",
};
const GUIDE_NON_ARBITRABLE =
  "C’est un numéro, une adresse ou un identifiant encore en clair — pas un nom de la liste. Les sites se décident avant d’écrire les copies.";

const AIDE_CHEMIN =
  "Premier niveau seulement. Pour chaque fichier : un Word (faux noms en rouge) et un .md pour le travail avec un assistant. Français seulement.";
const TETE_NON_ARBITRABLE = "L’app ne peut pas choisir à votre place. Ce n’est pas un nom à rattacher.";
const TETE_ASSISTANT = "L’assistant a déjà écarté ce qu’il pouvait. Il reste ce qu’il ne sait pas trancher.";
const TETE_SANS_ASSISTANT = "Lisez le mot en titre de carte, puis la phrase.";
const SUITE_TETE = " Les réponses du menu sont toujours là. Pour ajouter quelqu’un : ce n’est dans aucune carte, ou Modifier la liste — les noms restent.";
const AVIS_PLUSIEURS_CARTES =
  "Cette suite de lettres figure sur plusieurs cartes. C’est un nom : on le remplace (même faux nom de famille s’ils le partagent). C’est un mot commun : on le laisse. Pour ajouter quelqu’un : ouvrez la liste.";
const TEXTE_FAIT =
  "Les copies sont dans le dossier des copies (à côté, nommé d’après votre fichier). Elles s’appellent 1, 2, 3… — pas le nom d’origine. Cliquez un fichier pour l’ouvrir. Un .md : aussi dans Calvendre, s’il est installé. Pour les vrais noms : l’onglet Restituer — maintenant ou plus tard.";

export function EtapeCopies(p: ProprietesEtapeCopies) {
  const { cheminInitial, phrasePrete, onPhase, onErreur } = p;
  const id = useId();
  const [chemin, setChemin] = useState(cheminInitial);
  // Le lot et les réponses survivent à l'écran qui s'en va (mode d'emploi,
  // réglages, autre étape) : on les retrouve au retour.
  const [lot, setLot] = useEtatGarde<VueLot>("copies:lot", LOT_VIDE);
  const [reponses, setReponses] = useEtatGarde<Record<number, string>>("copies:reponses", {});
  const [motifs, setMotifs] = useEtatGarde<Record<number, string>>("copies:motifs", {});
  const [reponsesHotes, setReponsesHotes] = useEtatGarde<Record<string, boolean>>("copies:hotes", {});
  const [autreFichier, setAutreFichier] = useEtatGarde("copies:autre", false);
  const [cle, setCle] = useEtatGarde("copies:cle", "");

  // Chaque nouveau lot remplace tout et vide les réponses.
  const recevoir = (v: VueLot) => {
    setLot(v);
    setAutreFichier(false);
    setReponses({});
    setMotifs({});
    setReponsesHotes({});
    if (v.message && v.residus.length === 0 && v.hotes.length === 0) onErreur(messageDuLot(v));
  };

  // Un lot à la fois, d'où qu'il parte ; il court au-dessus de l'écran et sa
  // réponse est prise ici, au retour s'il le faut.
  const appliquer = (issue: Issue) => {
    if (!issue.ok) return onErreur(issue.erreur);
    const v = issue.valeur as VueLot;
    if (issue.geste === "traiter" && v.hotes.length > 0) {
      poserAvancement("copies", { fichier: v.ecrits.length, fichiers: v.ecrits.length + v.restants, apercu: v.message ?? APERCU_HOTES });
    }
    recevoir(v);
  };
  const travail = useIssue("copies", appliquer);
  const operation = travail.enCours as Operation;
  const avancement = travail.avancement;
  const libre = () => lireTravail("copies").enCours === null;

  const indice = useIndice(chemin, !phrasePrete);
  const phase = phaseDuLot(lot, autreFichier);
  const enCours = operation !== null;
  const barreMontree = operation === "traiter" || operation === "trancher" || phase === "hotes";
  const tousHotes = lot.hotes.every((h) => Object.hasOwn(reponsesHotes, h.hote));
  const horsIci = nonArbitrable(lot);

  useEffect(() => {
    if (cheminInitial !== "") setChemin(cheminInitial);
  }, [cheminInitial]);

  useEffect(() => onPhase(phase), [phase, onPhase]);

  const creer = () => {
    if (!libre()) return;
    onErreur(null);
    const { onPhrasePrete } = p;
    const phrase = cle.trim() === "" ? null : cle.trim();
    const poserPhrase = !phrasePrete && phrase !== null;
    const c = chemin;
    lancer(
      "copies",
      "traiter",
      async () => {
        if (poserPhrase) {
          await invoke("zozuda_poser_phrase", { phrase });
          onPhrasePrete();
        }
        return invoke<VueLot>("zozuda_traiter", { chemin: c, phrase });
      },
      { avancement: { apercu: "Préparation des copies…" } },
    );
  };

  const continuerHotes = () => {
    if (!libre()) return;
    const d = decisionsHotes(lot, reponsesHotes);
    if ("erreur" in d) return onErreur(d.erreur);
    onErreur(null);
    lancer("copies", "hotes", () => invoke<VueLot>("zozuda_trancher_hotes", { decisions: d.decisions }), {
      avancement: { apercu: "Création des copies…" },
    });
  };

  const appliquerReponses = () => {
    if (!libre()) return;
    const v = verdictsDuLot(lot.residus, reponses, motifs);
    if ("erreur" in v) return onErreur(v.erreur);
    if ("ouvrirListe" in v) return p.onModifierListe();
    onErreur(null);
    lancer("copies", "trancher", () => invoke<VueLot>("zozuda_trancher", { verdicts: v.verdicts }), {
      avancement: { ...lireTravail("copies").avancement, apercu: APERCU_REPRISE },
    });
  };

  const choisir = (dossier: boolean) => choisirChemin(dossier, setChemin, onErreur);

  const arreter = () => void invoke("zozuda_interrompre").catch(() => {});

  // Le menu agit sur l'état du moment où il arrive.
  const actions = useRef({ creer, continuerHotes, appliquer: appliquerReponses });
  actions.current = { creer, continuerHotes, appliquer: appliquerReponses };
  useEffect(() => {
    if (phase === "sortir") return ecouter("creer-copies", () => actions.current.creer());
    if (phase === "hotes") return ecouter("continuer-hotes", () => actions.current.continuerHotes());
    if (phase === "trancher" && !horsIci) return ecouter("appliquer-reponses", () => actions.current.appliquer());
    return undefined;
  }, [phase, horsIci]);

  const barre = (repli: string) => (barreMontree ? <BarreAvancement avancement={avancement} repli={repli} /> : undefined);
  const boutonArreter = (op: Operation): BoutonPied | undefined =>
    operation === op ? { libelle: "Arrêter", onClick: arreter } : undefined;
  const revoir: BoutonPied = { libelle: "Revoir les faux noms", onClick: p.onRetourTable };
  const copies = lot.ecrits.map((e) => ({ chemin: e.destination, note: noteCopie(e) }));
  const nonLus = sansChiffrees(lot.ignores);
  const dossier = dossierDesCopies(lot);

  const pied = () => {
    switch (phase) {
      case "sortir":
        return (
          <Pied
            statut={barre("Création des copies…")}
            principal={{ libelle: "Créer les copies", onClick: creer, disabled: enCours || chemin.trim() === "" }}
            danger={boutonArreter("traiter")}
            lien={revoir}
          />
        );
      case "hotes":
        return (
          <Pied
            statut={barre(APERCU_HOTES)}
            principal={{ libelle: "Continuer avec ces choix", onClick: continuerHotes, disabled: enCours || !tousHotes }}
            danger={boutonArreter("hotes")}
          />
        );
      case "trancher":
        return (
          <Pied
            statut={barre("Traitement…")}
            principal={
              horsIci
                ? { ...revoir, disabled: enCours }
                : { libelle: "Appliquer mes réponses", onClick: appliquerReponses, disabled: enCours }
            }
            secondaire={{ libelle: "Modifier la liste", onClick: p.onModifierListe, disabled: enCours }}
            danger={boutonArreter("trancher")}
          />
        );
      case "fait":
        return (
          <Pied
            principal={{ libelle: "Restituer les vrais noms", onClick: p.onOuvrirRamener }}
            secondaire={{ libelle: "Autre fichier", onClick: () => setAutreFichier(true) }}
            lien={revoir}
          />
        );
    }
  };

  const avisNonArbitrable = (r: VueLigneResidu) => {
    const { tete, detail } = messageNonArbitrable(r);
    return (
      <div className="avis" role="note">
        {tete !== null && <p className="avis-tete">{tete}</p>}
        <p className={tete !== null ? "carte-detail" : undefined}>{detail}</p>
      </div>
    );
  };

  const carteResidu = (r: VueLigneResidu) => {
    const variante = libelleVariante(r.variante);
    const reponse = reponses[r.index] ?? "";
    const idChoix = `${id}-residu-${r.index}`;
    const idMotifs = `${id}-motifs-${r.index}`;
    return (
      <section key={r.index} className="carte residu" aria-label={r.surface}>
        <h2>
          {r.surface}
          {variante && ` · ${variante}`}
        </h2>
        <p className="contexte">{r.contexte}</p>
        {r.forme_de && <p className="forme-de">{r.forme_de}</p>}
        <TexteAide>{libelleConstat(r.type_constat, r.variante)}</TexteAide>
        {r.raison_non_arbitrable !== null ? (
          avisNonArbitrable(r)
        ) : (
          <>
            {r.code.includes("+") && (
              <p className="avis" role="note">
                {AVIS_PLUSIEURS_CARTES}
              </p>
            )}
            {r.especes.length > 0 && (
              <>
                <label htmlFor={idChoix}>Qu’est-ce que c’est ?</label>
                <select id={idChoix} value={reponse} onChange={(e) => setReponses((m) => ({ ...m, [r.index]: e.target.value }))}>
                  <option value="">— choisissez une réponse —</option>
                  {r.especes.map((e) => (
                    <option key={e.mot} value={e.mot}>
                      {libelleEspece(e.mot, e.promesse)}
                    </option>
                  ))}
                  <option value={OUVRIR_LISTE}>{libelleEspece(OUVRIR_LISTE, "")}</option>
                </select>
              </>
            )}
            {reponse === "fuite-assumee" && (
              <div className="pastilles" role="group" aria-labelledby={idMotifs}>
                <p id={idMotifs}>Pourquoi laisser le vrai nom ?</p>
                {MOTIFS_FUITE.map((m) => (
                  <button
                    key={m.valeur}
                    type="button"
                    aria-pressed={motifs[r.index] === m.valeur}
                    onClick={() => setMotifs((s) => ({ ...s, [r.index]: m.valeur }))}
                  >
                    {m.libelle}
                  </button>
                ))}
              </div>
            )}
          </>
        )}
      </section>
    );
  };

  return (
    <section className="ecran" aria-labelledby="titre-copies">
      <h1 id="titre-copies">{phase === "trancher" && horsIci ? TITRE_NON_ARBITRABLE : TITRES[phase]}</h1>
      <Guide phrase={phase === "trancher" && horsIci ? GUIDE_NON_ARBITRABLE : GUIDES[phase]} />

      {phase === "sortir" && (
        <>
          <NoticeResponsabilite discrete />
          <section className="boite" aria-labelledby={`${id}-quoi`}>
            <h2 id={`${id}-quoi`}>{chemin !== "" ? "Fichier ou dossier à copier" : "Quel fichier ou dossier copier ?"}</h2>
            <p className={chemin !== "" ? "chemin" : "chemin muet"} title={chemin}>
              {chemin !== "" ? nomSeul(chemin) : "Rien n’est encore choisi."}
            </p>
            <TexteAide>{AIDE_CHEMIN}</TexteAide>
            {!phrasePrete && <SaisieCle valeur={cle} onChange={setCle} indiceAffiche={indice} disabled={enCours} />}
            <div className="boutons">
              <button type="button" onClick={() => void choisir(false)}>
                {chemin !== "" ? "Changer de fichier…" : "Choisir un fichier…"}
              </button>
              <button type="button" onClick={() => void choisir(true)}>
                {chemin !== "" ? "Changer de dossier…" : "Choisir un dossier…"}
              </button>
            </div>
          </section>
          {nonLus.length > 0 && (
            <p className="avis" role="note">
              <strong>Format non lu</strong> : {nonLus.join(" · ")}
            </p>
          )}
        </>
      )}

      {phase !== "trancher" && lot.hors_langue.length > 0 && (
        <section className="carte hors-langue" aria-labelledby={`${id}-langue`}>
          <h2 id={`${id}-langue`}>Pas en français — non copiés</h2>
          <p>{phraseHorsLangue(lot.hors_langue)}</p>
        </section>
      )}

      {/* Un lot arrêté avant la fin (disque plein, arrêt) montre aussi ce qu'il a gardé. */}
      {(phase === "hotes" || phase === "trancher" || (phase === "sortir" && !lot.termine)) && lot.ecrits.length > 0 && (
        <section className="carte succes" aria-label="Copies prêtes">
          <p>{phraseCopiesPretes(lot)}</p>
          <ListeFichiers elements={copies} onErreur={onErreur} />
        </section>
      )}

      {lot.en_cours !== null && (
        <div className="avis" role="status">
          {lot.message && lot.residus.length > 0 && <p>{teteDuBlocage(lot)}</p>}
          <p className={lot.message && lot.residus.length > 0 ? "carte-detail" : undefined}>
            En cours : {nomSeul(lot.en_cours)}
            {lot.message && ` — ${lot.message}`}
          </p>
        </div>
      )}
      {lot.message && lot.en_cours === null && (phase === "sortir" || phase === "hotes") && (
        <p className="avis" role="status">
          {lot.message}
        </p>
      )}

      {phase === "hotes" && (
        <>
          <p>
            Un site qui est le nom d’une organisation de la liste est déjà remplacé. Ici : les autres. Oui = garder tel quel. Non = le site
            devient <code>{SITE_EXEMPLE}</code>. L’adresse après le nom n’est pas touchée.
          </p>
          {lot.hotes.map((h, i) => (
            <section key={h.hote} className="carte hote" aria-labelledby={`${id}-hote-${i}`}>
              <h2 id={`${id}-hote-${i}`} className="hote-nom">
                {h.hote}
              </h2>
              {h.extraits.map((x, j) => (
                <p key={j} className="contexte">
                  {x}
                </p>
              ))}
              <div className="pastilles" role="group" aria-labelledby={`${id}-garder-${i}`}>
                <p id={`${id}-garder-${i}`}>Garder ce site tel quel ?</p>
                <button
                  type="button"
                  aria-pressed={reponsesHotes[h.hote] === true}
                  onClick={() => setReponsesHotes((m) => ({ ...m, [h.hote]: true }))}
                >
                  Oui, garder
                </button>
                <button
                  type="button"
                  aria-pressed={reponsesHotes[h.hote] === false}
                  onClick={() => setReponsesHotes((m) => ({ ...m, [h.hote]: false }))}
                >
                  Non, remplacer
                </button>
              </div>
            </section>
          ))}
        </>
      )}

      {phase === "trancher" &&
        (operation === "trancher" ? (
          <p className="avis" role="status">
            {APERCU_REPRISE}
          </p>
        ) : (
          <>
            <p>{horsIci ? TETE_NON_ARBITRABLE : (p.assistantPret ? TETE_ASSISTANT : TETE_SANS_ASSISTANT) + SUITE_TETE}</p>
            {lot.residus.map(carteResidu)}
          </>
        ))}

      {phase === "fait" && lot.ecrits.length > 0 && (
        <section className="carte succes" aria-label="Copies prêtes">
          <p>{TEXTE_FAIT}</p>
          {dossier !== null && (
            <p className="dossier-copies">
              Dossier des copies :{" "}
              <span className="chemin-copies" title={dossier}>
                {dossier}
              </span>
            </p>
          )}
          <ListeFichiers elements={copies} onErreur={onErreur} />
          <button type="button" onClick={() => void invoke("zozuda_reveler", { chemin: lot.ecrits[0]!.destination }).catch(onErreur)}>
            Ouvrir l’emplacement
          </button>
        </section>
      )}

      {pied()}
    </section>
  );
}
