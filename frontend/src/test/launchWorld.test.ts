// The fake launch world (tests/fakes/launch) is what every launch test trusts: every URL its
// documents name must be served with the size and digest named, and its Java fakes (the game, the
// loader installer, the Adoptium runtime) must behave as the launch expects.
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startFakeServices, type FakeServices } from '../../../tests/fakes/services/server.mjs';
import { findJdk, HOSTS, launchWorld, mavenPath, type LaunchWorld } from '../../../tests/fakes/launch/world.mjs';
import { vanillaDownloads } from '../../../tests/fakes/launch/downloads.mjs';

const jdk = findJdk();
const MODULES = ['mojang', 'fabric', 'quilt', 'forge', 'neoforge', 'adoptium'];

type Reply = { status: number; headers: Record<string, string | string[] | undefined>; body: Buffer };
type Named = { url: string; size: number; sha1: string; from: string };

const digest = (algorithm: string, body: Buffer) => createHash(algorithm).update(body).digest('hex');

// One request over loopback; with a keep-alive `agent` the server may close an idle socket just as
// it is reused (its keep-alive timeout runs out on a busy machine), so that case is sent again on a
// fresh connection.
async function request(fake: FakeServices, url: string, method = 'GET', agent: https.Agent | false = false): Promise<Reply> {
  try {
    return await requestOnce(fake, url, method, agent);
  } catch (error) {
    if (agent === false) throw error;
    return requestOnce(fake, url, method, false);
  }
}

function requestOnce(fake: FakeServices, url: string, method: string, agent: https.Agent | false): Promise<Reply> {
  const target = new URL(url);
  return new Promise((resolve, reject) => {
    const req = https.request(
      { agent, host: '127.0.0.1', port: fake.port, servername: target.hostname, ca: readFileSync(fake.caFile), method, path: target.pathname + target.search, headers: { host: target.hostname } },
      (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (chunk: Buffer) => chunks.push(chunk));
        res.on('end', () => resolve({ status: res.statusCode ?? 0, headers: res.headers, body: Buffer.concat(chunks) }));
      },
    );
    req.on('error', reject);
    req.end();
  });
}

// Every {url, sha1, size} a served document names.
function namedFiles(world: LaunchWorld): Named[] {
  const named: Named[] = [];
  const walk = (node: unknown, from: string): void => {
    if (Array.isArray(node)) node.forEach((child) => walk(child, from));
    else if (node && typeof node === 'object') {
      const record = node as Record<string, unknown>;
      if (typeof record.url === 'string' && record.url !== '' && typeof record.sha1 === 'string' && typeof record.size === 'number') {
        named.push({ url: record.url, sha1: record.sha1, size: record.size, from });
      }
      Object.values(record).forEach((child) => walk(child, from));
    }
  };
  for (const { url, sha1 } of world.documents.get(world.manifest.url).versions) named.push({ url, sha1, size: world.get(url)!.body.length, from: 'version manifest' });
  for (const { json } of Object.values(world.versions)) {
    walk(json, json.id);
    const index = world.documents.get(json.assetIndex.url);
    for (const { hash, size } of Object.values(index.objects) as { hash: string; size: number }[]) {
      named.push({ url: `https://${HOSTS.resources}/${hash.slice(0, 2)}/${hash}`, sha1: hash, size, from: `asset index ${json.assetIndex.id}` });
    }
  }
  for (const { profile } of [...world.profiles.fabric, ...world.profiles.quilt]) {
    for (const library of profile.libraries) {
      named.push({ url: `${library.url.replace(/\/*$/, '/')}${mavenPath(library.name)}`, sha1: library.sha1, size: library.size, from: profile.id });
    }
  }
  for (const installer of [...world.installers.forge, ...world.installers.neoforge]) {
    named.push({ url: installer.url, sha1: installer.sha1, size: installer.size, from: installer.versionId });
    walk(installer.profile, installer.versionId);
  }
  return named;
}

function java(args: string[], options: { cwd?: string } = {}) {
  return spawnSync(path.join(jdk!, 'bin', 'java'), args, { encoding: 'utf8', timeout: 60_000, ...options });
}

function gameReport(stdout: string) {
  const line = stdout.split('\n').find((l) => l.startsWith('fake-game-report '));
  if (!line) throw new Error(`no fake-game report in: ${stdout}`);
  return JSON.parse(line.slice('fake-game-report '.length));
}

function jarEntries(file: string): string[] {
  return execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).trim().split('\n');
}

// Each test starts JVMs: give them room on a busy machine.
describe.skipIf(!jdk)('the fake launch world', { timeout: 120_000 }, () => {
  let fake: FakeServices;
  let world: LaunchWorld;
  let scratch: string;
  const save = (url: string, name: string) => {
    const file = path.join(scratch, name);
    writeFileSync(file, world.get(url)!.body);
    return file;
  };

  beforeAll(async () => {
    fake = await startFakeServices({ modules: MODULES, launch: {} });
    world = launchWorld({});
    scratch = mkdtempSync(path.join(tmpdir(), 'tarnel-launch-world-'));
  }, 120_000);
  afterAll(async () => {
    await fake?.close();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  it('serves every file its documents name, with the size and SHA-1 they name', async () => {
    const named = namedFiles(world);
    expect(named.length).toBeGreaterThan(700);
    const wrong: string[] = [];
    const agent = new https.Agent({ keepAlive: true, maxSockets: 8 });
    let next = 0;
    const worker = async () => {
      for (let file = named[next++]; file; file = named[next++]) {
        const reply = await request(fake, file.url, 'GET', agent);
        const problem = reply.status !== 200 ? `status ${reply.status}` : reply.body.length !== file.size ? `size ${reply.body.length} != ${file.size}` : digest('sha1', reply.body) !== file.sha1 ? 'sha1 differs' : null;
        if (problem) wrong.push(`${file.url} (${file.from}): ${problem}`);
      }
    };
    await Promise.all(Array.from({ length: 8 }, worker));
    agent.destroy();
    expect(wrong).toEqual([]);
    expect(world.misses ?? []).toEqual([]);
    // Every URL stays on a real host of its service.
    expect(new Set(named.map((f) => new URL(f.url).hostname))).toEqual(new Set([HOSTS.meta, HOSTS.data, HOSTS.libraries, HOSTS.resources, HOSTS.fabricMaven, HOSTS.quiltMaven, HOSTS.forgeMaven, HOSTS.neoforgeMaven]));
  }, 120_000);

  it('answers the installers\u2019 .sha1 files and their sizes on HEAD', async () => {
    for (const installer of [...world.installers.forge, ...world.installers.neoforge]) {
      expect((await request(fake, `${installer.url}.sha1`)).body.toString()).toBe(installer.sha1);
      const head = await request(fake, installer.url, 'HEAD');
      expect([head.status, Number(head.headers['content-length']), head.body.length]).toEqual([200, installer.size, 0]);
    }
    expect(world.installers.forge[0]!.url).toBe('https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar');
  });

  it('lists a vanilla install once per file: one download per asset hash, no other platform\u2019s natives', () => {
    const list = vanillaDownloads(world, '1.7.10');
    const paths = list.map((a) => a.path);
    expect(new Set(paths).size).toBe(paths.length);
    expect(list.filter((a) => a.path.startsWith('assets/objects/'))).toHaveLength(465);
    expect(list.filter((a) => a.kind === 'natives').map((a) => a.path)).toEqual([
      'libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar',
      'libraries/net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar',
    ]);
  });

  it('answers Adoptium with a linux x64 runtime whose link, size and SHA-256 match, and nothing for Windows', async () => {
    const query = (major: number, os: string) => `https://${HOSTS.adoptium}/v3/assets/latest/${major}/hotspot?image_type=jre&os=${os}&architecture=x64&vendor=eclipse`;
    expect(JSON.parse((await request(fake, query(17, 'windows'))).body.toString())).toEqual([]);
    const [asset] = JSON.parse((await request(fake, query(17, 'linux'))).body.toString());
    const pkg = asset.binary.package;
    expect(pkg.name).toMatch(/^OpenJDK17U-jre_x64_linux_hotspot_.*\.tar\.gz$/);
    const redirect = await request(fake, pkg.link);
    expect(redirect.status).toBe(302);
    const archive = (await request(fake, String(redirect.headers.location))).body;
    expect([archive.length, digest('sha256', archive)]).toEqual([pkg.size, pkg.checksum]);
  });

  it('runs the fake game from the client jar: its arguments, class path and natives, then the exit code it is given', () => {
    const version = world.versions['1.20.1']!.json;
    const client = save(version.downloads.client.url, 'client.jar');
    const natives = path.join(scratch, 'natives');
    mkdirSync(natives, { recursive: true });
    writeFileSync(path.join(natives, 'libfake.so'), 'x');
    const run = java(['-Djava.library.path=' + natives, '-Dtarnel.fake.exit=7', '-cp', client, version.mainClass, '--username', 'Steve', '', '--demo']);
    expect(run.status).toBe(7);
    const report = gameReport(run.stdout);
    expect(report).toMatchObject({ main: 'net.minecraft.client.main.Main', args: ['--username', 'Steve', '', '--demo'], classpath: [client], natives: ['libfake.so'] });
    expect(report.command.slice(1)).toEqual(['-Djava.library.path=' + natives, '-Dtarnel.fake.exit=7', '-cp', client, version.mainClass, '--username', 'Steve', '', '--demo']);

    // What the launch unpacks from a natives jar (all but META-INF): its libraries and nothing else.
    const lwjgl = version.libraries.find((l: { name: string }) => l.name === 'org.lwjgl:lwjgl:3.3.1:natives-linux');
    const unpacked = (jar: string) => jarEntries(jar).filter((name) => !name.startsWith('META-INF/') && !name.endsWith('/'));
    expect(unpacked(save(lwjgl.downloads.artifact.url, 'lwjgl-natives.jar'))).toEqual(['linux/x64/org/lwjgl/liblwjgl.so']);
    const old = world.versions['1.7.10']!.json.libraries.find((l: { name: string }) => l.name === 'org.lwjgl.lwjgl:lwjgl-platform:2.9.1');
    expect(unpacked(save(old.downloads.classifiers['natives-linux'].url, 'lwjgl2-natives.jar'))).toEqual(['liblwjgl-platform.so', 'liblwjgl-platform64.so']);
  });

  it('enters the fake game through the Fabric loader jar', () => {
    const { profile } = world.profiles.fabric[0]!;
    const loader = profile.libraries.find((l: { name: string }) => l.name.startsWith('net.fabricmc:fabric-loader:'));
    const jar = save(`${loader.url}${mavenPath(loader.name)}`, 'fabric-loader.jar');
    const run = java(['-Dtarnel.fake.exit=0', '-cp', jar, profile.mainClass]);
    expect([run.status, gameReport(run.stdout).main]).toEqual([0, 'net.fabricmc.loader.impl.launch.knot.KnotClient']);
  });

  it('installs Forge as the real installer does, and the installed profile starts the fake game from its module path', () => {
    const installer = world.installers.forge[0]!;
    const jar = save(installer.url, 'forge-installer.jar');
    const instance = path.join(scratch, 'instance');
    mkdirSync(instance, { recursive: true });
    expect(java(['-jar', jar, '--installClient', instance]).status).toBe(1); // no launcher_profiles.json yet
    writeFileSync(path.join(instance, 'launcher_profiles.json'), '{"profiles":{}}');
    const install = java(['-jar', jar, '--installClient', instance], { cwd: instance });
    expect(install.status, install.stderr).toBe(0);
    const written = JSON.parse(readFileSync(path.join(instance, 'versions', installer.versionId, `${installer.versionId}.json`), 'utf8'));
    expect(written).toEqual(installer.profile);
    for (const library of written.libraries) {
      const file = readFileSync(path.join(instance, 'libraries', mavenPath(library.name)));
      expect(digest('sha1', file), library.name).toBe(library.downloads.artifact.sha1);
    }

    const libraries = path.join(instance, 'libraries');
    const fill = (arg: string) => arg.replaceAll('${library_directory}', libraries).replaceAll('${classpath_separator}', ':').replaceAll('${version_name}', installer.versionId);
    const jvm = (written.arguments.jvm as string[]).map(fill);
    const classpath = written.libraries.map((l: { name: string }) => path.join(libraries, mavenPath(l.name))).join(':');
    const run = java(['-Dtarnel.fake.exit=0', ...jvm, '-cp', classpath, written.mainClass, ...written.arguments.game]);
    expect(run.status, run.stderr).toBe(0);
    const report = gameReport(run.stdout);
    expect(report.main).toBe('cpw.mods.bootstraplauncher.BootstrapLauncher');
    expect(report.args).toEqual(written.arguments.game);
    expect(report.modulePath).toHaveLength(8);
  });

  it('serves a runtime whose java answers -version as the major asked and runs the game on the real JDK', async () => {
    const version = world.versions['1.7.10']!.json;
    const client = save(version.downloads.client.url, 'client-1.7.10.jar');
    for (const [major, shown] of [[8, '"1.8.0_392"'], [17, '"17.0.9"']] as const) {
      const [asset] = JSON.parse((await request(fake, `https://${HOSTS.adoptium}/v3/assets/latest/${major}/hotspot?image_type=jre&os=linux&architecture=x64&vendor=eclipse`)).body.toString());
      const archive = (await request(fake, String((await request(fake, asset.binary.package.link)).headers.location))).body;
      const folder = path.join(scratch, `runtime-${major}`);
      mkdirSync(folder, { recursive: true });
      execFileSync('tar', ['xzf', '-', '-C', folder], { input: archive });
      const [top] = execFileSync('ls', [folder], { encoding: 'utf8' }).trim().split('\n');
      const bin = path.join(folder, top!, 'bin', 'java');
      const probe = spawnSync(bin, ['-version'], { encoding: 'utf8' });
      expect([probe.status, probe.stderr.split('\n')[0]]).toEqual([0, `openjdk version ${shown} 2023-10-17`]);
      const run = spawnSync(bin, ['-Dtarnel.fake.exit=0', '-cp', client, version.mainClass, '--version', '1.7.10'], { encoding: 'utf8' });
      expect([run.status, gameReport(run.stdout).javaHome]).toEqual([0, path.join(jdk!)]);
    }
  });
});
