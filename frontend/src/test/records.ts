// Builders of the records tests work with: each gives a complete, valid record, and a test
// names only the fields its check is about.
import type { DirectoryServer } from '../directory/directory';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { ModEntry } from '../instance/modEntry';
import type { LibraryEntry } from '../instance/library';

/** A Modrinth mod entry of a loadout, titled with its project id in capitals. */
export function modEntry(projectId: string, versionId = `${projectId}-1`, extra: Partial<ModEntry> = {}): ModEntry {
  return {
    provider: 'modrinth',
    projectId,
    slug: projectId,
    title: projectId.toUpperCase(),
    iconUrl: null,
    versionId,
    versionNumber: versionId,
    fileName: `${projectId}.jar`,
    downloadUrl: '',
    sha1: '',
    sha512: '',
    fileSizeBytes: 1,
    required: true,
    reason: '',
    ...extra,
  };
}

/** An installed Fabric loadout, never played. */
export function libraryEntry(extra: Partial<LibraryEntry> = {}): LibraryEntry {
  return {
    loadoutId: 'pack-a',
    tarnelOrigin: 'https://a.example.net',
    name: 'Alpha Realm',
    summary: null,
    loader: 'fabric',
    mcVersion: '1.21.1',
    lastPlayedAt: 0,
    ...extra,
  };
}

/** A directory server in Europe, named by its id, with nobody online. */
export function directoryServer(id: string, extra: Partial<DirectoryServer> = {}): DirectoryServer {
  return {
    id,
    name: id,
    vibe: '',
    online: 0,
    cap: 20,
    color: '#fff',
    joinPolicy: 'open',
    serverLocation: { region: 'eu' },
    communityLocation: { region: 'eu' },
    ...extra,
  };
}

/** A Fabric loadout manifest with no mods. */
export function manifest(extra: Partial<LoadoutManifest> = {}): LoadoutManifest {
  return {
    name: 'Pack',
    summary: null,
    mcVersion: '1.21.1',
    loader: 'fabric',
    loaderVersion: '0.16.5',
    mods: [],
    hash: '',
    ...extra,
  };
}
