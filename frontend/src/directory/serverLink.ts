// Linking the launcher to a members-only server: the server starts a link and names its sign-in
// broker, the broker turns the player's Microsoft token into an identity assertion, and the
// server exchanges that for a session token. Tokens are kept in memory for the run, in front of
// the back end's session store, keyed by the origin text exactly as the caller passes it.
import { guessDesktopOs, type DesktopOs } from '../ui/desktopOs';
import { acquireMicrosoftToken } from '../auth/identity';
import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';
import { fetch as bridgeFetch, type Fetcher } from '../shell/http';
import { isTrustedBroker } from './homeService';
import { isRecord, type JsonObject } from '../lib/json';

export type TarnelLinkErrorCode =
  | 'not-desktop'
  | 'unconfigured'
  | 'failed'
  | 'untrusted-broker'
  | 'not-signed-in'
  | 'unverified'
  | 'pending'
  | 'revoked'
  | 'no-account';

export class TarnelLinkError extends Error {
  override readonly name = 'TarnelLinkError';
  readonly code: TarnelLinkErrorCode;
  readonly webUrl?: string;

  constructor(code: TarnelLinkErrorCode, message: string, webUrl?: string) {
    super(message);
    this.code = code;
    if (webUrl !== undefined) this.webUrl = webUrl;
  }
}

export const LINK_MESSAGES = {
  notDesktop: 'Linking is only available in the desktop app.',
  unconfigured: 'This server hasn\u2019t set up Minecraft sign-in yet.',
  startResponded: (status: number) => `Couldn\u2019t reach this server (responded ${status}).`,
  startUnreachable: 'Couldn\u2019t reach this server to sign in.',
  startInvalid: 'This server returned an invalid sign-in response.',
  untrustedBroker: 'This server uses a sign-in broker the launcher doesn\u2019t trust.',
  notSignedIn: 'Sign in with Microsoft in the launcher first.',
  brokerRefused: 'Couldn\u2019t verify your Minecraft account. Try signing in again.',
  brokerEmpty: 'Identity verification returned nothing.',
  brokerUnreachable: 'Couldn\u2019t reach the sign-in broker.',
  sessionUnreachable: 'Couldn\u2019t reach this server to finish signing in.',
  pending: 'Your membership is waiting for an admin to approve it.',
  revoked: 'Your access to this server was revoked.',
  noAccount: 'You\u2019re not a member of this server yet. Join it on the web, then try again.',
  sessionFailed: 'Couldn\u2019t sign in to this server.',
} as const;

// --- Session tokens ----------------------------------------------------------------------------

const sessionTokens = new Map<string, string>();

export async function getSessionToken(origin: string): Promise<string | null> {
  const cached = sessionTokens.get(origin);
  if (cached !== undefined) return cached;
  if (!isDesktopShell()) return null;
  let stored: string | null;
  try {
    stored = await call('tarnel_session_get', { origin });
  } catch {
    return null;
  }
  if (typeof stored !== 'string' || stored === '') return null;
  sessionTokens.set(origin, stored);
  return stored;
}

export async function setSessionToken(origin: string, token: string): Promise<void> {
  sessionTokens.set(origin, token);
  if (!isDesktopShell()) return;
  try {
    await call('tarnel_session_set', { origin, token });
  } catch {
    // The token still serves this run from memory.
  }
}

export async function clearSessionToken(origin: string): Promise<void> {
  sessionTokens.delete(origin);
  if (!isDesktopShell()) return;
  try {
    await call('tarnel_session_clear', { origin });
  } catch {
    // Nothing more to undo here.
  }
}

/** A session token for the server, linking first when none is known (or when told to). */
export async function ensureSession(
  origin: string,
  options: { forceRelink?: boolean } = {},
  fetch: Fetcher = bridgeFetch,
): Promise<string> {
  if (options.forceRelink) {
    await clearSessionToken(origin);
    return linkServer(origin, fetch);
  }
  return (await getSessionToken(origin)) ?? linkServer(origin, fetch);
}

export { guessDesktopOs, type DesktopOs };

// --- The link flow -------------------------------------------------------------------------------

const OS_NAMES: Record<DesktopOs, string> = { mac: 'macOS', win: 'Windows', gnome: 'Linux' };

export function deviceLabel(os: DesktopOs = guessDesktopOs()): string {
  return `Tarnel Launcher on ${OS_NAMES[os]}`;
}


function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}

function failed(message: string): TarnelLinkError {
  return new TarnelLinkError('failed', message);
}

type LinkStart = { issuer: unknown; clientId: unknown; nonce: unknown; attempt: unknown };

async function startLink(origin: string, fetch: Fetcher): Promise<LinkStart> {
  let reply: unknown;
  try {
    const response = await fetch(new URL('/auth/launcher/start', origin).toString());
    if (response.status === 503) throw new TarnelLinkError('unconfigured', LINK_MESSAGES.unconfigured);
    if (!isSuccess(response.status)) throw failed(LINK_MESSAGES.startResponded(response.status));
    reply = await response.json();
  } catch (error) {
    if (error instanceof TarnelLinkError) throw error;
    throw failed(LINK_MESSAGES.startUnreachable);
  }
  // Each value is sent back as received; absent, null, false, 0 and "" count as missing.
  if (!isRecord(reply) || !reply.issuer || !reply.clientId || !reply.nonce || !reply.attempt) {
    throw failed(LINK_MESSAGES.startInvalid);
  }
  return { issuer: reply.issuer, clientId: reply.clientId, nonce: reply.nonce, attempt: reply.attempt };
}

async function askBroker(issuer: string, start: LinkStart, microsoftToken: string, fetch: Fetcher): Promise<unknown> {
  let reply: unknown;
  try {
    const response = await fetch(new URL('/api/auth/tarnel/launcher/assert', issuer).toString(), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ client_id: start.clientId, nonce: start.nonce, microsoft_access_token: microsoftToken }),
    });
    if (!isSuccess(response.status)) throw new TarnelLinkError('unverified', LINK_MESSAGES.brokerRefused);
    reply = await response.json();
  } catch (error) {
    if (error instanceof TarnelLinkError) throw error;
    throw failed(LINK_MESSAGES.brokerUnreachable);
  }
  if (reply === null) throw failed(LINK_MESSAGES.brokerUnreachable);
  const assertion = (reply as JsonObject)['identity_assertion'];
  if (assertion === undefined || assertion === null || assertion === '') {
    throw new TarnelLinkError('unverified', LINK_MESSAGES.brokerEmpty);
  }
  return assertion;
}

async function openSession(
  origin: string,
  start: LinkStart,
  assertion: unknown,
  fetch: Fetcher,
): Promise<{ ok: boolean; reply: JsonObject }> {
  let response: Response;
  try {
    response = await fetch(new URL('/auth/launcher/session', origin).toString(), {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ assertion, attempt: start.attempt, label: deviceLabel() }),
    });
  } catch {
    throw failed(LINK_MESSAGES.sessionUnreachable);
  }
  let reply: unknown = {};
  try {
    reply = await response.json();
  } catch {
    reply = {};
  }
  return { ok: isSuccess(response.status), reply: isRecord(reply) ? reply : {} };
}

function sessionRefusal(reply: JsonObject): TarnelLinkError {
  const webUrl = typeof reply.joinUrl === 'string' ? reply.joinUrl : undefined;
  if (reply.status === 'pending') return new TarnelLinkError('pending', LINK_MESSAGES.pending, webUrl);
  if (reply.status === 'revoked') return new TarnelLinkError('revoked', LINK_MESSAGES.revoked, webUrl);
  if (reply.status === 'no-account') return new TarnelLinkError('no-account', LINK_MESSAGES.noAccount, webUrl);
  return failed(LINK_MESSAGES.sessionFailed);
}

/**
 * Runs the link flow and stores the new session token. Fails with a `TarnelLinkError`, or with
 * the back end's own failure when the Microsoft token cannot be asked for.
 */
export async function linkServer(origin: string, fetch: Fetcher = bridgeFetch): Promise<string> {
  if (!isDesktopShell()) throw new TarnelLinkError('not-desktop', LINK_MESSAGES.notDesktop);
  const start = await startLink(origin, fetch);
  // Checked before any Microsoft token is asked for.
  if (typeof start.issuer !== 'string' || !isTrustedBroker(start.issuer, origin)) {
    throw new TarnelLinkError('untrusted-broker', LINK_MESSAGES.untrustedBroker);
  }
  const microsoftToken = await acquireMicrosoftToken();
  if (!microsoftToken) throw new TarnelLinkError('not-signed-in', LINK_MESSAGES.notSignedIn);
  const assertion = await askBroker(start.issuer, start, microsoftToken, fetch);
  const { ok, reply } = await openSession(origin, start, assertion, fetch);
  const token = reply.sessionToken;
  if (ok && typeof token === 'string' && token !== '') {
    await setSessionToken(origin, token);
    return token;
  }
  throw sessionRefusal(reply);
}

/** Forgets every token held in memory (for tests of a fresh page). */
export function resetSessionCacheForTests(): void {
  sessionTokens.clear();
}
