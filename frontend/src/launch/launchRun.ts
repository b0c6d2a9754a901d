// One launch run of the launch controller, from the player's identity to a started game and the
// library entry: the order of the work, its cancellation and its failure message. Every outside
// service is injected, with the application's modules as the defaults.
import { acquireIdentity, type LaunchIdentity } from '../auth/identity';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { fetchLoadoutManifest } from '../directory/manifests';
import { manifestUrl } from '../directory/manifestUrl';
import { validatePack } from '../directory/packRules';
import type { LoadoutRef } from '../directory/playLinks';
import { cachedPseudoPack } from '../directory/pseudoLoadoutCache';
import { formatServerAddress, parseServerAddress } from '../directory/serverAddress';
import { getSessionToken } from '../directory/serverLink';
import { blockerError, checkCompatibility, type CompatibilityReport } from '../instance/catalogue/compatibility';
import { pageProviders } from '../instance/catalogue/registry';
import { modKey, type ModEntry } from '../instance/modEntry';
import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';
import type { LibraryEntryInput } from '../instance/library';
import type { Settings } from '../instance/settings';
import { getDisabledMods, getExtraMods, getModVersionOverrides, getSettings, upsertLibraryEntry } from '../instance/stores';
import { splitJvmArgs } from '../ui/text';
import {
  buildPipelineDeps,
  fetchLauncherTarget,
  type LaunchHandle,
  type LaunchProgress,
  type ManifestTools,
  type PipelineDeps,
  type PipelineDepsInput,
} from './adapters';
import { LaunchCancelledError, notAlreadyPresent, runLaunchPipeline, type PipelineOptions } from './pipeline';
import type { LauncherTarget } from './rules';

export const NOT_IN_DESKTOP_APP = 'Launching is only available in the desktop app.';
export const LAUNCH_FAILED = 'The launch failed.';

/** The manifest rules of the directory module, as the pipeline takes them. */
export const pageManifestTools: ManifestTools = {
  manifestUrl,
  validatePack,
  parseServerAddress,
  formatServerAddress,
  cachedPseudoPack,
};

export type LibraryChoices = { disabledMods: string[]; extraMods: ModEntry[]; modVersionOverrides: Record<string, string> };

export type LaunchServices = {
  inDesktopShell(): boolean;
  acquireIdentity(): Promise<LaunchIdentity | null>;
  fetchManifest(ref: LoadoutRef): Promise<LoadoutManifest>;
  getSessionToken(origin: string): Promise<string | null>;
  getSettings(): Settings;
  libraryChoices(loadoutId: string): LibraryChoices;
  checkCompatibility(input: Parameters<typeof checkCompatibility>[0]): Promise<CompatibilityReport>;
  launcherTarget(): Promise<LauncherTarget>;
  instanceDir(loadoutId: string): Promise<string>;
  /** Fails with the back end's refusal while a game runs in the loadout's folder. */
  checkInstanceFree(loadoutId: string): Promise<unknown>;
  syncGameOptions(loadoutId: string): Promise<unknown>;
  seedServerList(loadoutId: string, name: string, address: string): Promise<unknown>;
  buildPipelineDeps(input: PipelineDepsInput): PipelineDeps;
  runPipeline(ref: LoadoutRef, deps: PipelineDeps, options: PipelineOptions): Promise<LaunchHandle>;
  /** Writes the entry; the stored entry's own mod choices are kept. */
  recordLaunch(entry: LibraryEntryInput): void;
};

export const pageLaunchServices: LaunchServices = {
  inDesktopShell: isDesktopShell,
  acquireIdentity: () => acquireIdentity(),
  fetchManifest: (ref) => fetchLoadoutManifest(ref),
  getSessionToken,
  getSettings,
  libraryChoices: (loadoutId) => ({
    disabledMods: getDisabledMods(loadoutId),
    extraMods: getExtraMods(loadoutId),
    modVersionOverrides: getModVersionOverrides(loadoutId),
  }),
  checkCompatibility: (input) => checkCompatibility(input, pageProviders),
  launcherTarget: fetchLauncherTarget,
  instanceDir: (loadoutId) => call('instance_dir', { loadoutId }),
  checkInstanceFree: (loadoutId) => call('instance_holder', { loadoutId }),
  syncGameOptions: (loadoutId) => call('game_options_sync', { loadoutId }),
  seedServerList: (loadoutId, name, address) => call('server_list_seed', { loadoutId, name, address }),
  buildPipelineDeps,
  runPipeline: runLaunchPipeline,
  recordLaunch: upsertLibraryEntry,
};

export type RunHooks = {
  signal: AbortSignal;
  onProgress(progress: LaunchProgress): void;
  onServer(server: { name: string; autoJoins: boolean }): void;
  onNeedSignIn(): void;
};

/** How a run ended: a started game, a sign-in to ask for, or a cancelled run (nothing to show). */
export type RunOutcome = { kind: 'playing'; handle: LaunchHandle } | { kind: 'sign-in' } | { kind: 'cancelled' };

/** The version choices and extra entries a compatibility report gives the pipeline. */
export function choicesFromReport(manifest: LoadoutManifest, addOns: readonly ModEntry[], report: CompatibilityReport) {
  const manifestKeys = new Set(manifest.mods.map(modKey));
  const modVersionEntries = report.replacements.filter((entry) => manifestKeys.has(modKey(entry)));
  const selected = new Map(report.results.flatMap((result) => (result.selected ? [[modKey(result.original), result.selected]] : [])));
  const addOnBuilds = addOns.map((entry) => selected.get(modKey(entry)) ?? entry);
  const extraModEntries = notAlreadyPresent(manifest.mods, [...addOnBuilds, ...report.dependencies]);
  return { modVersionEntries, extraModEntries };
}

function throwIfCancelled(signal: AbortSignal): void {
  if (signal.aborted) throw new LaunchCancelledError();
}

/**
 * Runs one launch. A cancelled run stops at its next check: before each step here and before
 * each pipeline step, so it never starts the game or writes the library entry after it was
 * cancelled; a game it started anyway while the cancel came is stopped.
 */
export async function runLaunch(ref: LoadoutRef, hooks: RunHooks, services: LaunchServices = pageLaunchServices): Promise<RunOutcome> {
  const { signal } = hooks;
  if (!services.inDesktopShell()) throw new Error(NOT_IN_DESKTOP_APP);
  try {
    // A game of an earlier launcher may run in the folder: nothing of it may change, so the run
    // is refused before anything is fetched or written.
    await services.checkInstanceFree(ref.loadoutId);
    throwIfCancelled(signal);
    const identity = await services.acquireIdentity();
    throwIfCancelled(signal);
    if (!identity) {
      hooks.onNeedSignIn();
      return { kind: 'sign-in' };
    }
    const manifest = await services.fetchManifest(ref);
    throwIfCancelled(signal);
    hooks.onServer({ name: manifest.name, autoJoins: manifest.serverAddress !== undefined });

    const session = await services.getSessionToken(ref.tarnelOrigin);
    const settings = services.getSettings();
    const library = services.libraryChoices(ref.loadoutId);
    const addOns = notAlreadyPresent(manifest.mods, library.extraMods);
    throwIfCancelled(signal);
    const report = await services.checkCompatibility({
      mods: [...manifest.mods, ...addOns],
      loader: manifest.loader,
      mcVersion: manifest.mcVersion,
      policy: settings.modUpdatePolicy,
      overrides: library.modVersionOverrides,
    });
    const blocked = blockerError(report, manifest.mcVersion);
    if (blocked) throw blocked;
    const choices = choicesFromReport(manifest, addOns, report);
    throwIfCancelled(signal);

    const platform = await services.launcherTarget();
    const instanceDir = await services.instanceDir(ref.loadoutId);
    throwIfCancelled(signal);
    await services.syncGameOptions(ref.loadoutId).catch(() => undefined);
    if (manifest.serverAddress !== undefined) {
      await services.seedServerList(ref.loadoutId, manifest.name, manifest.serverAddress).catch(() => undefined);
    }
    throwIfCancelled(signal);

    const deps = services.buildPipelineDeps({
      loadoutId: ref.loadoutId,
      instanceDir,
      platform,
      preferBundled: settings.javaRuntime === 'bundled',
      onProgress: hooks.onProgress,
      tarnelOrigin: ref.tarnelOrigin,
      tarnelSession: session,
      manifests: pageManifestTools,
    });
    const handle = await services.runPipeline(ref, deps, {
      identity,
      maxMemoryMib: settings.memoryGb * 1024,
      platform,
      classpathSeparator: platform.os === 'windows' ? ';' : ':',
      disabledModKeys: library.disabledMods,
      ...choices,
      extraJvmArgs: splitJvmArgs(settings.jvmArgs),
      ...(settings.windowSize ? { windowWidth: settings.windowSize.width, windowHeight: settings.windowSize.height } : {}),
      signal,
    });
    if (signal.aborted) {
      // The spawn was on its way when the run was cancelled: a game nobody can see is stopped.
      await handle.kill().catch(() => undefined);
      return { kind: 'cancelled' };
    }
    services.recordLaunch({
      loadoutId: ref.loadoutId,
      tarnelOrigin: ref.tarnelOrigin,
      name: manifest.name,
      summary: manifest.summary,
      loader: manifest.loader,
      mcVersion: manifest.mcVersion,
      installedHash: manifest.hash,
    });
    return { kind: 'playing', handle };
  } catch (failure) {
    if (signal.aborted || failure instanceof LaunchCancelledError) return { kind: 'cancelled' };
    throw failure;
  }
}
