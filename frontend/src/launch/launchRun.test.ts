import { describe, expect, it, vi } from 'vitest';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { CompatibilityReport, CompatibilityResult } from '../instance/catalogue/compatibility';
import type { ModEntry } from '../instance/modEntry';
import { defaultSettings } from '../instance/settings';
import { deferred } from '../test/fakeShell';
import { manifestOf } from '../test/launchFakes';
import type { LaunchHandle, LaunchPhase, PipelineDeps } from './adapters';
import { LaunchCancelledError, type PipelineOptions } from './pipeline';
import { NOT_IN_DESKTOP_APP, runLaunch, type LaunchServices, type RunHooks } from './launchRun';

const REF = { tarnelOrigin: 'https://play.example.net', loadoutId: 'pack' };
const IDENTITY = { uuid: 'u', username: 'Steve', accessToken: 't' };

function mod(slug: string, versionId = 'v1', fields: Partial<ModEntry> = {}): ModEntry {
  return {
    provider: 'modrinth', projectId: `p-${slug}`, slug, title: slug, iconUrl: null, versionId, versionNumber: versionId,
    fileName: `${slug}-${versionId}.jar`, downloadUrl: `https://cdn.modrinth.com/${slug}.jar`, sha1: '', sha512: '',
    fileSizeBytes: 1, required: false, reason: '', ...fields,
  };
}

const EMPTY_REPORT: CompatibilityReport = { results: [], replacements: [], dependencies: [], blockers: [] };
const handle = (): LaunchHandle & { kill: ReturnType<typeof vi.fn> } => ({
  id: 7, pid: 70, wait: () => Promise.resolve(0), kill: vi.fn(() => Promise.resolve()),
});

type Fake = { services: LaunchServices; log: string[]; options: () => PipelineOptions; pipelinePhases: LaunchPhase[] };

// Services that record their calls in order; the pipeline reports the phases given, checking the
// signal before each one, as the real pipeline does.
function fakeServices(fields: Partial<LaunchServices> & { manifest?: LoadoutManifest; phases?: LaunchPhase[] } = {}): Fake {
  const log: string[] = [];
  let options: PipelineOptions | null = null;
  const pipelinePhases: LaunchPhase[] = [];
  const manifest = fields.manifest ?? manifestOf({ name: 'Skyblock', serverAddress: 'play.example.net', hash: 'h1' });
  const services: LaunchServices = {
    inDesktopShell: () => true,
    checkInstanceFree: async () => log.push('instance_holder'),
    acquireIdentity: async () => (log.push('identity'), IDENTITY),
    fetchManifest: async () => (log.push('manifest'), manifest),
    getSessionToken: async () => (log.push('session'), 'sess'),
    getSettings: () => defaultSettings(),
    libraryChoices: () => ({ disabledMods: [], extraMods: [], modVersionOverrides: {} }),
    checkCompatibility: async () => (log.push('compatibility'), EMPTY_REPORT),
    launcherTarget: async () => (log.push('launcher_target'), { os: 'linux', arch: 'x64' }),
    instanceDir: async () => (log.push('instance_dir'), '/data/instances/pack'),
    syncGameOptions: async () => log.push('game_options_sync'),
    seedServerList: async () => log.push('server_list_seed'),
    buildPipelineDeps: (input) => ({ progress: { report: input.onProgress } }) as unknown as PipelineDeps,
    runPipeline: async (_ref, deps, given) => {
      options = given;
      for (const phase of fields.phases ?? ['resolve', 'download', 'java', 'spawn']) {
        if (given.signal?.aborted) throw new LaunchCancelledError();
        pipelinePhases.push(phase);
        deps.progress.report({ phase, completedBytes: 0, totalBytes: 0 });
        await Promise.resolve();
      }
      log.push('launch_spawn');
      return handle();
    },
    recordLaunch: (entry) => log.push(`record ${entry.loadoutId} ${entry.installedHash}`),
    ...fields,
  };
  return { services, log, options: () => options!, pipelinePhases };
}

function hooks(fields: Partial<RunHooks> = {}): RunHooks {
  return { signal: new AbortController().signal, onProgress: () => {}, onServer: () => {}, onNeedSignIn: () => {}, ...fields };
}

describe('a launch run', () => {
  it('goes from the identity to the game and records the launch after the start', async () => {
    const fake = fakeServices();
    const server = vi.fn();
    const outcome = await runLaunch(REF, hooks({ onServer: server }), fake.services);
    expect(outcome.kind).toBe('playing');
    expect(fake.log).toEqual([
      'instance_holder', 'identity', 'manifest', 'session', 'compatibility', 'launcher_target', 'instance_dir',
      'game_options_sync', 'server_list_seed', 'launch_spawn', 'record pack h1',
    ]);
    expect(server).toHaveBeenCalledWith({ name: 'Skyblock', autoJoins: true });
    const options = fake.options();
    expect(options).toMatchObject({ identity: IDENTITY, maxMemoryMib: 6144, classpathSeparator: ':', extraJvmArgs: [] });
    expect(options).not.toHaveProperty('windowWidth');
  });

  it('passes the settings and the library choices to the pipeline', async () => {
    const kept = mod('sodium', 'v1');
    const newer = mod('sodium', 'v2');
    const addOn = mod('iris', 'a1');
    const addOnBuild = mod('iris', 'a2');
    const dependency = mod('fabric-api', 'd1');
    const duplicate = mod('Sodium', 'x', { provider: 'curseforge', projectId: '99' });
    const report: CompatibilityReport = {
      results: [
        { original: kept, selected: newer, versions: [], status: 'updated', detail: null },
        { original: addOn, selected: addOnBuild, versions: [], status: 'updated', detail: null },
      ] as CompatibilityResult[],
      replacements: [newer, addOnBuild],
      dependencies: [dependency],
      blockers: [],
    };
    const check = vi.fn(async () => report);
    const fake = fakeServices({
      manifest: manifestOf({ loader: 'fabric', mods: [kept] }),
      getSettings: () => ({ ...defaultSettings(), memoryGb: 3, jvmArgs: '-Da=1  -Db=2', windowSize: { width: 1280, height: 720 }, javaRuntime: 'system', modUpdatePolicy: 'latest' }),
      libraryChoices: () => ({ disabledMods: ['modrinth:p-x'], extraMods: [addOn, duplicate], modVersionOverrides: { k: 'v' } }),
      launcherTarget: async () => ({ os: 'windows', arch: 'x64' }),
      checkCompatibility: check,
    });
    let preferBundled: boolean | null = null;
    const build = fake.services.buildPipelineDeps;
    fake.services.buildPipelineDeps = (input) => ((preferBundled = input.preferBundled), build(input));
    await runLaunch(REF, hooks(), fake.services);
    expect(check).toHaveBeenCalledWith({ mods: [kept, addOn], loader: 'fabric', mcVersion: '1.20.1', policy: 'latest', overrides: { k: 'v' } });
    expect(preferBundled).toBe(false);
    expect(fake.options()).toMatchObject({
      maxMemoryMib: 3072,
      classpathSeparator: ';',
      extraJvmArgs: ['-Da=1', '-Db=2'],
      windowWidth: 1280,
      windowHeight: 720,
      disabledModKeys: ['modrinth:p-x'],
      modVersionEntries: [newer],
      extraModEntries: [addOnBuild, dependency],
    });
  });

  it('asks for a sign-in without an identity and does nothing else', async () => {
    const fake = fakeServices({ acquireIdentity: async () => null });
    const signIn = vi.fn();
    expect(await runLaunch(REF, hooks({ onNeedSignIn: signIn }), fake.services)).toEqual({ kind: 'sign-in' });
    expect(signIn).toHaveBeenCalledOnce();
    expect(fake.log).toEqual(['instance_holder']);
  });

  it('fails on a blocker before any back-end call of the instance', async () => {
    const blocker = { original: mod('sodium'), selected: null, versions: [], status: 'incompatible', detail: null } as CompatibilityResult;
    const fake = fakeServices({
      manifest: manifestOf({ loader: 'fabric', mods: [mod('sodium')] }),
      checkCompatibility: async () => ({ ...EMPTY_REPORT, results: [blocker], blockers: [blocker] }),
    });
    await expect(runLaunch(REF, hooks(), fake.services)).rejects.toThrow(/^sodium has no selected build for Minecraft 1\.20\.1\./);
    expect(fake.log).toEqual(['instance_holder', 'identity', 'manifest', 'session']);
  });

  it('a game running in the folder refuses the run before anything else, with the back end\'s words', async () => {
    const refusal = 'a game is already running in /data/instances/pack';
    const fake = fakeServices({ checkInstanceFree: () => Promise.reject(refusal) });
    await expect(runLaunch(REF, hooks(), fake.services)).rejects.toBe(refusal);
    expect(fake.log).toEqual([]);
    expect(fake.pipelinePhases).toEqual([]);
  });

  it('ignores failures of the game options and the server list', async () => {
    const fake = fakeServices({ syncGameOptions: () => Promise.reject('no options'), seedServerList: () => Promise.reject('no list') });
    expect((await runLaunch(REF, hooks(), fake.services)).kind).toBe('playing');
  });

  it('fails at once outside the desktop app', async () => {
    const fake = fakeServices({ inDesktopShell: () => false });
    await expect(runLaunch(REF, hooks(), fake.services)).rejects.toThrow(NOT_IN_DESKTOP_APP);
    expect(fake.log).toEqual([]);
  });

  // A cancel at each point: the run starts nothing after it, never the game, never the entry.
  const CANCEL_POINTS = { identity: 'acquireIdentity', manifest: 'fetchManifest', instance_dir: 'instanceDir' } as const;
  it.each([
    ['identity', ['instance_holder', 'identity']],
    ['manifest', ['instance_holder', 'identity', 'manifest']],
    ['instance_dir', ['instance_holder', 'identity', 'manifest', 'session', 'compatibility', 'launcher_target', 'instance_dir']],
  ] as const)('a cancel during %s ends the run there', async (at, expected) => {
    const controller = new AbortController();
    const fake = fakeServices();
    const key = CANCEL_POINTS[at];
    const original = fake.services[key] as (...args: unknown[]) => Promise<unknown>;
    (fake.services as Record<string, unknown>)[key] = async (...args: unknown[]) => {
      const answer = await original(...args);
      controller.abort();
      return answer;
    };
    expect(await runLaunch(REF, hooks({ signal: controller.signal }), fake.services)).toEqual({ kind: 'cancelled' });
    expect(fake.log).toEqual(expected);
  });

  it('a cancel during the downloads starts neither Java nor the game, and writes no entry', async () => {
    const controller = new AbortController();
    const fake = fakeServices();
    const onProgress = (progress: { phase: LaunchPhase }) => {
      if (progress.phase === 'download') controller.abort();
    };
    expect(await runLaunch(REF, hooks({ signal: controller.signal, onProgress }), fake.services)).toEqual({ kind: 'cancelled' });
    expect(fake.pipelinePhases).toEqual(['resolve', 'download']);
    expect(fake.log.some((entry) => entry === 'launch_spawn' || entry.startsWith('record'))).toBe(false);
  });

  it('stops a game whose start was on its way when the run was cancelled', async () => {
    const controller = new AbortController();
    const game = handle();
    const spawned = deferred<LaunchHandle>();
    const fake = fakeServices({ runPipeline: () => spawned.promise });
    const run = runLaunch(REF, hooks({ signal: controller.signal }), fake.services);
    await vi.waitFor(() => expect(fake.log).toContain('instance_dir'));
    controller.abort();
    spawned.resolve(game);
    expect(await run).toEqual({ kind: 'cancelled' });
    expect(game.kill).toHaveBeenCalledOnce();
    expect(fake.log.some((entry) => entry.startsWith('record'))).toBe(false);
  });
});
