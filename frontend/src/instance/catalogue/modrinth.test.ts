import { readFileSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fixtureCatalogue } from '../../../../tests/fakes/services/modules/modrinth.mjs';
import { modrinthFetcher, StrictFetcher } from '../../test/fakeCatalogue';
import { ModrinthClient, ModrinthError, ModrinthNotFoundError } from './modrinth';

const API = 'https://api.modrinth.com/v2';
const fixture = (name: string) => JSON.parse(readFileSync(path.resolve(__dirname, '../../../../tests/fixtures', name), 'utf8'));

function deepFreeze<T>(value: T): T {
  if (typeof value === 'object' && value !== null) {
    Object.values(value).forEach(deepFreeze);
    Object.freeze(value);
  }
  return value;
}

let fetcher: StrictFetcher;
beforeEach(() => {
  fetcher = modrinthFetcher(fixtureCatalogue());
});
afterEach(() => {
  expect(fetcher.unexpected).toEqual([]);
});
const client = () => new ModrinthClient({ fetcher: fetcher.fetch, userAgent: 'TarnelLauncher (test)' });

describe('Modrinth client over the recorded replies', () => {
  it('reads the Fabric API project', async () => {
    const project = await client().getProject('fabric-api');
    const raw = fixture('modrinth-v2-project-fabric-api.json');
    expect(project).toMatchObject({
      provider: 'modrinth',
      projectId: 'P7dR8mSH',
      slug: 'fabric-api',
      title: raw.title,
      projectType: 'mod',
      loaders: raw.loaders,
      serverSide: 'optional',
      clientSide: 'optional',
      iconUrl: raw.icon_url,
      featuredImage: null,
      gallery: [],
      author: null,
      latestVersionId: raw.versions[raw.versions.length - 1],
      license: { id: raw.license.id, name: raw.license.name, url: raw.license.url ?? null },
      updatedAt: raw.updated,
    });
    expect(project.bodyMarkdown).toBe(raw.body);
    expect(fetcher.seen[0]).toMatchObject({ url: `${API}/project/fabric-api`, method: 'GET' });
    expect(fetcher.seen[0]!.headers).toEqual({ 'User-Agent': 'TarnelLauncher (test)', Accept: 'application/json' });
  });

  it('lists versions with the filters as JSON arrays, and the bare path without filters', async () => {
    const modrinth = client();
    const versions = await modrinth.listVersions('P7dR8mSH', { loaders: ['fabric'], gameVersions: ['1.21.11'] });
    await modrinth.listVersions('P7dR8mSH');
    expect(fetcher.urls()).toEqual([
      `${API}/project/P7dR8mSH/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.11%22%5D`,
      `${API}/project/P7dR8mSH/version`,
    ]);
    expect(versions).toHaveLength(2);
    expect(versions[0]).toEqual({
      provider: 'modrinth',
      versionId: '6qAuTtLR',
      projectId: 'P7dR8mSH',
      name: '[1.21.11] Fabric API 0.141.6+1.21.11',
      versionNumber: '0.141.6+1.21.11',
      versionType: 'release',
      loaders: ['fabric'],
      gameVersions: ['1.21.11'],
      changelog: null,
      files: [
        {
          hashSha1: 'c98467cbbaf4d197377266795ae015f4130d65b6',
          hashSha512:
            '852d3682c4f353fd0ca86546af8578513e8bcf628377fa9d49c556bc59c5024c69ab56c92fc6dfba11fed19e4316a3f5636e7e07fd3d96f7043b531aef59b637',
          url: 'https://cdn.modrinth.com/data/P7dR8mSH/versions/6qAuTtLR/fabric-api-0.141.6%2B1.21.11.jar',
          filename: 'fabric-api-0.141.6+1.21.11.jar',
          primary: true,
          sizeBytes: 2426039,
        },
      ],
      dependencies: [],
      publishedAt: '2026-07-28T08:48:35.091772Z',
      downloads: 8310932,
    });
  });

  it('searches with the facets in order and reads the hits', async () => {
    const page = await client().searchProjects({
      query: 'chunk loader',
      projectTypes: ['mod'],
      loaders: ['fabric'],
      gameVersions: ['1.21.1'],
      serverSide: ['optional', 'unsupported', 'unknown'],
      clientSide: ['required', 'optional'],
      offset: 0,
      sort: 'downloads',
    });
    const url = new URL(fetcher.urls()[0]!);
    expect(url.pathname).toBe('/v2/search');
    expect([...url.searchParams.keys()]).toEqual(['query', 'limit', 'index', 'facets']);
    expect(url.search).toContain('query=chunk+loader&limit=20&index=downloads&facets=');
    expect(JSON.parse(url.searchParams.get('facets')!)).toEqual([
      ['project_type:mod'],
      ['categories:fabric'],
      ['versions:1.21.1'],
      ['server_side:optional', 'server_side:unsupported', 'server_side:unknown'],
      ['client_side:required', 'client_side:optional'],
    ]);
    expect(page).toMatchObject({ total: 5, limit: 2, offset: 0 });
    expect(page.hits.map((hit) => [hit.projectId, hit.slug, hit.followers, hit.latestVersionId, hit.clientSide])).toEqual([
      ['fALzjamp', 'chunky', 6414, '1CpEkmcD', 'optional'],
      ['NFASTzJC', 'auto-chunky', 14, '9vX4DQE0', 'unsupported'],
    ]);
    expect(page.hits[1]!.loaders).toEqual(['fabric', 'optimization', 'utility', 'worldgen']);
    expect(page.hits[0]!.updatedAt).toBe('2026-07-23T04:22:27.486544+00:00');
  });

  it('a search without project types asks for plugins; offset only above 0', async () => {
    const search = new StrictFetcher().expect(
      `${API}/search?query=&limit=5&offset=10&facets=${encodeURIComponent('[["project_type:plugin"]]')}`,
      { json: { hits: [] } },
    );
    const page = await new ModrinthClient({ fetcher: search.fetch }).searchProjects({ limit: 5, offset: 10 });
    expect(page).toEqual({ hits: [], total: 0, limit: 5, offset: 10 });
    expect(search.seen[0]!.headers['User-Agent']).toBe('Tarnel (https://tarnel-mc.io)');
  });

  it('a missing project is the Modrinth not-found error for the encoded path', async () => {
    await expect(client().getProject('no such')).rejects.toSatisfy(
      (error: unknown) => error instanceof ModrinthNotFoundError && error.name === 'ModrinthNotFoundError' && error.message === 'provider resource not found: /project/no%20such',
    );
  });
});

describe('Modrinth mapping of incomplete and odd replies', () => {
  const one = (json: unknown) => {
    const raw = new StrictFetcher().serve(API, () => ({ json: deepFreeze(json) }));
    return new ModrinthClient({ fetcher: raw.fetch });
  };

  it('falls back for missing and unknown members', async () => {
    const version = await one({
      id: 'v1',
      version_type: 'snapshot',
      files: [{ url: 'u', hashes: null, primary: 'yes' }, 'not a file'],
      dependencies: [{ project_id: 'p', dependency_type: 'suggested' }, { version_id: 'v0', dependency_type: 'embedded' }],
      loaders: 'fabric',
      extra: { ignored: true },
    }).getVersion('v1');
    expect(version).toMatchObject({ versionType: 'release', loaders: [], gameVersions: [], publishedAt: '', downloads: 0, projectId: '' });
    expect(version.files).toEqual([{ hashSha1: '', hashSha512: '', url: 'u', filename: '', primary: false, sizeBytes: 0 }]);
    expect(version.dependencies).toEqual([
      { projectId: 'p', versionId: null, dependencyType: 'optional' },
      { projectId: null, versionId: 'v0', dependencyType: 'embedded' },
    ]);
  });

  it('marks the featured gallery image of a hit, and sorts a project gallery without changing the reply', async () => {
    const hit = { slug: 'a', gallery: ['g1', 'g2'], featured_gallery: 'g2', server_side: 'sometimes' };
    const page = await one({ hits: [hit] }).searchProjects({});
    expect(page.hits[0]!.gallery.map((item) => [item.url, item.featured])).toEqual([
      ['g1', false],
      ['g2', true],
    ]);
    expect(page.hits[0]!.serverSide).toBe('unknown');
    const gallery = [
      { url: 'late', ordering: 5 },
      { url: 'first', featured: true, ordering: -1, title: 'T' },
      { url: 'none' },
    ];
    const project = await one({ id: 'p', gallery, license: { id: 'MIT' } }).getProject('p');
    expect(project.gallery.map((item) => item.url)).toEqual(['first', 'none', 'late']);
    expect(project.featuredImage).toBe('first');
    expect(project.license).toEqual({ id: 'MIT', name: 'MIT', url: null });
  });

  it.each([
    ['a search without hits', (c: ModrinthClient) => c.searchProjects({}), { total_hits: 3 }],
    ['a project that is a list', (c: ModrinthClient) => c.getProject('p'), [1]],
    ['a version that is a text', (c: ModrinthClient) => c.getVersion('v'), 'v'],
    ['a version list that is an object', (c: ModrinthClient) => c.listVersions('p'), { versions: [] }],
    ['a null reply', (c: ModrinthClient) => c.getProject('p'), null],
  ])('%s is a Modrinth error, not a crash', async (_, call, reply) => {
    await expect(call(one(reply))).rejects.toBeInstanceOf(ModrinthError);
  });
});
