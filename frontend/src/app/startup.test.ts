// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { dispatchDeepLinks, pingNativeShell, subscribeDeepLinks, subscribeMenuPreferences } from './startup';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';

const PLAY = 'tarnel://play/pack?host=https://mc.example';
const GET_CURRENT = 'plugin:deep-link|get_current';

afterEach(removeShell);

describe('pingNativeShell', () => {
  it('reports the platform at the info level', async () => {
    installShell(new FakeShell().on('launcher_platform', () => 'linux'));
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    await pingNativeShell();
    expect(info).toHaveBeenCalledWith('[tarnel-launcher] native shell ready \u00b7 linux');
  });

  it('warns and still resolves when the call fails', async () => {
    installShell(new FakeShell().on('launcher_platform', () => {
      throw 'boom';
    }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await expect(pingNativeShell()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith('[tarnel-launcher] IPC ping failed', expect.objectContaining({ command: 'launcher_platform', message: 'boom' }));
  });
});

describe('outside the shell', () => {
  it('the ping, the deep links and the menu listener do nothing', async () => {
    const info = vi.spyOn(console, 'info');
    const onLink = vi.fn();
    await pingNativeShell();
    const unlistenLinks = await subscribeDeepLinks(onLink);
    const unlistenMenu = await subscribeMenuPreferences(onLink);
    expect(unlistenLinks()).toBeUndefined();
    expect(unlistenMenu()).toBeUndefined();
    expect(info).not.toHaveBeenCalled();
    expect(onLink).not.toHaveBeenCalled();
  });
});

describe('dispatchDeepLinks', () => {
  it('tries the full form, then the bare form, and skips the rest', () => {
    const onLink = vi.fn();
    dispatchDeepLinks([PLAY, 'tarnel://play/%E0%A4?host=https://a', 'https://example.com', 'tarnel:bare', 42], onLink);
    expect(onLink.mock.calls).toEqual([['pack', 'https://mc.example'], ['%E0%A4'], ['bare']]);
  });
});

describe('subscribeDeepLinks', () => {
  it('listens before it asks for the current links, then dispatches both', async () => {
    const shell = installShell(new FakeShell().on(GET_CURRENT, () => [PLAY]));
    const onLink = vi.fn();
    const unlisten = await subscribeDeepLinks(onLink);
    expect(shell.order).toEqual(['listen deep-link://new-url', `invoke ${GET_CURRENT}`]);
    expect(onLink.mock.calls).toEqual([['pack', 'https://mc.example']]);
    shell.emit('deep-link://new-url', ['tarnel://other']);
    expect(onLink.mock.calls.at(-1)).toEqual(['other']);
    unlisten();
    expect(shell.listenerCount('deep-link://new-url')).toBe(0);
  });

  it('a link handed over while the current links are read is dispatched once', async () => {
    const current = deferred<string[] | null>();
    const shell = installShell(new FakeShell().on(GET_CURRENT, () => current.promise));
    const onLink = vi.fn();
    const subscribed = subscribeDeepLinks(onLink);
    await flushPromises();
    // the hand-over replaces the current links and raises the event
    shell.emit('deep-link://new-url', [PLAY]);
    expect(onLink).not.toHaveBeenCalled();
    current.resolve([PLAY]);
    await subscribed;
    expect(onLink.mock.calls).toEqual([['pack', 'https://mc.example']]);
  });

  it('a hand-over during start is dispatched after the links of the start', async () => {
    const current = deferred<string[] | null>();
    const shell = installShell(new FakeShell().on(GET_CURRENT, () => current.promise));
    const onLink = vi.fn();
    const subscribed = subscribeDeepLinks(onLink);
    await flushPromises();
    shell.emit('deep-link://new-url', ['tarnel://second']);
    current.resolve(['tarnel://first']);
    await subscribed;
    expect(onLink.mock.calls).toEqual([['first'], ['second']]);
  });

  it('a failed current-link query only warns', async () => {
    installShell(new FakeShell().on(GET_CURRENT, () => {
      throw 'no plugin';
    }));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const onLink = vi.fn();
    await expect(subscribeDeepLinks(onLink)).resolves.toBeTypeOf('function');
    expect(warn).toHaveBeenCalledWith('[tarnel-launcher] startup deep link read failed', expect.objectContaining({ message: 'no plugin' }));
    expect(onLink).not.toHaveBeenCalled();
  });

  it('a null answer dispatches nothing; a failed listen still opens the links of the start', async () => {
    const onLink = vi.fn();
    installShell(new FakeShell().on(GET_CURRENT, () => null));
    await subscribeDeepLinks(onLink);
    expect(onLink).not.toHaveBeenCalled();

    const shell = new FakeShell().on(GET_CURRENT, () => [PLAY]);
    shell.listenFailure = 'Command plugin:event|listen not allowed by ACL';
    installShell(shell);
    await expect(subscribeDeepLinks(onLink)).rejects.toThrow(shell.listenFailure);
    expect(onLink).toHaveBeenCalledWith('pack', 'https://mc.example');
  });
});

describe('subscribeMenuPreferences', () => {
  it('calls back for every menu event until unsubscribed', async () => {
    const shell = installShell();
    const onOpen = vi.fn();
    const unlisten = await subscribeMenuPreferences(onOpen);
    shell.emit('menu:preferences', null);
    shell.emit('menu:preferences', null);
    unlisten();
    shell.emit('menu:preferences', null);
    expect(onOpen).toHaveBeenCalledTimes(2);
  });
});
