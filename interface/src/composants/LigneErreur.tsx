import { createContext, useContext } from "react";

// Texte de la ligne d'erreur que la page shell donne à chaque pied d'écran.
export const ContexteErreur = createContext<string | null>(null);

export function LigneErreur() {
  const texte = useContext(ContexteErreur);
  return texte ? <p role="alert" className="ligne-erreur">{texte}</p> : null;
}
