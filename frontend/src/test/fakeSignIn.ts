// The back end's sign-in commands and the Xbox Live and Minecraft services behind them, on a fake
// shell, for the sign-in screen's tests and preview: every answer waits until the script gives it
// (the device code, the poll that ends the flow, the Microsoft token), so each state of the screen
// holds as long as the test or the walk-through needs. An answer belongs to the flow last started,
// and is kept for its request when given before the page asks (the first poll goes out an interval
// after the code, the token after that poll); requests of an earlier flow still waiting are never answered.
import { xstsErrorTable, type MinecraftAuthErrorCode } from '../auth/accountChain';
import { MINECRAFT_LOGIN_URL, MINECRAFT_PROFILE_URL, XBOX_USER_AUTH_URL, XSTS_AUTHORIZE_URL } from '../auth/config';
import type { DeviceCodePrompt, DevicePollReply } from '../shell/commands';
import { deferred, FakeShell, type Deferred } from './fakeShell';

/** How the account chain after the Microsoft token ends: a profile, an XSTS refusal, no network. */
export type ChainEnd = { username: string } | { refusal: number } | 'network';

const PROFILE_ID = '0123456789abcdef0123456789abcdef';

export class FakeSignIn {
  readonly shell: FakeShell;
  private flow: { start: Deferred<DeviceCodePrompt>; poll: Deferred<DevicePollReply>; token: Deferred<string | null> } | null = null;
  private chainEnd: ChainEnd = { username: 'Steve' };

  constructor(shell: FakeShell = new FakeShell()) {
    this.shell = shell
      .on('auth_device_start', () => {
        this.flow = { start: deferred(), poll: deferred(), token: deferred() };
        return this.flow.start.promise;
      })
      .on('auth_device_poll', () => this.flow?.poll.promise)
      .on('auth_acquire_access_token', () => this.flow?.token.promise ?? null)
      .on('auth_sign_out', () => null)
      .on('open_external', () => null)
      .serveHttp((url) => answerAccountChain(url, this.chainEnd));
  }

  /** Microsoft's device code for the running flow; the first poll goes out `interval` seconds later. */
  prompt(prompt: Omit<DeviceCodePrompt, 'interval'> & { interval?: number }): void {
    this.flow?.start.resolve({ interval: 1, ...prompt });
  }

  /** The back end refuses to start the flow, with its message. */
  startFails(message: string): void {
    this.flow?.start.reject(message);
  }

  /** The poll that ends the running flow: "complete", "expired", "declined" or an error. */
  finish(reply: DevicePollReply): void {
    this.flow?.poll.resolve(reply);
  }

  /** The identity once signed in: the profile `username`, or nobody signed in after all (null). */
  identity(username: string | null): void {
    if (username !== null) this.chainEnd = { username };
    this.flow?.token.resolve(username === null ? null : 'fake-microsoft-token');
  }

  /** The identity fails: XSTS refuses the account with the error of `code`, or the services are out of reach. */
  identityFails(code: MinecraftAuthErrorCode | 'network'): void {
    if (code === 'network') {
      this.chainEnd = 'network';
    } else {
      const refusal = [...xstsErrorTable].find(([, row]) => row.code === code)?.[0];
      if (refusal === undefined) throw new Error(`XSTS has no refusal for ${code}`);
      this.chainEnd = { refusal };
    }
    this.flow?.token.resolve('fake-microsoft-token');
  }

  /** The addresses the page asked the shell to open in the system's browser. */
  get opened(): string[] {
    return this.shell.callsOf('open_external').map((call) => (call.args as { url: string }).url);
  }
}

/** The Xbox Live and Minecraft services' answer to `url` for an account chain that ends in `end`. */
export function answerAccountChain(url: string, end: ChainEnd = { username: 'Steve' }): Response {
  if (end === 'network') throw new TypeError('Failed to fetch');
  switch (url) {
    case XBOX_USER_AUTH_URL:
      return Response.json({ Token: 'fake-xbox-token' });
    case XSTS_AUTHORIZE_URL:
      if ('refusal' in end) return Response.json({ Identity: '0', XErr: end.refusal, Message: '' }, { status: 401 });
      return Response.json({ Token: 'fake-xsts-token', DisplayClaims: { xui: [{ uhs: 'fake-hash' }] } });
    case MINECRAFT_LOGIN_URL:
      return Response.json({ access_token: 'fake-minecraft-token' });
    case MINECRAFT_PROFILE_URL:
      return Response.json({ id: PROFILE_ID, name: 'username' in end ? end.username : '' });
    default:
      return new Response(null, { status: 404 });
  }
}
