import { useEffect, useId, useRef, useState, type KeyboardEvent } from "react";
import { enregistrerHote, type DemandeEnAttente } from "../confirmation";

export function DialogueConfirmation() {
  const [enAttente, setEnAttente] = useState<DemandeEnAttente | null>(null);
  const dialogue = useRef<HTMLDialogElement>(null);
  const garder = useRef<HTMLButtonElement>(null);
  const idTitre = useId();

  useEffect(() => enregistrerHote(setEnAttente), []);

  useEffect(() => {
    const d = dialogue.current;
    if (!d) return;
    if (enAttente && !d.open) d.showModal();
    if (!enAttente && d.open) d.close();
    // Entrée garde : le bouton de garde prend le focus à l'ouverture.
    if (enAttente) garder.current?.focus();
  }, [enAttente]);

  // Tab et Maj+Tab tournent entre les deux boutons.
  const tenirFocus = (e: KeyboardEvent<HTMLDialogElement>) => {
    if (e.key !== "Tab") return;
    const boutons = [...(dialogue.current?.querySelectorAll("button") ?? [])];
    if (!boutons.length) return;
    const i = boutons.indexOf(document.activeElement as HTMLButtonElement);
    const suivant = e.shiftKey ? (i <= 0 ? boutons.length - 1 : i - 1) : i < 0 || i === boutons.length - 1 ? 0 : i + 1;
    e.preventDefault();
    boutons[suivant]!.focus();
  };

  const d = enAttente?.demande;
  return (
    <dialog
      ref={dialogue}
      className="confirmation"
      aria-labelledby={idTitre}
      onCancel={(e) => {
        e.preventDefault();
        enAttente?.repondre(false);
      }}
      onKeyDown={tenirFocus}
    >
      {d && (
        <>
          <h2 id={idTitre}>{d.titre}</h2>
          <p>{d.corps}</p>
          <div className="pied-boutons">
            <button type="button" className={d.danger ? "danger" : "principal"} onClick={() => enAttente.repondre(true)}>
              {d.valider}
            </button>
            <button type="button" ref={garder} className="secondaire" onClick={() => enAttente.repondre(false)}>
              {d.garder ?? "Garder"}
            </button>
          </div>
        </>
      )}
    </dialog>
  );
}
