import { defineConfig } from "vitest/config";

// Bancs de la page construite, dans le Chromium de Debian : lancés à la main,
// ils impriment leurs chiffres.
export default defineConfig({
  test: {
    include: ["bancs/**/*.test.ts"],
    environment: "node",
    testTimeout: 120000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
