// Le drapeau « occupé » d'un écran : lu sans attendre le rendu, pour qu'un
// bouton, le menu ou un raccourci n'envoient jamais deux fois la même
// commande, et signalé à la racine, qui grise le menu en conséquence.
import { useCallback, useEffect, useRef, useState } from "react";

export interface Occupation {
  occupe: boolean;
  // Prend le drapeau ; faux quand il était déjà pris (rien à lancer).
  prendre: () => boolean;
  liberer: () => void;
  // La valeur du moment, pour une réponse qui arrive plus tard.
  maintenant: () => boolean;
}

export function useOccupation(signaler?: (occupe: boolean) => void): Occupation {
  const drapeau = useRef(false);
  const [occupe, setOccupe] = useState(false);
  const poser = useCallback((v: boolean) => {
    drapeau.current = v;
    setOccupe(v);
  }, []);

  useEffect(() => {
    signaler?.(occupe);
  }, [occupe, signaler]);
  // Un écran qui s'en va ne retient plus le menu.
  useEffect(() => () => signaler?.(false), [signaler]);

  const prendre = useCallback(() => {
    if (drapeau.current) return false;
    poser(true);
    return true;
  }, [poser]);
  const liberer = useCallback(() => poser(false), [poser]);
  const maintenant = useCallback(() => drapeau.current, []);
  return { occupe, prendre, liberer, maintenant };
}
