// Réglages, en attendant le panneau complet de l'assistant : l'affichage.
import { useId } from "react";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { TexteAide } from "../composants/TexteAide";
import type { CheminBandeau, JugeLocal, Mode } from "../types";

export interface ProprietesPanneauReglages {
  detaille: boolean;
  cheminBandeau: CheminBandeau;
  onMode: (m: Mode) => void;
  onCheminBandeau: (c: CheminBandeau) => void;
  onEnregistre: (juge: JugeLocal) => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

export function PanneauReglages(p: ProprietesPanneauReglages) {
  const id = useId();
  return (
    <section className="ecran" aria-labelledby="titre-reglages">
      <h1 id="titre-reglages">Réglages</h1>
      <Guide etape="Une fois pour toutes" phrase="Branchez l’assistant qui tourne chez vous, puis revenez au dossier." />
      <fieldset className="boite">
        <legend>Affichage</legend>
        <label htmlFor={`${id}-mode`}>Quantité de détail</label>
        <select id={`${id}-mode`} value={p.detaille ? "detaille" : "simple"} onChange={(e) => p.onMode(e.target.value as Mode)}>
          <option value="simple">Simple — le nécessaire</option>
          <option value="detaille">Détaillé — comptes et adresses</option>
        </select>
        <label htmlFor={`${id}-bandeau`}>Dossier en cours</label>
        <select id={`${id}-bandeau`} value={p.cheminBandeau} onChange={(e) => p.onCheminBandeau(e.target.value as CheminBandeau)}>
          <option value="complet">Chemin complet</option>
          <option value="court">Nom du fichier seulement</option>
        </select>
        <TexteAide>Le bandeau en haut. Le chemin complet peut passer à la ligne.</TexteAide>
      </fieldset>
      <Pied principal={{ libelle: "Retour", onClick: p.onRetour }} />
    </section>
  );
}
