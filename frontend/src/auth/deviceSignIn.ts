// The device-code sign-in driven on the page's clock: the back end starts the flow once and is
// polled after every interval; it keeps only the pending device code between calls.
import { isDesktopShell } from '../shell/bridge';
import { call, type DeviceCodePrompt, type DevicePollReply } from '../shell/commands';
import { MICROSOFT_CLIENT_ID, MICROSOFT_SCOPE } from './config';
import { messageOf } from '../lib/failure';
import { sleep } from '../ui/text';

export type DeviceSignInPrompt = Pick<DeviceCodePrompt, 'userCode' | 'verificationUri' | 'message' | 'expiresIn'>;

export type DeviceSignInResult =
  | { ok: true }
  | { ok: false; reason: 'cancelled' | 'expired' | 'declined' | 'error'; message?: string };

const SLOW_DOWN_STEP_SECONDS = 5;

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
    await sleep(intervalSeconds * 1000, signal);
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
