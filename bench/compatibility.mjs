// Compatibility benchmark: judging a 150-mod Fabric pack (the confirm screen's work)
// through the real fetch bridge of the command test driver, against the fake Modrinth on loopback.
//
//   bench/compatibility.sh [build-dir] [rounds]
//
// Prints, per round and as a median: the page side's CPU time and the wall time of
// checkCompatibility with empty caches, and the number of requests the fake received, beside the
// same requests sent by a bare loop over the same bridge (the transport's own cost) as ratios.
// The fake services run in a child process so their CPU is not counted.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createInterface } from 'node:readline';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const PACK_SIZE = 150;

async function serve() {
  const { startFakeServices } = await import(path.join(root, 'tests/fakes/services/server.mjs'));
  const modrinth = await import(path.join(root, 'tests/fakes/services/modules/modrinth.mjs'));
  const pack = modrinth.samplePack(PACK_SIZE);
  const fake = await startFakeServices();
  const install = () => modrinth.serveCatalogue(fake, modrinth.catalogue(pack.projects));
  install();
  const say = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
  say({ environment: fake.environment });
  createInterface({ input: process.stdin }).on('line', (line) => {
    if (line === 'count') say({ count: fake.requests().length, paths: fake.requests().map((r) => r.path) });
    if (line === 'reset') {
      fake.reset();
      install();
      say({ ok: true });
    }
  });
  process.stdin.on('end', () => fake.close().then(() => process.exit(0)));
}

function childLines(child) {
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => waiting.shift()?.(JSON.parse(line)));
  return (command) =>
    new Promise((resolve) => {
      waiting.push(resolve);
      if (command) child.stdin.write(`${command}\n`);
    });
}

const cpuMs = (start) => {
  const used = process.cpuUsage(start);
  return (used.user + used.system) / 1000;
};
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(buildDir, rounds) {
  const child = spawn(process.execPath, [fileURLToPath(import.meta.url), '--serve'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const ask = childLines(child);
  const { environment } = await ask(null);

  const { createServer } = await import(path.join(root, 'frontend/node_modules/vite/dist/node/index.js'));
  const vite = await createServer({ root: path.join(root, 'frontend'), configFile: path.join(root, 'frontend/vite.config.ts'), logLevel: 'error', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
  const load = (file) => vite.ssrLoadModule(path.join(root, 'frontend/src', file));
  const { DriverShell, makeHome, removeHome } = await load('test/driverShell.ts');
  const { catalogueFetch } = await load('instance/catalogue/catalogueFetch.ts');
  const { checkCompatibility } = await load('instance/catalogue/compatibility.ts');
  const { createProviderRegistry } = await load('instance/catalogue/providers.ts');
  const { samplePack } = await import(path.join(root, 'tests/fakes/services/modules/modrinth.mjs'));

  const driver = path.resolve(buildDir, 'tests/tarnel-test-driver');
  if (!existsSync(driver)) throw new Error(`no command test driver at ${driver}: build it first (make backend)`);
  const home = makeHome();
  const shell = new DriverShell(driver, home, environment);
  globalThis.window = { __TARNEL__: shell };
  const pack = samplePack(PACK_SIZE);
  const input = { mods: pack.mods, loader: pack.loader, mcVersion: pack.mcVersion, policy: 'latest' };

  const judge = async () => {
    const providers = createProviderRegistry({ fetcher: catalogueFetch });
    const report = await checkCompatibility(input, providers);
    if (report.blockers.length) throw new Error('the sample pack should have no blockers');
  };
  // The transport alone: the same requests, four at a time, each read as JSON and dropped.
  let paths = [];
  const bareRequests = async () => {
    let next = 0;
    const lane = async () => {
      while (next < paths.length) {
        const reply = await catalogueFetch(`https://api.modrinth.com${paths[next++]}`, {
          method: 'GET',
          headers: { Accept: 'application/json' },
          signal: new AbortController().signal,
        });
        JSON.parse(await reply.text());
      }
    };
    await Promise.all([lane(), lane(), lane(), lane()]);
  };
  const timed = async (run) => {
    await ask('reset');
    const cpu = process.cpuUsage();
    const wall = performance.now();
    await run();
    const sample = { cpu: cpuMs(cpu), wall: performance.now() - wall };
    const counted = await ask('count');
    return { ...sample, requests: counted.count, paths: counted.paths };
  };

  // Round 0 warms both up; the two then take turns so that neither gains from running later.
  const engine = [];
  const bare = [];
  for (let round = 0; round <= rounds; round += 1) {
    const ours = await timed(judge);
    paths = ours.paths;
    const theirs = await timed(bareRequests);
    if (round > 0) {
      engine.push(ours);
      bare.push(theirs);
    }
  }

  await shell.close();
  removeHome(home);
  await vite.close();
  child.stdin.end();

  const requests = engine[0].requests;
  console.log(`compatibility of a ${PACK_SIZE}-mod pack through the fetch bridge, ${rounds} rounds (medians)`);
  console.log(`  requests: ${requests} (the algorithm needs ${pack.neededRequests}: ratio ${(requests / pack.neededRequests).toFixed(2)})`);
  for (const [name, key] of [['page CPU', 'cpu'], ['wall', 'wall']]) {
    const ours = median(engine.map((s) => s[key]));
    const theirs = median(bare.map((s) => s[key]));
    console.log(`  ${name.padEnd(9)} judging ${ours.toFixed(1)} ms, bare requests ${theirs.toFixed(1)} ms, ratio ${(ours / theirs).toFixed(2)}`);
  }
  console.log(`  page CPU per request: ${(median(engine.map((s) => s.cpu)) / requests).toFixed(3)} ms`);
}

if (process.argv[2] === '--serve') await serve();
else await measure(process.argv[2] ?? path.join(root, 'build'), Number(process.argv[3] ?? 5));
