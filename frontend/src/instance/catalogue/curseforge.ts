// The CurseForge API (version 1) client: the operations of the Modrinth client, read into the same
// normalised records. The API needs a key, sent as a header and never put into a message.
import { FALLBACK_USER_AGENT } from './buildSettings';
import { ModProviderError, ModProviderNotFoundError, modProviderErrors } from './errors';
import { CatalogueJsonClient, type Fetcher } from './jsonClient';
import {
  resolveEach,
  unique,
  type CatalogueClient,
  type CatalogueProject,
  type CatalogueSearchPage,
  type CatalogueVersion,
  type DependencyType,
  type SearchOptions,
  type VersionFilters,
  type VersionType,
} from './records';
import { arrayOf, finiteNumberOr, isRecord, nonEmptyString, recordOf, stringsOf, type JsonObject } from '../../lib/json';

export const CURSEFORGE_API_HOST = 'api.curseforge.com';
/** The files are served from subdomains of this domain. */
export const CURSEFORGE_DOWNLOAD_DOMAIN = 'forgecdn.net';

const GAME_ID = 432;
const CLASS_IDS: Record<string, number> = {
  mod: 6,
  plugin: 5,
  resourcepack: 12,
  shader: 6552,
  datapack: 6945,
  modpack: 4471,
};
const MOD_CLASS = 6;
const PLUGIN_CLASS = 5;
const LOADER_TYPES: Record<string, number> = { forge: 1, cauldron: 2, liteloader: 3, fabric: 4, quilt: 5, neoforge: 6 };
const SORT_FIELDS: Record<string, number> = { relevance: 2, downloads: 6, follows: 2, newest: 11, updated: 3 };
const SERVER_PLUGIN_LOADERS = new Set(['paper', 'spigot', 'bukkit', 'purpur', 'folia']);
const NON_VERSION_TAGS = new Set(['client', 'server', 'java', 'bedrock']);
const GAME_VERSION_TAG = /^\d+(?:\.\d+)*(?:-.+)?$/;
const SHA1_ALGO = 1;

const own = (table: Record<string, number>, key: string): number | undefined =>
  Object.hasOwn(table, key) ? table[key] : undefined;

function loaderName(code: unknown): string | undefined {
  return Object.keys(LOADER_TYPES).find((name) => LOADER_TYPES[name] === code);
}

/** The class of a search: plugins for server-plugin loaders, mods for mod loaders, else the type's. */
export function searchClass(loaders: string[] = [], projectTypes: string[] = []): number {
  const lower = loaders.map((loader) => loader.toLowerCase());
  if (lower.some((loader) => SERVER_PLUGIN_LOADERS.has(loader))) return PLUGIN_CLASS;
  if (lower.some((loader) => own(LOADER_TYPES, loader) !== undefined)) return MOD_CLASS;
  for (const type of projectTypes) {
    if (type === 'plugin') continue;
    const classId = own(CLASS_IDS, type);
    if (classId !== undefined) return classId;
  }
  return MOD_CLASS;
}

function loaderCode(loaders: string[] = []): number | undefined {
  for (const loader of loaders) {
    const code = own(LOADER_TYPES, loader.toLowerCase());
    if (code !== undefined) return code;
  }
  return undefined;
}

export type CurseForgeClientOptions = {
  apiKey: string;
  userAgent?: string;
  fetcher?: Fetcher;
  now?: () => number;
  cacheTtlMs?: number;
  requestTimeoutMs?: number;
  maxRetries?: number;
};

export class CurseForgeClient implements CatalogueClient {
  private readonly json: CatalogueJsonClient;

  constructor(options: CurseForgeClientOptions) {
    this.json = new CatalogueJsonClient({
      baseUrl: `https://${CURSEFORGE_API_HOST}/v1`,
      label: 'curseforge',
      headers: { 'x-api-key': options.apiKey, 'User-Agent': options.userAgent || FALLBACK_USER_AGENT },
      rateLimitFloor: 30,
      ...(options.cacheTtlMs !== undefined ? { cacheTtlMs: options.cacheTtlMs } : {}),
      ...(options.requestTimeoutMs !== undefined ? { requestTimeoutMs: options.requestTimeoutMs } : {}),
      ...(options.maxRetries !== undefined ? { maxRetries: options.maxRetries } : {}),
      ...(options.fetcher ? { fetcher: options.fetcher } : {}),
      ...(options.now ? { now: options.now } : {}),
      errors: modProviderErrors,
    });
  }

  async searchProjects(options: SearchOptions): Promise<CatalogueSearchPage> {
    const classId = searchClass(options.loaders, options.projectTypes);
    const query = new URLSearchParams();
    query.set('gameId', String(GAME_ID));
    query.set('classId', String(classId));
    query.set('searchFilter', options.query ?? '');
    query.set('pageSize', String(options.limit ?? 20));
    if ((options.offset ?? 0) > 0) query.set('index', String(options.offset));
    query.set('sortField', String(own(SORT_FIELDS, options.sort ?? '') ?? SORT_FIELDS.relevance));
    query.set('sortOrder', 'desc');
    const code = loaderCode(options.loaders);
    if (code !== undefined) query.set('modLoaderType', String(code));
    const gameVersion = options.gameVersions?.[0];
    if (gameVersion !== undefined) query.set('gameVersion', gameVersion);
    if (options.categories?.length) {
      const ids = await this.resolveCategoryIds(classId, options.categories);
      if (ids.length === 1) query.set('categoryId', String(ids[0]));
      else if (ids.length > 1) query.set('categoryIds', JSON.stringify(ids));
    }
    const path = `/mods/search?${query.toString()}`;
    const reply = recordOf(await this.json.get(path));
    if (!Array.isArray(reply.data)) throw unexpectedReply(path);
    const pagination = recordOf(reply.pagination);
    return {
      hits: reply.data.filter(isRecord).map(projectRecord),
      total: finiteNumberOr(pagination.totalCount, null) ?? reply.data.length,
      limit: finiteNumberOr(pagination.pageSize, null) ?? options.limit ?? 20,
      offset: finiteNumberOr(pagination.index, null) ?? options.offset ?? 0,
    };
  }

  /** A mod by its numeric id, or by its slug (any letter case) through a search. */
  async getMod(idOrSlug: string): Promise<JsonObject> {
    if (/^\d+$/.test(idOrSlug)) {
      const path = `/mods/${idOrSlug}`;
      const data = recordOf(await this.json.get(path)).data;
      if (!isRecord(data)) throw unexpectedReply(path);
      return data;
    }
    const query = new URLSearchParams({ gameId: String(GAME_ID), slug: idOrSlug });
    const reply = recordOf(await this.json.get(`/mods/search?${query.toString()}`));
    const wanted = idOrSlug.toLowerCase();
    const matches = arrayOf(reply.data)
      .filter(isRecord)
      .filter((mod) => typeof mod.slug === 'string' && mod.slug.toLowerCase() === wanted);
    const mod = matches.find((candidate) => candidate.classId === MOD_CLASS) ?? matches[0];
    if (!mod) throw new ModProviderNotFoundError(`curseforge mod ${idOrSlug}`);
    return mod;
  }

  async getProject(idOrSlug: string): Promise<CatalogueProject> {
    return projectRecord(await this.getMod(idOrSlug));
  }

  async listVersions(idOrSlug: string, filters: VersionFilters = {}): Promise<CatalogueVersion[]> {
    const mod = await this.getMod(idOrSlug);
    const query = new URLSearchParams({ pageSize: '50' });
    const code = loaderCode(filters.loaders);
    if (code !== undefined) query.set('modLoaderType', String(code));
    const gameVersion = filters.gameVersions?.[0];
    if (gameVersion !== undefined) query.set('gameVersion', gameVersion);
    const path = `/mods/${encodeURIComponent(String(mod.id ?? ''))}/files?${query.toString()}`;
    const reply = recordOf(await this.json.get(path));
    if (!Array.isArray(reply.data)) throw unexpectedReply(path);
    return reply.data
      .filter(isRecord)
      .map(versionRecord)
      .filter((version): version is CatalogueVersion => version !== null);
  }

  async getVersion(id: string): Promise<CatalogueVersion> {
    const fileId = Number(id);
    if (id.trim() === '' || !Number.isInteger(fileId)) throw new ModProviderNotFoundError(`curseforge file ${id}`);
    const reply = recordOf(await this.json.post('/mods/files', { fileIds: [fileId] }));
    const first = arrayOf(reply.data)[0];
    const version = isRecord(first) ? versionRecord(first) : null;
    if (!version) throw new ModProviderNotFoundError(`curseforge file ${id}`);
    return version;
  }

  resolveProjects(ids: string[]): Promise<Map<string, CatalogueProject | null>> {
    return resolveEach(ids, (id) => this.getProject(id), (error) => error instanceof ModProviderNotFoundError);
  }

  invalidate(path?: string): void {
    this.json.invalidate(path);
  }

  /** The ids of the given category slugs, in request order; a failed lookup gives none. */
  async resolveCategoryIds(classId: number, slugs: string[]): Promise<number[]> {
    let reply: unknown;
    try {
      reply = await this.json.get(`/categories?gameId=${GAME_ID}&classId=${classId}`);
    } catch {
      return [];
    }
    const bySlug = new Map<string, number>();
    for (const category of arrayOf(recordOf(reply).data).filter(isRecord)) {
      const id = finiteNumberOr(category.id, null);
      if (typeof category.slug === 'string' && id !== null) bySlug.set(category.slug.toLowerCase(), id);
    }
    return slugs.flatMap((slug) => {
      const id = bySlug.get(slug.toLowerCase());
      return id === undefined ? [] : [id];
    });
  }
}

function unexpectedReply(path: string): ModProviderError {
  return new ModProviderError(`curseforge unexpected reply at ${path}`);
}

function idText(value: unknown): string | null {
  return typeof value === 'number' || (typeof value === 'string' && value !== '') ? String(value) : null;
}

function projectRecord(mod: JsonObject): CatalogueProject {
  const id = idText(mod.id) ?? '';
  const indexes = arrayOf(mod.latestFilesIndexes).filter(isRecord);
  const screenshots = arrayOf(mod.screenshots).filter(isRecord);
  const logo = recordOf(mod.logo);
  const classId = finiteNumberOr(mod.classId, null);
  const projectType = Object.keys(CLASS_IDS).find((type) => CLASS_IDS[type] === classId) ?? 'mod';
  return {
    provider: 'curseforge',
    projectId: id,
    slug: nonEmptyString(mod.slug) ?? id,
    title: nonEmptyString(mod.name) ?? nonEmptyString(mod.slug) ?? id,
    description: nonEmptyString(mod.summary) ?? '',
    bodyMarkdown: null,
    projectType,
    loaders: unique(indexes.map((index) => loaderName(index.modLoader)).filter((name) => name !== undefined)),
    gameVersions: unique(indexes.map((index) => nonEmptyString(index.gameVersion)).filter((v) => v !== null)),
    categories: arrayOf(mod.categories)
      .map((category) => nonEmptyString(recordOf(category).slug))
      .filter((slug) => slug !== null),
    iconUrl: nonEmptyString(logo.thumbnailUrl) ?? nonEmptyString(logo.url),
    featuredImage: nonEmptyString(screenshots[0]?.url),
    gallery: screenshots.map((shot) => ({
      url: nonEmptyString(shot.url) ?? '',
      featured: false,
      title: nonEmptyString(shot.title),
      description: nonEmptyString(shot.description),
    })),
    author: nonEmptyString(recordOf(arrayOf(mod.authors)[0]).name),
    license: null,
    serverSide: 'unknown',
    clientSide: 'unknown',
    downloads: finiteNumberOr(mod.downloadCount, 0),
    followers: finiteNumberOr(mod.thumbsUpCount, 0),
    latestVersionId: idText(indexes[0]?.fileId),
    updatedAt: nonEmptyString(mod.dateModified) ?? nonEmptyString(mod.dateReleased) ?? '',
  };
}

function dependencyType(relation: unknown): DependencyType {
  if (relation === 3) return 'required';
  if (relation === 5) return 'incompatible';
  if (relation === 1 || relation === 6) return 'embedded';
  return 'optional';
}

function releaseType(value: unknown): VersionType {
  if (value === 3) return 'alpha';
  if (value === 2) return 'beta';
  return 'release';
}

function versionRecord(file: JsonObject): CatalogueVersion | null {
  const url = nonEmptyString(file.downloadUrl);
  if (url === null) return null;
  const loaders: string[] = [];
  const gameVersions: string[] = [];
  for (const tag of stringsOf(file.gameVersions)) {
    const lower = tag.toLowerCase();
    if (own(LOADER_TYPES, lower) !== undefined) loaders.push(lower);
    else if (!NON_VERSION_TAGS.has(lower) && GAME_VERSION_TAG.test(tag)) gameVersions.push(tag);
  }
  const id = idText(file.id) ?? '';
  const label = nonEmptyString(file.displayName) ?? nonEmptyString(file.fileName) ?? id;
  const sha1 = arrayOf(file.hashes)
    .filter(isRecord)
    .find((hash) => hash.algo === SHA1_ALGO);
  return {
    provider: 'curseforge',
    versionId: id,
    projectId: idText(file.modId) ?? '',
    name: label,
    versionNumber: label,
    versionType: releaseType(file.releaseType),
    loaders,
    gameVersions,
    changelog: null,
    files: [
      {
        hashSha1: nonEmptyString(sha1?.value) ?? '',
        hashSha512: '',
        url,
        filename: nonEmptyString(file.fileName) ?? '',
        primary: true,
        sizeBytes: finiteNumberOr(file.fileLength, 0),
      },
    ],
    dependencies: arrayOf(file.dependencies)
      .filter(isRecord)
      .filter((dependency) => idText(dependency.modId) !== null)
      .map((dependency) => ({
        projectId: idText(dependency.modId),
        versionId: null,
        dependencyType: dependencyType(dependency.relationType),
      })),
    publishedAt: nonEmptyString(file.fileDate) ?? '',
    downloads: finiteNumberOr(file.downloadCount, 0),
  };
}
