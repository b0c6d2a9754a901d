// The launch's reads of outside documents: through the shell's HTTP fetch bridge, with the
// server's session token on requests to the server's own origin only.
import { fetch as shellFetch } from '../shell/http';
import type { LoadoutManifest } from '../directory/loadoutManifest';
import type { LoadoutRef } from '../directory/playLinks';

export interface PipelineFetcher {
  getJson(url: string): Promise<unknown>;
  getText(url: string): Promise<string>;
  /** The size a HEAD request reports, or null when it reports none. */
  getContentLength?(url: string): Promise<number | null>;
}

export type FetchFunction = (url: string, init: RequestInit) => Promise<Response>;

export type FetcherOptions = {
  tarnelOrigin?: string | null;
  tarnelSession?: string | null;
  /** The vanilla pseudo-loadout cache, looked up before a manifest request. */
  cachedPseudoPack?: (ref: LoadoutRef) => LoadoutManifest | null;
  fetch?: FetchFunction;
};

function originOf(text: string): string | null {
  try {
    const origin = new URL(text).origin;
    return origin === 'null' ? null : origin;
  } catch {
    return null;
  }
}

const MANIFEST_PATH = /^\/i\/([^/]+)\/manifest\.json$/;

export function createPipelineFetcher(options: FetcherOptions = {}): PipelineFetcher {
  const serverOrigin = options.tarnelOrigin ? originOf(options.tarnelOrigin) : null;
  const send = options.fetch ?? ((url, init) => shellFetch(url, init));

  const onServer = (url: string) => serverOrigin !== null && originOf(url) === serverOrigin;

  async function request(url: string, method: 'GET' | 'HEAD'): Promise<Response> {
    const headers: Record<string, string> = {};
    if (options.tarnelSession && onServer(url)) headers.Authorization = `Bearer ${options.tarnelSession}`;
    return send(url, { method, headers });
  }

  async function getOk(url: string): Promise<Response> {
    const response = await request(url, 'GET');
    if (response.status < 200 || response.status > 299) throw new Error(`GET ${url} responded ${response.status}`);
    return response;
  }

  function cachedManifest(url: string): LoadoutManifest | null {
    if (!options.cachedPseudoPack || !options.tarnelOrigin || !onServer(url)) return null;
    const match = MANIFEST_PATH.exec(new URL(url).pathname);
    if (!match) return null;
    let loadoutId: string;
    try {
      loadoutId = decodeURIComponent(match[1]!);
    } catch {
      return null;
    }
    return options.cachedPseudoPack({ tarnelOrigin: options.tarnelOrigin, loadoutId });
  }

  return {
    async getJson(url) {
      const cached = cachedManifest(url);
      if (cached) return cached;
      return (await getOk(url)).json();
    },
    async getText(url) {
      return (await getOk(url)).text();
    },
    async getContentLength(url) {
      const response = await request(url, 'HEAD');
      if (response.status < 200 || response.status > 299) return null;
      const header = response.headers.get('content-length');
      if (header === null || header.trim() === '') return null;
      const length = Number(header);
      return Number.isFinite(length) && length >= 0 ? length : null;
    },
  };
}
