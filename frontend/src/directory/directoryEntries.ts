// Directory servers matched with library entries, and the play probe that asks a server what it
// would launch.
import { sameOrigin, type LibraryEntry } from '../instance/library';
import { fetch as bridgeFetch, type Fetcher } from '../shell/http';
import type { DirectoryServer } from './directory';
import { parsePlayTarget, type PlayTarget } from './playLinks';

export const PROBE_TIMEOUT_MS = 6000;

export function directoryServerFor(
  entry: Pick<LibraryEntry, 'tarnelOrigin'>,
  servers: readonly DirectoryServer[],
): DirectoryServer | null {
  return servers.find((server) => sameOrigin(server.publicUrl, entry.tarnelOrigin)) ?? null;
}

export function libraryEntryFor<T extends Pick<LibraryEntry, 'tarnelOrigin'>>(
  server: Pick<DirectoryServer, 'publicUrl'>,
  entries: readonly T[],
): T | null {
  return entries.find((entry) => sameOrigin(entry.tarnelOrigin, server.publicUrl)) ?? null;
}

export type PlayAvailability =
  | { status: 'play'; target: PlayTarget }
  | { status: 'web'; reason: 'unsupported' | 'unavailable' };

export function playAvailability(target: PlayTarget | null): PlayAvailability {
  if (target === null) return { status: 'web', reason: 'unavailable' };
  if (!target.launchable) return { status: 'web', reason: 'unsupported' };
  return { status: 'play', target };
}

/** What the server's play endpoint offers, or null for any problem; never fails. */
export async function probePlayTarget(
  publicUrl?: string | null,
  signal?: AbortSignal,
  fetch: Fetcher = bridgeFetch,
): Promise<PlayTarget | null> {
  if (!publicUrl) return null;
  let address: string;
  try {
    address = new URL('/api/play', publicUrl).toString();
  } catch {
    return null;
  }
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  const forwardAbort = () => controller.abort();
  if (signal?.aborted) controller.abort();
  else signal?.addEventListener('abort', forwardAbort, { once: true });
  try {
    const response = await fetch(address, { signal: controller.signal });
    if (response.status < 200 || response.status > 299) return null;
    return parsePlayTarget(await response.json());
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
    signal?.removeEventListener('abort', forwardAbort);
  }
}
