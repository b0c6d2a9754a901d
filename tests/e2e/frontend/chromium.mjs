// Debian's chromium for the chromium suites, through playwright-core (never a downloaded
// browser): headless, in the profile folder given (fresh for each run), at the viewport given.
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { PATIENCE_MS } from './junit.mjs';

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../frontend');
const { chromium } = createRequire(path.join(frontend, 'package.json'))('playwright-core');

export function launchChromium(profile, viewport = { width: 1040, height: 720 }) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: PATIENCE_MS,
    viewport,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
