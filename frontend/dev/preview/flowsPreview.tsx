// The flow screens alone in the window frame, for the browser preview's walk-through and
// screenshots (the dev server and the tests' build of the development pages carry this page; the
// launcher's build does not).
//   ?screen=signin&os=mac             sign-in over a fake shell whose answers window.__signin gives
//   ?screen=signin&bridge=none        sign-in with no shell, as in a browser
//   ?screen=confirm&scenario=NAME     the confirm screen for one of SCENARIOS below
import { StrictMode, useState, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import type { LoadoutManifest } from '../../src/directory/loadoutManifest';
import type { ModEntry } from '../../src/instance/modEntry';
import { FakeModrinth } from '../../src/test/fakeCatalogue';
import { API_HOST, catalogue, type FakeFileOf } from '../../../tests/fakes/services/modrinthApi.mjs';
import { PixelLogo, frameClassName, windowSkin } from '../../src/ui';
import { ConfirmScreen } from '../../src/launch/ConfirmScreen';
import { SignInScreen } from '../../src/auth/SignInScreen';
import { installShell } from '../../src/test/fakeShell';
import { FakeSignIn } from '../../src/test/fakeSignIn';
import '../../src/styles.css';

declare global {
  interface Window {
    __signin?: FakeSignIn;
    __flowEvents?: string[];
    __confirmFails?: boolean;
  }
}

const params = new URLSearchParams(location.search);
const events: string[] = (window.__flowEvents = []);

const MiB = 1024 * 1024;
function previewMod(projectId: string, title: string, extra: Partial<ModEntry> = {}): ModEntry {
  return {
    provider: 'modrinth', projectId, slug: projectId, title, iconUrl: null, versionId: `${projectId}-1`, versionNumber: '1.0.0',
    fileName: `${projectId}.jar`, downloadUrl: `https://cdn.modrinth.com/${projectId}.jar`, sha1: 'c'.repeat(40), sha512: '', fileSizeBytes: 2 * MiB, required: true, reason: '', ...extra,
  };
}
const MODS = [
  previewMod('sodium', 'Sodium', { fileSizeBytes: 1.2 * MiB, reason: 'Smooth frame rates' }),
  previewMod('lithium', 'Lithium', { fileSizeBytes: 0.7 * MiB }),
  previewMod('iris', 'Iris Shaders', { fileSizeBytes: 2.6 * MiB, required: false, reason: 'Optional shaders for the spawn build' }),
  previewMod('voicechat', 'Simple Voice Chat', { fileSizeBytes: 1.9 * MiB, required: false }),
  previewMod('xaero', "Xaero's Minimap", { fileSizeBytes: 1.1 * MiB }),
];
const newer = (mod: ModEntry, versionNumber: string) => ({ ...mod, versionId: `${mod.projectId}-2`, versionNumber });
const MODDED: LoadoutManifest = {
  name: 'Northwind SMP', summary: 'A cosy survival server with a few quality-of-life mods', mcVersion: '1.21.1',
  loader: 'fabric', loaderVersion: '0.16.5', mods: MODS, hash: '',
};
const VANILLA: LoadoutManifest = { ...MODDED, name: 'Plain Survival', summary: null, loader: 'vanilla', loaderVersion: '', mods: [] };

/** Mod project id to the builds its catalogue offers (newest first), or "fail" for a catalogue that cannot be reached. */
type CatalogueTable = Record<string, readonly ModEntry[] | 'fail'>;
type Scenario = { manifest: LoadoutManifest | 'never' | 'fails-once'; table?: CatalogueTable; hold?: boolean; dependencies?: ModEntry[]; link?: boolean };
const SCENARIOS: Record<string, Scenario> = {
  vanilla: { manifest: VANILLA },
  current: { manifest: MODDED },
  checking: { manifest: MODDED, hold: true },
  blocked: { manifest: MODDED, table: { voicechat: [], xaero: [] } },
  fixes: { manifest: MODDED, table: { sodium: [newer(MODS[0]!, '0.6.0')], iris: [newer(MODS[2]!, '1.8.0'), MODS[2]!] }, dependencies: [previewMod('fabric-api', 'Fabric API')] },
  unchecked: { manifest: MODDED, table: { lithium: 'fail' } },
  loading: { manifest: 'never' },
  error: { manifest: 'fails-once' },
  nolink: { manifest: VANILLA, link: false },
};

const ORIGIN = 'https://play.northwind.example:8443';
const MANIFEST_URL = `${ORIGIN}/i/northwind/manifest.json`;

// A build's file as the catalogue lists it; the page has no digest to compute, so they are fixed.
const fixedFile: FakeFileOf = ({ url, fileName }) => ({ hashes: { sha1: 'c'.repeat(40), sha512: 'd'.repeat(128) }, url, filename: fileName, primary: true, size: MiB });

/**
 * Modrinth for the scenario: each mod offers the builds of its table (its own build when absent),
 * a changed build requires the scenario's dependencies, and `hold` keeps every answer back.
 */
function previewModrinth(scenario: Scenario): FakeModrinth {
  const table = scenario.table ?? {};
  const needs = (scenario.dependencies ?? []).map((mod) => ({ projectId: mod.projectId }));
  const offered = (mod: ModEntry) => {
    const builds = table[mod.projectId];
    return builds === undefined || builds === 'fail' ? [mod] : builds;
  };
  const projects = [...MODS, ...(scenario.dependencies ?? [])].map((mod) => ({
    id: mod.projectId,
    title: mod.title,
    versions: offered(mod).map((build) => ({ id: build.versionId, number: build.versionNumber, dependencies: build.versionId === mod.versionId ? [] : needs })),
  }));
  const unreachable = new Set(Object.keys(table).filter((projectId) => table[projectId] === 'fail'));
  const modrinth = new FakeModrinth(catalogue(projects, fixedFile), unreachable);
  if (scenario.hold) modrinth.hold();
  return modrinth;
}

/** The loadout's server and Modrinth, answering the page's fetch (the fetch bridge outside the shell). */
function serveScenario(scenario: Scenario) {
  const modrinth = previewModrinth(scenario);
  const pageFetch = window.fetch.bind(window);
  window.fetch = (input, init) => {
    if (String(input).startsWith(`https://${API_HOST}/`)) return modrinth.fetch(String(input), init);
    if (String(input) !== MANIFEST_URL) return pageFetch(input, init);
    if (scenario.manifest === 'never') return new Promise(() => undefined);
    if (scenario.manifest === 'fails-once') {
      // Fails until the walk-through clears the flag (before it presses "Try again").
      return Promise.resolve(window.__confirmFails !== false ? new Response(null, { status: 503 }) : Response.json(MODDED));
    }
    return Promise.resolve(Response.json(scenario.manifest));
  };
}

function ConfirmPreview({ name }: { name: string }) {
  const scenario = SCENARIOS[name] ?? SCENARIOS.vanilla!;
  // Served once, before the screen's first fetch.
  useState(() => serveScenario(scenario));
  const linked = scenario.link !== false;
  return (
    <ConfirmScreen
      loadoutId={linked ? 'northwind' : ''}
      tarnelOrigin={ORIGIN}
      onInstall={() => events.push('install')}
      onCancel={() => events.push('cancel')}
    />
  );
}

/** The sign-in's shell for the page, made once: the walk-through gives its answers through window.__signin. */
function installSignInShell() {
  const fake = new FakeSignIn();
  fake.shell.on('auth_sign_out', () => (events.push('signed out'), null));
  installShell(fake.shell);
  window.__signin = fake;
}
if (params.get('screen') !== 'confirm' && !params.has('bridge')) installSignInShell();

function SignInPreview() {
  const [signedIn, setSignedIn] = useState(false);
  if (signedIn) return <div data-testid="signed-in">Signed in</div>;
  return (
    <SignInScreen
      onSignIn={() => {
        events.push('signed in');
        setSignedIn(true);
      }}
    />
  );
}

function PreviewWindow({ children }: { children: ReactNode }) {
  return (
    <div className={frameClassName(windowSkin)} data-flow-skin={windowSkin}>
      <header className="tb">
        <div className="tb-title">
          <PixelLogo size={16} />
          <span className="tb-appname">Tarnel</span>
        </div>
      </header>
      {children}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <PreviewWindow>{params.get('screen') === 'confirm' ? <ConfirmPreview name={params.get('scenario') ?? 'vanilla'} /> : <SignInPreview />}</PreviewWindow>
  </StrictMode>,
);
