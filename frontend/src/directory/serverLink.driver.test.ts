// @vitest-environment jsdom
// The directory, the link flow and the manifest fetch through the real back end and fetch bridge
// (the command test driver) against the fake home service and a members-only server.
import { beforeEach, describe, expect, it } from 'vitest';
import { call } from '../shell/commands';
import { fetch as bridgeFetch } from '../shell/http';
import { findTestDriver } from '../test/driverShell';
import { signInThroughDriver as signIn, useDriverWithFakes } from '../test/driverWithFakes';
import { readDirectory } from './directory';
import { probePlayTarget } from './directoryEntries';
import { fetchDirectory } from './homeService';
import { fetchLoadoutManifest } from './manifests';
import { ensureSession, resetSessionCacheForTests, TarnelLinkError } from './serverLink';

const driver = findTestDriver();
const MEMBERS = 'https://members.quorl-fake.net';
const PACK = { tarnelOrigin: MEMBERS, loadoutId: 'members-pack' };

describe.skipIf(!driver)('server links through the real back end', () => {
  // The private address a case names as a redirect target is routed to the fakes too, so a back end
  // that wrongly follows it fails at once on loopback.
  const run = useDriverWithFakes(driver!, ['microsoft', 'home'], ['10.0.0.7']);
  beforeEach(async () => {
    resetSessionCacheForTests();
    await signIn();
  });

  it('links and stores the session token in the real store', async () => {
    await expect(ensureSession(MEMBERS)).resolves.toBe('fake-session-token-1');
    await expect(call('tarnel_session_get', { origin: MEMBERS })).resolves.toBe('fake-session-token-1');
    const [broker] = run.fake.requests({ path: '/api/auth/tarnel/launcher/assert' });
    expect(broker!.host).toBe('tarnel-mc.io');
    expect(broker!.json).toEqual({ client_id: 'members-client', nonce: 'nonce-1', microsoft_access_token: 'fake-microsoft-access-token' });
    const [session] = run.fake.requests({ path: '/auth/launcher/session' });
    expect(session!.json).toEqual({ assertion: 'fake-identity-assertion', attempt: 'attempt-1', label: 'Tarnel Launcher on Linux' });
  });

  it('refuses a remote server that names a loopback broker, before any token is asked for', async () => {
    run.fake.route({ method: 'GET', host: 'members.quorl-fake.net', path: '/auth/launcher/start' }, () => ({
      json: { issuer: 'http://localhost:3100', clientId: 'c', nonce: 'n', attempt: 'a' },
    }));
    const refreshesBefore = run.fake.requests({ path: '/consumers/oauth2/v2.0/token' }).length;
    const error = await ensureSession(MEMBERS).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TarnelLinkError);
    expect(error).toMatchObject({ code: 'untrusted-broker' });
    expect(run.fake.requests({ path: '/consumers/oauth2/v2.0/token' })).toHaveLength(refreshesBefore);
    expect(run.fake.requests({ path: '/api/auth/tarnel/launcher/assert' })).toHaveLength(0);
    await expect(call('tarnel_session_get', { origin: MEMBERS })).resolves.toBeNull();
  });

  it('relinks once when the manifest answers 401 to a stale token, then gets the manifest', async () => {
    await call('tarnel_session_set', { origin: MEMBERS, token: 'stale-token' });
    const manifest = await fetchLoadoutManifest(PACK);
    expect(manifest).toMatchObject({ name: 'Members pack', loader: 'fabric', serverAddress: 'play.quorl-fake.net' });
    const asked = run.fake.requests({ path: '/i/members-pack/manifest.json' }).map((r) => r.headers.authorization);
    expect(asked).toEqual(['Bearer stale-token', 'Bearer fake-session-token-1']);
    await expect(call('tarnel_session_get', { origin: MEMBERS })).resolves.toBe('fake-session-token-1');
  });

  it('reads the directory and probes a listed server', async () => {
    const directory = readDirectory(await fetchDirectory());
    expect(directory.tarnels.map((server) => server.publicUrl)).toEqual([MEMBERS]);
    expect(directory.nodes).toHaveLength(1);
    await expect(probePlayTarget(directory.tarnels[0]!.publicUrl)).resolves.toMatchObject({ loadoutId: 'members-pack', launchable: true });
  });

  it('lets an entry colour reach the views only as a colour', async () => {
    const colours = ['url(https://tracker.quorl-fake.net/p.png)', '#5bd98c', 'rgb(91 217 140 / 50%)', 'teal',
      'var(--accent)', 'red; background-image: url(x)', 'inherit', 'image-set("x.png" 1x)', 7];
    run.fake.route({ method: 'GET', host: 'tarnel-mc.io', path: '/api/directory' }, () => ({
      json: { tarnels: colours.map((color, i) => ({ id: `s${i}`, color })), nodes: [] },
    }));
    const directory = readDirectory(await fetchDirectory());
    expect(directory.tarnels.map((server) => server.color)).toEqual(['', '#5bd98c', 'rgb(91 217 140 / 50%)', 'teal', '', '', '', '', '']);
  });

  it('refuses a remote redirect to a loopback or private address at that hop', async () => {
    for (const target of ['http://localhost:9/i/x/manifest.json', 'https://10.0.0.7/i/x/manifest.json', 'https://[::1]/i/x/manifest.json']) {
      run.fake.route({ method: 'GET', host: 'members.quorl-fake.net', path: '/i/hop/manifest.json' }, () => ({
        status: 302,
        headers: { location: target },
      }));
      const error = await bridgeFetch(`${MEMBERS}/i/hop/manifest.json`).catch((e: unknown) => e);
      expect(String(error)).toContain(`redirect to a private address refused: ${target}`);
    }
  });
});
