// The flow screens in Debian's chromium: the sign-in screen through every state of the device flow
// (scripted, then over the real back end against the fake Microsoft services) and the confirm
// screen for each kind of loadout, in each window skin, photographed for review.
// Usage: node flows.mjs <junit file>   (TARNEL_TEST_DRIVER or TARNEL_BUILD_DIR name the driver)
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { createServer as createNetServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { invisibleTabStops } from './focus.mjs';
import { Suite, assert, assertEqual } from './junit.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../../..');
const frontend = path.join(root, 'frontend');
const require = createRequire(path.join(frontend, 'package.json'));
const { chromium } = require('playwright-core');
const vite = await import(pathToFileURL(require.resolve('vite')).href);
const { startFakeServices } = await import(pathToFileURL(path.join(root, 'tests/fakes/services/server.mjs')).href);

const junitFile = process.argv[2];
const SHOTS = path.join(process.env.TARNEL_SCREENSHOTS ?? path.join(path.dirname(path.resolve(junitFile ?? 'x')), 'screenshots'), 'flows');
const SKINS = ['mac', 'win', 'gnome'];
const PAGE = '/dev/preview/flows.html';
const PROMPT = { userCode: 'KQ7B-93XM', verificationUri: 'https://www.microsoft.com/link', message: 'To sign in, enter the code KQ7B-93XM', expiresIn: 900 };
const TOKEN = { method: 'POST', host: 'login.microsoftonline.com', path: '/consumers/oauth2/v2.0/token' };
const oauthError = (error) => ({ status: 400, json: { error, error_description: error } });

function freePort() {
  return new Promise((resolve) => {
    const probe = createNetServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

const suite = new Suite('frontend-flows');
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-flows-'));
let server;
let browser;
let fake;
let driver;

try {
  const port = await freePort();
  server = await vite.createServer({
    root: frontend,
    configFile: path.join(frontend, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port, strictPort: true, hmr: false, watch: null },
  });
  await server.listen();
  const base = `http://127.0.0.1:${port}`;
  browser = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    timeout: 120000,
    viewport: { width: 1040, height: 720 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.setDefaultTimeout(60000); // waits are for events; this only ends a run that would never see one
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    // A failed load is reported by the response handler, which knows its address.
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(`console error: ${message.text()}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400 && new URL(response.url()).pathname !== '/favicon.ico') problems.push(`${response.status()} ${response.url()}`);
  });
  mkdirSync(SHOTS, { recursive: true });

  const open = async (query) => {
    problems.length = 0;
    await page.goto(`${base}${PAGE}?${query}`, { waitUntil: 'load' });
    await page.locator('[data-flow-skin]').waitFor();
  };
  const heading = () => page.getByRole('heading').textContent();
  const waitHeading = (text) => page.getByRole('heading', { name: text, exact: true }).waitFor();
  const shot = (name) => page.screenshot({ path: path.join(SHOTS, `chromium-${name}.png`) });
  const alertText = async () => (await page.getByRole('alert').textContent()).trim();
  const signIn = (step, ...args) => page.evaluate(([name, values]) => window.__signin[name](...values), [step, args]);
  /** The panel fits the window: nothing sticks out sideways and the column's content is reachable. */
  const assertFits = async () => {
    const box = await page.evaluate(() => {
      const scroll = document.querySelector('.flow-scroll');
      return { over: document.documentElement.scrollWidth - window.innerWidth, scroll: scroll ? scroll.scrollWidth - scroll.clientWidth : 0 };
    });
    assert(box.over <= 0 && box.scroll <= 0, `horizontal overflow: ${JSON.stringify(box)}`);
  };

  for (const skin of SKINS) {
    await suite.run(`sign-in in the ${skin} skin: welcome, connecting, code, copied, verifying, errors, cancel and success`, async () => {
      await open(`screen=signin&os=${skin}`);
      await waitHeading('Welcome to Tarnel');
      await assertFits();
      await shot(`${skin}-signin-idle`);
      // The keyboard reaches the sign-in button and shows where it is.
      await page.keyboard.press('Tab');
      assertEqual(await page.evaluate(() => document.activeElement?.className), 'ms-btn', 'first focus');
      assert(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle !== 'none'), 'visible focus ring');
      await page.keyboard.press('Enter');
      await waitHeading('Connecting to Microsoft');
      assertEqual(await page.getByRole('status').textContent(), 'working…', 'status');
      assertEqual(await page.getByRole('button').count(), 0, 'buttons while connecting');
      await shot(`${skin}-signin-starting`);

      await signIn('prompt', PROMPT);
      await waitHeading('Sign in with Microsoft');
      assertEqual(await page.locator('.dc-code code').textContent(), PROMPT.userCode, 'code');
      assert(!(await page.locator('.flow').textContent()).includes('To sign in'), "Microsoft's prompt text is not shown");
      await assertFits();
      await shot(`${skin}-signin-awaiting`);
      await page.getByRole('button', { name: 'Copy' }).click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      assertEqual(await page.evaluate(() => navigator.clipboard.readText()), PROMPT.userCode, 'clipboard');
      await shot(`${skin}-signin-copied`);
      await page.getByRole('button', { name: 'Open the sign-in page' }).click();
      assertEqual(await page.evaluate(() => window.__signin.opened), [PROMPT.verificationUri], 'opened');

      await signIn('finish', { ok: true });
      await waitHeading('Signing you in');
      await shot(`${skin}-signin-verifying`);
      await signIn('identityFails', 'xsts-child-account');
      await page.getByRole('alert').waitFor();
      assert(/child/i.test(await alertText()), `child account: ${await alertText()}`);
      assertEqual(await page.evaluate(() => window.__flowEvents), ['signed out'], 'signed out before the error');
      await shot(`${skin}-signin-error-account`);

      for (const [reason, text] of [['expired', 'The sign-in request timed out. Please try again.'], ['declined', 'Sign-in was cancelled in the browser.']]) {
        await page.getByRole('button', { name: 'Try again' }).click();
        await waitHeading('Connecting to Microsoft');
        await signIn('prompt', PROMPT);
        await waitHeading('Sign in with Microsoft');
        assertEqual(await page.getByRole('button', { name: 'Copy' }).count(), 1, 'copied is reset by a new flow');
        await signIn('finish', { ok: false, reason });
        await page.getByRole('alert').filter({ hasText: text }).waitFor();
        await shot(`${skin}-signin-error-${reason}`);
      }

      await page.getByRole('button', { name: 'Try again' }).click();
      await signIn('prompt', PROMPT);
      await page.getByRole('button', { name: 'Cancel' }).click();
      await waitHeading('Welcome to Tarnel');
      assertEqual(await page.getByRole('alert').count(), 0, 'no error after cancel');
      assertEqual(await page.getByRole('button', { name: 'Sign in with Microsoft' }).count(), 1, 'welcome button');

      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await signIn('prompt', PROMPT);
      await signIn('finish', { ok: true });
      await waitHeading('Signing you in');
      await signIn('identity', 'Steve');
      await page.getByTestId('signed-in').waitFor();
      assertEqual(problems, [], 'errors');
    });

    await suite.run(`sign-in in the ${skin} skin outside the desktop app says so`, async () => {
      await open(`screen=signin&bridge=none&os=${skin}`);
      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await page.getByRole('alert').waitFor();
      assertEqual(await alertText(), 'Sign-in is only available in the desktop app.', 'error');
      await shot(`${skin}-signin-error-browser`);
      assertEqual(problems, [], 'errors');
    });
  }

  // The real back end: the command test driver behind a bridge the page calls through the test.
  const driverPath = [process.env.TARNEL_TEST_DRIVER, process.env.TARNEL_BUILD_DIR && path.join(process.env.TARNEL_BUILD_DIR, 'tests/tarnel-test-driver')]
    .find((candidate) => candidate && existsSync(candidate));
  if (!driverPath) {
    console.log('skipped: sign-in over the real back end (no command test driver built)');
  } else {
    fake = await startFakeServices({ modules: ['microsoft', 'xbox', 'minecraftservices'] });
    const { DriverShell, makeHome, removeHome } = await server.ssrLoadModule('/src/test/driverShell.ts');
    const home = makeHome();
    driver = { shell: new DriverShell(driverPath, home, fake.environment), close: async () => { await driver.shell.close(); removeHome(home); } };
    await page.exposeFunction('__driverInvoke', (cmd, args) =>
      driver.shell.invoke(cmd, args).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));

    await suite.run('sign-in over the real back end: the fake Microsoft code, the wait, then signed in', async () => {
      fake.reset();
      await open('screen=signin&bridge=driver&os=gnome');
      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await waitHeading('Sign in with Microsoft');
      assertEqual(await page.locator('.dc-code code').textContent(), 'FAKE-CODE', 'code from the back end');
      await shot('driver-signin-awaiting');
      await page.getByTestId('signed-in').waitFor();
      assertEqual(await driver.shell.invoke('auth_has_token'), true, 'stored refresh token');
      assertEqual(fake.unmatched(), [], 'unmatched requests');
      assertEqual(problems, [], 'errors');
    });

    await suite.run('sign-in over the real back end: "slow_down" keeps the wait, then the code expires', async () => {
      fake.reset();
      let polls = 0;
      fake.route(TOKEN, () => (++polls === 1 ? oauthError('slow_down') : oauthError('expired_token')));
      await open('screen=signin&bridge=driver&os=gnome');
      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      const deadline = Date.now() + 5000;
      while (polls < 1 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 50));
      assertEqual(polls, 1, 'first poll');
      await new Promise((resolve) => setTimeout(resolve, 3000));
      assertEqual(await heading(), 'Sign in with Microsoft', 'still waiting after slow_down');
      assertEqual(polls, 1, 'no poll within the lengthened interval');
      await shot('driver-signin-slow-down');
      await page.getByRole('alert').filter({ hasText: 'The sign-in request timed out. Please try again.' }).waitFor();
      await shot('driver-signin-error-expired');
      assertEqual(problems, [], 'errors');
    }, 40000);

    await suite.run('sign-in over the real back end: declined, and a refused start shows the back end\'s message', async () => {
      fake.reset();
      fake.route(TOKEN, () => oauthError('authorization_declined'));
      await open('screen=signin&bridge=driver&os=gnome');
      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await page.getByRole('alert').filter({ hasText: 'Sign-in was cancelled in the browser.' }).waitFor();
      await shot('driver-signin-error-declined');
      fake.route({ ...TOKEN, path: '/consumers/oauth2/v2.0/devicecode' }, () => ({ status: 503, json: { error: 'temporarily_unavailable' } }));
      await page.getByRole('button', { name: 'Try again' }).click();
      await page.getByRole('alert').filter({ hasText: 'Microsoft device-code request failed (503' }).waitFor();
      await shot('driver-signin-error-start');
      assertEqual(problems, [], 'errors');
    });
  }

  const CONFIRM = [
    ['vanilla', async () => {
      assertEqual(await heading(), 'Plain Survival', 'title');
      assertEqual(await page.locator('.cf-banner').count(), 0, 'banner');
      const rows = await page.locator('.cf-row').allTextContents();
      assert(rows.includes('Mod loaderNone (vanilla client)') && rows.includes('ModsNone') && rows.includes('Download size0 MB'), `rows: ${rows}`);
      await page.getByRole('button', { name: 'Install & Play' }).click();
      assertEqual(await page.evaluate(() => window.__flowEvents), ['install'], 'install');
    }],
    ['current', async () => {
      await page.getByRole('button', { name: 'Install & Play' }).and(page.locator(':enabled')).waitFor();
      assertEqual(await page.locator('.cf-banner').count(), 0, 'banner');
      assertEqual(await page.locator('.cf-row').nth(2).textContent(), 'Mods5 (3 required)', 'mods row');
    }],
    ['checking', async () => {
      await page.getByText('Checking 5 mods for Minecraft 1.21.1…').waitFor();
      assert(await page.getByRole('button', { name: 'Install & Play' }).isDisabled(), 'disabled while checking');
    }],
    ['blocked', async () => {
      await page.getByRole('alert').filter({ hasText: '2 incompatible mods' }).waitFor();
      assert(await page.getByRole('button', { name: 'Resolve compatibility first' }).isDisabled(), 'disabled with blockers');
    }, 'expand'],
    ['fixes', async () => {
      await page.getByText('1 compatibility fix ready').waitFor();
      await page.getByText('Tarnel selected builds made for Minecraft 1.21.1 and will add 1 required library.').waitFor();
    }, 'expand'],
    ['unchecked', async () => {
      await page.getByText('Could not verify 1 mod; the signed loadout versions will be used.').waitFor();
      assert(await page.getByRole('button', { name: 'Install & Play' }).isEnabled(), 'enabled when unchecked');
    }],
    ['loading', async () => {
      await page.getByText('Resolving this loadout from play.northwind.example:8443…').waitFor();
    }],
    ['error', async () => {
      await waitHeading('Could not load this loadout');
      assertEqual(await alertText(), 'Loadout manifest responded 503.', 'message');
    }, 'retry'],
    ['nolink', async () => {
      await waitHeading('Nothing to install');
      await page.getByRole('button', { name: 'Back to library' }).click();
      assertEqual(await page.evaluate(() => window.__flowEvents), ['cancel'], 'cancel');
    }],
  ];
  for (const skin of SKINS) {
    await suite.run(`confirm in the ${skin} skin: vanilla, modded with each compatibility state, loading and failure`, async () => {
      for (const [scenario, check, more] of CONFIRM) {
        await open(`screen=confirm&scenario=${scenario}&os=${skin}`);
        await page.locator('.fl-eyebrow').filter({ hasText: 'Joining via Tarnel' }).waitFor();
        await check();
        await assertFits();
        await shot(`${skin}-confirm-${scenario}`);
        if (more === 'expand') {
          await page.getByRole('button', { name: /5 \(3 required\)/ }).click();
          await page.getByRole('list', { name: 'Mods in this loadout' }).waitFor();
          await page.waitForTimeout(300); // the chevron's turn
          await assertFits();
          await shot(`${skin}-confirm-${scenario}-mods`);
          assertEqual(await invisibleTabStops(page), [], 'Tab stops without a visible focus');
        }
        if (more === 'retry') {
          await page.evaluate(() => { window.__confirmFails = false; });
          await page.getByRole('button', { name: 'Try again' }).click();
          await waitHeading('Northwind SMP');
          await shot(`${skin}-confirm-${scenario}-retried`);
        }
        assertEqual(problems, [], `errors (${scenario})`);
      }
    }, 90000);
  }
} catch (error) {
  suite.fail('flow screens in chromium', error instanceof Error ? error.stack : error);
} finally {
  await driver?.close().catch(() => undefined);
  await fake?.close().catch(() => undefined);
  await browser?.close().catch(() => undefined);
  await server?.close().catch(() => undefined);
  rmSync(profile, { recursive: true, force: true });
}
if (junitFile) suite.write(junitFile);
process.exit(suite.cases.some((c) => c.failure) ? 1 : 0);
