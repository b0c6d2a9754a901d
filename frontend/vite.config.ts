/// <reference types="vitest/config" />
import { createHash } from 'node:crypto';
import path from 'node:path';
import { defineConfig, type Plugin } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { staticSplashMarkup } from './src/app/staticSplash';

// The build is embedded into the executable and served under a CSP that forbids inline
// script: one module script, one stylesheet, no script inlined into index.html. The page's body
// carries the static splash (markup only), painted before the script runs: index.html loads a
// small boot script that imports the page's script once the splash is on screen (bootScript).
// The kit page (every component in every skin, for screenshots) is compiled in only for the
// dev server and for the test-hook build (TARNEL_FRONTEND_KIT=1, set by `make backend`): their
// page starts from dev/kit/kitMain.tsx, a release page from src/main.tsx.
const withKitPage = (command: string) => command === 'serve' || process.env.TARNEL_FRONTEND_KIT === '1';

// A module script runs as soon as the document is parsed, and the first paint waits for it: the
// page's script takes longer to parse and run than the splash takes to paint. The boot script
// lets one frame be painted, then imports it; a hidden page paints no frames and starts at once.
const bootSource = (main: string) => `let started = false;
const start = () => {
  if (started) return;
  started = true;
  import(${JSON.stringify(main)});
};
if (document.visibilityState === 'hidden') start();
else requestAnimationFrame(() => setTimeout(start));
document.addEventListener('visibilitychange', start, { once: true });
`;

function bootScript(): Plugin {
  let base = '/';
  const boots: { fileName: string; source: string }[] = [];
  return {
    name: 'tarnel-boot-script',
    apply: 'build',
    // After the HTML plugin's own generateBundle, which runs the post transform below.
    enforce: 'post',
    configResolved: (config) => {
      base = config.base;
    },
    transformIndexHtml: {
      order: 'post',
      handler: (html, { filename, chunk }) => {
        if (path.basename(filename) !== 'index.html') return html;
        if (!chunk) throw new Error(`${filename} has no entry script`);
        const main = `${base}${chunk.fileName}`;
        const source = bootSource(main);
        const fileName = `assets/boot-${createHash('sha256').update(source).digest('base64url').slice(0, 8)}.js`;
        boots.push({ fileName, source });
        const tag = `src="${main}"`;
        if (!html.includes(tag)) throw new Error(`${filename} does not load ${main}`);
        return html.replace(tag, `src="${base}${fileName}"`);
      },
    },
    generateBundle() {
      for (const boot of boots.splice(0)) this.emitFile({ type: 'asset', fileName: boot.fileName, source: boot.source });
    },
  };
}

export default defineConfig(({ command }) => ({
  plugins: [
    react(),
    tailwindcss(),
    {
      name: 'tarnel-static-splash',
      // Before Vite reads the page's script, which it then bundles.
      transformIndexHtml: {
        order: 'pre',
        handler: (html, { filename }) => {
          if (path.basename(filename) !== 'index.html') return html;
          const page = html.replace('<div id="root"></div>', `<div id="root">${staticSplashMarkup()}</div>`);
          return withKitPage(command) ? page.replace('src="/src/main.tsx"', 'src="/dev/kit/kitMain.tsx"') : page;
        },
      },
    },
    bootScript(),
  ],
  define: {
    __KIT_PAGE__: JSON.stringify(withKitPage(command)),
    // The CurseForge key is empty unless the build environment gives one (CurseForge is then
    // never offered); it is never committed.
    __TARNEL_CURSEFORGE_API_KEY__: JSON.stringify(process.env.TARNEL_CURSEFORGE_API_KEY ?? ''),
  },
  // The script is written in ASCII (other characters escaped): JavaScriptCore keeps a source holding
  // any other character as 16-bit text, twice its size, for the page's whole life.
  esbuild: { charset: 'ascii' },
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        // The one style sheet is named after the entry, like the script.
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: {
    port: 1420,
    strictPort: true,
    // The flows preview answers its catalogue with the fake Modrinth's replies (tests/fakes).
    fs: { allow: ['.', '../tests/fakes/services/modrinthApi.mjs'] },
    // The preview asks the home service through its own origin: /quorl-api/<path> is <home>/<path>.
    proxy: {
      '/quorl-api': {
        target: process.env.VITE_TARNEL_HOME_ORIGIN || 'https://tarnel-mc.io',
        changeOrigin: true,
        rewrite: (path) => path.replace(/^\/quorl-api/, ''),
      },
    },
  },
  test: {
    // Each file runs in a fresh VM context (fresh modules of the page, a fresh jsdom) inside a few
    // long-lived worker processes: well under half the CPU of a process per file, and far fewer
    // workers to start on a busy machine. Errors made by Node's own modules (fetch's body parser)
    // come from the workers' realm, so a test knows them by name rather than by class.
    pool: 'vmForks',
    environment: 'node',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    restoreMocks: true,
    // Generous: a test waits for events, and the machine running it may be busy.
    testTimeout: 60000,
    hookTimeout: 60000,
    // The fake services are plain Node modules that load their service families by path.
    server: { deps: { external: [/\/tests\/fakes\//] } },
  },
}));
