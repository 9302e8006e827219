import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// Time-of-day rules (clock times, time edits across daylight-saving changes) are tested in a
// zone that has such changes, whatever zone the machine runs in.
process.env.TZ = 'Europe/Madrid';

export default defineConfig({
  // Relative asset paths: the shell serves the files from its own scheme, not from a web root.
  base: './',
  plugins: [react(), tailwindcss()],
  build: { outDir: 'dist', emptyOutDir: true },
  // The agency configuration lives beside the page, in ../config.
  server: { fs: { allow: ['..'] } },
  test: {
    include: ['src/**/*.test.ts'],
    environment: 'node',
    env: { TZ: 'Europe/Madrid' },
  },
});
