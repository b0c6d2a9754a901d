// The server view's data: the loadout manifest (refetched on demand, aborted when left), the
// installed size, and the counts of a compatibility report and its results by mod.
import { useEffect, useState } from 'react';
import { fetchLoadoutManifest } from '../directory/manifests';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';
import type { CompatibilityReport, CompatibilityResult } from '../instance/catalogue';
import type { CompatibilityState } from '../instance/catalogue/useCompatibility';
import { instanceSizeBytes } from '../instance/instanceOps';
import type { LibraryEntry } from '../instance/library';
import { modKey } from '../instance/modEntry';
import { isDesktopShell } from '../shell/bridge';
import { messageOf } from '../lib/failure';

export type ManifestState =
  | { status: 'loading' }
  | { status: 'ready'; manifest: LoadoutManifest }
  | { status: 'error'; message: string };

export type ManifestFetch = (ref: LoadoutRef, signal?: AbortSignal) => Promise<LoadoutManifest>;

const LOADING: ManifestState = { status: 'loading' };

/** What each section of the server view is given: the library entry and its manifest. */
export type SectionProps = { entry: LibraryEntry; manifestState: ManifestState };

/** A compatibility report's results by the mod key of the mod each one judges. */
export function resultsByKey(state: CompatibilityState): Map<string, CompatibilityResult> {
  const byKey = new Map<string, CompatibilityResult>();
  if (state.status === 'ready') for (const result of state.report.results) byKey.set(modKey(result.original), result);
  return byKey;
}

/** The manifest of a loadout, fetched again when the origin, the id or `retry` changes. */
export function useLoadoutManifest(ref: LoadoutRef, retry: number, fetchManifest: ManifestFetch = fetchLoadoutManifest) {
  const { tarnelOrigin, loadoutId } = ref;
  const [answer, setAnswer] = useState<{ for: string; state: ManifestState } | null>(null);
  const request = `${tarnelOrigin}\u0000${loadoutId}\u0000${retry}`;
  useEffect(() => {
    const controller = new AbortController();
    fetchManifest({ tarnelOrigin, loadoutId }, controller.signal).then(
      (manifest) => {
        if (!controller.signal.aborted) setAnswer({ for: request, state: { status: 'ready', manifest } });
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) {
          setAnswer({ for: request, state: { status: 'error', message: messageOf(failure, "Couldn't load this loadout.") } });
        }
      },
    );
    return () => controller.abort();
  }, [tarnelOrigin, loadoutId, request, fetchManifest]);
  return answer?.for === request ? answer.state : LOADING;
}

export type SizeQuery = (loadoutId: string) => Promise<number>;

/** The instance's size in the shell; undefined until answered (a failed query stays undefined). */
export function useInstalledBytes(loadoutId: string, reload: number, measure: SizeQuery = instanceSizeBytes) {
  const [answer, setAnswer] = useState<{ for: string; bytes: number } | null>(null);
  const request = `${loadoutId}\u0000${reload}`;
  useEffect(() => {
    if (!isDesktopShell()) return;
    let current = true;
    measure(loadoutId).then(
      (bytes) => {
        if (current) setAnswer({ for: request, bytes });
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [loadoutId, request, measure]);
  // After a reinstall the previous figure stays until the new one arrives.
  return answer && answer.for.startsWith(`${loadoutId}\u0000`) ? answer.bytes : undefined;
}

export type ReportCounts = { repaired: number; updated: number; blockers: number; dependencies: number };

export function reportCounts(report: CompatibilityReport): ReportCounts {
  return {
    repaired: report.results.filter((result) => result.status === 'repaired').length,
    updated: report.results.filter((result) => result.status === 'updated').length,
    blockers: report.blockers.length,
    dependencies: report.dependencies.length,
  };
}
