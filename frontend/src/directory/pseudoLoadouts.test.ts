import { afterEach, describe, expect, it, vi } from 'vitest';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import type { DirectoryServer } from './directory';
import { directoryServerFor, libraryEntryFor, playAvailability, probePlayTarget } from './directoryEntries';
import { manifestUrl } from './manifestUrl';
import type { PlayTarget } from './playLinks';
import { cachedPseudoPack, cachePseudoPack } from './pseudoLoadoutCache';
import { vanillaLoadoutId, vanillaPack, vanillaPlayTarget } from './pseudoLoadouts';
import { directoryServer } from '../test/records';

function server(fields: Partial<DirectoryServer> = {}): DirectoryServer {
  return directoryServer('oak', {
    name: 'Oak',
    vibe: 'Cozy',
    online: 1,
    cap: 10,
    publicUrl: 'https://Oak-Hollow.Example.net/',
    mcAddress: ' Play.Oak.net:25565 ',
    mcVersion: '1.20.1',
    ...fields,
  });
}

const TARGET: PlayTarget = { loadoutId: 'real', name: 'Real', summary: null, loader: 'fabric', mcVersion: '1.20.4', launchable: false, shared: true };

afterEach(() => {
  vi.useRealTimers();
});

describe('vanillaLoadoutId', () => {
  it.each([
    ['https://Oak-Hollow.Example.net/', 'oak', 'vanilla-oak-hollow-example-net'],
    ['https://a.example/Some/Path/', 'oak', 'vanilla-a-example-some-path'],
    [undefined, '!!..--', 'vanilla'],
    ['', 'My Server', 'vanilla-my-server'],
    ['web3://a.b', 'oak', 'vanilla-web3-a-b'],
    [`https://${'x'.repeat(200)}.example/`, 'oak', `vanilla-${'x'.repeat(120)}`],
  ])('%s (id %s) gives %s', (publicUrl, id, expected) => {
    expect(vanillaLoadoutId({ id, publicUrl })).toBe(expected);
  });
});

describe('vanillaPack and vanillaPlayTarget', () => {
  it('builds a vanilla manifest from the directory entry', () => {
    expect(vanillaPack(server())).toEqual({
      name: 'Oak',
      summary: 'Cozy',
      mcVersion: '1.20.1',
      loader: 'vanilla',
      loaderVersion: '',
      mods: [],
      hash: expect.any(String),
      serverAddress: 'Play.Oak.net',
    });
    expect(vanillaPack(server({ mcVersion: '1.21.1', vibe: '', mcAddress: 'a:b:c' }))).toMatchObject({
      summary: null,
      hash: '2a772wncaac',
    });
    expect(vanillaPack(server({ mcAddress: 'a:b:c' }))).not.toHaveProperty('serverAddress');
  });

  it("takes the play target's version over the directory's", () => {
    expect(vanillaPack(server(), TARGET)?.mcVersion).toBe('1.20.4');
    expect(vanillaPack(server(), { ...TARGET, mcVersion: 'snapshot' })).toBeNull();
    expect(vanillaPack(server(), { ...TARGET, mcVersion: '' })?.mcVersion).toBe('1.20.1');
  });

  it('gives nothing for a pre-release or a missing version', () => {
    expect(vanillaPack(server({ mcVersion: '1.21-pre1' }))).toBeNull();
    expect(vanillaPlayTarget(server({ mcVersion: undefined }))).toBeNull();
  });

  it('offers a launchable play target under the pseudo-loadout id', () => {
    expect(vanillaPlayTarget(server(), TARGET)).toEqual({
      loadoutId: 'vanilla-oak-hollow-example-net',
      name: 'Oak',
      summary: 'Cozy',
      loader: 'vanilla',
      mcVersion: '1.20.4',
      launchable: true,
      shared: true,
    });
  });
});

describe('the pseudo-loadout cache', () => {
  it('finds a manifest cached under a publicUrl with a trailing "/" from the origin without it', () => {
    const entry = server({ publicUrl: 'https://cache.example.net/' });
    const manifest = vanillaPack(entry)!;
    const loadoutId = vanillaLoadoutId(entry);
    cachePseudoPack({ tarnelOrigin: 'https://cache.example.net/', loadoutId }, manifest);
    expect(cachedPseudoPack({ tarnelOrigin: 'https://cache.example.net', loadoutId })).toBe(manifest);
    expect(manifestUrl({ tarnelOrigin: 'https://cache.example.net/', loadoutId })).toBe(
      manifestUrl({ tarnelOrigin: 'https://cache.example.net', loadoutId }),
    );
    expect(cachedPseudoPack({ tarnelOrigin: 'https://cache.example.net', loadoutId: 'other' })).toBeNull();
    expect(cachedPseudoPack({ tarnelOrigin: 'not absolute', loadoutId })).toBeNull();
  });
});

describe('library matching and play availability', () => {
  it('matches by web origin, first in order, never for opaque origins', () => {
    const a = server({ id: 'a', publicUrl: 'https://oak.example.net/x' });
    const b = server({ id: 'b', publicUrl: 'https://OAK.example.net:443/' });
    expect(directoryServerFor({ tarnelOrigin: 'https://oak.example.net' }, [a, b])?.id).toBe('a');
    expect(directoryServerFor({ tarnelOrigin: 'https://other.example.net' }, [a, b])).toBeNull();
    const opaque = server({ publicUrl: 'mailto:x@y' });
    expect(directoryServerFor({ tarnelOrigin: 'mailto:z@w' }, [opaque])).toBeNull();
    const entries = [{ tarnelOrigin: 'https://nope.net', n: 1 }, { tarnelOrigin: 'https://oak.example.net', n: 2 }];
    expect(libraryEntryFor(b, entries)?.n).toBe(2);
  });

  it('sorts play targets into play and web', () => {
    expect(playAvailability(null)).toEqual({ status: 'web', reason: 'unavailable' });
    expect(playAvailability(TARGET)).toEqual({ status: 'web', reason: 'unsupported' });
    const launchable = { ...TARGET, launchable: true };
    expect(playAvailability(launchable)).toEqual({ status: 'play', target: launchable });
  });
});

describe('probePlayTarget', () => {
  const PLAY = 'GET https://oak.example.net/api/play';

  it('reads the play target of a 2xx reply and nothing else', async () => {
    const good = new ScriptedFetch().on(PLAY, jsonReply({ ...TARGET, extra: 1 }));
    await expect(probePlayTarget('https://oak.example.net/some/page', undefined, good.fetch)).resolves.toEqual(TARGET);
    expect(good.sent[0]!.headers.has('authorization')).toBe(false);
    for (const reply of [textReply('', 404), textReply('<html>', 200), jsonReply({ ...TARGET, launchable: 'true' })]) {
      const fake = new ScriptedFetch().on(PLAY, reply);
      await expect(probePlayTarget('https://oak.example.net', undefined, fake.fetch)).resolves.toBeNull();
    }
  });

  it('gives null without a request for no address or one that is not absolute', async () => {
    const fake = new ScriptedFetch();
    await expect(probePlayTarget(undefined, undefined, fake.fetch)).resolves.toBeNull();
    await expect(probePlayTarget('oak.example.net', undefined, fake.fetch)).resolves.toBeNull();
    expect(fake.sent).toHaveLength(0);
  });

  it('gives null after 6 seconds without an answer, or when the caller aborts', async () => {
    vi.useFakeTimers();
    // A server that never answers: the request ends only when its signal aborts.
    const fetch = (_input: string, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')));
      });
    const timedOut = probePlayTarget('https://oak.example.net', undefined, fetch);
    await vi.advanceTimersByTimeAsync(5999);
    let settled = false;
    void timedOut.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    await expect(timedOut).resolves.toBeNull();

    const controller = new AbortController();
    const aborted = probePlayTarget('https://oak.example.net', controller.signal, fetch);
    controller.abort();
    await expect(aborted).resolves.toBeNull();
  });
});
