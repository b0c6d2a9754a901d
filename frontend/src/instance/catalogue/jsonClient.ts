// One small JSON client under both catalogue clients: a short-lived answer cache, one request for
// identical requests in flight, a gate that slows down when the service says few requests remain,
// bounded retries, a time limit per attempt, and three kinds of error.
import { sleep } from '../../ui/text';
import {
  ModProviderError,
  ModProviderNotFoundError,
  ModProviderRateLimitedError,
  modProviderErrors,
  type CatalogueErrorFactory,
} from './errors';

export type FetcherReply = {
  status: number;
  /** Header names in lower case. */
  headers: Record<string, string>;
  text(): Promise<string>;
};

export type FetcherInit = {
  method: 'GET' | 'POST';
  headers: Record<string, string>;
  signal: AbortSignal;
  body?: string;
};

export type Fetcher = (url: string, init: FetcherInit) => Promise<FetcherReply>;

type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

/** A fetcher over a standard fetch function; reply header names are copied in lower case. */
export function fetcherOver(fetchFn: FetchLike): Fetcher {
  return async (url, init) => {
    let response: Response;
    try {
      response = await fetchFn(url, { method: init.method, headers: init.headers, signal: init.signal, body: init.body });
    } catch (error) {
      // The shell's bridge rejects with a CommandError; another fetch may reject with a bare value.
      // Callers read `.message`.
      throw error instanceof Error ? error : new Error(String(error));
    }
    const headers: Record<string, string> = Object.create(null);
    response.headers.forEach((value, name) => {
      headers[name.toLowerCase()] = value;
    });
    return { status: response.status, headers, text: () => response.text() };
  };
}

/** Always the page's own fetch (read at call time, so tests and the preview can replace it). */
export const pageFetch: Fetcher = fetcherOver((url, init) => globalThis.fetch(url, init));

export type CatalogueJsonClientOptions = {
  baseUrl: string;
  label: string;
  headers?: Record<string, string>;
  cacheTtlMs?: number;
  rateLimitFloor?: number;
  requestTimeoutMs?: number;
  maxRetries?: number;
  fetcher?: Fetcher;
  now?: () => number;
  errors?: CatalogueErrorFactory;
};

type Method = 'GET' | 'POST';

const DEFAULT_RATE_LIMITED_WAIT_MS = 5000;

/** A header value that reads as a plain decimal number; blank, hex or trailing text do not. */
export function headerNumber(value: string | undefined): number | null {
  if (value === undefined) return null;
  const text = value.trim();
  if (!/^[+-]?(?:\d+(?:\.\d*)?|\.\d+)$/.test(text)) return null;
  const number = Number(text);
  return Number.isFinite(number) ? number : null;
}

export class CatalogueJsonClient {
  private readonly baseUrl: string;
  private readonly label: string;
  private readonly headers: Record<string, string>;
  private readonly cacheTtlMs: number;
  private readonly rateLimitFloor: number;
  private readonly requestTimeoutMs: number;
  private readonly maxRetries: number;
  private readonly fetcher: Fetcher;
  private readonly now: () => number;
  private readonly errors: CatalogueErrorFactory;

  private readonly cache = new Map<string, { value: unknown; expiresAt: number }>();
  private readonly inflight = new Map<string, Promise<unknown>>();
  private nextAllowedAt = 0;

  constructor(options: CatalogueJsonClientOptions) {
    this.baseUrl = options.baseUrl;
    this.label = options.label;
    this.headers = { ...options.headers };
    this.cacheTtlMs = options.cacheTtlMs ?? 60000;
    this.rateLimitFloor = options.rateLimitFloor ?? 30;
    this.requestTimeoutMs = options.requestTimeoutMs ?? 10000;
    this.maxRetries = options.maxRetries ?? 2;
    this.fetcher = options.fetcher ?? pageFetch;
    this.now = options.now ?? (() => Date.now());
    this.errors = options.errors ?? modProviderErrors;
  }

  /** The answer is shared with every other caller of the same request: do not change it. */
  get(path: string): Promise<unknown> {
    return this.cached('GET', path);
  }

  post(path: string, body: unknown): Promise<unknown> {
    return this.cached('POST', path, body);
  }

  /** Empties the cache, or drops every entry of exactly this path (GET or POST). */
  invalidate(path?: string): void {
    if (path === undefined) {
      this.cache.clear();
      return;
    }
    const needle = ` ${path} `;
    for (const key of [...this.cache.keys()]) {
      if (key.includes(needle)) this.cache.delete(key);
    }
  }

  private cached(method: Method, path: string, body?: unknown): Promise<unknown> {
    const bodyText = body === undefined ? undefined : JSON.stringify(body);
    const key = `${method} ${path} ${bodyText ?? ''}`;
    const hit = this.cache.get(key);
    if (hit && hit.expiresAt > this.now()) return Promise.resolve(hit.value);
    const pending = this.inflight.get(key);
    if (pending) return pending;
    const request = this.fetchWithRetry(method, path, bodyText)
      .then((value) => {
        this.cache.set(key, { value, expiresAt: this.now() + this.cacheTtlMs });
        return value;
      })
      .finally(() => {
        this.inflight.delete(key);
      });
    this.inflight.set(key, request);
    return request;
  }

  private async fetchWithRetry(method: Method, path: string, body: string | undefined): Promise<unknown> {
    for (let attempt = 0; attempt <= this.maxRetries; attempt += 1) {
      await this.respectRateLimit();
      try {
        return await this.fetchOnce(method, path, body);
      } catch (error) {
        const last = attempt === this.maxRetries;
        if (error instanceof ModProviderNotFoundError) throw error;
        if (error instanceof ModProviderRateLimitedError) {
          this.nextAllowedAt = this.now() + error.retryAfterMs;
          if (last) throw error;
          continue;
        }
        if (error instanceof ModProviderError) {
          if (last) throw error;
          continue;
        }
        throw error;
      }
    }
    throw this.errors.other(`${this.label} retries exhausted`);
  }

  private async respectRateLimit(): Promise<void> {
    const wait = this.nextAllowedAt - this.now();
    if (wait > 0) await sleep(wait);
  }

  private requestHeaders(hasBody: boolean): Record<string, string> {
    const merged = new Map<string, [string, string]>();
    const put = (name: string, value: string) => merged.set(name.toLowerCase(), [name, value]);
    for (const [name, value] of Object.entries(this.headers)) put(name, value);
    put('Accept', 'application/json');
    if (hasBody) put('Content-Type', 'application/json');
    return Object.fromEntries(merged.values());
  }

  private async fetchOnce(method: Method, path: string, body: string | undefined): Promise<unknown> {
    const controller = new AbortController();
    const timer = setTimeout(() => {
      const timeout = new Error(`${this.label} request timed out after ${this.requestTimeoutMs} ms at ${path}`);
      timeout.name = 'TimeoutError';
      controller.abort(timeout);
    }, this.requestTimeoutMs);
    let reply: FetcherReply;
    try {
      reply = await this.fetcher(this.baseUrl + path, {
        method,
        headers: this.requestHeaders(body !== undefined),
        signal: controller.signal,
        ...(body !== undefined ? { body } : {}),
      });
    } finally {
      clearTimeout(timer);
    }
    this.readRateLimitHeaders(reply.headers);
    if (reply.status === 200) return JSON.parse(await reply.text()) as unknown;
    if (reply.status === 404) throw this.errors.notFound(path);
    if (reply.status === 429) {
      throw this.errors.rateLimited(`${this.label} rate-limited at ${path}`, retryAfterMs(reply.headers['retry-after']));
    }
    const bodyText = await reply.text().catch(() => '');
    const detail = { status: reply.status, body: bodyText };
    if (reply.status >= 500 && reply.status <= 599) {
      throw this.errors.other(`${this.label} ${reply.status} at ${path}`, detail);
    }
    throw this.errors.other(`${this.label} unexpected ${reply.status} at ${path}`, detail);
  }

  private readRateLimitHeaders(headers: Record<string, string>): void {
    const remaining = headerNumber(headers['x-ratelimit-remaining']);
    if (remaining === null || remaining >= this.rateLimitFloor) return;
    const reset = headerNumber(headers['x-ratelimit-reset']);
    if (reset !== null && reset > 0) this.nextAllowedAt = this.now() + reset * 1000;
  }
}

function retryAfterMs(header: string | undefined): number {
  const seconds = headerNumber(header);
  return seconds !== null && seconds >= 0 ? seconds * 1000 : DEFAULT_RATE_LIMITED_WAIT_MS;
}
