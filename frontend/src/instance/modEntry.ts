// Mod entries (one mod file of a loadout or an add-on the player chose), the mod key, release
// version numbers and the pack hash.
import { finiteNumberOr, isRecord, stringOr } from '../lib/json';

/** The game's mod loaders, and vanilla (none). */
export const LOADERS = ['vanilla', 'fabric', 'quilt', 'neoforge', 'forge'] as const;
export type Loader = (typeof LOADERS)[number];
export const MOD_LOADERS = ['fabric', 'quilt', 'neoforge', 'forge'] as const satisfies readonly Loader[];

export const PROVIDER_IDS = ['modrinth', 'curseforge'] as const;
export type ProviderId = (typeof PROVIDER_IDS)[number];
export const DEFAULT_PROVIDER: ProviderId = 'modrinth';

export type ModEntry = {
  provider: ProviderId;
  projectId: string;
  slug: string;
  title: string;
  iconUrl: string | null;
  versionId: string;
  versionNumber: string;
  fileName: string;
  downloadUrl: string;
  sha1: string;
  sha512: string;
  fileSizeBytes: number;
  required: boolean;
  reason: string;
};

export function normalizeProvider(value: unknown): ProviderId {
  return PROVIDER_IDS.find((id) => id === value) ?? DEFAULT_PROVIDER;
}

const RELEASE_VERSION = /^[0-9]+(?:\.[0-9]+){0,3}$/;

export function parseVersion(text: string): number[] | null {
  if (typeof text !== 'string') return null;
  const trimmed = text.trim();
  if (!RELEASE_VERSION.test(trimmed)) return null;
  return trimmed.split('.').map((group) => Number.parseInt(group, 10));
}

export function compareVersions(a: string, b: string): 1 | 0 | -1 | null {
  const left = parseVersion(a);
  const right = parseVersion(b);
  if (!left || !right) return null;
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x > y ? 1 : -1;
  }
  return 0;
}

export function readModEntry(value: unknown): ModEntry | null {
  if (!isRecord(value)) return null;
  const record = value;
  const textMember = (key: string) => stringOr(record[key], '');
  const slug = textMember('slug');
  const versionId = textMember('versionId');
  if (slug === '' || versionId === '') return null;
  const title = textMember('title');
  const { iconUrl, fileSizeBytes } = record;
  return {
    provider: normalizeProvider(record.provider),
    projectId: textMember('projectId'),
    slug,
    title: title !== '' ? title : slug,
    iconUrl: stringOr(iconUrl, null),
    versionId,
    versionNumber: textMember('versionNumber'),
    fileName: textMember('fileName'),
    downloadUrl: textMember('downloadUrl'),
    sha1: textMember('sha1'),
    sha512: textMember('sha512'),
    fileSizeBytes: finiteNumberOr(fileSizeBytes, 0),
    required: record.required === true,
    reason: textMember('reason'),
  };
}

export function parseModEntries(value: unknown): ModEntry[] {
  let parsed = value;
  if (typeof value === 'string') {
    try {
      parsed = JSON.parse(value);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(parsed)) return [];
  const entries: ModEntry[] = [];
  for (const element of parsed) {
    const entry = readModEntry(element);
    if (entry) entries.push(entry);
  }
  return entries;
}

// The members of the catalogue records (owned by the catalogue clients) that an entry is built from.
export type ModEntryProject = {
  provider: ProviderId;
  projectId: string;
  slug: string;
  title: string;
  iconUrl: string | null;
};
export type ModEntryVersion = { versionId: string; versionNumber: string };
export type ModEntryFile = {
  filename: string;
  url: string;
  hashSha1: string;
  hashSha512: string;
  sizeBytes: number;
};

export function buildModEntry(input: {
  project: ModEntryProject;
  version?: ModEntryVersion | null;
  file?: ModEntryFile | null;
  required: boolean;
  reason?: string | null;
}): ModEntry {
  const { project, version, file } = input;
  const chosen = version && file ? version : null;
  return {
    provider: project.provider,
    projectId: project.projectId,
    slug: project.slug,
    title: project.title,
    iconUrl: project.iconUrl,
    versionId: chosen?.versionId ?? '',
    versionNumber: chosen?.versionNumber ?? '',
    fileName: file?.filename ?? '',
    downloadUrl: file?.url ?? '',
    sha1: file?.hashSha1 ?? '',
    sha512: file?.hashSha512 ?? '',
    fileSizeBytes: file?.sizeBytes ?? 0,
    required: input.required,
    reason: input.reason ?? '',
  };
}

/** Identifies a mod across its versions: the key of disabled mods, overrides and results. */
export function modKey(entry: Pick<ModEntry, 'provider' | 'projectId' | 'slug' | 'fileName'>): string {
  const id = entry.projectId || entry.slug || entry.fileName;
  return entry.provider === 'modrinth' ? id : `${entry.provider}:${id}`;
}

/** The published 53-bit cyrb53 string hash over UTF-16 code units. */
export function cyrb53(text: string, seed = 0): number {
  let a = 0xdeadbeef ^ seed;
  let b = 0x41c6ce57 ^ seed;
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i);
    a = Math.imul(a ^ unit, 2654435761);
    b = Math.imul(b ^ unit, 1597334677);
  }
  a = Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909);
  b = Math.imul(b ^ (b >>> 16), 2246822507) ^ Math.imul(a ^ (a >>> 13), 3266489909);
  return 4294967296 * (0x1fffff & b) + (a >>> 0);
}

export type PackDescription = {
  type: string;
  loader?: string | null;
  mcVersion: string;
  loaderVersion: string;
  mods: ReadonlyArray<Pick<ModEntry, 'slug' | 'versionId' | 'sha512'>>;
};

export function packHash(pack: PackDescription): string {
  const mods = [...pack.mods]
    .sort((x, y) => x.slug.localeCompare(y.slug))
    .map((mod) => `${mod.slug.toLowerCase()}@${mod.versionId}:${mod.sha512}`)
    .join(',');
  const text = [pack.type, pack.loader ?? '', pack.mcVersion, pack.loaderVersion, mods].join('|');
  return cyrb53(text, 0).toString(36);
}
