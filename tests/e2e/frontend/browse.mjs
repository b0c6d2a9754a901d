// The browse view in Debian's chromium: the built page's kit route "?kit=browse" over a
// directory given before load, with the servers' play endpoint served by the same origin.
// Usage: node browse.mjs <dist folder> <junit file>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchChromium } from './chromium.mjs';
import { PATIENCE_MS, Suite, assert, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';
import { answerPlay, directory, globeAtRest } from './page_fixtures.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');

const dist = path.resolve(process.argv[2] ?? path.join(root, 'frontend/dist'));
const junitFile = process.argv[3];

// The globe's projection, written out again here: where (lat, lon) is seen from the camera.
function onScreen(lat, lon, cameraLon, pitch, c) {
  const rad = Math.PI / 180;
  const a = lat * rad;
  const b = (lon - cameraLon) * rad;
  const theta = pitch * rad;
  const px = Math.cos(a) * Math.sin(b);
  const py = -Math.sin(a);
  const pz = Math.cos(a) * Math.cos(b);
  const y = py * Math.cos(theta) + pz * Math.sin(theta);
  const z = -py * Math.sin(theta) + pz * Math.cos(theta);
  const s = 2.6 / (2.6 + (1 - z));
  const radius = 0.485 * c.height;
  return { x: c.x + px * radius * s, y: c.y + y * radius * s, depth: z };
}

const suite = new Suite('frontend-browse');
let server;
let browser;
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-chromium-'));

try {
  // The servers' play endpoint is asked of the page's own origin.
  server = await serveBuilt({ dist, handle: answerPlay });
  const { base } = server;
  browser = await launchChromium(profile, { width: 1180, height: 820 }, { motion: true });
  const page = browser.pages()[0] ?? (await browser.newPage());
  // Every wait is for an event; the deadline only ends a run that would never see it.
  page.setDefaultTimeout(PATIENCE_MS);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && problems.push(`console error: ${message.text()}`));
  const maps = [];
  page.on('response', (response) => /countries-110m-[\w-]{8}\.json$/.test(response.url()) && maps.push(response.status()));
  await page.addInitScript((given) => { window.__kitDirectory = given; }, directory(base));

  const open = async (skin) => {
    const map = page.waitForResponse((response) => /countries-110m-[\w-]{8}\.json$/.test(response.url()));
    await page.goto(`${base}/?kit=browse&os=${skin}`, { waitUntil: 'load' });
    await page.locator('[data-kit-screen=browse]').waitFor();
    await map;
    await settled();
  };
  const camera = async () => (await page.locator('canvas').getAttribute('data-camera')).split(' ').map(Number);
  const settled = () => globeAtRest(page);
  // Hover events are only sent when the pointer moves: move until the tooltip names the server.
  const hoverUntil = async (at, name) => {
    const until = Date.now() + PATIENCE_MS;
    for (let step = 0; ; step++) {
      await page.mouse.move(at.x + (step % 2), at.y);
      const shown = await tooltip().textContent({ timeout: 1000 }).catch(() => '');
      if (shown.includes(name)) return;
      if (Date.now() > until) throw new Error(`the tooltip at ${JSON.stringify(at)} shows "${shown}", not ${name}`);
    }
  };
  const frames = (count) => page.evaluate((n) => new Promise((resolve) => {
    const next = () => (--n > 0 ? requestAnimationFrame(next) : resolve());
    requestAnimationFrame(next);
  }), count);
  const globe = () => page.getByTestId('globe');
  const tooltip = () => page.getByTestId('globe-tooltip');
  const centre = async () => {
    const box = await globe().boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2, height: box.height };
  };

  await suite.run('the list and the globe show the servers; the map is a same-origin file', async () => {
    await open('gnome');
    const rows = await page.locator('.browse-row').allTextContents();
    assertEqual(rows.length, 5, 'rows');
    assert(rows[0].startsWith('Harbor'), `first row: ${rows[0]}`);
    assertEqual(await page.getByTestId('result-count').textContent(), '5 servers', 'count');
    assertEqual(maps, [200], 'map fetches');
    const c = await centre();
    await hoverUntil(c, 'Harbor');
    // the canvas is painted: the centre pixel of the globe is not blank
    const painted = await page.locator('canvas').evaluate((canvas) => {
      const ratio = window.devicePixelRatio || 1;
      const pixel = canvas.getContext('2d').getImageData(canvas.width / 2 + 20 * ratio, canvas.height / 2, 1, 1).data;
      return { alpha: pixel[3], width: canvas.width, css: canvas.getBoundingClientRect().width, ratio };
    });
    assert(painted.alpha > 0, `centre pixel ${JSON.stringify(painted)}`);
    assertEqual(painted.width, Math.round(painted.css * painted.ratio), 'backing store');
    assertEqual(await page.evaluate(() => window.__kitProblems), [], 'policy problems');
    assertEqual(problems, [], 'errors');
  });

  await suite.run('a drag turns the globe without selecting; a click selects the server under the pointer', async () => {
    await open('gnome');
    const c = await centre();
    const [startLon] = await camera();
    await page.mouse.move(c.x - 100, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x - 80, c.y, { steps: 4 });
    await page.mouse.move(c.x - 79, c.y); // a last small step leaves little momentum
    await page.mouse.up();
    await frames(3);
    assertEqual(await page.locator('.server-panel').count(), 0, 'panel after a drag');
    await settled();
    const [lon] = await camera();
    assert(Math.abs(((lon - startLon + 540) % 360) - 180) > 5, `camera longitude ${lon} after the drag from ${startLon}`);
    await page.mouse.move(c.x, c.y);
    await frames(3);
    assertEqual(await tooltip().count(), 0, 'Harbor left the centre');
    // Where the drag leaves the camera depends on the frame rate (the page gets the pointer's moves
    // once a frame, and the globe coasts on at the last one's speed): on a busy machine every server
    // can end on the far side. Selecting Reef's row eases the camera onto it (-20, -60), where it
    // stays when the panel closes.
    await page.locator('.browse-row', { hasText: 'Reef' }).click();
    await page.getByRole('button', { name: '‹ All servers' }).click();
    await page.waitForFunction(() => document.querySelector('canvas')?.dataset.camera === '300 -20');
    const reef = onScreen(-20, -60, 300, -20, c);
    await hoverUntil(reef, 'Reef');
    await page.mouse.click(reef.x, reef.y);
    await page.getByRole('heading', { name: 'Reef' }).waitFor();
    assertEqual(problems, [], 'errors');
  });

  await suite.run('selecting a row opens its panel; "Install & Play" calls onPlay with the server', async () => {
    await open('gnome');
    await page.locator('.browse-row', { hasText: 'Harbor' }).click();
    await page.getByText('INGEST · IAD Ashburn').waitFor();
    await page.getByRole('button', { name: 'Install & Play' }).click();
    assertEqual(await page.evaluate(() => window.__kitPlays), [['harbor-pack', base, false]], 'plays');
    await page.keyboard.press('Escape');
    await page.locator('.browse-row').first().waitFor();
  });

  await suite.run('under reduced motion the camera jumps to the selected server', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    await open('win');
    await page.locator('.browse-row', { hasText: 'Fjord' }).click();
    await page.getByRole('button', { name: '‹ All servers' }).click();
    await settled();
    await hoverUntil(await centre(), 'Fjord');
    await page.emulateMedia({ reducedMotion: null });
  });

  // What the globe's canvas reports (kit builds), read after `frames` more animation frames.
  const globeAfter = (frames) => page.locator('canvas').evaluate((canvas, count) => new Promise((resolve) => {
    let left = count;
    const tick = () => {
      if (--left > 0) requestAnimationFrame(tick);
      else resolve({ ...canvas.dataset });
    };
    requestAnimationFrame(tick);
  }), frames);

  await suite.run('at rest under reduced motion the globe paints nothing and never turns by itself', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    try {
      await open('gnome');
      await page.waitForFunction(() => document.querySelector('canvas')?.dataset.resting === 'true', null, { timeout: PATIENCE_MS });
      const before = await globeAfter(1);
      const after = await globeAfter(90);
      assertEqual(after.camera, '270 12', 'camera: the starting point, not turned');
      assertEqual(after.paints, before.paints, 'paints over 90 frames at rest');
      assertEqual(after.nightBuilds, before.nightBuilds, 'night side computed again at rest');
      // a change on the globe is painted: hovering Harbor enlarges its marker
      const c = await centre();
      await page.mouse.move(c.x, c.y);
      await tooltip().waitFor({ timeout: PATIENCE_MS });
      const hovered = await globeAfter(2);
      assert(Number(hovered.paints) > Number(after.paints), `paints after a hover: ${JSON.stringify(hovered)}`);
    } finally {
      await page.emulateMedia({ reducedMotion: null });
    }
  });

  await suite.run('with motion, a resting globe paints its ball and surface once and only its motion after', async () => {
    // the sun stands still for the test (it moves once a minute, and would paint the surface again)
    await page.clock.setFixedTime(new Date('2026-06-01T12:00:00Z'));
    await open('gnome');
    const resting = () => page.waitForFunction(() => document.querySelector('canvas')?.dataset.resting === 'true');
    // the first paint after the camera came to rest paints the layer (a motion step: 40 ms)
    await resting();
    const before = await globeAfter(6);
    const after = await globeAfter(60);
    assert(Number(after.paints) > Number(before.paints), `the stars and rings go on: ${JSON.stringify([before, after])}`);
    assertEqual(after.surfaceBuilds, before.surfaceBuilds, `surface painted again while the camera rests: ${JSON.stringify([before, after])}`);
    // a hover changes a marker only
    const c = await centre();
    await page.mouse.move(c.x, c.y);
    await tooltip().waitFor({ timeout: PATIENCE_MS });
    assertEqual((await globeAfter(2)).surfaceBuilds, before.surfaceBuilds, 'surface painted again for a hover');
    // a drag moves the camera: once it rests again the surface is painted anew, for the new camera
    await page.mouse.move(c.x - 60, c.y);
    await page.mouse.down();
    for (let step = 1; step <= 6; step++) await page.mouse.move(c.x - 60 + step * 20, c.y);
    await page.mouse.up();
    await resting();
    const moved = await globeAfter(6);
    assert(Number(moved.surfaceBuilds) > Number(before.surfaceBuilds), `surface after the drag: ${JSON.stringify([before, moved])}`);
    assert(moved.camera !== before.camera, `camera after the drag: ${moved.camera}`);
  });

  await suite.run('the globe painted again after its camera went away and came back shows the same pixels', async () => {
    await page.emulateMedia({ reducedMotion: 'reduce' });
    // the sun stands still for the test, so only the camera changes the picture
    await page.clock.setFixedTime(new Date('2026-06-01T12:00:00Z'));
    const pixels = () => page.locator('canvas').evaluate((canvas) => {
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let sum = 0;
      for (let i = 0; i < data.length; i++) sum = (sum * 31 + data[i]) % 2147483647;
      return { sum, night: canvas.dataset.nightBuilds };
    });
    const select = async (name) => {
      if (await page.getByRole('button', { name: '‹ All servers' }).count()) await page.getByRole('button', { name: '‹ All servers' }).click();
      await page.locator('.browse-row', { hasText: name }).click();
      await page.getByRole('heading', { name }).waitFor();
      await settled();
    };
    try {
      await open('gnome');
      await select('Harbor');
      const before = await pixels();
      await select('Fjord');
      const away = await pixels();
      await select('Harbor');
      const after = await pixels();
      assert(away.sum !== before.sum && Number(after.night) > Number(away.night), `the camera moved: ${JSON.stringify([before, away, after])}`);
      assertEqual(after.sum, before.sum, 'the pixels of the globe facing Harbor, before and after');
    } finally {
      await page.emulateMedia({ reducedMotion: null });
    }
  });

  await suite.run('dragging the globe computes its night side again into the same image', async () => {
    await open('gnome');
    const canvases = await page.evaluate(() => {
      const make = document.createElement.bind(document);
      window.__canvasesMade = 0;
      document.createElement = (name, options) => {
        if (String(name).toLowerCase() === 'canvas') window.__canvasesMade += 1;
        return make(name, options);
      };
      return window.__canvasesMade;
    });
    const before = await globeAfter(1);
    const c = await centre();
    await page.mouse.move(c.x - 120, c.y);
    await page.mouse.down();
    for (let step = 1; step <= 12; step++) await page.mouse.move(c.x - 120 + step * 20, c.y + step * 2);
    await page.mouse.up();
    const after = await globeAfter(2);
    assert(Number(after.nightBuilds) > Number(before.nightBuilds), `night side computed again: ${before.nightBuilds} -> ${after.nightBuilds}`);
    assertEqual(await page.evaluate(() => window.__canvasesMade), canvases, 'canvases made while dragging');
    assertEqual(problems, [], 'errors');
  });

  await suite.run('the page\'s first paint, without its script, is the frame with the splash', async () => {
    const bare = await browser.newPage();
    try {
      await bare.setViewportSize({ width: 1040, height: 720 });
      await bare.route('**/*.js', (route) => route.abort());
      await bare.goto(`${base}/`, { waitUntil: 'load' });
      const mark = bare.locator('#root .lw-win .flow .flow-center .signin-mark svg');
      await mark.waitFor({ state: 'visible', timeout: PATIENCE_MS });
      assertEqual(await mark.locator('rect').count(), 108, 'cells of the mark');
      const frame = await bare.locator('#root .lw-win').boundingBox();
      assertEqual([frame.width, frame.height], [1040, 720], 'the frame fills the window');
    } finally {
      await bare.close();
    }
  });
} catch (error) {
  suite.fail('browse set-up', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => {});
  await server?.close();
  rmSync(profile, { recursive: true, force: true });
}

process.exitCode = suite.write(junitFile) > 0 ? 1 : 0;
