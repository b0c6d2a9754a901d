// The launching, playing and failure screens in Debian's chromium in each skin (catalogue.mjs
// photographs every state): the live log's Tab stops, the download line, and the flows over the
// harness's fake launch (install and play, the live log, stop, a crash, cancel during the downloads). The screens are shown alone by the launch harness page, built
// among the development pages and served by static_server.mjs under the launcher's content policy.
// Usage: node launch_screens.mjs <junit file>   (TARNEL_DEV_PAGES: the built pages)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { invisibleTabStops } from './focus.mjs';
import { launchChromium } from './chromium.mjs';
import { PATIENCE_MS, Suite, assert, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';


const junitFile = process.argv[2];

const suite = new Suite('launch-screens');
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-chromium-'));
let server;
let browser;
try {
  server = await serveBuilt({ devPages: process.env.TARNEL_DEV_PAGES });
  const base = `${server.base}/dev/harness/launch.html`;
  browser = await launchChromium(profile);
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.setDefaultTimeout(PATIENCE_MS);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => message.type() === 'error' && problems.push(`console error: ${message.text()}`));
  const open = async (state, skin) => {
    await page.goto(`${base}?state=${state}&os=${skin}`, { waitUntil: 'load' });
    await page.locator('.flow').waitFor();
  };
  const chip = () => page.getByTestId('session-chip').textContent();
  const harnessLog = () => page.evaluate(() => window.__launchHarness.log);

  for (const skin of ['mac', 'win', 'gnome']) {
    await suite.run(`the live log's Tab stops and the download line in the ${skin} skin`, async () => {
      problems.length = 0;
      await open('playing', skin);
      await page.getByRole('button', { name: 'View logs' }).click();
      await page.locator('.log-line').first().waitFor();
      // A log long enough to scroll makes its body a Tab stop of its own.
      await page.evaluate(() => { for (let i = 0; i < 80; i++) window.__launchHarness.emit(`[12:00:09] [main/INFO]: line ${i}`); });
      await page.getByText('line 79', { exact: false }).waitFor();
      assertEqual(await invisibleTabStops(page), [], 'Tab stops without a visible focus');
      await open('launching-download', skin);
      assertEqual(await page.locator('.lstep-detail').textContent(), 'Game assets · 57 MB / 180 MB · 32%', 'download line');
      assertEqual(await page.locator('.lstep').evaluateAll((steps) => steps.map((step) => step.dataset.state)),
        ['done', 'active', 'pending', 'pending', 'pending'], 'steps');
      assertEqual(problems, [], 'errors');
    });

    await suite.run(`install and play, the live log, Stop in the ${skin} skin`, async () => {
      problems.length = 0;
      await open('flow&hold=download', skin);
      await page.getByText('Skyblock Isles').first().waitFor();
      await page.locator('.lbar').waitFor();
      await page.evaluate(() => window.__launchHarness.release());
      await page.getByText('Now playing').waitFor();
      assertEqual(await chip(), 'Running', 'chip');
      await page.getByRole('button', { name: 'View logs' }).click();
      await page.getByText('Connecting to play.example.net', { exact: false }).waitFor();
      assertEqual(await page.locator('.log-line.is-error').count(), 4, 'error lines');
      assertEqual(await page.locator('.log-line.is-warn').count(), 1, 'warn lines');
      await page.evaluate(() => window.__launchHarness.emit('[12:00:09] [Server thread/INFO]: a line written now'));
      await page.getByText('a line written now', { exact: false }).waitFor();
      await page.getByRole('button', { name: 'Stop game' }).click();
      await page.getByRole('heading', { name: 'Skyblock Isles' }).waitFor();
      await page.getByText('Session ended').waitFor();
      assertEqual(await chip(), 'Not running', 'chip after the stop');
      const log = await harnessLog();
      assertEqual(log.filter((entry) => entry === 'game started').length, 1, 'games started');
      assert(log.includes('recorded') && log.includes('kill'), `log: ${log}`);
      assertEqual(problems, [], 'errors');
    });

    await suite.run(`a crash shows its code and opens the console in the ${skin} skin`, async () => {
      await open('playing', skin);
      await page.evaluate(() => window.__launchHarness.exit(1));
      await page.getByText('Crashed').waitFor();
      assertEqual(await chip(), 'Exited · code 1', 'chip');
      await page.getByRole('log').waitFor();
      await page.getByRole('button', { name: 'Copy logs' }).click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      assertEqual((await harnessLog()).at(-1), 'copied 8 lines', 'copied');
    });
  }

  await suite.run('Play while the game runs shows its playing screen and starts no second game', async () => {
    await open('flow', 'win');
    await page.getByText('Now playing').waitFor();
    await page.getByRole('button', { name: 'Back to library' }).click();
    await page.getByTestId('left-screen').waitFor();
    await page.getByRole('button', { name: 'Play' }).click();
    await page.getByText('Now playing').waitFor();
    assertEqual(await chip(), 'Running', 'chip');
    await page.getByRole('button', { name: 'Stop game' }).waitFor();
    const log = await harnessLog();
    assertEqual(log.filter((entry) => entry === 'game started').length, 1, `games started (${log})`);
  });

  await suite.run('Cancel during the downloads goes back and starts nothing more', async () => {
    await open('flow&hold=download', 'gnome');
    await page.locator('.lbar').waitFor();
    await page.getByRole('button', { name: 'Cancel' }).click();
    await page.getByTestId('left-screen').waitFor();
    const before = await harnessLog();
    // The run goes on from its first download: it must stop at the next check of its signal.
    await page.evaluate(() => window.__launchHarness.release());
    await page.waitForTimeout(3000);
    const after = await harnessLog();
    assertEqual(after.slice(before.length), [], 'steps after the cancel');
    assert(!after.includes('java') && !after.includes('game started') && !after.includes('recorded'), `log: ${after}`);
  });
} catch (error) {
  suite.fail('launch screens set-up', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => {});
  await server?.close();
  rmSync(profile, { recursive: true, force: true });
}
process.exitCode = suite.write(junitFile) > 0 ? 1 : 0;
