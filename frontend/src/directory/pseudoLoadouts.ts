// Vanilla pseudo-loadouts: a server with no launchable loadout of its own, but an explicit
// Minecraft version in the directory, is joined in plain Minecraft with a manifest made here.
import { packHash, parseVersion } from '../instance/modEntry';
import type { DirectoryServer } from './directory';
import type { LoadoutManifest } from './loadoutManifest';
import type { PlayTarget } from './playLinks';
import { formatServerAddress, parseServerAddress } from './serverAddress';

export const VANILLA = 'vanilla';
// Instance folders are named by the loadout id, which the back end allows up to this length.
const MAX_LOADOUT_ID_LENGTH = 128;

export function vanillaLoadoutId(server: Pick<DirectoryServer, 'id' | 'publicUrl'>): string {
  const source = (server.publicUrl || server.id).toLowerCase();
  const slug = source
    .replace(/^[a-z+.-]+:\/\//, '')
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+|-+$/g, '');
  const id = slug === '' ? VANILLA : `${VANILLA}-${slug}`;
  return id.slice(0, MAX_LOADOUT_ID_LENGTH).replace(/-+$/, '');
}

export function vanillaPack(server: DirectoryServer, target?: PlayTarget | null): LoadoutManifest | null {
  const chosen = target && target.mcVersion !== '' ? target.mcVersion : (server.mcVersion ?? '');
  const mcVersion = chosen.trim();
  if (mcVersion === '' || parseVersion(mcVersion) === null) return null;
  const address = parseServerAddress(server.mcAddress);
  const manifest: LoadoutManifest = {
    name: server.name,
    summary: server.vibe === '' ? null : server.vibe,
    mcVersion,
    loader: 'vanilla',
    loaderVersion: '',
    mods: [],
    hash: packHash({ type: VANILLA, loader: null, mcVersion, loaderVersion: '', mods: [] }),
  };
  if (address) manifest.serverAddress = formatServerAddress(address);
  return manifest;
}

export function vanillaPlayTarget(server: DirectoryServer, target?: PlayTarget | null): PlayTarget | null {
  const manifest = vanillaPack(server, target);
  if (!manifest) return null;
  return {
    loadoutId: vanillaLoadoutId(server),
    name: manifest.name,
    summary: manifest.summary,
    loader: manifest.loader,
    mcVersion: manifest.mcVersion,
    launchable: true,
    shared: true,
  };
}
