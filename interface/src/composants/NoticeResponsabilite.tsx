export const TEXTE_RESPONSABILITE =
  "Cette application est une aide à la pseudonymisation, au sens du RGPD. Elle ne remplace pas une relecture attentive. Vous êtes responsable des données, de ce que vous en faites, et de leurs sauvegardes.";

export function NoticeResponsabilite({ discrete = false }: { discrete?: boolean }) {
  if (discrete) {
    return (
      <details className="responsabilite discrete">
        <summary>À vous de relire — la responsabilité des données reste la vôtre.</summary>
        <p>{TEXTE_RESPONSABILITE}</p>
      </details>
    );
  }
  return (
    <p role="note" className="responsabilite">
      <strong>À vous de relire.</strong> {TEXTE_RESPONSABILITE}
    </p>
  );
}
