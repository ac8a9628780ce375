// Racine de la page : l'état qui survit aux écrans, le démarrage, l'en-tête,
// la barre des étapes, les parcours qui vident ou rechargent la session, et
// l'intégration native (menu, garde de fermeture, mises à jour).
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke, listen, ouvrirDialogue, questionOuiNon, ecouterDemandeFermeture, fermerFenetre, detruireFenetre } from "./pont";
import { annoncer } from "./bus";
import { demanderConfirmation, type Demande } from "./confirmation";
import { messageAffichable, type Affichage } from "./erreurs";
import { ETAPES, dossierOuvert, raisonGarde, raisonVerrou, travailEnCours, type EntreesDerivees, type RaisonGarde } from "./etapes";
import { EVENEMENTS_MENU, etatMenu, type ActionMenu } from "./menu";
import { CLE_CHEMIN_BANDEAU, CLE_MODE, ecrire, lireCheminBandeau, lireMode, memoriserRecent, stockageDeLaPage } from "./preferences";
import { brouillonDepuisInventaire, brouillonManuel, brouillonNonVide, cartesDepuisTable, type BrouillonListe } from "./brouillon";
import { nomSeul } from "./textes";
import { oublierGardes, toutOublier, useUnTravailCourt } from "./travaux";
import type { CheminBandeau, Ecran, EtatEcran, Etape, JugeLocal, Mode, Phase, VueInventaire, VueRelecture } from "./types";
import { ContexteErreur, LigneErreur } from "./composants/LigneErreur";
import { AvisHorsLangue } from "./composants/AvisHorsLangue";
import { DialogueConfirmation } from "./composants/DialogueConfirmation";
import { EtapeDossier } from "./ecrans/EtapeDossier";
import { EtapeListe } from "./ecrans/EtapeListe";
import { EtapeFauxNoms } from "./ecrans/EtapeFauxNoms";
import { EtapeCopies } from "./ecrans/EtapeCopies";
import { EtapeRestituer } from "./ecrans/EtapeRestituer";
import { ModeEmploi } from "./ecrans/ModeEmploi";
import { PanneauReglages } from "./ecrans/PanneauReglages";

const CORPS_VIDER =
  "La liste dans l’app sera oubliée. Les copies déjà sorties restent dans le dossier des copies : Restituer les ouvre avec la clé de restitution.";

export const NOUVEAU_TRAITEMENT: Demande = { titre: "Nouveau traitement ?", corps: CORPS_VIDER, valider: "Vider la liste", danger: true };
export const FERMER_DOSSIER: Demande = { titre: "Fermer le dossier ?", corps: CORPS_VIDER, valider: "Fermer", danger: true };
// Un lot qui attend des réponses (sites, passages douteux) n'est pas laissé
// sans question pour un autre fichier ; un fichier qui irait dans un autre
// dossier des copies est refusé avant toute question de site.
export const LAISSER_LOT: Demande = {
  titre: "Laisser le lot en cours\u202f?",
  corps:
    "Des copies attendent encore vos réponses (sites ou passages douteux). Un autre fichier ne se copie que dans le dossier des copies de la liste confirmée\u202f; ailleurs, l’app le refuse avant toute question.",
  valider: "Choisir un autre fichier",
  garder: "Finir le lot en cours",
  danger: false,
};
export const MODIFIER_LISTE: Demande = {
  titre: "Modifier la liste ?",
  corps: "Les noms restent à l’écran. Les faux noms seront à revoir. Vous pourrez confirmer à nouveau dans ce même dossier.",
  valider: "Modifier la liste",
  danger: false,
};

// Une recherche qui répond alors qu'une liste est déjà à l'écran.
export const REMPLACER_LISTE: Demande = {
  titre: "Remplacer la liste\u202f?",
  corps: "La recherche des noms a répondu. La liste à l’écran, avec ce que vous y avez écrit, serait remplacée par les noms trouvés.",
  valider: "Remplacer la liste",
  garder: "Garder ma liste",
  danger: true,
};

export const TEXTES_GARDE: Record<Exclude<RaisonGarde, null>, string> = {
  travail:
    "Un travail est en cours (recherche des noms, copies ou restitution). Si vous fermez, il s’arrête et ce qu’il n’a pas fini est perdu. Les dossiers déjà sortis restent.",
  "faux-noms": "Les faux noms ne sont pas encore confirmés. Si vous fermez, cette liste disparaît. Les dossiers déjà sortis restent.",
  brouillon: "Une liste est en cours d’écriture, pas encore validée. Si vous fermez, elle disparaît. Les dossiers déjà sortis restent.",
};

const ETAPES_RESTITUER: readonly Ecran[] = ["corpus", "liste", "relecture", "residus"];

const stockage = stockageDeLaPage();

// La question native de la garde, ou la boîte de la vue web quand elle manque.
async function questionGarde(raison: Exclude<RaisonGarde, null>): Promise<boolean> {
  const texte = TEXTES_GARDE[raison];
  try {
    return await questionOuiNon(texte, "Calvendre Viruzi");
  } catch {
    return window.confirm(`${texte}\n\nFermer quand même ?`);
  }
}

export function Application() {
  const [ecran, setEcran] = useState<Ecran>("corpus");
  const [vue, setVue] = useState<VueRelecture | null>(null);
  const [proposition, setProposition] = useState<VueInventaire | null>(null);
  const [cheminCorpus, setCheminCorpus] = useState("");
  const [phrasePrete, setPhrasePrete] = useState(false);
  const [tablePresente, setTablePresente] = useState(false);
  const [brouillonListe, setBrouillonListe] = useState<BrouillonListe | null>(null);
  const [assistant, setAssistant] = useState<JugeLocal | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [erreur, setErreur] = useState<Affichage | null>(null);
  const [pret, setPret] = useState(false);
  const [mode, setMode] = useState<Mode>(() => lireMode(stockage));
  const [cheminBandeau, setCheminBandeau] = useState<CheminBandeau>(() => lireCheminBandeau(stockage));
  const [retourAide, setRetourAide] = useState<Ecran>("corpus");
  const [retourRestituer, setRetourRestituer] = useState<Ecran>("corpus");
  const [explicationVerrou, setExplicationVerrou] = useState<string | null>(null);
  const [phase, setPhase] = useState<Phase>("sortir");
  const [sourceATable, setSourceATable] = useState(false);
  const [demande, setDemande] = useState<"dossier" | "fichier" | null>(null);
  const [generationListe, setGenerationListe] = useState(0);
  // Chaque fichier ajouté repart d'une étape 4 neuve.
  const [generationCopies, setGenerationCopies] = useState(0);
  // Une commande longue court, quel que soit l'écran montré (le menu suit).
  const occupe = useUnTravailCourt();
  const [copiesFaites, setCopiesFaites] = useState(false);
  // Les messages des mises à jour, en haut de la page, sous le menu qui les demande.
  const [avisMaj, setAvisMaj] = useState<string | null>(null);
  const fermetureConfirmee = useRef(false);
  const cheminCourant = useRef(cheminCorpus);
  cheminCourant.current = cheminCorpus;
  const brouillonCourant = useRef(brouillonListe);
  brouillonCourant.current = brouillonListe;

  const entrees: EntreesDerivees = { cheminCorpus, tablePresente, vue, proposition, ecran, brouillonListe, copiesFaites, travailCourt: occupe };

  const ecranCourant = useRef(ecran);
  ecranCourant.current = ecran;

  // Un refus des réglages (un brouillon qui ne s'est pas enregistré) n'est
  // pas effacé par la fermeture du panneau : il reste sur l'écran du retour,
  // où l'utilisateur le voit, jusqu'au prochain geste qui efface la ligne.
  const erreurDesReglages = useRef(false);
  const montrerErreur = useCallback((valeur: unknown) => {
    erreurDesReglages.current = false;
    if (valeur === null || valeur === undefined) setErreur(null);
    else setErreur(messageAffichable(valeur));
  }, []);
  const montrerErreurReglages = useCallback(
    (valeur: unknown) => {
      montrerErreur(valeur);
      erreurDesReglages.current = valeur !== null && valeur !== undefined;
    },
    [montrerErreur],
  );
  const effacerErreur = useCallback(() => {
    // Sous le panneau, une réponse venue d'ailleurs n'efface pas son refus.
    if (erreurDesReglages.current && ecranCourant.current === "reglages") return;
    erreurDesReglages.current = false;
    setErreur(null);
  }, []);
  // Quitter un écran efface sa ligne d'erreur, sauf le refus des réglages
  // encore à voir : il passe à l'écran suivant, une fois.
  const quitterEcran = () => {
    if (erreurDesReglages.current && ecranCourant.current === "reglages") erreurDesReglages.current = false;
    else effacerErreur();
  };

  // L'écran qu'une réponse amène : sous le mode d'emploi ou les réglages, il
  // devient celui du retour, sans faire sortir l'utilisateur.
  const montrer = (cible: Ecran) => {
    const visite = ecranCourant.current === "aide" || ecranCourant.current === "reglages";
    if (visite) setRetourAide(cible);
    else setEcran(cible);
  };

  const aller = (cible: Ecran) => {
    quitterEcran();
    setEcran(cible);
  };

  const allerEtape = (cible: Etape) => {
    if (cible === "ramener") return aller("ramener");
    if (raisonVerrou(cible, entrees) !== null) return;
    quitterEcran();
    setExplicationVerrou(null);
    setEcran(cible);
  };

  const poserChemin = (chemin: string) => {
    setCheminCorpus(chemin);
    if (chemin.trim() !== "") {
      memoriserRecent(stockage, chemin);
      invoke("zozuda_poser_source", { chemin }).catch(() => {});
    }
  };

  const reprendreVue = (v: VueRelecture) => {
    setVue(v);
    setTablePresente(true);
    setBrouillonListe(null);
    effacerErreur();
    if (v.chemin_source) poserChemin(v.chemin_source);
    setPhrasePrete(v.phrase_prete);
    montrer(v.attestee ? "residus" : "relecture");
  };

  const reinitialiser = () => {
    toutOublier();
    setVue(null);
    setProposition(null);
    setTablePresente(false);
    setCheminCorpus("");
    setPhrasePrete(false);
    setPhase("sortir");
    setSourceATable(false);
    setBrouillonListe(null);
    setGenerationListe((g) => g + 1);
    setCopiesFaites(false);
    effacerErreur();
    setEcran("corpus");
  };

  const couperTravail = async () => {
    await invoke("zozuda_interrompre").catch(() => {});
  };

  // Coupe le travail et vide la session ; faux quand la session n'a pas pu être vidée.
  const viderSession = async (): Promise<boolean> => {
    // Les réponses de ce qui courait encore ne valent plus rien.
    toutOublier();
    await couperTravail();
    try {
      await invoke("zozuda_recommencer");
    } catch (e) {
      montrerErreur(e);
      return false;
    }
    return true;
  };

  const nouveauTraitement = async () => {
    if (!travailEnCours(entrees)) return reinitialiser();
    if (!(await demanderConfirmation(NOUVEAU_TRAITEMENT))) return;
    if (await viderSession()) reinitialiser();
  };

  const modifierListe = async () => {
    const entreesVue = vue?.entrees ?? [];
    if (!entreesVue.length) return montrerErreur("Aucune liste à modifier.");
    if (!(await demanderConfirmation(MODIFIER_LISTE))) return;
    const cartes = cartesDepuisTable(entreesVue);
    if (!(await viderSession())) return;
    const chemin = cheminCorpus.trim();
    if (chemin !== "") {
      // Reconfirmer écrit alors dans le même dossier des copies.
      await invoke("zozuda_poser_source", { chemin }).catch(() => {});
      await invoke("zozuda_lier_paquet_du_dossier").catch(() => {});
    }
    setBrouillonListe(cartes);
    setGenerationListe((g) => g + 1);
    setVue(null);
    setProposition(null);
    setTablePresente(false);
    setPhrasePrete(false);
    setPhase("sortir");
    setCopiesFaites(false);
    effacerErreur();
    setEcran("liste");
  };

  const fermerDossier = async () => {
    if (!dossierOuvert(entrees)) return;
    const raison = raisonGarde(entrees);
    if (raison === "faux-noms" || raison === "travail") {
      if (!(await questionGarde(raison))) return;
    } else if (tablePresente || vue || proposition || brouillonListe) {
      if (!(await demanderConfirmation(FERMER_DOSSIER))) return;
    }
    if (await viderSession()) reinitialiser();
  };

  // Le sélecteur natif : null quand il est annulé ou qu'il échoue (texte à la ligne d'erreur).
  const choisirChemin = async (dossier: boolean): Promise<string | null> => {
    try {
      return await ouvrirDialogue({ directory: dossier, multiple: false });
    } catch (e) {
      montrerErreur(e);
      return null;
    }
  };

  const ouvrirDepuisMenu = async (dossier: boolean) => {
    if (travailEnCours(entrees)) {
      if (!(await demanderConfirmation(NOUVEAU_TRAITEMENT))) return;
      if (!(await viderSession())) return;
      reinitialiser();
    }
    const chemin = await choisirChemin(dossier);
    if (chemin) {
      poserChemin(chemin);
      setEcran("corpus");
    }
  };

  const ajouterFichier = async () => {
    if (!vue?.attestee) {
      return montrerErreur("Ouvrez d’abord un dossier déjà sorti (clé de restitution), ou terminez la confirmation des faux noms.");
    }
    // Un lot en cours garde son écran jusqu'à sa réponse.
    if (occupe) return;
    if ((phase === "hotes" || phase === "trancher") && !(await demanderConfirmation(LAISSER_LOT))) return;
    const chemin = await choisirChemin(false);
    if (chemin) {
      setCheminCorpus(chemin);
      setPhase("sortir");
      oublierGardes("copies:");
      setGenerationCopies((g) => g + 1);
      setEcran("residus");
    }
  };

  // Une réponse de recherche ne remplace pas sans question une liste qui a quelque chose à perdre.
  const prendreInventaire = async (inventaire: VueInventaire, chemin: string) => {
    if (brouillonNonVide(brouillonCourant.current) && !(await demanderConfirmation(REMPLACER_LISTE))) return;
    setBrouillonListe(brouillonDepuisInventaire(inventaire));
    setGenerationListe((g) => g + 1);
    setProposition(inventaire);
    poserChemin(chemin);
    effacerErreur();
    montrer("liste");
  };

  const gardeAvantRedemarrage = async () => {
    const raison = raisonGarde(entrees);
    if (raison === null) return true;
    const oui = await questionGarde(raison);
    if (oui) fermetureConfirmee.current = true;
    return oui;
  };

  const afficherMaj = useCallback((texte: unknown) => {
    const a = messageAffichable(texte);
    setAvisMaj(a.sorte === "ligne" ? a.texte : null);
  }, []);

  const verifierMisesAJour = async (silencieux: boolean) => {
    try {
      const { verifierMisesAJour } = await import("./maj");
      await verifierMisesAJour(
        silencieux,
        afficherMaj,
        () => courant.current.gardeAvantRedemarrage(),
        // L'installation n'a pas eu lieu : la garde de fermeture reprend.
        () => (fermetureConfirmee.current = false),
      );
    } catch (e) {
      if (!silencieux) afficherMaj(e);
    }
  };

  const surDemandeFermeture = async () => {
    const raison = raisonGarde(entrees);
    if (fermetureConfirmee.current || raison === null) {
      await detruireFenetre().catch(() => {});
      return;
    }
    if (await questionGarde(raison)) {
      fermetureConfirmee.current = true;
      await fermerFenetre().catch(() => {});
    }
  };

  const agirMenu = (action: ActionMenu) => {
    switch (action.sorte) {
      case "aller":
        return aller(action.ecran);
      case "allerEtape":
        return allerEtape(action.cible);
      case "ouvrir":
        return void ouvrirDepuisMenu(action.dossier);
      case "ajouterFichier":
        return void ajouterFichier();
      case "restituer":
        setDemande(action.demande);
        return aller("ramener");
      case "fermerDossier":
        return void fermerDossier();
      case "nouveauTraitement":
        return void nouveauTraitement();
      case "verifierMaj":
        return void verifierMisesAJour(false);
      case "annoncer":
        return annoncer(action.nom);
    }
  };

  // Les événements natifs agissent sur l'état du moment où ils arrivent.
  const courant = useRef({ agirMenu, surDemandeFermeture, gardeAvantRedemarrage, verifierMisesAJour });
  courant.current = { agirMenu, surDemandeFermeture, gardeAvantRedemarrage, verifierMisesAJour };

  // Démarrage.
  useEffect(() => {
    let vivant = true;
    invoke<string>("zozuda_notice").then(
      (t) => vivant && setNotice(t),
      (e) => vivant && montrerErreur(e),
    );
    invoke<JugeLocal>("zozuda_juge").then(
      (j) => vivant && setAssistant(j),
      () => {},
    );
    invoke<VueRelecture | null>("zozuda_reprendre")
      .then(
        (v) => {
          if (!vivant || !v) return;
          setVue(v);
          setTablePresente(true);
          if (v.chemin_source) setCheminCorpus(v.chemin_source);
          setPhrasePrete(v.phrase_prete);
          setEcran(v.attestee ? "residus" : "relecture");
        },
        (e) => vivant && montrerErreur(e),
      )
      .then(() => invoke<EtatEcran>("zozuda_etat"))
      .then(
        (etat) => {
          if (!vivant) return;
          if (etat.chemin_source) setCheminCorpus(etat.chemin_source);
          setPhrasePrete(etat.phrase_prete);
        },
        () => {},
      )
      .finally(() => vivant && setPret(true));

    const desabonnements: Promise<() => void>[] = [];
    desabonnements.push(ecouterDemandeFermeture(() => void courant.current.surDemandeFermeture()));
    for (const [nom, action] of Object.entries(EVENEMENTS_MENU)) {
      desabonnements.push(listen(nom, () => courant.current.agirMenu(action)));
    }
    void courant.current.verifierMisesAJour(true);
    return () => {
      vivant = false;
      for (const d of desabonnements) d.then((f) => f(), () => {});
    };
  }, [montrerErreur]);

  // Rapport des entrées de menu possibles, au départ et à chaque changement
  // du rapport lui-même (une frappe dans la liste n'en change aucune).
  const rapportMenu = JSON.stringify(
    etatMenu({ cheminCorpus, tablePresente, vue, proposition, ecran, brouillonListe, assistant, sourceATable, phase, occupe }),
  );
  useEffect(() => {
    invoke("zozuda_menu_etat", JSON.parse(rapportMenu) as Record<string, boolean>).catch(() => {});
  }, [rapportMenu]);

  useEffect(() => {
    if (phase === "fait") setCopiesFaites(true);
  }, [phase]);

  // La source a-t-elle déjà un dossier des copies avec sa table ?
  useEffect(() => {
    if (cheminCorpus.trim() === "") return setSourceATable(false);
    const chemin = cheminCorpus;
    invoke<boolean>("zozuda_source_a_une_table", { chemin }).then(
      (oui) => cheminCourant.current === chemin && setSourceATable(oui === true),
      () => cheminCourant.current === chemin && setSourceATable(false),
    );
  }, [cheminCorpus]);

  useEffect(() => {
    setExplicationVerrou(null);
    setAvisMaj(null);
    if (ecran !== "aide" && ecran !== "reglages") setRetourAide(ecran);
    if (ETAPES_RESTITUER.includes(ecran)) setRetourRestituer(ecran);
    // Un nouvel écran s'ouvre par son haut, pas là où le précédent était lu.
    window.scrollTo(0, 0);
  }, [ecran]);

  const cliquerEtape = (cible: Etape) => {
    if (cible === ecran) return;
    const raison = raisonVerrou(cible, entrees);
    if (raison !== null) setExplicationVerrou(raison);
    else allerEtape(cible);
  };

  const detaille = mode === "detaille";
  const ligne = erreur?.sorte === "ligne" ? erreur.texte : null;
  const visite = ecran === "aide" || ecran === "reglages";
  const listeMontee = ecran === "liste" || (visite && retourAide === "liste");
  const entreesEnregistrees = vue?.entrees ?? null;

  return (
    <ContexteErreur.Provider value={ligne}>
      <header className="entete">
        <div className="identite">
          <p className="produit">Calvendre Viruzi</p>
          <p className="devise">Sortir un dossier. Le restituer.</p>
          {cheminCorpus === "" ? (
            <p className="chemin-courant">Pas de dossier ni de fichier ouvert</p>
          ) : (
            <p className="chemin-courant" title={cheminCorpus}>
              En cours — {cheminBandeau === "court" ? nomSeul(cheminCorpus) : cheminCorpus}
            </p>
          )}
        </div>
        <div className="entete-boutons">
          <button type="button" onClick={() => aller("aide")}>
            Mode d’emploi
          </button>
          <button type="button" onClick={() => aller("reglages")}>
            Réglages
          </button>
        </div>
      </header>

      {avisMaj !== null && (
        <p role="status" className="avis avis-maj">
          {avisMaj}
        </p>
      )}

      {pret && !visite && (
        <nav className="etapes" aria-label="Temps du processus">
          <ol>
            {ETAPES.map((etape) => {
              const courante = etape.cible === ecran;
              const verrou = !courante && raisonVerrou(etape.cible, entrees) !== null;
              const classe = courante ? "courante" : verrou ? "verrouillee" : etape.fait(entrees) ? "faite" : "";
              return (
                <li key={etape.cible}>
                  <button
                    type="button"
                    className={`etape ${classe}`}
                    aria-current={courante ? "step" : undefined}
                    aria-disabled={verrou ? true : undefined}
                    title={etape.titre}
                    onClick={() => cliquerEtape(etape.cible)}
                  >
                    <span className="numero">{etape.numero}</span>
                    <span className="nom">{etape.nom}</span>
                    <span className="sous-titre">{etape.sousTitre}</span>
                  </button>
                </li>
              );
            })}
          </ol>
          {explicationVerrou && (
            <p role="status" className="explication-verrou">
              {explicationVerrou}
            </p>
          )}
        </nav>
      )}

      {erreur?.sorte === "horsLangue" && <AvisHorsLangue tete={erreur.tete} paragraphes={erreur.paragraphes} />}

      <main className="principal-zone">
        {!pret ? (
          <>
            <LigneErreur />
            <p className="chargement">Recherche d’une liste déjà enregistrée…</p>
          </>
        ) : (
          <>
            {ecran === "corpus" && (
              <EtapeDossier
                key={`chemin:${cheminCorpus}`}
                detaille={detaille}
                assistant={assistant}
                tablePresente={tablePresente}
                entreesEnregistrees={entreesEnregistrees}
                cheminInitial={cheminCorpus}
                onChemin={poserChemin}
                onOuvrirReglages={() => aller("reglages")}
                onInventoriee={(inventaire, chemin) => void prendreInventaire(inventaire, chemin)}
                onSaisieManuelle={() => {
                  if (!brouillonListe) {
                    setBrouillonListe(brouillonManuel());
                    setGenerationListe((g) => g + 1);
                    setProposition(null);
                  }
                  effacerErreur();
                  setEcran("liste");
                }}
                onReprise={() => {
                  if (vue) return reprendreVue(vue);
                  invoke<VueRelecture | null>("zozuda_reprendre").then(
                    (v) => v && reprendreVue(v),
                    () => {},
                  );
                }}
                onChaineChargee={(v, chemin) => {
                  poserChemin(chemin);
                  reprendreVue(v);
                }}
                onCouperTravail={() => void couperTravail()}
                onNouveauTraitement={() => void nouveauTraitement()}
                onErreur={montrerErreur}
              />
            )}
            {listeMontee && (
              <div hidden={ecran !== "liste"} inert={ecran !== "liste"}>
                <EtapeListe
                  key={`liste:${generationListe}`}
                  actif={ecran === "liste"}
                  detaille={detaille}
                  proposition={proposition}
                  tablePresente={tablePresente}
                  entreesEnregistrees={entreesEnregistrees}
                  brouillon={brouillonListe}
                  onBrouillon={setBrouillonListe}
                  onPreparee={(v) => {
                    setBrouillonListe(null);
                    setVue(v);
                    setTablePresente(true);
                    effacerErreur();
                    montrer("relecture");
                  }}
                  onReprise={reprendreVue}
                  onModifierListe={() => void modifierListe()}
                  onRetourCorpus={() => aller("corpus")}
                  onTableDetectee={() => setTablePresente(true)}
                  onErreur={montrerErreur}
                  />
              </div>
            )}
            {ecran === "relecture" && vue && (
              <EtapeFauxNoms
                vue={vue}
                detaille={detaille}
                cheminSource={cheminCorpus}
                onRetiree={(v) => {
                  setVue(v);
                  effacerErreur();
                }}
                onAttestee={(v) => {
                  setVue(v);
                  setPhrasePrete(v.phrase_prete);
                  if (v.chemin_source) setCheminCorpus(v.chemin_source);
                  effacerErreur();
                  montrer("residus");
                }}
                onDossier={() => aller("residus")}
                onRetour={() => aller("liste")}
                onErreur={montrerErreur}
              />
            )}
            {ecran === "residus" && (
              <EtapeCopies
                key={`copies:${generationCopies}`}
                cheminInitial={cheminCorpus}
                assistantPret={Boolean(assistant?.modele)}
                phrasePrete={phrasePrete}
                onPhrasePrete={() => setPhrasePrete(true)}
                onOuvrirRamener={() => aller("ramener")}
                onPhase={setPhase}
                onRetourTable={() => aller("relecture")}
                onModifierListe={() => void modifierListe()}
                onErreur={montrerErreur}
              />
            )}
            {ecran === "ramener" && (
              <EtapeRestituer
                cheminPropose={vue?.chemin_copies ?? cheminCorpus}
                demande={demande}
                onDemandeConsommee={() => setDemande(null)}
                onNouveauTraitement={() => void nouveauTraitement()}
                onRetour={() => aller(retourRestituer)}
                onErreur={montrerErreur}
              />
            )}
            {ecran === "aide" && <ModeEmploi onRetour={() => aller(retourAide)} />}
            {ecran === "reglages" && (
              <PanneauReglages
                detaille={detaille}
                cheminBandeau={cheminBandeau}
                onMode={(m) => {
                  setMode(m);
                  ecrire(stockage, CLE_MODE, m);
                }}
                onCheminBandeau={(c) => {
                  setCheminBandeau(c);
                  ecrire(stockage, CLE_CHEMIN_BANDEAU, c);
                }}
                onEnregistre={setAssistant}
                onRetour={() => aller(retourAide)}
                onErreur={montrerErreurReglages}
              />
            )}
          </>
        )}
      </main>

      {notice !== null && (
        <footer className="notice">
          <details>
            <summary>Notice légale du dictionnaire de noms</summary>
            <pre>{notice}</pre>
          </details>
        </footer>
      )}
      <DialogueConfirmation />
    </ContexteErreur.Provider>
  );
}
