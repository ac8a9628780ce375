// « C’est le même que… » : un choix qui agit puis revient à sa première option.
import { useId } from "react";

interface Props {
  premiere: string;
  options: readonly { uid: string; libelle: string }[];
  onChoix: (uid: string) => void;
}

export function ChoixMemeCarte({ premiere, options, onChoix }: Props) {
  const id = useId();
  return (
    <label htmlFor={id}>
      C’est le même que…
      <select
        id={id}
        value=""
        onChange={(e) => {
          if (e.target.value !== "") onChoix(e.target.value);
        }}
      >
        <option value="">{premiere}</option>
        {options.map((o) => (
          <option key={o.uid} value={o.uid}>
            {o.libelle}
          </option>
        ))}
      </select>
    </label>
  );
}
