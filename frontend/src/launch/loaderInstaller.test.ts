// Forge and NeoForge: the installer request read from the repository, and the merge of the
// installed profile (the real Forge 1.20.1-47.1.0 one) into a real 1.20.1 plan.
import { describe, expect, it } from 'vitest';
import { fakeFetcher, loadFixture, manifestOf, planTools, VERSION_URLS, versionManifest } from '../test/launchFakes';
import { mergeInstalledProfile, planLoaderInstaller } from './loaderInstaller';
import { buildLaunchPlan, createVersionResolver, type LaunchPlan } from './plan';

const LINUX = { os: 'linux', arch: 'x64' };
const DIGEST = '0123456789abcdef0123456789abcdef01234567';
const FORGE_URL =
  'https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.1.0/forge-1.20.1-47.1.0-installer.jar';

describe('planLoaderInstaller', () => {
  it.each([
    ['forge', '1.20.1', '1.20.1-47.2.0', '1.20.1-forge-47.2.0', 'https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar'],
    ['forge', '1.20.1', ' 1.20.1-forge-47.2.0 ', '1.20.1-forge-47.2.0', 'https://maven.minecraftforge.net/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar'],
    ['neoforge', '1.20.4', 'neoforge-20.4.80', 'neoforge-20.4.80', 'https://maven.neoforged.net/releases/net/neoforged/neoforge/20.4.80/neoforge-20.4.80-installer.jar'],
  ])('%s %s %j plans %s', async (loader, minecraftVersion, loaderVersion, versionId, url) => {
    const fetcher = fakeFetcher({}, { [`${url}.sha1`]: `${DIGEST.toUpperCase()}  ${url.split('/').pop()}\n` }, { [url]: 1234 });
    const request = await planLoaderInstaller({ fetcher, loader, minecraftVersion, loaderVersion });
    const fileName = url.split('/').pop();
    expect(request).toEqual({
      loader,
      minecraftVersion,
      loaderVersion,
      versionId,
      artifact: { kind: 'installer', path: `installers/${loader}/${fileName}`, url, sizeBytes: 1234, sha1: DIGEST },
      profilePath: `versions/${versionId}/${versionId}.json`,
    });
    expect(fetcher.requests).toEqual([`${url}.sha1`, `HEAD ${url}`]);
  });

  it('refuses a digest that is not 40 hex digits, passes a failed digest read on, and sizes an unknown or failed length 0', async () => {
    const plan = (texts: Record<string, string>) =>
      planLoaderInstaller({ fetcher: fakeFetcher({}, texts), loader: 'forge', minecraftVersion: '1.20.1', loaderVersion: '47.1.0' });
    await expect(plan({ [`${FORGE_URL}.sha1`]: DIGEST.slice(1) })).rejects.toThrow(
      'Installer Maven sha1 was not a valid SHA-1 digest.',
    );
    await expect(plan({})).rejects.toThrow(`GET ${FORGE_URL}.sha1 responded 404`);
    expect((await plan({ [`${FORGE_URL}.sha1`]: DIGEST })).artifact.sizeBytes).toBe(0);
    const offline = { ...fakeFetcher({}, { [`${FORGE_URL}.sha1`]: DIGEST }), getContentLength: () => Promise.reject(new Error('reset')) };
    const request = await planLoaderInstaller({ fetcher: offline, loader: 'forge', minecraftVersion: '1.20.1', loaderVersion: '47.1.0' });
    expect(request.artifact.sizeBytes).toBe(0);
  });
});

async function forgePlan(): Promise<LaunchPlan> {
  const v1201 = loadFixture('mojang-version-1.20.1.json') as { assetIndex: { url: string } };
  const fetcher = fakeFetcher(
    { ...versionManifest(), [VERSION_URLS['1.20.1']]: v1201, [v1201.assetIndex.url]: { objects: {} } },
    { [`${FORGE_URL}.sha1`]: DIGEST },
    { [FORGE_URL]: 999 },
  );
  const version = await createVersionResolver(fetcher, LINUX).resolve({
    minecraftVersion: '1.20.1',
    loader: 'forge',
    loaderVersion: '47.1.0',
  });
  return buildLaunchPlan({ manifest: manifestOf({ loader: 'forge', loaderVersion: '47.1.0' }), version }, planTools());
}

describe('the Forge plan and its installed profile', () => {
  it('plans the vanilla files, then the index, then the installer, with the vanilla class path and arguments', async () => {
    const plan = await forgePlan();
    expect(plan.artifacts.slice(-2).map((artifact) => artifact.path)).toEqual([
      'assets/indexes/5.json',
      'installers/forge/forge-1.20.1-47.1.0-installer.jar',
    ]);
    expect(plan.artifacts.at(-1)).toEqual(plan.loaderInstaller?.artifact);
    expect(plan.mainClass).toBe('net.minecraft.client.main.Main');
    expect(plan.classpath.at(-1)).toBe('client.jar');
  });

  it('merges the profile: its libraries first, its main class, its arguments after the vanilla ones', async () => {
    const plan = await forgePlan();
    const profile = loadFixture('forge-1.20.1-47.1.0-version.json') as {
      libraries: { downloads: { artifact: { path: string } } }[];
      arguments: { game: string[] };
    };
    const merged = mergeInstalledProfile(plan, profile, LINUX);
    const forgeLibraries = profile.libraries.map((library) => `libraries/${library.downloads.artifact.path}`);
    expect(merged.versionName).toBe('1.20.1-forge-47.1.0');
    expect(merged.minecraft.version).toBe('1.20.1');
    expect(merged.mainClass).toBe('cpw.mods.bootstraplauncher.BootstrapLauncher');
    expect(merged.classpath).toEqual([...forgeLibraries, ...plan.classpath]);
    expect(merged.jvmArgs.slice(0, plan.jvmArgs.length)).toEqual(plan.jvmArgs);
    expect(merged.jvmArgs).toContain(
      '-DignoreList=bootstraplauncher,securejarhandler,asm-commons,asm-util,asm-analysis,asm-tree,asm,JarJarFileSystems,client-extra,fmlcore,javafmllanguage,lowcodelanguage,mclanguage,forge-,${version_name}.jar,client.jar',
    );
    expect(merged.gameArgs).toEqual([...plan.gameArgs, ...profile.arguments.game]);
    expect(merged.artifacts).toBe(plan.artifacts);
  });

  it('lists a library once, in the loader’s place, and skips nameless and disallowed ones', async () => {
    const plan = { ...(await forgePlan()), classpath: ['libraries/v/v.jar', 'libraries/a/b/1/b-1.jar', 'client.jar'] };
    const merged = mergeInstalledProfile(
      plan,
      {
        id: '1.20.1-forge-47.1.0',
        mainClass: 'M',
        libraries: [
          { name: 'x:only-windows:1', rules: [{ action: 'allow', os: { name: 'windows' } }] },
          { name: '' },
          { url: 'https://x' },
          { name: 'a:b:1' },
          { name: 'c:d:2' },
        ],
      },
      LINUX,
    );
    expect(merged.classpath).toEqual(['libraries/a/b/1/b-1.jar', 'libraries/c/d/2/d-2.jar', 'libraries/v/v.jar', 'client.jar']);
    expect(merged.jvmArgs).toEqual(plan.jvmArgs);
    expect(merged.gameArgs).toEqual(plan.gameArgs);
  });

  it('takes the game command line of an older-form profile in place of the version’s', async () => {
    const plan = { ...(await forgePlan()), gameArgs: ['--username', '${auth_player_name}'] };
    const merged = mergeInstalledProfile(
      plan,
      { id: '1.20.1-forge-47.1.0', mainClass: 'net.minecraft.launchwrapper.Launch', minecraftArguments: '--username ${auth_player_name}  --tweakClass cpw.mods.fml.common.launcher.FMLTweaker' },
      LINUX,
    );
    expect(merged.gameArgs).toEqual(['--username', '${auth_player_name}', '--tweakClass', 'cpw.mods.fml.common.launcher.FMLTweaker']);
  });

  it('refuses a profile of another id or another Minecraft version; passes other plans unchanged', async () => {
    const plan = await forgePlan();
    expect(() => mergeInstalledProfile(plan, { id: '1.20.1-forge-47.2.0' }, LINUX)).toThrow(
      'Installed loader profile mismatch: expected 1.20.1-forge-47.1.0, got 1.20.1-forge-47.2.0.',
    );
    expect(() => mergeInstalledProfile(plan, { id: '1.20.1-forge-47.1.0', inheritsFrom: 5 }, LINUX)).toThrow(
      'Installed loader inherits 5, expected 1.20.1.',
    );
    const { loaderInstaller: _, ...vanilla } = plan;
    expect(mergeInstalledProfile(vanilla, { id: 'x' }, LINUX)).toBe(vanilla);
  });
});
