// A game printing many lines while the playing screen shows its live console: the page's longest
// frame and its memory while the lines arrive, against a plain console that appends every line to
// the page as it comes (the peer), in Debian's chromium over the fake game of the harness page.
// Usage: node bench/launch_log_page.mjs [lines] [lines per task]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const frontend = path.join(root, 'frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { chromium } = require('playwright-core');
const { createServer } = await import(require.resolve('vite'));
const LINES = Number(process.argv[2] ?? 100000);
const PER_TASK = Number(process.argv[3] ?? 500);

// Runs in the page: sends the lines and records every frame's length and the heap at each frame.
async function measure([lines, perTask]) {
  const frames = [];
  let heapPeak = 0;
  let running = true;
  let last = performance.now();
  const tick = (now) => {
    frames.push(now - last);
    last = now;
    heapPeak = Math.max(heapPeak, performance.memory?.usedJSHeapSize ?? 0);
    if (running) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  const started = performance.now();
  await window.__launchHarness.emitMany(lines, perTask);
  const sent = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 500));
  running = false;
  return {
    sentMs: sent,
    longestFrameMs: Math.max(...frames),
    frames: frames.length,
    heapPeakMb: heapPeak / 1048576,
    heapEndMb: (performance.memory?.usedJSHeapSize ?? 0) / 1048576,
    domNodes: document.getElementsByTagName('*').length,
  };
}

const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-bench-'));
const vite = await createServer({ root: frontend, logLevel: 'error', server: { port: 0, strictPort: false, host: '127.0.0.1' } });
let browser;
try {
  await vite.listen();
  const base = `http://127.0.0.1:${vite.httpServer.address().port}/harness/launch.html`;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1040, height: 720 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--enable-precise-memory-info', '--js-flags=--expose-gc'],
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const run = async (state) => {
    await page.goto(`${base}?state=${state}&os=gnome`, { waitUntil: 'load' });
    await page.locator('.flow').waitFor({ timeout: 20000 });
    if (state === 'bench') await page.getByRole('button', { name: 'View logs' }).click();
    await page.evaluate(() => globalThis.gc?.());
    return page.evaluate(measure, [LINES, PER_TASK]);
  };
  const ours = await run('bench');
  const peer = await run('bench-peer');
  const shown = await page.locator('.log-line').count();
  const row = (name, result) =>
    `${name.padEnd(22)} longest frame ${result.longestFrameMs.toFixed(1).padStart(7)} ms  frames ${String(result.frames).padStart(5)}  ` +
    `heap peak ${result.heapPeakMb.toFixed(1).padStart(6)} MB  end ${result.heapEndMb.toFixed(1).padStart(6)} MB  DOM ${result.domNodes}  sent in ${result.sentMs.toFixed(0)} ms`;
  console.log(`${LINES} lines, ${PER_TASK} a task`);
  console.log(row('playing screen', ours));
  console.log(row(`plain console (${shown} lines)`, peer));
  console.log(`ratios (playing screen / plain console): longest frame ${(ours.longestFrameMs / peer.longestFrameMs).toFixed(2)}, ` +
    `heap peak ${(ours.heapPeakMb / peer.heapPeakMb).toFixed(2)}, DOM nodes ${(ours.domNodes / peer.domNodes).toFixed(3)}`);
} finally {
  await browser?.close().catch(() => {});
  await vite.close();
  rmSync(profile, { recursive: true, force: true });
}
