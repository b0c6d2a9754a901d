// The library view's logic: search, the lower-case relative time, and the two background walks
// (installed sizes and update states) with the page-wide cache of manifest hashes.
import { useEffect, useMemo, useState } from 'react';
import { fetchLoadoutManifest } from '../directory/manifests';
import type { LoadoutRef } from '../directory/playLinks';
import { instanceSizeBytes, instanceUpdateState, type InstanceUpdateState } from '../instance/instanceOps';
import { isDesktopShell } from '../shell/bridge';
import type { LibraryEntry } from '../instance/library';
import { hostOf, timeAgo } from '../ui';
import type { ManifestFetch } from '../directory/useLoadoutManifest';

export function matchesLibrarySearch(entry: LibraryEntry, text: string): boolean {
  const wanted = text.trim().toLowerCase();
  if (wanted === '') return true;
  const haystack = [entry.name, entry.loader, entry.mcVersion, hostOf(entry.tarnelOrigin)].join(' ').toLowerCase();
  return haystack.includes(wanted);
}

/** "Played …" on the cards: the shared relative time with its two words in lower case. */
export function timeAgoLower(timestamp: number | null | undefined, now: number = Date.now()): string {
  const text = timeAgo(timestamp, now);
  return text === 'Never' || text === 'Just now' ? text.toLowerCase() : text;
}

/** Measures one entry after the other, recording each sum at once; a failure counts as 0. */
export async function loadInstalledSizes(
  loadoutIds: readonly string[],
  record: (loadoutId: string, bytes: number) => void,
  stopped: () => boolean,
  measure: (loadoutId: string) => Promise<number> = instanceSizeBytes,
): Promise<void> {
  for (const loadoutId of loadoutIds) {
    if (stopped()) return;
    let bytes = 0;
    try {
      bytes = await measure(loadoutId);
    } catch {
      bytes = 0;
    }
    if (stopped()) return;
    record(loadoutId, bytes);
  }
}

/** The current manifest hash of each loadout by origin + NUL + loadout id; null when the fetch failed. */
const manifestHashes = new Map<string, string | null>();

export function manifestHashKey(ref: LoadoutRef): string {
  return `${ref.tarnelOrigin}\u0000${ref.loadoutId}`;
}

export function resetManifestHashesForTests(): void {
  manifestHashes.clear();
}

export type UpdateCandidate = Pick<LibraryEntry, 'loadoutId' | 'tarnelOrigin' | 'installedHash'>;

/**
 * States from cached hashes at once, then one manifest fetch at a time for the loadouts not
 * cached yet. Each loadout's manifest is fetched at most once while the page lives.
 */
export async function checkLibraryUpdates(
  entries: readonly UpdateCandidate[],
  record: (loadoutId: string, state: InstanceUpdateState) => void,
  signal: AbortSignal,
  fetchManifest: ManifestFetch = fetchLoadoutManifest,
): Promise<void> {
  const installed = entries.filter((entry) => !!entry.installedHash);
  const missing: UpdateCandidate[] = [];
  for (const entry of installed) {
    const key = manifestHashKey(entry);
    if (manifestHashes.has(key)) record(entry.loadoutId, instanceUpdateState(entry.installedHash, manifestHashes.get(key)));
    else missing.push(entry);
  }
  for (const entry of missing) {
    if (signal.aborted) return;
    const key = manifestHashKey(entry);
    if (!manifestHashes.has(key)) {
      let hash: string | null = null;
      try {
        const manifest = await fetchManifest({ tarnelOrigin: entry.tarnelOrigin, loadoutId: entry.loadoutId }, signal);
        hash = manifest.hash || null;
      } catch {
        hash = null;
      }
      if (signal.aborted) return;
      manifestHashes.set(key, hash);
    }
    record(entry.loadoutId, instanceUpdateState(entry.installedHash, manifestHashes.get(key)));
  }
}

/** Installed sizes by loadout id, measured again whenever the set of ids changes (shell only). */
export function useInstalledSizes(library: readonly LibraryEntry[]): ReadonlyMap<string, number> {
  const [sizes, setSizes] = useState<ReadonlyMap<string, number>>(() => new Map());
  const idsKey = library.map((entry) => entry.loadoutId).join('\n');
  useEffect(() => {
    if (!isDesktopShell() || idsKey === '') return;
    let stopped = false;
    const record = (loadoutId: string, bytes: number) =>
      setSizes((previous) => new Map(previous).set(loadoutId, bytes));
    void loadInstalledSizes(idsKey.split('\n'), record, () => stopped);
    return () => {
      stopped = true;
    };
  }, [idsKey]);
  return sizes;
}

/** Update states by loadout id, computed again whenever an id or an installed hash changes. */
export function useLibraryUpdates(library: readonly LibraryEntry[]): ReadonlyMap<string, InstanceUpdateState> {
  const [states, setStates] = useState<ReadonlyMap<string, InstanceUpdateState>>(() => new Map());
  const pairsKey = JSON.stringify(library.map((entry) => [entry.loadoutId, entry.tarnelOrigin, entry.installedHash ?? '']));
  const candidates = useMemo(
    () =>
      (JSON.parse(pairsKey) as [string, string, string][]).map(
        ([loadoutId, tarnelOrigin, installedHash]): UpdateCandidate => ({ loadoutId, tarnelOrigin, installedHash }),
      ),
    [pairsKey],
  );
  useEffect(() => {
    const controller = new AbortController();
    const record = (loadoutId: string, state: InstanceUpdateState) =>
      setStates((previous) => new Map(previous).set(loadoutId, state));
    void checkLibraryUpdates(candidates, record, controller.signal);
    return () => controller.abort();
  }, [candidates]);
  return states;
}
