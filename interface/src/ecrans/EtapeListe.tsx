// Étape 2, en attendant l'écran complet.
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import type { BrouillonListe } from "../brouillon";
import type { VueEntree, VueInventaire, VueRelecture } from "../types";

export interface ProprietesEtapeListe {
  actif: boolean;
  detaille: boolean;
  proposition: VueInventaire | null;
  tablePresente: boolean;
  entreesEnregistrees: VueEntree[] | null;
  brouillon: BrouillonListe | null;
  onBrouillon: (d: BrouillonListe) => void;
  onPreparee: (vue: VueRelecture) => void;
  onReprise: (vue: VueRelecture) => void;
  onModifierListe: () => void;
  onRetourCorpus: () => void;
  onTableDetectee: () => void;
  onErreur: (texte: unknown) => void;
}

export function EtapeListe(p: ProprietesEtapeListe) {
  const cartes = p.brouillon?.lignes.length ?? 0;
  return (
    <section className="ecran" aria-labelledby="titre-liste">
      <h1 id="titre-liste">Liste</h1>
      <Guide etape="Étape 2" phrase={`${cartes} carte${cartes > 1 ? "s" : ""} dans la liste.`} />
      <Pied principal={{ libelle: "Retour", onClick: p.onRetourCorpus }} />
    </section>
  );
}
