import { useId } from "react";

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
      <div className="champs-cle">
        <label htmlFor={`${id}-cle`}>
          Clé de restitution
          <input
            id={`${id}-cle`}
            type="password"
            autoComplete="off"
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
