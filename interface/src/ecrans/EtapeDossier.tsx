// Étape 1, en attendant l'écran complet : le chemin, la liste écrite à la
// main et le nouveau traitement, de quoi conduire la page shell.
import { useEffect } from "react";
import { ecouter } from "../bus";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import type { JugeLocal, VueEntree, VueInventaire, VueRelecture } from "../types";

export interface ProprietesEtapeDossier {
  detaille: boolean;
  assistant: JugeLocal | null;
  tablePresente: boolean;
  entreesEnregistrees: VueEntree[] | null;
  cheminInitial: string;
  onChemin: (chemin: string) => void;
  onOuvrirReglages: () => void;
  onInventoriee: (inventaire: VueInventaire, chemin: string) => void;
  onSaisieManuelle: () => void;
  onReprise: () => void;
  onChaineChargee: (vue: VueRelecture, chemin: string) => void;
  compteurTravail: () => number;
  onCouperTravail: () => void;
  onNouveauTraitement: () => void;
  onErreur: (texte: unknown) => void;
}

export function EtapeDossier(p: ProprietesEtapeDossier) {
  const { tablePresente, onSaisieManuelle } = p;
  useEffect(() => (tablePresente ? undefined : ecouter("ecrire-liste", onSaisieManuelle)), [tablePresente, onSaisieManuelle]);
  return (
    <section className="ecran" aria-labelledby="titre-dossier">
      <h1 id="titre-dossier">Dossier</h1>
      <Guide etape="Étape 1" phrase="Choisissez un dossier ou un fichier." />
      {p.cheminInitial && <p className="chemin">{p.cheminInitial}</p>}
      <Pied
        principal={{ libelle: "Écrire la liste moi-même", onClick: onSaisieManuelle, disabled: tablePresente }}
        secondaire={tablePresente ? { libelle: "Reprendre", onClick: p.onReprise } : undefined}
        lien={{ libelle: "Nouveau traitement", onClick: p.onNouveauTraitement }}
      />
    </section>
  );
}
