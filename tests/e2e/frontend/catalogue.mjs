// The catalogue of screens: every state of the launcher's screens in every skin, visited by this
// one photographer in Debian's chromium and written to screenshots/catalogue/<state>-<skin>.png.
// The states are shown by the built page's kit routes and by the development pages (dev-pages.sh),
// both served by static_server.mjs under the launcher's content policy. A family of states fails
// when one of its pages reports an error. (The pictures a suite checks, the kit page's, stay with
// that suite.)
// Usage: node catalogue.mjs <junit file>   (TARNEL_DEV_PAGES: the built pages)
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium } from './chromium.mjs';
import { PATIENCE_MS, Suite, assertEqual } from './junit.mjs';
import { serveBuilt } from './static_server.mjs';
import { answerPlay, answerSkins, directory, globeAtRest, skinPicture } from './page_fixtures.mjs';


const junitFile = process.argv[2];
const SHOTS = path.join(process.env.TARNEL_SCREENSHOTS ?? path.join(path.dirname(path.resolve(junitFile ?? 'x')), 'screenshots'), 'catalogue');
const SKINS = ['mac', 'win', 'gnome'];
const PROMPT = { userCode: 'KQ7B-93XM', verificationUri: 'https://www.microsoft.com/link', message: 'To sign in, enter the code KQ7B-93XM', expiresIn: 900 };

const heading = (page, name) => page.getByRole('heading', { name, exact: true }).waitFor();
const text = (page, words) => page.getByText(words, { exact: false }).first().waitFor();
const signIn = (page, step, ...args) => page.evaluate(([name, values]) => window.__signin[name](...values), [step, args]);
/** The sign-in screen from its welcome to "Connecting", then from there to the code on screen. */
const toConnecting = async (page) => {
  await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
  await heading(page, 'Connecting to Microsoft');
};
const connectingToCode = async (page) => {
  await signIn(page, 'prompt', PROMPT);
  await heading(page, 'Sign in with Microsoft');
};
const toCode = async (page) => {
  await toConnecting(page);
  await connectingToCode(page);
};
const signInFails = (reason, words) => async (page) => {
  await toCode(page);
  await signIn(page, 'finish', { status: reason });
  await page.getByRole('alert').filter({ hasText: words }).waitFor();
};
const browse = async (page) => {
  await page.locator('[data-kit-screen=browse]').waitFor();
  await page.locator('.browse-row').first().waitFor();
  await globeAtRest(page);
};

const VIEWS = '/dev/screens.html';
const LAUNCH = '/dev/harness/launch.html';
const FLOWS = '/dev/dev/preview/flows.html';
const views = (screen) => `${VIEWS}?screen=${screen}`;
const launch = (state) => `${LAUNCH}?state=${state}`;
const confirm = (scenario) => `${FLOWS}?screen=confirm&scenario=${scenario}`;
const AFTER = null;

/**
 * Each family's states: [name, address (the skin is added), show: brings the page to the state].
 * A state whose address is AFTER goes on from the state before it on the same page, without a
 * new page load.
 */
const FAMILIES = [
  ['the library, server and settings views and the add-mods dialog', [
    ['library', views('library'), (page) => page.locator('.lib-card').first().waitFor()],
    ['library-empty', views('empty'), (page) => page.locator('#root > *').waitFor()],
    ['server', views('server'), (page) => text(page, 'Sodium'), { fullPage: true }],
    ['server-uninstall', AFTER, async (page) => {
      await page.getByRole('button', { name: 'Uninstall' }).click();
      await page.locator('.sd-confirm').waitFor();
    }],
    ['addmods', views('addmods'), (page) => page.locator('.modsearch').waitFor()],
    ['addmods-loading', views('addmods'), async (page) => {
      await page.getByRole('textbox').fill('wait');
      await page.locator('.modsearch-skel').first().waitFor();
    }],
    ['addmods-results', views('addmods'), async (page) => {
      await page.getByRole('textbox').fill('sodium');
      await page.locator('.modsearch-row').first().waitFor();
    }],
    ['modlist', views('modlist'), (page) => page.locator('#root > *').waitFor()],
    ['settings', views('settings'), (page) => page.locator('.set-account .av-face').waitFor()],
  ]],
  ['the launching, playing and failure screens', [
    ...['launching-start', 'launching-resolve', 'launching-download-unknown', 'launching-download', 'launching-java',
      'launching-loader', 'launching-loader-waiting', 'launching-spawn', 'failure'].map((state) => [state, launch(state), (page) => page.locator('.flow').waitFor()]),
    ['playing-log', launch('playing'), async (page) => {
      await page.getByRole('button', { name: 'View logs' }).click();
      await page.locator('.log-line').first().waitFor();
    }],
    ['crashed', launch('playing'), async (page) => {
      await page.locator('.flow').waitFor();
      await page.evaluate(() => window.__launchHarness.exit(1));
      await page.getByRole('log').waitFor();
    }],
  ]],
  ['the sign-in screen', [
    ['signin-welcome', `${FLOWS}?screen=signin`, (page) => heading(page, 'Welcome to Tarnel')],
    ['signin-connecting', AFTER, toConnecting],
    ['signin-code', AFTER, connectingToCode],
    ['signin-verifying', AFTER, async (page) => {
      await signIn(page, 'finish', { status: 'complete' });
      await heading(page, 'Signing you in');
    }],
    ['signin-error-account', AFTER, async (page) => {
      await signIn(page, 'identityFails', 'xsts-child-account');
      await page.getByRole('alert').waitFor();
    }],
    ['signin-error-expired', `${FLOWS}?screen=signin`, signInFails('expired', 'The sign-in request timed out.')],
    ['signin-error-declined', `${FLOWS}?screen=signin`, signInFails('declined', 'Sign-in was cancelled in the browser.')],
    ['signin-error-browser', `${FLOWS}?screen=signin&bridge=none`, async (page) => {
      await page.getByRole('button', { name: 'Sign in with Microsoft' }).click();
      await page.getByRole('alert').waitFor();
    }],
  ]],
  ['the confirm screen', [
    ['confirm-vanilla', confirm('vanilla'), (page) => heading(page, 'Plain Survival')],
    ['confirm-current', confirm('current'), (page) => page.getByRole('button', { name: 'Install & Play' }).and(page.locator(':enabled')).waitFor()],
    ['confirm-checking', confirm('checking'), (page) => text(page, 'Checking 5 mods for Minecraft 1.21.1…')],
    ['confirm-blocked', confirm('blocked'), (page) => page.getByRole('alert').filter({ hasText: '2 incompatible mods' }).waitFor()],
    ['confirm-blocked-mods', AFTER, async (page) => {
      await page.getByRole('button', { name: /5 \(3 required\)/ }).click();
      await page.getByRole('list', { name: 'Mods in this loadout' }).waitFor();
    }],
    ['confirm-fixes', confirm('fixes'), (page) => text(page, '1 compatibility fix ready')],
    ['confirm-unchecked', confirm('unchecked'), (page) => text(page, 'Could not verify 1 mod')],
    ['confirm-loading', confirm('loading'), (page) => text(page, 'Resolving this loadout from')],
    ['confirm-error', confirm('error'), (page) => heading(page, 'Could not load this loadout')],
    ['confirm-nolink', confirm('nolink'), (page) => heading(page, 'Nothing to install')],
  ]],
  ['the browse view and the kit page', [
    ['browse', '/?kit=browse', browse],
    ['browse-panel', AFTER, async (page) => {
      await page.locator('.browse-row', { hasText: 'Harbor' }).click();
      await page.getByRole('button', { name: 'Install & Play' }).waitFor();
      await globeAtRest(page); // the camera has eased to the server
    }],
    ['kit-lower', '/?kit', async (page) => {
      await page.locator('[data-kit-skin]').waitFor();
      await page.locator('.content-scroll').evaluate((scroller) => { scroller.scrollTop = scroller.scrollHeight; });
    }],
  ]],
];

const suite = new Suite('catalogue');
const profile = mkdtempSync(path.join(tmpdir(), 'tarnel-catalogue-'));
let server;
let browser;
try {
  server = await serveBuilt({ devPages: process.env.TARNEL_DEV_PAGES, handle: answerPlay });
  const { base } = server;
  browser = await launchChromium(profile, { width: 1100, height: 820 });
  const first = browser.pages()[0] ?? (await browser.newPage());
  const skinPng = await skinPicture(first);
  await browser.addInitScript((given) => { window.__kitDirectory = given; }, directory(base));
  mkdirSync(SHOTS, { recursive: true });

  /** A page of its own for one family, with the errors it reports. */
  const familyPage = async () => {
    const page = await browser.newPage();
    page.setDefaultTimeout(PATIENCE_MS);
    await answerSkins(page, skinPng);
    const problems = [];
    page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
    page.on('console', (message) => {
      // A failed load is reported by the response handler, which knows its address.
      if (message.type() === 'error' && !message.text().startsWith('Failed to load resource')) problems.push(`console error: ${message.text()}`);
    });
    page.on('response', (response) => response.status() >= 400 && problems.push(`${response.status()} ${response.url()}`));
    return { page, problems };
  };

  /** The error of a state that was not reached, with what the page showed instead: its picture, text and errors. */
  const whatThePageShowed = async (page, state, error, problems) => {
    const picture = path.join(SHOTS, `FAILED-${state}.png`);
    const shown = await page.screenshot({ path: picture }).then(() => `picture: ${picture}`, (failed) => `no picture: ${failed.message}`);
    const words = await page.evaluate(() => document.body?.innerText ?? '').then((all) => all.slice(0, 600), (failed) => `(unreadable: ${failed.message})`);
    return new Error(`${state} (${page.url()}): ${error instanceof Error ? error.message : error}\n${shown}\nthe page's text: ${JSON.stringify(words)}\nits errors: ${JSON.stringify(problems)}`);
  };

  // The families side by side, each in its own page.
  await Promise.all(FAMILIES.map(([family, states]) => suite.run(`${family}: every state in every skin, photographed without page errors`, async () => {
    const { page, problems } = await familyPage();
    try {
      for (const skin of SKINS) {
        for (const [name, address, show, options] of states) {
          try {
            if (address !== AFTER) await page.goto(`${base}${address}&os=${skin}`, { waitUntil: 'load' });
            await show(page);
            await page.evaluate(() => document.fonts.ready.then(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))));
            await page.screenshot({ path: path.join(SHOTS, `${name}-${skin}.png`), fullPage: !!options?.fullPage });
          } catch (error) {
            throw await whatThePageShowed(page, `${name}-${skin}`, error, problems);
          }
        }
      }
      assertEqual(problems, [], 'page errors');
    } finally {
      await page.close();
    }
  }, 600000)));
} catch (error) {
  suite.fail('catalogue set-up', error instanceof Error ? error.stack : error);
} finally {
  await browser?.close().catch(() => {});
  await server?.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`catalogue: pictures in ${SHOTS}`);
process.exitCode = suite.write(junitFile) > 0 ? 1 : 0;
