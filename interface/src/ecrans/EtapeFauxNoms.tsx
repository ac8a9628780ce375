// Étape 3, en attendant l'écran complet : les faux noms et la clé de restitution.
import { useState } from "react";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { SaisieCle } from "../composants/SaisieCle";
import type { VueRelecture } from "../types";

export interface ProprietesEtapeFauxNoms {
  vue: VueRelecture;
  detaille: boolean;
  cheminSource: string;
  onRetiree: (vue: VueRelecture) => void;
  onAttestee: (vue: VueRelecture) => void;
  onDossier: () => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

export function EtapeFauxNoms(p: ProprietesEtapeFauxNoms) {
  const [cle, setCle] = useState("");
  const [confirmation, setConfirmation] = useState("");
  const [indice, setIndice] = useState("");
  return (
    <section className="ecran" aria-labelledby="titre-faux-noms">
      <h1 id="titre-faux-noms">Faux noms</h1>
      <Guide etape="Étape 3" phrase={`${p.vue.entrees.length} nom(s) dans la liste.`} />
      <ul className="faux-noms">
        {p.vue.entrees.map((e) => (
          <li key={e.code}>
            {e.formes[0] ?? e.code} → {e.substitut ?? "…"}
          </li>
        ))}
      </ul>
      <SaisieCle
        valeur={cle}
        onChange={setCle}
        confirmation={confirmation}
        onConfirmation={setConfirmation}
        indiceSaisi={indice}
        onIndiceSaisi={setIndice}
      />
      <Pied principal={{ libelle: "Retour", onClick: p.onRetour }} />
    </section>
  );
}
