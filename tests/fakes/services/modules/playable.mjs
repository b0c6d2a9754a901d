// A directory of servers whose loadouts the fake launch world can install and start: a vanilla, a
// Fabric and a Forge server of Minecraft 1.20.1 on their own hosts, and the members-only server
// with a Fabric loadout. Their mods come from a small made-up Modrinth catalogue with real jars.
// Load it after `home` and `modrinth` (its routes win over theirs) and with the launch world's
// modules: `node cli.mjs microsoft xbox minecraftservices home modrinth mojang fabric forge adoptium playable`.
import { createHash } from 'node:crypto';
import { DIRECTORY, HOME_HOST, LOADOUT_ID, MEMBERS_ORIGIN, installMembers } from './home.mjs';
import { CDN_HOST, catalogue, jarBytes, serveCatalogue } from './modrinth.mjs';

const MC_VERSION = '1.20.1';

const MODS = [
  { id: 'fake-sodium', title: 'Fake Sodium', loader: 'fabric', versionId: 'fake-sodium-1' },
  { id: 'fake-lithium', title: 'Fake Lithium', loader: 'fabric', versionId: 'fake-lithium-1' },
  { id: 'fake-jei', title: 'Fake JEI', loader: 'forge', versionId: 'fake-jei-1' },
];

function modEntry(mod) {
  const bytes = jarBytes(mod.id, mod.versionId);
  const fileName = `${mod.id}-${mod.versionId}.jar`;
  return {
    provider: 'modrinth',
    projectId: mod.id,
    slug: mod.id,
    title: mod.title,
    iconUrl: null,
    versionId: mod.versionId,
    versionNumber: mod.versionId,
    fileName,
    downloadUrl: `https://${CDN_HOST}/data/${mod.id}/versions/${mod.versionId}/${encodeURIComponent(fileName)}`,
    sha1: createHash('sha1').update(bytes).digest('hex'),
    sha512: createHash('sha512').update(bytes).digest('hex'),
    fileSizeBytes: bytes.length,
    required: true,
    reason: '',
  };
}

function manifestOf(name, loader, loaderVersion, serverAddress) {
  return {
    name,
    summary: `${name} (fake)`,
    mcVersion: MC_VERSION,
    loader,
    loaderVersion,
    mods: MODS.filter((mod) => mod.loader === loader).map(modEntry),
    hash: `${loader}-hash-1`,
    serverAddress,
  };
}

function serverOf(id, name, publicUrl, joinPolicy, place) {
  return {
    id,
    name,
    vibe: `${name} vibe`,
    publicUrl,
    mcAddress: `${id}.play.tarnel-fake.net`,
    mcVersion: MC_VERSION,
    online: 5,
    cap: 20,
    isOnline: true,
    color: '#5bd98c',
    joinPolicy,
    serverLocation: place,
    communityLocation: place,
    lat: place.lat,
    lon: place.lon,
    lastIngestNode: 'fra',
  };
}

/** The public servers: id, name, host, loader and loader version, where they stand. */
export const PUBLIC_SERVERS = [
  { id: 'vanilla', name: 'Vanilla Meadow', host: 'vanilla.tarnel-fake.net', loader: 'vanilla', loaderVersion: '',
    place: { region: 'na', locality: 'Toronto', countryCode: 'CA', lat: 43.65, lon: -79.38 } },
  { id: 'fabric', name: 'Fabric Falls', host: 'fabric.tarnel-fake.net', loader: 'fabric', loaderVersion: '0.14.9',
    place: { region: 'eu', locality: 'Paris', countryCode: 'FR', lat: 48.86, lon: 2.35 } },
  { id: 'forge', name: 'Forge Fields', host: 'forge.tarnel-fake.net', loader: 'forge', loaderVersion: '47.1.0',
    place: { region: 'asia', locality: 'Tokyo', countryCode: 'JP', lat: 35.68, lon: 139.69 } },
];

/** The loadout every server serves, by loadout id. */
export const LOADOUT_OF = { vanilla: 'vanilla-pack', fabric: 'fabric-pack', forge: 'forge-pack' };

export const MEMBERS_MANIFEST = manifestOf('Members pack', 'fabric', '0.14.9', 'play.quorl-fake.net:25565');

/** The manifest a public server serves. */
export function publicManifest(server) {
  return manifestOf(server.name, server.loader, server.loaderVersion, `${server.id}.play.tarnel-fake.net:25565`);
}

export const PLAYABLE_DIRECTORY = {
  tarnels: [
    ...PUBLIC_SERVERS.map((s) => serverOf(s.id, s.name, `https://${s.host}`, 'open', s.place)),
    { ...DIRECTORY.tarnels[0], mcVersion: MC_VERSION, publicUrl: MEMBERS_ORIGIN },
  ],
  nodes: DIRECTORY.nodes,
};

export default {
  hosts: PUBLIC_SERVERS.map((s) => s.host),
  install(fake) {
    serveCatalogue(
      fake,
      catalogue(MODS.map((mod) => ({ id: mod.id, title: mod.title, versions: [{ id: mod.versionId, loaders: [mod.loader], gameVersions: [MC_VERSION] }] }))),
    );
    fake.route({ method: 'GET', host: HOME_HOST, path: '/api/directory' }, () => ({ json: PLAYABLE_DIRECTORY }));
    for (const server of PUBLIC_SERVERS) {
      const loadoutId = LOADOUT_OF[server.id];
      const manifest = publicManifest(server);
      fake.route({ method: 'GET', host: server.host, path: '/api/play' }, () => ({
        json: { loadoutId, name: server.name, summary: manifest.summary, loader: server.loader, mcVersion: MC_VERSION, launchable: true, shared: false },
      }));
      fake.route({ method: 'GET', host: server.host, path: `/i/${loadoutId}/manifest.json` }, () => ({ json: manifest }));
    }
    installMembers(fake, MEMBERS_MANIFEST);
  },
};

export { LOADOUT_ID as MEMBERS_LOADOUT_ID };
