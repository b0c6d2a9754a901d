// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import type { DevicePollReply } from '../shell/commands';
import { deviceSignIn } from './deviceSignIn';

const PROMPT = { userCode: 'ABCD', verificationUri: 'https://www.microsoft.com/link', expiresIn: 60, interval: 5, message: 'Go' };

// A back end whose polls answer in turn from `replies` (a string is a failed call); the time of
// each poll is recorded in seconds since the start.
function signInShell(prompt: object, replies: Array<DevicePollReply | string>) {
  const shell = new FakeShell();
  const pollTimes: number[] = [];
  const started = Date.now();
  shell.on('auth_device_start', () => prompt).on('auth_device_poll', () => {
    pollTimes.push((Date.now() - started) / 1000);
    const reply = replies.shift() ?? { status: 'pending' };
    if (typeof reply === 'string') throw reply;
    return reply;
  });
  installShell(shell);
  return { shell, pollTimes };
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
  removeShell();
});

async function run(signal = new AbortController().signal) {
  const prompts: unknown[] = [];
  const result = deviceSignIn((prompt) => prompts.push(prompt), signal);
  await vi.runAllTimersAsync();
  return { result: await result, prompts };
}

describe('deviceSignIn', () => {
  it('prompts once without the interval and polls one interval after the start', async () => {
    const { shell, pollTimes } = signInShell(PROMPT, [{ status: 'pending' }, { status: 'complete' }]);
    const { result, prompts } = await run();
    expect(result).toEqual({ ok: true });
    expect(prompts).toEqual([{ userCode: 'ABCD', verificationUri: 'https://www.microsoft.com/link', message: 'Go', expiresIn: 60 }]);
    expect(pollTimes).toEqual([5, 10]);
    expect(shell.callsOf('auth_device_start')[0]!.args).toEqual({
      clientId: expect.any(String),
      scope: 'XboxLive.signin offline_access',
    });
  });

  it('waits at least a second, and 5 seconds more after each slow_down', async () => {
    const zero = signInShell({ ...PROMPT, interval: 0 }, [{ status: 'pending' }, { status: 'complete' }]);
    await run();
    expect(zero.pollTimes).toEqual([1, 2]);

    const slow = signInShell(PROMPT, [{ status: 'slow_down' }, { status: 'slow_down' }, { status: 'complete' }]);
    await run();
    expect(slow.pollTimes).toEqual([5, 15, 30]);
  });

  it('polls again after a failed call and still ends at the deadline', async () => {
    const { pollTimes } = signInShell({ ...PROMPT, expiresIn: 12 }, ['poll token: timeout', 'poll token: timeout']);
    const { result } = await run();
    expect(result).toEqual({ ok: false, reason: 'expired' });
    expect(pollTimes).toEqual([5, 10, 15]);
  });

  it.each([
    [{ status: 'expired' }, { ok: false, reason: 'expired' }],
    [{ status: 'declined' }, { ok: false, reason: 'declined' }],
    [{ status: 'error', message: 'no sign-in in progress' }, { ok: false, reason: 'error', message: 'no sign-in in progress' }],
  ] as const)('a poll answering %j ends the flow', async (reply, expected) => {
    signInShell(PROMPT, [reply]);
    expect((await run()).result).toEqual(expected);
  });

  it('gives expired without any poll when the code expires at once', async () => {
    const { pollTimes } = signInShell({ ...PROMPT, expiresIn: 0 }, []);
    expect((await run()).result).toEqual({ ok: false, reason: 'expired' });
    expect(pollTimes).toEqual([]);
  });

  it('ends at once when aborted during a wait, without another poll', async () => {
    const { pollTimes } = signInShell(PROMPT, []);
    const controller = new AbortController();
    const result = deviceSignIn(() => undefined, controller.signal);
    await vi.advanceTimersByTimeAsync(7000);
    controller.abort();
    await flushPromises();
    await expect(result).resolves.toEqual({ ok: false, reason: 'cancelled' });
    expect(pollTimes).toEqual([5]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ['request device code: timeout', 'request device code: timeout'],
    [new Error('boom'), 'boom'],
    [42, 'Sign-in failed.'],
  ])('a failed start (%s) gives its text', async (failure, message) => {
    installShell(new FakeShell().on('auth_device_start', () => Promise.reject(failure)));
    expect((await run()).result).toEqual({ ok: false, reason: 'error', message });
  });

  it('refuses outside the desktop app', async () => {
    removeShell();
    expect((await run()).result).toEqual({ ok: false, reason: 'error', message: 'Sign-in is only available in the desktop app.' });
  });
});
