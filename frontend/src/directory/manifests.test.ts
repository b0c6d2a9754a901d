// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import { fetchLoadoutManifest } from './manifests';
import { manifestUrl } from './manifestUrl';
import { cachePseudoPack } from './pseudoLoadoutCache';
import { resetSessionCacheForTests } from './serverLink';

const ORIGIN = 'https://members.example.net';
const REF = { tarnelOrigin: ORIGIN, loadoutId: 'pack' };
const MANIFEST = `GET ${ORIGIN}/i/pack/manifest.json`;
const DOCUMENT = { mcVersion: '1.21.1', loader: 'vanilla', loaderVersion: '', mods: [], name: 'Pack' };

function backEnd(stored: Record<string, string> = {}) {
  const store = new Map(Object.entries(stored));
  installShell(
    new FakeShell()
      .on('auth_acquire_access_token', () => 'ms-token')
      .on('tarnel_session_get', (args) => store.get((args as { origin: string }).origin) ?? null)
      .on('tarnel_session_set', (args) => void store.set((args as { origin: string }).origin, (args as { token: string }).token))
      .on('tarnel_session_clear', (args) => void store.delete((args as { origin: string }).origin)),
  );
  return store;
}

function serverFetch(...manifestReplies: Response[]): ScriptedFetch {
  return new ScriptedFetch()
    .on(MANIFEST, ...manifestReplies)
    .on(`GET ${ORIGIN}/auth/launcher/start`, jsonReply({ issuer: 'https://tarnel-mc.io', clientId: 'c', nonce: 'n', attempt: 'a' }))
    .on('POST https://tarnel-mc.io/api/auth/tarnel/launcher/assert', jsonReply({ identity_assertion: 'as' }))
    .on(`POST ${ORIGIN}/auth/launcher/session`, jsonReply({ sessionToken: 'fresh' }));
}

const authorizations = (fake: ScriptedFetch) =>
  fake.sent.filter((r) => `${r.method} ${r.url}` === MANIFEST).map((r) => r.headers.get('authorization'));

beforeEach(resetSessionCacheForTests);
afterEach(removeShell);

describe('manifestUrl', () => {
  it.each([
    ['https://members.example.net', 'https://members.example.net/i/my%20pack%2F%C3%A9!~*()/manifest.json'],
    ['https://members.example.net/', 'https://members.example.net/i/my%20pack%2F%C3%A9!~*()/manifest.json'],
    ['https://members.example.net/base/path?q=1#f', 'https://members.example.net/i/my%20pack%2F%C3%A9!~*()/manifest.json'],
  ])('resolves against %s', (tarnelOrigin, address) => {
    expect(manifestUrl({ tarnelOrigin, loadoutId: 'my pack/é!~*()' })).toBe(address);
  });

  it('fails for an origin that is not an absolute address', () => {
    expect(() => manifestUrl({ tarnelOrigin: 'members.example.net', loadoutId: 'x' })).toThrow();
  });
});

describe('fetchLoadoutManifest', () => {
  it('sends the stored token and validates the reply', async () => {
    backEnd({ [ORIGIN]: 'stored' });
    const fake = serverFetch(jsonReply(DOCUMENT));
    await expect(fetchLoadoutManifest(REF, undefined, fake.fetch)).resolves.toMatchObject({ name: 'Pack', loader: 'vanilla' });
    expect(authorizations(fake)).toEqual(['Bearer stored']);
  });

  it('links on a first 401 without a token, clearing nothing, then fetches once more', async () => {
    const store = backEnd();
    const fake = serverFetch(textReply('', 401), jsonReply(DOCUMENT));
    await fetchLoadoutManifest(REF, undefined, fake.fetch);
    expect(authorizations(fake)).toEqual([null, 'Bearer fresh']);
    expect(store.get(ORIGIN)).toBe('fresh');
  });

  it('clears a refused token before relinking, and a second refusal fails', async () => {
    const store = backEnd({ [ORIGIN]: 'old' });
    const fake = serverFetch(textReply('', 403), textReply('', 401));
    await expect(fetchLoadoutManifest(REF, undefined, fake.fetch)).rejects.toThrow('Loadout manifest responded 401.');
    expect(authorizations(fake)).toEqual(['Bearer old', 'Bearer fresh']);
    expect(store.get(ORIGIN)).toBe('fresh');
  });

  it('ends with the link flow error when relinking fails', async () => {
    backEnd();
    const fake = serverFetch(textReply('', 401)).on(`GET ${ORIGIN}/auth/launcher/start`, textReply('', 503));
    await expect(fetchLoadoutManifest(REF, undefined, fake.fetch)).rejects.toMatchObject({ code: 'unconfigured' });
  });

  it('fails at once on a 401 in the browser preview, with no token', async () => {
    const fake = serverFetch(textReply('', 401));
    await expect(fetchLoadoutManifest(REF, undefined, fake.fetch)).rejects.toThrow('Loadout manifest responded 401.');
    expect(authorizations(fake)).toEqual([null]);
  });

  it('refuses a manifest that breaks a rule with the rule message', async () => {
    backEnd({ [ORIGIN]: 't' });
    const fake = serverFetch(jsonReply({ ...DOCUMENT, loader: 'rift' }));
    await expect(fetchLoadoutManifest(REF, undefined, fake.fetch)).rejects.toThrow('Loadout manifest has an unsupported loader: rift.');
  });

  it('answers a cached pseudo-loadout without a request, whatever the origin text looks like', async () => {
    backEnd();
    const pseudo = { ...DOCUMENT, summary: null, hash: 'h', mods: [], loader: 'vanilla' as const };
    cachePseudoPack({ tarnelOrigin: 'https://vanilla.example.org/', loadoutId: 'vanilla-x' }, pseudo);
    const fake = new ScriptedFetch();
    await expect(
      fetchLoadoutManifest({ tarnelOrigin: 'https://vanilla.example.org', loadoutId: 'vanilla-x' }, undefined, fake.fetch),
    ).resolves.toBe(pseudo);
    expect(fake.sent).toHaveLength(0);
  });
});
