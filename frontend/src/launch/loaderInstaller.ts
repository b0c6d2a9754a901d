// Forge and NeoForge: the `loader_install` request (official installer URL, its digest and size
// from the repository, the profile it generates) and the merge of the installed profile into the
// plan. The back end forms the same id and URL by the same rules and refuses any other.
import type { InstalledProfile, LoaderInstallerSpecDto } from '../shell/commands';
import type { PipelineFetcher } from './fetcher';
import type { LaunchArgument, LaunchPlan } from './plan';
import { collectArguments, mavenPath, rulesAllow, splitAtBlanks, type LauncherTarget } from './rules';
import { FORGE_MAVEN_BASE, NEOFORGE_MAVEN_BASE } from './services';
import { isRecord } from '../lib/json';

/** The loaders that come through an installer; every other loader gets no installer request. */
export function isInstallerLoader(loader: string): boolean {
  return loader === 'forge' || loader === 'neoforge';
}

/** The bare loader version: without the "neoforge-", "{mc}-forge-" or "{mc}-" prefix it may carry. */
export function bareLoaderVersion(loader: string, minecraftVersion: string, loaderVersion: string): string {
  const version = loaderVersion.trim();
  const prefixes = loader === 'neoforge' ? ['neoforge-'] : [`${minecraftVersion}-forge-`, `${minecraftVersion}-`];
  const prefix = prefixes.find((candidate) => version.startsWith(candidate));
  return prefix ? version.slice(prefix.length) : version;
}

export function installerVersionId(loader: string, minecraftVersion: string, loaderVersion: string): string {
  const v = bareLoaderVersion(loader, minecraftVersion, loaderVersion);
  return loader === 'neoforge' ? `neoforge-${v}` : `${minecraftVersion}-forge-${v}`;
}

export function installerUrl(loader: string, minecraftVersion: string, loaderVersion: string): string {
  const v = bareLoaderVersion(loader, minecraftVersion, loaderVersion);
  if (loader === 'neoforge') return `${NEOFORGE_MAVEN_BASE}/${mavenPath(`net.neoforged:neoforge:${v}:installer`)}`;
  return `${FORGE_MAVEN_BASE}/${mavenPath(`net.minecraftforge:forge:${minecraftVersion}-${v}:installer`)}`;
}

const SHA1 = /^[0-9a-fA-F]{40}$/;

function lastPathSegment(url: string): string {
  return new URL(url).pathname.split('/').filter((segment) => segment !== '').pop() ?? '';
}

export async function planLoaderInstaller(input: {
  fetcher: PipelineFetcher;
  loader: string;
  minecraftVersion: string;
  loaderVersion: string;
}): Promise<LoaderInstallerSpecDto> {
  const { fetcher, loader, minecraftVersion, loaderVersion } = input;
  const url = installerUrl(loader, minecraftVersion, loaderVersion);
  const digest = (await fetcher.getText(`${url}.sha1`)).trim().split(/\s+/)[0] ?? '';
  if (!SHA1.test(digest)) throw new Error('Installer Maven sha1 was not a valid SHA-1 digest.');
  // The size only sharpens the progress bar: a failed HEAD leaves it unknown (0).
  const length = fetcher.getContentLength ? await fetcher.getContentLength(url).catch(() => null) : null;
  const fileName = lastPathSegment(url);
  if (fileName === '') throw new Error(`Installer URL has no file name: ${url}`);
  const versionId = installerVersionId(loader, minecraftVersion, loaderVersion);
  return {
    loader,
    minecraftVersion,
    loaderVersion,
    versionId,
    artifact: {
      kind: 'installer',
      path: `installers/${loader}/${fileName}`,
      url,
      sizeBytes: typeof length === 'number' && Number.isFinite(length) && length >= 0 ? length : 0,
      sha1: digest.toLowerCase(),
    },
    profilePath: `versions/${versionId}/${versionId}.json`,
  };
}

function uniqueInOrder(items: string[]): string[] {
  return [...new Set(items)];
}

const IGNORE_LIST = '-DignoreList=';

/** Folds an installed Forge or NeoForge profile into the plan; other plans pass unchanged. */
export function mergeInstalledProfile(plan: LaunchPlan, profile: InstalledProfile, target: LauncherTarget): LaunchPlan {
  const request = plan.loaderInstaller;
  if (!request) return plan;
  if (profile.id !== request.versionId) {
    throw new Error(`Installed loader profile mismatch: expected ${request.versionId}, got ${String(profile.id)}.`);
  }
  if (profile.inheritsFrom && profile.inheritsFrom !== plan.minecraft.version) {
    throw new Error(`Installed loader inherits ${String(profile.inheritsFrom)}, expected ${plan.minecraft.version}.`);
  }

  const loaderLibraries: string[] = [];
  for (const library of Array.isArray(profile.libraries) ? profile.libraries : []) {
    if (!isRecord(library) || typeof library.name !== 'string' || library.name === '') continue;
    if (!rulesAllow(library.rules, target)) continue;
    loaderLibraries.push(`libraries/${mavenPath(library.name)}`);
  }

  const args = isRecord(profile.arguments) ? profile.arguments : {};
  const jvm = collectArguments(args.jvm, target).map((arg) =>
    arg.startsWith(IGNORE_LIST) ? `${arg},client.jar` : arg,
  );
  // A profile of the older form carries the whole game command line, vanilla part included.
  const gameBase: LaunchArgument[] =
    typeof profile.minecraftArguments === 'string'
      ? splitAtBlanks(profile.minecraftArguments)
      : plan.gameArgs;

  return {
    ...plan,
    versionName: String(profile.id),
    mainClass: typeof profile.mainClass === 'string' ? profile.mainClass : plan.mainClass,
    classpath: uniqueInOrder([...loaderLibraries, ...plan.classpath]),
    jvmArgs: [...plan.jvmArgs, ...jvm],
    gameArgs: [...gameBase, ...collectArguments(args.game, target)],
  };
}
