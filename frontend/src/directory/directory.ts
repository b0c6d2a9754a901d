// The Quorl directory: its records, the reader that makes a reply safe to show, and the pure
// filters, sorts and region names of the browse view.
import { isRecord, recordOf, stringOr } from '../lib/json';

export const REGIONS = [
  { key: 'na', label: 'North America' },
  { key: 'sa', label: 'South America' },
  { key: 'eu', label: 'Europe' },
  { key: 'uk', label: 'United Kingdom' },
  { key: 'africa', label: 'Africa' },
  { key: 'asia', label: 'Asia' },
  { key: 'oce', label: 'Oceania' },
  { key: 'other', label: 'Other' },
] as const;
export type RegionKey = (typeof REGIONS)[number]['key'];

export function regionLabel(key: string): string {
  return REGIONS.find((region) => region.key === key)?.label ?? 'Other';
}

export type ServerLocation = {
  region: RegionKey;
  locality?: string;
  countryCode?: string;
  subdivisionCode?: string;
};

export type DirectoryServer = {
  id: string;
  name: string;
  vibe: string;
  publicUrl?: string;
  mcAddress?: string;
  mcVersion?: string;
  online: number;
  cap: number;
  isOnline?: boolean;
  /** A CSS colour, or '' when the directory gave none that is only a colour. */
  color: string;
  joinPolicy: string;
  serverLocation: ServerLocation;
  communityLocation: ServerLocation;
  lat?: number;
  lon?: number;
  lastIngestNode?: string;
};

export type DirectoryNode = { code: string; locality: string; lat: number; lon: number };

export type DirectoryReply = { tarnels: DirectoryServer[]; nodes: DirectoryNode[] };

export type SizeChoice = 'any' | 'small' | 'medium' | 'big';
export type DirectoryFilters = { query: string; region: 'any' | RegionKey; size: SizeChoice };
export const DEFAULT_FILTERS: DirectoryFilters = { query: '', region: 'any', size: 'any' };

export const SIZE_CHOICES: ReadonlyArray<{ id: SizeChoice; label: string }> = [
  { id: 'any', label: 'Any size' },
  { id: 'small', label: 'Up to 16' },
  { id: 'medium', label: '17 to 40' },
  { id: 'big', label: 'Over 40' },
];

export type SortChoice = 'online' | 'biggest' | 'az';
export const SORT_CHOICES: ReadonlyArray<{ id: SortChoice; label: string }> = [
  { id: 'online', label: 'Most players online' },
  { id: 'biggest', label: 'Biggest capacity' },
  { id: 'az', label: 'A to Z' },
];

// --- Reading a reply -------------------------------------------------------------------------
// The directory is outside input: a reply without a server list is a failed load, an entry
// without an id is dropped, and every other field falls back to a value the views can show.

// A colour as CSS writes one and nothing else: a hex colour, a colour function of plain numbers
// (no nested function, so no `url(...)` or `var(...)`), or a colour name. Anything else is ''
// and the views fall back to the tile's own colours.
const HEX_COLOR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;
const FUNCTION_COLOR = /^(?:rgba?|hsla?|hwb|lab|lch|oklab|oklch)\([-+0-9.%\s,/a-z]*\)$/i;
const NAMED_COLOR = /^[a-z]{3,24}$/i;
const CSS_WIDE_KEYWORDS = new Set(['inherit', 'initial', 'unset', 'revert']);

function colour(value: unknown): string {
  if (typeof value !== 'string') return '';
  const candidate = value.trim();
  if (HEX_COLOR.test(candidate) || FUNCTION_COLOR.test(candidate)) return candidate;
  return NAMED_COLOR.test(candidate) && !CSS_WIDE_KEYWORDS.has(candidate.toLowerCase()) ? candidate : '';
}

function count(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? value : 0;
}

function degrees(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function withoutUndefined<T extends object>(record: T): T {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined)) as T;
}

function readLocation(value: unknown): ServerLocation {
  const record = recordOf(value);
  const region = REGIONS.find((candidate) => candidate.key === record.region)?.key ?? 'other';
  return withoutUndefined({
    region,
    locality: stringOr(record.locality, undefined),
    countryCode: stringOr(record.countryCode, undefined),
    subdivisionCode: stringOr(record.subdivisionCode, undefined),
  });
}

function readServer(value: unknown): DirectoryServer | null {
  if (!isRecord(value) || typeof value.id !== 'string' || value.id === '') return null;
  const lat = degrees(value.lat);
  const lon = degrees(value.lon);
  return withoutUndefined({
    id: value.id,
    name: stringOr(value.name, value.id),
    vibe: stringOr(value.vibe, ''),
    publicUrl: stringOr(value.publicUrl, undefined),
    mcAddress: stringOr(value.mcAddress, undefined),
    mcVersion: stringOr(value.mcVersion, undefined),
    online: count(value.online),
    cap: count(value.cap),
    isOnline: typeof value.isOnline === 'boolean' ? value.isOnline : undefined,
    color: colour(value.color),
    joinPolicy: stringOr(value.joinPolicy, ''),
    serverLocation: readLocation(value.serverLocation),
    communityLocation: readLocation(value.communityLocation),
    // A position needs both coordinates.
    lat: lat !== undefined && lon !== undefined ? lat : undefined,
    lon: lat !== undefined && lon !== undefined ? lon : undefined,
    lastIngestNode: stringOr(value.lastIngestNode, undefined),
  });
}

function readNode(value: unknown): DirectoryNode | null {
  if (!isRecord(value) || typeof value.code !== 'string' || value.code === '') return null;
  const lat = degrees(value.lat);
  const lon = degrees(value.lon);
  if (lat === undefined || lon === undefined) return null;
  return { code: value.code, locality: stringOr(value.locality, ''), lat, lon };
}

function present<T>(value: T | null): value is T {
  return value !== null;
}

/** The reply made safe to show; fails when it carries no server list. */
export function readDirectory(reply: unknown): DirectoryReply {
  if (!isRecord(reply) || !Array.isArray(reply.tarnels)) {
    throw new Error('Quorl directory reply has no server list');
  }
  const nodes = Array.isArray(reply.nodes) ? reply.nodes : [];
  return { tarnels: reply.tarnels.map(readServer).filter(present), nodes: nodes.map(readNode).filter(present) };
}

// --- Filters and sorts -----------------------------------------------------------------------

function matchesQuery(server: DirectoryServer, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (needle === '') return true;
  const haystack = [server.name, server.vibe, server.serverLocation.locality ?? ''].join(' ').toLowerCase();
  return haystack.includes(needle);
}

function matchesSize(cap: number, size: string): boolean {
  if (size === 'small') return cap <= 16;
  if (size === 'medium') return cap > 16 && cap <= 40;
  if (size === 'big') return cap > 40;
  return true;
}

export function filterServers(servers: readonly DirectoryServer[], filters: DirectoryFilters): DirectoryServer[] {
  return servers.filter(
    (server) =>
      matchesQuery(server, filters.query) &&
      (filters.region === 'any' || server.serverLocation.region === filters.region) &&
      matchesSize(server.cap, filters.size),
  );
}

function countsAsOnline(server: DirectoryServer): boolean {
  return server.isOnline !== false;
}

export function sortServers(servers: readonly DirectoryServer[], sort: string): DirectoryServer[] {
  const list = [...servers];
  if (sort === 'online') {
    return list.sort((a, b) => Number(countsAsOnline(b)) - Number(countsAsOnline(a)) || b.online - a.online);
  }
  if (sort === 'biggest') return list.sort((a, b) => b.cap - a.cap);
  if (sort === 'az') return list.sort((a, b) => a.name.localeCompare(b.name));
  return list;
}

export function regionsPresent(servers: readonly DirectoryServer[]): RegionKey[] {
  const held = new Set(servers.map((server) => server.serverLocation.region));
  return REGIONS.map((region) => region.key).filter((key) => held.has(key));
}
