// The fake launch world: every document and file a launch fetches, generated from the fixture
// documents of the real services and rewritten to the generated files' sizes and digests, with
// every URL on its real host. See README.md for what is served.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { fillerBytes, jarArchive, paddedJar, seededInt, sha1, sha256, tarGz } from './content.mjs';
import { compileFakes } from './java.mjs';

export { findJdk } from './java.mjs';

const fixtures = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'fixtures');
const fixture = (name) => JSON.parse(readFileSync(path.join(fixtures, name), 'utf8'));

export const LAUNCH_DEFAULTS = {
  /** Largest size of a generated file in bytes (the named size when it is smaller). */
  cap: 64 * 1024,
  /** Minecraft versions served (of the fixtures: 1.20.1, 1.7.10). */
  minecraft: ['1.20.1', '1.7.10'],
  /** Objects of the generated asset index "5" of 1.20.1 (the fixtures hold only the pre-1.6 index). */
  assetObjects: 40,
  /** Size range of those objects in bytes, before the cap. */
  assetSizes: [1024, 100 * 1024],
  fabric: [{ minecraft: '1.20.1', loader: '0.14.9' }],
  quilt: [{ minecraft: '1.20.1', loader: '0.19.2' }],
  forge: [{ minecraft: '1.20.1', loader: '47.1.0' }],
  neoforge: [{ minecraft: '1.20.1', loader: '47.1.106' }],
  /** Whether Fabric and Quilt profile libraries carry `sha1` and `size` (today's meta services do). */
  loaderLibraryDigests: true,
  /** Exit status of the fake Forge and NeoForge installers (0: they install). */
  installerExit: 0,
};

export const HOSTS = {
  meta: 'piston-meta.mojang.com',
  data: 'piston-data.mojang.com',
  libraries: 'libraries.minecraft.net',
  resources: 'resources.download.minecraft.net',
  fabricMeta: 'meta.fabricmc.net',
  fabricMaven: 'maven.fabricmc.net',
  quiltMeta: 'meta.quiltmc.org',
  quiltMaven: 'maven.quiltmc.org',
  forgeMaven: 'maven.minecraftforge.net',
  neoforgeMaven: 'maven.neoforged.net',
  adoptium: 'api.adoptium.net',
  github: 'github.com',
  githubObjects: 'objects.githubusercontent.com',
};

const MAIN = {
  vanilla: 'net.minecraft.client.main.Main',
  fabric: 'net.fabricmc.loader.impl.launch.knot.KnotClient',
  quilt: 'org.quiltmc.loader.impl.launch.knot.KnotClient',
  forge: 'cpw.mods.bootstraplauncher.BootstrapLauncher',
};

// Older version files name hosts that Mojang has since retired; today's files name these.
const RETIRED_HOSTS = { 'launchermeta.mojang.com': HOSTS.meta, 'launcher.mojang.com': HOSTS.data };

/** The front end's Maven path rule: group/artifact/version/artifact-version[-classifier].extension. */
export function mavenPath(name) {
  const [coordinate, extension = 'jar'] = name.split('@');
  const [group = '', artifact = '', version = '', classifier = ''] = coordinate.split(':');
  const file = classifier ? `${artifact}-${version}-${classifier}` : `${artifact}-${version}`;
  return `${group.replaceAll('.', '/')}/${artifact}/${version}/${file}.${extension}`;
}

const JSON_TYPE = 'application/json';
const JAR_TYPE = 'application/java-archive';

class World {
  constructor(options) {
    this.options = { ...LAUNCH_DEFAULTS, ...options };
    /** URL (no query) -> { body, type } */
    this.files = new Map();
    /** URL -> parsed JSON of every document served. */
    this.documents = new Map();
    this.versions = {};
    this.profiles = { fabric: [], quilt: [] };
    this.installers = { forge: [], neoforge: [] };
    this.runtimes = new Map();
    this.fakes = compileFakes(Object.values(MAIN));
  }

  capped(size) {
    return Math.min(Number(size) || 0, this.options.cap);
  }

  put(url, body, type = 'application/octet-stream') {
    this.files.set(url, { body, type });
    return { url, size: body.length, sha1: sha1(body) };
  }

  putDocument(url, json) {
    this.documents.set(url, json);
    return this.put(url, Buffer.from(JSON.stringify(json, null, 2)), JSON_TYPE);
  }

  /** The served file of a URL, or undefined. */
  get(url) {
    return this.files.get(url.split('?')[0]);
  }

  gameJar(seed, size, mainClass) {
    return paddedJar(seed, size, this.fakes.game(mainClass).map((f) => ({ ...f, deflate: true })));
  }

  nativesJar(seed, size, soNames) {
    const so = (name) => ({ name, data: Buffer.concat([Buffer.from('\x7fELF\x02\x01\x01\0', 'latin1'), fillerBytes(`${seed}:${name}`, 248)]), deflate: true });
    return paddedJar(seed, size, soNames.flatMap((name) => {
      const folders = name.split('/').slice(0, -1).map((_, i, parts) => ({ name: `${parts.slice(0, i + 1).join('/')}/` }));
      return [...folders, so(name)];
    }));
  }
}

// ---- Mojang -------------------------------------------------------------------------------

function rewriteUrl(url, oldSha1, newSha1) {
  const parsed = new URL(url);
  parsed.host = RETIRED_HOSTS[parsed.host] ?? parsed.host;
  if (oldSha1) parsed.pathname = parsed.pathname.replace(oldSha1, newSha1);
  return parsed.toString();
}

/** Points a download node ({url, sha1, size}) at `body`, served under the rewritten URL. */
function serveDownload(world, node, body, type) {
  const newSha1 = sha1(body);
  const url = rewriteUrl(node.url, node.sha1, newSha1);
  world.put(url, body, type);
  node.url = url;
  node.sha1 = newSha1;
  node.size = body.length;
}

// Where the real natives jars keep their libraries: LWJGL 3 in linux/x64/..., older ones at the top.
function nativesFiles(library) {
  const [, artifact] = library.name.split(':');
  if (library.name.startsWith('org.lwjgl:')) return [`linux/x64/org/lwjgl/lib${artifact.replaceAll('-', '_')}.so`];
  return [`lib${artifact}.so`, `lib${artifact}64.so`];
}

function rewriteLibraries(world, version) {
  for (const library of version.libraries) {
    const downloads = library.downloads ?? {};
    const classifier = library.name.split('@')[0].split(':')[3] ?? '';
    if (downloads.artifact) {
      const node = downloads.artifact;
      const body = classifier.startsWith('natives')
        ? world.nativesJar(node.url, world.capped(node.size), nativesFiles(library))
        : paddedJar(node.url, world.capped(node.size));
      serveDownload(world, node, body, JAR_TYPE);
    }
    for (const node of Object.values(downloads.classifiers ?? {})) {
      serveDownload(world, node, world.nativesJar(node.url, world.capped(node.size), nativesFiles(library)), JAR_TYPE);
    }
  }
}

function generatedIndex(world) {
  const [low, high] = world.options.assetSizes;
  const objects = {};
  for (let i = 0; i < world.options.assetObjects; i += 1) {
    const folder = ['sounds/ambient', 'sounds/block', 'textures/entity', 'lang', 'sounds/music'][i % 5];
    objects[`minecraft/${folder}/object${i}.${folder === 'lang' ? 'json' : 'ogg'}`] = { seed: `asset:5:${i}`, size: seededInt(`size:${i}`, low, high) };
  }
  // Two names of one file, as in the real indexes: one download.
  if (world.options.assetObjects > 0) objects['minecraft/sounds/ambient/object0-copy.ogg'] = { ...objects['minecraft/sounds/ambient/object0.ogg'] };
  return { objects };
}

function fixtureIndex(name) {
  const index = fixture(name);
  for (const entry of Object.values(index.objects)) entry.seed = `asset:${entry.hash}`;
  return index;
}

/** Generates the objects of an index ({objects: name -> {seed, size}}) and serves the index. */
function serveAssetIndex(world, version, index) {
  let totalSize = 0;
  for (const entry of Object.values(index.objects)) {
    const body = fillerBytes(entry.seed, world.capped(entry.size));
    delete entry.seed;
    entry.hash = sha1(body);
    entry.size = body.length;
    totalSize += body.length;
    world.put(`https://${HOSTS.resources}/${entry.hash.slice(0, 2)}/${entry.hash}`, body);
  }
  const node = version.assetIndex;
  const body = Buffer.from(JSON.stringify(index));
  const newSha1 = sha1(body);
  const url = rewriteUrl(node.url, node.sha1, newSha1);
  world.documents.set(url, index);
  world.put(url, body, JSON_TYPE);
  Object.assign(node, { url, sha1: newSha1, size: body.length, totalSize });
}

function serveVersion(world, version, index) {
  rewriteLibraries(world, version);
  serveAssetIndex(world, version, index);
  for (const [name, node] of Object.entries(version.downloads)) {
    // Only the client is fetched by a launch; the server files and mappings stay small.
    const body = name === 'client' ? world.gameJar(node.url, world.capped(node.size), version.mainClass) : fillerBytes(node.url, Math.min(world.capped(node.size), 4096));
    serveDownload(world, node, body, name === 'client' ? JAR_TYPE : undefined);
  }
  const logging = version.logging?.client?.file;
  if (logging) serveDownload(world, logging, Buffer.from('<?xml version="1.0" encoding="UTF-8"?>\n<Configuration status="WARN"/>\n'), 'application/xml');
  const body = Buffer.from(JSON.stringify(version, null, 2));
  const url = `https://${HOSTS.meta}/v1/packages/${sha1(body)}/${version.id}.json`;
  world.documents.set(url, version);
  world.put(url, body, JSON_TYPE);
  world.versions[version.id] = { url, sha1: sha1(body), json: version };
}

function serveMojang(world) {
  // 1.7.10's own index is not among the fixtures: it gets the older pre-1.6 index's objects.
  const served = world.options.minecraft;
  if (served.includes('1.20.1')) serveVersion(world, fixture('mojang-version-1.20.1.json'), generatedIndex(world));
  if (served.includes('1.7.10')) serveVersion(world, fixture('mojang-version-1.7.10.json'), fixtureIndex('mojang-assets-index-pre-1.6.json'));
  const versions = Object.values(world.versions).map(({ url, sha1: digest, json }) => ({
    id: json.id, type: json.type, url, time: json.time, releaseTime: json.releaseTime, sha1: digest, complianceLevel: json.id === '1.20.1' ? 1 : 0,
  }));
  world.manifest = world.putDocument(`https://${HOSTS.meta}/mc/game/version_manifest_v2.json`, {
    latest: { release: '1.20.1', snapshot: '1.20.1' },
    versions,
  });
}

// ---- Fabric and Quilt ---------------------------------------------------------------------

function serveLoaderLibrary(world, library, mainClass) {
  const url = `${library.url.replace(/\/*$/, '/')}${mavenPath(library.name)}`;
  const size = world.capped(seededInt(`size:${library.name}`, 20 * 1024, 300 * 1024));
  const body = mainClass ? world.gameJar(url, size, mainClass) : paddedJar(url, size);
  const served = world.put(url, body, JAR_TYPE);
  if (world.options.loaderLibraryDigests) Object.assign(library, { sha1: served.sha1, size: served.size });
}

function fabricProfile(minecraft, loader) {
  const text = readFileSync(path.join(fixtures, 'fabric-loader-0.14.9-1.19.2-profile.json'), 'utf8');
  return JSON.parse(text.replaceAll('0.14.9', loader).replaceAll('1.19.2', minecraft));
}

function quiltProfile(minecraft, loader) {
  const release = `https://${HOSTS.quiltMaven}/repository/release/`;
  const fabric = `https://${HOSTS.fabricMaven}/`;
  return {
    id: `quilt-loader-${loader}-${minecraft}`,
    inheritsFrom: minecraft,
    type: 'release',
    mainClass: MAIN.quilt,
    arguments: { game: [] },
    libraries: [
      { name: `org.quiltmc:quilt-loader:${loader}`, url: release },
      { name: `net.fabricmc:intermediary:${minecraft}`, url: fabric },
      { name: 'net.fabricmc:sponge-mixin:0.12.5+mixin.0.8.5', url: fabric },
      { name: 'net.fabricmc:tiny-mappings-parser:0.3.0+build.17', url: fabric },
      { name: 'org.quiltmc:quilt-json5:1.0.4+final', url: release },
      { name: 'org.ow2.asm:asm:9.5', url: fabric },
      { name: 'org.ow2.asm:asm-tree:9.5', url: fabric },
    ],
  };
}

function serveLoaderProfiles(world, loader) {
  for (const { minecraft, loader: version } of world.options[loader]) {
    const profile = loader === 'fabric' ? fabricProfile(minecraft, version) : quiltProfile(minecraft, version);
    const entryLibrary = loader === 'fabric' ? `net.fabricmc:fabric-loader:${version}` : `org.quiltmc:quilt-loader:${version}`;
    for (const library of profile.libraries) serveLoaderLibrary(world, library, library.name === entryLibrary ? profile.mainClass : undefined);
    const base = loader === 'fabric' ? `https://${HOSTS.fabricMeta}/v2` : `https://${HOSTS.quiltMeta}/v3`;
    const url = `${base}/versions/loader/${encodeURIComponent(minecraft)}/${encodeURIComponent(version)}/profile/json`;
    world.putDocument(url, profile);
    world.profiles[loader].push({ minecraft, loader: version, url, profile });
  }
}

// ---- Forge and NeoForge -------------------------------------------------------------------

function installerProfile(loader, minecraft, version) {
  let text = readFileSync(path.join(fixtures, 'forge-1.20.1-47.1.0-version.json'), 'utf8')
    .replaceAll('1.20.1-47.1.0', `${minecraft}-${version}`).replaceAll('47.1.0', version).replaceAll('"1.20.1"', JSON.stringify(minecraft));
  const profile = JSON.parse(text);
  profile.id = loader === 'forge' ? `${minecraft}-forge-${version}` : `neoforge-${version}`;
  if (loader === 'neoforge') {
    text = JSON.stringify(profile).replaceAll(`https://${HOSTS.forgeMaven}/`, `https://${HOSTS.neoforgeMaven}/releases/`);
    return JSON.parse(text);
  }
  return profile;
}

function serveInstaller(world, loader, minecraft, version) {
  const profile = installerProfile(loader, minecraft, version);
  const maven = [];
  for (const library of profile.libraries) {
    const node = library.downloads.artifact;
    const seed = `${loader}:${node.path}`;
    const size = world.capped(node.size);
    const body = library.name.startsWith('cpw.mods:bootstraplauncher:') ? world.gameJar(seed, size, profile.mainClass) : paddedJar(seed, size);
    maven.push({ name: `maven/${node.path}`, data: body });
    if (node.url) serveDownload(world, node, body, JAR_TYPE);
    else Object.assign(node, { sha1: sha1(body), size: body.length });
  }
  const coordinate = loader === 'forge' ? `${minecraft}-${version}` : version;
  const base = loader === 'forge' ? `https://${HOSTS.forgeMaven}` : `https://${HOSTS.neoforgeMaven}/releases`;
  const group = loader === 'forge' ? 'net.minecraftforge:forge' : 'net.neoforged:neoforge';
  const url = `${base}/${mavenPath(`${group}:${coordinate}:installer`)}`;
  const jar = jarArchive([
    { name: 'fake-installer.properties', data: Buffer.from(`id=${profile.id}\nexit=${world.options.installerExit}\n`) },
    { name: 'install_profile.json', data: readFileSync(path.join(fixtures, 'forge-1.20.1-47.1.0-install_profile.json')), deflate: true },
    { name: 'version.json', data: Buffer.from(JSON.stringify(profile, null, 2)), deflate: true },
    ...world.fakes.installer,
    { name: 'maven/' },
    ...maven,
  ], { mainClass: 'FakeLoaderInstaller' });
  const served = world.put(url, jar, JAR_TYPE);
  world.put(`${url}.sha1`, Buffer.from(served.sha1), 'text/plain');
  world.installers[loader].push({ minecraft, loader: version, versionId: profile.id, url, sha1: served.sha1, size: served.size, profile });
}

// ---- Adoptium -----------------------------------------------------------------------------

function javaVersionText(major) {
  return major <= 8 ? { version: `1.${major}.0_392`, release: `jdk${major}u392-b08`, file: `${major}u392b08` } : { version: `${major}.0.9`, release: `jdk-${major}.0.9+9`, file: `${major}.0.9_9` };
}

/** The fake Temurin JRE of one major: bin/java reports that major and runs the machine's JDK. */
function runtimeArchive(world, major) {
  const { version, release } = javaVersionText(major);
  const top = `${release}-jre/`;
  const java = [
    '#!/bin/sh',
    `# Fake Temurin ${major} JRE of the test world: reports Java ${major}, runs on the machine's JDK.`,
    'if [ "$#" -eq 1 ] && [ "$1" = "-version" ]; then',
    `  echo 'openjdk version "${version}" 2023-10-17' >&2`,
    `  echo 'OpenJDK Runtime Environment Temurin (build ${version}+9)' >&2`,
    `  echo 'OpenJDK 64-Bit Server VM Temurin (build ${version}+9, mixed mode, sharing)' >&2`,
    '  exit 0',
    'fi',
    `exec '${world.fakes.jdk.replaceAll("'", "'\\''")}/bin/java' "$@"`,
    '',
  ].join('\n');
  return tarGz([
    { name: top },
    { name: `${top}bin/` },
    { name: `${top}bin/java`, data: Buffer.from(java), mode: 0o755 },
    { name: `${top}release`, data: Buffer.from(`JAVA_VERSION="${version}"\nIMPLEMENTOR="Eclipse Adoptium"\n`) },
    { name: `${top}legal/` },
    { name: `${top}legal/NOTICE`, data: Buffer.from('fake runtime of the Tarnel test world\n') },
  ]);
}

/** The reply of /v3/assets/latest/{major}/hotspot for linux x64, generating the runtime once. */
export function adoptiumReply(world, major) {
  if (!world.runtimes.has(major)) {
    const archive = runtimeArchive(world, major);
    const { release, file } = javaVersionText(major);
    const name = `OpenJDK${major}U-jre_x64_linux_hotspot_${file}.tar.gz`;
    const link = `https://${HOSTS.github}/adoptium/temurin${major}-binaries/releases/download/${encodeURIComponent(release)}/${name}`;
    const stored = `https://${HOSTS.githubObjects}/github-production-release-asset-2e65be/temurin${major}/${name}`;
    world.put(stored, archive, 'application/gzip');
    const sample = fixture('adoptium-v3-assets-feature_releases-26-ga-jre-hotspot.json')[0];
    const binary = structuredClone(sample.binaries.find((b) => b.os === 'linux' && b.architecture === 'x64' && b.image_type === 'jre'));
    delete binary.installer;
    binary.package = {
      checksum: sha256(archive), checksum_link: `${link}.sha256.txt`, download_count: 1, link, metadata_link: `${link}.json`, name, signature_link: `${link}.sig`, size: archive.length,
    };
    const reply = [{ binary, release_link: `https://${HOSTS.github}/adoptium/temurin${major}-binaries/releases/tag/${encodeURIComponent(release)}`, release_name: release, vendor: 'eclipse', version: { major, semver: release.replace(/^jdk-?/, '') } }];
    world.runtimes.set(major, { link, stored, archive, reply });
  }
  return world.runtimes.get(major);
}

// ---- the world ----------------------------------------------------------------------------

const worlds = new Map();

/** The world for these options (see LAUNCH_DEFAULTS), built once per process and options. */
export function launchWorld(options = {}) {
  const key = JSON.stringify(options);
  if (!worlds.has(key)) {
    const world = new World(options);
    serveMojang(world);
    serveLoaderProfiles(world, 'fabric');
    serveLoaderProfiles(world, 'quilt');
    for (const loader of ['forge', 'neoforge']) {
      for (const { minecraft, loader: version } of world.options[loader]) serveInstaller(world, loader, minecraft, version);
    }
    worlds.set(key, world);
  }
  return worlds.get(key);
}

/** Options of the launch world for a fake server: `options.launch`, or TARNEL_FAKE_LAUNCH as JSON (for cli.mjs). */
export function worldOptions(serverOptions) {
  return serverOptions?.launch ?? JSON.parse(process.env.TARNEL_FAKE_LAUNCH ?? '{}');
}

/** A fake-services module answering every file of `hosts` from the world of the server's options. */
export function worldModule(hosts) {
  return {
    hosts,
    install(fake, options) {
      routeFiles(fake, launchWorld(worldOptions(options)), hosts);
    },
  };
}

/** Routes answering every file of `hosts` from the world; misses get 404 and are kept in world.misses. */
export function routeFiles(fake, world, hosts) {
  world.misses ??= [];
  for (const host of hosts) {
    fake.route({ host }, (request) => {
      const file = world.get(`https://${host}${request.path}`);
      if (!file) {
        world.misses.push(`${request.method} https://${host}${request.path}`);
        return { status: 404, json: { error: 'no such file in the fake launch world', path: request.path } };
      }
      return { headers: { 'content-type': file.type }, body: file.body };
    });
  }
  fake.launch = world;
}
