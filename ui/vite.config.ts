import { readFileSync } from 'node:fs';
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

// The version the front end shows before the core has answered: package.json's, which the contract test holds
// equal to the project's.
const { version } = JSON.parse(readFileSync(new URL('./package.json', import.meta.url), 'utf8')) as { version: string };

export default defineConfig({
  // Absolute asset paths: any unknown path of the app's origin serves the entry page, which must then still
  // find its script and stylesheet.
  base: '/',
  plugins: [react()],
  define: { __OVRA_VERSION__: JSON.stringify(version) },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    // Nothing may be inlined as script: the page runs under script-src 'self'.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.ts', 'src/**/*.test.tsx'],
    // The frame's tests render the whole application in jsdom and wait on nothing but their own work: their time is
    // CPU, which a busy machine stretches several-fold. The limit is there to catch a hang, not to time them.
    testTimeout: 60_000,
  },
});
