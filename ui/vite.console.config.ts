import { resolve } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The agency console: its own page (console/index.html), built beside the tracker's. The server
// serves it at "/" and at deeper paths ("/sign-in"), so its assets are addressed from the root.
export default defineConfig({
  root: resolve(import.meta.dirname, 'console'),
  base: '/',
  publicDir: false,
  plugins: [react(), tailwindcss()],
  build: { outDir: resolve(import.meta.dirname, 'dist-console'), emptyOutDir: true },
});
