// Decides, per mod of a loadout, which build will really be installed for the loader and Minecraft
// version under the player's update policy and pinned choices, collects the required dependencies
// of every changed build, and names the blockers. Plain logic over the provider facades.
import { plural } from '../../ui/format';
import { modKey, type ModEntry } from '../modEntry';
import { DependencyResolutionError } from './errors';
import type { ProviderRegistry, VersionCandidate } from './providers';

export type UpdatePolicy = 'compatible' | 'latest' | 'loadout';

export type CompatibilityStatus = 'current' | 'updated' | 'repaired' | 'pinned' | 'loadout' | 'incompatible' | 'unchecked';

export type CompatibilityResult = {
  original: ModEntry;
  selected: ModEntry | null;
  versions: VersionCandidate[];
  status: CompatibilityStatus;
  detail: string | null;
};

export type CompatibilityReport = {
  results: CompatibilityResult[];
  replacements: ModEntry[];
  dependencies: ModEntry[];
  blockers: CompatibilityResult[];
};

/** Mod key to the player's choice: "loadout", a version id, or nothing (automatic). */
export type VersionOverrides = Readonly<Record<string, string | null | undefined>> | ReadonlyMap<string, string | null>;

export type CompatibilityInput = {
  mods: readonly ModEntry[];
  loader: string;
  mcVersion: string;
  policy: string;
  overrides?: VersionOverrides | null;
};

const WORKERS = 4;

export function sameBuild(a: ModEntry, b: ModEntry): boolean {
  return a.provider === b.provider && a.versionId === b.versionId;
}

/** Keys come from outside (slugs, ids): only the map's own entries count, never inherited names. */
export function overrideFor(overrides: VersionOverrides | null | undefined, key: string): string | null {
  if (!overrides) return null;
  const choice = overrides instanceof Map ? overrides.get(key) : Object.hasOwn(overrides, key) ? (overrides as Record<string, unknown>)[key] : null;
  return typeof choice === 'string' && choice !== '' ? choice : null;
}

function versionLabel(mod: ModEntry): string {
  return mod.versionNumber || mod.versionId;
}

export function decideVersion(input: {
  mod: ModEntry;
  versions: readonly VersionCandidate[];
  loader: string;
  mcVersion: string;
  policy: string;
  override?: string | null;
}): CompatibilityResult {
  const { mod, loader, mcVersion, policy } = input;
  const versions = [...input.versions];
  const override = input.override || null;
  const result = (status: CompatibilityStatus, selected: ModEntry | null, detail: string | null = null) => ({
    original: mod,
    selected,
    versions,
    status,
    detail,
  });

  const best = versions[0];
  if (!best) return result('incompatible', null, `No ${loader} build supports Minecraft ${mcVersion}.`);
  const loadoutCandidate = versions.find((candidate) => candidate.entry.versionId === mod.versionId);

  if (override === 'loadout' || (override === null && policy === 'loadout')) {
    return loadoutCandidate
      ? result('loadout', mod)
      : result('incompatible', null, `The loadout version ${versionLabel(mod)} does not support Minecraft ${mcVersion}.`);
  }
  if (override !== null) {
    const pinned = versions.find((candidate) => candidate.entry.versionId === override);
    if (!pinned) return result('incompatible', null, 'Your selected version is not available for this Minecraft release.');
    return result('pinned', sameBuild(pinned.entry, mod) ? mod : pinned.entry);
  }
  if (policy === 'compatible' && loadoutCandidate) return result('current', mod);
  if (sameBuild(best.entry, mod)) return result('current', mod);
  if (loadoutCandidate) return result('updated', best.entry);
  return result('repaired', best.entry, `Replaced ${versionLabel(mod)} with a Minecraft ${mcVersion} build.`);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

async function judgeMod(
  mod: ModEntry,
  input: CompatibilityInput,
  providers: ProviderRegistry,
): Promise<CompatibilityResult> {
  const unchecked = (detail: string): CompatibilityResult => ({ original: mod, selected: mod, versions: [], status: 'unchecked', detail });
  if (!providers.isProviderAvailable(mod.provider)) {
    return unchecked(`${mod.provider} version checks are unavailable in this launcher build.`);
  }
  let versions: VersionCandidate[];
  try {
    versions = await providers
      .providerFor(mod.provider)
      .listCompatibleVersions({ mod, loader: input.loader, mcVersion: input.mcVersion });
  } catch {
    return unchecked("Could not check this mod's catalog.");
  }
  return decideVersion({
    mod,
    versions,
    loader: input.loader,
    mcVersion: input.mcVersion,
    policy: input.policy,
    override: overrideFor(input.overrides, modKey(mod)),
  });
}

/** Runs `task` over every item with at most `width` at a time, each worker taking the next item. */
async function inPool<T, R>(items: readonly T[], width: number, task: (item: T) => Promise<R>, signal?: AbortSignal): Promise<R[]> {
  const results = new Array<R>(items.length);
  let next = 0;
  const worker = async () => {
    while (next < items.length) {
      if (signal?.aborted) throw abortReason(signal);
      const index = next++;
      results[index] = await task(items[index]!);
    }
  };
  await Promise.all(Array.from({ length: Math.min(width, items.length) }, worker));
  return results;
}

export async function checkCompatibility(
  input: CompatibilityInput,
  providers: ProviderRegistry,
  signal?: AbortSignal,
): Promise<CompatibilityReport> {
  if (input.mods.length === 0 || input.loader === 'vanilla') {
    return { results: [], replacements: [], dependencies: [], blockers: [] };
  }
  const results = await inPool(input.mods, WORKERS, (mod) => judgeMod(mod, input, providers), signal);
  const dependencies = await collectDependencies(input, results, providers, signal);
  return {
    results,
    replacements: results.flatMap((r) => (r.selected && !sameBuild(r.selected, r.original) ? [r.selected] : [])),
    dependencies,
    blockers: results.filter((r) => r.status === 'incompatible'),
  };
}

// The project ids of one provider's entries (the pack's and the dependencies collected so far),
// grown as dependencies come in rather than gathered again for every result.
class CoveredProjects {
  private readonly byProvider = new Map<string, Set<string>>();

  add(entry: ModEntry): void {
    if (entry.projectId === '') return;
    let ids = this.byProvider.get(entry.provider);
    if (!ids) this.byProvider.set(entry.provider, (ids = new Set()));
    ids.add(entry.projectId);
  }

  of(provider: string): ReadonlySet<string> {
    return this.byProvider.get(provider) ?? new Set();
  }
}

// One result after the other, so the covered projects grow from one to the next and a dependency
// is collected once. A failed walk turns its mod into a blocker (the result is replaced in place).
async function collectDependencies(
  input: CompatibilityInput,
  results: CompatibilityResult[],
  providers: ProviderRegistry,
  signal?: AbortSignal,
): Promise<ModEntry[]> {
  const keys = new Set(input.mods.map(modKey));
  const covered = new CoveredProjects();
  for (const mod of input.mods) covered.add(mod);
  const dependencies: ModEntry[] = [];
  for (let i = 0; i < results.length; i += 1) {
    const result = results[i]!;
    const { original, selected } = result;
    if (!selected || sameBuild(selected, original)) continue;
    if (signal?.aborted) throw abortReason(signal);
    const coveredProjectIds = covered.of(original.provider);
    try {
      const found = await providers.providerFor(original.provider).resolveVersionDependencies({
        mod: original,
        versionId: selected.versionId,
        loader: input.loader,
        mcVersion: input.mcVersion,
        coveredProjectIds,
      });
      for (const entry of found) {
        const key = modKey(entry);
        if (keys.has(key)) continue;
        keys.add(key);
        dependencies.push(entry);
        covered.add(entry);
      }
    } catch (error) {
      const detail =
        error instanceof DependencyResolutionError ? error.message : `Could not resolve required libraries for ${original.title}.`;
      results[i] = { ...result, status: 'incompatible', selected: null, detail };
    }
  }
  return dependencies;
}

export function blockerError(report: CompatibilityReport, mcVersion: string): Error | null {
  const count = report.blockers.length;
  if (count === 0) return null;
  const titles = report.blockers.slice(0, 3).map((blocker) => blocker.original.title).join(', ');
  const more = count > 3 ? ` and ${count - 3} more` : '';
  return new Error(
    `${titles}${more} ${plural(count, 'has', 'have')} no selected build for Minecraft ${mcVersion}. Open the server's Loadout to choose another version, or ask the host to update the pack if none is available.`,
  );
}
