/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';

// The build is embedded into the executable and served under a CSP that forbids inline
// script: one module script, one stylesheet, nothing inlined into index.html.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  server: { port: 1420, strictPort: true },
  // Build-time settings. The CurseForge key is empty unless the build environment gives one
  // (CurseForge is then never offered); it is never committed.
  define: {
    __TARNEL_CURSEFORGE_API_KEY__: JSON.stringify(process.env.TARNEL_CURSEFORGE_API_KEY ?? ''),
  },
  test: {
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    testTimeout: 10000,
  },
});
