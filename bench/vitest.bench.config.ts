// Runs the benchmarks written against the page's own modules (bench/*.bench.ts) with the front
// end's tool chain: `cd frontend && npx vitest run --config ../bench/vitest.bench.config.ts`.
// A plain object: this folder has no node_modules to import vitest's helpers from.
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

export default {
  root: path.join(here, '../frontend'),
  server: { fs: { allow: [path.join(here, '..')] } },
  test: {
    environment: 'node',
    include: [path.join(here, '*.bench.ts')],
    setupFiles: [path.join(here, '../frontend/src/test/setup.ts')],
    testTimeout: 600_000,
    hookTimeout: 600_000,
  },
};
