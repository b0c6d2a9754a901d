// The view hook over the compatibility engine: judges a pack again when the pack object, the
// policy or the overrides (compared by their JSON text) change, and drops the answer of a run that
// was overtaken. Callers keep the pack object stable between renders (memoise it).
import { useMemo } from 'react';
import { useLoad } from '../../lib/useLoad';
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
  const run = useMemo(() => ({ pack, policy, overrides: stableOverrides, providers }), [pack, policy, stableOverrides, providers]);
  const judged = isJudged(run.pack) ? run.pack : null;
  const check = useLoad(judged ? run : null, (signal) => {
    const { loader, mcVersion, mods } = judged!;
    // A failed run stays "loading": its answer never comes, and nothing renders again for it.
    return checkCompatibility({ mods, loader, mcVersion, policy: run.policy, overrides: run.overrides }, run.providers, signal).catch(
      () => new Promise<CompatibilityReport>(() => undefined),
    );
  });
  // One state object per answer, so that callers may depend on it.
  const ready = useMemo<CompatibilityState | null>(
    () => (check.status === 'ready' ? { status: 'ready', report: check.value } : null),
    [check],
  );
  if (!judged) return IDLE;
  return ready ?? LOADING;
}
