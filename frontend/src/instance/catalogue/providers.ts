// The provider vocabulary (ids, labels, download hosts, mod loaders), the provider facades through
// which the rest of the page talks to a catalogue, and the registry that creates them.
import { MOD_LOADERS, type Loader } from '../modEntry';
import { buildModEntry, normalizeProvider, PROVIDER_IDS, type ModEntry, type ProviderId } from '../modEntry';
import { CURSEFORGE_API_KEY_SETTING, LAUNCHER_USER_AGENT } from './buildSettings';
import { CURSEFORGE_DOWNLOAD_DOMAIN, CurseForgeClient } from './curseforge';
import { capitalize } from '../../ui/format';
import { DependencyResolutionError } from './errors';
import type { Fetcher } from './jsonClient';
import { MODRINTH_DOWNLOAD_HOST, ModrinthClient } from './modrinth';
import type {
  CatalogueClient,
  CatalogueDependency,
  CatalogueFile,
  CatalogueProject,
  CatalogueVersion,
  VersionType,
} from './records';

export { DependencyResolutionError };

export type ProviderInfo = { id: ProviderId; label: string; downloadHosts: string[] };

export const PROVIDERS: readonly ProviderInfo[] = [
  { id: 'modrinth', label: 'Modrinth', downloadHosts: [MODRINTH_DOWNLOAD_HOST] },
  { id: 'curseforge', label: 'CurseForge', downloadHosts: [CURSEFORGE_DOWNLOAD_DOMAIN] },
];

/** Every provider's download hosts, each once, in provider order (a CurseForge entry is a domain). */
export const PROVIDER_DOWNLOAD_HOSTS: readonly string[] = [...new Set(PROVIDERS.flatMap((p) => p.downloadHosts))];

const LOADER_DISPLAY_NAMES: Record<Loader, string> = {
  vanilla: 'Vanilla',
  fabric: 'Fabric',
  quilt: 'Quilt',
  neoforge: 'NeoForge',
  forge: 'Forge',
};

export function isModLoader(id: unknown): id is (typeof MOD_LOADERS)[number] {
  return MOD_LOADERS.some((loader) => loader === id);
}

export function isSupportedLoader(id: unknown): id is Loader {
  return id === 'vanilla' || isModLoader(id);
}

export function loaderDisplayName(id: string): string {
  return isSupportedLoader(id) ? LOADER_DISPLAY_NAMES[id] : id;
}

export type VersionCandidate = {
  entry: ModEntry;
  versionType: VersionType;
  gameVersions: string[];
  publishedAt: string;
};

export type UsableBuild = { version: CatalogueVersion; file: CatalogueFile };

type Target = { loader?: string | null; mcVersion?: string | null };

export interface ModProvider {
  readonly id: ProviderId;
  readonly label: string;
  search(options: { query: string } & Target): Promise<CatalogueProject[]>;
  listCompatibleVersions(options: { mod: ModEntry } & Target): Promise<VersionCandidate[]>;
  resolveVersionDependencies(
    options: { mod: ModEntry; versionId: string; coveredProjectIds?: Iterable<string> } & Target,
  ): Promise<ModEntry[]>;
  resolveForInstall(
    options: { project: CatalogueProject; coveredProjectIds?: Iterable<string> } & Target,
  ): Promise<{ entry: ModEntry; dependencies: ModEntry[] } | null>;
}

const TYPE_RANK: Record<VersionType, number> = { release: 2, beta: 1, alpha: 0 };

/** Best first: releases before betas before alphas, then the later publication first. */
export function compareCatalogueVersions(a: CatalogueVersion, b: CatalogueVersion): number {
  const byType = TYPE_RANK[b.versionType] - TYPE_RANK[a.versionType];
  return byType !== 0 ? byType : b.publishedAt.localeCompare(a.publishedAt);
}

/** The first primary file, else the first file, when it can be downloaded and checked. */
export function usableFile(version: CatalogueVersion, fileUsable: (file: CatalogueFile) => boolean): CatalogueFile | null {
  const file = version.files.find((candidate) => candidate.primary) ?? version.files[0];
  if (!file || file.url === '' || !(file.sizeBytes > 0) || !fileUsable(file)) return null;
  return file;
}

const MAX_DEPENDENCIES = 20;

function filtersOf({ loader, mcVersion }: Target) {
  return {
    ...(loader ? { loaders: [loader] } : {}),
    ...(mcVersion ? { gameVersions: [mcVersion] } : {}),
  };
}

export function createModProvider(options: {
  id: ProviderId;
  label: string;
  client: () => CatalogueClient;
  fileUsable: (file: CatalogueFile) => boolean;
}): ModProvider {
  const { id, label, client, fileUsable } = options;

  async function rankedBuilds(reference: string, target: Target): Promise<UsableBuild[]> {
    const versions = await client().listVersions(reference, filtersOf(target));
    return [...versions].sort(compareCatalogueVersions).flatMap((version) => {
      const file = usableFile(version, fileUsable);
      return file ? [{ version, file }] : [];
    });
  }

  async function bestUsableVersion(reference: string, target: Target): Promise<UsableBuild | null> {
    return (await rankedBuilds(reference, target))[0] ?? null;
  }

  async function dependencyProjectId(dependency: CatalogueDependency): Promise<string | null> {
    if (dependency.projectId) return dependency.projectId;
    if (dependency.versionId) return (await client().getVersion(dependency.versionId)).projectId || null;
    return null;
  }

  // Breadth first over "required" dependencies; each project once; a dependency named by a version
  // is replaced by the best build of its project for the target.
  async function resolveRequiredDependencies(
    root: CatalogueVersion,
    rootTitle: string,
    rootProjectId: string,
    coveredProjectIds: Iterable<string>,
    target: Target,
  ): Promise<ModEntry[]> {
    // A set is asked, never copied: a pack of thousands would be copied once per mod.
    const outside: ReadonlySet<string> = coveredProjectIds instanceof Set ? coveredProjectIds : new Set(coveredProjectIds);
    const covered = new Set<string>([rootProjectId]);
    const isCovered = (projectId: string) => covered.has(projectId) || outside.has(projectId);
    const queue: { dependency: CatalogueDependency; requiredBy: string }[] = [];
    const enqueue = (version: CatalogueVersion, requiredBy: string) => {
      for (const dependency of version.dependencies) {
        if (dependency.dependencyType === 'required') queue.push({ dependency, requiredBy });
      }
    };
    enqueue(root, rootTitle);
    const result: ModEntry[] = [];
    for (let head = 0; head < queue.length; head += 1) {
      const { dependency, requiredBy } = queue[head]!;
      const projectId = await dependencyProjectId(dependency);
      if (!projectId || isCovered(projectId)) continue;
      covered.add(projectId);
      if (result.length >= MAX_DEPENDENCIES) {
        throw new DependencyResolutionError(`${rootTitle} pulls in too many required dependencies to install automatically.`);
      }
      const project = await client().getProject(projectId);
      const best = await bestUsableVersion(projectId, target);
      if (!best) {
        throw new DependencyResolutionError(
          `${rootTitle} requires ${project.title}, which has no ${capitalize(target.loader ?? '')} ${target.mcVersion ?? ''} build — installing it would break the launch.`,
        );
      }
      result.push(buildModEntry({ project, ...best, required: true, reason: `Required by ${requiredBy}` }));
      enqueue(best.version, project.title);
    }
    return result;
  }

  return {
    id,
    label,

    async search({ query, loader, mcVersion }) {
      const page = await client().searchProjects({
        query,
        projectTypes: ['mod'],
        ...filtersOf({ loader, mcVersion }),
        clientSide: ['required', 'optional'],
        serverSide: ['optional', 'unsupported', 'unknown'],
        limit: 20,
      });
      return page.hits;
    },

    async listCompatibleVersions({ mod, loader, mcVersion }) {
      const builds = await rankedBuilds(mod.projectId || mod.slug, { loader, mcVersion });
      const project = { provider: id, projectId: mod.projectId, slug: mod.slug, title: mod.title, iconUrl: mod.iconUrl };
      return builds.map(({ version, file }) => ({
        entry: buildModEntry({ project, version, file, required: true, reason: mod.reason }),
        versionType: version.versionType,
        gameVersions: version.gameVersions,
        publishedAt: version.publishedAt,
      }));
    },

    async resolveVersionDependencies({ mod, versionId, loader, mcVersion, coveredProjectIds = [] }) {
      const version = await client().getVersion(versionId);
      if ((loader && !version.loaders.includes(loader)) || (mcVersion && !version.gameVersions.includes(mcVersion))) {
        throw new DependencyResolutionError(
          `${mod.title} ${version.versionNumber} is not compatible with ${capitalize(loader ?? '')} ${mcVersion ?? ''}.`,
        );
      }
      // An entry keyed by its slug still covers its own project: the version names it.
      const rootId = mod.projectId || version.projectId;
      return resolveRequiredDependencies(version, mod.title, rootId, coveredProjectIds, { loader, mcVersion });
    },

    async resolveForInstall({ project, loader, mcVersion, coveredProjectIds = [] }) {
      const best = await bestUsableVersion(project.slug || project.projectId, { loader, mcVersion });
      if (!best) return null;
      const entry = buildModEntry({ project, ...best, required: true, reason: '' });
      const dependencies = await resolveRequiredDependencies(best.version, project.title, project.projectId, coveredProjectIds, {
        loader,
        mcVersion,
      });
      return { entry, dependencies };
    },
  };
}

export type ProviderRegistry = {
  providerFor(id?: string): ModProvider;
  availableProviders(): ModProvider[];
  isProviderAvailable(id: string): boolean;
};

export type ProviderRegistryOptions = {
  fetcher: Fetcher;
  /** Empty or absent: CurseForge is never offered. */
  curseForgeApiKey?: string;
  userAgent?: string;
  now?: () => number;
  /** How long a client waits for one answer (10 s by default). */
  requestTimeoutMs?: number;
};

/** One facade per provider, each made on first use; each client is made on first use too. */
export function createProviderRegistry(options: ProviderRegistryOptions): ProviderRegistry {
  const { fetcher, curseForgeApiKey = '', userAgent = LAUNCHER_USER_AGENT, now, requestTimeoutMs } = options;
  const common = { fetcher, userAgent, ...(now ? { now } : {}), ...(requestTimeoutMs !== undefined ? { requestTimeoutMs } : {}) };
  let modrinth: ModrinthClient | null = null;
  let curseforge: CurseForgeClient | null = null;
  const makers: Record<ProviderId, () => ModProvider> = {
    modrinth: () =>
      createModProvider({
        id: 'modrinth',
        label: 'Modrinth',
        client: () => (modrinth ??= new ModrinthClient(common)),
        fileUsable: (file) => file.hashSha1 !== '' && file.hashSha512 !== '',
      }),
    curseforge: () =>
      createModProvider({
        id: 'curseforge',
        label: 'CurseForge',
        client: () => {
          if (!curseForgeApiKey) {
            throw new Error(`CurseForge is not available in this build (no ${CURSEFORGE_API_KEY_SETTING}).`);
          }
          return (curseforge ??= new CurseForgeClient({ ...common, apiKey: curseForgeApiKey }));
        },
        fileUsable: (file) => file.hashSha1 !== '',
      }),
  };
  const facades = new Map<ProviderId, ModProvider>();
  const providerFor = (id: string = 'modrinth'): ModProvider => {
    const provider = normalizeProvider(id);
    let facade = facades.get(provider);
    if (!facade) {
      facade = makers[provider]();
      facades.set(provider, facade);
    }
    return facade;
  };
  const isProviderAvailable = (id: string) => !(id === 'curseforge' && !curseForgeApiKey);
  return {
    providerFor,
    isProviderAvailable,
    availableProviders: () => PROVIDER_IDS.filter(isProviderAvailable).map((id) => providerFor(id)),
  };
}
