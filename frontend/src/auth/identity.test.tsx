// @vitest-environment jsdom
import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { deferred, FakeShell, installShell, removeShell } from '../test/fakeShell';
import { jsonReply, ScriptedFetch, textReply } from '../test/scriptedFetch';
import { acquireIdentity, hasStoredToken, restoreProfile, signOut } from './identity';
import { createProfileStore, profileStore, useProfile } from './profileStore';

const PROFILE_URL = 'GET https://api.minecraftservices.com/minecraft/profile';

function chainFetch(): ScriptedFetch {
  return new ScriptedFetch()
    .on('POST https://user.auth.xboxlive.com/user/authenticate', jsonReply({ Token: 'u' }))
    .on('POST https://xsts.auth.xboxlive.com/xsts/authorize', jsonReply({ Token: 'x', DisplayClaims: { xui: [{ uhs: 'h' }] } }))
    .on('POST https://api.minecraftservices.com/authentication/login_with_xbox', jsonReply({ access_token: 'mc-token' }))
    .on(PROFILE_URL, jsonReply({ id: 'ffffffffffffffffffffffffffffffff', name: 'Alex' }));
}

const ALEX = { uuid: 'ffffffff-ffff-ffff-ffff-ffffffffffff', username: 'Alex' };

let shell: FakeShell;
beforeEach(() => {
  profileStore.publish(null);
  shell = installShell(new FakeShell().on('auth_acquire_access_token', () => 'ms-token').on('auth_sign_out', () => null));
});
afterEach(removeShell);

describe('acquireIdentity', () => {
  it('publishes the profile and gives the launch identity', async () => {
    const identity = await acquireIdentity(chainFetch().fetch);
    expect(identity).toEqual({ ...ALEX, accessToken: 'mc-token' });
    expect(profileStore.get()).toEqual(ALEX);
    expect(shell.callsOf('auth_acquire_access_token')[0]!.args).toMatchObject({ scope: 'XboxLive.signin offline_access' });
  });

  it('publishes null when nobody is signed in, even over a shown profile', async () => {
    profileStore.publish(ALEX);
    shell.on('auth_acquire_access_token', () => null);
    await expect(acquireIdentity(chainFetch().fetch)).resolves.toBeNull();
    expect(profileStore.get()).toBeNull();
  });

  it('leaves the profile as it was when the chain or the back end fails', async () => {
    profileStore.publish(ALEX);
    const failing = chainFetch().on(PROFILE_URL, textReply('', 404));
    await expect(acquireIdentity(failing.fetch)).rejects.toMatchObject({ code: 'minecraft-profile-missing' });
    shell.on('auth_acquire_access_token', () => Promise.reject('keychain unavailable: locked'));
    await expect(acquireIdentity(chainFetch().fetch)).rejects.toMatchObject({ command: 'auth_acquire_access_token', message: 'keychain unavailable: locked' });
    expect(profileStore.get()).toEqual(ALEX);
  });

  it('drops a profile that arrives after a sign-out', async () => {
    const token = deferred<string>();
    shell.on('auth_acquire_access_token', () => token.promise);
    const pending = acquireIdentity(chainFetch().fetch);
    await signOut();
    token.resolve('ms-token');
    await expect(pending).resolves.toBeNull();
    expect(profileStore.get()).toBeNull();
    expect(shell.callsOf('auth_sign_out')).toHaveLength(1);
  });

  it('gives null outside the desktop app without asking anything', async () => {
    removeShell();
    const fake = chainFetch();
    await expect(acquireIdentity(fake.fetch)).resolves.toBeNull();
    expect(fake.sent).toHaveLength(0);
  });
});

describe('restoreProfile, signOut and hasStoredToken', () => {
  it('restores only when no profile is known, and never fails', async () => {
    profileStore.publish(ALEX);
    await restoreProfile(chainFetch().fetch);
    expect(shell.callsOf('auth_acquire_access_token')).toHaveLength(0);
    profileStore.publish(null);
    shell.on('auth_acquire_access_token', () => Promise.reject('boom'));
    await expect(restoreProfile(chainFetch().fetch)).resolves.toBeUndefined();
  });

  it('signs out on the page first and ignores a failing back end', async () => {
    profileStore.publish(ALEX);
    shell.on('auth_sign_out', () => {
      expect(profileStore.get()).toBeNull();
      throw 'auth state poisoned';
    });
    await expect(signOut()).resolves.toBeUndefined();
  });

  it('reports a stored token only when the back end says so', async () => {
    shell.on('auth_has_token', () => true);
    await expect(hasStoredToken()).resolves.toBe(true);
    shell.on('auth_has_token', () => Promise.reject('x'));
    await expect(hasStoredToken()).resolves.toBe(false);
    removeShell();
    await expect(hasStoredToken()).resolves.toBe(false);
  });
});

describe('profileStore', () => {
  it('calls every subscriber in order on every publish, even of the same value', () => {
    const store = createProfileStore();
    const seen: string[] = [];
    const stop = store.subscribe((p) => seen.push(`a:${p?.username ?? 'null'}`));
    store.subscribe((p) => seen.push(`b:${p?.username ?? 'null'}`));
    store.publish(ALEX);
    store.publish(ALEX);
    stop();
    store.publish(null);
    expect(seen).toEqual(['a:Alex', 'b:Alex', 'a:Alex', 'b:Alex', 'b:null']);
  });

  it('renders the published profile', () => {
    function Name() {
      return <span>{useProfile()?.username ?? 'nobody'}</span>;
    }
    render(<Name />);
    expect(screen.getByText('nobody')).toBeInTheDocument();
    act(() => profileStore.publish(ALEX));
    expect(screen.getByText('Alex')).toBeInTheDocument();
  });
});
