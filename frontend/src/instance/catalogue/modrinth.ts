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
  isObject,
  list,
  number,
  record,
  resolveEach,
  side,
  text,
  texts,
  type CatalogueClient,
  type CatalogueDependency,
  type CatalogueFile,
  type CatalogueProject,
  type CatalogueSearchPage,
  type CatalogueVersion,
  type DependencyType,
  type GalleryItem,
  type Json,
  type SearchOptions,
  type VersionFilters,
  type VersionType,
} from './records';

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
    const reply = record(await this.json.get(path));
    if (!Array.isArray(reply.hits)) throw unexpectedReply(path);
    return {
      hits: reply.hits.map((hit) => searchHitProject(record(hit))),
      total: number(reply.total_hits) ?? 0,
      limit: number(reply.limit) ?? options.limit ?? 20,
      offset: number(reply.offset) ?? options.offset ?? 0,
    };
  }

  async getProject(idOrSlug: string): Promise<CatalogueProject> {
    const path = `/project/${encodeURIComponent(idOrSlug)}`;
    const reply = await this.json.get(path);
    if (!isObject(reply)) throw unexpectedReply(path);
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
    return reply.filter(isObject).map(versionRecord);
  }

  async getVersion(versionId: string): Promise<CatalogueVersion> {
    const path = `/version/${encodeURIComponent(versionId)}`;
    const reply = await this.json.get(path);
    if (!isObject(reply)) throw unexpectedReply(path);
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

function searchHitProject(hit: Json): CatalogueProject {
  const galleryUrls = texts(hit.gallery);
  const featuredImage = text(hit.featured_gallery) ?? galleryUrls[0] ?? null;
  const loaders = Array.isArray(hit.display_categories) ? hit.display_categories : hit.categories;
  return {
    provider: 'modrinth',
    projectId: text(hit.project_id) ?? '',
    slug: text(hit.slug) ?? '',
    title: text(hit.title) ?? '',
    description: text(hit.description) ?? '',
    bodyMarkdown: null,
    projectType: text(hit.project_type) ?? '',
    loaders: texts(loaders),
    gameVersions: texts(hit.versions),
    categories: texts(hit.categories),
    iconUrl: text(hit.icon_url),
    featuredImage,
    gallery: galleryUrls.map((url) => ({ url, featured: url === featuredImage, title: null, description: null })),
    author: text(hit.author),
    license: null,
    serverSide: side(hit.server_side),
    clientSide: side(hit.client_side),
    downloads: number(hit.downloads) ?? 0,
    followers: number(hit.follows) ?? 0,
    latestVersionId: text(hit.latest_version),
    updatedAt: text(hit.date_modified) ?? text(hit.date_created) ?? '',
  };
}

function projectGallery(value: unknown): GalleryItem[] {
  const items = list(value)
    .map(record)
    .filter((item) => text(item.url) !== null);
  // A stable sort of a copy: the reply object is shared through the cache.
  const ordered = [...items].sort((a, b) => (number(a.ordering) ?? 0) - (number(b.ordering) ?? 0));
  return ordered.map((item) => ({
    url: text(item.url) ?? '',
    featured: item.featured === true,
    title: text(item.title),
    description: text(item.description),
  }));
}

function projectRecord(project: Json): CatalogueProject {
  const gallery = projectGallery(project.gallery);
  const license = isObject(project.license) ? project.license : null;
  const versions = texts(project.versions);
  return {
    provider: 'modrinth',
    projectId: text(project.id) ?? '',
    slug: text(project.slug) ?? '',
    title: text(project.title) ?? '',
    description: text(project.description) ?? '',
    bodyMarkdown: typeof project.body === 'string' ? project.body : null,
    projectType: text(project.project_type) ?? '',
    loaders: texts(project.loaders),
    gameVersions: texts(project.game_versions),
    categories: texts(project.categories),
    iconUrl: text(project.icon_url),
    featuredImage: (gallery.find((item) => item.featured) ?? gallery[0])?.url ?? null,
    gallery,
    author: null,
    license: license
      ? {
          id: text(license.id) ?? '',
          name: text(license.name) ?? text(license.id) ?? '',
          url: text(license.url),
        }
      : null,
    serverSide: side(project.server_side),
    clientSide: side(project.client_side),
    downloads: number(project.downloads) ?? 0,
    followers: number(project.followers) ?? 0,
    latestVersionId: versions[versions.length - 1] ?? null,
    updatedAt: text(project.updated) ?? text(project.published) ?? '',
  };
}

function fileRecord(file: Json): CatalogueFile {
  const hashes = record(file.hashes);
  return {
    hashSha1: text(hashes.sha1) ?? '',
    hashSha512: text(hashes.sha512) ?? '',
    url: text(file.url) ?? '',
    filename: text(file.filename) ?? '',
    primary: file.primary === true,
    sizeBytes: number(file.size) ?? 0,
  };
}

function dependencyRecord(dependency: Json): CatalogueDependency {
  const type = DEPENDENCY_TYPES.find((known) => known === dependency.dependency_type);
  return {
    projectId: text(dependency.project_id),
    versionId: text(dependency.version_id),
    dependencyType: type ?? 'optional',
  };
}

function versionRecord(version: Json): CatalogueVersion {
  return {
    provider: 'modrinth',
    versionId: text(version.id) ?? '',
    projectId: text(version.project_id) ?? '',
    name: text(version.name) ?? '',
    versionNumber: text(version.version_number) ?? '',
    versionType: VERSION_TYPES.find((known) => known === version.version_type) ?? 'release',
    loaders: texts(version.loaders),
    gameVersions: texts(version.game_versions),
    changelog: text(version.changelog),
    files: list(version.files).filter(isObject).map(fileRecord),
    dependencies: list(version.dependencies).filter(isObject).map(dependencyRecord),
    publishedAt: text(version.date_published) ?? '',
    downloads: number(version.downloads) ?? 0,
  };
}
