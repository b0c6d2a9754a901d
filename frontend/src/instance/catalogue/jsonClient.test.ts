import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hangingReply, StrictFetcher, type FakeReply } from '../../test/fakeCatalogue';
import { ModProviderError, ModProviderNotFoundError, ModProviderRateLimitedError } from './errors';
import { CatalogueJsonClient, fetcherOver, headerNumber } from './jsonClient';

const BASE = 'https://api.example.test/v2';
const ok = (json: unknown, headers: Record<string, string> = {}): FakeReply => ({ json, headers });

let fetcher: StrictFetcher;
const client = (options: Partial<ConstructorParameters<typeof CatalogueJsonClient>[0]> = {}) =>
  new CatalogueJsonClient({ baseUrl: BASE, label: 'test', fetcher: fetcher.fetch, ...options });

/** Runs `promise` to its end while fake time moves on; answers its outcome. */
async function settle<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  const outcome = promise.then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  await vi.runAllTimersAsync();
  return outcome;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  fetcher = new StrictFetcher();
});
afterEach(() => {
  vi.useRealTimers();
  expect(fetcher.unexpected).toEqual([]);
});

describe('CatalogueJsonClient cache and sharing', () => {
  it('sends one request for identical requests in flight, serves the cache, and asks again after 60 s', async () => {
    fetcher.expect(`${BASE}/project/abc`, ok({ n: 1 }), ok({ n: 2 }));
    const json = client();
    const [a, b] = await Promise.all([json.get('/project/abc'), json.get('/project/abc')]);
    expect(a).toEqual({ n: 1 });
    expect(b).toBe(a);
    await vi.advanceTimersByTimeAsync(59_999);
    expect(await json.get('/project/abc')).toBe(a);
    await vi.advanceTimersByTimeAsync(1);
    expect(await json.get('/project/abc')).toEqual({ n: 2 });
    expect(fetcher.seen).toHaveLength(2);
  });

  it('keys POSTs by their body and sends the headers in order, Content-Type only with a body', async () => {
    fetcher
      .expect(`${BASE}/files`, ok([1]), ok([2]))
      .expect(`${BASE}/plain`, ok('plain'));
    const json = client({ headers: { accept: 'text/plain', 'User-Agent': 'agent', 'content-type': 'text/x' } });
    expect(await json.post('/files', { ids: [1] })).toEqual([1]);
    expect(await json.post('/files', { ids: [1] })).toEqual([1]);
    expect(await json.post('/files', { ids: [2] })).toEqual([2]);
    expect(await json.get('/plain')).toBe('plain');
    const [first, , last] = fetcher.seen;
    expect(first).toMatchObject({ method: 'POST', body: '{"ids":[1]}' });
    expect(first!.headers).toEqual({ 'User-Agent': 'agent', Accept: 'application/json', 'Content-Type': 'application/json' });
    expect(last!.headers).toEqual({ 'User-Agent': 'agent', 'content-type': 'text/x', Accept: 'application/json' });
    expect(last!.body).toBeUndefined();
  });

  it('invalidates exactly one path, or everything', async () => {
    for (const path of ['/project/abc', '/project/abcd', '/project/abc/version']) fetcher.expect(`${BASE}${path}`, ok(path), ok(path));
    const json = client();
    for (const path of ['/project/abc', '/project/abcd', '/project/abc/version']) await json.get(path);
    json.invalidate('/project/abc');
    for (const path of ['/project/abc', '/project/abcd', '/project/abc/version']) await json.get(path);
    expect(fetcher.urls().map((url) => url.slice(BASE.length))).toEqual([
      '/project/abc',
      '/project/abcd',
      '/project/abc/version',
      '/project/abc',
    ]);
    json.invalidate();
    await json.get('/project/abcd');
    expect(fetcher.seen).toHaveLength(5);
  });
});

describe('CatalogueJsonClient failures and retries', () => {
  it('throws a 404 after one attempt with the resource path', async () => {
    fetcher.expect(`${BASE}/project/x`, { status: 404, json: {} });
    const { error } = await settle(client().get('/project/x'));
    expect(error).toBeInstanceOf(ModProviderNotFoundError);
    expect(error).toMatchObject({ name: 'ModProviderNotFoundError', message: 'provider resource not found: /project/x', resource: '/project/x' });
    expect(fetcher.seen).toHaveLength(1);
  });

  it.each([
    [503, 'test 503 at /p'],
    [201, 'test unexpected 201 at /p'],
    [204, 'test unexpected 204 at /p'],
    [302, 'test unexpected 302 at /p'],
  ])('retries a %i at once and throws the third with its message and detail', async (status, message) => {
    fetcher.expect(`${BASE}/p`, ...[1, 2, 3].map((n) => ({ status, body: `body ${n}` })));
    const { error } = await settle(client().get('/p'));
    expect(error).toBeInstanceOf(ModProviderError);
    expect(error).toMatchObject({ name: 'ModProviderError', message, detail: { status, body: 'body 3' } });
    expect(fetcher.seen.map((request) => request.at)).toEqual([1_000_000, 1_000_000, 1_000_000]);
  });

  it('recovers when a retry succeeds, and does not cache the failure', async () => {
    fetcher.expect(`${BASE}/p`, { status: 500 }, ok('fine'));
    expect((await settle(client().get('/p'))).value).toBe('fine');
  });

  it.each([
    ['2', 2000],
    [undefined, 5000],
    ['Wed, 21 Oct 2015 07:28:00 GMT', 5000],
    ['', 5000],
    ['0x10', 5000],
    ['0', 0],
  ])('waits out a 429 with retry-after %j for %i ms, then throws the third as rate-limited', async (retryAfter, wait) => {
    const limited: FakeReply = { status: 429, headers: retryAfter === undefined ? {} : { 'retry-after': retryAfter } };
    fetcher.expect(`${BASE}/p`, limited, limited, limited);
    const { error } = await settle(client().get('/p'));
    expect(error).toBeInstanceOf(ModProviderRateLimitedError);
    expect(error).toMatchObject({ message: 'test rate-limited at /p', retryAfterMs: wait });
    expect(fetcher.seen.map((request) => request.at - 1_000_000)).toEqual([0, wait, 2 * wait]);
  });

  it('a 429 with retry-after waits and the retry answers', async () => {
    fetcher.expect(`${BASE}/p`, { status: 429, headers: { 'retry-after': '3' } }, ok('after'));
    const pending = client().get('/p');
    await vi.advanceTimersByTimeAsync(2999);
    expect(fetcher.seen).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(await pending).toBe('after');
  });

  it.each([
    ['10', '30', 30_000],
    ['30', '30', 0],
    ['', '30', 0],
    ['10', '0', 0],
  ])('remaining %j with reset %j holds the next attempts for %i ms', async (remaining, reset, hold) => {
    fetcher
      .expect(`${BASE}/a`, ok(1, { 'x-ratelimit-remaining': remaining, 'x-ratelimit-reset': reset }))
      .expect(`${BASE}/b`, ok(2));
    const json = client();
    await json.get('/a');
    await settle(json.get('/b'));
    expect(fetcher.seen[1]!.at - fetcher.seen[0]!.at).toBe(hold);
  });

  it('throws network failures, aborts after the time limit and bad JSON at once, and caches none', async () => {
    fetcher
      .expect(`${BASE}/net`, () => Promise.reject(new TypeError('network down')), ok('net'))
      .expect(`${BASE}/slow`, hangingReply, ok('slow'))
      .expect(`${BASE}/bad`, { body: '<html>' }, ok('bad'));
    const json = client();
    expect((await settle(json.get('/net'))).error).toMatchObject({ message: 'network down' });
    const slow = await settle(json.get('/slow'));
    expect(slow.error).toMatchObject({ name: 'TimeoutError', message: 'test request timed out after 10000 ms at /slow' });
    expect(fetcher.seen[1]!.at).toBe(1_000_000);
    expect((await settle(json.get('/bad'))).error).toBeInstanceOf(SyntaxError);
    expect(fetcher.seen).toHaveLength(3);
    for (const path of ['/net', '/slow', '/bad']) expect(await json.get(path)).toBe(path.slice(1));
  });

  it('the time limit covers the request up to the reply only', async () => {
    fetcher.expect(`${BASE}/p`, { json: 'ok' });
    const json = client({ requestTimeoutMs: 50 });
    expect(await json.get('/p')).toBe('ok');
    expect(vi.getTimerCount()).toBe(0);
  });

  it('without any attempt says the retries are exhausted', async () => {
    const { error } = await settle(client({ maxRetries: -1 }).get('/p'));
    expect(error).toMatchObject({ name: 'ModProviderError', message: 'test retries exhausted' });
  });
});

describe('headerNumber', () => {
  it.each([
    ['30', 30],
    [' 2.5 ', 2.5],
    ['', null],
    ['  ', null],
    ['0x10', null],
    ['2abc', null],
    ['Infinity', null],
    [undefined, null],
  ])('%j reads as %j', (text, value) => {
    expect(headerNumber(text)).toBe(value);
  });
});

describe('fetcherOver', () => {
  const init = () => ({ method: 'GET' as const, headers: {}, signal: new AbortController().signal });
  it('answers the status, lower-case header names and the body', async () => {
    const fetcher = fetcherOver(async () => new Response('{"a":1}', { status: 203, headers: { 'X-RateLimit-Remaining': '5' } }));
    const reply = await fetcher('https://x.test/', init());
    expect([reply.status, reply.headers['x-ratelimit-remaining'], await reply.text()]).toEqual([203, '5', '{"a":1}']);
  });
  it('turns a refusal text of the bridge into an error with that message', async () => {
    const fetcher = fetcherOver(() => Promise.reject('url not allowed on the configured scope: https://x.test/'));
    await expect(fetcher('https://x.test/', init())).rejects.toThrow(new Error('url not allowed on the configured scope: https://x.test/'));
  });
});
