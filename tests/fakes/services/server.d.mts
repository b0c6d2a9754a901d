export type FakeRequest = {
  method: string;
  host: string;
  /** The path with its query. */
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
  readonly text: string;
  readonly json: unknown;
  readonly form: Record<string, string>;
};

export type FakeReply = {
  status?: number;
  headers?: Record<string, string>;
  json?: unknown;
  body?: string | Uint8Array;
};

export type RouteMatch = {
  method?: string | RegExp;
  host?: string | RegExp;
  /** Matched against the path with its query; a string ending in "*" is a prefix. */
  path?: string | RegExp;
  times?: number;
};

export type FakeServices = {
  hosts: string[];
  caFile: string;
  certFile: string;
  port: number;
  readonly connectTo: string;
  readonly environment: { TARNEL_TEST_CONNECT_TO: string; TARNEL_TEST_CA_FILE: string };
  url(host: string, pathAndQuery?: string): string;
  route(match: RouteMatch, answer: (request: FakeRequest) => FakeReply | Promise<FakeReply>): FakeServices;
  requests(filter?: RouteMatch): FakeRequest[];
  unmatched(): FakeRequest[];
  reset(): void;
  close(): Promise<void>;
};

/** A fake service family: the hosts it answers for and its default routes. */
export type FakeModule = {
  hosts?: string[];
  install(fake: FakeServices, options: Record<string, unknown>): void;
};

export const KNOWN_HOSTS: string[];
/** Options other than these reach every module's `install` (for example `launch`, the fake launch world's). */
export function startFakeServices(options?: { modules?: string[]; hosts?: string[]; port?: number; [option: string]: unknown }): Promise<FakeServices>;
