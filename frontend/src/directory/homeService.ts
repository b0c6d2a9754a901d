// The maker's home service: one web origin fixed at build time, serving the Quorl directory,
// skin images, server pages, the terms and privacy pages and the sign-in broker.
import { HOME_ORIGIN, homeUrl, PREVIEW_HOME_PREFIX } from '../auth/config';
import { isDesktopShell } from '../shell/bridge';
import { fetch as bridgeFetch, type Fetcher } from '../shell/http';

export function skinUrl(player: string): string {
  return homeUrl(`/api/skin/${encodeURIComponent(player)}`);
}

export function serverPageUrl(id: string): string {
  return homeUrl(`/b/${id}`);
}

const LOOPBACK_HOSTS: ReadonlySet<string> = new Set(['localhost', '127.0.0.1', '::1', '[::1]']);

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

export function isLoopbackAddress(text: string): boolean {
  const url = parseUrl(text);
  return url !== null && LOOPBACK_HOSTS.has(url.hostname.toLowerCase());
}

/**
 * Whether the launcher may send the player's Microsoft token to `issuer`, the broker that the
 * server at `serverOrigin` names: the home service, or a loopback broker of a server that is
 * itself on loopback (local development). A remote server never gets to name a local process.
 */
export function isTrustedBroker(issuer: string, serverOrigin: string): boolean {
  const url = parseUrl(issuer);
  if (url === null) return false;
  if (url.origin === HOME_ORIGIN) return true;
  return isLoopbackAddress(issuer) && isLoopbackAddress(serverOrigin);
}

/** The directory reply as sent; `readDirectory` makes it safe to show. */
export async function fetchDirectory(signal?: AbortSignal, fetch: Fetcher = bridgeFetch): Promise<unknown> {
  const address = isDesktopShell() ? homeUrl('/api/directory') : `${PREVIEW_HOME_PREFIX}/api/directory`;
  const response = await fetch(address, { signal });
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Quorl directory responded ${response.status}`);
  }
  return response.json();
}
