// @vitest-environment jsdom
// The sign-in screen over the real back end and fetch bridge (the command test driver) against the
// fake Microsoft identity, Xbox Live and Minecraft services.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hasStoredToken } from './identity';
import { profileStore } from './profileStore';
import { findTestDriver } from '../test/driverShell';
import { useDriverWithFakes } from '../test/driverWithFakes';
import { SignInScreen } from './SignInScreen';

const driver = findTestDriver();
const TOKEN = { method: 'POST', host: 'login.microsoftonline.com', path: '/consumers/oauth2/v2.0/token' } as const;
const oauthError = (error: string) => ({ status: 400, json: { error, error_description: error } });
const heading = () => screen.getByRole('heading').textContent;

describe.skipIf(!driver)('the sign-in screen through the real back end', () => {
  const run = useDriverWithFakes(driver!, ['microsoft', 'xbox', 'minecraftservices']);
  beforeEach(() => profileStore.publish(null));
  afterEach(cleanup);

  it('shows the code while Microsoft says pending, then signs in with the derived profile', async () => {
    const onSignIn = vi.fn();
    render(<SignInScreen onSignIn={onSignIn} />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Microsoft' }));
    expect(heading()).toBe('Connecting to Microsoft');
    await waitFor(() => expect(heading()).toBe('Sign in with Microsoft'));
    expect(document.querySelector('.dc-code code')?.textContent).toBe('FAKE-CODE');
    expect(document.querySelector('.dc-url')?.textContent).toBe('https://www.microsoft.com/link');
    await waitFor(() => expect(onSignIn).toHaveBeenCalledTimes(1), { timeout: 30000 });
    expect(profileStore.get()).toEqual({ uuid: '01234567-89ab-cdef-0123-456789abcdef', username: 'FakePlayer' });
    await expect(hasStoredToken()).resolves.toBe(true);
  });

  it('keeps waiting through "slow_down", five seconds longer', async () => {
    let polls = 0;
    run.fake.route(TOKEN, () => {
      polls += 1;
      return polls === 1 ? oauthError('slow_down') : oauthError('expired_token');
    });
    render(<SignInScreen onSignIn={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Microsoft' }));
    await waitFor(() => expect(polls).toBe(1), { timeout: 30000 });
    const slowedAt = Date.now();
    expect(heading()).toBe('Sign in with Microsoft');
    await waitFor(() => expect(screen.getByRole('alert').textContent?.trim()).toBe('The sign-in request timed out. Please try again.'), { timeout: 10000 });
    expect(Date.now() - slowedAt).toBeGreaterThanOrEqual(5500);
  }, 120000);

  it.each([
    ['declined in the browser', TOKEN, oauthError('authorization_declined'), 'Sign-in was cancelled in the browser.'],
    ['the device code expired', TOKEN, oauthError('expired_token'), 'The sign-in request timed out. Please try again.'],
    ['Microsoft refuses the start', { ...TOKEN, path: '/consumers/oauth2/v2.0/devicecode' }, { status: 500, json: {} }, /^Microsoft device-code request failed \(500/],
  ])('%s: the error box and "Try again"', async (_, where, reply, text) => {
    run.fake.route(where, () => reply);
    render(<SignInScreen onSignIn={() => undefined} />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Microsoft' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent?.trim()).toMatch(text), { timeout: 30000 });
    expect(screen.getByRole('button', { name: 'Try again' })).toBeInTheDocument();
  });

  it('a child account: the stored sign-in is deleted and the XSTS sentence is shown', async () => {
    run.fake.route({ method: 'POST', host: 'xsts.auth.xboxlive.com', path: '/xsts/authorize' }, () => ({
      status: 401,
      json: { Identity: '0', XErr: 2148916238, Message: '' },
    }));
    const onSignIn = vi.fn();
    render(<SignInScreen onSignIn={onSignIn} />);
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with Microsoft' }));
    await waitFor(() => expect(screen.queryByRole('alert')).not.toBeNull(), { timeout: 30000 });
    expect(screen.getByRole('alert').textContent).toMatch(/child/i);
    expect(heading()).toBe('Welcome to Tarnel');
    expect(onSignIn).not.toHaveBeenCalled();
    await expect(hasStoredToken()).resolves.toBe(false);
  });
});
