// One launch from the manifest to a running game: named steps over one context, run in order by
// one runner that checks for cancellation before every step; progress goes to one reporter.
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';
import { modKey, type ModEntry } from '../instance/modEntry';
import type { LaunchHandle, LaunchPhase, LaunchProgress, PipelineDeps } from './adapters';
import { buildLaunchCommand, type LaunchIdentity } from './command';
import { mergeInstalledProfile } from './loaderInstaller';
import { buildLaunchPlan, diffInstall, type Artifact, type InstallDiff, type LaunchPlan } from './plan';
import type { LauncherTarget } from './rules';

/** At most this many `instance_fetch` calls are in flight. */
export const DOWNLOAD_WORKERS = 8;

export type PipelineOptions = {
  identity: LaunchIdentity;
  maxMemoryMib: number;
  platform: LauncherTarget;
  classpathSeparator: string;
  extraJvmArgs: readonly string[];
  windowWidth?: number | null;
  windowHeight?: number | null;
  /** Chosen builds that replace manifest mods of the same key. */
  modVersionEntries?: readonly ModEntry[];
  /** Add-ons and their dependencies. */
  extraModEntries?: readonly ModEntry[];
  disabledModKeys?: Iterable<string>;
  /** Aborting it stops the launch before its next step; nothing after that step starts. */
  signal?: AbortSignal;
};

export class LaunchCancelledError extends Error {
  constructor() {
    super('The launch was cancelled.');
    this.name = 'LaunchCancelledError';
  }
}

export type ManifestChoices = Pick<PipelineOptions, 'modVersionEntries' | 'extraModEntries' | 'disabledModKeys'>;

/** The entries of `candidates` not already present by mod key, nor by lower-case slug when it has one. */
export function notAlreadyPresent(present: readonly ModEntry[], candidates: readonly ModEntry[]): ModEntry[] {
  const keys = new Set(present.map(modKey));
  const slugs = new Set(present.map((mod) => mod.slug.toLowerCase()).filter((slug) => slug !== ''));
  const kept: ModEntry[] = [];
  for (const entry of candidates) {
    const slug = entry.slug.toLowerCase();
    if (keys.has(modKey(entry)) || (slug !== '' && slugs.has(slug))) continue;
    kept.push(entry);
    keys.add(modKey(entry));
    if (slug !== '') slugs.add(slug);
  }
  return kept;
}

/** Applies a library entry's version choices, add-ons and disabled mods, in that order. */
export function adjustManifest(manifest: LoadoutManifest, choices: ManifestChoices): LoadoutManifest {
  let mods = manifest.mods;
  if (manifest.loader !== 'vanilla') {
    const chosen = new Map((choices.modVersionEntries ?? []).map((entry) => [modKey(entry), entry]));
    mods = mods.map((mod) => {
      const entry = chosen.get(modKey(mod));
      return entry && entry.versionId !== mod.versionId ? { ...entry, required: mod.required, reason: mod.reason } : mod;
    });
    mods.push(...notAlreadyPresent(mods, choices.extraModEntries ?? []));
  }
  const disabled = new Set(choices.disabledModKeys ?? []);
  const kept = mods.filter((mod) => mod.required || !disabled.has(modKey(mod)));
  if (kept.length < mods.length) mods = kept;
  return mods === manifest.mods ? manifest : { ...manifest, mods };
}

/**
 * Runs `work` over `items` with at most `limit` calls in flight, the workers sharing one cursor.
 * The first failure rejects at once; the other workers go on with the rest of the list, unless
 * `stopped` says to take nothing more.
 */
export function runBounded<T>(
  items: readonly T[],
  limit: number,
  work: (item: T) => Promise<void>,
  stopped: () => boolean = () => false,
): Promise<void> {
  let cursor = 0;
  const worker = async () => {
    while (cursor < items.length && !stopped()) {
      const item = items[cursor++]!;
      await work(item);
    }
  };
  return Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker)).then(() => undefined);
}

type LaunchContext = {
  readonly ref: LoadoutRef;
  readonly deps: PipelineDeps;
  readonly options: PipelineOptions;
  manifest: LoadoutManifest | null;
  plan: LaunchPlan | null;
  diff: InstallDiff | null;
  javaPath: string | null;
  handle: LaunchHandle | null;
  completedBytes: number;
  totalBytes: number;
};

type LaunchStep = {
  name: string;
  when?: (context: LaunchContext) => boolean;
  run: (context: LaunchContext) => Promise<void> | void;
};

function need<T>(value: T | null, what: string): T {
  if (value === null) throw new Error(`The launch has no ${what} yet.`);
  return value;
}

function report(context: LaunchContext, phase: LaunchPhase, more: Pick<LaunchProgress, 'detail' | 'waitingForInstaller'> = {}): void {
  context.deps.progress.report({ phase, completedBytes: context.completedBytes, totalBytes: context.totalBytes, ...more });
}

const isCancelled = (context: LaunchContext) => context.options.signal?.aborted === true;
const hasInstaller = (context: LaunchContext) => need(context.plan, 'plan').loaderInstaller !== undefined;

const STEPS: readonly LaunchStep[] = [
  {
    name: 'fetch manifest',
    async run(context) {
      report(context, 'resolve');
      const url = context.deps.manifests.manifestUrl(context.ref);
      context.manifest = (await context.deps.fetcher.getJson(url)) as LoadoutManifest;
    },
  },
  {
    name: 'adjust manifest',
    run(context) {
      context.manifest = adjustManifest(need(context.manifest, 'manifest'), context.options);
    },
  },
  {
    name: 'plan',
    async run(context) {
      const manifest = need(context.manifest, 'manifest');
      const version = await context.deps.resolver.resolve({
        minecraftVersion: manifest.mcVersion,
        loader: manifest.loader,
        loaderVersion: manifest.loaderVersion,
      });
      context.plan = buildLaunchPlan({ manifest, version }, context.deps.manifests);
    },
  },
  {
    name: 'compare with the instance',
    async run(context) {
      report(context, 'plan');
      context.diff = diffInstall(need(context.plan, 'plan'), await context.deps.files.list());
    },
  },
  {
    name: 'remove stale mods',
    async run(context) {
      for (const action of need(context.diff, 'diff').actions) {
        if (action.kind === 'remove') await context.deps.files.remove(action.path);
      }
    },
  },
  {
    name: 'download',
    async run(context) {
      const diff = need(context.diff, 'diff');
      const downloads: Artifact[] = [];
      for (const action of diff.actions) if (action.kind === 'download') downloads.push(action.artifact);
      context.totalBytes = diff.downloadBytes;
      context.completedBytes = 0;
      await runBounded(
        downloads,
        DOWNLOAD_WORKERS,
        async (artifact) => {
          report(context, 'download', { detail: artifact.path });
          await context.deps.files.fetch(artifact);
          context.completedBytes += artifact.sizeBytes;
          report(context, 'download', { detail: artifact.path });
        },
        () => isCancelled(context),
      );
    },
  },
  {
    name: 'java',
    async run(context) {
      report(context, 'java');
      context.javaPath = await context.deps.java.ensure(need(context.plan, 'plan').java.major);
    },
  },
  {
    name: 'loader',
    when: hasInstaller,
    async run(context) {
      const plan = need(context.plan, 'plan');
      const spec = plan.loaderInstaller!;
      const loader = context.deps.loader;
      if (!loader) throw new Error(`${spec.loader} needs an installer-capable launcher build.`);
      report(context, 'loader', { detail: spec.versionId });
      // An installer a closed launcher left running holds the folder: the install waits for it.
      const holder = await context.deps.files.holder();
      // A cancel that came while the holder was asked for: the install (and its wait) never starts.
      if (isCancelled(context)) throw new LaunchCancelledError();
      if (holder === 'installer') {
        report(context, 'loader', { detail: spec.versionId, waitingForInstaller: true });
      }
      const profile = await loader.install({ javaPath: need(context.javaPath, 'Java'), spec, signal: context.options.signal });
      context.plan = mergeInstalledProfile(plan, profile, context.options.platform);
    },
  },
  {
    name: 'spawn',
    async run(context) {
      report(context, 'spawn');
      const { options } = context;
      const spec = buildLaunchCommand({
        resolved: need(context.plan, 'plan'),
        instanceDir: context.deps.files.instanceDir(),
        javaPath: need(context.javaPath, 'Java'),
        identity: options.identity,
        maxMemoryMib: options.maxMemoryMib,
        classpathSeparator: options.classpathSeparator,
        extraJvmArgs: options.extraJvmArgs,
        windowWidth: options.windowWidth,
        windowHeight: options.windowHeight,
        formatServerAddress: context.deps.manifests.formatServerAddress,
      });
      context.handle = await context.deps.spawner.spawn(spec);
    },
  },
  {
    name: 'done',
    run(context) {
      context.completedBytes = context.totalBytes;
      report(context, 'done');
    },
  },
];

async function runSteps(steps: readonly LaunchStep[], context: LaunchContext): Promise<void> {
  for (const step of steps) {
    if (isCancelled(context)) throw new LaunchCancelledError();
    if (step.when && !step.when(context)) continue;
    await step.run(context);
  }
}

/** Takes one loadout from its manifest to a running game; fails with the failed step's error. */
export async function runLaunchPipeline(
  ref: LoadoutRef,
  deps: PipelineDeps,
  options: PipelineOptions,
): Promise<LaunchHandle> {
  const context: LaunchContext = {
    ref,
    deps,
    options,
    manifest: null,
    plan: null,
    diff: null,
    javaPath: null,
    handle: null,
    completedBytes: 0,
    totalBytes: 0,
  };
  await runSteps(STEPS, context);
  return need(context.handle, 'game');
}
