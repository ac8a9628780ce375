// Un nom que l'inventaire n'a pas su trancher : à ajouter, à rattacher à une
// carte, ou à laisser de côté.
import { useId } from "react";
import type { Carte } from "../brouillon";
import { libelleCarte } from "../liste";
import { ChoixMemeCarte } from "./ChoixMemeCarte";
import type { VueAVerifier } from "../types";

interface Props {
  doute: VueAVerifier;
  cartes: Carte[];
  choixPossible: boolean;
  onAjouter: () => void;
  onRattacher: (uidCible: string) => void;
  onEcarter: () => void;
}

export function CarteDoute({ doute, cartes, choixPossible, onAjouter, onRattacher, onEcarter }: Props) {
  const id = useId();
  const titre = doute.formes.join(" · ");
  return (
    <article className="carte carte-doute" aria-labelledby={`${id}-titre`}>
      <h3 id={`${id}-titre`}>{titre}</h3>
      <p>{doute.pourquoi}</p>
      {doute.extraits.length > 0 && (
        <ul className="extraits">
          {doute.extraits.map((x, i) => (
            <li key={i}>{`« ${x} »`}</li>
          ))}
        </ul>
      )}
      {choixPossible && (
        <ChoixMemeCarte
          premiere="— une carte déjà listée —"
          options={cartes.map((c, i) => ({ uid: c.uid, libelle: libelleCarte(c, i + 1) }))}
          onChoix={onRattacher}
        />
      )}
      <div className="boutons-ligne">
        <button type="button" onClick={onAjouter}>
          Ajouter à la liste
        </button>
        <button type="button" onClick={onEcarter}>
          Ce n’est personne — laisser de côté
        </button>
      </div>
    </article>
  );
}
