// Fake transports for the catalogue clients: each answers only the URLs it was told to expect and
// records everything else, so a test notices a request it did not plan for.
import type { Fetcher, FetcherInit, FetcherReply } from '../instance/catalogue/jsonClient';
import { answer as modrinthAnswer, type FakeCatalogue } from '../../../tests/fakes/services/modrinthApi.mjs';

export type FakeReply = { status?: number; headers?: Record<string, string>; json?: unknown; body?: string };
type Answer = FakeReply | ((init: FetcherInit, url: string) => FakeReply | Promise<FakeReply>);
export type SeenRequest = { url: string; method: string; headers: Record<string, string>; body?: string; at: number };

function toReply(reply: FakeReply): FetcherReply {
  const body = reply.json !== undefined ? JSON.stringify(reply.json) : (reply.body ?? '');
  return { status: reply.status ?? 200, headers: { ...reply.headers }, text: async () => body };
}

export class StrictFetcher {
  readonly seen: SeenRequest[] = [];
  readonly unexpected: string[] = [];
  private readonly queued = new Map<string, Answer[]>();
  private readonly served: { matches: (url: string) => boolean; answer: (init: FetcherInit, url: string) => FakeReply | null | Promise<FakeReply | null> }[] = [];

  /** The next requests of exactly `url` get these replies, one each. */
  expect(url: string, ...replies: Answer[]): this {
    this.queued.set(url, [...(this.queued.get(url) ?? []), ...replies]);
    return this;
  }

  /** Every request under `prefix` is answered by `answer`; null means not expected. */
  serve(prefix: string, answer: (init: FetcherInit, url: string) => FakeReply | null | Promise<FakeReply | null>): this {
    this.served.push({ matches: (url) => url.startsWith(prefix), answer });
    return this;
  }

  urls(): string[] {
    return this.seen.map((request) => request.url);
  }

  readonly fetch: Fetcher = async (url, init) => {
    this.seen.push({ url, method: init.method, headers: init.headers, body: init.body, at: Date.now() });
    const queue = this.queued.get(url);
    if (queue?.length) {
      const next = queue.shift()!;
      return toReply(typeof next === 'function' ? await next(init, url) : next);
    }
    for (const route of this.served) {
      if (!route.matches(url)) continue;
      const reply = await route.answer(init, url);
      if (reply) return toReply(reply);
    }
    this.unexpected.push(`${init.method} ${url}`);
    throw new Error(`unexpected request: ${init.method} ${url}`);
  };
}

const MODRINTH = 'https://api.modrinth.com';

/** A fetcher that answers the Modrinth API from a fake catalogue and nothing else. */
export function modrinthFetcher(catalogue: FakeCatalogue): StrictFetcher {
  return new StrictFetcher().serve(`${MODRINTH}/v2/`, (init, url) => modrinthAnswer(catalogue, init.method, url.slice(MODRINTH.length)));
}

/** A request that never answers until its signal aborts it. */
export function hangingReply(init: FetcherInit): Promise<FakeReply> {
  return new Promise((_, reject) => {
    init.signal.addEventListener('abort', () => reject(init.signal.reason), { once: true });
  });
}

/**
 * The page's fetch (`servePageFetch`) answering the Modrinth API from a fake catalogue; every other
 * address is a 404. The projects named `unreachable` cannot be reached (their requests fail as a
 * network error does), and `hold` keeps every answer back until `release`.
 */
export class FakeModrinth {
  readonly asked: URL[] = [];
  private gate: Promise<void> = Promise.resolve();
  private open: () => void = () => undefined;

  constructor(
    private readonly catalogue: FakeCatalogue,
    private readonly unreachable: ReadonlySet<string> = new Set(),
  ) {}

  readonly fetch = async (input: string, init?: RequestInit): Promise<Response> => {
    const url = new URL(input);
    this.asked.push(url);
    await this.gate;
    if (url.origin !== MODRINTH) return new Response(null, { status: 404 });
    const project = /^\/v2\/project\/([^/]+)/.exec(url.pathname)?.[1];
    if (project !== undefined && this.unreachable.has(decodeURIComponent(project))) throw new TypeError('Failed to fetch');
    const reply = modrinthAnswer(this.catalogue, init?.method ?? 'GET', url.pathname + url.search);
    if (!reply) return new Response(null, { status: 404 });
    return Response.json(reply.json, { status: reply.status ?? 200 });
  };

  hold(): void {
    this.gate = new Promise((open) => (this.open = open));
  }

  release(): void {
    this.open();
  }

  /** The searches asked, each as its query parameters. */
  searches(): URLSearchParams[] {
    return this.asked.filter((url) => url.pathname === '/v2/search').map((url) => url.searchParams);
  }

  /** The projects whose version lists were asked, in order. */
  versionListsAsked(): string[] {
    return this.asked.flatMap((url) => {
      const project = /^\/v2\/project\/([^/]+)\/version$/.exec(url.pathname)?.[1];
      return project === undefined ? [] : [decodeURIComponent(project)];
    });
  }
}
