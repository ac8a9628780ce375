// Bus interne de la page : les boutons du menu Parcours vers l'écran qui les porte.
type Rappel = () => void;

const ecouteurs = new Map<string, Set<Rappel>>();

export function annoncer(nom: string): void {
  // Copie : un écouteur retiré pendant l'annonce ne fausse pas la boucle.
  for (const rappel of [...(ecouteurs.get(nom) ?? [])]) rappel();
}

export function ecouter(nom: string, rappel: Rappel): () => void {
  let ensemble = ecouteurs.get(nom);
  if (!ensemble) {
    ensemble = new Set();
    ecouteurs.set(nom, ensemble);
  }
  const ajoute = () => rappel();
  ensemble.add(ajoute);
  return () => {
    ensemble.delete(ajoute);
  };
}
