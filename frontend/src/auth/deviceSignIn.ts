// The device-code sign-in driven on the page's clock: the back end starts the flow once and is
// polled after every interval; it keeps only the pending device code between calls.
import { isDesktopShell } from '../shell/bridge';
import { call, type DeviceCodePrompt, type DevicePollReply } from '../shell/commands';
import { MICROSOFT_CLIENT_ID, MICROSOFT_SCOPE } from './config';
import { messageOf } from '../lib/failure';

export type DeviceSignInPrompt = Pick<DeviceCodePrompt, 'userCode' | 'verificationUri' | 'message' | 'expiresIn'>;

export type DeviceSignInResult =
  | { ok: true }
  | { ok: false; reason: 'cancelled' | 'expired' | 'declined' | 'error'; message?: string };

const SLOW_DOWN_STEP_SECONDS = 5;

/** Waits, or ends at once when the signal aborts; leaves no timer or listener behind. */
function abortableSleep(milliseconds: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) {
      resolve();
      return;
    }
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, milliseconds);
    signal.addEventListener('abort', done, { once: true });
  });
}

export async function deviceSignIn(
  onPrompt: (prompt: DeviceSignInPrompt) => void,
  signal: AbortSignal,
): Promise<DeviceSignInResult> {
  if (!isDesktopShell()) {
    return { ok: false, reason: 'error', message: 'Sign-in is only available in the desktop app.' };
  }
  let prompt: DeviceCodePrompt;
  try {
    prompt = await call('auth_device_start', { clientId: MICROSOFT_CLIENT_ID, scope: MICROSOFT_SCOPE });
  } catch (failure) {
    return { ok: false, reason: 'error', message: messageOf(failure, 'Sign-in failed.') };
  }
  onPrompt({
    userCode: prompt.userCode,
    verificationUri: prompt.verificationUri,
    message: prompt.message,
    expiresIn: prompt.expiresIn,
  });

  let intervalSeconds = Math.max(prompt.interval, 1);
  const deadline = Date.now() + prompt.expiresIn * 1000;
  while (Date.now() < deadline) {
    if (signal.aborted) return { ok: false, reason: 'cancelled' };
    await abortableSleep(intervalSeconds * 1000, signal);
    if (signal.aborted) return { ok: false, reason: 'cancelled' };
    let reply: DevicePollReply;
    try {
      reply = await call('auth_device_poll', { clientId: MICROSOFT_CLIENT_ID });
    } catch {
      continue;
    }
    switch (reply.status) {
      case 'complete':
        return { ok: true };
      case 'pending':
        break;
      case 'slow_down':
        intervalSeconds += SLOW_DOWN_STEP_SECONDS;
        break;
      case 'expired':
        return { ok: false, reason: 'expired' };
      case 'declined':
        return { ok: false, reason: 'declined' };
      default:
        return { ok: false, reason: 'error', message: reply.message };
    }
  }
  return { ok: false, reason: 'expired' };
}
