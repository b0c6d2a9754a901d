// The compatibility engine's growth with the size of a pack: checkCompatibility over 1,000, 10,000
// and 100,000 mods against an in-memory stub catalogue (no transport), every mod with a newer
// build that requires one of 50 shared libraries, so every result walks its dependencies. Beside
// it, the same catalogue calls made by a bare loop (the stub's own cost). Prints per size the
// engine's median and best time, the best's time per mod and the ratio of the medians to the
// bare loop; a linear engine keeps the time per mod flat from size to size.
//
//   bash bench/compatibility_scaling.sh [ROUNDS] [SIZES, "1000,10000,100000"]
import { test } from 'vitest';
import { checkCompatibility } from '../frontend/src/instance/catalogue/compatibility';
import { createModProvider, type ProviderRegistry } from '../frontend/src/instance/catalogue/providers';
import type { CatalogueClient, CatalogueProject, CatalogueVersion } from '../frontend/src/instance/catalogue/records';
import type { ModEntry } from '../frontend/src/instance/modEntry';

const SIZES = (process.env.TARNEL_BENCH_SIZES ?? '1000,10000,100000').split(',').map(Number);
const LIBRARIES = 50;
const ROUNDS = Number(process.env.TARNEL_BENCH_ROUNDS ?? 3);
const TARGET = { loader: 'fabric', mcVersion: '1.21.1' };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

function version(projectId: string, versionId: string, publishedAt: string, dependencies: string[] = []): CatalogueVersion {
  return {
    provider: 'modrinth',
    versionId,
    projectId,
    name: versionId,
    versionNumber: versionId,
    versionType: 'release',
    loaders: ['fabric'],
    gameVersions: ['1.21.1'],
    changelog: null,
    files: [{ hashSha1: 'a', hashSha512: 'b', url: `https://cdn.example/${versionId}.jar`, filename: `${versionId}.jar`, primary: true, sizeBytes: 1 }],
    dependencies: dependencies.map((id) => ({ projectId: id, versionId: null, dependencyType: 'required' as const })),
    publishedAt,
    downloads: 0,
  };
}

// Mods m0..m(n-1) at build 1 with a newer build 2 that needs library l(i % 50); libraries have one build.
function stubCatalogue(size: number): CatalogueClient {
  const versions = new Map<string, CatalogueVersion[]>();
  const byId = new Map<string, CatalogueVersion>();
  const add = (projectId: string, list: CatalogueVersion[]) => {
    versions.set(projectId, list);
    for (const v of list) byId.set(v.versionId, v);
  };
  for (let i = 0; i < LIBRARIES; i += 1) add(`l${i}`, [version(`l${i}`, `l${i}-1`, '2026-01-01')]);
  for (let i = 0; i < size; i += 1) {
    add(`m${i}`, [version(`m${i}`, `m${i}-2`, '2026-02-01', [`l${i % LIBRARIES}`]), version(`m${i}`, `m${i}-1`, '2026-01-01')]);
  }
  const project = (id: string) => ({ provider: 'modrinth', projectId: id, slug: id, title: id, iconUrl: null }) as unknown as CatalogueProject;
  return {
    listVersions: async (id) => versions.get(id) ?? [],
    getVersion: async (id) => byId.get(id)!,
    getProject: async (id) => project(id),
  } as Partial<CatalogueClient> as CatalogueClient;
}

function pack(size: number): ModEntry[] {
  return Array.from({ length: size }, (_, i) => ({
    provider: 'modrinth', projectId: `m${i}`, slug: `m${i}`, title: `Mod ${i}`, iconUrl: null, versionId: `m${i}-1`,
    versionNumber: '1', fileName: `m${i}.jar`, downloadUrl: '', sha1: '', sha512: '', fileSizeBytes: 1, required: true, reason: '',
  }) as ModEntry);
}

function registry(client: CatalogueClient): ProviderRegistry {
  const provider = createModProvider({ id: 'modrinth', label: 'Modrinth', client: () => client, fileUsable: () => true });
  return { providerFor: () => provider, availableProviders: () => [provider], isProviderAvailable: () => true };
}

// The catalogue calls the engine makes, without the engine: the stub's own cost.
async function bareCalls(client: CatalogueClient, mods: ModEntry[]): Promise<void> {
  for (const mod of mods) {
    await client.listVersions(mod.projectId);
    await client.getVersion(`${mod.projectId}-2`);
  }
}

async function timed(work: () => Promise<unknown>): Promise<number> {
  const start = process.hrtime.bigint();
  await work();
  return Number(process.hrtime.bigint() - start) / 1e6;
}

test('compatibility engine: time against pack size', async () => {
  const [load] = (await import('node:os')).loadavg();
  console.log(`load ${load!.toFixed(1)}, ${ROUNDS} rounds, medians`);
  await checkCompatibility({ mods: pack(1000), policy: 'latest', ...TARGET }, registry(stubCatalogue(1000)));  // warm-up
  for (const size of SIZES) {
    const client = stubCatalogue(size);
    const mods = pack(size);
    const engine: number[] = [];
    const bare: number[] = [];
    let dependencies = 0;
    for (let round = 0; round < ROUNDS; round += 1) {
      engine.push(await timed(async () => {
        const report = await checkCompatibility({ mods, policy: 'latest', ...TARGET }, registry(client));
        dependencies = report.dependencies.length;
      }));
      bare.push(await timed(() => bareCalls(client, mods)));
    }
    const ms = median(engine);
    const best = Math.min(...engine);
    console.log(
      `${size} mods: engine median ${ms.toFixed(0)} ms, best ${best.toFixed(0)} ms (${((best * 1000) / size).toFixed(1)} us a mod, ` +
        `${dependencies} dependencies), bare calls median ${median(bare).toFixed(0)} ms, ratio ${(ms / median(bare)).toFixed(1)}`,
    );
  }
});
