// The view hook over the compatibility engine: judges a pack again when the pack object, the
// policy or the overrides (compared by their JSON text) change, and drops the answer of a run that
// was overtaken. Callers keep the pack object stable between renders (memoise it).
import { useEffect, useMemo, useState } from 'react';
import type { ModEntry } from '../modEntry';
import { checkCompatibility, type CompatibilityReport, type VersionOverrides } from './compatibility';
import type { ProviderRegistry } from './providers';
import { pageProviders } from './registry';

export type CompatibilityPack = { loader: string; mcVersion: string; mods: readonly ModEntry[] };

export type CompatibilityState = { status: 'idle' } | { status: 'loading' } | { status: 'ready'; report: CompatibilityReport };

const IDLE: CompatibilityState = { status: 'idle' };
const LOADING: CompatibilityState = { status: 'loading' };

function overridesText(overrides: VersionOverrides | null | undefined): string {
  if (!overrides) return '{}';
  return JSON.stringify(overrides instanceof Map ? Object.fromEntries(overrides) : overrides);
}

function isJudged(pack: CompatibilityPack | null | undefined): pack is CompatibilityPack {
  return !!pack && pack.mods.length > 0 && pack.loader !== 'vanilla';
}

export function useCompatibility({
  pack,
  policy,
  overrides,
  providers = pageProviders,
}: {
  pack: CompatibilityPack | null | undefined;
  policy: string;
  overrides?: VersionOverrides | null;
  providers?: ProviderRegistry;
}): CompatibilityState {
  const overridesKey = overridesText(overrides);
  // The overrides as read back from their text: a new object with the same choices starts no new run.
  const stableOverrides = useMemo(() => JSON.parse(overridesKey) as Record<string, string | null>, [overridesKey]);
  const [finished, setFinished] = useState<{ run: unknown; state: CompatibilityState } | null>(null);
  const run = useMemo(() => ({ pack, policy, overrides: stableOverrides, providers }), [pack, policy, stableOverrides, providers]);

  useEffect(() => {
    if (!isJudged(run.pack)) return;
    const controller = new AbortController();
    const { loader, mcVersion, mods } = run.pack;
    checkCompatibility({ mods, loader, mcVersion, policy: run.policy, overrides: run.overrides }, run.providers, controller.signal).then(
      (report) => {
        if (!controller.signal.aborted) setFinished({ run, state: { status: 'ready', report } });
      },
      () => undefined, // a failed run stays "loading"
    );
    return () => controller.abort();
  }, [run]);

  if (!isJudged(pack)) return IDLE;
  if (finished && finished.run === run) return finished.state;
  return LOADING;
}
