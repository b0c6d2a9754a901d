// The sign-in screen's state machine: one device-code flow at a time, each continuation checking
// its own flow's signal, so a cancelled or replaced flow changes nothing on the screen.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { isAccountProblem } from './accountChain';
import { deviceSignIn, type DeviceSignInPrompt, type DeviceSignInResult } from './deviceSignIn';
import { acquireIdentity, signOut, type LaunchIdentity } from './identity';
import { openInBrowser } from '../shell/commands';

export type SignInPhase =
  | { name: 'idle' }
  | { name: 'starting' }
  | { name: 'awaiting'; prompt: DeviceSignInPrompt }
  | { name: 'verifying' }
  | { name: 'error'; message: string };

export const EXPIRED_TEXT = 'The sign-in request timed out. Please try again.';
export const DECLINED_TEXT = 'Sign-in was cancelled in the browser.';
export const FAILED_TEXT = 'Sign-in failed. Please try again.';
export const INCOMPLETE_TEXT = "Sign-in didn't complete. Please try again.";

export function failureMessage(result: Exclude<DeviceSignInResult, { ok: true }>): string {
  if (result.reason === 'expired') return EXPIRED_TEXT;
  if (result.reason === 'declined') return DECLINED_TEXT;
  return result.message || FAILED_TEXT;
}

/** Runs one flow to its end; `show` is only called while `signal` is not aborted. */
export async function runSignInFlow(
  signal: AbortSignal,
  show: (phase: SignInPhase) => void,
  onSignIn: () => void,
): Promise<void> {
  const result = await deviceSignIn((prompt) => {
    if (!signal.aborted) show({ name: 'awaiting', prompt });
  }, signal);
  if (signal.aborted) return;
  if (!result.ok) {
    show({ name: 'error', message: failureMessage(result) });
    return;
  }
  show({ name: 'verifying' });
  let identity: LaunchIdentity | null;
  try {
    identity = await acquireIdentity();
  } catch (failure) {
    if (signal.aborted) return;
    if (isAccountProblem(failure)) {
      await signOut();
      if (!signal.aborted) show({ name: 'error', message: (failure as Error).message });
      return;
    }
    // Signed in with Microsoft all the same; the profile is derived later.
    onSignIn();
    return;
  }
  if (signal.aborted) return;
  if (identity === null) show({ name: 'error', message: INCOMPLETE_TEXT });
  else onSignIn();
}

export function useSignInFlow(onSignIn: () => void) {
  const [phase, setPhase] = useState<SignInPhase>({ name: 'idle' });
  const [copied, setCopied] = useState(false);
  const running = useRef<AbortController | null>(null);
  const latest = useRef(onSignIn);
  useLayoutEffect(() => {
    latest.current = onSignIn;
  });

  // Leaving the screen aborts the running flow.
  useEffect(() => () => running.current?.abort(), []);

  const start = useCallback(() => {
    running.current?.abort();
    const controller = new AbortController();
    running.current = controller;
    setCopied(false);
    setPhase({ name: 'starting' });
    void runSignInFlow(controller.signal, setPhase, () => latest.current());
  }, []);

  const cancel = useCallback(() => {
    running.current?.abort();
    running.current = null;
    setPhase({ name: 'idle' });
  }, []);

  const copy = useCallback((code: string) => {
    const flow = running.current;
    navigator.clipboard.writeText(code).then(
      () => {
        if (flow === running.current) setCopied(true);
      },
      () => undefined,
    );
  }, []);

  const open = useCallback((address: string) => void openInBrowser(address), []);

  return { phase, copied, start, cancel, copy, open };
}
