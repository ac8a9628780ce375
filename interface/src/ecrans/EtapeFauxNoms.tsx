// Étape 3 : le faux nom de chaque entrée, à garder, à retaper ou à retirer
// au sort, puis la confirmation sous une clé de restitution tapée deux fois.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke } from "../pont";
import { ecouter } from "../bus";
import { Guide } from "../composants/Guide";
import { Pied } from "../composants/Pied";
import { SaisieCle } from "../composants/SaisieCle";
import { lancer, lireTravail, useEtatGarde, useIssue, type Issue } from "../travaux";
import type { VueEntree, VueRelecture } from "../types";

export interface ProprietesEtapeFauxNoms {
  vue: VueRelecture;
  detaille: boolean;
  cheminSource: string;
  onRetiree: (vue: VueRelecture) => void;
  onAttestee: (vue: VueRelecture) => void;
  onDossier: () => void;
  onRetour: () => void;
  onErreur: (texte: unknown) => void;
}

export const SANS_CHEMIN = "Désignez d’abord le fichier ou le dossier (étape 1) — la clé va dans le dossier des copies.";
export const SANS_CLE = "Indiquez la clé de restitution. Vous pouvez réutiliser une clé déjà utilisée.";
export const CLES_DIFFERENTES = "Les deux saisies ne sont pas identiques. Retapez-les.";

const signature = (entrees: readonly VueEntree[]) => entrees.map((e) => `${e.code}:${e.substitut ?? ""}`).join("|");
const edites = (entrees: readonly VueEntree[]) => Object.fromEntries(entrees.map((e) => [e.code, e.substitut ?? ""]));

function nomDuCode(entrees: readonly VueEntree[], code: string): string {
  return entrees.find((e) => e.code === code)?.formes[0] ?? code;
}

export function EtapeFauxNoms(p: ProprietesEtapeFauxNoms) {
  const { vue } = p;
  // Ce qui est tapé survit à l'écran qui s'en va pendant que la confirmation court.
  const [cle, setCle] = useEtatGarde("faux-noms:cle", "");
  const [confirmation, setConfirmation] = useEtatGarde("faux-noms:confirmation", "");
  // L'indice déjà gardé se montre : on le garde, le change ou l'efface.
  const [indice, setIndice] = useEtatGarde("faux-noms:indice", vue.indice ?? "");
  const [texte, setTexte] = useState(() => edites(vue.entrees));
  const [vueSignee, setVueSignee] = useState(() => signature(vue.entrees));

  // Les champs ne se refont que quand un code ou un faux nom de la vue change.
  const signee = signature(vue.entrees);
  if (signee !== vueSignee) {
    setVueSignee(signee);
    setTexte(edites(vue.entrees));
  }

  // Une commande à la fois, d'où qu'elle vienne (champ, bouton, menu) ; elle
  // court au-dessus de l'écran et sa réponse est prise ici, au retour s'il le faut.
  const appliquer = (issue: Issue) => {
    if (issue.ok) return issue.geste === "confirmer" ? p.onAttestee(issue.valeur as VueRelecture) : p.onRetiree(issue.valeur as VueRelecture);
    p.onErreur(issue.erreur);
    const retour = issue.contexte as { code: string; ancien: string } | undefined;
    if (retour) setTexte((t) => ({ ...t, [retour.code]: retour.ancien }));
  };
  const travail = useIssue("faux-noms", appliquer);
  const occupe = travail.enCours !== null;
  // Le code dont un geste court, null pour la confirmation.
  const enCours = travail.enCours !== null && travail.enCours !== "confirmer" ? travail.enCours.slice(travail.enCours.indexOf(":") + 1) : null;

  const agir = (geste: string, commande: () => Promise<VueRelecture>, contexte?: { code: string; ancien: string }) => {
    if (lireTravail("faux-noms").enCours !== null) return;
    p.onErreur(null);
    lancer("faux-noms", geste, commande, { contexte });
  };

  const imposer = (entree: VueEntree) => {
    const nouveau = (texte[entree.code] ?? entree.substitut ?? "").trim();
    const ancien = (entree.substitut ?? "").trim();
    if (nouveau === ancien) return;
    agir(`imposer:${entree.code}`, () => invoke<VueRelecture>("zozuda_imposer_substitut", { code: entree.code, substitut: nouveau }), {
      code: entree.code,
      ancien,
    });
  };

  const retirer = (code: string) => agir(`retirer:${code}`, () => invoke<VueRelecture>("zozuda_retirer", { code }));

  const confirmer = () => {
    // Les deux saisies nettoyées une fois : ce qui est comparé est ce qui part.
    const phrase = cle.trim();
    const seconde = confirmation.trim();
    if (p.cheminSource.trim() === "") return p.onErreur(SANS_CHEMIN);
    if (phrase === "") return p.onErreur(SANS_CLE);
    if (phrase !== seconde) return p.onErreur(CLES_DIFFERENTES);
    // Un indice vide efface celui que le dossier des copies gardait.
    const net = indice.trim();
    // Un faux nom tapé mais pas encore envoyé (le menu ne quitte pas le champ) part d'abord.
    const enAttente = vue.entrees.filter((e) => (texte[e.code] ?? e.substitut ?? "").trim() !== (e.substitut ?? "").trim());
    const chemin = p.cheminSource;
    const { onRetiree } = p;
    agir("confirmer", async () => {
        for (const e of enAttente) {
          const nouveau = (texte[e.code] ?? "").trim();
          try {
            onRetiree(await invoke<VueRelecture>("zozuda_imposer_substitut", { code: e.code, substitut: nouveau }));
          } catch (erreur) {
            setTexte((t) => ({ ...t, [e.code]: (e.substitut ?? "").trim() }));
            throw erreur;
          }
        }
        return invoke<VueRelecture>("zozuda_attester", { chemin, phrase, confirmation: seconde, indice: net });
    });
  };

  const confirmerRef = useRef(confirmer);
  confirmerRef.current = confirmer;
  useEffect(() => {
    if (vue.attestee) return;
    return ecouter("confirmer-faux-noms", () => confirmerRef.current());
  }, [vue.attestee]);

  const quitterSurEntree = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    e.currentTarget.blur();
  };

  const attestee = vue.attestee;
  const deuxSaisies = cle.trim() !== "" && confirmation.trim() !== "";
  const differentes = deuxSaisies && cle.trim() !== confirmation.trim();

  return (
    <section className="ecran" aria-labelledby="titre-faux-noms">
      <h1 id="titre-faux-noms">{attestee ? "Les faux noms sont confirmés" : "Ces faux noms vous conviennent-ils ?"}</h1>
      <Guide
        etape="Étape 3"
        phrase={
          attestee
            ? "Les faux noms sont verrouillés : passez aux copies."
            : "Relisez les faux noms. Un mot change le nom de famille (le prénom fictif reste) ; plusieurs mots remplacent tout le faux nom — c’est vous qui assumez. Pour continuer, une clé de restitution — sans elle, on ne passe pas aux copies."
        }
      />
      {vue.alertes_proches.length > 0 && (
        <p className="avis">
          <strong>Noms proches dans la liste.</strong>
          {" Ce n’est pas un refus : deux membres d’une même famille partagent souvent un nom. "}
          {vue.alertes_proches.map(([a, b]) => `${nomDuCode(vue.entrees, a)} / ${nomDuCode(vue.entrees, b)}`).join(" · ")}
        </p>
      )}
      {vue.conflits.length > 0 && (
        <p className="avis">
          <strong>La même écriture apparaît deux fois.</strong>
          {" Vérifiez que ce n’est pas un doublon : "}
          {vue.conflits.map((c) => c.join(" / ")).join(" · ")}
        </p>
      )}

      <div className="table-cadre">
        <table>
          <thead>
            <tr>
              {p.detaille && <th scope="col">Code</th>}
              <th scope="col">Vrai nom</th>
              <th scope="col">Faux nom</th>
              {!attestee && <th scope="col">Changer</th>}
            </tr>
          </thead>
          <tbody>
            {vue.entrees.map((e) => (
              <tr key={e.code}>
                {p.detaille && (
                  <td>
                    <code>{e.code}</code>
                  </td>
                )}
                <td>{e.formes.join(" · ")}</td>
                <td className="substitut">
                  {attestee ? (
                    (e.substitut ?? "—")
                  ) : (
                    <input
                      type="text"
                      autoComplete="off"
                      aria-label={`Faux nom pour ${e.formes[0] ?? e.code}`}
                      value={texte[e.code] ?? e.substitut ?? ""}
                      disabled={occupe}
                      onChange={(x) => {
                        const v = x.target.value;
                        setTexte((t) => ({ ...t, [e.code]: v }));
                      }}
                      onKeyDown={quitterSurEntree}
                      onBlur={() => imposer(e)}
                    />
                  )}
                </td>
                {!attestee && (
                  <td className="geste">
                    <button type="button" className="compact" disabled={occupe} onClick={() => retirer(e.code)}>
                      {enCours === e.code ? "Autre tirage…" : "Un autre faux nom"}
                    </button>
                  </td>
                )}
              </tr>
            ))}
          </tbody>
        </table>
      </div>

      {!attestee && (
        <section className="carte carte-cle" aria-labelledby="titre-pour-continuer">
          <h2 id="titre-pour-continuer">Pour continuer</h2>
          <p>
            Inventez une clé de restitution, ou réutilisez-en une déjà utilisée. Retapez-la. Sans elle, les vrais noms ne reviennent pas — et le bouton du bas reste inactif.
          </p>
          <SaisieCle
            valeur={cle}
            onChange={setCle}
            confirmation={confirmation}
            onConfirmation={setConfirmation}
            indiceSaisi={indice}
            onIndiceSaisi={setIndice}
            disabled={occupe}
          />
          <p className="aide" role="status">
            {differentes ? "Les deux saisies ne sont pas encore identiques." : ""}
          </p>
        </section>
      )}

      <Pied
        principal={
          attestee
            ? { libelle: "Passer aux copies", onClick: p.onDossier }
            : {
                libelle: occupe && enCours === null ? "Enregistrement…" : "Confirmer et passer aux copies",
                onClick: confirmer,
                disabled: occupe || !deuxSaisies || cle.trim() !== confirmation.trim(),
              }
        }
        secondaire={{ libelle: "Retour à la liste", onClick: p.onRetour }}
      />
    </section>
  );
}
