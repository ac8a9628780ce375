// Une liste est déjà dans la session : la reprendre plutôt que d'en refaire une.
import { Guide } from "./Guide";
import { Pied, type BoutonPied } from "./Pied";

interface Props {
  guide: string;
  resume: string;
  principal: BoutonPied;
  secondaire: BoutonPied;
  lien?: BoutonPied;
}

export function VueListeGardee({ guide, resume, principal, secondaire, lien }: Props) {
  return (
    <section className="ecran" aria-labelledby="titre-liste-gardee">
      <h1 id="titre-liste-gardee">Votre liste est toujours là</h1>
      <Guide phrase={guide} />
      {resume !== "" && (
        <p role="status" className="resume">
          {resume}
        </p>
      )}
      <Pied principal={principal} secondaire={secondaire} lien={lien} />
    </section>
  );
}
