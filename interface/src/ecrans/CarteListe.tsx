// Une carte de l'étape 2 : une personne ou une organisation et toutes les
// écritures de son nom, repliée une fois remplie. Mémorisée : une frappe
// dans une carte ne repeint pas les autres (gestes stables, pris par uid).
import { memo, useId } from "react";
import type { Carte } from "../brouillon";
import { ecrireEcritures, legendeCarte, libelleGenre, premiereEcriture } from "../liste";
import { TexteAide } from "../composants/TexteAide";
import { ChoixMemeCarte } from "./ChoixMemeCarte";

export interface OptionCarte {
  uid: string;
  libelle: string;
}

interface Props {
  carte: Carte;
  position: number;
  // Les libellés de toutes les cartes de la liste, celle-ci comprise.
  cartes: readonly OptionCarte[];
  texte: string | undefined;
  ouverte: boolean;
  detaille: boolean;
  seule: boolean;
  onModifier: (uid: string, change: Partial<Carte>) => void;
  onTexte: (uid: string, texte: string) => void;
  onPlier: (uid: string, ouverte: boolean) => void;
  onRetirer: (uid: string) => void;
  onFusionner: (uid: string, uidCible: string) => void;
}

const EXEMPLE = "Martine Delorme\nDelorme\nM. Delorme";

export const CarteListe = memo(function CarteListe(p: Props) {
  const id = useId();
  const { carte } = p;
  const uid = carte.uid;
  const premiere = premiereEcriture(carte);
  const depliee = premiere === undefined || p.ouverte;
  const nombre = carte.formes.filter((f) => f.trim() !== "").length;
  const legende = legendeCarte(carte, p.position);
  return (
    <fieldset className="carte carte-identite">
      <legend>
        {legende}
        {p.detaille && (
          <>
            {" · "}
            <code>{carte.code}</code>
          </>
        )}
      </legend>
      <div className="carte-gestes">
        {premiere !== undefined && (
          <button type="button" className="compact" aria-label={`${depliee ? "Replier" : "Modifier"} ${legende}`} onClick={() => p.onPlier(uid, !depliee)}>
            {depliee ? "Replier" : "Modifier"}
          </button>
        )}
        {!p.seule && (
          <button type="button" className="compact" aria-label={`Retirer ${legende}`} onClick={() => p.onRetirer(uid)}>
            Retirer
          </button>
        )}
      </div>
      {!depliee ? (
        <button type="button" className="carte-resume" onClick={() => p.onPlier(uid, true)}>
          <span className="carte-nom">{premiere ?? "Sans écriture"}</span>{" "}
          <span className="carte-detail">
            {`${nombre}${nombre > 1 ? " écritures" : " écriture"}`}
            {carte.categorie !== "organisation" && ` · ${libelleGenre(carte)}`}
          </span>
        </button>
      ) : (
        <div className="carte-champs">
          {p.detaille && (
            <label htmlFor={`${id}-code`}>
              Code (repère interne, pas le vrai nom)
              <input id={`${id}-code`} type="text" autoComplete="off" value={carte.code} onChange={(e) => p.onModifier(uid, { code: e.target.value })} />
            </label>
          )}
          <label htmlFor={`${id}-categorie`}>
            C’est une personne ou une organisation ?
            <select id={`${id}-categorie`} value={carte.categorie} onChange={(e) => p.onModifier(uid, { categorie: e.target.value })}>
              <option value="personne">Personne</option>
              <option value="organisation">Organisation</option>
            </select>
          </label>
          {carte.categorie !== "organisation" && (
            <label htmlFor={`${id}-genre`}>
              Genre
              <select id={`${id}-genre`} value={carte.genre} onChange={(e) => p.onModifier(uid, { genre: e.target.value })}>
                <option value="inconnu">Je ne sais pas</option>
                <option value="feminin">Féminin</option>
                <option value="masculin">Masculin</option>
              </select>
            </label>
          )}
          <label htmlFor={`${id}-ecritures`} className="large">
            Toutes les écritures du nom (une par ligne)
            <textarea
              id={`${id}-ecritures`}
              rows={6}
              placeholder={EXEMPLE}
              value={p.texte ?? ecrireEcritures(carte)}
              onChange={(e) => p.onTexte(uid, e.target.value)}
            />
          </label>
          <TexteAide>
            {p.detaille
              ? "Entrée passe à la ligne suivante. Recopiez ce qui apparaît vraiment. Un « ? » en fin de ligne = parfois un nom, parfois un mot courant."
              : "Entrée passe à la ligne suivante. Recopiez ce qui apparaît vraiment : nom complet, nom seul, initiale. Ce qui manque ici restera visible."}
          </TexteAide>
          {p.cartes.length > 1 && (
            <>
              <ChoixMemeCarte
                premiere="— une autre carte —"
                options={p.cartes.filter((o) => o.uid !== uid)}
                onChoix={(cible) => p.onFusionner(uid, cible)}
              />
              <TexteAide>Les écritures se regroupent sur la carte choisie. Celle-ci disparaît.</TexteAide>
            </>
          )}
        </div>
      )}
    </fieldset>
  );
});
