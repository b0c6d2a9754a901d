// The launch plan: every file the game needs in its instance, with its URL, size and digest, and
// the class path, main class, asset index, Java major and raw arguments of the version file and
// the loader profile. It is a value computed from the documents and the target; it keeps nothing.
import type { ArtifactDto, InstanceFileEntry, LoaderInstallerSpecDto } from '../shell/commands';
import type { LoadoutManifest, ServerAddress } from '../directory/loadoutManifest';
import { parseVersion } from '../instance/modEntry';
import type { PipelineFetcher } from './fetcher';
import { isInstallerLoader, planLoaderInstaller } from './loaderInstaller';
import { collectArguments, mavenPath, rulesAllow, splitAtBlanks, type LauncherTarget } from './rules';
import {
  ASSET_OBJECTS_BASE,
  FABRIC_MAVEN_BASE,
  FABRIC_META_BASE,
  MOJANG_VERSION_MANIFEST_URL,
  QUILT_META_BASE,
} from './services';
import { isRecord, stringOr, type JsonObject } from '../lib/json';

export type ArtifactKind = 'client' | 'library' | 'natives' | 'asset' | 'loader' | 'mod' | 'installer';
export type Artifact = ArtifactDto & { kind: ArtifactKind };

/**
 * A version-file or loader-profile argument with its placeholders unfilled. Loader profiles are
 * taken as they stand, so an element may be something other than text; the command line refuses it.
 */
export type LaunchArgument = unknown;

export type ResolvedVersion = {
  artifacts: Artifact[];
  mainClass: string;
  classpath: string[];
  assetIndexId: string;
  /** 0 when the version file names none. */
  javaMajor: number;
  jvmArgs: LaunchArgument[];
  gameArgs: LaunchArgument[];
  loaderInstaller?: LoaderInstallerSpecDto;
};

export type LaunchPlan = {
  minecraft: { version: string };
  versionName: string;
  java: { major: number };
  artifacts: Artifact[];
  mainClass: string;
  classpath: string[];
  assetIndexId: string;
  jvmArgs: LaunchArgument[];
  gameArgs: LaunchArgument[];
  loaderInstaller?: LoaderInstallerSpecDto;
  server?: ServerAddress;
};

export type InstallAction =
  | { kind: 'keep'; artifact: Artifact }
  | { kind: 'download'; artifact: Artifact }
  | { kind: 'remove'; path: string };

export type InstallDiff = { actions: InstallAction[]; downloadBytes: number; java: { major: number } };

export type PackSummary = Pick<LoadoutManifest, 'mcVersion' | 'loader' | 'loaderVersion' | 'mods'>;

/** The manifest rules the plan relies on (owned by the directory's manifest module). */
export type PlanTools = {
  validatePack(pack: PackSummary): { ok: boolean; errors: string[] };
  parseServerAddress(value: unknown): ServerAddress | null;
};

export type VersionRequest = { minecraftVersion: string; loader: string; loaderVersion: string };

function record(value: unknown, what: string): JsonObject {
  if (!isRecord(value)) throw new Error(`${what} is missing or malformed.`);
  return value;
}

function list(value: unknown, what: string): unknown[] {
  if (!Array.isArray(value)) throw new Error(`${what} is missing or malformed.`);
  return value;
}

const positive = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

function download(kind: ArtifactKind, path: string, entry: JsonObject): Artifact {
  const artifact: Artifact = { kind, path, url: stringOr(entry.url, ''), sizeBytes: positive(entry.size) };
  if (typeof entry.sha1 === 'string') artifact.sha1 = entry.sha1;
  return artifact;
}

// The classifier of a Maven name: its fourth ":"-separated part, before any "@".
function classifierOf(name: string): string {
  return name.split('@')[0]!.split(':')[3] ?? '';
}

/** Arguments of the older version form (before `arguments` existed): no class path otherwise. */
const OLDER_FORM_JVM_ARGS = ['-Djava.library.path=${natives_directory}', '-cp', '${classpath}'];

type VersionFileParts = Omit<ResolvedVersion, 'loaderInstaller'>;

export function vanillaArtifacts(file: JsonObject, target: LauncherTarget): VersionFileParts {
  const downloads = record(file.downloads, 'The version file’s downloads');
  const artifacts: Artifact[] = [download('client', 'client.jar', record(downloads.client, 'The client download'))];
  const classpath: string[] = [];

  for (const element of list(file.libraries, 'The version file’s libraries')) {
    if (!isRecord(element) || !rulesAllow(element.rules, target)) continue;
    const name = stringOr(element.name, '');
    const files = isRecord(element.downloads) ? element.downloads : {};
    if (isRecord(files.artifact)) {
      const kind = classifierOf(name).startsWith('natives') ? 'natives' : 'library';
      const path = `libraries/${stringOr(files.artifact.path, '')}`;
      artifacts.push(download(kind, path, files.artifact));
      classpath.push(path);
    }
    const natives = isRecord(element.natives) ? element.natives[target.os] : undefined;
    if (typeof natives === 'string' && isRecord(files.classifiers)) {
      const classifier = natives.replaceAll('${arch}', target.arch === 'x86' ? '32' : '64');
      const entry = files.classifiers[classifier];
      if (isRecord(entry)) artifacts.push(download('natives', `libraries/${stringOr(entry.path, '')}`, entry));
    }
  }
  classpath.push('client.jar');

  const assetIndex = record(file.assetIndex, 'The version file’s asset index');
  const javaVersion = isRecord(file.javaVersion) ? file.javaVersion : {};
  const args = isRecord(file.arguments) ? file.arguments : null;
  return {
    artifacts,
    mainClass: stringOr(file.mainClass, ''),
    classpath,
    assetIndexId: stringOr(assetIndex.id, ''),
    javaMajor: positive(javaVersion.majorVersion),
    jvmArgs: args ? collectArguments(args.jvm, target) : [...OLDER_FORM_JVM_ARGS],
    gameArgs: args
      ? collectArguments(args.game, target)
      : typeof file.minecraftArguments === 'string'
        ? splitAtBlanks(file.minecraftArguments)
        : [],
  };
}

export function assetArtifacts(index: unknown, assetIndexId: string, indexEntry: JsonObject): Artifact[] {
  const objects = record(record(index, 'The asset index').objects, 'The asset index’s objects');
  const artifacts = [download('asset', `assets/indexes/${assetIndexId}.json`, indexEntry)];
  const seen = new Set<string>();
  for (const object of Object.values(objects)) {
    if (!isRecord(object)) continue;
    const hash = stringOr(object.hash, '');
    if (hash === '' || seen.has(hash)) continue;
    seen.add(hash);
    const place = `${hash.slice(0, 2)}/${hash}`;
    artifacts.push({
      kind: 'asset',
      path: `assets/objects/${place}`,
      url: `${ASSET_OBJECTS_BASE}/${place}`,
      sizeBytes: positive(object.size),
      sha1: hash,
    });
  }
  return artifacts;
}

export type LoaderProfileParts = {
  artifacts: Artifact[];
  classpath: string[];
  mainClass: string;
  jvmArgs: LaunchArgument[];
  gameArgs: LaunchArgument[];
};

/** A Fabric or Quilt profile: its libraries (no rules), main class and arguments as they stand. */
export function loaderProfileArtifacts(profile: unknown): LoaderProfileParts {
  const document = record(profile, 'The loader profile');
  const artifacts: Artifact[] = [];
  const classpath: string[] = [];
  for (const element of list(document.libraries, 'The loader profile’s libraries')) {
    if (!isRecord(element)) continue;
    const relative = mavenPath(stringOr(element.name, ''));
    const base = `${(stringOr(element.url, '') || FABRIC_MAVEN_BASE).replace(/\/+$/, '')}/`;
    const path = `libraries/${relative}`;
    artifacts.push(download('loader', path, { url: `${base}${relative}`, size: element.size, sha1: element.sha1 }));
    classpath.push(path);
  }
  const main = document.mainClass;
  const args = isRecord(document.arguments) ? document.arguments : {};
  return {
    artifacts,
    classpath,
    mainClass: typeof main === 'string' ? main : isRecord(main) ? stringOr(main.client, '') : '',
    jvmArgs: Array.isArray(args.jvm) ? [...args.jvm] : [],
    gameArgs: Array.isArray(args.game) ? [...args.game] : [],
  };
}

function loaderMetaBase(loader: string): string | null {
  if (loader === 'fabric') return FABRIC_META_BASE;
  if (loader === 'quilt') return QUILT_META_BASE;
  return null;
}

export function createVersionResolver(fetcher: PipelineFetcher, target: LauncherTarget) {
  async function versionFile(minecraftVersion: string): Promise<JsonObject> {
    const manifest = record(await fetcher.getJson(MOJANG_VERSION_MANIFEST_URL), 'The version manifest');
    const entry = list(manifest.versions, 'The version manifest’s versions').find(
      (version) => isRecord(version) && version.id === minecraftVersion,
    );
    if (!isRecord(entry)) throw new Error(`Unknown Minecraft version: ${minecraftVersion}`);
    return record(await fetcher.getJson(stringOr(entry.url, '')), 'The version file');
  }

  return {
    async resolve({ minecraftVersion, loader, loaderVersion }: VersionRequest): Promise<ResolvedVersion> {
      const file = await versionFile(minecraftVersion);
      const vanilla = vanillaArtifacts(file, target);
      const indexEntry = record(file.assetIndex, 'The version file’s asset index');
      const assets = assetArtifacts(await fetcher.getJson(stringOr(indexEntry.url, '')), vanilla.assetIndexId, indexEntry);

      if (loader === 'vanilla') return { ...vanilla, artifacts: [...vanilla.artifacts, ...assets] };
      if (isInstallerLoader(loader)) {
        const installer = await planLoaderInstaller({ fetcher, loader, minecraftVersion, loaderVersion });
        return { ...vanilla, artifacts: [...vanilla.artifacts, ...assets, installer.artifact], loaderInstaller: installer };
      }
      const meta = loaderMetaBase(loader);
      if (!meta) throw new Error(`Loader "${loader}" is not supported by Tarnel Launcher.`);
      const profileUrl = `${meta}/versions/loader/${encodeURIComponent(minecraftVersion)}/${encodeURIComponent(loaderVersion)}/profile/json`;
      const profile = loaderProfileArtifacts(await fetcher.getJson(profileUrl));
      return {
        ...vanilla,
        artifacts: [...vanilla.artifacts, ...profile.artifacts, ...assets],
        mainClass: profile.mainClass || vanilla.mainClass,
        classpath: [...profile.classpath, ...vanilla.classpath],
        jvmArgs: [...vanilla.jvmArgs, ...profile.jvmArgs],
        gameArgs: [...vanilla.gameArgs, ...profile.gameArgs],
      };
    },
  };
}

export type VersionResolver = ReturnType<typeof createVersionResolver>;

/** The Java major for a Minecraft version whose file names none. */
export function defaultJavaMajor(minecraftVersion: string): number {
  const parts = parseVersion(minecraftVersion);
  if (!parts) return 21;
  const minor = parts[1] ?? 0;
  const patch = parts[2] ?? 0;
  if (minor > 20 || (minor === 20 && patch >= 5)) return 21;
  if (minor >= 18) return 17;
  if (minor === 17) return 16;
  return 8;
}

export function buildLaunchPlan(
  { manifest, version }: { manifest: LoadoutManifest; version: ResolvedVersion },
  tools: PlanTools,
): LaunchPlan {
  const checked = tools.validatePack(manifest);
  if (!checked.ok) throw new Error(`Untrusted or invalid loadout manifest: ${checked.errors.join('; ')}`);
  const mods: Artifact[] = manifest.mods.map((mod) => ({
    kind: 'mod',
    path: `mods/${mod.fileName}`,
    url: mod.downloadUrl,
    sizeBytes: mod.fileSizeBytes,
    sha1: mod.sha1,
    sha512: mod.sha512,
  }));
  const server = tools.parseServerAddress(manifest.serverAddress);
  const plan: LaunchPlan = {
    minecraft: { version: manifest.mcVersion },
    versionName: manifest.mcVersion,
    java: { major: version.javaMajor || defaultJavaMajor(manifest.mcVersion) },
    artifacts: [...version.artifacts, ...mods],
    mainClass: version.mainClass,
    classpath: version.classpath,
    assetIndexId: version.assetIndexId,
    jvmArgs: version.jvmArgs,
    gameArgs: version.gameArgs,
  };
  if (version.loaderInstaller) plan.loaderInstaller = version.loaderInstaller;
  if (server) plan.server = server;
  return plan;
}

export function diffInstall(plan: LaunchPlan, listing: readonly InstanceFileEntry[]): InstallDiff {
  const listed = new Map(listing.map((entry) => [entry.path, entry.sizeBytes]));
  const planned = new Set(plan.artifacts.map((artifact) => artifact.path));
  const actions: InstallAction[] = [];
  let downloadBytes = 0;
  for (const artifact of plan.artifacts) {
    if (listed.get(artifact.path) === artifact.sizeBytes) {
      actions.push({ kind: 'keep', artifact });
    } else {
      actions.push({ kind: 'download', artifact });
      downloadBytes += artifact.sizeBytes;
    }
  }
  for (const entry of listing) {
    if (entry.path.startsWith('mods/') && !planned.has(entry.path)) actions.push({ kind: 'remove', path: entry.path });
  }
  return { actions, downloadBytes, java: plan.java };
}
