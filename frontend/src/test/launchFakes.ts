// Stand-ins for the launch's unit tests: the fixture documents, a fetcher over a table of
// documents, and simple forms of the manifest rules the directory module owns.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import type { LoadoutManifest, ServerAddress } from '../directory/loadoutManifest';
import type { ManifestTools } from '../launch/adapters';
import type { PipelineFetcher } from '../launch/fetcher';
import { manifest } from './records';

export function loadFixture(name: string): unknown {
  return JSON.parse(readFileSync(path.resolve(__dirname, '../../../tests/fixtures', name), 'utf8'));
}

export const VERSION_URLS = {
  '1.20.1': 'https://piston-meta.mojang.com/v1/packages/b5d5b6f1/1.20.1.json',
  '1.7.10': 'https://piston-meta.mojang.com/v1/packages/dd4e7a4d/1.7.10.json',
} as const;

export function versionManifest(): Record<string, unknown> {
  return {
    'https://piston-meta.mojang.com/mc/game/version_manifest_v2.json': {
      latest: { release: '1.20.1' },
      versions: Object.entries(VERSION_URLS).map(([id, url]) => ({ id, type: 'release', url })),
    },
  };
}

export type FakeFetcher = PipelineFetcher & { requests: string[] };

/** Answers GETs from `documents` (JSON) and `texts`, HEADs from `lengths`; anything else is a 404. */
export function fakeFetcher(
  documents: Record<string, unknown>,
  texts: Record<string, string> = {},
  lengths: Record<string, number | null> = {},
): FakeFetcher {
  const requests: string[] = [];
  return {
    requests,
    async getJson(url) {
      requests.push(url);
      if (!(url in documents)) throw new Error(`GET ${url} responded 404`);
      return structuredClone(documents[url]);
    },
    async getText(url) {
      requests.push(url);
      if (!(url in texts)) throw new Error(`GET ${url} responded 404`);
      return texts[url]!;
    },
    async getContentLength(url) {
      requests.push(`HEAD ${url}`);
      return lengths[url] ?? null;
    },
  };
}

/** A plain Minecraft 1.20.1 loadout, the launch tests' usual pack. */
export function manifestOf(fields: Partial<LoadoutManifest>): LoadoutManifest {
  return manifest({ name: 'Test pack', mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '', ...fields });
}

function parseServerAddress(value: unknown): ServerAddress | null {
  if (typeof value !== 'string') return null;
  const [host = '', port] = value.trim().split(':');
  if (host === '') return null;
  return { host, port: port === undefined ? 25565 : Number(port) };
}

/** The manifest rules as the launch uses them, in simple forms: every pack passes. */
export function planTools(): ManifestTools {
  return {
    manifestUrl: ({ tarnelOrigin, loadoutId }) =>
      new URL(`/i/${encodeURIComponent(loadoutId)}/manifest.json`, tarnelOrigin).href,
    validatePack: () => ({ ok: true, errors: [] }),
    parseServerAddress,
    formatServerAddress: ({ host, port }) => (port === 25565 ? host : `${host}:${port}`),
    cachedPseudoPack: () => null,
  };
}
