// Play to spawn for an installed instance: the page's real launch pipeline over the real back end
// (the command test driver with the page's fetch bridge) against the fake launch world, for a
// vanilla 1.20.1 instance that is already installed (the real asset-index shape: ~3,500 objects of
// 1-100 KB plus the jars). Each round times one launch from the call to the spawn's answer, and
// beside it `find` listing the same instance's files (process start included); the two alternate.
// Prints medians, bests and their ratio.
//
//   bash bench/launch_spawn.sh [BUILD_DIR] [ROUNDS]
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { test } from 'vitest';
import { buildPipelineDeps, fetchLauncherTarget } from '../frontend/src/launch/adapters';
import { runLaunchPipeline } from '../frontend/src/launch/pipeline';
import type { InvokeArgs, TarnelBridge } from '../frontend/src/shell/bridge';
import { call } from '../frontend/src/shell/commands';
import { DriverShell, findTestDriver, makeHome, removeHome } from '../frontend/src/test/driverShell';
import { planTools } from '../frontend/src/test/launchFakes';
import { findJdk, launchWorld } from '../tests/fakes/launch/world.mjs';
import { startFakeServices } from '../tests/fakes/services/server.mjs';

const SERVER = 'play.example.net';
const ORIGIN = `https://${SERVER}`;
const LOADOUT = 'vanilla';
const IDENTITY = { username: 'Steve', uuid: '069a79f4-44e9-4726-a5be-fca90e38aaf5', accessToken: 'mc-access-token' };
const ROUNDS = Number(process.env.TARNEL_BENCH_ROUNDS ?? 7);
const WORLD = { cap: Infinity, assetObjects: 3500, minecraft: ['1.20.1'], fabric: [], quilt: [], forge: [], neoforge: [] };

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;
const seconds = (start: bigint) => Number(process.hrtime.bigint() - start) / 1e9;

async function launchOnce(): Promise<{ spawnSeconds: number; instanceDir: string }> {
  const start = process.hrtime.bigint();
  const platform = await fetchLauncherTarget();
  const instanceDir = await call('instance_dir', { loadoutId: LOADOUT });
  const deps = buildPipelineDeps({
    loadoutId: LOADOUT,
    instanceDir,
    platform,
    preferBundled: true,
    onProgress: () => {},
    tarnelOrigin: ORIGIN,
    tarnelSession: null,
    manifests: planTools(),
  });
  const handle = await runLaunchPipeline({ tarnelOrigin: ORIGIN, loadoutId: LOADOUT }, deps, {
    identity: IDENTITY,
    maxMemoryMib: 1024,
    platform,
    classpathSeparator: ':',
    extraJvmArgs: ['-Dtarnel.fake.exit=0'],
  });
  const spawnSeconds = seconds(start);
  const code = await handle.wait();
  if (code !== 0) throw new Error(`the fake game exited with ${code}`);
  return { spawnSeconds, instanceDir };
}

function findOnce(instanceDir: string): { seconds: number; files: number } {
  const start = process.hrtime.bigint();
  const out = execFileSync('find', [instanceDir, '-type', 'f'], { maxBuffer: 64 * 2 ** 20 });
  return { seconds: seconds(start), files: out.toString().split('\n').filter(Boolean).length };
}

test('Play to spawn for an installed instance, beside find listing its files', async () => {
  const driver = findTestDriver();
  if (!driver || !findJdk()) throw new Error('needs the command test driver (a test-hook build) and a JDK');
  const building = Date.now();
  launchWorld(WORLD);
  console.log(`world built in ${((Date.now() - building) / 1000).toFixed(1)} s`);
  const fake = await startFakeServices({ modules: ['mojang', 'adoptium'], hosts: [SERVER], launch: WORLD });
  fake.route({ method: 'GET', host: SERVER, path: `/i/${LOADOUT}/manifest.json` }, () => ({
    json: { name: LOADOUT, mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '', mods: [], serverAddress: SERVER },
  }));
  Object.defineProperty(globalThis, 'window', { value: {}, configurable: true });
  const home = makeHome();
  const shell = new DriverShell(driver, home, fake.environment);
  const bridge: TarnelBridge = {
    invoke: (cmd: string, args?: InvokeArgs) => shell.invoke(cmd, args),
    listen: (event, handler) => shell.listen(event, handler),
  };
  window.__TARNEL__ = bridge;
  try {
    const install = process.hrtime.bigint();
    const { instanceDir } = await launchOnce();
    console.log(`installed in ${seconds(install).toFixed(1)} s: ${findOnce(instanceDir).files} files in ${path.basename(instanceDir)}`);
    const times = { spawn: [] as number[], find: [] as number[] };
    for (let round = 0; round < ROUNDS; round += 1) {
      const order = round % 2 === 0 ? (['find', 'spawn'] as const) : (['spawn', 'find'] as const);
      for (const side of order) {
        const value = side === 'find' ? findOnce(instanceDir).seconds : (await launchOnce()).spawnSeconds;
        times[side].push(value);
      }
      console.log(`round ${round + 1}: Play to spawn ${times.spawn.at(-1)!.toFixed(3)} s, find ${times.find.at(-1)!.toFixed(3)} s`);
    }
    const spawn = median(times.spawn);
    const find = median(times.find);
    console.log(`Play to spawn: median ${spawn.toFixed(3)} s (best ${Math.min(...times.spawn).toFixed(3)} s)`);
    console.log(`find -type f:  median ${find.toFixed(3)} s (best ${Math.min(...times.find).toFixed(3)} s)`);
    console.log(`ratio spawn/find: ${(spawn / find).toFixed(1)} of medians`);
  } finally {
    await shell.close();
    removeHome(home);
    await fake.close();
  }
});
