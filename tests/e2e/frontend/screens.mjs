// Screenshots of the library and server views in every skin: builds the views' harness page
// (frontend/screens.html) into a temporary folder, serves it and photographs it in Debian's chromium.
// Usage: node screens.mjs <screenshot folder>
import { mkdtempSync, readFileSync, rmSync, existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../../frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { chromium } = require('playwright-core');
const { build } = await import(require.resolve('vite'));
const shots = path.resolve(process.argv[2] ?? 'build/test-results/screenshots/library-server');
const out = mkdtempSync(path.join(tmpdir(), 'tarnel-screens-'));

await build({
  root: frontend,
  configFile: path.join(frontend, 'vite.config.ts'),
  logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, rollupOptions: { input: path.join(frontend, 'screens.html') } },
});
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
  let file = path.join(out, pathname);
  if (!file.startsWith(out + path.sep) || !existsSync(file) || pathname.endsWith('/')) file = path.join(out, 'screens.html');
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://localhost:${server.address().port}/screens.html`;
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: 120000, args: ['--no-sandbox', '--disable-gpu'] });
let failed = 0;
try {
  mkdirSync(shots, { recursive: true });
  const page = await browser.newPage({ viewport: { width: 1100, height: 820 } });
  page.setDefaultTimeout(60000); // waits are for events; this only ends a run that would never see one
  const problems = [];
  page.on('pageerror', (error) => problems.push(String(error)));
  for (const skin of ['mac', 'win', 'gnome']) {
    for (const screen of ['library', 'empty', 'server', 'addmods']) {
      await page.goto(`${base}?screen=${screen}&os=${skin}`, { waitUntil: 'load' });
      await page.waitForTimeout(700);
      await page.screenshot({ path: path.join(shots, `${screen}-${skin}.png`), fullPage: screen === 'server' });
    }
  }
  if (problems.length > 0) {
    failed = 1;
    console.error(problems.join('\n'));
  }
} finally {
  await browser.close();
  server.close();
  rmSync(out, { recursive: true, force: true });
}
console.log(failed ? 'screens: page errors' : `screens: written to ${shots}`);
process.exit(failed);
