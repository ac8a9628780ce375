// Un nom que l'inventaire n'a pas su trancher : à ajouter, à rattacher à une
// carte, ou à laisser de côté. Mémorisée comme les cartes : ses gestes
// sont pris par sa place parmi les doutes.
import { memo, useId } from "react";
import { ChoixMemeCarte } from "./ChoixMemeCarte";
import type { OptionCarte } from "./CarteListe";
import type { VueAVerifier } from "../types";

interface Props {
  doute: VueAVerifier;
  index: number;
  cartes: readonly OptionCarte[];
  choixPossible: boolean;
  onAjouter: (index: number) => void;
  onRattacher: (index: number, uidCible: string) => void;
  onEcarter: (index: number) => void;
}

export const CarteDoute = memo(function CarteDoute({ doute, index, cartes, choixPossible, onAjouter, onRattacher, onEcarter }: Props) {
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
          options={cartes}
          onChoix={(uid) => onRattacher(index, uid)}
        />
      )}
      <div className="boutons-ligne">
        <button type="button" onClick={() => onAjouter(index)}>
          Ajouter à la liste
        </button>
        <button type="button" onClick={() => onEcarter(index)}>
          Ce n’est personne — laisser de côté
        </button>
      </div>
    </article>
  );
});
