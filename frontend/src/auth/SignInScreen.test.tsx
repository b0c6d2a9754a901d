// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { DevicePollReply } from '../shell/commands';
import { deferred, installShell, removeShell } from '../test/fakeShell';
import { FakeSignIn } from '../test/fakeSignIn';
import { SignInScreen } from './SignInScreen';

const PROMPT = { userCode: 'ABCD-1234', verificationUri: 'https://www.microsoft.com/link', message: 'Enter the code ABCD-1234', expiresIn: 900, interval: 1 };
const CHILD_TEXT = 'This account is registered to a child and must be added to a Microsoft Family by an adult before it can play.';

/** The sign-in commands answered by a fake shell installed for the page; the test settles each answer. */
function signInShell(): FakeSignIn {
  const fake = new FakeSignIn();
  installShell(fake.shell);
  return fake;
}

/** Runs `action`, then lets a poll interval pass and every answer given reach the screen. */
async function settle(action: () => void = () => undefined) {
  await act(async () => {
    action();
    await vi.advanceTimersByTimeAsync(PROMPT.interval * 1000);
  });
}

const signInButton = () => screen.getByRole('button', { name: /Sign in with Microsoft|Try again/ });
const errorText = () => screen.getByRole('alert').textContent?.trim();
const heading = () => screen.getByRole('heading').textContent;

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  removeShell();
  vi.useRealTimers();
});

describe('SignInScreen', () => {
  it('walks the welcome, the connecting view, the code and the verifying view to onSignIn', async () => {
    const fake = signInShell();
    const onSignIn = vi.fn();
    const { container } = render(<SignInScreen onSignIn={onSignIn} />);
    expect(heading()).toBe('Welcome to Tarnel');
    expect(container.querySelector('.flow.flow-signin .flow-center .signin-mark svg')).not.toBeNull();
    expect(container.querySelector('.fl-eyebrow')?.textContent).toBe('First run');
    expect(container.querySelector('.signin-foot')?.textContent).toBe(
      'Tarnel never sees your Microsoft password. By continuing you agree to the Terms & Privacy Policy.',
    );
    expect(screen.queryByRole('alert')).toBeNull();

    await settle(() => fireEvent.click(signInButton()));
    expect(heading()).toBe('Connecting to Microsoft');
    expect(screen.getByRole('status').textContent).toBe('working\u2026');
    expect(screen.queryByRole('button')).toBeNull();

    await settle(() => fake.prompt(PROMPT));
    expect(heading()).toBe('Sign in with Microsoft');
    expect(container.querySelector('.dc-code code')?.textContent).toBe('ABCD-1234');
    expect(container.querySelector('.dc-url.mono')?.textContent).toBe(PROMPT.verificationUri);
    expect(screen.getByRole('status').textContent).toBe('Waiting for you to finish in the browser\u2026');
    // Microsoft's own sentence and the code's lifetime are never shown.
    expect(container.textContent).not.toMatch(/Enter the code|900/);

    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Open the sign-in page' })));
    expect(fake.opened).toEqual([PROMPT.verificationUri]);

    await settle(() => fake.finish({ status: 'complete' }));
    expect(heading()).toBe('Signing you in');
    expect(screen.queryByRole('button')).toBeNull();
    await settle(() => fake.identity('Steve'));
    expect(onSignIn).toHaveBeenCalledTimes(1);
  });

  it('shows the text for each failed flow and offers "Try again"', async () => {
    const finishing = (reply: DevicePollReply) => (fake: FakeSignIn) => {
      fake.prompt(PROMPT);
      fake.finish(reply);
    };
    // How the flow ends; null: outside the desktop app, no shell at all.
    const cases: [((fake: FakeSignIn) => void) | null, string][] = [
      [finishing({ status: 'expired' }), 'The sign-in request timed out. Please try again.'],
      [finishing({ status: 'declined' }), 'Sign-in was cancelled in the browser.'],
      [null, 'Sign-in is only available in the desktop app.'],
      [(fake) => fake.startFails('Microsoft device-code request failed (500 Internal Server Error)'), 'Microsoft device-code request failed (500 Internal Server Error)'],
      [finishing({ status: 'error', message: 'no sign-in in progress' }), 'no sign-in in progress'],
      [finishing({ status: 'error' }), 'Sign-in failed. Please try again.'],
      [finishing({ status: 'error', message: '' }), 'Sign-in failed. Please try again.'],
    ];
    for (const [end, text] of cases) {
      const fake = end ? signInShell() : null;
      render(<SignInScreen onSignIn={() => undefined} />);
      await settle(() => fireEvent.click(signInButton()));
      await settle(() => end?.(fake!));
      await settle();
      expect(errorText()).toBe(text);
      expect(signInButton().textContent).toBe('Try again');
      expect(heading()).toBe('Welcome to Tarnel');
      cleanup();
      removeShell();
    }
  });

  it('verifying: no identity is an error, an account problem signs out first, other failures count as signed in', async () => {
    const cases: { settle: (fake: FakeSignIn) => void; error: string | null; signsOut: boolean; signedIn: boolean }[] = [
      { settle: (fake) => fake.identity(null), error: "Sign-in didn't complete. Please try again.", signsOut: false, signedIn: false },
      { settle: (fake) => fake.identityFails('xsts-child-account'), error: CHILD_TEXT, signsOut: true, signedIn: false },
      { settle: (fake) => fake.identityFails('network'), error: null, signsOut: false, signedIn: true },
    ];
    for (const step of cases) {
      const fake = signInShell();
      const signedOut = deferred<null>();
      fake.shell.on('auth_sign_out', () => signedOut.promise);
      const onSignIn = vi.fn();
      render(<SignInScreen onSignIn={onSignIn} />);
      await settle(() => fireEvent.click(signInButton()));
      await settle(() => fake.prompt(PROMPT));
      await settle(() => fake.finish({ status: 'complete' }));
      await settle(() => step.settle(fake));
      if (step.signsOut) {
        // The error waits for the sign-out to finish.
        expect(heading()).toBe('Signing you in');
        await settle(() => signedOut.resolve(null));
      }
      expect(fake.shell.callsOf('auth_sign_out')).toHaveLength(step.signsOut ? 1 : 0);
      expect(onSignIn).toHaveBeenCalledTimes(step.signedIn ? 1 : 0);
      if (step.error) expect(errorText()).toBe(step.error);
      cleanup();
      removeShell();
    }
  });

  it('Cancel returns to the welcome at once, and the cancelled flow polls no more and changes nothing when its answer comes', async () => {
    for (const late of [{ status: 'complete' }, { status: 'declined' }] as const) {
      const fake = signInShell();
      render(<SignInScreen onSignIn={() => undefined} />);
      await settle(() => fireEvent.click(signInButton()));
      await settle(() => fake.prompt(PROMPT));
      expect(fake.shell.callsOf('auth_device_poll')).toHaveLength(1);
      await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
      expect(heading()).toBe('Welcome to Tarnel');
      await settle();
      expect(fake.shell.callsOf('auth_device_poll')).toHaveLength(1);
      await settle(() => fake.finish(late));
      expect(screen.queryByRole('alert')).toBeNull();
      expect(heading()).toBe('Welcome to Tarnel');
      expect(signInButton().textContent).toBe('Sign in with Microsoft');
      expect(fake.shell.callsOf('auth_acquire_access_token')).toHaveLength(0);
      cleanup();
      removeShell();
    }
  });

  it('"Try again" replaces the earlier flow: only the new one reaches the screen', async () => {
    const fake = signInShell();
    render(<SignInScreen onSignIn={() => undefined} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => fake.prompt(PROMPT));
    await settle(() => fake.finish({ status: 'expired' }));
    await settle(() => fireEvent.click(signInButton()));
    expect(fake.shell.callsOf('auth_device_start')).toHaveLength(2);
    expect(heading()).toBe('Connecting to Microsoft');
    expect(screen.queryByRole('alert')).toBeNull();
    await settle(() => fake.prompt({ ...PROMPT, userCode: 'NEW-CODE' }));
    expect(document.querySelector('.dc-code code')?.textContent).toBe('NEW-CODE');
    await settle(() => fake.finish({ status: 'complete' }));
    expect(heading()).toBe('Signing you in');
  });

  it('leaving the screen while verifying aborts the flow: the identity that arrives later calls nothing', async () => {
    const fake = signInShell();
    const onSignIn = vi.fn();
    const { unmount } = render(<SignInScreen onSignIn={onSignIn} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => fake.prompt(PROMPT));
    await settle(() => fake.finish({ status: 'complete' }));
    expect(heading()).toBe('Signing you in');
    unmount();
    await settle(() => fake.identity('Steve'));
    expect(onSignIn).not.toHaveBeenCalled();
  });

  it('"Copied" stays after further copies and a failed copy, until the next flow starts', async () => {
    const fake = signInShell();
    const writeText = vi.fn(async (_text: string) => undefined);
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    render(<SignInScreen onSignIn={() => undefined} />);
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => fake.prompt(PROMPT));
    const copy = () => screen.getByRole('button', { name: /^Cop(y|ied)$/ });
    expect(copy().textContent).toBe('Copy');
    await settle(() => fireEvent.click(copy()));
    expect(writeText).toHaveBeenCalledWith('ABCD-1234');
    expect(copy().textContent).toBe('Copied');
    expect(copy().querySelector('svg')).not.toBeNull();
    writeText.mockRejectedValue(new Error('denied'));
    await settle(() => fireEvent.click(copy()));
    expect(writeText).toHaveBeenCalledTimes(2);
    expect(copy().textContent).toBe('Copied');

    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })));
    await settle(() => fireEvent.click(signInButton()));
    await settle(() => fake.prompt(PROMPT));
    expect(copy().textContent).toBe('Copy');
  });

  it('the footer links open the home pages in the system browser inside the shell, and navigate normally outside', async () => {
    render(<SignInScreen onSignIn={() => undefined} />);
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
    popup.mockRestore();
  });
});
