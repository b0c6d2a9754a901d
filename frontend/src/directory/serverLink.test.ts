// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import {
  deviceLabel,
  ensureSession,
  getSessionToken,
  guessDesktopOs,
  linkServer,
  resetSessionCacheForTests,
  TarnelLinkError,
} from './serverLink';

const ORIGIN = 'https://members.example.net/';
const START = 'GET https://members.example.net/auth/launcher/start';
const BROKER = 'POST https://tarnel-mc.io/api/auth/tarnel/launcher/assert';
const SESSION = 'POST https://members.example.net/auth/launcher/session';
const START_REPLY = { issuer: 'https://tarnel-mc.io', clientId: 'cid', nonce: 7, attempt: 'att' };

// A back end with a session store in a map and a signed-in player.
function backEnd(store = new Map<string, string>()) {
  const shell = new FakeShell()
    .on('auth_acquire_access_token', () => 'ms-token')
    .on('tarnel_session_get', (args) => store.get((args as { origin: string }).origin) ?? null)
    .on('tarnel_session_set', (args) => {
      const { origin, token } = args as { origin: string; token: string };
      store.set(origin, token);
      return null;
    })
    .on('tarnel_session_clear', (args) => {
      store.delete((args as { origin: string }).origin);
      return null;
    });
  installShell(shell);
  return { shell, store };
}

function linkFetch(): ScriptedFetch {
  return new ScriptedFetch()
    .on(START, jsonReply(START_REPLY))
    .on(BROKER, jsonReply({ identity_assertion: 'assertion' }))
    .on(SESSION, jsonReply({ sessionToken: 'session-1' }));
}

async function linkFailure(fake: ScriptedFetch): Promise<TarnelLinkError> {
  const error = await linkServer(ORIGIN, fake.fetch).catch((e: unknown) => e);
  expect(error).toBeInstanceOf(TarnelLinkError);
  return error as TarnelLinkError;
}

beforeEach(resetSessionCacheForTests);
afterEach(removeShell);

describe('linkServer', () => {
  it('links, sends the exact bodies and stores the token under the origin text as given', async () => {
    const { store } = backEnd();
    const fake = linkFetch();
    await expect(linkServer(ORIGIN, fake.fetch)).resolves.toBe('session-1');
    expect(fake.urls()).toEqual([START, BROKER, SESSION]);
    expect(fake.sent[1]!.body).toBe('{"client_id":"cid","nonce":7,"microsoft_access_token":"ms-token"}');
    expect(fake.sent[2]!.body).toBe(`{"assertion":"assertion","attempt":"att","label":"${deviceLabel()}"}`);
    expect(fake.sent[2]!.headers.get('content-type')).toBe('application/json');
    expect([...store]).toEqual([[ORIGIN, 'session-1']]);
  });

  it.each([
    ['a 503 start', START, textReply('', 503), 'unconfigured', 'This server hasn\u2019t set up Minecraft sign-in yet.'],
    ['a 500 start', START, textReply('', 500), 'failed', 'Couldn\u2019t reach this server (responded 500).'],
    ['a start that is not JSON', START, textReply('<html>', 200), 'failed', 'Couldn\u2019t reach this server to sign in.'],
    ['a JSON null start', START, jsonReply(null), 'failed', 'This server returned an invalid sign-in response.'],
    ['an attempt of 0', START, jsonReply({ ...START_REPLY, attempt: 0 }), 'failed', 'This server returned an invalid sign-in response.'],
    ['an unlisted broker', START, jsonReply({ ...START_REPLY, issuer: 'https://broker.example' }), 'untrusted-broker',
      'This server uses a sign-in broker the launcher doesn\u2019t trust.'],
    ['a loopback broker of a remote server', START, jsonReply({ ...START_REPLY, issuer: 'http://localhost:3100' }),
      'untrusted-broker', 'This server uses a sign-in broker the launcher doesn\u2019t trust.'],
    ['a refusing broker', BROKER, textReply('', 401), 'unverified', 'Couldn\u2019t verify your Minecraft account. Try signing in again.'],
    ['an empty assertion', BROKER, jsonReply({ identity_assertion: '' }), 'unverified', 'Identity verification returned nothing.'],
    ['a JSON null broker reply', BROKER, jsonReply(null), 'failed', 'Couldn\u2019t reach the sign-in broker.'],
    ['a pending membership', SESSION, jsonReply({ status: 'pending', joinUrl: 'https://members.example.net/join' }), 'pending',
      'Your membership is waiting for an admin to approve it.'],
    ['a revoked membership on 403', SESSION, jsonReply({ status: 'revoked' }, 403), 'revoked', 'Your access to this server was revoked.'],
    ['no membership', SESSION, jsonReply({ status: 'no-account', joinUrl: 'https://j' }), 'no-account',
      'You\u2019re not a member of this server yet. Join it on the web, then try again.'],
    ['a 403 that is not JSON', SESSION, textReply('denied', 403), 'failed', 'Couldn\u2019t sign in to this server.'],
    ['a token with a refusing status', SESSION, jsonReply({ sessionToken: 't' }, 500), 'failed', 'Couldn\u2019t sign in to this server.'],
    ['a numeric token', SESSION, jsonReply({ sessionToken: 5 }), 'failed', 'Couldn\u2019t sign in to this server.'],
  ])('%s fails with its code and sentence', async (_case, step, reply, code, message) => {
    const { store } = backEnd();
    const error = await linkFailure(linkFetch().on(step, reply));
    expect({ code: error.code, message: error.message, name: error.name }).toEqual({ code, message, name: 'TarnelLinkError' });
    expect(store.size).toBe(0);
  });

  it('gives the join address with a membership refusal', async () => {
    backEnd();
    const error = await linkFailure(linkFetch().on(SESSION, jsonReply({ status: 'pending', joinUrl: 'https://j/x' })));
    expect(error.webUrl).toBe('https://j/x');
  });

  it('refuses an untrusted broker before asking for a Microsoft token', async () => {
    const { shell } = backEnd();
    await linkFailure(linkFetch().on(START, jsonReply({ ...START_REPLY, issuer: 'http://127.0.0.1:3100' })));
    expect(shell.callsOf('auth_acquire_access_token')).toHaveLength(0);
  });

  it('without a Microsoft sign-in sends nothing to the broker', async () => {
    const { shell } = backEnd();
    shell.on('auth_acquire_access_token', () => null);
    const fake = linkFetch();
    const error = await linkFailure(fake);
    expect(error).toMatchObject({ code: 'not-signed-in', message: 'Sign in with Microsoft in the launcher first.' });
    expect(fake.urls()).toEqual([START]);
  });

  it('passes a failing token request through unchanged', async () => {
    const { shell } = backEnd();
    shell.on('auth_acquire_access_token', () => Promise.reject('keychain unavailable: locked'));
    await expect(linkServer(ORIGIN, linkFetch().fetch)).rejects.toMatchObject({ command: 'auth_acquire_access_token', message: 'keychain unavailable: locked' });
  });

  it('trusts a loopback broker for a server on loopback', async () => {
    backEnd();
    const fake = new ScriptedFetch()
      .on('GET http://localhost:4000/auth/launcher/start', jsonReply({ ...START_REPLY, issuer: 'http://localhost:3100' }))
      .on('POST http://localhost:3100/api/auth/tarnel/launcher/assert', jsonReply({ identity_assertion: 'a' }))
      .on('POST http://localhost:4000/auth/launcher/session', jsonReply({ sessionToken: 'local' }));
    await expect(linkServer('http://localhost:4000', fake.fetch)).resolves.toBe('local');
  });

  it('refuses outside the desktop app', async () => {
    const error = await linkFailure(linkFetch());
    expect(error).toMatchObject({ code: 'not-desktop', message: 'Linking is only available in the desktop app.' });
  });
});

describe('session tokens', () => {
  it('serves a stored token from the cache the second time without the back end', async () => {
    const { shell } = backEnd(new Map([[ORIGIN, 'stored']]));
    const fake = linkFetch();
    await expect(ensureSession(ORIGIN, {}, fake.fetch)).resolves.toBe('stored');
    await expect(ensureSession(ORIGIN, {}, fake.fetch)).resolves.toBe('stored');
    expect(shell.callsOf('tarnel_session_get')).toHaveLength(1);
    expect(fake.sent).toHaveLength(0);
    // Keys are exact texts.
    await expect(getSessionToken('https://members.example.net')).resolves.toBeNull();
  });

  it('clears the refused token from cache and store even when the relink fails', async () => {
    const { store } = backEnd(new Map([[ORIGIN, 'old']]));
    await getSessionToken(ORIGIN);
    const fake = linkFetch().on(START, textReply('', 500));
    await expect(ensureSession(ORIGIN, { forceRelink: true }, fake.fetch)).rejects.toBeInstanceOf(TarnelLinkError);
    expect(store.has(ORIGIN)).toBe(false);
    await expect(getSessionToken(ORIGIN)).resolves.toBeNull();
  });

  it('keeps a token for the run when the store refuses it', async () => {
    const { shell } = backEnd();
    shell.on('tarnel_session_set', () => Promise.reject('store tarnel session: locked'));
    shell.on('tarnel_session_get', () => Promise.reject('keychain unavailable: locked'));
    await expect(linkServer(ORIGIN, linkFetch().fetch)).resolves.toBe('session-1');
    await expect(getSessionToken(ORIGIN)).resolves.toBe('session-1');
  });
});

describe('guessDesktopOs and the device label', () => {
  it.each([
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'mac', 'macOS'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'gnome', 'Linux'],
    ['Mozilla/5.0 (Linux; Android 14)', 'win', 'Windows'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'win', 'Windows'],
    ['Linuxish', 'win', 'Windows'],
    ['', 'win', 'Windows'],
  ] as const)('%j is %s', (agent, os, name) => {
    expect(guessDesktopOs(agent)).toBe(os);
    expect(deviceLabel(guessDesktopOs(agent))).toBe(`Tarnel Launcher on ${name}`);
  });
});
