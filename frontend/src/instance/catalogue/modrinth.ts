// The Modrinth API (version 2) client: search, one project, a project's versions and one
// version, read into the normalised catalogue records.
import { FALLBACK_USER_AGENT } from './buildSettings';
import {
  ModProviderError,
  ModProviderNotFoundError,
  ModProviderRateLimitedError,
  type CatalogueErrorFactory,
} from './errors';
import { CatalogueJsonClient, type Fetcher } from './jsonClient';
import {
  resolveEach,
  side,
  type CatalogueClient,
  type CatalogueDependency,
  type CatalogueFile,
  type CatalogueProject,
  type CatalogueSearchPage,
  type CatalogueVersion,
  type DependencyType,
  type GalleryItem,
  type SearchOptions,
  type VersionFilters,
  type VersionType,
} from './records';
import { arrayOf, finiteNumberOr, isRecord, nonEmptyString, recordOf, stringsOf, type JsonObject } from '../../lib/json';

export const MODRINTH_API_HOST = 'api.modrinth.com';
export const MODRINTH_DOWNLOAD_HOST = 'cdn.modrinth.com';

export class ModrinthError extends ModProviderError {
  constructor(message: string, detail?: unknown) {
    super(message, detail);
    this.name = 'ModrinthError';
  }
}

export class ModrinthRateLimitedError extends ModProviderRateLimitedError {
  constructor(message: string, retryAfterMs: number) {
    super(message, retryAfterMs);
    this.name = 'ModrinthRateLimitedError';
  }
}

export class ModrinthNotFoundError extends ModProviderNotFoundError {
  constructor(resource: string) {
    super(resource);
    this.name = 'ModrinthNotFoundError';
  }
}

const modrinthErrors: CatalogueErrorFactory = {
  notFound: (resource) => new ModrinthNotFoundError(resource),
  rateLimited: (message, retryAfterMs) => new ModrinthRateLimitedError(message, retryAfterMs),
  other: (message, detail) => new ModrinthError(message, detail),
};

export type ModrinthClientOptions = {
  userAgent?: string;
  fetcher?: Fetcher;
  now?: () => number;
  cacheTtlMs?: number;
  requestTimeoutMs?: number;
  maxRetries?: number;
};

const VERSION_TYPES: readonly VersionType[] = ['release', 'beta', 'alpha'];
const DEPENDENCY_TYPES: readonly DependencyType[] = ['required', 'optional', 'incompatible', 'embedded'];

export class ModrinthClient implements CatalogueClient {
  private readonly json: CatalogueJsonClient;

  constructor(options: ModrinthClientOptions = {}) {
    this.json = new CatalogueJsonClient({
      baseUrl: `https://${MODRINTH_API_HOST}/v2`,
      label: 'modrinth',
      headers: { 'User-Agent': options.userAgent || FALLBACK_USER_AGENT },
      cacheTtlMs: options.cacheTtlMs ?? 60000,
      rateLimitFloor: 30,
      requestTimeoutMs: options.requestTimeoutMs ?? 10000,
      maxRetries: options.maxRetries ?? 2,
      ...(options.fetcher ? { fetcher: options.fetcher } : {}),
      ...(options.now ? { now: options.now } : {}),
      errors: modrinthErrors,
    });
  }

  async searchProjects(options: SearchOptions): Promise<CatalogueSearchPage> {
    const query = new URLSearchParams();
    query.set('query', options.query ?? '');
    query.set('limit', String(options.limit ?? 20));
    if ((options.offset ?? 0) > 0) query.set('offset', String(options.offset));
    if (options.sort) query.set('index', options.sort);
    query.set('facets', JSON.stringify(searchFacets(options)));
    const path = `/search?${query.toString()}`;
    const reply = recordOf(await this.json.get(path));
    if (!Array.isArray(reply.hits)) throw unexpectedReply(path);
    return {
      hits: reply.hits.map((hit) => searchHitProject(recordOf(hit))),
      total: finiteNumberOr(reply.total_hits, 0),
      limit: finiteNumberOr(reply.limit, null) ?? options.limit ?? 20,
      offset: finiteNumberOr(reply.offset, null) ?? options.offset ?? 0,
    };
  }

  async getProject(idOrSlug: string): Promise<CatalogueProject> {
    const path = `/project/${encodeURIComponent(idOrSlug)}`;
    const reply = await this.json.get(path);
    if (!isRecord(reply)) throw unexpectedReply(path);
    return projectRecord(reply);
  }

  async listVersions(idOrSlug: string, filters: VersionFilters = {}): Promise<CatalogueVersion[]> {
    const query = new URLSearchParams();
    if (filters.loaders?.length) query.set('loaders', JSON.stringify(filters.loaders));
    if (filters.gameVersions?.length) query.set('game_versions', JSON.stringify(filters.gameVersions));
    const search = query.toString();
    const path = `/project/${encodeURIComponent(idOrSlug)}/version${search ? `?${search}` : ''}`;
    const reply = await this.json.get(path);
    if (!Array.isArray(reply)) throw unexpectedReply(path);
    return reply.filter(isRecord).map(versionRecord);
  }

  async getVersion(versionId: string): Promise<CatalogueVersion> {
    const path = `/version/${encodeURIComponent(versionId)}`;
    const reply = await this.json.get(path);
    if (!isRecord(reply)) throw unexpectedReply(path);
    return versionRecord(reply);
  }

  resolveProjects(ids: string[]): Promise<Map<string, CatalogueProject | null>> {
    return resolveEach(ids, (id) => this.getProject(id), (error) => error instanceof ModProviderNotFoundError);
  }

  invalidate(path?: string): void {
    this.json.invalidate(path);
  }
}

function unexpectedReply(path: string): ModrinthError {
  return new ModrinthError(`modrinth unexpected reply at ${path}`);
}

export function searchFacets(options: SearchOptions): string[][] {
  const group = (prefix: string, values: string[] | undefined) => (values ?? []).map((value) => `${prefix}:${value}`);
  const projectTypes = options.projectTypes?.length ? options.projectTypes : ['plugin'];
  const groups = [
    group('project_type', projectTypes),
    group('categories', options.loaders),
    group('categories', options.categories),
    group('versions', options.gameVersions),
    group('server_side', options.serverSide),
    group('client_side', options.clientSide),
  ];
  return groups.filter((facet, index) => index === 0 || facet.length > 0);
}

function searchHitProject(hit: JsonObject): CatalogueProject {
  const galleryUrls = stringsOf(hit.gallery);
  const featuredImage = nonEmptyString(hit.featured_gallery) ?? galleryUrls[0] ?? null;
  const loaders = Array.isArray(hit.display_categories) ? hit.display_categories : hit.categories;
  return {
    provider: 'modrinth',
    projectId: nonEmptyString(hit.project_id) ?? '',
    slug: nonEmptyString(hit.slug) ?? '',
    title: nonEmptyString(hit.title) ?? '',
    description: nonEmptyString(hit.description) ?? '',
    bodyMarkdown: null,
    projectType: nonEmptyString(hit.project_type) ?? '',
    loaders: stringsOf(loaders),
    gameVersions: stringsOf(hit.versions),
    categories: stringsOf(hit.categories),
    iconUrl: nonEmptyString(hit.icon_url),
    featuredImage,
    gallery: galleryUrls.map((url) => ({ url, featured: url === featuredImage, title: null, description: null })),
    author: nonEmptyString(hit.author),
    license: null,
    serverSide: side(hit.server_side),
    clientSide: side(hit.client_side),
    downloads: finiteNumberOr(hit.downloads, 0),
    followers: finiteNumberOr(hit.follows, 0),
    latestVersionId: nonEmptyString(hit.latest_version),
    updatedAt: nonEmptyString(hit.date_modified) ?? nonEmptyString(hit.date_created) ?? '',
  };
}

function projectGallery(value: unknown): GalleryItem[] {
  const items = arrayOf(value)
    .map(recordOf)
    .filter((item) => nonEmptyString(item.url) !== null);
  // A stable sort of a copy: the reply object is shared through the cache.
  const ordered = [...items].sort((a, b) => finiteNumberOr(a.ordering, 0) - finiteNumberOr(b.ordering, 0));
  return ordered.map((item) => ({
    url: nonEmptyString(item.url) ?? '',
    featured: item.featured === true,
    title: nonEmptyString(item.title),
    description: nonEmptyString(item.description),
  }));
}

function projectRecord(project: JsonObject): CatalogueProject {
  const gallery = projectGallery(project.gallery);
  const license = isRecord(project.license) ? project.license : null;
  const versions = stringsOf(project.versions);
  return {
    provider: 'modrinth',
    projectId: nonEmptyString(project.id) ?? '',
    slug: nonEmptyString(project.slug) ?? '',
    title: nonEmptyString(project.title) ?? '',
    description: nonEmptyString(project.description) ?? '',
    bodyMarkdown: typeof project.body === 'string' ? project.body : null,
    projectType: nonEmptyString(project.project_type) ?? '',
    loaders: stringsOf(project.loaders),
    gameVersions: stringsOf(project.game_versions),
    categories: stringsOf(project.categories),
    iconUrl: nonEmptyString(project.icon_url),
    featuredImage: (gallery.find((item) => item.featured) ?? gallery[0])?.url ?? null,
    gallery,
    author: null,
    license: license
      ? {
          id: nonEmptyString(license.id) ?? '',
          name: nonEmptyString(license.name) ?? nonEmptyString(license.id) ?? '',
          url: nonEmptyString(license.url),
        }
      : null,
    serverSide: side(project.server_side),
    clientSide: side(project.client_side),
    downloads: finiteNumberOr(project.downloads, 0),
    followers: finiteNumberOr(project.followers, 0),
    latestVersionId: versions[versions.length - 1] ?? null,
    updatedAt: nonEmptyString(project.updated) ?? nonEmptyString(project.published) ?? '',
  };
}

function fileRecord(file: JsonObject): CatalogueFile {
  const hashes = recordOf(file.hashes);
  return {
    hashSha1: nonEmptyString(hashes.sha1) ?? '',
    hashSha512: nonEmptyString(hashes.sha512) ?? '',
    url: nonEmptyString(file.url) ?? '',
    filename: nonEmptyString(file.filename) ?? '',
    primary: file.primary === true,
    sizeBytes: finiteNumberOr(file.size, 0),
  };
}

function dependencyRecord(dependency: JsonObject): CatalogueDependency {
  const type = DEPENDENCY_TYPES.find((known) => known === dependency.dependency_type);
  return {
    projectId: nonEmptyString(dependency.project_id),
    versionId: nonEmptyString(dependency.version_id),
    dependencyType: type ?? 'optional',
  };
}

function versionRecord(version: JsonObject): CatalogueVersion {
  return {
    provider: 'modrinth',
    versionId: nonEmptyString(version.id) ?? '',
    projectId: nonEmptyString(version.project_id) ?? '',
    name: nonEmptyString(version.name) ?? '',
    versionNumber: nonEmptyString(version.version_number) ?? '',
    versionType: VERSION_TYPES.find((known) => known === version.version_type) ?? 'release',
    loaders: stringsOf(version.loaders),
    gameVersions: stringsOf(version.game_versions),
    changelog: nonEmptyString(version.changelog),
    files: arrayOf(version.files).filter(isRecord).map(fileRecord),
    dependencies: arrayOf(version.dependencies).filter(isRecord).map(dependencyRecord),
    publishedAt: nonEmptyString(version.date_published) ?? '',
    downloads: finiteNumberOr(version.downloads, 0),
  };
}
