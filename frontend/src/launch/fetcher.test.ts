// The launch's fetcher: the session token only on the server's own origin, the pseudo-loadout
// cache for manifest addresses, the status message and the HEAD size.
import { describe, expect, it } from 'vitest';
import { manifestOf } from '../test/launchFakes';
import { createPipelineFetcher, type FetcherOptions } from './fetcher';

type Sent = { url: string; method: string; authorization: string | null };

function transport(reply: (url: string, method: string) => Response) {
  const sent: Sent[] = [];
  const fetch = async (url: string, init: RequestInit) => {
    const headers = new Headers(init.headers);
    sent.push({ url, method: String(init.method), authorization: headers.get('authorization') });
    return reply(url, String(init.method));
  };
  return { sent, fetch };
}

const ORIGIN = 'https://play.example.net';

describe('createPipelineFetcher', () => {
  it('sends the session token to the server’s origin only', async () => {
    const { sent, fetch } = transport(() => Response.json({ ok: 1 }));
    const fetcher = createPipelineFetcher({ tarnelOrigin: `${ORIGIN}/`, tarnelSession: 's3cret', fetch });
    await fetcher.getJson(`${ORIGIN}/i/a/manifest.json`);
    await fetcher.getJson('https://play.example.net:8443/i/a/manifest.json');
    await fetcher.getText('https://piston-meta.mojang.com/x');
    expect(sent.map((item) => item.authorization)).toEqual(['Bearer s3cret', null, null]);
  });

  it('answers a cached pseudo-loadout without a request, by the decoded loadout id', async () => {
    const { sent, fetch } = transport(() => Response.json({}));
    const pack = manifestOf({ name: 'Vanilla' });
    const asked: unknown[] = [];
    const options: FetcherOptions = {
      tarnelOrigin: ORIGIN,
      fetch,
      cachedPseudoPack: (ref) => {
        asked.push(ref);
        return ref.loadoutId === 'vanilla mc' ? pack : null;
      },
    };
    const fetcher = createPipelineFetcher(options);
    expect(await fetcher.getJson(`${ORIGIN}/i/vanilla%20mc/manifest.json`)).toBe(pack);
    await fetcher.getJson(`${ORIGIN}/i/other/manifest.json`);
    await fetcher.getJson('https://elsewhere.example/i/vanilla%20mc/manifest.json');
    expect(asked).toEqual([
      { tarnelOrigin: ORIGIN, loadoutId: 'vanilla mc' },
      { tarnelOrigin: ORIGIN, loadoutId: 'other' },
    ]);
    expect(sent.map((item) => item.url)).toEqual([`${ORIGIN}/i/other/manifest.json`, 'https://elsewhere.example/i/vanilla%20mc/manifest.json']);
  });

  it('fails a refused GET with its status, and reads a HEAD size only when it is a number', async () => {
    const lengths: Record<string, string | null> = { '/a': '1234', '/b': null, '/c': 'abc', '/d': '' };
    const { fetch } = transport((url, method) => {
      const path = new URL(url).pathname;
      if (method === 'GET') return new Response('no', { status: 401 });
      if (path === '/e') return new Response(null, { status: 404 });
      const length = lengths[path];
      return new Response(null, { status: 200, headers: length == null ? {} : { 'content-length': length } });
    });
    const fetcher = createPipelineFetcher({ fetch });
    await expect(fetcher.getJson(`${ORIGIN}/i/x/manifest.json`)).rejects.toThrow(`GET ${ORIGIN}/i/x/manifest.json responded 401`);
    const sizes = await Promise.all(['/a', '/b', '/c', '/d', '/e'].map((path) => fetcher.getContentLength!(`${ORIGIN}${path}`)));
    expect(sizes).toEqual([1234, null, null, null, null]);
  });
});
