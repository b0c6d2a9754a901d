// A provider registry whose catalogue is a table: mod project id to the builds it offers for the
// pack's target (newest first), "fail" for a catalogue that cannot be reached, and the library
// dependencies of a changed build. `hold` keeps every answer back until `release` is called.
import type { ModProvider, ProviderRegistry, VersionCandidate } from '../instance/catalogue/providers';
import type { ModEntry } from '../instance/modEntry';

export type FakeCatalogueTable = Record<string, readonly ModEntry[] | 'fail'>;

export function fakeRegistry(table: FakeCatalogueTable, options: { dependencies?: readonly ModEntry[]; hold?: boolean } = {}) {
  const asked: string[] = [];
  let release: () => void = () => undefined;
  let gate: Promise<void> = options.hold ? new Promise((open) => (release = open)) : Promise.resolve();
  const candidate = (entry: ModEntry): VersionCandidate => ({ entry, versionType: 'release', gameVersions: [], publishedAt: '' });
  const provider = {
    id: 'modrinth',
    label: 'Modrinth',
    async listCompatibleVersions({ mod }: { mod: ModEntry }) {
      asked.push(mod.projectId);
      await gate;
      const builds = table[mod.projectId] ?? [mod];
      if (builds === 'fail') throw new Error('catalogue unreachable');
      return builds.map(candidate);
    },
    async resolveVersionDependencies() {
      return [...(options.dependencies ?? [])];
    },
  } as unknown as ModProvider;
  const providers: ProviderRegistry = {
    providerFor: () => provider,
    availableProviders: () => [provider],
    isProviderAvailable: () => true,
  };
  return {
    providers,
    asked,
    release: () => release(),
    /** Holds the answers of the next check back again. */
    holdAgain: () => {
      gate = new Promise((open) => (release = open));
    },
  };
}
