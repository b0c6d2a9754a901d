// Globe benchmark: the browse view's globe in Debian's chromium with 500 servers and 12 nodes,
// one of them selected (so the ingest arc is drawn), against the same globe with no servers.
//
//   bench/globe.sh [dist folder] [seconds, 4] [pairs, 5]
//
// Each pair drags the globe with no servers and with 500, the order alternating from pair to
// pair. Prints, per run, the frames a second, the frame-to-frame times seen by the page (median
// and longest) and the time the page's frame callbacks take (median and 95th percentile, the
// globe's own work per frame); then the medians over the pairs, the median of the per-pair ratios
// (500 to none) with their min-max, and the load average; then the size of the script and of the
// map file it fetches, with and without the map.
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import os, { tmpdir } from 'node:os';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const require = createRequire(path.join(root, 'frontend/package.json'));
const { chromium } = require('playwright-core');
const dist = path.resolve(process.argv[2] ?? path.join(root, 'frontend/dist'));
const seconds = Number(process.argv[3] ?? 4);
const pairs = Number(process.argv[4] ?? 5);
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

function serve() {
  const server = createServer((req, res) => {
    const pathname = new URL(req.url, 'http://localhost').pathname;
    let file = path.join(dist, pathname);
    if (!file.startsWith(dist + path.sep) || !existsSync(file) || pathname.endsWith('/')) file = path.join(dist, 'index.html');
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    res.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function directory(count) {
  let state = 7;
  const next = () => (state = (state * 16807) % 2147483647) / 2147483647;
  const tarnels = Array.from({ length: count }, (_, i) => ({
    id: `s${i}`, name: `Server ${i}`, vibe: '', online: Math.floor(next() * 80), cap: 80, color: '#e8a33c',
    joinPolicy: 'open', isOnline: next() > 0.2, serverLocation: { region: 'eu' }, communityLocation: { region: 'eu' },
    lat: next() * 140 - 70, lon: next() * 360 - 180,
  }));
  const nodes = Array.from({ length: 12 }, (_, i) => ({ code: `n${i}`, locality: `Node ${i}`, lat: next() * 120 - 60, lon: i * 30 - 180 }));
  return { tarnels, nodes };
}

async function measure(page, base, count) {
  await page.goto(`${base}/?kit=browse&os=gnome`, { waitUntil: 'load' });
  await page.evaluate((given) => localStorage.setItem('bench.directory', JSON.stringify(given)), directory(count));
  await page.reload({ waitUntil: 'load' });
  await page.locator('[data-kit-screen=browse]').waitFor({ timeout: 10000 });
  if (count > 0) await page.locator('.browse-row').first().click();
  await page.waitForTimeout(500);
  // keep the globe turning so every frame projects everything afresh (and the night side too)
  const box = await page.getByTestId('globe').boundingBox();
  await page.mouse.move(box.x + box.width / 2 - 40, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2, { steps: 2 });
  const { gaps, callbacks } = await page.evaluate((ms) => new Promise((resolve) => {
    window.__benchCallbacks.length = 0;
    const times = [];
    const tick = (t) => {
      times.push(t);
      if (t - times[0] < ms) requestAnimationFrame(tick);
      else resolve({ gaps: times.slice(1).map((time, i) => time - times[i]), callbacks: window.__benchCallbacks.slice() });
    };
    requestAnimationFrame(tick);
  }), seconds * 1000);
  await page.mouse.up();
  const at = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * share))];
  gaps.sort((a, b) => a - b);
  callbacks.sort((a, b) => a - b);
  return {
    frames: gaps.length, fps: gaps.length / seconds, median: at(gaps, 0.5), longest: gaps[gaps.length - 1],
    callbackMedian: at(callbacks, 0.5), callbackP95: at(callbacks, 0.95),
  };
}

const server = await serve();
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1600, height: 1000 },
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = browser.pages()[0] ?? (await browser.newPage());
  await page.addInitScript(() => {
    // every frame callback's own time but the bench's counter (the globe's frame, mostly)
    window.__benchCallbacks = [];
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((time) => {
      const start = performance.now();
      callback(time);
      if (callback.name !== 'tick') window.__benchCallbacks.push(performance.now() - start);
    });
    const given = localStorage.getItem('bench.directory');
    if (given) window.__kitDirectory = JSON.parse(given);
  });
  const base = `http://localhost:${server.address().port}`;
  const loadStart = os.loadavg()[0];
  const runs = [];
  for (let pair = 0; pair < pairs; pair++) {
    const order = pair % 2 === 0 ? [0, 500] : [500, 0];
    const measured = {};
    for (const count of order) measured[count] = await measure(page, base, count);
    runs.push(measured);
  }
  const ms = (value) => `${value.toFixed(2)} ms`;
  const line = (run) => `${run.fps.toFixed(1)} frames/s, frame gap median ${ms(run.median)}, longest ${ms(run.longest)}; `
    + `frame callback median ${ms(run.callbackMedian)}, p95 ${ms(run.callbackP95)}`;
  const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const middle = sorted.length >> 1;
    return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
  };
  const spread = (values) => `${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}-${Math.max(...values).toFixed(2)})`;
  console.log(`load average ${loadStart.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end; chromium, software rendering, `
    + `1600 x 1000, ${pairs} pairs of ${seconds} s of dragging each`);
  runs.forEach((run, i) => {
    console.log(`pair ${i + 1}, no servers:  ${line(run[0])}`);
    console.log(`pair ${i + 1}, 500 servers: ${line(run[500])}`);
  });
  for (const count of [0, 500]) {
    const of = (name) => median(runs.map((run) => run[count][name]));
    console.log(`medians, ${count === 0 ? 'no servers' : '500 servers'}: ${of('fps').toFixed(1)} frames/s, frame callback median `
      + `${ms(of('callbackMedian'))}, p95 ${ms(of('callbackP95'))}`);
  }
  console.log(`ratios 500/none, median of the pairs (min-max): frames/s ${spread(runs.map((run) => run[500].fps / run[0].fps))}, `
    + `callback p95 ${spread(runs.map((run) => run[500].callbackP95 / run[0].callbackP95))}`);
} finally {
  await browser.close();
  server.close();
  rmSync(profile, { recursive: true, force: true });
}

const assets = path.join(dist, 'assets');
const sizeOf = (pattern) => {
  const name = readdirSync(assets).find((file) => pattern.test(file));
  if (!name) throw new Error(`no ${pattern} in ${assets}`);
  const bytes = readFileSync(path.join(assets, name));
  return { raw: statSync(path.join(assets, name)).size, gzip: gzipSync(bytes).length };
};
const script = sizeOf(/^index-[\w-]{8}\.js$/);
const map = sizeOf(/^countries-110m-[\w-]{8}\.json$/);
const kb = (value) => `${(value / 1024).toFixed(1)} KiB`;
console.log(`script without the map: ${kb(script.raw)} (${kb(script.gzip)} gzip)`);
console.log(`map file:               ${kb(map.raw)} (${kb(map.gzip)} gzip)`);
console.log(`script with the map:    ${kb(script.raw + map.raw)} (${kb(script.gzip + map.gzip)} gzip), ratio ${((script.raw + map.raw) / script.raw).toFixed(2)}`);
