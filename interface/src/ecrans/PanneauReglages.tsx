// Réglages : l'assistant (logiciel, adresse, test, modèle, valeurs avancées),
// enregistré en brouillon à chaque changement, et les préférences d'affichage.
import { useEffect, useId, useRef, useState } from "react";
import { invoke } from "../pont";
import { AVIS_HORS_POSTE, LOGICIELS, estAdresseLocale, logicielDepuisAdresse, reglagesParDefaut } from "../assistant";
import { enTexte, sansPrefixeErreur } from "../erreurs";
import { choixModeles, logicielChoisi, nombreDepuisTexte, texteDepuisNombre } from "../reglages";
import type { CheminBandeau, JugeLocal, Mode, VueAutodetect, VueSonde } from "../types";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { TexteAide } from "../composants/TexteAide";

export interface ProprietesPanneauReglages {
  detaille: boolean;
  cheminBandeau: CheminBandeau;
  onMode: (m: Mode) => void;
  onCheminBandeau: (c: CheminBandeau) => void;
  onEnregistre: (juge: JugeLocal) => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

type Sonde = { etat: "idle" } | { etat: "testing" } | { etat: "ok"; modeles: number; message: string } | { etat: "failed"; message: string };

const AIDE_URL =
  "Doit commencer par http:// — pas https. Un autre ordinateur du réseau, un tunnel SSH ou WireGuard : permis. C’est vous qui en êtes responsable.";
const AIDE_VOLUME =
  "Un modèle qui « réfléchit longtemps » peut avoir besoin d’un volume plus grand, sinon il s’arrête avant de répondre.";
const AIDE_PARALLELES = "LM Studio local : 4 ou 8 accélèrent. LM Link vers les Sparks : mettez 1 — le relais n’enfile qu’un appel.";

const EFFORTS: readonly [string, string][] = [
  ["", "Défaut du serveur"],
  ["low", "Bas — plus rapide"],
  ["medium", "Moyen"],
  ["high", "Élevé"],
];

export function PanneauReglages(p: ProprietesPanneauReglages) {
  const { onErreur, onEnregistre } = p;
  const id = useId();
  const [form, poserForm] = useState<JugeLocal>(reglagesParDefaut);
  const [texteVolume, setTexteVolume] = useState("");
  const [texteParalleles, setTexteParalleles] = useState("");
  const [sonde, setSonde] = useState<Sonde>({ etat: "idle" });
  const [detection, setDetection] = useState<VueAutodetect>({ lmstudio: false, ollama: false });
  const [enregistre, setEnregistre] = useState(false);
  const charge = useRef(false);
  const vivant = useRef(true);
  const sequence = useRef(0);
  // Le formulaire tel qu'il a été posé en dernier, lu par un test qui finit plus tard.
  const dernier = useRef<JugeLocal>(reglagesParDefaut);

  const setForm = (f: JugeLocal) => {
    dernier.current = f;
    poserForm(f);
  };

  const garder = (r: JugeLocal) => {
    setForm(r);
    onEnregistre(r);
    setEnregistre(true);
  };

  const brouillon = (f: JugeLocal) => {
    invoke<JugeLocal>("zozuda_juge_brouillon", { juge: f }).then(
      // Une réponse d'avant la frappe suivante ne remplace pas ce qui a été tapé depuis.
      (r) => vivant.current && dernier.current === f && garder(r),
      (e) => vivant.current && onErreur(e),
    );
  };

  const changer = (f: JugeLocal) => {
    sequence.current += 1;
    setForm(f);
    setEnregistre(false);
    setSonde({ etat: "idle" });
    if (charge.current) brouillon(f);
  };

  const tester = async (endpoint: string, silencieux: boolean) => {
    const n = ++sequence.current;
    const perime = () => !vivant.current || n !== sequence.current || dernier.current.endpoint.trim() !== endpoint.trim();
    if (!silencieux) setSonde({ etat: "testing" });
    let r: VueSonde;
    try {
      r = await invoke<VueSonde>("zozuda_juge_sonder", { endpoint });
    } catch (e) {
      if (vivant.current && n === sequence.current && !silencieux) setSonde({ etat: "failed", message: sansPrefixeErreur(enTexte(e)) });
      return;
    }
    if (perime()) return;
    // En silence, un serveur muet ne touche pas au formulaire : la liste des modèles resterait vide au prochain brouillon.
    if (!r.joignable && silencieux) return setSonde({ etat: "idle" });
    const base = dernier.current;
    const f = { ...base, modeles_decouverts: r.modeles, modele: base.modele || r.modeles[0] || "" };
    setForm(f);
    if (!r.joignable) return setSonde({ etat: "failed", message: r.message });
    setSonde({ etat: "ok", modeles: r.modeles.length, message: r.message });
    if (!charge.current) return;
    try {
      const enregistree = await invoke<JugeLocal>("zozuda_juge_brouillon", { juge: f });
      if (perime()) {
        if (vivant.current) brouillon(dernier.current);
        return;
      }
      garder(enregistree);
    } catch (e) {
      if (vivant.current) onErreur(e);
    }
  };

  useEffect(() => {
    vivant.current = true;
    invoke<JugeLocal>("zozuda_juge").then(
      (j) => {
        if (!vivant.current) return;
        setForm(j);
        setTexteVolume(texteDepuisNombre(j.max_jetons));
        setTexteParalleles(texteDepuisNombre(j.paralleles));
        charge.current = true;
        if (j.endpoint !== "") void tester(j.endpoint, true);
      },
      () => {
        if (vivant.current) charge.current = true;
      },
    );
    invoke<VueAutodetect>("zozuda_juge_autodetect").then(
      (d) => vivant.current && setDetection({ lmstudio: d?.lmstudio === true, ollama: d?.ollama === true }),
      () => {},
    );
    return () => {
      vivant.current = false;
      sequence.current += 1;
    };
    // Une seule lecture, à l'ouverture.
  }, []);

  const enregistrer = () => {
    onErreur(null);
    const f = { ...form, max_jetons: nombreDepuisTexte(texteVolume), paralleles: nombreDepuisTexte(texteParalleles) };
    invoke<JugeLocal>("zozuda_juge_enregistrer", { juge: f }).then(
      (r) => vivant.current && garder(r),
      (e) => vivant.current && onErreur(e),
    );
  };

  const logiciel = logicielChoisi(form);
  const modeles = choixModeles(form);
  // La liste seulement quand un test a listé des modèles : sinon le premier
  // caractère tapé changerait le champ en liste et la frappe s'arrêterait.
  const avecListe = form.modeles_decouverts.some((m) => m !== "");
  const horsPoste = form.endpoint.trim() !== "" && !estAdresseLocale(form.endpoint);
  const detecte = (l: string) => (l === "lmstudio" && detection.lmstudio) || (l === "ollama" && detection.ollama);

  // Un champ numérique : la frappe ne change que le texte, la sortie du champ l'applique.
  const champNombre = (
    cle: "max_jetons" | "paralleles",
    libelle: string,
    exemple: string,
    aide: string,
    texte: string,
    setTexte: (t: string) => void,
  ) => (
    <>
      <label htmlFor={`${id}-${cle}`}>{libelle}</label>
      <input
        id={`${id}-${cle}`}
        type="text"
        inputMode="numeric"
        autoComplete="off"
        placeholder={exemple}
        value={texte}
        onChange={(e) => {
          setTexte(e.target.value);
          setEnregistre(false);
        }}
        onBlur={() => changer({ ...dernier.current, [cle]: nombreDepuisTexte(texte) })}
      />
      <TexteAide>{aide}</TexteAide>
    </>
  );

  return (
    <section className="ecran" aria-labelledby="titre-reglages">
      <h1 id="titre-reglages">Réglages</h1>
      <Guide etape="Une fois pour toutes" phrase="Branchez l’assistant qui tourne chez vous, puis revenez au dossier." />

      <fieldset className="boite">
        <legend>Votre assistant</legend>
        <p>Même geste que dans l’Éditeur : le logiciel, l’adresse, un test, puis le nom du modèle.</p>

        <label htmlFor={`${id}-logiciel`}>Logiciel</label>
        <select
          id={`${id}-logiciel`}
          value={logiciel}
          onChange={(e) => {
            const choisi = LOGICIELS.find((l) => l.id === e.target.value)!;
            changer({ ...dernier.current, logiciel: choisi.id, endpoint: choisi.endpoint ?? dernier.current.endpoint });
          }}
        >
          {LOGICIELS.map((l) => (
            <option key={l.id} value={l.id}>
              {l.libelle}
              {detecte(l.id) && " (détecté)"}
            </option>
          ))}
        </select>

        <label htmlFor={`${id}-url`}>URL du serveur</label>
        <input
          id={`${id}-url`}
          type="text"
          autoComplete="off"
          spellCheck={false}
          placeholder="http://127.0.0.1:1234/v1"
          value={form.endpoint}
          onChange={(e) => changer({ ...dernier.current, endpoint: e.target.value, logiciel: logicielDepuisAdresse(e.target.value) })}
        />
        <TexteAide>{AIDE_URL}</TexteAide>
        {horsPoste && (
          <p className="avis" role="note">
            {AVIS_HORS_POSTE}
          </p>
        )}

        <div className="ligne-sonde">
          <button
            type="button"
            disabled={sonde.etat === "testing" || form.endpoint.trim() === ""}
            onClick={() => void tester(form.endpoint, false)}
          >
            {sonde.etat === "testing" ? "Test…" : "Tester la connexion"}
          </button>
          {sonde.etat === "ok" && (
            <span className="sonde ok" role="status">
              {sonde.message}
            </span>
          )}
          {sonde.etat === "failed" && (
            <span className="sonde ko" role="status">
              {sonde.message}
            </span>
          )}
        </div>

        <label htmlFor={`${id}-modele`}>Nom de l’assistant</label>
        {avecListe ? (
          <select id={`${id}-modele`} value={form.modele} onChange={(e) => changer({ ...dernier.current, modele: e.target.value })}>
            {form.modele === "" && (
              <option value="" disabled>
                — choisissez un modèle —
              </option>
            )}
            {modeles.map((m) => (
              <option key={m} value={m}>
                {m}
              </option>
            ))}
          </select>
        ) : (
          <input
            id={`${id}-modele`}
            type="text"
            autoComplete="off"
            placeholder="comme il s’affiche dans le logiciel…"
            value={form.modele}
            onChange={(e) => changer({ ...dernier.current, modele: e.target.value })}
          />
        )}
        <TexteAide>Si le test n’a rien listé, tapez le nom tel qu’il s’affiche chez vous.</TexteAide>

        <details className="avance">
          <summary>Réglages avancés de l’assistant</summary>
          <div className="boite-avancee">
            {champNombre("max_jetons", "Volume de réponse (facultatif)", "laisser vide = réglage normal…", AIDE_VOLUME, texteVolume, setTexteVolume)}

            <label htmlFor={`${id}-effort`}>Effort de raisonnement</label>
            <select
              id={`${id}-effort`}
              value={form.effort ?? ""}
              onChange={(e) => changer({ ...dernier.current, effort: e.target.value === "" ? null : e.target.value })}
            >
              {EFFORTS.map(([valeur, libelle]) => (
                <option key={valeur} value={valeur}>
                  {libelle}
                </option>
              ))}
            </select>

            {champNombre(
              "paralleles",
              "Appels en même temps (facultatif)",
              "laisser vide = 8 (LM Studio sur cette machine)…",
              AIDE_PARALLELES,
              texteParalleles,
              setTexteParalleles,
            )}
          </div>
        </details>
      </fieldset>

      <fieldset className="boite">
        <legend>Affichage</legend>
        <label htmlFor={`${id}-mode`}>Quantité de détail</label>
        <select id={`${id}-mode`} value={p.detaille ? "detaille" : "simple"} onChange={(e) => p.onMode(e.target.value as Mode)}>
          <option value="simple">Simple — le nécessaire</option>
          <option value="detaille">Détaillé — comptes et adresses</option>
        </select>
        <label htmlFor={`${id}-bandeau`}>Dossier en cours</label>
        <select id={`${id}-bandeau`} value={p.cheminBandeau} onChange={(e) => p.onCheminBandeau(e.target.value as CheminBandeau)}>
          <option value="complet">Chemin complet</option>
          <option value="court">Nom du fichier seulement</option>
        </select>
        <TexteAide>Le bandeau en haut. Le chemin complet peut passer à la ligne.</TexteAide>
      </fieldset>

      <Pied
        principal={{ libelle: enregistre ? "Enregistré" : "Enregistrer", onClick: enregistrer, disabled: form.modele.trim() === "" }}
        secondaire={{ libelle: "Retour", onClick: p.onRetour }}
      />
    </section>
  );
}
