// The server view's data: the loadout manifest (refetched on demand, aborted when left), the
// installed size, and the counts of a compatibility report and its results by mod.
import { useLoadoutManifest } from '../directory/useLoadoutManifest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';
import type { CompatibilityReport, CompatibilityResult } from '../instance/catalogue';
import type { CompatibilityState } from '../instance/catalogue/useCompatibility';
import { instanceSizeBytes } from '../instance/instanceOps';
import type { LibraryEntry } from '../instance/library';
import { modKey } from '../instance/modEntry';
import { isDesktopShell } from '../shell/bridge';
import { messageOf } from '../lib/failure';
import { useLoad } from '../lib/useLoad';

export type ManifestState =
  | { status: 'loading' }
  | { status: 'ready'; manifest: LoadoutManifest }
  | { status: 'error'; message: string };

const LOADING: ManifestState = { status: 'loading' };

/** What each section of the server view is given: the library entry and its manifest. */
export type SectionProps = { entry: LibraryEntry; manifestState: ManifestState };

/** A compatibility report's results by the mod key of the mod each one judges. */
export function resultsByKey(state: CompatibilityState): Map<string, CompatibilityResult> {
  const byKey = new Map<string, CompatibilityResult>();
  if (state.status === 'ready') for (const result of state.report.results) byKey.set(modKey(result.original), result);
  return byKey;
}

/** The manifest of a loadout as the server view shows it, fetched again when `retry` changes. */
export function useManifestState(ref: LoadoutRef, retry: number): ManifestState {
  const state = useLoadoutManifest(ref, retry);
  if (state.status === 'ready') return { status: 'ready', manifest: state.value };
  if (state.status === 'error') return { status: 'error', message: messageOf(state.failure, "Couldn't load this loadout.") };
  return LOADING;
}


/**
 * The instance's size in the shell; undefined until answered and when the query fails. After a
 * reinstall (`reload`) the previous figure stays until the new one arrives.
 */
export function useInstalledBytes(loadoutId: string, reload: number): number | undefined {
  const state = useLoad(isDesktopShell() ? loadoutId : null, () => instanceSizeBytes(loadoutId), reload);
  if (state.status === 'ready') return state.value;
  return state.status === 'loading' ? state.previous : undefined;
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
