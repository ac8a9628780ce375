// L'assistant de la recherche des noms, vu de l'étape 1 : prêt, hors du
// poste, ou à brancher d'abord.
import { AVIS_HORS_POSTE, LOGICIELS, estAdresseLocale, logicielDepuisAdresse } from "../assistant";
import type { JugeLocal } from "../types";

export function libelleLogiciel(assistant: Pick<JugeLocal, "logiciel" | "endpoint">): string {
  const id = assistant.logiciel !== "" ? assistant.logiciel : logicielDepuisAdresse(assistant.endpoint);
  return LOGICIELS.find((l) => l.id === id)?.libelle ?? "assistant";
}

interface Props {
  assistant: JugeLocal | null;
  detaille: boolean;
  onOuvrirReglages: () => void;
}

export function LigneAssistant({ assistant, detaille, onOuvrirReglages }: Props) {
  if (!assistant || assistant.modele === "") {
    return (
      <section className="groupe" aria-labelledby="titre-votre-assistant">
        <h2 id="titre-votre-assistant">Votre assistant</h2>
        <p role="note" className="avis">
          Branchez d’abord l’assistant (LM Studio ou Ollama), comme dans Calvendre Éditeur. Sans lui, la recherche des noms ne part pas.
        </p>
        <button type="button" className="principal" onClick={onOuvrirReglages}>
          Ouvrir les réglages
        </button>
      </section>
    );
  }
  const adresse = assistant.endpoint.trim();
  return (
    <>
      <p className="assistant-pret">
        {"Assistant prêt : "}
        <strong>{assistant.modele}</strong>
        {` · ${libelleLogiciel(assistant)}`}
        {detaille && ` · ${assistant.endpoint}`}
        {" · "}
        <button type="button" className="lien" onClick={onOuvrirReglages}>
          Modifier
        </button>
      </p>
      {adresse !== "" && !estAdresseLocale(assistant.endpoint) && (
        <p role="note" className="avis">
          {AVIS_HORS_POSTE}
        </p>
      )}
    </>
  );
}
