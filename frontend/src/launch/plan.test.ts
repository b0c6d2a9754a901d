// Plans of real version files, asset indexes and loader profiles (tests/fixtures) for Linux x64.
import { describe, expect, it } from 'vitest';
import { loadFixture, fakeFetcher, manifestOf, planTools, VERSION_URLS, versionManifest } from '../test/launchFakes';
import { buildLaunchPlan, createVersionResolver, defaultJavaMajor, diffInstall, type Artifact } from './plan';

const LINUX = { os: 'linux', arch: 'x64' };
const line = (artifact: Artifact) => `${artifact.kind} ${artifact.path}`;

const LIBRARIES_1_20_1 = [
    'library libraries/com/github/oshi/oshi-core/6.2.2/oshi-core-6.2.2.jar',
    'library libraries/com/google/code/gson/gson/2.10/gson-2.10.jar',
    'library libraries/com/google/guava/failureaccess/1.0.1/failureaccess-1.0.1.jar',
    'library libraries/com/google/guava/guava/31.1-jre/guava-31.1-jre.jar',
    'library libraries/com/ibm/icu/icu4j/71.1/icu4j-71.1.jar',
    'library libraries/com/mojang/authlib/4.0.43/authlib-4.0.43.jar',
    'library libraries/com/mojang/blocklist/1.0.10/blocklist-1.0.10.jar',
    'library libraries/com/mojang/brigadier/1.1.8/brigadier-1.1.8.jar',
    'library libraries/com/mojang/datafixerupper/6.0.8/datafixerupper-6.0.8.jar',
    'library libraries/com/mojang/logging/1.1.1/logging-1.1.1.jar',
    'library libraries/com/mojang/patchy/2.2.10/patchy-2.2.10.jar',
    'library libraries/com/mojang/text2speech/1.17.9/text2speech-1.17.9.jar',
    'library libraries/commons-codec/commons-codec/1.15/commons-codec-1.15.jar',
    'library libraries/commons-io/commons-io/2.11.0/commons-io-2.11.0.jar',
    'library libraries/commons-logging/commons-logging/1.2/commons-logging-1.2.jar',
    'library libraries/io/netty/netty-buffer/4.1.82.Final/netty-buffer-4.1.82.Final.jar',
    'library libraries/io/netty/netty-codec/4.1.82.Final/netty-codec-4.1.82.Final.jar',
    'library libraries/io/netty/netty-common/4.1.82.Final/netty-common-4.1.82.Final.jar',
    'library libraries/io/netty/netty-handler/4.1.82.Final/netty-handler-4.1.82.Final.jar',
    'library libraries/io/netty/netty-resolver/4.1.82.Final/netty-resolver-4.1.82.Final.jar',
    'library libraries/io/netty/netty-transport-classes-epoll/4.1.82.Final/netty-transport-classes-epoll-4.1.82.Final.jar',
    'library libraries/io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-aarch_64.jar',
    'library libraries/io/netty/netty-transport-native-epoll/4.1.82.Final/netty-transport-native-epoll-4.1.82.Final-linux-x86_64.jar',
    'library libraries/io/netty/netty-transport-native-unix-common/4.1.82.Final/netty-transport-native-unix-common-4.1.82.Final.jar',
    'library libraries/io/netty/netty-transport/4.1.82.Final/netty-transport-4.1.82.Final.jar',
    'library libraries/it/unimi/dsi/fastutil/8.5.9/fastutil-8.5.9.jar',
    'library libraries/net/java/dev/jna/jna-platform/5.12.1/jna-platform-5.12.1.jar',
    'library libraries/net/java/dev/jna/jna/5.12.1/jna-5.12.1.jar',
    'library libraries/net/sf/jopt-simple/jopt-simple/5.0.4/jopt-simple-5.0.4.jar',
    'library libraries/org/apache/commons/commons-compress/1.21/commons-compress-1.21.jar',
    'library libraries/org/apache/commons/commons-lang3/3.12.0/commons-lang3-3.12.0.jar',
    'library libraries/org/apache/httpcomponents/httpclient/4.5.13/httpclient-4.5.13.jar',
    'library libraries/org/apache/httpcomponents/httpcore/4.4.15/httpcore-4.4.15.jar',
    'library libraries/org/apache/logging/log4j/log4j-api/2.19.0/log4j-api-2.19.0.jar',
    'library libraries/org/apache/logging/log4j/log4j-core/2.19.0/log4j-core-2.19.0.jar',
    'library libraries/org/apache/logging/log4j/log4j-slf4j2-impl/2.19.0/log4j-slf4j2-impl-2.19.0.jar',
    'library libraries/org/joml/joml/1.10.5/joml-1.10.5.jar',
    'library libraries/org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-glfw/3.3.1/lwjgl-glfw-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-jemalloc/3.3.1/lwjgl-jemalloc-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-openal/3.3.1/lwjgl-openal-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-opengl/3.3.1/lwjgl-opengl-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-stb/3.3.1/lwjgl-stb-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl-tinyfd/3.3.1/lwjgl-tinyfd-3.3.1-natives-linux.jar',
    'library libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1.jar',
    'natives libraries/org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.jar',
    'library libraries/org/slf4j/slf4j-api/2.0.1/slf4j-api-2.0.1.jar',
];

const LIBRARIES_1_7_10 = [
    'library libraries/com/mojang/netty/1.7.7/netty-1.7.7.jar',
    'library libraries/com/mojang/realms/1.3.5/realms-1.3.5.jar',
    'library libraries/org/apache/commons/commons-compress/1.8.1/commons-compress-1.8.1.jar',
    'library libraries/org/apache/httpcomponents/httpclient/4.3.3/httpclient-4.3.3.jar',
    'library libraries/commons-logging/commons-logging/1.1.3/commons-logging-1.1.3.jar',
    'library libraries/org/apache/httpcomponents/httpcore/4.3.2/httpcore-4.3.2.jar',
    'library libraries/java3d/vecmath/1.3.1/vecmath-1.3.1.jar',
    'library libraries/net/sf/trove4j/trove4j/3.0.3/trove4j-3.0.3.jar',
    'library libraries/com/ibm/icu/icu4j-core-mojang/51.2/icu4j-core-mojang-51.2.jar',
    'library libraries/net/sf/jopt-simple/jopt-simple/4.5/jopt-simple-4.5.jar',
    'library libraries/com/paulscode/codecjorbis/20101023/codecjorbis-20101023.jar',
    'library libraries/com/paulscode/codecwav/20101023/codecwav-20101023.jar',
    'library libraries/com/paulscode/libraryjavasound/20101123/libraryjavasound-20101123.jar',
    'library libraries/com/paulscode/librarylwjglopenal/20100824/librarylwjglopenal-20100824.jar',
    'library libraries/com/paulscode/soundsystem/20120107/soundsystem-20120107.jar',
    'library libraries/io/netty/netty-all/4.0.10.Final/netty-all-4.0.10.Final.jar',
    'library libraries/com/google/guava/guava/15.0/guava-15.0.jar',
    'library libraries/org/apache/commons/commons-lang3/3.1/commons-lang3-3.1.jar',
    'library libraries/commons-io/commons-io/2.4/commons-io-2.4.jar',
    'library libraries/commons-codec/commons-codec/1.9/commons-codec-1.9.jar',
    'library libraries/net/java/jinput/jinput/2.0.5/jinput-2.0.5.jar',
    'library libraries/net/java/jutils/jutils/1.0.0/jutils-1.0.0.jar',
    'library libraries/com/google/code/gson/gson/2.2.4/gson-2.2.4.jar',
    'library libraries/com/mojang/authlib/1.5.21/authlib-1.5.21.jar',
    'library libraries/org/apache/logging/log4j/log4j-api/2.0-beta9/log4j-api-2.0-beta9.jar',
    'library libraries/org/apache/logging/log4j/log4j-core/2.0-beta9/log4j-core-2.0-beta9.jar',
    'library libraries/org/lwjgl/lwjgl/lwjgl/2.9.1/lwjgl-2.9.1.jar',
    'library libraries/org/lwjgl/lwjgl/lwjgl_util/2.9.1/lwjgl_util-2.9.1.jar',
    'natives libraries/org/lwjgl/lwjgl/lwjgl-platform/2.9.1/lwjgl-platform-2.9.1-natives-linux.jar',
    'natives libraries/net/java/jinput/jinput-platform/2.0.5/jinput-platform-2.0.5-natives-linux.jar',
    'library libraries/tv/twitch/twitch/5.16/twitch-5.16.jar',
];

const SMALL_INDEX = {
  objects: {
    'icons/icon_16x16.png': { hash: 'bdf48ef6b5d0d23bbb02e17d04865216179f510a', size: 3665 },
    'minecraft/sounds/a.ogg': { hash: '0a4ac2f8e0e8be7b3ef3c3bf9b3d8b7bd7f4d7c8', size: 11 },
    'icons/copy_of_icon.png': { hash: 'bdf48ef6b5d0d23bbb02e17d04865216179f510a', size: 3665 },
  },
};

function documents(extra: Record<string, unknown> = {}) {
  const v1201 = loadFixture('mojang-version-1.20.1.json') as { assetIndex: { url: string } };
  const v1710 = loadFixture('mojang-version-1.7.10.json') as { assetIndex: { url: string } };
  return {
    ...versionManifest(),
    [VERSION_URLS['1.20.1']]: v1201,
    [VERSION_URLS['1.7.10']]: v1710,
    [v1201.assetIndex.url]: SMALL_INDEX,
    // The older asset index stands in for the 1.7.10 one: same shape, real duplicate hashes.
    [v1710.assetIndex.url]: loadFixture('mojang-assets-index-pre-1.6.json'),
    ...extra,
  };
}

describe('launch plans of real version files for Linux x64', () => {
  it('1.20.1: client, the libraries and natives its rules allow, then the index and de-duplicated objects', async () => {
    const fetcher = fakeFetcher(documents());
    const version = await createVersionResolver(fetcher, LINUX).resolve({
      minecraftVersion: '1.20.1',
      loader: 'vanilla',
      loaderVersion: '',
    });
    expect(version.artifacts.map(line)).toEqual([
      'client client.jar',
      ...LIBRARIES_1_20_1,
      'asset assets/indexes/5.json',
      'asset assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a',
      'asset assets/objects/0a/0a4ac2f8e0e8be7b3ef3c3bf9b3d8b7bd7f4d7c8',
    ]);
    expect(version.classpath).toEqual([...LIBRARIES_1_20_1.map((entry) => entry.split(' ')[1]), 'client.jar']);
    expect(version.artifacts[0]).toEqual({
      kind: 'client',
      path: 'client.jar',
      url: 'https://piston-data.mojang.com/v1/objects/0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838/client.jar',
      sizeBytes: 23028853,
      sha1: '0c3ec587af28e5a785c0b4a7b8a30f9a8f78f838',
    });
    expect(version.artifacts.at(-1)).toEqual({
      kind: 'asset',
      path: 'assets/objects/0a/0a4ac2f8e0e8be7b3ef3c3bf9b3d8b7bd7f4d7c8',
      url: 'https://resources.download.minecraft.net/0a/0a4ac2f8e0e8be7b3ef3c3bf9b3d8b7bd7f4d7c8',
      sizeBytes: 11,
      sha1: '0a4ac2f8e0e8be7b3ef3c3bf9b3d8b7bd7f4d7c8',
    });
    expect(version).toMatchObject({ mainClass: 'net.minecraft.client.main.Main', assetIndexId: '5', javaMajor: 17 });
    // No macOS, Windows or x86 switch, no feature-guarded game argument.
    expect(version.jvmArgs).toEqual([
      '-Djava.library.path=${natives_directory}',
      '-Djna.tmpdir=${natives_directory}',
      '-Dorg.lwjgl.system.SharedLibraryExtractPath=${natives_directory}',
      '-Dio.netty.native.workdir=${natives_directory}',
      '-Dminecraft.launcher.brand=${launcher_name}',
      '-Dminecraft.launcher.version=${launcher_version}',
      '-cp',
      '${classpath}',
    ]);
    expect(version.gameArgs.slice(-4)).toEqual(['--userType', '${user_type}', '--versionType', '${version_type}']);
    expect(version.gameArgs).not.toContain('--demo');
    expect(fetcher.requests).toHaveLength(3);
  });

  it('1.7.10: old-style natives for linux, its minecraftArguments and a class path of the older form', async () => {
    const version = await createVersionResolver(fakeFetcher(documents()), LINUX).resolve({
      minecraftVersion: '1.7.10',
      loader: 'vanilla',
      loaderVersion: '',
    });
    const objects = (loadFixture('mojang-assets-index-pre-1.6.json') as { objects: Record<string, { hash: string }> })
      .objects;
    const hashes = new Set(Object.values(objects).map((object) => object.hash));
    expect(hashes.size).toBeLessThan(Object.keys(objects).length);

    const files = version.artifacts.filter((artifact) => !artifact.path.startsWith('assets/objects/'));
    expect(files.map(line)).toEqual(['client client.jar', ...LIBRARIES_1_7_10, 'asset assets/indexes/1.7.10.json']);
    expect(version.artifacts.length - files.length).toBe(hashes.size);
    expect(version.classpath).toEqual([
      ...LIBRARIES_1_7_10.filter((entry) => entry.startsWith('library ')).map((entry) => entry.split(' ')[1]),
      'client.jar',
    ]);
    expect(version.javaMajor).toBe(8);
    expect(version.jvmArgs).toEqual(['-Djava.library.path=${natives_directory}', '-cp', '${classpath}']);
    expect(version.gameArgs).toEqual([
      '--username', '${auth_player_name}', '--version', '${version_name}', '--gameDir', '${game_directory}',
      '--assetsDir', '${assets_root}', '--assetIndex', '${assets_index_name}', '--uuid', '${auth_uuid}',
      '--accessToken', '${auth_access_token}', '--userProperties', '${user_properties}', '--userType', '${user_type}',
    ]);
  });

  it.each([
    [{ os: 'windows', arch: 'x64' }, ['natives-windows.jar', 'twitch-platform-5.16-natives-windows-64.jar', 'twitch-external-platform-4.5-natives-windows-64.jar']],
    [{ os: 'windows', arch: 'x86' }, ['natives-windows.jar', 'twitch-platform-5.16-natives-windows-32.jar', 'twitch-external-platform-4.5-natives-windows-32.jar']],
    [{ os: 'osx', arch: 'arm64' }, ['natives-osx.jar', 'twitch-platform-5.16-natives-osx.jar']],
  ])('1.7.10 natives for %o', async (target, endings) => {
    const version = await createVersionResolver(fakeFetcher(documents()), target).resolve({
      minecraftVersion: '1.7.10',
      loader: 'vanilla',
      loaderVersion: '',
    });
    const natives = version.artifacts.filter((artifact) => artifact.kind === 'natives').map((artifact) => artifact.path);
    expect(natives).toHaveLength(endings.length + 1);
    for (const ending of endings) expect(natives.some((path) => path.endsWith(ending))).toBe(true);
  });

  it('Fabric: the profile’s libraries from its Maven after the version file’s, its main class and arguments', async () => {
    const profileUrl = 'https://meta.fabricmc.net/v2/versions/loader/1.20.1/0.14.9/profile/json';
    const fetcher = fakeFetcher(documents({ [profileUrl]: loadFixture('fabric-loader-0.14.9-1.19.2-profile.json') }));
    const version = await createVersionResolver(fetcher, LINUX).resolve({
      minecraftVersion: '1.20.1',
      loader: 'fabric',
      loaderVersion: '0.14.9',
    });
    const loaderPaths = [
      'net/fabricmc/tiny-mappings-parser/0.3.0+build.17/tiny-mappings-parser-0.3.0+build.17.jar',
      'net/fabricmc/sponge-mixin/0.11.4+mixin.0.8.5/sponge-mixin-0.11.4+mixin.0.8.5.jar',
      'net/fabricmc/tiny-remapper/0.8.2/tiny-remapper-0.8.2.jar',
      'net/fabricmc/access-widener/2.1.0/access-widener-2.1.0.jar',
      'org/ow2/asm/asm/9.3/asm-9.3.jar',
      'org/ow2/asm/asm-analysis/9.3/asm-analysis-9.3.jar',
      'org/ow2/asm/asm-commons/9.3/asm-commons-9.3.jar',
      'org/ow2/asm/asm-tree/9.3/asm-tree-9.3.jar',
      'org/ow2/asm/asm-util/9.3/asm-util-9.3.jar',
      'net/fabricmc/intermediary/1.19.2/intermediary-1.19.2.jar',
      'net/fabricmc/fabric-loader/0.14.9/fabric-loader-0.14.9.jar',
    ];
    const loaders = version.artifacts.filter((artifact) => artifact.kind === 'loader');
    expect(loaders).toEqual(
      loaderPaths.map((path) => ({ kind: 'loader', path: `libraries/${path}`, url: `https://maven.fabricmc.net/${path}`, sizeBytes: 0 })),
    );
    // Version file, then the loader's libraries, then the assets.
    const firstLoader = version.artifacts.indexOf(loaders[0]!);
    expect(version.artifacts.slice(0, firstLoader).map(line)).toEqual(['client client.jar', ...LIBRARIES_1_20_1]);
    expect(version.artifacts[firstLoader + loaders.length]!.path).toBe('assets/indexes/5.json');
    expect(version.classpath.slice(0, 11)).toEqual(loaderPaths.map((path) => `libraries/${path}`));
    expect(version.classpath.at(-1)).toBe('client.jar');
    expect(version.mainClass).toBe('net.fabricmc.loader.impl.launch.knot.KnotClient');
    expect(version.jvmArgs.at(-1)).toBe('-DFabricMcEmu= net.minecraft.client.main.Main ');
    expect(version.jvmArgs.at(-2)).toBe('${classpath}');
    expect(fetcher.requests).toContain(profileUrl);
  });

  it('Quilt reads its profile from its own meta service; a library base without a "/" gets one', async () => {
    const profileUrl = 'https://meta.quiltmc.org/v3/versions/loader/1.20.1/0.19.0%2Bbeta/profile/json';
    const profile = {
      mainClass: { client: 'org.quiltmc.loader.impl.launch.knot.KnotClient' },
      libraries: [{ name: 'org.quiltmc:quilt-loader:0.19.0', url: 'https://maven.quiltmc.org/repository/release', sha1: 'ab'.repeat(20), size: 12 }],
    };
    const version = await createVersionResolver(fakeFetcher(documents({ [profileUrl]: profile })), LINUX).resolve({
      minecraftVersion: '1.20.1',
      loader: 'quilt',
      loaderVersion: '0.19.0+beta',
    });
    expect(version.mainClass).toBe('org.quiltmc.loader.impl.launch.knot.KnotClient');
    expect(version.artifacts.find((artifact) => artifact.kind === 'loader')).toEqual({
      kind: 'loader',
      path: 'libraries/org/quiltmc/quilt-loader/0.19.0/quilt-loader-0.19.0.jar',
      url: 'https://maven.quiltmc.org/repository/release/org/quiltmc/quilt-loader/0.19.0/quilt-loader-0.19.0.jar',
      sizeBytes: 12,
      sha1: 'ab'.repeat(20),
    });
  });

  it('fails on an unknown version or loader', async () => {
    const resolver = createVersionResolver(fakeFetcher(documents()), LINUX);
    await expect(resolver.resolve({ minecraftVersion: '1.20', loader: 'vanilla', loaderVersion: '' })).rejects.toThrow(
      'Unknown Minecraft version: 1.20',
    );
    await expect(resolver.resolve({ minecraftVersion: '1.20.1', loader: 'rift', loaderVersion: '1' })).rejects.toThrow(
      'Loader "rift" is not supported by Tarnel Launcher.',
    );
  });
});

describe('buildLaunchPlan and diffInstall', () => {
  const mod = {
    provider: 'modrinth' as const,
    projectId: 'P7dR8mSH',
    slug: 'fabric-api',
    title: 'Fabric API',
    iconUrl: null,
    versionId: 'v1',
    versionNumber: '0.92.0',
    fileName: 'fabric-api.jar',
    downloadUrl: 'https://cdn.modrinth.com/data/P7dR8mSH/versions/v1/fabric-api.jar',
    sha1: 'cd'.repeat(20),
    sha512: 'ef'.repeat(64),
    fileSizeBytes: 30,
    required: true,
    reason: '',
  };
  const version = {
    artifacts: [
      { kind: 'client' as const, path: 'client.jar', url: 'https://x/c', sizeBytes: 10, sha1: 'a'.repeat(40) },
      { kind: 'library' as const, path: 'libraries/l.jar', url: 'https://x/l', sizeBytes: 20 },
    ],
    mainClass: 'Main',
    classpath: ['libraries/l.jar', 'client.jar'],
    assetIndexId: '5',
    javaMajor: 0,
    jvmArgs: [],
    gameArgs: [],
  };

  it('appends the mods, reads the server address and picks a default Java', () => {
    const manifest = manifestOf({ mcVersion: '1.20.4', loader: 'fabric', loaderVersion: '0.15.0', mods: [mod], serverAddress: 'play.example.net:25570' });
    const plan = buildLaunchPlan({ manifest, version }, planTools());
    expect(plan.artifacts.at(-1)).toEqual({
      kind: 'mod',
      path: 'mods/fabric-api.jar',
      url: mod.downloadUrl,
      sizeBytes: 30,
      sha1: mod.sha1,
      sha512: mod.sha512,
    });
    expect(plan).toMatchObject({
      minecraft: { version: '1.20.4' },
      versionName: '1.20.4',
      java: { major: 17 },
      server: { host: 'play.example.net', port: 25570 },
    });
    expect(buildLaunchPlan({ manifest: { ...manifest, serverAddress: undefined }, version }, planTools()).server).toBeUndefined();
  });

  it('refuses a manifest the pack rules reject', () => {
    const manifest = manifestOf({ mcVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15.0', mods: [mod] });
    const tools = { ...planTools(), validatePack: () => ({ ok: false, errors: ['A.', 'B.'] }) };
    expect(() => buildLaunchPlan({ manifest, version }, tools)).toThrow('Untrusted or invalid loadout manifest: A.; B.');
  });

  it.each([
    ['1.20.4', 17],
    ['1.20.5', 21],
    ['1.17.1', 16],
    ['1.16.5', 8],
    ['1.18', 17],
    ['1.21', 21],
    ['24w10a', 21],
  ])('defaultJavaMajor(%s) = %i', (minecraftVersion, major) => {
    expect(defaultJavaMajor(minecraftVersion)).toBe(major);
  });

  it('keeps files listed with the planned size, downloads the rest and removes stale mods only', () => {
    const manifest = manifestOf({ mcVersion: '1.20.1', loader: 'fabric', loaderVersion: '0.15.0', mods: [mod] });
    const plan = buildLaunchPlan({ manifest, version }, planTools());
    const diff = diffInstall(plan, [
      { path: 'options.txt', sizeBytes: 3 },
      { path: 'mods/old.jar', sizeBytes: 5 },
      { path: 'client.jar', sizeBytes: 10 },
      { path: 'libraries/l.jar', sizeBytes: 19 },
      { path: 'mods/fabric-api.jar', sizeBytes: 30 },
    ]);
    expect(diff.actions.map((action) => (action.kind === 'remove' ? `remove ${action.path}` : `${action.kind} ${action.artifact.path}`))).toEqual([
      'keep client.jar',
      'download libraries/l.jar',
      'keep mods/fabric-api.jar',
      'remove mods/old.jar',
    ]);
    expect(diff.downloadBytes).toBe(20);
    expect(diff.java).toEqual({ major: 17 });
  });
});
