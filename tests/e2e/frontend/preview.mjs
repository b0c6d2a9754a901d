// The browser preview: the built page served on localhost and loaded in Debian's chromium.
// Usage: node preview.mjs <dist folder> <junit file>
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { PATIENCE_MS, Suite, assert, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');

const dist = path.resolve(process.argv[2] ?? path.join(root, 'frontend/dist'));
const junitFile = process.argv[3];
const SETTINGS_KEY = 'tarnel.launcher.settings.v1';
const LIBRARY_KEY = 'tarnel.launcher.library.v1';

// Screenshots of the kit page go beside the results (run-frontend.sh names the folder).
const SHOTS = process.env.TARNEL_SCREENSHOTS ?? path.join(path.dirname(path.resolve(junitFile ?? 'x')), 'screenshots');
const KIT_PROBE = readFileSync(path.join(here, 'kit-probe.js'), 'utf8');
const KIT_CHECK = path.join(here, 'kit_check.py');


const suite = new Suite('frontend-preview');
let server;
let browser;
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-chromium-'));

try {
  server = await serveBuilt({ dist });
  const { base } = server;
  // A fresh profile folder for every run (passed as --user-data-dir).
  browser = await launchChromium(profile, undefined, { motion: true });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.setDefaultTimeout(PATIENCE_MS);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console error: ${message.text()}`);
  });

  await suite.run('the built page is one module script and one stylesheet, no inline script', async () => {
    const html = readFileSync(path.join(dist, 'index.html'), 'utf8');
    const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)];
    assertEqual(scripts.length, 1, 'script elements');
    assert(/type="module"/.test(scripts[0][0]) && /\bcrossorigin\b/.test(scripts[0][0]) && /\bsrc="/.test(scripts[0][0]),
      `script tag: ${scripts[0][0]}`);
    assertEqual(scripts[0][1].trim(), '', 'inline script text');
    const sheets = [...html.matchAll(/<link\b[^>]*rel="stylesheet"[^>]*>/g)];
    assertEqual(sheets.length, 1, 'stylesheets');
    assert(/\bcrossorigin\b/.test(sheets[0][0]), `stylesheet tag: ${sheets[0][0]}`);
    // the root element holds the static splash that the script replaces
    assert(html.includes('<div id="root"><div class="lw-win os-gnome" data-screen="splash">'), 'root element');
  });

  await suite.run('the page renders under the content policy without errors', async () => {
    await page.goto(`${base}/`, { waitUntil: 'load' });
    await page.locator('[data-screen=library]').waitFor();
    assertEqual(await page.title(), 'Tarnel Launcher', 'title');
    assertEqual(await page.evaluate(() => '__TARNEL__' in window), false, 'bridge object in a browser');
    assertEqual(problems, [], 'errors');
  });

  await suite.run('the page\'s script is asked for only after the splash\'s first frame', async () => {
    const fresh = await browser.newPage();
    try {
      await fresh.addInitScript(() => {
        requestAnimationFrame((time) => { window.__firstFrame = time; });
      });
      await fresh.goto(`${base}/`, { waitUntil: 'load' });
      await fresh.locator('[data-screen=library]').waitFor();
      const times = await fresh.evaluate(() => {
        const script = performance.getEntriesByType('resource').find((entry) => /\/assets\/index-[\w-]{8}\.js$/.test(entry.name));
        return { frame: window.__firstFrame ?? null, script: script?.startTime ?? null };
      });
      assert(times.frame !== null && times.script !== null, `timings: ${JSON.stringify(times)}`);
      assert(times.frame < times.script, `first frame at ${times.frame} ms, the page's script asked for at ${times.script} ms`);
    } finally {
      await fresh.close();
    }
  });

  await suite.run('settings survive a reload through local storage', async () => {
    await page.goto(`${base}/`, { waitUntil: 'load' });
    await page.evaluate(() => localStorage.clear());
    await page.reload({ waitUntil: 'load' });
    await page.getByRole('button', { name: 'Settings' }).click();
    for (let i = 0; i < 3; i++) await page.getByRole('slider').press('ArrowRight');
    await page.locator('[role=slider][aria-valuenow="9"]').waitFor();
    const stored = await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY);
    assertEqual(JSON.parse(stored), {
      javaRuntime: 'bundled', memoryGb: 9, syncGameOptions: true, jvmArgs: '', windowSize: null, modUpdatePolicy: 'compatible',
    }, 'stored settings');
    await page.reload({ waitUntil: 'load' });
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.locator('[role=slider][aria-valuenow="9"]').waitFor();
    assertEqual(problems, [], 'errors');
  });

  await suite.run('a stored library and settings are read through the normalisers', async () => {
    await page.evaluate(([settingsKey, libraryKey]) => {
      localStorage.setItem(settingsKey, JSON.stringify({ memoryGb: 32, javaRuntime: 'System' }));
      localStorage.setItem(libraryKey, JSON.stringify([
        { loadoutId: 'a', tarnelOrigin: 'https://mc.example' },
        { loadoutId: 'b', tarnelOrigin: '' },
      ]));
    }, [SETTINGS_KEY, LIBRARY_KEY]);
    await page.reload({ waitUntil: 'load' });
    await page.locator('.lib-card').first().waitFor();
    assertEqual(await page.locator('.lib-card').count(), 1, 'library cards');
    await page.getByRole('button', { name: 'Settings' }).click();
    await page.locator('[role=slider][aria-valuenow="16"]').waitFor();
    await page.evaluate((key) => localStorage.setItem(key, '{not json'), LIBRARY_KEY);
    await page.reload({ waitUntil: 'load' });
    await page.locator('[data-screen=library]').waitFor();
    await page.waitForFunction(() => document.querySelectorAll('.lib-card').length === 0, null);
    assertEqual(problems, [], 'errors');
  });
  // The page's script runs after the splash's first frame, so 'load' can come before the kit is drawn.
  const openKit = async (skin) => {
    await page.goto(`${base}/?kit&os=${skin}`, { waitUntil: 'load' });
    await page.locator('[data-kit-skin]').waitFor();
  };
  mkdirSync(SHOTS, { recursive: true });
  for (const skin of ['mac', 'win', 'gnome']) {
    await suite.run(`the kit page in the ${skin} skin paints the palette and the frame, fonts loaded`, async () => {
      problems.length = 0;
      await openKit(skin);
      const probe = await page.evaluate(KIT_PROBE);
      const shot = path.join(SHOTS, `chromium-kit-${skin}.png`);
      await page.screenshot({ path: shot });
      const probeFile = path.join(profile, `probe-${skin}.json`);
      writeFileSync(probeFile, JSON.stringify(probe));
      const checked = spawnSync('python3', [KIT_CHECK, shot, probeFile], { encoding: 'utf8' });
      assert(checked.status === 0, `${shot}:\n${checked.stdout}${checked.stderr}`);
      assertEqual(problems, [], 'errors');
    });
  }

  await suite.run('the utility theme maps its names onto the palette', async () => {
    await openKit('win');
    const styles = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-theme-sample]')].map((el) => {
      const style = getComputedStyle(el);
      return [el.dataset.themeSample, `${style.backgroundColor} ${style.borderTopLeftRadius} ${style.transitionTimingFunction}`];
    })));
    const plain = 'ease';
    assertEqual(styles, {
      'bg-background': `rgb(16, 15, 12) 7px ${plain}`,
      'bg-foreground': `rgb(245, 239, 227) 7px ${plain}`,
      'bg-surface': `rgb(35, 32, 26) 7px ${plain}`,
      'bg-card': `rgb(27, 24, 19) 7px ${plain}`,
      'bg-destructive': `rgb(231, 106, 75) 7px ${plain}`,
      'bg-warning': `rgb(242, 181, 60) 7px ${plain}`,
      'bg-success': `rgb(91, 217, 140) 7px ${plain}`,
      'bg-ring': `rgba(70, 201, 122, 0.5) 7px ${plain}`,
      'bg-grass': `rgb(70, 201, 122) 7px ${plain}`,
      'bg-diamond': `rgb(94, 200, 232) 7px ${plain}`,
      'bg-border-strong': `rgba(210, 190, 150, 0.2) 7px ${plain}`,
      'rounded-lg': `rgb(35, 32, 26) 14px ${plain}`,
      'rounded-block': `rgb(35, 32, 26) 6px ${plain}`,
      'ease-spring': `rgb(27, 24, 19) 7px cubic-bezier(0.34, 1.56, 0.64, 1)`,
    }, 'computed styles');
  });

  await suite.run('keyboard focus shows the accent outline, a click does not', async () => {
    await openKit('gnome');
    const button = page.locator('[data-kit=btn-primary]');
    await button.click();
    const outline = () => button.evaluate((el) => getComputedStyle(el).outlineStyle + ' ' + getComputedStyle(el).outlineColor);
    assertEqual(await outline(), 'none rgb(255, 255, 255)', 'outline after a click');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    assertEqual(await page.evaluate(() => document.activeElement?.getAttribute('data-kit')), 'btn-primary', 'focused');
    assertEqual(await outline(), 'solid rgb(70, 201, 122)', 'outline from the keyboard');
    // a field's well shows the focus of its borderless input
    const well = page.locator('label.field');
    await page.getByLabel('Search your servers').focus();
    assertEqual(await well.evaluate((el) => getComputedStyle(el).outlineStyle), 'solid', 'field outline');
  });
  await suite.run('reduced motion stops the spinners, the indeterminate bar, the skeleton and the utility animations', async () => {
    const animations = () => page.evaluate(() => ['.spin', '.indet', '.skel', '.animate-fade-in'].map((selector) => {
      const element = document.querySelector(selector);
      const style = getComputedStyle(element, selector === '.indet' || selector === '.skel' ? '::after' : null);
      return style.animationName;
    }));
    await openKit('win');
    assertEqual(await animations(), ['lw-spin', 'lw-indet', 'skel-sweep', 'fade-in'], 'animations');
    await page.emulateMedia({ reducedMotion: 'reduce' });
    assertEqual(await animations(), ['none', 'none', 'none', 'none'], 'animations under reduced motion');
    await page.emulateMedia({ reducedMotion: null });
  });
} catch (error) {
  suite.fail('preview set-up', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => {});
  await server?.close();
  rmSync(profile, { recursive: true, force: true });
}

process.exitCode = suite.write(junitFile) > 0 ? 1 : 0;
