// The flow screens in Debian's chromium: the sign-in screen through every state of the device flow
// (scripted) and the confirm screen for each kind of loadout, in each window skin (catalogue.mjs
// photographs them). The flow page is built among the development pages and served by static_server.mjs under
// the launcher's content policy. (The sign-in over the real back end against the fake Microsoft is
// driven by Vitest's SignInScreen.driver.test.tsx, and in the window by the whole-system session.)
// Usage: node flows.mjs <junit file>   (TARNEL_DEV_PAGES: the built pages)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { invisibleTabStops } from './focus.mjs';
import { launchChromium } from './chromium.mjs';
import { PATIENCE_MS, Suite, assert, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';


const junitFile = process.argv[2];
const SKINS = ['mac', 'win', 'gnome'];
const PAGE = '/dev/dev/preview/flows.html';
const PROMPT = { userCode: 'KQ7B-93XM', verificationUri: 'https://www.microsoft.com/link', message: 'To sign in, enter the code KQ7B-93XM', expiresIn: 900 };
const suite = new Suite('frontend-flows');
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-flows-'));
let server;
let browser;

try {
  server = await serveBuilt({ devPages: process.env.TARNEL_DEV_PAGES });
  const { base } = server;
  browser = await launchChromium(profile);
  await browser.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
  const page = browser.pages()[0] ?? (await browser.newPage());
  page.setDefaultTimeout(PATIENCE_MS);
  const problems = [];
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('console', (message) => {
    // A failed load is reported by the response handler, which knows its address.
    if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(`console error: ${message.text()}`);
  });
  page.on('response', (response) => {
    if (response.status() >= 400 && new URL(response.url()).pathname !== '/favicon.ico') problems.push(`${response.status()} ${response.url()}`);
  });

  const open = async (query) => {
    problems.length = 0;
    await page.goto(`${base}${PAGE}?${query}`, { waitUntil: 'load' });
    await page.locator('[data-flow-skin]').waitFor();
  };
  const heading = () => page.getByRole('heading').textContent();
  const waitHeading = (text) => page.getByRole('heading', { name: text, exact: true }).waitFor();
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
      // The keyboard reaches the sign-in button and shows where it is.
      await page.keyboard.press('Tab');
      assertEqual(await page.evaluate(() => document.activeElement?.className), 'ms-btn', 'first focus');
      assert(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle !== 'none'), 'visible focus ring');
      await page.keyboard.press('Enter');
      await waitHeading('Connecting to Microsoft');
      assertEqual(await page.getByRole('status').textContent(), 'working…', 'status');
      assertEqual(await page.getByRole('button').count(), 0, 'buttons while connecting');

      await signIn('prompt', PROMPT);
      await waitHeading('Sign in with Microsoft');
      assertEqual(await page.locator('.dc-code code').textContent(), PROMPT.userCode, 'code');
      assert(!(await page.locator('.flow').textContent()).includes('To sign in'), "Microsoft's prompt text is not shown");
      await assertFits();
      await page.getByRole('button', { name: 'Copy' }).click();
      await page.getByRole('button', { name: 'Copied' }).waitFor();
      assertEqual(await page.evaluate(() => navigator.clipboard.readText()), PROMPT.userCode, 'clipboard');
      await page.getByRole('button', { name: 'Open the sign-in page' }).click();
      assertEqual(await page.evaluate(() => window.__signin.opened), [PROMPT.verificationUri], 'opened');

      await signIn('finish', { status: 'complete' });
      await waitHeading('Signing you in');
      await signIn('identityFails', 'xsts-child-account');
      await page.getByRole('alert').waitFor();
      assert(/child/i.test(await alertText()), `child account: ${await alertText()}`);
      assertEqual(await page.evaluate(() => window.__flowEvents), ['signed out'], 'signed out before the error');

      for (const [reason, text] of [['expired', 'The sign-in request timed out. Please try again.'], ['declined', 'Sign-in was cancelled in the browser.']]) {
        await page.getByRole('button', { name: 'Try again' }).click();
        await waitHeading('Connecting to Microsoft');
        await signIn('prompt', PROMPT);
        await waitHeading('Sign in with Microsoft');
        assertEqual(await page.getByRole('button', { name: 'Copy' }).count(), 1, 'copied is reset by a new flow');
        await signIn('finish', { status: reason });
        await page.getByRole('alert').filter({ hasText: text }).waitFor();
      }

      await page.getByRole('button', { name: 'Try again' }).click();
      await signIn('prompt', PROMPT);
      await page.getByRole('button', { name: 'Cancel' }).click();
      await waitHeading('Welcome to Tarnel');
      assertEqual(await page.getByRole('alert').count(), 0, 'no error after cancel');
      assertEqual(await page.getByRole('button', { name: 'Sign in with Microsoft' }).count(), 1, 'welcome button');

      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await signIn('prompt', PROMPT);
      await signIn('finish', { status: 'complete' });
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
        if (more === 'expand') {
          await page.getByRole('button', { name: /5 \(3 required\)/ }).click();
          await page.getByRole('list', { name: 'Mods in this loadout' }).waitFor();
          await assertFits();
          assertEqual(await invisibleTabStops(page), [], 'Tab stops without a visible focus');
        }
        if (more === 'retry') {
          await page.evaluate(() => { window.__confirmFails = false; });
          await page.getByRole('button', { name: 'Try again' }).click();
          await waitHeading('Northwind SMP');
        }
        assertEqual(problems, [], `errors (${scenario})`);
      }
    });
  }
} catch (error) {
  suite.fail('flow screens in chromium', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => undefined);
  await server?.close().catch(() => undefined);
  rmSync(profile, { recursive: true, force: true });
}
if (junitFile) suite.write(junitFile);
process.exit(suite.cases.some((c) => c.failure) ? 1 : 0);
