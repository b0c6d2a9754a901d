import { describe, expect, it } from 'vitest';
import { isAcceptedDownloadHost, validateLoadoutManifest } from './packRules';
import { formatServerAddress, parseServerAddress } from './serverAddress';

const MOD = {
  slug: 'sodium',
  versionId: 'v1',
  fileName: 'sodium.jar',
  downloadUrl: 'https://cdn.modrinth.com/data/x/sodium.jar',
  sha1: 'a'.repeat(40),
  fileSizeBytes: 10,
};
const FABRIC = { mcVersion: '1.21.1', loader: 'fabric', loaderVersion: '0.16.5', mods: [MOD] };
const UNTRUSTED = 'Untrusted or invalid loadout manifest: ';

function refusal(document: unknown): string {
  try {
    validateLoadoutManifest(document);
  } catch (error) {
    return (error as Error).message;
  }
  return 'accepted';
}

describe('validateLoadoutManifest', () => {
  it.each([
    ['not an object', null, 'Loadout manifest is not an object.'],
    ['an array', [], 'Loadout manifest is missing version fields.'],
    ['no loader version', { ...FABRIC, loaderVersion: undefined }, 'Loadout manifest is missing version fields.'],
    ['an unknown loader', { ...FABRIC, loader: 'rift' }, 'Loadout manifest has an unsupported loader: rift.'],
    ['no loader', { ...FABRIC, loader: undefined }, 'Loadout manifest has an unsupported loader: undefined.'],
    ['no mods list', { ...FABRIC, mods: {} }, 'Loadout manifest has no mods list.'],
    ['a mod without versionId', { ...FABRIC, mcVersion: 'latest', mods: [{ ...MOD, versionId: '' }] },
      'Loadout manifest has malformed mod entries.'],
    ['a mod on an unlisted host', { ...FABRIC, mods: [{ ...MOD, downloadUrl: 'https://mods.example.com/sodium.jar' }] },
      `${UNTRUSTED}"sodium" download URL is not a host launchers accept.`],
    ['a size of 0', { ...FABRIC, mods: [{ ...MOD, fileSizeBytes: 0 }] }, `${UNTRUSTED}"sodium" is missing resolved file metadata.`],
    ['a missing sha1', { ...FABRIC, mods: [{ ...MOD, sha1: '' }] }, `${UNTRUSTED}"sodium" is missing resolved file metadata.`],
    ['mods without a loader version', { ...FABRIC, loaderVersion: ' ' }, `${UNTRUSTED}Loader version is required.`],
    ['a snapshot', { ...FABRIC, mcVersion: '24w10a' }, `${UNTRUSTED}Minecraft version must be an explicit release.`],
    ['a pre-release', { ...FABRIC, mcVersion: '1.21-pre1' }, `${UNTRUSTED}Minecraft version must be an explicit release.`],
    ['an empty version', { ...FABRIC, mcVersion: ' ' }, `${UNTRUSTED}Minecraft version is required.`],
    ['a vanilla loader version', { mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '1', mods: [] },
      `${UNTRUSTED}A vanilla manifest cannot pin a loader version.`],
    ['vanilla with mods', { mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '', mods: [MOD] },
      `${UNTRUSTED}A vanilla manifest cannot carry mods.`],
    // The second slug is still judged for its metadata and host.
    ['slugs differing in case', { ...FABRIC, mods: [MOD, { ...MOD, slug: 'Sodium', downloadUrl: 'https://evil.example/x.jar' }] },
      `${UNTRUSTED}"Sodium" is listed more than once.; "Sodium" download URL is not a host launchers accept.`],
  ])('refuses %s', (_case, document, message) => {
    expect(refusal(document)).toBe(message);
  });

  it.each([
    ['a vanilla pack with a blank loader version', { mcVersion: '1.20.1', loader: 'vanilla', loaderVersion: '  ', mods: [] }],
    ['a modded pack with no mods and no loader version', { ...FABRIC, loaderVersion: '', mods: [] }],
    ['a mod on a subdomain of an accepted host', { ...FABRIC, mods: [{ ...MOD, downloadUrl: 'https://edge.forgecdn.net/f/1/x.jar' }] }],
  ])('accepts %s', (_case, document) => {
    expect(refusal(document)).toBe('accepted');
  });

  it('builds the record with its defaults and the printed server address', () => {
    const manifest = validateLoadoutManifest({ ...FABRIC, name: '  ', hash: 5, serverAddress: '  Play.Example.net:25565 ', extra: 1 });
    expect(manifest).toMatchObject({ name: 'Client pack', summary: null, hash: '', serverAddress: 'Play.Example.net', loader: 'fabric' });
    expect(manifest.mods[0]).toMatchObject({ slug: 'sodium', title: 'sodium', provider: 'modrinth' });
    const named = validateLoadoutManifest({ ...FABRIC, name: ' Pack ', summary: 'S', hash: 'h', serverAddress: 'a:b:c' });
    expect(named).toMatchObject({ name: ' Pack ', summary: 'S', hash: 'h' });
    expect(named).not.toHaveProperty('serverAddress');
  });
});

describe('server addresses', () => {
  it.each([
    ['  mc.example.org  ', { host: 'mc.example.org', port: 25565 }, 'mc.example.org'],
    ['Mc.Example.org:00080', { host: 'Mc.Example.org', port: 80 }, 'Mc.Example.org:80'],
    ['a:65535', { host: 'a', port: 65535 }, 'a:65535'],
    ['10.0.0.1:25565', { host: '10.0.0.1', port: 25565 }, '10.0.0.1'],
  ])('%j parses and prints', (text, address, printed) => {
    expect(parseServerAddress(text)).toEqual(address);
    expect(formatServerAddress(address)).toBe(printed);
  });

  it.each([
    ['port 0', 'a.b:0'],
    ['port 65536', 'a.b:65536'],
    ['an empty port', 'a.b:'],
    ['six digits', 'a.b:000080'],
    ['two colons', 'a:1:2'],
    ['IPv6 in brackets', '[::1]:25565'],
    ['a leading hyphen', '-a.b'],
    ['an empty host', ':25565'],
    ['254 characters', 'a'.repeat(254)],
    ['a number', 25565],
  ])('refuses %s', (_case, value) => {
    expect(parseServerAddress(value)).toBeNull();
  });

  it('takes a host of 253 characters', () => {
    expect(parseServerAddress('a'.repeat(253))?.host).toHaveLength(253);
  });
});

describe('isAcceptedDownloadHost', () => {
  it.each([
    ['https://cdn.modrinth.com/data/x.jar', true],
    ['https://CDN.Modrinth.com/x.jar', true],
    ['https://mediafilez.forgecdn.net/files/1/x.jar', true],
    ['https://github.com/o/r/releases/download/v1/x.jar', true],
    ['https://raw.githubusercontent.com/o/r/x.jar', true],
    ['https://gitlab.com/o/r/x.jar', true],
    ['https://evilgithub.com/x.jar', false],
    ['https://github.com.evil.example/x.jar', false],
    ['https://github.com@evil.example/x.jar', false],
    ['not a url', false],
  ])('%s: %s', (address, accepted) => {
    expect(isAcceptedDownloadHost(address)).toBe(accepted);
  });
});
