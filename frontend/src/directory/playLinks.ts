// Play links: tarnel://play/<loadoutId>?host=<server address>, and bare tarnel: links that name
// only a loadout id.
import { isRecord } from '../lib/json';

export const PLAY_LINK_SCHEME = 'tarnel:';

/** One loadout of one server: the key of manifests, session tokens and the pseudo-loadout cache. */
export type LoadoutRef = { tarnelOrigin: string; loadoutId: string };

/** The reply of a server's play endpoint. */
export type PlayTarget = {
  loadoutId: string;
  name: string;
  summary: string | null;
  loader: string;
  mcVersion: string;
  launchable: boolean;
  shared: boolean;
};

function parseAbsoluteUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

function decodeComponent(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return '';
  }
}

export function webOriginOf(text: string): string | null {
  const url = parseAbsoluteUrl(text);
  if (!url || (url.protocol !== 'http:' && url.protocol !== 'https:')) return null;
  return url.origin;
}

export function parsePlayLink(text: string): LoadoutRef | null {
  const url = parseAbsoluteUrl(text);
  if (!url || url.protocol !== PLAY_LINK_SCHEME || url.host !== 'play') return null;
  const segment = url.pathname.split('/').find((piece) => piece !== '');
  if (segment === undefined) return null;
  const loadoutId = decodeComponent(segment);
  if (loadoutId === '') return null;
  const host = url.searchParams.get('host');
  if (!host) return null;
  const tarnelOrigin = webOriginOf(host);
  if (tarnelOrigin === null) return null;
  return { tarnelOrigin, loadoutId };
}

export function parseBareLink(text: string): string | null {
  const url = parseAbsoluteUrl(text);
  if (!url || url.protocol !== PLAY_LINK_SCHEME) return null;
  const items = [url.host, ...url.pathname.split('/')].filter((item) => item !== '');
  return items.at(-1) ?? null;
}

export function parsePlayTarget(value: unknown): PlayTarget | null {
  if (!isRecord(value)) return null;
  const { loadoutId, name, summary, loader, mcVersion, launchable, shared } = value;
  if (typeof loadoutId !== 'string' || loadoutId === '') return null;
  if (typeof name !== 'string' || typeof loader !== 'string' || typeof mcVersion !== 'string') return null;
  if (typeof launchable !== 'boolean' || typeof shared !== 'boolean') return null;
  return {
    loadoutId,
    name,
    summary: typeof summary === 'string' ? summary : null,
    loader,
    mcVersion,
    launchable,
    shared,
  };
}
