import { describe, expect, it } from 'vitest';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import { exchangeMinecraftToken, isAccountProblem, MinecraftAuthError } from './accountChain';

const USER_AUTH = 'POST https://user.auth.xboxlive.com/user/authenticate';
const XSTS = 'POST https://xsts.auth.xboxlive.com/xsts/authorize';
const LOGIN = 'POST https://api.minecraftservices.com/authentication/login_with_xbox';
const PROFILE = 'GET https://api.minecraftservices.com/minecraft/profile';

const HEX_ID = '0123456789abcdef0123456789abcdef';

// A chain that succeeds unless a step is scripted otherwise.
function chain(overrides: Partial<Record<string, Response>> = {}): ScriptedFetch {
  const fake = new ScriptedFetch()
    .on(USER_AUTH, jsonReply({ Token: 'user-token' }))
    .on(XSTS, jsonReply({ Token: 'xsts-token', DisplayClaims: { xui: [{ uhs: 'hash' }] } }))
    .on(LOGIN, jsonReply({ access_token: 'mc-token' }))
    .on(PROFILE, jsonReply({ id: HEX_ID, name: 'Steve' }));
  for (const [key, reply] of Object.entries(overrides)) fake.on(key, reply!);
  return fake;
}

async function failureOf(fake: ScriptedFetch): Promise<MinecraftAuthError> {
  const error = await exchangeMinecraftToken('ms-token', fake.fetch).catch((e: unknown) => e);
  expect(error).toBeInstanceOf(MinecraftAuthError);
  return error as MinecraftAuthError;
}

describe('the account chain', () => {
  it('sends the four requests with their exact bodies and gives the profile and token', async () => {
    const fake = chain({ [PROFILE]: jsonReply({ id: HEX_ID.toUpperCase(), name: 'Steve' }) });
    const result = await exchangeMinecraftToken('ms-token', fake.fetch);
    expect(result).toEqual({
      profile: { id: HEX_ID, uuid: '01234567-89ab-cdef-0123-456789abcdef', name: 'Steve' },
      accessToken: 'mc-token',
    });
    expect(fake.urls()).toEqual([USER_AUTH, XSTS, LOGIN, PROFILE]);
    const [user, xsts, login, profile] = fake.sent;
    expect(user!.body).toBe(
      '{"Properties":{"AuthMethod":"RPS","SiteName":"user.auth.xboxlive.com","RpsTicket":"d=ms-token"},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"}',
    );
    expect(xsts!.body).toBe(
      '{"Properties":{"SandboxId":"RETAIL","UserTokens":["user-token"]},"RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"}',
    );
    expect(login!.body).toBe('{"identityToken":"XBL3.0 x=hash;xsts-token"}');
    for (const post of [user!, xsts!, login!]) {
      expect(post.headers.get('content-type')).toBe('application/json');
      expect(post.headers.get('accept')).toBe('application/json');
    }
    expect([...profile!.headers.entries()]).toEqual([['authorization', 'Bearer mc-token']]);
  });

  it.each([
    ['no Xbox account', XSTS, jsonReply({ XErr: 2148916233 }, 401), 'xsts-no-xbox-account',
      'This Microsoft account has no Xbox profile. Sign in at minecraft.net once to create one, then try again.', true],
    ['child account', XSTS, jsonReply({ XErr: 2148916238 }, 401), 'xsts-child-account',
      'This account is registered to a child and must be added to a Microsoft Family by an adult before it can play.', true],
    ['banned', XSTS, jsonReply({ XErr: 2148916227 }, 401), 'xsts-account-banned', 'This Microsoft account is banned from Xbox.', true],
    ['adult verification', XSTS, jsonReply({ XErr: 2148916237 }, 401), 'xsts-adult-verification',
      'This account needs adult verification before it can play.', true],
    ['unknown XErr', XSTS, jsonReply({ XErr: 123 }, 401), 'xsts-auth-failed', 'XSTS authorization denied (XErr 123)', false],
    ['401 with an empty body', XSTS, textReply('', 401), 'xsts-auth-failed', 'XSTS authorization denied', false],
    ['XSTS 500', XSTS, textReply('oops', 500), 'xsts-auth-failed', 'XSTS auth failed: 500', false],
    ['XSTS without user hash', XSTS, jsonReply({ Token: 'x', DisplayClaims: {} }), 'xsts-auth-failed',
      'XSTS auth returned no token or user hash', false],
    ['Xbox without token', USER_AUTH, jsonReply({ Token: '' }), 'xbox-auth-failed', 'Xbox auth returned no token', false],
    ['a 401 from Minecraft services', LOGIN, textReply('{"error":"UNAUTHORIZED"}', 401), 'minecraft-token-failed',
      'https://api.minecraftservices.com/authentication/login_with_xbox failed: 401 \u2014 {"error":"UNAUTHORIZED"}', false],
    ['a numeric access token', LOGIN, jsonReply({ access_token: 42 }), 'minecraft-token-failed',
      'Minecraft services returned no access token', false],
    ['profile missing', PROFILE, textReply('', 404), 'minecraft-profile-missing',
      'This Microsoft account has no Minecraft Java profile', true],
    ['profile 503', PROFILE, textReply('', 503), 'minecraft-profile-failed', 'Minecraft profile request failed: 503', false],
    ['dashed profile id', PROFILE, jsonReply({ id: '01234567-89ab-cdef-0123-456789abcdef', name: 'Steve' }),
      'minecraft-profile-failed', 'Minecraft profile response was missing id or name', false],
    ['profile without name', PROFILE, jsonReply({ id: HEX_ID, name: '' }), 'minecraft-profile-failed',
      'Minecraft profile response was missing id or name', false],
  ])('%s gives its code and sentence', async (_case, step, reply, code, message, accountProblem) => {
    const error = await failureOf(chain({ [step]: reply }));
    expect({ code: error.code, message: error.message, name: error.name }).toEqual({ code, message, name: 'MinecraftAuthError' });
    expect(isAccountProblem(error)).toBe(accountProblem);
  });

  it('cuts an error body to 400 units before collapsing its white space', async () => {
    const body = `  ${'line of text\n'.repeat(80)}`;
    const error = await failureOf(chain({ [USER_AUTH]: textReply(body, 400) }));
    const excerpt = body.slice(0, 400).replace(/\s+/g, ' ').trim();
    expect(error.message).toBe(`https://user.auth.xboxlive.com/user/authenticate failed: 400 \u2014 ${excerpt}`);
    expect(error.message).not.toMatch(/\n|ms-token/);
  });

  it('passes failures of other kinds through unchanged', async () => {
    const refusal = new TypeError('url not allowed on the configured scope: x');
    const fake = chain();
    fake.on(USER_AUTH, () => Promise.reject(refusal));
    await expect(exchangeMinecraftToken('ms-token', fake.fetch)).rejects.toBe(refusal);
    const notJson = chain({ [LOGIN]: textReply('<html>', 200) });
    // The body's parser is the fetch implementation's own, whose errors come from another realm
    // than the test's: the error is known by its name.
    await expect(exchangeMinecraftToken('ms-token', notJson.fetch)).rejects.toMatchObject({ name: 'SyntaxError' });
    expect(isAccountProblem(refusal)).toBe(false);
  });
});
