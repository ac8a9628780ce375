import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// `vite build` donne la page livrée (coquille native) ; `--mode essai` la même
// page avec la coquille factice, pour les scénarios dans Chromium.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: process.env.SORTIE_PAGE ?? "dist",
    emptyOutDir: true,
    // Pas de fichier de plus à embarquer ni de polyfill de préchargement en ligne.
    modulePreload: false,
    assetsInlineLimit: 0,
  },
});
