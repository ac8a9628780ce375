// Étape 5, en attendant l'écran complet.
import { useEffect } from "react";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";

export interface ProprietesEtapeRestituer {
  cheminPropose: string;
  demande: "dossier" | "fichier" | null;
  onDemandeConsommee: () => void;
  onNouveauTraitement: () => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

export function EtapeRestituer(p: ProprietesEtapeRestituer) {
  const { demande, onDemandeConsommee } = p;
  useEffect(() => {
    if (demande) onDemandeConsommee();
  }, [demande, onDemandeConsommee]);
  return (
    <section className="ecran" aria-labelledby="titre-restituer">
      <h1 id="titre-restituer">Restituer</h1>
      <Guide etape="Étape 5" phrase={p.cheminPropose || "Désignez un fichier ou le dossier des copies."} />
      <Pied
        principal={{ libelle: "Retour", onClick: p.onRetour }}
        lien={{ libelle: "Nouveau traitement", onClick: p.onNouveauTraitement }}
      />
    </section>
  );
}
