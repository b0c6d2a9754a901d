// The normalised catalogue records that both catalogue clients answer, and the small readers of
// untyped reply JSON that their mappers share.
import type { ProviderId } from '../modEntry';

export type Side = 'required' | 'optional' | 'unsupported' | 'unknown';
export type VersionType = 'release' | 'beta' | 'alpha';
export type DependencyType = 'required' | 'optional' | 'incompatible' | 'embedded';

export type GalleryItem = { url: string; featured: boolean; title: string | null; description: string | null };

export type CatalogueProject = {
  provider: ProviderId;
  projectId: string;
  slug: string;
  title: string;
  description: string;
  bodyMarkdown: string | null;
  projectType: string;
  loaders: string[];
  gameVersions: string[];
  categories: string[];
  iconUrl: string | null;
  featuredImage: string | null;
  gallery: GalleryItem[];
  author: string | null;
  license: { id: string; name: string; url: string | null } | null;
  serverSide: Side;
  clientSide: Side;
  downloads: number;
  followers: number;
  latestVersionId: string | null;
  updatedAt: string;
};

export type CatalogueFile = {
  hashSha1: string;
  hashSha512: string;
  url: string;
  filename: string;
  primary: boolean;
  sizeBytes: number;
};

export type CatalogueDependency = {
  projectId: string | null;
  versionId: string | null;
  dependencyType: DependencyType;
};

export type CatalogueVersion = {
  provider: ProviderId;
  versionId: string;
  projectId: string;
  name: string;
  versionNumber: string;
  versionType: VersionType;
  loaders: string[];
  gameVersions: string[];
  changelog: string | null;
  files: CatalogueFile[];
  dependencies: CatalogueDependency[];
  publishedAt: string;
  downloads: number;
};

export type CatalogueSearchPage = { hits: CatalogueProject[]; total: number; limit: number; offset: number };

export type SearchOptions = {
  query?: string;
  limit?: number;
  offset?: number;
  sort?: string;
  projectTypes?: string[];
  loaders?: string[];
  categories?: string[];
  gameVersions?: string[];
  serverSide?: string[];
  clientSide?: string[];
};

export type VersionFilters = { loaders?: string[]; gameVersions?: string[] };

/** What the provider facades need of a catalogue client. */
export interface CatalogueClient {
  searchProjects(options: SearchOptions): Promise<CatalogueSearchPage>;
  getProject(idOrSlug: string): Promise<CatalogueProject>;
  listVersions(idOrSlug: string, filters?: VersionFilters): Promise<CatalogueVersion[]>;
  getVersion(versionId: string): Promise<CatalogueVersion>;
  resolveProjects(ids: string[]): Promise<Map<string, CatalogueProject | null>>;
  invalidate(path?: string): void;
}

export function side(value: unknown): Side {
  return value === 'required' || value === 'optional' || value === 'unsupported' ? value : 'unknown';
}

export function unique<T>(items: Iterable<T>): T[] {
  return [...new Set(items)];
}

/** The distinct ids that are not blank, each looked up at once; a missing project answers null. */
export async function resolveEach(
  ids: string[],
  getProject: (id: string) => Promise<CatalogueProject>,
  isNotFound: (error: unknown) => boolean,
): Promise<Map<string, CatalogueProject | null>> {
  const wanted = unique(ids.filter((id) => typeof id === 'string' && id.trim() !== ''));
  const answers = await Promise.all(
    wanted.map((id) =>
      getProject(id).then(
        (project): CatalogueProject | null => project,
        (error: unknown) => {
          if (isNotFound(error)) return null;
          throw error;
        },
      ),
    ),
  );
  return new Map(wanted.map((id, i) => [id, answers[i] ?? null]));
}
