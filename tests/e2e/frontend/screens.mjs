// The library, server and settings views, the add-mods dialog and the mod list in Debian's
// chromium: the views' harness page (frontend/screens.html, built among the development pages)
// served by static_server.mjs; checks what only a real layout shows. (catalogue.mjs photographs
// every screen in every skin.)
// Usage: node screens.mjs <junit file>   (TARNEL_DEV_PAGES: the built pages)
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { PATIENCE_MS, Suite, assert, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';
import { answerSkins, skinPicture } from './page_fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const frontend = path.resolve(here, '../../../frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { chromium } = require('playwright-core');
const junitFile = process.argv[2];
const SKINS = ['mac', 'win', 'gnome'];

const suite = new Suite('views-screens');
let server;
let browser;
try {
  server = await serveBuilt({ devPages: process.env.TARNEL_DEV_PAGES });
  const base = `${server.base}/dev/screens.html`;
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', timeout: PATIENCE_MS, args: ['--no-sandbox', '--disable-gpu'] });
  const page = await browser.newPage({ viewport: { width: 1100, height: 820 } });
  page.setDefaultTimeout(PATIENCE_MS);
  const open = async (screen, skin) => {
    await page.goto(`${base}?screen=${screen}&os=${skin}`, { waitUntil: 'load' });
    await page.locator('#root > *').waitFor();
    await page.evaluate(() => document.fonts.ready);
  };

  // The home service's skin images: a 64 × 64 picture drawn by the page itself.
  const skinRequests = [];
  let skinPng = null;
  await answerSkins(page, () => skinPng, (url) => skinRequests.push(new URL(url).pathname));

  await open('library', 'gnome');
  skinPng = await skinPicture(page);

  await suite.run('the account avatar shows the face of the skin the home service serves; the data folder ends in an ellipsis', async () => {
    skinRequests.length = 0;
    await open('settings', 'gnome');
    await page.locator('.av-face').nth(1).waitFor();
    assertEqual(await page.locator('.av-glyph').count(), 0, 'initials left');
    assert(skinRequests.includes('/api/skin/069a79f444e94726a5befca90e38aaf5'), `skin requests: ${skinRequests}`);
    // A data folder path too long for its field ends in an ellipsis, not mid-word.
    const folder = await page.getByLabel('Data folder').evaluate((field) => [field.scrollWidth > field.clientWidth, getComputedStyle(field).textOverflow]);
    assertEqual(folder, [true, 'ellipsis'], 'data folder field (overflowing, text-overflow)');
  });

  await suite.run('a click on each memory cell stores its value, at its centre and near both edges', async () => {
    await open('settings', 'win');
    const cells = await page.locator('.ram-cell').evaluateAll((all) => all.map((cell) => {
      const box = cell.getBoundingClientRect();
      return { left: box.left, right: box.right, y: box.top + box.height / 2 };
    }));
    assertEqual(cells.length, 15, 'cells');
    const stored = [];
    for (const [index, cell] of cells.entries()) {
      for (const x of [cell.left + 1, (cell.left + cell.right) / 2, cell.right - 1]) {
        await page.mouse.click(x, cell.y);
        stored.push([2 + index, Number(await page.getByRole('slider').getAttribute('aria-valuenow'))]);
      }
    }
    assertEqual(stored.filter(([want, got]) => want !== got), [], 'cells storing another value ([cell, stored])');
  });

  for (const skin of SKINS) {
    await suite.run(`the add-mods dialog is drawn in the ${skin} skin: radius, border, font and buttons`, async () => {
      await open('addmods', skin);
      await page.locator('.modsearch').waitFor();
      const seen = await page.evaluate(() => {
        const frame = document.querySelector('.lw-win');
        // What the frame's tokens resolve to, measured on an element inside the frame.
        const probe = frame.appendChild(document.createElement('div'));
        probe.style.cssText = 'border: 1px solid var(--card-border); border-radius: var(--card-radius); position: absolute';
        const want = getComputedStyle(probe);
        const panel = getComputedStyle(document.querySelector('.modsearch'));
        const chip = getComputedStyle(document.querySelector('.modsearch .btn, .modsearch-chip, .modsearch-hint button') ?? probe);
        const result = {
          radius: [panel.borderTopLeftRadius, want.borderTopLeftRadius],
          border: [`${panel.borderTopWidth} ${panel.borderTopStyle} ${panel.borderTopColor}`, `${want.borderTopWidth} ${want.borderTopStyle} ${want.borderTopColor}`],
          font: [panel.fontFamily, getComputedStyle(frame).fontFamily],
          buttonFont: [chip.fontFamily, getComputedStyle(frame).fontFamily],
        };
        probe.remove();
        return result;
      });
      for (const [what, [got, want]] of Object.entries(seen)) assertEqual(got, want, what);
      assert(seen.radius[0] !== '0px', 'a square panel');
    });
  }

  await suite.run('the mod list keeps each size on one line, in one column, in every state', async () => {
    await open('modlist', 'mac');
    const sections = await page.locator('section[data-state]').evaluateAll((all) => all.map((section) => ({
      state: section.dataset.state,
      sizes: [...section.querySelectorAll('.modrow-size')].map((size) => {
        const box = size.getBoundingClientRect();
        return { right: Math.round(box.right), lines: Math.round(box.height / parseFloat(getComputedStyle(size).lineHeight || '0') || 1) };
      }),
    })));
    for (const { state, sizes } of sections) {
      assertEqual(sizes.map((size) => size.lines), [1, 1, 1], `${state}: lines per size`);
      assertEqual(new Set(sizes.map((size) => size.right)).size, 1, `${state}: right edges ${JSON.stringify(sizes)}`);
    }
  });

  await suite.run('the uninstall confirmation scrolls into view', async () => {
    await page.setViewportSize({ width: 1100, height: 620 });
    await open('server', 'gnome');
    await page.getByText('Sodium').first().waitFor();
    await page.getByRole('button', { name: 'Uninstall' }).click();
    await page.waitForFunction(() => {
      const box = document.querySelector('.sd-confirm')?.getBoundingClientRect();
      return box && box.top >= 0 && box.bottom <= window.innerHeight;
    }, null, { timeout: PATIENCE_MS });
    await page.setViewportSize({ width: 1100, height: 820 });
  });
} catch (error) {
  suite.fail('views screens set-up', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => {});
  await server?.close();
}
process.exitCode = suite.write(junitFile) > 0 ? 1 : 0;
