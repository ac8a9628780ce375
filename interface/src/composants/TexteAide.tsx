import type { ReactNode } from "react";

export function TexteAide({ children }: { children: ReactNode }) {
  return <p className="aide">{children}</p>;
}
