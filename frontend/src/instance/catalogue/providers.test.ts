import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { catalogue, type FakeProjectInput } from '../../../../tests/fakes/services/modules/modrinth.mjs';
import { modrinthFetcher, type StrictFetcher } from '../../test/fakeCatalogue';
import { modEntry } from '../../test/records';
import { DependencyResolutionError, ModrinthNotFoundError } from './index';
import {
  createProviderRegistry,
  isModLoader,
  isSupportedLoader,
  loaderDisplayName,
  PROVIDER_DOWNLOAD_HOSTS,
  PROVIDERS,
} from './providers';
import { curseForgeApiKey } from './buildSettings';
import { availableProviders, isProviderAvailable } from './registry';

let fetcher: StrictFetcher;
beforeEach(() => {
  fetcher = modrinthFetcher(catalogue([]));
});
afterEach(() => {
  expect(fetcher.unexpected).toEqual([]);
});

function modrinth(projects: FakeProjectInput[]) {
  fetcher = modrinthFetcher(catalogue(projects));
  return createProviderRegistry({ fetcher: fetcher.fetch }).providerFor('modrinth');
}

const target = { loader: 'fabric', mcVersion: '1.21.1' };
const project = (id: string, deps: string[] = [], extra: Partial<FakeProjectInput> = {}): FakeProjectInput => ({
  id,
  versions: [{ id: `${id}-1`, dependencies: deps.map((projectId) => ({ projectId })) }],
  ...extra,
});

describe('provider vocabulary', () => {
  it('names the loaders and the providers', () => {
    expect(['vanilla', 'fabric', 'quilt', 'neoforge', 'forge', 'paper'].map(loaderDisplayName)).toEqual([
      'Vanilla',
      'Fabric',
      'Quilt',
      'NeoForge',
      'Forge',
      'paper',
    ]);
    expect([isModLoader('forge'), isModLoader('vanilla'), isSupportedLoader('vanilla'), isSupportedLoader('constructor')]).toEqual([
      true,
      false,
      true,
      false,
    ]);
    expect(PROVIDERS.map((p) => [p.id, p.label])).toEqual([
      ['modrinth', 'Modrinth'],
      ['curseforge', 'CurseForge'],
    ]);
    expect(PROVIDER_DOWNLOAD_HOSTS).toEqual(['cdn.modrinth.com', 'forgecdn.net']);
  });

  it('takes the CurseForge key from the build environment; the page offers CurseForge only with one', () => {
    expect(curseForgeApiKey).toBe(process.env.TARNEL_CURSEFORGE_API_KEY ?? '');
    expect(isProviderAvailable('curseforge')).toBe(curseForgeApiKey !== '');
    expect(availableProviders()[0]!.id).toBe('modrinth');
  });

  it('offers only Modrinth without a CurseForge key, and says why CurseForge fails', async () => {
    fetcher = modrinthFetcher(catalogue([]));
    const registry = createProviderRegistry({ fetcher: fetcher.fetch, curseForgeApiKey: '' });
    expect(registry.availableProviders().map((p) => p.id)).toEqual(['modrinth']);
    expect([registry.isProviderAvailable('curseforge'), registry.isProviderAvailable('modrinth')]).toEqual([false, true]);
    expect(registry.providerFor()).toBe(registry.providerFor('modrinth'));
    await expect(registry.providerFor('curseforge').listCompatibleVersions({ mod: modEntry('1', '1', { provider: 'curseforge' }), ...target })).rejects.toThrow(
      'CurseForge is not available in this build (no TARNEL_CURSEFORGE_API_KEY).',
    );
    expect(fetcher.seen).toHaveLength(0);
  });
});

describe('listCompatibleVersions', () => {
  it('ranks releases first, then the later publication, and drops unusable files', async () => {
    const file = (extra: object) => [{ url: 'https://cdn.modrinth.com/x.jar', filename: 'x.jar', primary: true, size: 5, hashes: { sha1: 'a', sha512: 'b' }, ...extra }];
    const provider = modrinth([
      {
        id: 'sodium',
        versions: [
          { id: 'beta-new', type: 'beta', published: '2026-03-01T00:00:00Z' },
          { id: 'rel-old', published: '2026-01-01T00:00:00Z' },
          { id: 'rel-new', published: '2026-02-01T00:00:00Z' },
          { id: 'alpha', type: 'alpha', published: '2026-04-01T00:00:00Z' },
          { id: 'no-sha512', files: file({ hashes: { sha1: 'a' } }) },
          { id: 'empty', files: file({ size: 0 }) },
          { id: 'no-url', files: file({ url: '' }) },
          { id: 'bad-primary', files: [...file({ hashes: {} }), ...file({ primary: false })] },
          { id: 'other-mc', gameVersions: ['1.20.1'] },
        ],
      },
    ]);
    const candidates = await provider.listCompatibleVersions({ mod: modEntry('sodium', 'rel-old', { reason: 'Because' }), ...target });
    expect(candidates.map((c) => c.entry.versionId)).toEqual(['rel-new', 'rel-old', 'beta-new', 'alpha']);
    expect(candidates[0]).toMatchObject({ versionType: 'release', gameVersions: ['1.21.1'], publishedAt: '2026-02-01T00:00:00Z' });
    expect(candidates[0]!.entry).toMatchObject({ provider: 'modrinth', projectId: 'sodium', title: 'SODIUM', required: true, reason: 'Because', fileSizeBytes: expect.any(Number) });
    expect(fetcher.urls()).toEqual([
      'https://api.modrinth.com/v2/project/sodium/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D',
    ]);
  });

  it('asks by slug when the entry has no project id, and passes client errors on', async () => {
    const provider = modrinth([project('lithium')]);
    expect(await provider.listCompatibleVersions({ mod: modEntry('', 'x', { slug: 'lithium' }), ...target })).toHaveLength(1);
    await expect(provider.listCompatibleVersions({ mod: modEntry('gone', 'x'), ...target })).rejects.toBeInstanceOf(ModrinthNotFoundError);
  });
});

describe('required dependencies', () => {
  it('walks a chain breadth first, each project once, naming who requires it', async () => {
    const provider = modrinth([project('a', ['b', 'd']), project('b', ['c', 'd']), project('c'), project('d', ['a'])]);
    const found = await provider.resolveVersionDependencies({ mod: modEntry('a', 'a-1'), versionId: 'a-1', ...target });
    expect(found.map((e) => [e.projectId, e.reason, e.required])).toEqual([
      ['b', 'Required by A', true],
      ['d', 'Required by A', true],
      ['c', 'Required by b', true],
    ]);
  });

  it('adds nothing below a covered project, and follows only required dependencies', async () => {
    const provider = modrinth([
      { id: 'a', versions: [{ id: 'a-1', dependencies: [{ projectId: 'b' }, { projectId: 'e', type: 'optional' }, { projectId: 'f', type: 'embedded' }] }] },
      project('b', ['c']),
      project('c'),
    ]);
    const found = await provider.resolveVersionDependencies({ mod: modEntry('a', 'a-1'), versionId: 'a-1', coveredProjectIds: ['b'], ...target });
    expect(found).toEqual([]);
  });

  it('takes the best build of a project named only by one of its versions', async () => {
    const provider = modrinth([
      { id: 'a', versions: [{ id: 'a-1', dependencies: [{ versionId: 'lib-old' }] }] },
      { id: 'lib', versions: [{ id: 'lib-new' }, { id: 'lib-old' }] },
    ]);
    const found = await provider.resolveVersionDependencies({ mod: modEntry('a', 'a-1'), versionId: 'a-1', ...target });
    expect(found.map((e) => e.versionId)).toEqual(['lib-new']);
  });

  it.each([
    [20, null],
    [21, 'A pulls in too many required dependencies to install automatically.'],
  ])('a build with %i distinct required dependencies', async (count, sentence) => {
    const deps = Array.from({ length: count }, (_, i) => `dep${i}`);
    const provider = modrinth([project('a', deps), ...deps.map((id) => project(id))]);
    const walk = provider.resolveVersionDependencies({ mod: modEntry('a', 'a-1'), versionId: 'a-1', ...target });
    if (sentence === null) expect(await walk).toHaveLength(20);
    else await expect(walk).rejects.toEqual(new DependencyResolutionError(sentence));
  });

  it.each([
    ['a dependency without a build', [project('a', ['b']), { id: 'b', title: 'Bee', versions: [{ id: 'b-1', gameVersions: ['1.20.1'] }] }], 'a-1',
      'A requires Bee, which has no Fabric 1.21.1 build — installing it would break the launch.'],
    ['a version for another loader', [{ id: 'a', versions: [{ id: 'a-1', number: '2.0', loaders: ['quilt'] }] }], 'a-1',
      'A 2.0 is not compatible with Fabric 1.21.1.'],
  ])('%s is the player sentence', async (_, projects, versionId, sentence) => {
    const provider = modrinth(projects as FakeProjectInput[]);
    const error = await provider.resolveVersionDependencies({ mod: modEntry('a', versionId), versionId, ...target }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DependencyResolutionError);
    expect(error).toMatchObject({ name: 'DependencyResolutionError', message: sentence });
  });

  it('resolves a project for install, or answers null without a build', async () => {
    const provider = modrinth([project('a', ['b']), project('b'), project('old', [], { versions: [{ id: 'o', gameVersions: ['1.16.5'] }] })]);
    const catalogueProject = { provider: 'modrinth', projectId: 'a', slug: 'a', title: 'Ay', iconUrl: null } as never;
    const install = await provider.resolveForInstall({ project: catalogueProject, ...target });
    expect(install?.entry).toMatchObject({ projectId: 'a', versionId: 'a-1', required: true, reason: '' });
    expect(install?.dependencies.map((e) => [e.projectId, e.reason])).toEqual([['b', 'Required by Ay']]);
    expect(await provider.resolveForInstall({ project: { ...(catalogueProject as object), slug: 'old', projectId: 'old' } as never, ...target })).toBeNull();
  });

  it('searches for client mods of the loader and version', async () => {
    fetcher = modrinthFetcher(catalogue([]));
    fetcher.expect(
      'https://api.modrinth.com/v2/search?query=map&limit=20&facets=' +
        encodeURIComponent(
          JSON.stringify([
            ['project_type:mod'],
            ['categories:fabric'],
            ['versions:1.21.1'],
            ['server_side:optional', 'server_side:unsupported', 'server_side:unknown'],
            ['client_side:required', 'client_side:optional'],
          ]),
        ),
      { json: { hits: [{ slug: 'xaero' }] } },
    );
    const hits = await createProviderRegistry({ fetcher: fetcher.fetch }).providerFor().search({ query: 'map', ...target });
    expect(hits.map((h) => h.slug)).toEqual(['xaero']);
  });
});
