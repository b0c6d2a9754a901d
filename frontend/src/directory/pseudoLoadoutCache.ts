// Manifests of vanilla pseudo-loadouts built on the page, by manifest address, for this run.
import type { LoadoutManifest } from './loadoutManifest';
import { manifestUrl } from './manifestUrl';
import type { LoadoutRef } from './playLinks';

const cache = new Map<string, LoadoutManifest>();

export function cachePseudoPack(ref: LoadoutRef, manifest: LoadoutManifest): void {
  cache.set(manifestUrl(ref), manifest);
}

export function cachedPseudoPack(ref: LoadoutRef): LoadoutManifest | null {
  let address: string;
  try {
    address = manifestUrl(ref);
  } catch {
    return null;
  }
  return cache.get(address) ?? null;
}
