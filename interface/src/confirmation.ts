// Une seule demande de confirmation à la fois, montrée par l'hôte de la page.

export interface Demande {
  titre: string;
  corps: string;
  valider: string;
  garder?: string;
  danger?: boolean;
}

export interface DemandeEnAttente {
  demande: Demande;
  repondre: (confirme: boolean) => void;
}

type Hote = (enAttente: DemandeEnAttente | null) => void;

let hote: Hote | null = null;
let enAttente: DemandeEnAttente | null = null;

export function demanderConfirmation(demande: Demande): Promise<boolean> {
  if (!hote) return Promise.resolve(window.confirm(`${demande.titre}\n\n${demande.corps}`));
  // Une nouvelle demande ne s'empile pas : la précédente est gardée, sans
  // que le dialogue se ferme entre les deux.
  const precedente = enAttente;
  enAttente = null;
  precedente?.repondre(false);
  return new Promise<boolean>((resoudre) => {
    let reglee = false;
    const celleCi: DemandeEnAttente = {
      demande,
      repondre: (confirme) => {
        if (reglee) return;
        reglee = true;
        if (enAttente === celleCi) {
          enAttente = null;
          hote?.(null);
        }
        resoudre(confirme);
      },
    };
    enAttente = celleCi;
    hote?.(celleCi);
  });
}

export function enregistrerHote(nouvel: Hote): () => void {
  hote = nouvel;
  if (enAttente) nouvel(enAttente);
  return () => {
    if (hote === nouvel) hote = null;
  };
}
