// Module des mises à jour, chargé au premier usage.
import { chercherMiseAJour, installerMiseAJour, redemarrer, type MiseAJour } from "./pont";
import { demanderConfirmation } from "./confirmation";
import { enTexte, genreDe, sansPrefixeErreur } from "./erreurs";

export const LONGUEUR_ECHEC_MAX = 200;

// Avant de redémarrer, la garde de fermeture : rien d'inachevé ne part sans
// accord. Si l'installation ou le redémarrage échoue ensuite, `abandon`
// rend la garde : la fenêtre reste ouverte et le travail est encore à perdre.
export type GardeRedemarrage = () => Promise<boolean>;

export async function verifierMisesAJour(
  silencieux: boolean,
  afficher: (texte: string) => void,
  garde: GardeRedemarrage,
  abandon: () => void = () => {},
): Promise<void> {
  let offre: MiseAJour | null;
  try {
    offre = await chercherMiseAJour();
  } catch (e) {
    if (silencieux) return;
    // Installé par le système : rien n'a échoué, la phrase dit d'où viennent les mises à jour.
    if (genreDe(e) === "maj-systeme") afficher(sansPrefixeErreur(enTexte(e)));
    else afficher(`La recherche de mise à jour a échoué. ${sansPrefixeErreur(enTexte(e))}`);
    return;
  }
  if (!offre) {
    if (!silencieux) afficher("Vous avez déjà la dernière version.");
    return;
  }
  const accepte = await demanderConfirmation({
    titre: `Une version ${offre.version} est disponible.`,
    corps: "L’installer maintenant ? L’app redémarrera une fois le téléchargement fini.",
    valider: "Installer",
    garder: "Plus tard",
  });
  if (!accepte || !(await garde())) return;
  afficher("Téléchargement de la mise à jour…");
  try {
    await installerMiseAJour();
  } catch (e) {
    const detail = Array.from(sansPrefixeErreur(enTexte(e))).slice(0, LONGUEUR_ECHEC_MAX).join("");
    abandon();
    afficher(`Le téléchargement a échoué. ${detail}`);
    return;
  }
  afficher("Installation… l’app va redémarrer.");
  try {
    await redemarrer();
  } catch (e) {
    abandon();
    afficher(sansPrefixeErreur(enTexte(e)));
  }
}
