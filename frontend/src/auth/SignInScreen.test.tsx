// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { MinecraftAuthError, isAccountProblem } from './accountChain';
import type { DeviceSignInPrompt, DeviceSignInResult } from './deviceSignIn';
import type { LaunchIdentity } from './identity';
import { deferred, flushPromises, installShell, removeShell, type Deferred } from '../test/fakeShell';
import { SignInScreen } from './SignInScreen';
import type { SignInAdapters } from './signInFlow';

const PROMPT: DeviceSignInPrompt = { userCode: 'ABCD-1234', verificationUri: 'https://www.microsoft.com/link', message: 'Enter the code ABCD-1234', expiresIn: 900 };
const IDENTITY: LaunchIdentity = { uuid: 'u', username: 'Steve', accessToken: 't' };

type Flow = { onPrompt: (prompt: DeviceSignInPrompt) => void; signal: AbortSignal; result: Deferred<DeviceSignInResult> };

/** Adapters whose every flow and identity the test settles by hand. */
function scripted() {
  const flows: Flow[] = [];
  const identities: Deferred<LaunchIdentity | null>[] = [];
  const adapters: SignInAdapters = {
    deviceSignIn: (onPrompt, signal) => {
      const result = deferred<DeviceSignInResult>();
      flows.push({ onPrompt, signal, result });
      return result.promise;
    },
    acquireIdentity: () => {
      const identity = deferred<LaunchIdentity | null>();
      identities.push(identity);
      return identity.promise;
    },
    isAccountProblem,
    signOut: vi.fn(async () => undefined),
    openInBrowser: vi.fn(),
    writeClipboard: vi.fn(async () => undefined),
  };
  return { adapters, flows, identities };
}

async function settle(action: () => void = () => undefined) {
  await act(async () => {
    action();
    await flushPromises();
  });
}

const signInButton = () => screen.getByRole('button', { name: /Sign in with Microsoft|Try again/ });
const errorText = () => screen.getByRole('alert').textContent?.trim();

afterEach(() => {
  cleanup();
  removeShell();
});

describe('SignInScreen', () => {
  it('walks the welcome, the connecting view, the code and the verifying view to onSignIn', async () => {
    const { adapters, flows, identities } = scripted();
    const onSignIn = vi.fn();
    const { container } = render(<SignInScreen onSignIn={onSignIn} adapters={adapters} />);
    expect(screen.getByRole('heading').textContent).toBe('Welcome to Tarnel');
    expect(container.querySelector('.flow.flow-signin .flow-center .signin-mark svg')).not.toBeNull();
    expect(container.querySelector('.fl-eyebrow')?.textContent).toBe('First run');
    expect(container.querySelector('.signin-foot')?.textContent).toBe(
      'Tarnel never sees your Microsoft password. By continuing you agree to the Terms & Privacy Policy.',
    );
    expect(screen.queryByRole('alert')).toBeNull();

    await settle(() => fireEvent.click(signInButton()));
    expect(screen.getByRole('heading').textContent).toBe('Connecting to Microsoft');
    expect(screen.getByRole('status').textContent).toBe('working\u2026');
    expect(screen.queryByRole('button')).toBeNull();

    await settle(() => flows[0]!.onPrompt(PROMPT));
    expect(screen.getByRole('heading').textContent).toBe('Sign in with Microsoft');
    expect(container.querySelector('.dc-code code')?.textContent).toBe('ABCD-1234');
    expect(container.querySelector('.dc-url.mono')?.textContent).toBe(PROMPT.verificationUri);
    expect(screen.getByRole('status').textContent).toBe('Waiting for you to finish in the browser\u2026');
    // Microsoft's own sentence and the code's lifetime are never shown.
    expect(container.textContent).not.toMatch(/Enter the code|900/);

    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Open the sign-in page' })));
    expect(adapters.openInBrowser).toHaveBeenCalledWith(PROMPT.verificationUri);

    await settle(() => flows[0]!.result.resolve({ ok: true }));
    expect(screen.getByRole('heading').textContent).toBe('Signing you in');
    expect(screen.queryByRole('button')).toBeNull();
    await settle(() => identities[0]!.resolve(IDENTITY));
    expect(onSignIn).toHaveBeenCalledTimes(1);
  });

  it('shows the text for each failed flow and offers "Try again"', async () => {
    const cases: [DeviceSignInResult, string][] = [
      [{ ok: false, reason: 'expired' }, 'The sign-in request timed out. Please try again.'],
      [{ ok: false, reason: 'declined' }, 'Sign-in was cancelled in the browser.'],
      [{ ok: false, reason: 'error', message: 'Sign-in is only available in the desktop app.' }, 'Sign-in is only available in the desktop app.'],
      [{ ok: false, reason: 'error', message: 'Microsoft device-code request failed (500 Internal Server Error)' }, 'Microsoft device-code request failed (500 Internal Server Error)'],
      [{ ok: false, reason: 'error' }, 'Sign-in failed. Please try again.'],
      [{ ok: false, reason: 'error', message: '' }, 'Sign-in failed. Please try again.'],
    ];
    for (const [result, text] of cases) {
      const { adapters, flows } = scripted();
      render(<SignInScreen onSignIn={() => undefined} adapters={adapters} />);
      await settle(() => fireEvent.click(signInButton()));
      await settle(() => flows[0]!.result.resolve(result));
      expect(errorText()).toBe(text);
      expect(signInButton().textContent).toBe('Try again');
      expect(screen.getByRole('heading').textContent).toBe('Welcome to Tarnel');
      cleanup();
    }
  });

  it('verifying: no identity is an error, an account problem signs out first, other failures count as signed in', async () => {
    const child = new MinecraftAuthError('xsts-child-account', 'This account belongs to a child.');
    const cases: { settle: (d: Deferred<LaunchIdentity | null>) => void; error: string | null; signsOut: boolean; signedIn: boolean }[] = [
      { settle: (d) => d.resolve(null), error: "Sign-in didn't complete. Please try again.", signsOut: false, signedIn: false },
      { settle: (d) => d.reject(child), error: 'This account belongs to a child.', signsOut: true, signedIn: false },
      { settle: (d) => d.reject(new TypeError('Failed to fetch')), error: null, signsOut: false, signedIn: true },
    ];
    for (const step of cases) {
      const { adapters, flows, identities } = scripted();
      const signedOut = deferred<void>();
      adapters.signOut = vi.fn(() => signedOut.promise);
      const onSignIn = vi.fn();
      render(<SignInScreen onSignIn={onSignIn} adapters={adapters} />);
      await settle(() => fireEvent.click(signInButton()));
      await settle(() => flows[0]!.result.resolve({ ok: true }));
      await settle(() => step.settle(identities[0]!));
      if (step.signsOut) {
        // The error waits for the sign-out to finish.
        expect(screen.getByRole('heading').textContent).toBe('Signing you in');
        await settle(() => signedOut.resolve());
      }
      expect(adapters.signOut).toHaveBeenCalledTimes(step.signsOut ? 1 : 0);
      expect(onSignIn).toHaveBeenCalledTimes(step.signedIn ? 1 : 0);
      if (step.error) expect(errorText()).toBe(step.error);
      cleanup();
    }
  });

  it('Cancel returns to the welcome at once, and the cancelled flow changes nothing when it ends', async () => {
    const { adapters, flows } = scripted();
    render(<SignInScreen onSignIn={() => undefined} adapters={adapters} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => flows[0]!.onPrompt(PROMPT));
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    expect(flows[0]!.signal.aborted).toBe(true);
    expect(screen.getByRole('heading').textContent).toBe('Welcome to Tarnel');
    await settle(() => flows[0]!.result.resolve({ ok: false, reason: 'declined' }));
    expect(screen.queryByRole('alert')).toBeNull();
    expect(signInButton().textContent).toBe('Sign in with Microsoft');
  });

  it('"Try again" replaces the earlier flow: only the new one reaches the screen', async () => {
    const { adapters, flows } = scripted();
    render(<SignInScreen onSignIn={() => undefined} adapters={adapters} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => flows[0]!.result.resolve({ ok: false, reason: 'expired' }));
    await settle(() => fireEvent.click(signInButton()));
    expect(flows).toHaveLength(2);
    await settle(() => flows[1]!.onPrompt({ ...PROMPT, userCode: 'NEW-CODE' }));
    // A late prompt of a flow that is no longer running is dropped.
    await settle(() => flows[0]!.onPrompt(PROMPT));
    expect(document.querySelector('.dc-code code')?.textContent).toBe('NEW-CODE');
  });

  it('leaving the screen while verifying aborts the flow: the identity that arrives later calls nothing', async () => {
    const { adapters, flows, identities } = scripted();
    const onSignIn = vi.fn();
    const { unmount } = render(<SignInScreen onSignIn={onSignIn} adapters={adapters} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => flows[0]!.result.resolve({ ok: true }));
    unmount();
    expect(flows[0]!.signal.aborted).toBe(true);
    await settle(() => identities[0]!.resolve(IDENTITY));
    expect(onSignIn).not.toHaveBeenCalled();
  });

  it('"Copied" stays after further copies and a failed copy, until the next flow starts', async () => {
    const { adapters, flows } = scripted();
    render(<SignInScreen onSignIn={() => undefined} adapters={adapters} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => flows[0]!.onPrompt(PROMPT));
    const copy = () => screen.getByRole('button', { name: /^Cop(y|ied)$/ });
    expect(copy().textContent).toBe('Copy');
    await settle(() => fireEvent.click(copy()));
    expect(adapters.writeClipboard).toHaveBeenCalledWith('ABCD-1234');
    expect(copy().textContent).toBe('Copied');
    expect(copy().querySelector('svg')).not.toBeNull();
    adapters.writeClipboard = vi.fn(async () => Promise.reject(new Error('denied')));
    await settle(() => fireEvent.click(copy()));
    expect(copy().textContent).toBe('Copied');

    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => flows[1]!.onPrompt(PROMPT));
    expect(copy().textContent).toBe('Copy');
  });

  it('the footer links open the home pages in the system browser inside the shell, and navigate normally outside', async () => {
    const { adapters } = scripted();
    render(<SignInScreen onSignIn={() => undefined} adapters={adapters} />);
    const terms = screen.getByRole('link', { name: 'Terms' });
    const privacy = screen.getByRole('link', { name: 'Privacy Policy' });
    for (const link of [terms, privacy]) {
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toBe('noopener noreferrer');
    }
    expect(new URL(terms.getAttribute('href')!).pathname).toBe('/terms');
    expect(new URL(privacy.getAttribute('href')!).pathname).toBe('/privacy');

    const popup = vi.spyOn(window, 'open').mockReturnValue(null);
    expect(fireEvent.click(terms)).toBe(true); // not prevented in the preview
    expect(popup).not.toHaveBeenCalled();
    const shell = installShell().on('open_external', () => null);
    let prevented = true;
    await settle(() => {
      prevented = !fireEvent.click(privacy);
    });
    expect(prevented).toBe(true);
    expect(shell.callsOf('open_external').map((call) => call.args)).toEqual([{ url: privacy.getAttribute('href') }]);
    expect(popup).not.toHaveBeenCalled();
    expect(adapters.openInBrowser).not.toHaveBeenCalled();
    popup.mockRestore();
  });
});
