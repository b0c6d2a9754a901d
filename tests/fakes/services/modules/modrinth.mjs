// Fake Modrinth: api.modrinth.com (API v2) and cdn.modrinth.com (the files).
//
// By default it serves the recorded replies of tests/fixtures: the Fabric API project (by id and
// by slug), its versions, one of them by id, and a search. `catalogue` builds a made-up catalogue
// (projects with versions, files and dependencies) that `serveCatalogue` answers with the API's
// own filters; `answer` is the same replier for tests that fake the fetch itself.
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { answer, API_HOST, CDN_HOST, catalogue as catalogueOf } from '../modrinthApi.mjs';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../fixtures');
const readFixture = (name) => JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'));

export { answer, API_HOST, CDN_HOST };

/** The bytes of a made-up jar, so its digests are known. */
export function jarBytes(projectId, versionId) {
  return Buffer.from(`fake jar ${projectId} ${versionId}\n`);
}

function digests(bytes) {
  return {
    sha1: createHash('sha1').update(bytes).digest('hex'),
    sha512: createHash('sha512').update(bytes).digest('hex'),
  };
}

/** A catalogue (see ../modrinthApi.mjs) whose files are the made-up jars served on the CDN. */
export function catalogue(projects) {
  return catalogueOf(projects, ({ projectId, versionId, fileName, url }) => {
    const bytes = jarBytes(projectId, versionId);
    return { hashes: digests(bytes), url, filename: fileName, primary: true, size: bytes.length };
  });
}

/** The recorded replies of tests/fixtures as a catalogue. */
export function fixtureCatalogue() {
  const project = readFixture('modrinth-v2-project-fabric-api.json');
  const list = readFixture('modrinth-v2-project-fabric-api-versions.json');
  const entry = { project, versions: list };
  return {
    byKey: new Map([
      [project.id, entry],
      [project.slug, entry],
    ]),
    versions: new Map(list.map((v) => [v.id, v])),
    search: readFixture('modrinth-v2-search-chunky.json'),
  };
}

const RATE_HEADERS = { 'x-ratelimit-limit': '300', 'x-ratelimit-remaining': '299', 'x-ratelimit-reset': '60' };

/** Answers api.modrinth.com from `cat` and cdn.modrinth.com with the made-up jars. */
export function serveCatalogue(fake, cat) {
  fake.route({ host: API_HOST, path: '/v2/*' }, (request) => {
    const reply = answer(cat, request.method, request.path);
    if (!reply) return { status: 404, json: { error: 'no fake route', path: request.path } };
    return { ...reply, headers: { ...RATE_HEADERS, ...(reply.headers ?? {}) } };
  });
  fake.route({ method: 'GET', host: CDN_HOST, path: '/data/*' }, (request) => {
    const [, , projectId, , versionId] = request.path.split('/');
    return { headers: { 'content-type': 'application/java-archive' }, body: jarBytes(projectId, versionId) };
  });
}

/**
 * A loadout of `count` Fabric 1.21.1 mods over a made-up catalogue: every fifth mod has a newer
 * build (which requires Fabric API, in the pack, and one of three new libraries that all require
 * a fourth), every seventh names a build for another Minecraft version, the rest are current.
 */
export function samplePack(count = 150) {
  const libraries = ['lib-0', 'lib-1', 'lib-2'];
  const projects = [
    { id: 'fabric-api', title: 'Fabric API', versions: [{ id: 'fabric-api-2' }] },
    { id: 'lib-core', title: 'Core Library', versions: [{ id: 'lib-core-1' }] },
    ...libraries.map((id) => ({ id, title: id, versions: [{ id: `${id}-1`, dependencies: [{ projectId: 'lib-core' }] }] })),
  ];
  const mods = [];
  const entry = (id, title, versionId) => ({
    provider: 'modrinth', projectId: id, slug: id, title, iconUrl: null, versionId, versionNumber: versionId,
    fileName: `${id}.jar`, downloadUrl: '', sha1: '', sha512: '', fileSizeBytes: 1, required: true, reason: '',
  });
  mods.push(entry('fabric-api', 'Fabric API', 'fabric-api-2'));
  let replaced = 0;
  for (let i = 1; i < count; i += 1) {
    const id = `mod-${i}`;
    const needs = [{ projectId: 'fabric-api' }, { projectId: libraries[i % 3] }];
    if (i % 5 === 0) {
      projects.push({ id, versions: [{ id: `${id}-2`, dependencies: needs }, { id: `${id}-1` }] });
      mods.push(entry(id, `Mod ${i}`, `${id}-1`));
      replaced += 1;
    } else if (i % 7 === 0) {
      projects.push({ id, versions: [{ id: `${id}-2`, dependencies: needs }, { id: `${id}-old`, gameVersions: ['1.20.1'] }] });
      mods.push(entry(id, `Mod ${i}`, `${id}-old`));
      replaced += 1;
    } else {
      projects.push({ id, versions: [{ id: `${id}-1`, dependencies: [{ projectId: 'fabric-api' }] }] });
      mods.push(entry(id, `Mod ${i}`, `${id}-1`));
    }
  }
  return {
    loader: 'fabric',
    mcVersion: '1.21.1',
    projects,
    mods,
    /** One version list per mod, the changed build of each replaced mod, a project and a list per new library. */
    neededRequests: mods.length + replaced + 2 * (libraries.length + 1),
    replaced,
    newDependencies: libraries.length + 1,
  };
}

export default {
  hosts: [API_HOST, CDN_HOST],
  install(fake) {
    serveCatalogue(fake, fixtureCatalogue());
  },
};
