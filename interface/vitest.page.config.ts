import { defineConfig } from "vitest/config";

// Scénarios sur la page construite, dans le Chromium de Debian.
export default defineConfig({
  test: {
    include: ["essais/**/*.test.ts"],
    environment: "node",
    testTimeout: 20000,
    hookTimeout: 60000,
    fileParallelism: false,
  },
});
