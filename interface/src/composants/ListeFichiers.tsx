// Fichiers écrits, chacun ouvrable ; un .md aussi dans l'éditeur voisin.
import { invoke } from "../pont";
import { nomSeul } from "../textes";

export interface ElementFichier {
  chemin: string;
  note?: string | null;
}

export function ListeFichiers({ elements, onErreur }: { elements: readonly ElementFichier[]; onErreur: (e: unknown) => void }) {
  if (elements.length === 0) return null;
  const ouvrir = (commande: string, chemin: string) => invoke(commande, { chemin }).catch(onErreur);
  return (
    <ul className="liste-fichiers ouvrir">
      {elements.map((e, i) => (
        <li key={`${i}:${e.chemin}`}>
          <button type="button" className="lien-fichier" title={e.chemin} onClick={() => void ouvrir("zozuda_ouvrir", e.chemin)}>
            {nomSeul(e.chemin)}
          </button>
          {e.note && <span className="fichier-note"> — {e.note}</span>}
          {e.chemin.toLowerCase().endsWith(".md") && (
            <button type="button" className="lien" onClick={() => void ouvrir("zozuda_ouvrir_dans_editeur", e.chemin)}>
              Ouvrir dans Calvendre
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
