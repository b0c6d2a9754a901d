// The fake Modrinth API's catalogue and replies, in plain JavaScript with no Node module, so that a
// browser page can answer its own catalogue requests too. modules/modrinth.mjs serves it and
// gives each version its made-up jar; a page gives files of its own (fixed digests).

export const API_HOST = 'api.modrinth.com';
export const CDN_HOST = 'cdn.modrinth.com';

/**
 * A catalogue from short descriptions:
 *   [{ id, slug?, title?, versions: [{ id, number?, type?, loaders?, gameVersions?, published?,
 *      dependencies?: [{ projectId?, versionId?, type? }], files?: [...] }] }]
 * Versions are listed newest first, as the API does. A version without files gets
 * `fileOf({ projectId, versionId, fileName, url })`, its one primary file.
 */
export function catalogue(projects, fileOf) {
  const byKey = new Map();
  const versions = new Map();
  for (const input of projects) {
    const slug = input.slug ?? input.id;
    const project = {
      id: input.id,
      slug,
      title: input.title ?? slug,
      description: `${input.title ?? slug} (fake)`,
      project_type: 'mod',
      client_side: 'required',
      server_side: 'optional',
      loaders: [...new Set(input.versions.flatMap((v) => v.loaders ?? ['fabric']))],
      game_versions: [...new Set(input.versions.flatMap((v) => v.gameVersions ?? ['1.21.1']))],
      versions: input.versions.map((v) => v.id).reverse(),
      icon_url: null,
      gallery: [],
      updated: '2026-01-01T00:00:00Z',
    };
    const list = input.versions.map((v, index) => {
      const fileName = `${slug}-${v.number ?? v.id}.jar`;
      const url = `https://${CDN_HOST}/data/${input.id}/versions/${v.id}/${encodeURIComponent(fileName)}`;
      return {
        id: v.id,
        project_id: input.id,
        name: `${project.title} ${v.number ?? v.id}`,
        version_number: v.number ?? v.id,
        version_type: v.type ?? 'release',
        loaders: v.loaders ?? ['fabric'],
        game_versions: v.gameVersions ?? ['1.21.1'],
        date_published: v.published ?? `2026-01-${String(28 - index).padStart(2, '0')}T00:00:00Z`,
        downloads: 100,
        changelog: null,
        files: v.files ?? [fileOf({ projectId: input.id, versionId: v.id, fileName, url })],
        dependencies: (v.dependencies ?? []).map((d) => ({
          project_id: d.projectId ?? null,
          version_id: d.versionId ?? null,
          dependency_type: d.type ?? 'required',
        })),
      };
    });
    const entry = { project, versions: list };
    byKey.set(input.id, entry);
    byKey.set(slug, entry);
    for (const version of list) versions.set(version.id, version);
  }
  return { byKey, versions };
}

const notFound = { status: 404, json: { error: 'not_found', description: 'the requested route does not exist' } };

function filterList(param) {
  if (param === null) return null;
  const values = JSON.parse(param);
  return Array.isArray(values) ? values : null;
}

/**
 * The API's reply to a GET of `pathAndQuery` (under /v2), or null for a route this fake does not
 * serve. Version lists honour the loaders and game_versions filters.
 */
export function answer(cat, method, pathAndQuery) {
  if (method !== 'GET') return null;
  const url = new URL(pathAndQuery, `https://${API_HOST}`);
  const parts = url.pathname.split('/').slice(1).map(decodeURIComponent);
  if (parts[0] !== 'v2') return null;
  if (parts.length === 2 && parts[1] === 'search') return cat.search ? { json: cat.search } : null;
  if (parts[1] === 'version' && parts.length === 3) {
    const version = cat.versions.get(parts[2]);
    return version ? { json: version } : notFound;
  }
  if (parts[1] !== 'project' || parts.length < 3 || parts.length > 4) return null;
  const entry = cat.byKey.get(parts[2]);
  if (parts.length === 3) return entry ? { json: entry.project } : notFound;
  if (parts[3] !== 'version') return null;
  if (!entry) return notFound;
  const loaders = filterList(url.searchParams.get('loaders'));
  const gameVersions = filterList(url.searchParams.get('game_versions'));
  const json = entry.versions.filter(
    (v) =>
      (!loaders || v.loaders.some((l) => loaders.includes(l))) &&
      (!gameVersions || v.game_versions.some((g) => gameVersions.includes(g))),
  );
  return { json };
}
