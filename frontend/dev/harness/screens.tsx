// A page that shows the library, server and settings views alone, with sample data and a
// fake shell, for the screens suite (tests/e2e/frontend/screens.mjs):
// ?screen=library|empty|server|addmods|modlist|settings&os=...
import { createRoot } from 'react-dom/client';
import { Sidebar } from '../../src/app/Sidebar';
import type { Updater } from '../../src/app/useUpdater';
import { profileStore } from '../../src/auth/profileStore';
import type { DirectoryServer } from '../../src/directory/directory';
import type { LoadoutManifest } from '../../src/directory/loadoutManifest';
import type { CompatibilityResult } from '../../src/instance/catalogue';
import { modKey, type ModEntry } from '../../src/instance/modEntry';
import type { LibraryEntry } from '../../src/instance/library';
import { frameClassName, windowSkin } from '../../src/ui';
import '../../src/styles.css';
import { AddModsDialog } from '../../src/library/AddModsDialog';
import { LibraryView } from '../../src/library/LibraryView';
import { ModList } from '../../src/library/ModList';
import { ServerView } from '../../src/library/ServerView';
import { SettingsView } from '../../src/app/SettingsView';
import { FakeShell, installShell } from '../../src/test/fakeShell';

const HOUR = 3600_000;
const sizes: Record<string, number> = { alpha: 812 * 1024 * 1024, beta: 0, gamma: 2.4 * 1024 * 1024 * 1024 };
const shell = installShell(
  new FakeShell()
    .on('instance_list', (args) => [{ path: 'x', sizeBytes: sizes[(args as { loadoutId?: string } | undefined)?.loadoutId ?? ''] ?? 0 }])
    .on('library_read', () => null)
    .on('settings_read', () => null)
    .on('library_write', () => null)
    .on('settings_write', () => null)
    .on('data_dir', () => '/home/player/.local/share/io.tarnel-mc.TarnelLauncher'),
);

const library: LibraryEntry[] = [
  { loadoutId: 'alpha', tarnelOrigin: 'https://alpha.example.net', name: 'Alpha Realm', summary: 'Survival with a light tech pack', loader: 'fabric', mcVersion: '1.21.1', lastPlayedAt: Date.now() - 2 * HOUR, installedHash: 'old' },
  { loadoutId: 'beta', tarnelOrigin: 'https://beta.example.net', name: 'Beta Vault', summary: null, loader: 'vanilla', mcVersion: '1.20.4', lastPlayedAt: Date.now() - 3 * 24 * HOUR },
  { loadoutId: 'gamma', tarnelOrigin: 'https://gamma.example.net', name: 'Gamma Forge Works', summary: null, loader: 'neoforge', mcVersion: '1.21.1', lastPlayedAt: Date.now() - 20 * 24 * HOUR },
];
const servers: DirectoryServer[] = [
  { id: 'alpha', name: 'Alpha Realm', vibe: '', publicUrl: 'https://alpha.example.net', online: 23, cap: 60, isOnline: true, color: '#5bd98c', joinPolicy: 'open', serverLocation: { region: 'eu' }, communityLocation: { region: 'eu' }, lastIngestNode: 'fra' },
];
const mod = (id: string, title: string, required: boolean, reason = ''): ModEntry => ({
  provider: 'modrinth', projectId: id, slug: id, title, iconUrl: null, versionId: `${id}-1`, versionNumber: '1.0.0', fileName: `${id}.jar`,
  downloadUrl: `https://cdn.modrinth.com/${id}.jar`, sha1: 'c'.repeat(40), sha512: '', fileSizeBytes: 900_000, required, reason,
});
const manifest: LoadoutManifest = {
  name: 'Alpha Realm', summary: null, mcVersion: '1.21.1', loader: 'fabric', loaderVersion: '0.16.5', hash: 'new', serverAddress: 'play.alpha.example.net:25565',
  mods: [mod('fabric-api', 'Fabric API', true, 'Needed by every other mod'), mod('sodium', 'Sodium', false, 'Faster rendering'), mod('voice', 'Simple Voice Chat', false)],
};
// Modrinth's search, as its API answers it.
const hits = ['Sodium', 'Iris Shaders', 'Xaero Minimap'].map((title, index) => ({
  project_id: `p${index}`, slug: `p${index}`, title, description: `${title} for your client`, categories: ['fabric', 'optimization'], author: 'maker', downloads: 1_250_000 / (index + 1),
}));

// The mod list in its three states: while the check runs, checked, and catalogues that could not be asked.
const listed = [
  mod('fabric-api', 'Fabric API', true, 'Needed by every other mod'),
  { ...mod('sodium', 'Sodium', false, 'Faster rendering'), fileSizeBytes: 1_468_006 },
  { ...mod('voice', 'Simple Voice Chat with a rather long name that does not fit', false), fileSizeBytes: 48_300_000 },
];
const resultOf = (entry: ModEntry, patch: Partial<CompatibilityResult>): CompatibilityResult => ({
  original: entry, selected: entry, versions: [], status: 'current', detail: null, ...patch,
});
const newer = { ...listed[1]!, versionId: 'sodium-2', versionNumber: '2.0.0' };
const checked = new Map([
  [modKey(listed[0]!), resultOf(listed[0]!, { versions: [{ entry: listed[0]!, versionType: 'release' }] as CompatibilityResult['versions'] })],
  [modKey(listed[1]!), resultOf(listed[1]!, { selected: newer, status: 'updated', versions: [{ entry: newer, versionType: 'release' }] as CompatibilityResult['versions'] })],
  [modKey(listed[2]!), resultOf(listed[2]!, { selected: null, status: 'incompatible', detail: 'No build for Minecraft 1.21.1' })],
]);
const unchecked = new Map(listed.map((entry) => [modKey(entry), resultOf(entry, { status: 'unchecked', detail: "Could not check this mod's catalog." })]));

const updater: Updater = { state: { kind: 'uptodate' }, version: '0.81.0', supported: true, check: () => undefined, install: () => undefined, restart: () => undefined };

const screen = new URLSearchParams(location.search).get('screen') ?? 'library';
// The server view's manifest comes from Alpha Realm's server, through the shell's fetch bridge.
const MANIFEST_URL = 'https://alpha.example.net/i/alpha/manifest.json';
// The dialog's searches go to Modrinth, through the same bridge; the query "wait" keeps the dialog loading.
function answerServers(url: string): Response | Promise<Response> {
  if (url === MANIFEST_URL) return Response.json(manifest);
  const address = new URL(url);
  if (address.origin !== 'https://api.modrinth.com' || address.pathname !== '/v2/search') return new Response(null, { status: 404 });
  if (address.searchParams.get('query') === 'wait') return new Promise<never>(() => undefined);
  return Response.json({ hits, offset: 0, limit: 20, total_hits: hits.length });
}
if (screen === 'server' || screen === 'addmods') shell.serveHttp(answerServers);
const nothing = () => undefined;
if (screen === 'settings') profileStore.publish({ uuid: '069a79f444e94726a5befca90e38aaf5', username: 'Notch' });
function ModListStates() {
  const states: [string, ReadonlyMap<string, CompatibilityResult> | undefined][] = [['checking', undefined], ['checked', checked], ['unchecked', unchecked]];
  return (
    <div className="content-scroll" style={{ padding: 24, width: 760 }}>
      {states.map(([name, results]) => (
        <section key={name} data-state={name} style={{ marginBottom: 18 }}>
          <h3>{name}</h3>
          <ModList mods={listed} disabledKeys={new Set(['voice'])} onToggle={nothing} compatibility={results} onVersionChange={nothing} />
        </section>
      ))}
    </div>
  );
}
function Screen() {
  if (screen === 'modlist') return <ModListStates />;
  if (screen === 'settings') {
    return (
      <div className="lw-body">
        <Sidebar active="settings" onNavigate={nothing} />
        <SettingsView updater={updater} onSignOut={nothing} />
      </div>
    );
  }
  if (screen === 'library') return <LibraryView tarnels={servers} nodes={[]} library={library} onPlay={nothing} onOpenServer={nothing} onBrowse={nothing} />;
  if (screen === 'empty') return <LibraryView tarnels={servers} nodes={[]} library={[]} onPlay={nothing} onOpenServer={nothing} onBrowse={nothing} />;
  const view = <ServerView entry={library[0]!} servers={servers} nodes={[{ code: 'fra', locality: 'Frankfurt', lat: 0, lon: 0 }]} onBack={nothing} onPlay={nothing} onUninstalled={nothing} />;
  if (screen === 'server') return view;
  return (
    <>
      {view}
      <AddModsDialog serverName="Alpha Realm" loader="fabric" mcVersion="1.21.1" addedKeys={new Set(['p0'])} onAdd={nothing} onClose={nothing} />
    </>
  );
}

createRoot(document.getElementById('root')!).render(
  <div className={frameClassName(windowSkin)} style={{ height: '100vh', display: 'flex' }}>
    <Screen />
  </div>,
);
