// @vitest-environment jsdom
// The catalogue clients through the real fetch bridge (hosted by the command test driver) against
// the fake Modrinth and CurseForge on loopback: the product's URLs, scope and headers.
import { describe, expect, it } from 'vitest';
import { catalogue, samplePack, serveCatalogue } from '../../../../tests/fakes/services/modules/modrinth.mjs';
import { findTestDriver } from '../../test/driverShell';
import { useDriverWithFakes } from '../../test/driverWithFakes';
import { DRIVER_REQUEST_TIMEOUT_MS } from '../../test/patientProviders';
import { LAUNCHER_USER_AGENT } from './buildSettings';
import { catalogueFetch } from './catalogueFetch';
import { checkCompatibility } from './compatibility';
import { CurseForgeClient } from './curseforge';
import { ModrinthClient, ModrinthNotFoundError } from './modrinth';
import { createProviderRegistry } from './providers';

const driver = findTestDriver();
// Each answer crosses the command test driver, which a busy machine can keep for many seconds:
// the clients wait for it as long as the tests do.
const requestTimeoutMs = DRIVER_REQUEST_TIMEOUT_MS;

describe.skipIf(!driver)('catalogues through the real fetch bridge', () => {
  const run = useDriverWithFakes(driver!, ['modrinth', 'curseforge']);

  it('reads the recorded Modrinth replies with the launcher user agent', async () => {
    const modrinth = new ModrinthClient({ fetcher: catalogueFetch, userAgent: LAUNCHER_USER_AGENT, requestTimeoutMs });
    const project = await modrinth.getProject('fabric-api');
    const versions = await modrinth.listVersions(project.projectId, { loaders: ['fabric'], gameVersions: ['1.21.11'] });
    const version = await modrinth.getVersion('zGF3drOQ');
    expect(project).toMatchObject({ projectId: 'P7dR8mSH', slug: 'fabric-api', clientSide: 'optional' });
    expect(versions.map((v) => v.versionId)).toEqual(['6qAuTtLR', 'zGF3drOQ']);
    expect(version.files[0]!.filename).toBe('fabric-api-0.141.5+1.21.11.jar');
    await expect(modrinth.getProject('missing')).rejects.toBeInstanceOf(ModrinthNotFoundError);
    const requests = run.fake.requests({ host: 'api.modrinth.com' });
    expect(requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /v2/project/fabric-api',
      'GET /v2/project/P7dR8mSH/version?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.11%22%5D',
      'GET /v2/version/zGF3drOQ',
      'GET /v2/project/missing',
    ]);
    expect(requests[0]!.headers).toMatchObject({ 'user-agent': 'TarnelLauncher (https://tarnel-mc.io)', accept: 'application/json' });
  });

  it('waits out a 429 and retries it over the bridge', async () => {
    run.fake.route({ host: 'api.modrinth.com', path: '/v2/project/fabric-api', times: 1 }, () => ({
      status: 429,
      headers: { 'retry-after': '0', 'x-ratelimit-remaining': '0', 'x-ratelimit-reset': '0' },
    }));
    const project = await new ModrinthClient({ fetcher: catalogueFetch, requestTimeoutMs }).getProject('fabric-api');
    expect(project.slug).toBe('fabric-api');
    expect(run.fake.requests({ host: 'api.modrinth.com' })).toHaveLength(2);
  });

  it('judges a 150-mod pack with only the requests the algorithm needs', async () => {
    const pack = samplePack(150);
    serveCatalogue(run.fake, catalogue(pack.projects));
    const providers = createProviderRegistry({ fetcher: catalogueFetch, requestTimeoutMs });
    const report = await checkCompatibility({ mods: pack.mods, loader: pack.loader, mcVersion: pack.mcVersion, policy: 'latest' }, providers);
    expect(report.blockers).toEqual([]);
    expect(report.replacements).toHaveLength(pack.replaced);
    expect(report.dependencies).toHaveLength(pack.newDependencies);
    expect(run.fake.requests({ host: 'api.modrinth.com' })).toHaveLength(pack.neededRequests);
    expect(run.fake.unmatched()).toEqual([]);
  }, 60_000);

  it('reads the recorded CurseForge reply with the key header', async () => {
    const curseforge = new CurseForgeClient({ apiKey: 'throwaway-test-key', fetcher: catalogueFetch, userAgent: LAUNCHER_USER_AGENT, requestTimeoutMs });
    const project = await curseforge.getProject('jei');
    const versions = await curseforge.listVersions('jei', { loaders: ['fabric'], gameVersions: ['1.21.1'] });
    const version = await curseforge.getVersion('5626487');
    expect(project).toMatchObject({ projectId: '238222', title: 'Just Enough Items (JEI)' });
    expect(versions.map((v) => v.versionId)).toEqual(['5802635']);
    expect(version.gameVersions).toEqual(['1.20.1']);
    const requests = run.fake.requests({ host: 'api.curseforge.com' });
    expect(requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      'GET /v1/mods/search?gameId=432&slug=jei',
      'GET /v1/mods/238222/files?pageSize=50&modLoaderType=4&gameVersion=1.21.1',
      'POST /v1/mods/files',
    ]);
    expect(requests[2]!.json).toEqual({ fileIds: [5626487] });
    expect(requests.every((r) => r.headers['x-api-key'] === 'throwaway-test-key')).toBe(true);
  });
});
