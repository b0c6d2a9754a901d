// Fetching a server's loadout manifest: with the player's session token for that server when one
// is known, and one relink when the server refuses it.
import { isDesktopShell } from '../shell/bridge';
import { fetch as bridgeFetch, type Fetcher } from '../shell/http';
import type { LoadoutManifest } from './loadoutManifest';
import { manifestUrl } from './manifestUrl';
import { validateLoadoutManifest } from './packRules';
import type { LoadoutRef } from './playLinks';
import { cachedPseudoPack } from './pseudoLoadoutCache';
import { ensureSession, getSessionToken } from './serverLink';

function requestManifest(fetch: Fetcher, address: string, token: string | null, signal?: AbortSignal) {
  const headers: Record<string, string> = token === null ? {} : { Authorization: `Bearer ${token}` };
  return fetch(address, { headers, signal });
}

export async function fetchLoadoutManifest(
  ref: LoadoutRef,
  signal?: AbortSignal,
  fetch: Fetcher = bridgeFetch,
): Promise<LoadoutManifest> {
  const address = manifestUrl(ref);
  const pseudo = cachedPseudoPack(ref);
  if (pseudo) return pseudo;

  const inShell = isDesktopShell();
  const token = inShell ? await getSessionToken(ref.tarnelOrigin) : null;
  let response = await requestManifest(fetch, address, token, signal);
  if ((response.status === 401 || response.status === 403) && inShell) {
    // The link flow runs to its end even when the caller aborts meanwhile.
    const fresh = await ensureSession(ref.tarnelOrigin, { forceRelink: token !== null }, fetch);
    response = await requestManifest(fetch, address, fresh, signal);
  }
  if (response.status < 200 || response.status > 299) {
    throw new Error(`Loadout manifest responded ${response.status}.`);
  }
  return validateLoadoutManifest(await response.json());
}
