import type { ReactNode } from "react";

export function Guide({ etape, phrase }: { etape?: string; phrase: ReactNode }) {
  return (
    <aside className="guide" aria-label="Guide de l’étape">
      {etape && <p className="guide-etape">{etape}</p>}
      <p className="guide-phrase">{phrase}</p>
    </aside>
  );
}
