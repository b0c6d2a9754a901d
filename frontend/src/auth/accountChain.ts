// The Microsoft access token turned into the player's Minecraft profile and a Minecraft services
// token: Xbox Live user token, then XSTS token and user hash, then Minecraft token, then profile.
// Nothing here is stored or cached; error messages carry addresses, statuses and excerpts of
// error bodies, never a token.
import type { Fetcher } from '../shell/http';
import {
  MINECRAFT_LOGIN_URL,
  MINECRAFT_PROFILE_URL,
  MINECRAFT_SERVICES_HOST,
  MINECRAFT_WEB_HOST,
  XBOX_AUTH_DOMAIN,
  XBOX_USER_AUTH_HOST,
  XBOX_USER_AUTH_URL,
  XSTS_AUTHORIZE_URL,
} from './config';
import { nonEmptyString, recordOf } from '../lib/json';

export type MinecraftAuthErrorCode =
  | 'xbox-auth-failed'
  | 'xsts-auth-failed'
  | 'xsts-account-banned'
  | 'xsts-no-xbox-account'
  | 'xsts-region-unavailable'
  | 'xsts-adult-verification'
  | 'xsts-child-account'
  | 'minecraft-token-failed'
  | 'minecraft-profile-missing'
  | 'minecraft-profile-failed';

export class MinecraftAuthError extends Error {
  override readonly name = 'MinecraftAuthError';
  readonly code: MinecraftAuthErrorCode;

  constructor(code: MinecraftAuthErrorCode, message: string) {
    super(message);
    this.code = code;
  }
}

export type MinecraftProfile = { id: string; uuid: string; name: string };

const ADULT_VERIFICATION = 'This account needs adult verification before it can play.';

export const xstsErrorTable: ReadonlyMap<number, { code: MinecraftAuthErrorCode; message: string }> = new Map([
  [2148916227, { code: 'xsts-account-banned', message: 'This Microsoft account is banned from Xbox.' }],
  [
    2148916233,
    {
      code: 'xsts-no-xbox-account',
      message: `This Microsoft account has no Xbox profile. Sign in at ${MINECRAFT_WEB_HOST} once to create one, then try again.`,
    },
  ],
  [2148916235, { code: 'xsts-region-unavailable', message: "Xbox Live is not available in this account's region." }],
  [2148916236, { code: 'xsts-adult-verification', message: ADULT_VERIFICATION }],
  [2148916237, { code: 'xsts-adult-verification', message: ADULT_VERIFICATION }],
  [
    2148916238,
    {
      code: 'xsts-child-account',
      message:
        'This account is registered to a child and must be added to a Microsoft Family by an adult before it can play.',
    },
  ],
]);

const ACCOUNT_PROBLEMS: ReadonlySet<string> = new Set([
  'minecraft-profile-missing',
  'xsts-no-xbox-account',
  'xsts-child-account',
  'xsts-account-banned',
  'xsts-region-unavailable',
  'xsts-adult-verification',
]);

/** True when the account itself cannot play (as opposed to a failed request). */
export function isAccountProblem(error: unknown): boolean {
  return error instanceof MinecraftAuthError && ACCOUNT_PROBLEMS.has(error.code);
}

const JSON_HEADERS = { 'content-type': 'application/json', accept: 'application/json' };

function member(value: unknown, key: string): unknown {
  return recordOf(value)[key];
}

async function errorExcerpt(response: Response): Promise<string> {
  let text = '';
  try {
    text = await response.text();
  } catch {
    text = '';
  }
  return text.slice(0, 400).replace(/\s+/g, ' ').trim();
}

function isSuccess(response: Response): boolean {
  return response.status >= 200 && response.status <= 299;
}

export async function postJson(
  fetch: Fetcher,
  address: string,
  body: unknown,
  code: MinecraftAuthErrorCode,
): Promise<unknown> {
  const response = await fetch(address, { method: 'POST', headers: JSON_HEADERS, body: JSON.stringify(body) });
  if (!isSuccess(response)) {
    const excerpt = await errorExcerpt(response);
    const tail = excerpt === '' ? '' : ` \u2014 ${excerpt}`;
    throw new MinecraftAuthError(code, `${address} failed: ${response.status}${tail}`);
  }
  return response.json();
}

export async function xstsAuthorize(fetch: Fetcher, userToken: string): Promise<unknown> {
  const body = {
    Properties: { SandboxId: 'RETAIL', UserTokens: [userToken] },
    RelyingParty: `rp://${MINECRAFT_SERVICES_HOST}/`,
    TokenType: 'JWT',
  };
  const response = await fetch(XSTS_AUTHORIZE_URL, { method: 'POST', headers: JSON_HEADERS, body: JSON.stringify(body) });
  if (response.status === 401) {
    let reply: unknown = undefined;
    try {
      reply = JSON.parse(await response.text());
    } catch {
      reply = undefined;
    }
    const xerr = member(reply, 'XErr');
    const known = typeof xerr === 'number' ? xstsErrorTable.get(xerr) : undefined;
    if (known) throw new MinecraftAuthError(known.code, known.message);
    const detail = xerr !== undefined && xerr !== null ? ` (XErr ${String(xerr)})` : '';
    throw new MinecraftAuthError('xsts-auth-failed', `XSTS authorization denied${detail}`);
  }
  if (!isSuccess(response)) {
    throw new MinecraftAuthError('xsts-auth-failed', `XSTS auth failed: ${response.status}`);
  }
  return response.json();
}

const PROFILE_ID = /^[0-9a-f]{32}$/i;

export function dashUuid(id: string): string {
  return `${id.slice(0, 8)}-${id.slice(8, 12)}-${id.slice(12, 16)}-${id.slice(16, 20)}-${id.slice(20)}`;
}

export async function fetchMinecraftProfile(fetch: Fetcher, minecraftToken: string): Promise<MinecraftProfile> {
  const response = await fetch(MINECRAFT_PROFILE_URL, { headers: { authorization: `Bearer ${minecraftToken}` } });
  if (response.status === 404) {
    throw new MinecraftAuthError('minecraft-profile-missing', 'This Microsoft account has no Minecraft Java profile');
  }
  if (!isSuccess(response)) {
    throw new MinecraftAuthError('minecraft-profile-failed', `Minecraft profile request failed: ${response.status}`);
  }
  const reply: unknown = await response.json();
  const id = member(reply, 'id');
  const name = nonEmptyString(member(reply, 'name'));
  if (typeof id !== 'string' || !PROFILE_ID.test(id) || name === null) {
    throw new MinecraftAuthError('minecraft-profile-failed', 'Minecraft profile response was missing id or name');
  }
  const lower = id.toLowerCase();
  return { id: lower, uuid: dashUuid(lower), name };
}

export async function exchangeMinecraftToken(
  microsoftToken: string,
  fetch: Fetcher,
): Promise<{ profile: MinecraftProfile; accessToken: string }> {
  const userReply = await postJson(
    fetch,
    XBOX_USER_AUTH_URL,
    {
      Properties: { AuthMethod: 'RPS', SiteName: XBOX_USER_AUTH_HOST, RpsTicket: `d=${microsoftToken}` },
      RelyingParty: `http://${XBOX_AUTH_DOMAIN}`,
      TokenType: 'JWT',
    },
    'xbox-auth-failed',
  );
  const userToken = nonEmptyString(member(userReply, 'Token'));
  if (userToken === null) throw new MinecraftAuthError('xbox-auth-failed', 'Xbox auth returned no token');

  const xstsReply = await xstsAuthorize(fetch, userToken);
  const xstsToken = nonEmptyString(member(xstsReply, 'Token'));
  const claims = member(member(xstsReply, 'DisplayClaims'), 'xui');
  const userHash = nonEmptyString(member(Array.isArray(claims) ? claims[0] : undefined, 'uhs'));
  if (xstsToken === null || userHash === null) {
    throw new MinecraftAuthError('xsts-auth-failed', 'XSTS auth returned no token or user hash');
  }

  const loginReply = await postJson(
    fetch,
    MINECRAFT_LOGIN_URL,
    { identityToken: `XBL3.0 x=${userHash};${xstsToken}` },
    'minecraft-token-failed',
  );
  const accessToken = nonEmptyString(member(loginReply, 'access_token'));
  if (accessToken === null) {
    throw new MinecraftAuthError('minecraft-token-failed', 'Minecraft services returned no access token');
  }

  const profile = await fetchMinecraftProfile(fetch, accessToken);
  return { profile, accessToken };
}
