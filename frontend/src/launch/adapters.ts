// The launch's back-end services, one small adapter each, wired once per launch. The pipeline
// sees only these objects, so tests hand it fakes and the application hands it the bridge.
import type { LoadoutManifest, ServerAddress } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';
import {
  call,
  type InstalledProfile,
  type InstanceFileEntry,
  type InstanceHolder,
  type LaunchSpecDto,
  type LoaderInstallerSpecDto,
} from '../shell/commands';
import { createPipelineFetcher, type FetchFunction, type PipelineFetcher } from './fetcher';
import { LaunchCancelledError } from './pipeline';
import { createVersionResolver, type Artifact, type PlanTools, type VersionResolver } from './plan';
import type { LauncherTarget } from './rules';

export type LaunchPhase = 'resolve' | 'plan' | 'download' | 'java' | 'loader' | 'spawn' | 'done';

export type LaunchProgress = {
  phase: LaunchPhase;
  completedBytes: number;
  totalBytes: number;
  /** The artifact's path while downloading, the profile id while the loader installs. */
  detail?: string;
  /** The loader step waits for another installer of this instance to finish. */
  waitingForInstaller?: boolean;
};

export type LaunchHandle = {
  id: number;
  pid: number;
  /** Resolves with the game's exit code. */
  wait(): Promise<number>;
  kill(): Promise<void>;
};

export interface FilesAdapter {
  instanceDir(): string;
  /** Who holds the instance's folder; fails while a game runs there. */
  holder(): Promise<InstanceHolder>;
  list(): Promise<InstanceFileEntry[]>;
  fetch(artifact: Artifact): Promise<void>;
  remove(path: string): Promise<void>;
}

export interface JavaAdapter {
  /** Answers the path of a Java executable of that major version. */
  ensure(major: number): Promise<string>;
}

export interface LoaderInstallerAdapter {
  /** Aborting `signal` ends a wait for another installer of the instance. */
  install(request: { javaPath: string; spec: LoaderInstallerSpecDto; signal?: AbortSignal }): Promise<InstalledProfile>;
}

export interface GameSpawner {
  spawn(spec: LaunchSpecDto): Promise<LaunchHandle>;
}

export interface ProgressReporter {
  report(progress: LaunchProgress): void;
}

/**
 * The manifest rules and the vanilla pseudo-loadout cache, owned by the directory's manifest
 * module; the launch takes them as given.
 */
export type ManifestTools = PlanTools & {
  manifestUrl(ref: LoadoutRef): string;
  formatServerAddress(address: ServerAddress): string;
  cachedPseudoPack(ref: LoadoutRef): LoadoutManifest | null;
};

export type PipelineDeps = {
  fetcher: PipelineFetcher;
  resolver: VersionResolver;
  files: FilesAdapter;
  java: JavaAdapter;
  /** Absent only in a build that cannot run installers. */
  loader?: LoaderInstallerAdapter;
  spawner: GameSpawner;
  progress: ProgressReporter;
  manifests: ManifestTools;
};

export type PipelineDepsInput = {
  loadoutId: string;
  instanceDir: string;
  platform: LauncherTarget;
  preferBundled: boolean;
  onProgress: (progress: LaunchProgress) => void;
  tarnelOrigin: string;
  tarnelSession: string | null;
  manifests: ManifestTools;
  /** The transport of the fetcher; the shell's HTTP fetch bridge unless given. */
  fetch?: FetchFunction;
};

export function createFilesAdapter(loadoutId: string, instanceDir: string): FilesAdapter {
  return {
    instanceDir: () => instanceDir,
    holder: () => call('instance_holder', { loadoutId }),
    list: () => call('instance_list', { loadoutId }),
    fetch: async (artifact) => {
      await call('instance_fetch', { loadoutId, artifact });
    },
    remove: async (path) => {
      await call('instance_remove', { loadoutId, path });
    },
  };
}

export function createJavaAdapter(preferBundled: boolean): JavaAdapter {
  return { ensure: (major) => call('java_ensure', { major, preferBundled }) };
}

/**
 * Runs the loader's installer. A signal aborted already starts nothing: its 'abort' event has
 * gone, so a call started then could not be cancelled. Aborted during the call, it tells the
 * back end to end the call's wait for another installer of the instance.
 */
export function createLoaderInstallerAdapter(loadoutId: string): LoaderInstallerAdapter {
  return {
    async install({ javaPath, spec, signal }) {
      if (signal?.aborted) throw new LaunchCancelledError();
      const cancel = () => void call('loader_install_cancel', { loadoutId }).catch(() => undefined);
      const installed = call('loader_install', { loadoutId, javaPath, spec });
      signal?.addEventListener('abort', cancel, { once: true });
      try {
        return await installed;
      } finally {
        signal?.removeEventListener('abort', cancel);
      }
    },
  };
}

export function createGameSpawner(): GameSpawner {
  return {
    async spawn(spec) {
      const { id, pid } = await call('launch_spawn', { spec });
      return {
        id,
        pid,
        wait: () => call('launch_wait', { id }),
        kill: async () => {
          await call('launch_kill', { id });
        },
      };
    },
  };
}

export async function fetchLauncherTarget(): Promise<LauncherTarget> {
  const { os, arch } = await call('launcher_target');
  return { os, arch };
}

export function buildPipelineDeps(input: PipelineDepsInput): PipelineDeps {
  const fetcher = createPipelineFetcher({
    tarnelOrigin: input.tarnelOrigin,
    tarnelSession: input.tarnelSession,
    cachedPseudoPack: input.manifests.cachedPseudoPack,
    fetch: input.fetch,
  });
  return {
    fetcher,
    resolver: createVersionResolver(fetcher, input.platform),
    files: createFilesAdapter(input.loadoutId, input.instanceDir),
    java: createJavaAdapter(input.preferBundled),
    loader: createLoaderInstallerAdapter(input.loadoutId),
    spawner: createGameSpawner(),
    progress: { report: input.onProgress },
    manifests: input.manifests,
  };
}
