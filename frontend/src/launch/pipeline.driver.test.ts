// The launch road end to end: the real pipeline over the real back end (the command test driver,
// with the page's fetch bridge) against the fake launch world on loopback. The fake game prints
// the command line it was started with. It runs in Node's environment (the fake services load
// their modules by path), with a bare window object to carry the bridge.
import { createHash } from 'node:crypto';
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { findJdk, HOSTS, launchWorld, type LaunchWorld } from '../../../tests/fakes/launch/world.mjs';
import type { FakeRequest } from '../../../tests/fakes/services/server.mjs';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import { call } from '../shell/commands';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { planTools } from '../test/launchFakes';
import { buildPipelineDeps, fetchLauncherTarget, type LaunchPhase } from './adapters';
import { LaunchCancelledError, runLaunchPipeline } from './pipeline';

const driver = findTestDriver();
const jdk = findJdk();
const SERVER = 'play.example.net';
const ORIGIN = `https://${SERVER}`;
const IDENTITY = { username: 'Steve', uuid: '069a79f4-44e9-4726-a5be-fca90e38aaf5', accessToken: 'mc-access-token' };
const MOD = Buffer.from('a mod jar, as the catalogue serves it');
const sha1Of = (bytes: Buffer) => createHash('sha1').update(bytes).digest('hex');
const MOD_URL = 'https://cdn.modrinth.com/data/AANobbMI/versions/v1/sodium.jar';

const LOADOUTS: Record<string, Omit<LoadoutManifest, 'name' | 'summary' | 'hash'>> = {
  vanilla: { mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '', mods: [], serverAddress: SERVER },
  fabric: {
    mcVersion: '1.20.1',
    loader: 'fabric',
    loaderVersion: '0.14.9',
    serverAddress: `${SERVER}:25570`,
    mods: [
      {
        provider: 'modrinth', projectId: 'AANobbMI', slug: 'sodium', title: 'Sodium', iconUrl: null, versionId: 'v1',
        versionNumber: '0.5.0', fileName: 'sodium.jar', downloadUrl: MOD_URL, sha1: sha1Of(MOD), sha512: '',
        fileSizeBytes: MOD.length, required: true, reason: '',
      },
    ],
  },
  forge: { mcVersion: '1.20.1', loader: 'forge', loaderVersion: '47.1.0', mods: [] },
  quilt: { mcVersion: '1.20.1', loader: 'quilt', loaderVersion: '0.19.2', mods: [] },
  neoforge: { mcVersion: '1.20.1', loader: 'neoforge', loaderVersion: '47.1.106', mods: [] },
  legacy: { mcVersion: '1.7.10', loader: 'vanilla', loaderVersion: '', mods: [], serverAddress: `${SERVER}:25570` },
};

async function launch(loadoutId: string, options: { signal?: AbortSignal; onPhase?: (phase: LaunchPhase) => void } = {}) {
  const platform = await fetchLauncherTarget();
  const instanceDir = await call('instance_dir', { loadoutId });
  const deps = buildPipelineDeps({
    loadoutId,
    instanceDir,
    platform,
    preferBundled: true,
    onProgress: (progress) => options.onPhase?.(progress.phase),
    tarnelOrigin: ORIGIN,
    tarnelSession: null,
    manifests: planTools(),
  });
  const handle = await runLaunchPipeline({ tarnelOrigin: ORIGIN, loadoutId }, deps, {
    identity: IDENTITY,
    maxMemoryMib: 2048,
    platform,
    classpathSeparator: ':',
    extraJvmArgs: ['-Dtarnel.fake.exit=0'],
    signal: options.signal,
  });
  return { handle, instanceDir };
}

type GameReport = { main: string; args: string[]; command: string[]; classpath: string[]; workingDir: string; natives: string[] };

async function gameReport(id: number): Promise<GameReport> {
  for (let attempt = 0; attempt < 100; attempt++) {
    const line = (await call('launch_log_tail', { id })).find((entry) => entry.startsWith('fake-game-report '));
    if (line) return JSON.parse(line.slice('fake-game-report '.length)) as GameReport;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error('the fake game printed no report');
}

const urlOf = (request: FakeRequest) => `${request.method} https://${request.host}${request.path}`;

function counts(requests: FakeRequest[]): Map<string, number> {
  const seen = new Map<string, number>();
  for (const request of requests) seen.set(urlOf(request), (seen.get(urlOf(request)) ?? 0) + 1);
  return seen;
}

describe.skipIf(!driver || !jdk)('the launch road through the real back end', () => {
  const run = useDriverWithFakes(driver!, ['mojang', 'fabric', 'quilt', 'forge', 'neoforge', 'adoptium'], [SERVER]);
  let world: LaunchWorld;

  beforeAll(() => {
    world = launchWorld();
  }, 120_000);
  // What a launch left on its way (a cancelled download, say) settles before its home goes.
  afterEach(() => run.shell.idle());

  function serveLoadouts(): void {
    for (const [id, loadout] of Object.entries(LOADOUTS)) {
      run.fake.route({ method: 'GET', host: SERVER, path: `/i/${id}/manifest.json` }, () => ({ json: { name: id, ...loadout } }));
    }
    run.fake.route({ method: 'GET', host: 'cdn.modrinth.com', path: new URL(MOD_URL).pathname }, () => ({ body: MOD }));
  }

  // One launch to its end: what it requested, each file once (the asset index is also read by the
  // planner), nothing for another platform, and the fake game's report.
  async function launchCounting(loadoutId: string) {
    const before = run.fake.requests().length;
    const { handle, instanceDir } = await launch(loadoutId);
    expect(await handle.wait()).toBe(0);
    const requests = run.fake.requests().slice(before);
    const indexUrl = `GET ${world.versions[LOADOUTS[loadoutId]!.mcVersion]!.json.assetIndex.url}`;
    const repeated = [...counts(requests)].filter(([url, times]) => times !== (url === indexUrl ? 2 : 1));
    expect(repeated).toEqual([]);
    expect(requests.filter((request) => /natives-(windows|macos|osx)/.test(request.path))).toEqual([]);
    return { instanceDir, requests, report: await gameReport(handle.id) };
  }

  it('vanilla, Fabric and Forge download every file once, install Java and Forge, and start the game; again downloads nothing', async () => {
    run.fake.reset();
    serveLoadouts();
    // Vanilla: the fake game reports the command line the version file and the options make.
    const vanilla = await launchCounting('vanilla');
    const report = vanilla.report;
    const dir = vanilla.instanceDir;
    expect(report.command.slice(1)).toEqual([
      '-Xmx2048M',
      `-Djava.library.path=${dir}/natives`,
      `-Djna.tmpdir=${dir}/natives`,
      `-Dorg.lwjgl.system.SharedLibraryExtractPath=${dir}/natives`,
      `-Dio.netty.native.workdir=${dir}/natives`,
      '-Dminecraft.launcher.brand=tarnel',
      '-Dminecraft.launcher.version=0.0.0',
      '-cp',
      report.classpath.join(':'),
      '-Dtarnel.fake.exit=0',
      'net.minecraft.client.main.Main',
      '--username', 'Steve', '--version', '1.20.1', '--gameDir', dir, '--assetsDir', `${dir}/assets`,
      '--assetIndex', '5', '--uuid', IDENTITY.uuid, '--accessToken', IDENTITY.accessToken, '--clientId', '',
      '--xuid', '', '--userType', 'msa', '--versionType', 'release', '--quickPlayMultiplayer', SERVER,
    ]);
    expect(report.classpath.at(-1)).toBe(`${dir}/client.jar`);
    expect(report.workingDir).toBe(dir);
    expect(report.natives.some((name) => name.endsWith('.so'))).toBe(true);
    expect(vanilla.requests.filter((request) => request.host === HOSTS.adoptium)).toHaveLength(1);

    // Fabric, then Forge, each into an instance of its own; Java is installed by now.
    const fabric = await launchCounting('fabric');
    expect(fabric.report.main).toBe('net.fabricmc.loader.impl.launch.knot.KnotClient');
    expect(fabric.report.classpath[0]).toContain(`${fabric.instanceDir}/libraries/net/fabricmc/`);
    expect(fabric.report.args.slice(-2)).toEqual(['--quickPlayMultiplayer', `${SERVER}:25570`]);
    expect(fabric.requests.filter((request) => request.host === 'cdn.modrinth.com')).toHaveLength(1);

    const forge = await launchCounting('forge');
    expect(forge.report.main).toBe('cpw.mods.bootstraplauncher.BootstrapLauncher');
    expect(forge.report.args).toEqual(expect.arrayContaining(['--launchTarget', 'forgeclient', '--version', '1.20.1-forge-47.1.0']));
    expect(forge.report.command.find((arg) => arg.startsWith('-DignoreList='))).toMatch(/,client\.jar$/);
    expect(forge.report.command).toContain(`-DlibraryDirectory=${forge.instanceDir}/libraries`);
    expect(forge.requests.map(urlOf)).toContain(`GET ${world.installers.forge[0]!.url}`);
    expect(run.shell.commands.filter((name) => name === 'loader_install')).toHaveLength(1);
    expect(run.fake.requests({ host: HOSTS.adoptium })).toHaveLength(1);

    // A second launch reads the documents again and downloads nothing.
    const before = run.fake.requests().length;
    const callsBefore = run.shell.commands.length;
    const again = await launch('forge');
    expect(await again.handle.wait()).toBe(0);
    const hosts = new Set(run.fake.requests().slice(before).map((request) => request.host));
    expect([...hosts].sort()).toEqual([HOSTS.forgeMaven, HOSTS.meta, SERVER].sort());
    expect(run.fake.requests({ host: HOSTS.forgeMaven }).slice(-2).map((request) => request.method)).toEqual(['GET', 'HEAD']);
    expect(run.shell.commands.slice(callsBefore).filter((name) => name === 'instance_fetch')).toEqual([]);
  }, 300_000);

  it('Quilt merges its profile and NeoForge runs its installer, each starting the game', async () => {
    run.fake.reset();
    serveLoadouts();
    const quilt = await launchCounting('quilt');
    expect(quilt.report.main).toBe('org.quiltmc.loader.impl.launch.knot.KnotClient');
    expect(quilt.requests.some((request) => request.host === HOSTS.quiltMaven)).toBe(true);
    const neoforge = await launchCounting('neoforge');
    expect(neoforge.report.args).toEqual(expect.arrayContaining(['--version', 'neoforge-47.1.106']));
    expect(neoforge.requests.map(urlOf)).toContain(`GET ${world.installers.neoforge[0]!.url}`);
  }, 300_000);

  it('a release of the older form starts on Java 8 with its class path and its own game arguments', async () => {
    run.fake.reset();
    serveLoadouts();
    const { report, instanceDir: dir, requests } = await launchCounting('legacy');
    expect(requests.filter((request) => request.host === HOSTS.adoptium).map((request) => request.path)).toEqual([
      expect.stringMatching(/^\/v3\/assets\/latest\/8\/hotspot\?/),
    ]);
    expect(report.command.slice(1)).toEqual([
      '-Xmx2048M',
      `-Djava.library.path=${dir}/natives`,
      '-cp',
      report.classpath.join(':'),
      '-Dtarnel.fake.exit=0',
      'net.minecraft.client.main.Main',
      '--username', 'Steve', '--version', '1.7.10', '--gameDir', dir, '--assetsDir', `${dir}/assets`,
      '--assetIndex', '1.7.10', '--uuid', IDENTITY.uuid, '--accessToken', IDENTITY.accessToken,
      '--userProperties', '{}', '--userType', 'msa', '--server', SERVER, '--port', '25570',
    ]);
    expect(report.classpath.at(-1)).toBe(`${dir}/client.jar`);
    expect(report.natives.some((name) => name.endsWith('.so'))).toBe(true);
  }, 300_000);

  // Commands of the phases after each one: a cancel at a phase must start none of them (the
  // loader phase is reported before its installer starts).
  const LATER: Record<string, string[]> = {
    resolve: ['instance_list', 'instance_fetch', 'java_ensure', 'loader_install', 'launch_spawn'],
    plan: ['instance_fetch', 'java_ensure', 'loader_install', 'launch_spawn'],
    download: ['java_ensure', 'loader_install', 'launch_spawn'],
    java: ['loader_install', 'launch_spawn'],
    loader: ['loader_install', 'launch_spawn'],
  };

  it('a cancel at each phase of a Forge launch starts nothing after it', async () => {
    run.fake.reset();
    serveLoadouts();
    for (const phase of Object.keys(LATER) as LaunchPhase[]) {
      const controller = new AbortController();
      let cancelledAt = -1;
      const launched = launch('forge', {
        signal: controller.signal,
        onPhase: (seen) => {
          if (seen !== phase || controller.signal.aborted) return;
          controller.abort();
          cancelledAt = run.shell.commands.length;
        },
      });
      await expect(launched).rejects.toBeInstanceOf(LaunchCancelledError);
      await run.shell.idle();
      const after = run.shell.commands.slice(cancelledAt);
      expect({ phase, started: after.filter((name) => LATER[phase]!.includes(name)) }).toEqual({ phase, started: [] });
      if (phase === 'download') expect(after.filter((name) => name === 'instance_fetch').length).toBeLessThanOrEqual(1);
    }
    expect(run.shell.commands).not.toContain('launch_spawn');
  }, 300_000);

  it('a file with the wrong digest fails the launch with its message and leaves nothing at its path', async () => {
    run.fake.reset();
    serveLoadouts();
    const library = 'com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar';
    const real = world.get(`https://${HOSTS.libraries}/${library}`)!.body;
    run.fake.route({ method: 'GET', host: HOSTS.libraries, path: `/${library}` }, () => ({ body: Buffer.alloc(real.length, 7) }));
    await expect(launch('vanilla')).rejects.toMatchObject({ command: 'instance_fetch', message: `sha1 mismatch for libraries/${library}` });
    await run.shell.idle();
    const instanceDir = await call('instance_dir', { loadoutId: 'vanilla' });
    const folder = path.join(instanceDir, 'libraries', path.dirname(library));
    expect(existsSync(folder) ? readdirSync(folder) : []).toEqual([]);
    expect(existsSync(path.join(instanceDir, 'client.jar'))).toBe(true);
    expect(run.shell.commands).not.toContain('java_ensure');
  }, 300_000);
});
