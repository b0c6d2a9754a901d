#!/usr/bin/env node
// Install benchmark: a complete vanilla 1.20.1 install from the fake launch world (the client,
// the Linux libraries and natives, the asset index and ~3,500 asset objects of 1-100 KB at their
// real sizes) through the back end's instance_fetch, eight calls in flight as the page's pipeline
// keeps them, against `curl --parallel --parallel-max 8` fetching the same list from the same
// server in the same run. The two alternate, each run repeated; both clocks include process start.
// Prints the median and best wall times, their ratios and each side's peak memory (max RSS).
//
//   node bench/launch_install.mjs [BUILD_DIR] [--rounds N] [--objects N]
//   (BUILD_DIR: a -DTARNEL_TEST_HOOKS=ON build holding tests/tarnel-test-driver; default ./build)
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { vanillaDownloads } from '../tests/fakes/launch/downloads.mjs';
import { launchWorld } from '../tests/fakes/launch/world.mjs';
import { startFakeServices } from '../tests/fakes/services/server.mjs';

const IN_FLIGHT = 8;
const TIME = '/usr/bin/time';

function parseArguments(argv) {
  const options = { build: 'build', rounds: 3, objects: 3500 };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--rounds') options.rounds = Number(argv[(i += 1)]);
    else if (argv[i] === '--objects') options.objects = Number(argv[(i += 1)]);
    else options.build = argv[i];
  }
  return options;
}

/** The world of the benchmark: 1.20.1 only, every file at the size its document names. */
function worldOptions(objects) {
  return { cap: Infinity, assetObjects: objects, minecraft: ['1.20.1'], fabric: [], quilt: [], forge: [], neoforge: [] };
}

/** The files of the install: the one place that decides what both sides fetch. */
function downloadList(world) {
  return vanillaDownloads(world, '1.20.1');
}

// Runs `command` under GNU time; answers { seconds, peakKib, child } once it has exited.
function timed(command, args, options, feed) {
  const memoryFile = path.join(options.scratch, `time-${process.hrtime.bigint()}`);
  const start = process.hrtime.bigint();
  const child = spawn(TIME, ['-f', '%M', '-o', memoryFile, command, ...args], { env: options.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const done = new Promise((resolve, reject) => {
    child.once('error', reject);
    child.once('exit', (code) => {
      const seconds = Number(process.hrtime.bigint() - start) / 1e9;
      const peakKib = Number(readFileSync(memoryFile, 'utf8').trim().split('\n').pop());
      if (code !== 0) reject(new Error(`${command} exited with ${code}`));
      else resolve({ seconds, peakKib });
    });
  });
  feed?.(child);
  return done;
}

function runLauncher(driver, fake, files, scratch) {
  const home = path.join(scratch, 'launcher');
  const env = {
    PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state'),
    XDG_CONFIG_HOME: path.join(home, 'config'), XDG_CACHE_HOME: path.join(home, 'cache'), TARNEL_DRIVER_MEMORY_CREDENTIALS: '1', ...fake.environment,
  };
  const failures = [];
  return timed(driver, [], { env, scratch }, (child) => {
    let next = 0;
    let outstanding = 0;
    const send = () => {
      const { kind, path: file, url, sha1 } = files[next];
      child.stdin.write(`${JSON.stringify({ cmd: 'instance_fetch', id: next, args: { loadoutId: 'bench', artifact: { kind, path: file, url, sha1 } } })}\n`);
      next += 1;
      outstanding += 1;
    };
    while (next < files.length && outstanding < IN_FLIGHT) send();
    createInterface({ input: child.stdout }).on('line', (line) => {
      const answer = JSON.parse(line);
      if (answer.id === undefined) return;
      outstanding -= 1;
      if (!answer.ok) failures.push(answer.error);
      if (next < files.length) send();
      else if (outstanding === 0) child.stdin.end();
    });
  }).then((result) => {
    if (failures.length > 0) throw new Error(`${failures.length} downloads failed, first: ${failures[0]}`);
    return result;
  });
}

function runCurl(fake, files, scratch) {
  const out = path.join(scratch, 'curl');
  const config = path.join(scratch, 'curl.cfg');
  writeFileSync(config, files.map((f) => `url = "${f.url}"\noutput = "${path.join(out, f.path)}"\n`).join(''));
  const args = ['--no-progress-meter', '--fail', '--create-dirs', '--parallel', '--parallel-max', String(IN_FLIGHT),
    '--cacert', fake.caFile, '--connect-to', `::127.0.0.1:${fake.port}`, '--config', config];
  return timed('curl', args, { env: process.env, scratch }, (child) => child.stdin.end());
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const driver = path.resolve(options.build, 'tests', 'tarnel-test-driver');
  if (!existsSync(driver)) throw new Error(`missing ${driver}: build with -DTARNEL_TEST_HOOKS=ON`);
  if (!existsSync(TIME)) throw new Error(`missing ${TIME} (Debian package time)`);

  const launch = worldOptions(options.objects);
  const building = Date.now();
  const world = launchWorld(launch);
  const files = downloadList(world);
  const bytes = files.reduce((sum, f) => sum + f.sizeBytes, 0);
  console.log(`world built in ${((Date.now() - building) / 1000).toFixed(1)} s: ${files.length} files, ${(bytes / 2 ** 20).toFixed(1)} MiB`);

  const fake = await startFakeServices({ modules: ['mojang'], launch });
  const times = { launcher: [], curl: [] };
  const peaks = { launcher: [], curl: [] };
  try {
    for (let round = 0; round < options.rounds; round += 1) {
      const order = round % 2 === 0 ? ['curl', 'launcher'] : ['launcher', 'curl'];
      for (const side of order) {
        const scratch = mkdtempSync(path.join(tmpdir(), 'tarnel-bench-install-'));
        try {
          const result = side === 'curl' ? await runCurl(fake, files, scratch) : await runLauncher(driver, fake, files, scratch);
          times[side].push(result.seconds);
          peaks[side].push(result.peakKib);
          console.log(`round ${round + 1} ${side.padEnd(8)} ${result.seconds.toFixed(2)} s, peak ${(result.peakKib / 1024).toFixed(1)} MiB`);
        } finally {
          rmSync(scratch, { recursive: true, force: true });
        }
      }
    }
  } finally {
    await fake.close();
  }
  const launcher = median(times.launcher);
  const curl = median(times.curl);
  const best = { launcher: Math.min(...times.launcher), curl: Math.min(...times.curl) };
  const line = (label, side, middle) => `${label} median ${middle.toFixed(2)} s (best ${best[side].toFixed(2)} s), peak memory ${(Math.max(...peaks[side]) / 1024).toFixed(1)} MiB`;
  console.log(line(`curl --parallel-max ${IN_FLIGHT}:`, 'curl', curl));
  console.log(line(`instance_fetch x${IN_FLIGHT}:     `, 'launcher', launcher));
  console.log(`ratio launcher/curl: ${(launcher / curl).toFixed(2)} of medians, ${(best.launcher / best.curl).toFixed(2)} of bests (target <= 1.25)`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
