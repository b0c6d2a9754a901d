// @vitest-environment jsdom
// The whole sign-in through the real back end and fetch bridge (the command test driver) against
// the fake Microsoft identity, Xbox Live and Minecraft services.
import { beforeEach, describe, expect, it } from 'vitest';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { deviceSignIn } from './deviceSignIn';
import { acquireIdentity, hasStoredToken, signOut } from './identity';
import { profileStore } from './profileStore';

const driver = findTestDriver();

describe.skipIf(!driver)('sign-in through the real back end', () => {
  const run = useDriverWithFakes(driver!, ['microsoft', 'xbox', 'minecraftservices']);
  beforeEach(() => profileStore.publish(null));

  it('runs the device flow, then the chain gives the profile and the launch identity', async () => {
    const prompts: unknown[] = [];
    const result = await deviceSignIn((prompt) => prompts.push(prompt), new AbortController().signal);
    expect(result).toEqual({ ok: true });
    expect(prompts).toEqual([
      { userCode: 'FAKE-CODE', verificationUri: 'https://www.microsoft.com/link', message: 'To sign in, enter the code FAKE-CODE', expiresIn: 900 },
    ]);
    await expect(hasStoredToken()).resolves.toBe(true);

    const identity = await acquireIdentity();
    expect(identity).toEqual({
      uuid: '01234567-89ab-cdef-0123-456789abcdef',
      username: 'FakePlayer',
      accessToken: 'fake-minecraft-access-token',
    });
    expect(profileStore.get()).toEqual({ uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'FakePlayer' });

    const polls = run.fake.requests({ path: '/consumers/oauth2/v2.0/token' }).map((r) => r.form.grant_type);
    expect(polls).toEqual([
      'urn:ietf:params:oauth:grant-type:device_code',
      'urn:ietf:params:oauth:grant-type:device_code',
      'refresh_token',
    ]);
    expect(run.fake.requests().map((r) => `${r.method} ${r.host}${r.path}`).slice(-4)).toEqual([
      'POST user.auth.xboxlive.com/user/authenticate',
      'POST xsts.auth.xboxlive.com/xsts/authorize',
      'POST api.minecraftservices.com/authentication/login_with_xbox',
      'GET api.minecraftservices.com/minecraft/profile',
    ]);
    // The page keeps nothing of the chain.
    expect(JSON.stringify({ ...localStorage })).not.toMatch(/fake-/);
    expect(run.fake.unmatched()).toEqual([]);

    await signOut();
    await expect(hasStoredToken()).resolves.toBe(false);
    await expect(acquireIdentity()).resolves.toBeNull();
  });

  it('gives the sentence of a child account from the real XSTS reply', async () => {
    await deviceSignIn(() => undefined, new AbortController().signal);
    run.fake.route({ method: 'POST', host: 'xsts.auth.xboxlive.com', path: '/xsts/authorize' }, () => ({
      status: 401,
      json: { Identity: '0', XErr: 2148916238, Message: '' },
    }));
    await expect(acquireIdentity()).rejects.toMatchObject({
      name: 'MinecraftAuthError',
      code: 'xsts-child-account',
    });
    expect(profileStore.get()).toBeNull();
  });
});
