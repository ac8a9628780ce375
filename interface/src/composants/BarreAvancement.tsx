import { libelleAvancement, pourcentAvancement } from "../avancement";
import type { VueAvancement } from "../types";

export function BarreAvancement({ avancement, repli }: { avancement: VueAvancement; repli: string }) {
  const pourcent = pourcentAvancement(avancement);
  const libelle = libelleAvancement(avancement, repli);
  return (
    <div className="avancement" role="status" aria-live="polite">
      <p className="avancement-libelle">{libelle}</p>
      <div
        className={pourcent === null ? "piste indeterminee" : "piste"}
        role="progressbar"
        aria-label={libelle}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={pourcent === null ? undefined : Math.round(pourcent)}
      >
        {/* Seul style en ligne de la page : la largeur mesurée. */}
        <div className="remplissage" style={pourcent === null ? undefined : { width: `${pourcent}%` }} />
      </div>
    </div>
  );
}
