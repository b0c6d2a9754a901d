// The home service at https://tarnel-mc.io (the Quorl directory and the sign-in broker) and one
// members-only server on its own host, with its link endpoints, play endpoint and a manifest that
// is served only to a session token it issued.
import { jsonOf } from '../requestJson.mjs';
import { ACCESS_TOKEN } from './microsoft.mjs';

export const HOME_HOST = 'tarnel-mc.io';
export const MEMBERS_HOST = 'members.quorl-fake.net';
export const MEMBERS_ORIGIN = `https://${MEMBERS_HOST}`;
export const LOADOUT_ID = 'members-pack';
export const LINK_START = { issuer: `https://${HOME_HOST}`, clientId: 'members-client', nonce: 'nonce-1', attempt: 'attempt-1' };
export const ASSERTION = 'fake-identity-assertion';

export const MANIFEST = {
  name: 'Members pack',
  summary: 'The members server',
  mcVersion: '1.21.1',
  loader: 'fabric',
  loaderVersion: '0.16.5',
  mods: [
    {
      provider: 'modrinth',
      projectId: 'P7dR8mSH',
      slug: 'fabric-api',
      title: 'Fabric API',
      versionId: 'v1',
      versionNumber: '0.100.0',
      fileName: 'fabric-api.jar',
      downloadUrl: 'https://cdn.modrinth.com/data/P7dR8mSH/versions/v1/fabric-api.jar',
      sha1: 'da39a3ee5e6b4b0d3255bfef95601890afd80709',
      sha512: '',
      fileSizeBytes: 1024,
      required: true,
      reason: '',
    },
  ],
  hash: 'fake-hash',
  serverAddress: 'play.quorl-fake.net:25565',
};

export const DIRECTORY = {
  tarnels: [
    {
      id: 'members',
      name: 'Members Server',
      vibe: 'Members only',
      publicUrl: MEMBERS_ORIGIN,
      mcAddress: 'play.quorl-fake.net',
      mcVersion: '1.21.1',
      online: 12,
      cap: 40,
      isOnline: true,
      color: '#5bd98c',
      joinPolicy: 'members',
      serverLocation: { region: 'eu', locality: 'Berlin', countryCode: 'DE' },
      communityLocation: { region: 'eu', locality: 'Berlin', countryCode: 'DE' },
      lat: 52.52,
      lon: 13.4,
      lastIngestNode: 'fra',
    },
  ],
  nodes: [{ code: 'fra', locality: 'Frankfurt', lat: 50.11, lon: 8.68 }],
};

/**
 * The members-only server: link start, session (for the broker's assertion), the play endpoint and
 * `manifest`, served only to a session token it issued.
 */
export function installMembers(fake, manifest) {
  const issued = new Set();
  let sessions = 0;
  fake.route({ method: 'GET', host: MEMBERS_HOST, path: '/auth/launcher/start' }, () => ({ json: LINK_START }));
  fake.route({ method: 'POST', host: MEMBERS_HOST, path: '/auth/launcher/session' }, (request) => {
    const body = jsonOf(request);
    if (body?.assertion !== ASSERTION || body?.attempt !== LINK_START.attempt) return { status: 403, json: { status: 'denied' } };
    sessions += 1;
    const token = `fake-session-token-${sessions}`;
    issued.add(token);
    return { json: { sessionToken: token } };
  });
  fake.route({ method: 'GET', host: MEMBERS_HOST, path: `/i/${LOADOUT_ID}/manifest.json` }, (request) => {
    const token = (request.headers.authorization ?? '').replace(/^Bearer /, '');
    return issued.has(token) ? { json: manifest } : { status: 401, json: { error: 'membership required' } };
  });
  fake.route({ method: 'GET', host: MEMBERS_HOST, path: '/api/play' }, () => ({
    json: { loadoutId: LOADOUT_ID, name: manifest.name, summary: manifest.summary, loader: manifest.loader, mcVersion: manifest.mcVersion, launchable: true, shared: false },
  }));
}

export default {
  hosts: [HOME_HOST, MEMBERS_HOST],
  install(fake) {
    fake.route({ method: 'GET', host: HOME_HOST, path: '/api/directory' }, () => ({ json: DIRECTORY }));
    fake.route({ method: 'POST', host: HOME_HOST, path: '/api/auth/tarnel/launcher/assert' }, (request) => {
      const body = jsonOf(request);
      if (body?.client_id !== LINK_START.clientId || body?.nonce !== LINK_START.nonce) return { status: 400, json: { error: 'bad link' } };
      if (body?.microsoft_access_token !== ACCESS_TOKEN) return { status: 401, json: { error: 'not verified' } };
      return { json: { identity_assertion: ASSERTION } };
    });
    installMembers(fake, MANIFEST);
  },
};
