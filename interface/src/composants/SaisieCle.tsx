import { useId } from "react";

// Dite avant la saisie d'une clé neuve : la table et les paires voyagent avec
// les copies, une clé courte ne les protège pas.
export const REGLE_CLE_NEUVE =
  "Au moins 12 caractères\u202f: la table qui voyage avec les copies n’est protégée que par elle. Une phrase de plusieurs mots, comme «\u202fle tilleul de la cour\u202f», se retient facilement.";

interface Props {
  valeur: string;
  onChange: (v: string) => void;
  confirmation?: string;
  onConfirmation?: (v: string) => void;
  indiceAffiche?: string | null;
  indiceSaisi?: string;
  onIndiceSaisi?: (v: string) => void;
  disabled?: boolean;
}

export function SaisieCle(p: Props) {
  const id = useId();
  return (
    <div className="saisie-cle">
      {p.indiceAffiche && (
        <p role="status" className="indice">
          Indice : {p.indiceAffiche}
        </p>
      )}
      {p.onConfirmation && (
        <p id={`${id}-regle`} className="regle-cle">
          {REGLE_CLE_NEUVE}
        </p>
      )}
      <div className="champs-cle">
        <label htmlFor={`${id}-cle`}>
          Clé de restitution
          <input
            id={`${id}-cle`}
            type="password"
            autoComplete="off"
            aria-describedby={p.onConfirmation ? `${id}-regle` : undefined}
            value={p.valeur}
            onChange={(e) => p.onChange(e.target.value)}
            disabled={p.disabled}
          />
        </label>
        {p.onConfirmation && (
          <label htmlFor={`${id}-confirmation`}>
            Retapez-la
            <input
              id={`${id}-confirmation`}
              type="password"
              autoComplete="new-password"
              value={p.confirmation ?? ""}
              onChange={(e) => p.onConfirmation!(e.target.value)}
              disabled={p.disabled}
            />
          </label>
        )}
      </div>
      {p.onIndiceSaisi && (
        <label htmlFor={`${id}-indice`}>
          Indice (facultatif)
          <input
            id={`${id}-indice`}
            type="text"
            autoComplete="off"
            placeholder="Un rappel que vous seul comprenez"
            value={p.indiceSaisi ?? ""}
            onChange={(e) => p.onIndiceSaisi!(e.target.value)}
            disabled={p.disabled}
          />
        </label>
      )}
    </div>
  );
}
