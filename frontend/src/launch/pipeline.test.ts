// The launch pipeline over fake adapters: phases and progress, eight downloads in flight on one
// cursor, cancellation before each step, failures passed on unchanged.
import { describe, expect, it } from 'vitest';
import type { ModEntry } from '../instance/modEntry';
import { manifestOf, planTools } from '../test/launchFakes';
import type { LaunchProgress, PipelineDeps } from './adapters';
import type { Artifact, ResolvedVersion } from './plan';
import { adjustManifest, LaunchCancelledError, runLaunchPipeline, type PipelineOptions } from './pipeline';

const REF = { tarnelOrigin: 'https://play.example.net', loadoutId: 'main pack' };
const MANIFEST_URL = 'https://play.example.net/i/main%20pack/manifest.json';

const artifact = (path: string, sizeBytes: number): Artifact => ({
  kind: 'library',
  path,
  url: `https://libraries.minecraft.net/${path}`,
  sizeBytes,
  sha1: 'a'.repeat(40),
});

function version(artifacts: Artifact[], fields: Partial<ResolvedVersion> = {}): ResolvedVersion {
  return {
    artifacts,
    mainClass: 'net.minecraft.client.main.Main',
    classpath: ['client.jar'],
    assetIndexId: '5',
    javaMajor: 17,
    jvmArgs: ['-cp', '${classpath}'],
    gameArgs: ['--username', '${auth_player_name}'],
    ...fields,
  };
}

const FORGE_SPEC = {
  loader: 'forge',
  minecraftVersion: '1.20.1',
  loaderVersion: '47.1.0',
  versionId: '1.20.1-forge-47.1.0',
  artifact: { kind: 'installer' as const, path: 'installers/forge/f.jar', url: 'https://maven.minecraftforge.net/f.jar', sizeBytes: 5, sha1: 'b'.repeat(40) },
  profilePath: 'versions/1.20.1-forge-47.1.0/1.20.1-forge-47.1.0.json',
};

type World = {
  deps: PipelineDeps;
  log: string[];
  progress: LaunchProgress[];
  inFlight: { now: number; most: number };
};

function world(options: {
  resolved: ResolvedVersion;
  manifest?: unknown;
  listing?: { path: string; sizeBytes: number }[];
  failFetch?: Record<string, string>;
  onProgress?: (progress: LaunchProgress) => void;
  withoutLoader?: boolean;
  holder?: 'installer' | null;
  install?: NonNullable<PipelineDeps['loader']>['install'];
}): World {
  const log: string[] = [];
  const progress: LaunchProgress[] = [];
  const inFlight = { now: 0, most: 0 };
  const deps: PipelineDeps = {
    fetcher: {
      getJson: async (url) => {
        log.push(`GET ${url}`);
        return options.manifest ?? manifestOf({ serverAddress: 'play.example.net' });
      },
      getText: async () => '',
    },
    resolver: { resolve: async () => options.resolved },
    files: {
      instanceDir: () => '/data/instances/main',
      holder: async () => {
        log.push('holder');
        return options.holder ?? null;
      },
      list: async () => {
        log.push('list');
        return options.listing ?? [];
      },
      fetch: async (item) => {
        log.push(`fetch ${item.path}`);
        inFlight.now += 1;
        inFlight.most = Math.max(inFlight.most, inFlight.now);
        await new Promise((resolve) => setTimeout(resolve, 1));
        inFlight.now -= 1;
        const failure = options.failFetch?.[item.path];
        if (failure) throw failure;
      },
      remove: async (path) => {
        log.push(`remove ${path}`);
      },
    },
    java: {
      ensure: async (major) => {
        log.push(`java ${major}`);
        return '/usr/lib/jvm/java-17/bin/java';
      },
    },
    loader: options.withoutLoader
      ? undefined
      : {
          install:
            options.install ??
            (async ({ javaPath, spec }) => {
              log.push(`install ${spec.versionId} with ${javaPath}`);
              return { id: spec.versionId, mainClass: 'cpw.mods.bootstraplauncher.BootstrapLauncher' };
            }),
        },
    spawner: {
      spawn: async (spec) => {
        log.push(`spawn ${spec.mainClass} ${spec.gameArgs.join(' ')}`);
        return { id: 0, pid: 4242, wait: async () => 0, kill: async () => {} };
      },
    },
    progress: {
      report: (item) => {
        progress.push(item);
        options.onProgress?.(item);
      },
    },
    manifests: planTools(),
  };
  return { deps, log, progress, inFlight };
}

function options(fields: Partial<PipelineOptions> = {}): PipelineOptions {
  return {
    identity: { username: 'Steve', uuid: 'u-u-i-d', accessToken: 'token' },
    maxMemoryMib: 4096,
    platform: { os: 'linux', arch: 'x64' },
    classpathSeparator: ':',
    extraJvmArgs: [],
    ...fields,
  };
}

const phases = (progress: LaunchProgress[]) => progress.map((item) => item.phase).filter((phase, i, all) => phase !== all[i - 1]);

describe('runLaunchPipeline', () => {
  it('fetches the manifest, downloads what is missing, gets Java and starts the game, reporting each phase', async () => {
    const files = [artifact('libraries/a.jar', 10), artifact('libraries/b.jar', 20), artifact('libraries/c.jar', 30)];
    const w = world({
      resolved: version([...files, artifact('libraries/kept.jar', 7)]),
      listing: [{ path: 'libraries/kept.jar', sizeBytes: 7 }, { path: 'mods/stale.jar', sizeBytes: 1 }, { path: 'logs/x.log', sizeBytes: 1 }],
    });
    const handle = await runLaunchPipeline(REF, w.deps, options());
    expect(handle).toMatchObject({ id: 0, pid: 4242 });
    expect(w.log).toEqual([
      `GET ${MANIFEST_URL}`,
      'list',
      'remove mods/stale.jar',
      'fetch libraries/a.jar',
      'fetch libraries/b.jar',
      'fetch libraries/c.jar',
      'java 17',
      'spawn net.minecraft.client.main.Main --username Steve --quickPlayMultiplayer play.example.net',
    ]);
    expect(phases(w.progress)).toEqual(['resolve', 'plan', 'download', 'java', 'spawn', 'done']);
    const downloads = w.progress.filter((item) => item.phase === 'download');
    expect(downloads).toHaveLength(6);
    expect(downloads.every((item) => item.totalBytes === 60)).toBe(true);
    expect(downloads.map((item) => item.completedBytes)).toEqual([...downloads.map((item) => item.completedBytes)].sort((a, b) => a - b));
    expect(w.progress.find((item) => item.phase === 'java')).toEqual({ phase: 'java', completedBytes: 60, totalBytes: 60 });
    expect(w.progress.at(-1)).toEqual({ phase: 'done', completedBytes: 60, totalBytes: 60 });
  });

  it('runs the installer after Java for a Forge plan and starts the merged profile', async () => {
    const w = world({ resolved: version([], { loaderInstaller: FORGE_SPEC }) });
    await runLaunchPipeline(REF, w.deps, options());
    expect(w.log.slice(-4)).toEqual([
      'java 17',
      'holder',
      'install 1.20.1-forge-47.1.0 with /usr/lib/jvm/java-17/bin/java',
      'spawn cpw.mods.bootstraplauncher.BootstrapLauncher --username Steve --quickPlayMultiplayer play.example.net',
    ]);
    expect(w.progress.filter((item) => item.phase !== 'resolve' && item.phase !== 'plan')).toEqual([
      { phase: 'java', completedBytes: 0, totalBytes: 0 },
      { phase: 'loader', completedBytes: 0, totalBytes: 0, detail: '1.20.1-forge-47.1.0' },
      { phase: 'spawn', completedBytes: 0, totalBytes: 0 },
      { phase: 'done', completedBytes: 0, totalBytes: 0 },
    ]);


    const without = world({ resolved: version([], { loaderInstaller: FORGE_SPEC }), withoutLoader: true });
    await expect(runLaunchPipeline(REF, without.deps, options())).rejects.toThrow('forge needs an installer-capable launcher build.');
    expect(without.log.at(-1)).toBe('java 17');
  });

  it('says the loader step waits behind another installer of the instance, and a cancel ends that wait', async () => {
    const controller = new AbortController();
    const ended: string[] = [];
    const w = world({
      resolved: version([], { loaderInstaller: FORGE_SPEC }),
      holder: 'installer',
      install: ({ signal }) =>
        new Promise((_, reject) => {
          signal?.addEventListener('abort', () => {
            ended.push('wait ended');
            reject(new Error('the launch was cancelled'));
          });
          controller.abort();
        }),
    });
    await expect(runLaunchPipeline(REF, w.deps, options({ signal: controller.signal }))).rejects.toThrow();
    expect(ended).toEqual(['wait ended']);
    expect(w.progress.filter((item) => item.phase === 'loader')).toEqual([
      { phase: 'loader', completedBytes: 0, totalBytes: 0, detail: '1.20.1-forge-47.1.0' },
      { phase: 'loader', completedBytes: 0, totalBytes: 0, detail: '1.20.1-forge-47.1.0', waitingForInstaller: true },
    ]);
    expect(w.log.some((entry) => entry.startsWith('spawn'))).toBe(false);
  });

  it('a cancel while the holder of the folder is asked for starts no install and ends the launch as cancelled', async () => {
    const controller = new AbortController();
    const w = world({ resolved: version([], { loaderInstaller: FORGE_SPEC }), holder: 'installer' });
    const holder = w.deps.files.holder;
    w.deps.files.holder = async () => {
      const answer = await holder();
      controller.abort();
      return answer;
    };
    await expect(runLaunchPipeline(REF, w.deps, options({ signal: controller.signal }))).rejects.toBeInstanceOf(
      LaunchCancelledError,
    );
    expect(w.log.slice(-2)).toEqual(['java 17', 'holder']);
    expect(w.progress.some((item) => item.waitingForInstaller)).toBe(false);
  });

  it.each([
    [3, 3],
    [500, 8],
  ])('%i downloads run at most %i at once', async (count, most) => {
    const files = Array.from({ length: count }, (_, i) => artifact(`assets/objects/${i}`, 1));
    const w = world({ resolved: version(files) });
    await runLaunchPipeline(REF, w.deps, options());
    expect(w.inFlight.most).toBe(most);
    expect(w.log.filter((entry) => entry.startsWith('fetch '))).toHaveLength(count);
  });

  it('fails with a download’s message while the other downloads go on', async () => {
    const files = Array.from({ length: 20 }, (_, i) => artifact(`libraries/${i}.jar`, 1));
    const w = world({ resolved: version(files), failFetch: { 'libraries/2.jar': 'sha1 mismatch for libraries/2.jar' } });
    await expect(runLaunchPipeline(REF, w.deps, options())).rejects.toBe('sha1 mismatch for libraries/2.jar');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(w.log.filter((entry) => entry.startsWith('fetch '))).toHaveLength(20);
    expect(w.log.some((entry) => entry.startsWith('java'))).toBe(false);
  });

  // Cancelling when a phase is reported lets that phase's work finish and starts nothing after it.
  it.each([
    ['resolve', `GET ${MANIFEST_URL}`],
    ['plan', 'list'],
    ['download', 'fetch libraries/0.jar'],
    ['java', 'java 17'],
    ['loader', 'holder'],
  ])('a cancel during "%s" starts nothing after %s', async (phase, last) => {
    const controller = new AbortController();
    const files = Array.from({ length: 30 }, (_, i) => artifact(`libraries/${i}.jar`, 1));
    const w = world({
      resolved: version(files, { loaderInstaller: FORGE_SPEC }),
      listing: [{ path: 'mods/stale.jar', sizeBytes: 1 }],
      onProgress: (item) => {
        if (item.phase === phase) controller.abort();
      },
    });
    await expect(runLaunchPipeline(REF, w.deps, options({ signal: controller.signal }))).rejects.toBeInstanceOf(
      LaunchCancelledError,
    );
    expect(w.log.at(-1)).toBe(last);
    expect(w.log.some((entry) => entry.startsWith('spawn'))).toBe(false);
  });

  it('applies the player’s choices to the manifest before planning and passes a manifest refusal on', async () => {
    const seen: unknown[] = [];
    const w = world({ resolved: version([]), manifest: manifestOf({ loader: 'fabric', loaderVersion: '0.15.0' }) });
    w.deps.manifests = {
      ...planTools(),
      validatePack: (pack) => {
        seen.push(pack.mods.map((mod) => mod.slug));
        return { ok: false, errors: ['"x" is missing resolved file metadata.'] };
      },
    };
    await expect(runLaunchPipeline(REF, w.deps, options({ extraModEntries: [mod({ slug: 'sodium', projectId: 'AANobbMI' })] }))).rejects.toThrow(
      'Untrusted or invalid loadout manifest: "x" is missing resolved file metadata.',
    );
    expect(seen).toEqual([['sodium']]);
    expect(w.log).toEqual([`GET ${MANIFEST_URL}`]);
  });
});

function mod(fields: Partial<ModEntry>): ModEntry {
  return {
    provider: 'modrinth',
    projectId: 'P7dR8mSH',
    slug: 'fabric-api',
    title: 'Fabric API',
    iconUrl: null,
    versionId: 'v1',
    versionNumber: '1',
    fileName: 'fabric-api.jar',
    downloadUrl: 'https://cdn.modrinth.com/f.jar',
    sha1: 'c'.repeat(40),
    sha512: '',
    fileSizeBytes: 1,
    required: false,
    reason: '',
    ...fields,
  };
}

describe('adjustManifest', () => {
  const api = mod({ required: true, reason: 'server needs it' });
  const lithium = mod({ projectId: 'gvQqBUqZ', slug: 'lithium', fileName: 'lithium.jar' });
  const manifest = manifestOf({ loader: 'fabric', loaderVersion: '0.15.0', mods: [api, lithium] });
  const slugs = (result: { mods: ModEntry[] }) => result.mods.map((entry) => `${entry.slug}@${entry.versionId}`);

  it('puts the last chosen build in place of a mod, keeping its required flag and reason', () => {
    const result = adjustManifest(manifest, {
      modVersionEntries: [mod({ versionId: 'v2' }), mod({ versionId: 'v3', required: false, reason: '' })],
    });
    expect(slugs(result)).toEqual(['fabric-api@v3', 'lithium@v1']);
    expect(result.mods[0]).toMatchObject({ required: true, reason: 'server needs it' });
    expect(adjustManifest(manifest, { modVersionEntries: [mod({})] }).mods[0]).toBe(api);
  });

  it('adds each add-on once, never one whose key or lower-case slug is there', () => {
    const sodium = mod({ projectId: 'AANobbMI', slug: 'sodium', fileName: 'sodium.jar' });
    const result = adjustManifest(manifest, {
      extraModEntries: [sodium, mod({ provider: 'curseforge', projectId: '394468', slug: 'Lithium' }), sodium],
    });
    expect(slugs(result)).toEqual(['fabric-api@v1', 'lithium@v1', 'sodium@v1']);
  });

  it('drops disabled mods unless required; a vanilla manifest takes no choices or add-ons', () => {
    expect(slugs(adjustManifest(manifest, { disabledModKeys: ['P7dR8mSH', 'gvQqBUqZ'] }))).toEqual(['fabric-api@v1']);
    const vanilla = manifestOf({});
    expect(adjustManifest(vanilla, { extraModEntries: [lithium], modVersionEntries: [api], disabledModKeys: ['x'] })).toBe(vanilla);
  });
});
