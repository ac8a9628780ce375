// Étape 4, en attendant l'écran complet : la progression des copies.
import { useEffect, useState } from "react";
import { listen } from "../pont";
import { fusionnerAvancement } from "../avancement";
import { BarreAvancement } from "../composants/BarreAvancement";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import type { Phase, VueAvancement } from "../types";

export interface ProprietesEtapeCopies {
  cheminInitial: string;
  assistantPret: boolean;
  phrasePrete: boolean;
  onPhrasePrete: () => void;
  onOuvrirRamener: () => void;
  onPhase: (p: Phase) => void;
  onRetourTable: () => void;
  onModifierListe: () => void;
  onErreur: (texte: unknown) => void;
}

export function EtapeCopies(p: ProprietesEtapeCopies) {
  const [avancement, setAvancement] = useState<VueAvancement>({});
  useEffect(() => {
    const fin = listen("zozuda-avancement", (charge) =>
      setAvancement((etat) => fusionnerAvancement(etat, (charge ?? {}) as VueAvancement)),
    );
    return () => void fin.then((f) => f(), () => {});
  }, []);
  return (
    <section className="ecran" aria-labelledby="titre-copies">
      <h1 id="titre-copies">Copies</h1>
      <Guide etape="Étape 4" phrase={p.cheminInitial || "Aucun chemin."} />
      <Pied
        statut={<BarreAvancement avancement={avancement} repli="En attente…" />}
        principal={{ libelle: "Modifier la liste", onClick: p.onModifierListe }}
        secondaire={{ libelle: "Retour", onClick: p.onRetourTable }}
      />
    </section>
  );
}
