// Fake CurseForge: api.curseforge.com (API v1) from the recorded JEI reply of tests/fixtures, and
// edge.forgecdn.net for the files. Every API request must carry an x-api-key header (403 without).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../fixtures');

export const API_HOST = 'api.curseforge.com';
export const CDN_HOST = 'edge.forgecdn.net';
const LOADER_TAGS = { 1: 'forge', 4: 'fabric', 5: 'quilt', 6: 'neoforge' };

/** The recorded mod (JEI, id 238222). */
export function jeiMod() {
  const mapping = JSON.parse(readFileSync(path.join(fixtures, 'curseforge-v1-mods-238222-jei.wiremock.json'), 'utf8'));
  return mapping.response.jsonBody.data;
}

function page(data) {
  return { data, pagination: { index: 0, pageSize: 50, resultCount: data.length, totalCount: data.length } };
}

/** The API's reply to one request, or null for a route this fake does not serve. */
export function answer(mods, method, pathAndQuery, body) {
  const url = new URL(pathAndQuery, `https://${API_HOST}`);
  const query = url.searchParams;
  const byId = (id) => mods.find((mod) => String(mod.id) === String(id));
  if (method === 'POST' && url.pathname === '/v1/mods/files') {
    const ids = Array.isArray(body?.fileIds) ? body.fileIds : [];
    return { json: { data: mods.flatMap((mod) => mod.latestFiles).filter((file) => ids.includes(file.id)) } };
  }
  if (method !== 'GET') return null;
  if (url.pathname === '/v1/mods/search') {
    const slug = query.get('slug');
    const found = slug !== null ? mods.filter((mod) => mod.slug === slug.toLowerCase()) : mods;
    return { json: page(found) };
  }
  if (url.pathname === '/v1/categories') {
    const seen = new Map(mods.flatMap((mod) => mod.categories).map((category) => [category.id, category]));
    return { json: { data: [...seen.values()] } };
  }
  const files = url.pathname.match(/^\/v1\/mods\/(\d+)\/files$/);
  if (files) {
    const mod = byId(files[1]);
    if (!mod) return { status: 404, json: {} };
    const loader = LOADER_TAGS[query.get('modLoaderType')];
    const gameVersion = query.get('gameVersion');
    const data = mod.latestFiles.filter(
      (file) =>
        (!loader || file.gameVersions.some((tag) => tag.toLowerCase() === loader)) &&
        (!gameVersion || file.gameVersions.includes(gameVersion)),
    );
    return { json: page(data.slice(0, Number(query.get('pageSize') ?? 50))) };
  }
  const single = url.pathname.match(/^\/v1\/mods\/(\d+)$/);
  if (single) {
    const mod = byId(single[1]);
    return mod ? { json: { data: mod } } : { status: 404, json: {} };
  }
  return null;
}

export function serveMods(fake, mods) {
  fake.route({ host: API_HOST, path: '/v1/*' }, (request) => {
    if (!request.headers['x-api-key']) return { status: 403, json: { error: 'missing api key' } };
    const reply = answer(mods, request.method, request.path, request.body.length ? request.json : null);
    return reply ?? { status: 404, json: { error: 'no fake route', path: request.path } };
  });
  fake.route({ method: 'GET', host: CDN_HOST, path: '/files/*' }, (request) => ({
    headers: { 'content-type': 'application/java-archive' },
    body: `fake jar ${request.path}\n`,
  }));
}

export default {
  hosts: [API_HOST, CDN_HOST],
  install(fake) {
    serveMods(fake, [jeiMod()]);
  },
};
