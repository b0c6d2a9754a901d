import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { answer, jeiMod } from '../../../../tests/fakes/services/modules/curseforge.mjs';
import { StrictFetcher } from '../../test/fakeCatalogue';
import { CurseForgeClient, searchClass } from './curseforge';
import { ModProviderError, ModProviderNotFoundError } from './errors';
import { createProviderRegistry } from './providers';

const ORIGIN = 'https://api.curseforge.com';
const KEY = 'test-key-not-real';

let fetcher: StrictFetcher;
let mods: ReturnType<typeof jeiMod>[];
beforeEach(() => {
  mods = [jeiMod()];
  fetcher = new StrictFetcher().serve(`${ORIGIN}/v1/`, (init, url) =>
    answer(mods, init.method, url.slice(ORIGIN.length), init.body ? JSON.parse(init.body) : null),
  );
});
afterEach(() => {
  expect(fetcher.unexpected).toEqual([]);
});
const client = () => new CurseForgeClient({ apiKey: KEY, fetcher: fetcher.fetch });
const paths = () => fetcher.urls().map((url) => url.slice(ORIGIN.length));

describe('CurseForge client over the recorded JEI reply', () => {
  it.each([
    [['fabric'], [], 6],
    [['Paper', 'fabric'], [], 5],
    [[], ['plugin', 'resourcepack'], 12],
    [[], ['plugin'], 6],
    [[], [], 6],
  ])('searchClass of loaders %j and types %j is %i', (loaders, types, classId) => {
    expect(searchClass(loaders, types)).toBe(classId);
  });

  it('searches with the codes of the class and loader, in the query order', async () => {
    const cf = client();
    const page = await cf.searchProjects({ query: 'jei', loaders: ['fabric'], gameVersions: ['1.21.1'], sort: 'downloads', offset: 3 });
    await cf.searchProjects({ query: 'x', loaders: ['paper'] });
    await cf.searchProjects({ query: 'y', categories: ['map-information', 'unknown', 'LIBRARY-API'] });
    expect(paths()).toEqual([
      '/v1/mods/search?gameId=432&classId=6&searchFilter=jei&pageSize=20&index=3&sortField=6&sortOrder=desc&modLoaderType=4&gameVersion=1.21.1',
      '/v1/mods/search?gameId=432&classId=5&searchFilter=x&pageSize=20&sortField=2&sortOrder=desc',
      '/v1/categories?gameId=432&classId=6',
      '/v1/mods/search?gameId=432&classId=6&searchFilter=y&pageSize=20&sortField=2&sortOrder=desc&categoryIds=%5B423%2C421%5D',
    ]);
    expect(page).toMatchObject({ total: 1, limit: 50, offset: 0 });
    expect(fetcher.seen[0]!.headers).toEqual({ 'x-api-key': KEY, 'User-Agent': 'Tarnel (https://tarnel-mc.io)', Accept: 'application/json' });
  });

  it('reads the mod as a project, found by its slug in any letter case', async () => {
    const project = await client().getProject('JEI');
    expect(paths()).toEqual(['/v1/mods/search?gameId=432&slug=JEI']);
    expect(project).toMatchObject({
      provider: 'curseforge',
      projectId: '238222',
      slug: 'jei',
      title: 'Just Enough Items (JEI)',
      description: 'View Items and Recipes',
      projectType: 'mod',
      categories: ['library-api', 'map-information'],
      iconUrl: 'https://media.forgecdn.net/avatars/thumbnails/29/69/256/256/635838945588716414.jpeg',
      featuredImage: 'https://media.forgecdn.net/attachments/31/417/thzzdin.png',
      author: 'mezz',
      serverSide: 'unknown',
      latestVersionId: '5802637',
    });
    expect(project.loaders).toEqual(['neoforge', 'forge', 'fabric']);
    expect(project.gameVersions).toContain('1.21.1');
    expect(project.gallery[0]).toEqual({ url: 'https://media.forgecdn.net/attachments/31/417/thzzdin.png', featured: false, title: 'Recipe Completion', description: null });
  });

  it('lists the files of a loader and version as versions with their SHA-1 only', async () => {
    const versions = await client().listVersions('238222', { loaders: ['fabric'], gameVersions: ['1.21.1'] });
    expect(paths()).toEqual(['/v1/mods/238222', '/v1/mods/238222/files?pageSize=50&modLoaderType=4&gameVersion=1.21.1']);
    expect(versions).toHaveLength(1);
    expect(versions[0]).toMatchObject({
      provider: 'curseforge',
      versionId: '5802635',
      projectId: '238222',
      versionType: 'beta',
      loaders: ['fabric'],
      gameVersions: ['1.21', '1.21.1'],
      changelog: null,
    });
    expect(versions[0]!.files).toEqual([
      expect.objectContaining({ hashSha512: '', primary: true, url: expect.stringMatching(/^https:\/\/edge\.forgecdn\.net\//) }),
    ]);
    expect(versions[0]!.files[0]!.hashSha1).toMatch(/^[0-9a-f]{40}$/);
  });

  it('drops a file without a download address and sorts the tags into loaders and versions', async () => {
    const [first, second] = mods[0]!.latestFiles;
    mods[0]!.latestFiles = [
      { ...first, downloadUrl: null },
      { ...second, gameVersions: ['1.20.1', 'Fabric', 'Client', 'Java', 'Snapshot'], dependencies: [{ modId: 306612, relationType: 3 }, { relationType: 3 }, { modId: 1, relationType: 6 }] },
    ];
    const versions = await client().listVersions('238222');
    expect(versions.map((v) => [v.versionId, v.loaders, v.gameVersions])).toEqual([[String(second!.id), ['fabric'], ['1.20.1']]]);
    expect(versions[0]!.dependencies).toEqual([
      { projectId: '306612', versionId: null, dependencyType: 'required' },
      { projectId: '1', versionId: null, dependencyType: 'embedded' },
    ]);
  });

  it('fetches one file by its number, and refuses other ids without a request', async () => {
    const version = await client().getVersion('5626487');
    expect(version.loaders).toEqual(['fabric']);
    expect(fetcher.seen[0]).toMatchObject({ method: 'POST', url: `${ORIGIN}/v1/mods/files`, body: '{"fileIds":[5626487]}' });
    for (const id of ['abc', '1.5', '', ' ']) {
      await expect(client().getVersion(id)).rejects.toThrow(`provider resource not found: curseforge file ${id}`);
    }
    await expect(client().getVersion('999')).rejects.toBeInstanceOf(ModProviderNotFoundError);
    await expect(client().getProject('no-such-mod')).rejects.toThrow('provider resource not found: curseforge mod no-such-mod');
    expect(fetcher.seen).toHaveLength(3);
  });

  it('keeps the key out of every error', async () => {
    const failing = new StrictFetcher().serve(ORIGIN, () => ({ status: 500, body: 'down' }));
    const error = await new CurseForgeClient({ apiKey: KEY, fetcher: failing.fetch, maxRetries: 0 }).getProject('238222').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ModProviderError);
    expect(JSON.stringify({ message: (error as Error).message, detail: (error as ModProviderError).detail })).not.toContain(KEY);
  });

  it('a reply of the wrong shape is a catalogue error', async () => {
    const odd = new StrictFetcher().serve(ORIGIN, () => ({ json: { data: 'nothing' } }));
    const cf = new CurseForgeClient({ apiKey: KEY, fetcher: odd.fetch });
    await expect(cf.getProject('238222')).rejects.toBeInstanceOf(ModProviderError);
    await expect(cf.searchProjects({ query: 'a' })).rejects.toBeInstanceOf(ModProviderError);
  });
});

describe('CurseForge provider with a key', () => {
  it('offers a file on its SHA-1 alone', async () => {
    const registry = createProviderRegistry({ fetcher: fetcher.fetch, curseForgeApiKey: KEY });
    expect(registry.availableProviders().map((p) => p.id)).toEqual(['modrinth', 'curseforge']);
    const mod = { provider: 'curseforge', projectId: '238222', slug: 'jei', title: 'JEI', iconUrl: null, versionId: '5802637', versionNumber: '', fileName: '', downloadUrl: '', sha1: '', sha512: '', fileSizeBytes: 0, required: true, reason: '' } as const;
    const candidates = await registry.providerFor('curseforge').listCompatibleVersions({ mod, loader: 'neoforge', mcVersion: '1.21.1' });
    expect(candidates.map((c) => [c.entry.versionId, c.versionType])).toEqual([
      ['5623550', 'release'],
      ['5802637', 'beta'],
    ]);
    expect(candidates[0]!.entry).toMatchObject({ provider: 'curseforge', sha512: '', required: true });
  });
});
