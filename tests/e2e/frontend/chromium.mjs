// Debian's chromium for the chromium suites, through playwright-core (never a downloaded
// browser): headless, in the profile folder given (fresh for each run), at the viewport given.
// Its pages prefer reduced motion unless `motion` is asked for: the screens hold still (the globe
// asks for no frames at rest), so a suite that does not check motion does not pay for painting it
// at the display's rate for as long as it waits. The suites that check motion ask for it.
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { PATIENCE_MS } from './junit.mjs';

const frontend = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../frontend');
const { chromium } = createRequire(path.join(frontend, 'package.json'))('playwright-core');

export function launchChromium(profile, viewport = { width: 1040, height: 720 }, { motion = false } = {}) {
  return chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: PATIENCE_MS,
    viewport,
    reducedMotion: motion ? 'no-preference' : 'reduce',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}
