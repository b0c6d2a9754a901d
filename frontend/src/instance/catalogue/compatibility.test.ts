import { afterEach, describe, expect, it } from 'vitest';
import { catalogue, samplePack, type FakeProjectInput } from '../../../../tests/fakes/services/modules/modrinth.mjs';
import { modrinthFetcher, type StrictFetcher } from '../../test/fakeCatalogue';
import { modEntry } from '../../test/records';
import type { ModEntry } from '../modEntry';
import { blockerError, checkCompatibility, decideVersion, type CompatibilityReport } from './compatibility';
import { createProviderRegistry, type VersionCandidate } from './providers';

const candidate = (versionId: string): VersionCandidate => ({
  entry: modEntry('m', versionId, { versionNumber: `n${versionId}`, reason: 'r' }),
  versionType: 'release',
  gameVersions: ['1.21.1'],
  publishedAt: '',
});

describe('decideVersion', () => {
  const loadoutMod = modEntry('m', 'v2', { versionNumber: '2.0' });
  const both = [candidate('v3'), candidate('v2')];
  const newer = [candidate('v3')];
  const REPAIRED = 'Replaced 2.0 with a Minecraft 1.21.1 build.';
  it.each([
    ['no versions', [], 'latest', 'v3', 'incompatible', null, 'No fabric build supports Minecraft 1.21.1.'],
    ['compatible keeps the fitting loadout build', both, 'compatible', null, 'current', 'input', null],
    ['latest takes the best', both, 'latest', null, 'updated', 'v3', null],
    ['an unknown policy behaves as latest', both, 'sometimes', '', 'updated', 'v3', null],
    ['latest when the best is the loadout build', [candidate('v2'), candidate('v1')], 'latest', null, 'current', 'input', null],
    ['compatible without the loadout build', newer, 'compatible', null, 'repaired', 'v3', REPAIRED],
    ['latest without the loadout build', newer, 'latest', null, 'repaired', 'v3', REPAIRED],
    ['policy loadout with the build', both, 'loadout', null, 'loadout', 'input', null],
    ['policy loadout without it', newer, 'loadout', null, 'incompatible', null, 'The loadout version 2.0 does not support Minecraft 1.21.1.'],
    ['override loadout under latest', both, 'latest', 'loadout', 'loadout', 'input', null],
    ['override of a version that is no candidate', both, 'latest', 'v9', 'incompatible', null, 'Your selected version is not available for this Minecraft release.'],
    ['override of the loadout build itself', both, 'latest', 'v2', 'pinned', 'input', null],
    ['override of another build', both, 'loadout', 'v3', 'pinned', 'v3', null],
  ] as const)('%s', (_, versions, policy, override, status, selected, detail) => {
    const result = decideVersion({ mod: loadoutMod, versions, loader: 'fabric', mcVersion: '1.21.1', policy, override });
    expect(result.status).toBe(status);
    expect(result.detail).toBe(detail);
    if (selected === 'input') expect(result.selected).toBe(loadoutMod);
    else expect(result.selected?.versionId ?? null).toBe(selected);
    expect(result.original).toBe(loadoutMod);
    expect(result.versions.map((v) => v.entry.versionId)).toEqual(versions.map((v) => v.entry.versionId));
  });

  it('names the version id when the loadout build has no number', () => {
    const result = decideVersion({ mod: modEntry('m', 'abc', { versionNumber: '' }), versions: newer, loader: 'quilt', mcVersion: '1.20', policy: 'latest' });
    expect(result.detail).toBe('Replaced abc with a Minecraft 1.20 build.');
  });
});

describe('blockerError', () => {
  const report = (titles: string[]): CompatibilityReport => ({
    results: [],
    replacements: [],
    dependencies: [],
    blockers: titles.map((title) => ({ original: modEntry(title, 'v', { title }), selected: null, versions: [], status: 'incompatible', detail: null })),
  });
  const TAIL = " no selected build for Minecraft 1.21.1. Open the server's Loadout to choose another version, or ask the host to update the pack if none is available.";
  it.each([
    [[], null],
    [['A'], `A has${TAIL}`],
    [['A', 'B', 'C'], `A, B, C have${TAIL}`],
    [['A', 'B', 'C', 'D'], `A, B, C and 1 more have${TAIL}`],
    [['A', 'B', 'C', 'D', 'E'], `A, B, C and 2 more have${TAIL}`],
  ])('%j', (titles, message) => {
    expect(blockerError(report(titles), '1.21.1')?.message ?? null).toBe(message);
  });
});

describe('checkCompatibility', () => {
  let fetcher: StrictFetcher;
  afterEach(() => {
    expect(fetcher.unexpected).toEqual([]);
  });
  const registryOver = (projects: FakeProjectInput[]) => {
    fetcher = modrinthFetcher(catalogue(projects));
    return createProviderRegistry({ fetcher: fetcher.fetch });
  };
  const target = { loader: 'fabric', mcVersion: '1.21.1' };

  it('reaches every status, collects each new dependency once and names the blockers', async () => {
    const providers = registryOver([
      { id: 'cur', versions: [{ id: 'cur-2' }, { id: 'cur-1' }] },
      { id: 'upd', versions: [{ id: 'upd-2', dependencies: [{ projectId: 'lib' }, { projectId: 'cur' }] }, { id: 'upd-1' }] },
      { id: 'rep', versions: [{ id: 'rep-2', dependencies: [{ projectId: 'lib' }] }, { id: 'rep-1', gameVersions: ['1.20.1'] }] },
      { id: 'pin', versions: [{ id: 'pin-2' }, { id: 'pin-1' }] },
      { id: 'lo', versions: [{ id: 'lo-2' }, { id: 'lo-1' }] },
      { id: 'none', versions: [{ id: 'none-1', gameVersions: ['1.19.2'] }] },
      { id: 'brk', versions: [{ id: 'brk-2', dependencies: [{ projectId: 'nobuild' }] }, { id: 'brk-1' }] },
      { id: 'nobuild', title: 'No Build', versions: [{ id: 'nb-1', loaders: ['forge'] }] },
      { id: 'net', versions: [{ id: 'net-2' }, { id: 'net-1' }] },
      { id: 'lib', title: 'Library', versions: [{ id: 'lib-1' }] },
      { id: 'constructor', versions: [{ id: 'c-2' }, { id: 'c-1' }] },
      { id: '__proto__', versions: [{ id: 'p-2' }, { id: 'p-1' }] },
    ]);
    fetcher.expect('https://api.modrinth.com/v2/version/net-2', { status: 404 });
    const mods = [
      modEntry('cur', 'cur-2'),
      modEntry('upd', 'upd-1'),
      modEntry('rep', 'rep-1'),
      modEntry('pin', 'pin-2'),
      modEntry('lo', 'lo-1'),
      modEntry('none', 'none-1'),
      modEntry('cf', '123', { provider: 'curseforge', title: 'From CurseForge' }),
      modEntry('gone', 'gone-1'),
      modEntry('brk', 'brk-1'),
      modEntry('net', 'net-1'),
      modEntry('constructor', 'c-2'),
      modEntry('__proto__', 'p-1'),
    ];
    const overrides = JSON.parse('{"pin": "pin-1", "lo": "loadout", "__proto__": "loadout", "curseforge:cf": "9"}') as Record<string, string>;
    const report = await checkCompatibility({ mods, ...target, policy: 'latest', overrides }, providers);

    expect(report.results.map((r) => [r.original.projectId, r.status, r.selected?.versionId ?? null, r.detail])).toEqual([
      ['cur', 'current', 'cur-2', null],
      ['upd', 'updated', 'upd-2', null],
      ['rep', 'repaired', 'rep-2', 'Replaced rep-1 with a Minecraft 1.21.1 build.'],
      ['pin', 'pinned', 'pin-1', null],
      ['lo', 'loadout', 'lo-1', null],
      ['none', 'incompatible', null, 'No fabric build supports Minecraft 1.21.1.'],
      ['cf', 'unchecked', '123', 'curseforge version checks are unavailable in this launcher build.'],
      ['gone', 'unchecked', 'gone-1', "Could not check this mod's catalog."],
      ['brk', 'incompatible', null, 'BRK requires No Build, which has no Fabric 1.21.1 build — installing it would break the launch.'],
      ['net', 'incompatible', null, 'Could not resolve required libraries for NET.'],
      ['constructor', 'current', 'c-2', null],
      ['__proto__', 'loadout', 'p-1', null],
    ]);
    expect(report.results[0]!.selected).toBe(mods[0]);
    expect(report.results[6]!.versions).toEqual([]);
    expect(report.replacements.map((e) => e.versionId)).toEqual(['upd-2', 'rep-2', 'pin-1']);
    expect(report.dependencies.map((e) => [e.projectId, e.reason])).toEqual([['lib', 'Required by UPD']]);
    expect(report.blockers.map((r) => r.original.projectId)).toEqual(['none', 'brk', 'net']);
    expect(blockerError(report, '1.21.1')?.message).toMatch(/^NONE, BRK, NET have no selected build/);
  });

  it('answers an empty report for a vanilla loadout or no mods, without a request', async () => {
    const providers = registryOver([]);
    const empty = { results: [], replacements: [], dependencies: [], blockers: [] };
    expect(await checkCompatibility({ mods: [modEntry('a', 'b')], loader: 'vanilla', mcVersion: '1.21.1', policy: 'latest' }, providers)).toEqual(empty);
    expect(await checkCompatibility({ mods: [], ...target, policy: 'latest' }, providers)).toEqual(empty);
    expect(fetcher.seen).toHaveLength(0);
  });

  it('checks at most four mods at a time and keeps the input order', async () => {
    const ids = Array.from({ length: 10 }, (_, i) => `m${i}`);
    registryOver(ids.map((id) => ({ id, versions: [{ id: `${id}-1` }] })));
    const served = fetcher.fetch;
    let open = 0;
    let most = 0;
    const slow = createProviderRegistry({
      fetcher: async (url, init) => {
        open += 1;
        most = Math.max(most, open);
        await new Promise((resolve) => setTimeout(resolve, 5 + (url.length % 7)));
        open -= 1;
        return served(url, init);
      },
    });
    const report = await checkCompatibility({ mods: ids.map((id) => modEntry(id, `${id}-1`)), ...target, policy: 'compatible' }, slow);
    expect(most).toBe(4);
    expect(report.results.map((r) => r.original.projectId)).toEqual(ids);
  });

  it('judges a 150-mod pack with only the requests the algorithm needs', async () => {
    const pack = samplePack(150);
    const providers = registryOver(pack.projects);
    const report = await checkCompatibility({ mods: pack.mods, loader: pack.loader, mcVersion: pack.mcVersion, policy: 'latest' }, providers);
    expect(report.replacements).toHaveLength(pack.replaced);
    expect(report.dependencies.map((e) => e.projectId).sort()).toEqual(['lib-0', 'lib-1', 'lib-2', 'lib-core']);
    expect(report.blockers).toEqual([]);
    expect(fetcher.seen).toHaveLength(pack.neededRequests);
    expect(new Set(fetcher.urls()).size).toBe(pack.neededRequests);
  });

  it('stops taking mods when its signal aborts', async () => {
    const providers = registryOver(Array.from({ length: 12 }, (_, i) => ({ id: `m${i}`, versions: [{ id: `m${i}-1` }] })));
    const controller = new AbortController();
    const mods: ModEntry[] = Array.from({ length: 12 }, (_, i) => modEntry(`m${i}`, `m${i}-1`));
    const run = checkCompatibility({ mods, ...target, policy: 'latest' }, providers, controller.signal);
    controller.abort(new Error('changed'));
    await expect(run).rejects.toThrow('changed');
    expect(fetcher.seen.length).toBeLessThanOrEqual(4);
  });
});
