// Builds the development pages (the views' screens page, the launch harness and the flow screens)
// into one folder, served under /dev/ by static_server.mjs beside the built page.
// Usage: node build_dev_pages.mjs <out folder>
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../../frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { build } = await import(pathToFileURL(require.resolve('vite')).href);

/** The pages, by their address under /dev/. */
export const DEV_PAGES = ['screens.html', 'harness/launch.html', 'dev/preview/flows.html'];

const out = path.resolve(process.argv[2]);
process.env.TARNEL_FRONTEND_KIT = '1';
await build({
  root: frontend,
  configFile: path.join(frontend, 'vite.config.ts'),
  logLevel: 'warn',
  base: '/dev/',
  build: {
    outDir: out,
    emptyOutDir: true,
    rollupOptions: {
      input: Object.fromEntries(DEV_PAGES.map((page) => [page.replace(/\W/g, '-'), path.join(frontend, page)])),
      // Several pages share their modules, so their dynamic imports cannot be inlined into one script.
      output: { inlineDynamicImports: false },
    },
  },
});
