import type { ReactNode } from "react";
import { LigneErreur } from "./LigneErreur";

export interface BoutonPied {
  libelle: string;
  onClick: () => void;
  disabled?: boolean;
  type?: "button" | "submit";
}

interface Props {
  principal: BoutonPied;
  secondaire?: BoutonPied;
  danger?: BoutonPied;
  lien?: BoutonPied;
  statut?: ReactNode;
}

export function Pied({ principal, secondaire, danger, lien, statut }: Props) {
  return (
    <footer className="pied">
      {statut}
      <LigneErreur />
      <div className="pied-boutons">
        <button type={principal.type ?? "button"} className="principal" onClick={principal.onClick} disabled={principal.disabled}>
          {principal.libelle}
        </button>
        {secondaire && (
          <button type={secondaire.type ?? "button"} className="secondaire" onClick={secondaire.onClick} disabled={secondaire.disabled}>
            {secondaire.libelle}
          </button>
        )}
        {danger && (
          <button type="button" className="danger" onClick={danger.onClick} disabled={danger.disabled}>
            {danger.libelle}
          </button>
        )}
        {lien && (
          <button type="button" className="lien" onClick={lien.onClick} disabled={lien.disabled}>
            {lien.libelle}
          </button>
        )}
      </div>
    </footer>
  );
}
