import { createRoot } from "react-dom/client";
import { Application } from "./Application";
import "./style.css";

function monter() {
  const racine = document.getElementById("racine");
  if (!racine) throw new Error("élément #racine introuvable");
  createRoot(racine).render(<Application />);
}

// Hors de la version livrée, la coquille factice tient lieu de coquille native.
if (import.meta.env.MODE !== "production") void import("./pont-factice").then(monter);
else monter();
