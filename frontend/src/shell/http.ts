// The page's fetch through the shell's HTTP bridge ("plugin:http|..."): the back end sends the
// request (only to URLs of its configured scope, with its own cookie jar) and the page gets a
// standard Response. Outside the shell (the browser preview) this is the page's own fetch.
import { isDesktopShell } from './bridge';
import { call, type BodyChunk, type FetchAnswer } from './commands';

export type ClientOptions = {
  /** Redirects followed before the request fails; 0 answers the redirect itself. */
  maxRedirections?: number;
};

function abortError(signal?: AbortSignal | null): unknown {
  if (signal?.reason !== undefined) return signal.reason;
  return new DOMException('The operation was aborted.', 'AbortError');
}

export function toBase64(bytes: Uint8Array): string {
  let binary = '';
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

function fromBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

function concat(parts: Uint8Array[]): Uint8Array<ArrayBuffer> {
  const total = parts.reduce((sum, part) => sum + part.length, 0);
  const out = new Uint8Array(total);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

// The request as the bridge wants it: method, URL, header pairs, body bytes.
async function describeRequest(input: string | URL | Request, init?: RequestInit) {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : input.toString();
  const method = (init?.method ?? request?.method ?? 'GET').toString();
  const headers = new Headers(init?.headers ?? request?.headers);
  let body: Uint8Array | null = null;
  if (init?.body != null) {
    // A Response serialises every body kind the way fetch does, with its default content type.
    const encoded = new Response(init.body);
    const type = encoded.headers.get('content-type');
    if (type && !headers.has('content-type')) headers.set('content-type', type);
    body = new Uint8Array(await encoded.arrayBuffer());
  } else if (request && request.body != null) {
    body = new Uint8Array(await request.arrayBuffer());
  }
  const upper = method.toUpperCase();
  if (body && (upper === 'GET' || upper === 'HEAD')) {
    throw new TypeError('Request with GET/HEAD method cannot have body.');
  }
  return { url, method, headers: Array.from(headers.entries()), body };
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function toResponse(answer: FetchAnswer, body: Uint8Array<ArrayBuffer>): Response {
  const status = answer.status;
  const init: ResponseInit = { headers: answer.headers };
  // The Response constructor only takes 200-599; other statuses are set on the object.
  if (status >= 200 && status <= 599) {
    init.status = status;
    init.statusText = answer.statusText;
  }
  const response = new Response(NULL_BODY_STATUS.has(status) ? null : body, init);
  Object.defineProperty(response, 'url', { value: answer.url });
  if (!(status >= 200 && status <= 599)) {
    Object.defineProperty(response, 'status', { value: status });
    Object.defineProperty(response, 'ok', { value: false });
    Object.defineProperty(response, 'statusText', { value: answer.statusText });
  }
  return response;
}

/**
 * fetch() through the shell. Rejects with the back end's `CommandError` (for example "url not
 * allowed on the configured scope: <url>") or, when `signal` aborts, with its reason.
 */
export async function fetch(input: string | URL | Request, init?: RequestInit & ClientOptions): Promise<Response> {
  if (!isDesktopShell()) return globalThis.fetch(input, init);
  const signal = init?.signal ?? (input instanceof Request ? input.signal : null);
  if (signal?.aborted) throw abortError(signal);

  const request = await describeRequest(input, init);
  const clientConfig: Record<string, unknown> = {
    method: request.method,
    url: request.url,
    headers: request.headers,
    data: request.body ? toBase64(request.body) : null,
  };
  if (init?.maxRedirections !== undefined) clientConfig.maxRedirections = init.maxRedirections;
  if (init?.redirect === 'manual') clientConfig.maxRedirections = 0;

  const rid = await call('plugin:http|fetch', { clientConfig });
  let answered = false;
  let bodyRid: number | null = null;
  let aborted = false;
  const onAbort = () => {
    aborted = true;
    if (!answered) void call('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
    else if (bodyRid !== null) void call('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
  };
  signal?.addEventListener('abort', onAbort, { once: true });
  try {
    if (signal?.aborted) onAbort();
    let answer: FetchAnswer;
    try {
      answer = await call('plugin:http|fetch_send', { rid });
    } catch (error) {
      if (aborted) throw abortError(signal);
      throw error;
    }
    answered = true;
    bodyRid = answer.rid;
    if (aborted) {
      onAbort();
      throw abortError(signal);
    }
    const parts: Uint8Array[] = [];
    for (;;) {
      let chunk: BodyChunk;
      try {
        chunk = await call('plugin:http|fetch_read_body', { rid: answer.rid });
      } catch (error) {
        if (aborted) throw abortError(signal);
        throw error;
      }
      if (aborted) throw abortError(signal);
      if (chunk.data) parts.push(fromBase64(chunk.data));
      if (chunk.done) break;
    }
    if (init?.redirect === 'error' && answer.status >= 300 && answer.status < 400) {
      throw new TypeError('unexpected redirect');
    }
    return toResponse(answer, concat(parts));
  } finally {
    signal?.removeEventListener('abort', onAbort);
  }
}

/** A fetch-compatible function: page modules take one so tests can pass a scripted fake. */
export type Fetcher = (input: string, init?: RequestInit) => Promise<Response>;
