// A fetch for unit tests: answers from a table keyed by "METHOD address" and records each call.
import { vi } from 'vitest';
import type { Fetcher } from '../shell/http';
import { FakeShell } from './fakeShell';

export type SentRequest = { method: string; url: string; headers: Headers; body: string | null; signal: AbortSignal | null };
export type ScriptedAnswer = Response | ((request: SentRequest) => Response | Promise<Response>);

export function jsonReply(value: unknown, status = 200): Response {
  return new Response(JSON.stringify(value), { status, headers: { 'content-type': 'application/json' } });
}

export function textReply(text: string, status: number): Response {
  return new Response(text, { status });
}

export class ScriptedFetch {
  readonly sent: SentRequest[] = [];
  private readonly answers = new Map<string, ScriptedAnswer[]>();

  /** Queues answers for one request key; the last one repeats. */
  on(key: string, ...answers: ScriptedAnswer[]): this {
    this.answers.set(key, answers);
    return this;
  }

  readonly fetch: Fetcher = async (input, init) => {
    const request: SentRequest = {
      method: (init?.method ?? 'GET').toUpperCase(),
      url: input,
      headers: new Headers(init?.headers),
      body: typeof init?.body === 'string' ? init.body : null,
      signal: init?.signal ?? null,
    };
    this.sent.push(request);
    if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
    const queue = this.answers.get(`${request.method} ${input}`);
    if (!queue || queue.length === 0) throw new TypeError(`no scripted answer for ${request.method} ${input}`);
    const answer = queue.length > 1 ? queue.shift()! : queue[0]!;
    const response = typeof answer === 'function' ? await answer(request) : answer.clone();
    return response;
  };

  urls(): string[] {
    return this.sent.map((request) => `${request.method} ${request.url}`);
  }

  /** The requests sent to one request key. */
  sentTo(key: string): SentRequest[] {
    return this.sent.filter((request) => `${request.method} ${request.url}` === key);
  }
}

/**
 * Makes `server` answer the page's fetch: through the fake shell's fetch bridge when a fake shell is
 * installed, as the browser's own fetch otherwise (undone by `vi.unstubAllGlobals`).
 */
export function servePageFetch<Server extends { fetch: Fetcher }>(server: Server): Server {
  if (window.__TARNEL__ instanceof FakeShell) window.__TARNEL__.serveHttp(server.fetch);
  else vi.stubGlobal('fetch', server.fetch);
  return server;
}
