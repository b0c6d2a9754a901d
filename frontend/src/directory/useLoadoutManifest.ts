// A loadout's manifest for a view: fetched when the origin, the id or `retry` changes, the
// request in flight aborted when the view leaves or asks again.
import { useLoad, type LoadState } from '../lib/useLoad';
import type { LoadoutManifest } from './loadoutManifest';
import { fetchLoadoutManifest } from './manifests';
import type { LoadoutRef } from './playLinks';

export type ManifestFetch = (ref: LoadoutRef, signal: AbortSignal) => Promise<LoadoutManifest>;

/** Nothing is fetched while the origin or the id is empty. */
export function useLoadoutManifest(ref: LoadoutRef, retry: number): LoadState<LoadoutManifest> {
  const { tarnelOrigin, loadoutId } = ref;
  const key = tarnelOrigin && loadoutId ? `${tarnelOrigin}\u0000${loadoutId}\u0000${retry}` : null;
  return useLoad(key, (signal) => fetchLoadoutManifest({ tarnelOrigin, loadoutId }, signal));
}
