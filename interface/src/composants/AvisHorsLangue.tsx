export function AvisHorsLangue({ tete, paragraphes }: { tete: string; paragraphes: string[] }) {
  return (
    <section role="alert" className="hors-langue" aria-labelledby="titre-hors-langue">
      <h2 id="titre-hors-langue">Pas en français</h2>
      <p className="tete">{tete}</p>
      {paragraphes.map((p, i) => (
        <p key={i}>{p}</p>
      ))}
    </section>
  );
}
