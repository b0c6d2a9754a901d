// A page that shows the library and server views alone, with sample data and a stand-in bridge,
// for the screenshot script (tests/e2e/frontend/screens.mjs): ?screen=library|server|addmods&os=...
import { createRoot } from 'react-dom/client';
import type { DirectoryServer } from '../../directory/directory';
import type { LoadoutManifest } from '../../directory/loadoutManifest';
import type { CatalogueProject, ModProvider } from '../../instance/catalogue';
import type { ModEntry } from '../../instance/modEntry';
import type { LibraryEntry } from '../../shell/library';
import { frameClassName, windowSkin } from '../../ui';
import '../../styles.css';
import { AddModsDialog } from '../AddModsDialog';
import { LibraryView } from '../LibraryView';
import { ServerView } from '../ServerView';

const HOUR = 3600_000;
const sizes: Record<string, number> = { alpha: 812 * 1024 * 1024, beta: 0, gamma: 2.4 * 1024 * 1024 * 1024 };
window.__TARNEL__ = {
  invoke: async (cmd: string, args?: unknown) => {
    const id = (args as { loadoutId?: string } | undefined)?.loadoutId ?? '';
    if (cmd === 'instance_list') return [{ path: 'x', sizeBytes: sizes[id] ?? 0 }];
    if (cmd === 'library_read' || cmd === 'settings_read') return null;
    throw `Command ${cmd} not found`;
  },
  listen: async () => () => undefined,
};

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
  downloadUrl: `https://cdn.modrinth.com/${id}.jar`, sha1: '', sha512: '', fileSizeBytes: 900_000, required, reason,
});
const manifest: LoadoutManifest = {
  name: 'Alpha Realm', summary: null, mcVersion: '1.21.1', loader: 'fabric', loaderVersion: '0.16.5', hash: 'new', serverAddress: 'play.alpha.example.net:25565',
  mods: [mod('fabric-api', 'Fabric API', true, 'Needed by every other mod'), mod('sodium', 'Sodium', false, 'Faster rendering'), mod('voice', 'Simple Voice Chat', false)],
};
const hits = ['Sodium', 'Iris Shaders', 'Xaero Minimap'].map(
  (title, index) =>
    ({ provider: 'modrinth', projectId: `p${index}`, slug: `p${index}`, title, description: `${title} for your client`, categories: ['fabric', 'optimization'], iconUrl: null, author: 'maker', downloads: 1_250_000 / (index + 1) }) as CatalogueProject,
);
const provider = { id: 'modrinth', label: 'Modrinth', search: async () => hits, resolveForInstall: async () => null } as unknown as ModProvider;

const screen = new URLSearchParams(location.search).get('screen') ?? 'library';
const nothing = () => undefined;
function Screen() {
  if (screen === 'library') return <LibraryView tarnels={servers} nodes={[]} library={library} onPlay={nothing} onOpenServer={nothing} onBrowse={nothing} />;
  if (screen === 'empty') return <LibraryView tarnels={servers} nodes={[]} library={[]} onPlay={nothing} onOpenServer={nothing} onBrowse={nothing} />;
  const view = <ServerView entry={library[0]!} servers={servers} nodes={[{ code: 'fra', locality: 'Frankfurt', lat: 0, lon: 0 }]} onBack={nothing} onPlay={nothing} onUninstalled={nothing} fetchManifest={async () => manifest} />;
  if (screen === 'server') return view;
  return (
    <>
      {view}
      <AddModsDialog serverName="Alpha Realm" loader="fabric" mcVersion="1.21.1" addedKeys={new Set(['p0'])} onAdd={nothing} onClose={nothing} providers={() => [provider]} />
    </>
  );
}

createRoot(document.getElementById('root')!).render(
  <div className={frameClassName(windowSkin)} style={{ height: '100vh', display: 'flex' }}>
    <Screen />
  </div>,
);
