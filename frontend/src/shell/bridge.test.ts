// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { CommandError, invoke, isDesktopShell, LISTEN_COMMAND, listen, NOT_IN_SHELL } from './bridge';
import { app, appProcess, appWindow, call, deepLink, updater } from './commands';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';

afterEach(removeShell);

describe('bridge', () => {
  it('knows whether the shell injected its object', () => {
    expect(isDesktopShell()).toBe(false);
    installShell();
    expect(isDesktopShell()).toBe(true);
  });

  it('rejects calls and listens with a CommandError outside the shell, window operations do nothing', async () => {
    await expect(invoke('data_dir')).rejects.toEqual(new CommandError('data_dir', NOT_IN_SHELL));
    await expect(listen('x', () => {})).rejects.toMatchObject({ command: LISTEN_COMMAND, message: NOT_IN_SHELL });
    await expect(appWindow.close()).resolves.toBeUndefined();
  });

  it.each([
    ['a message text', 'data dir: not found', 'data dir: not found', null],
    ['a message with a code', { message: 'locked', code: 'keychain-locked' }, 'locked', 'keychain-locked'],
    ['an error thrown while sending', new Error('post failed'), 'post failed', null],
    ['nothing to say', 42, '', null],
  ])('turns a refusal with %s into a CommandError naming the command', async (_, refusal, message, code) => {
    installShell(new FakeShell().on('data_dir', () => {
      throw refusal;
    }));
    const failure = await call('data_dir').catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(CommandError);
    expect(failure).toMatchObject({ command: 'data_dir', message, code });
  });

  it('names the plugin commands and their arguments', async () => {
    const shell = new FakeShell();
    const commands = [
      'plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close',
      'plugin:window|start_dragging', 'plugin:window|start_resize_dragging', 'plugin:app|name',
      'plugin:app|version', 'plugin:deep-link|get_current', 'plugin:process|restart', 'plugin:process|exit',
      'plugin:updater|check',
    ];
    for (const cmd of commands) shell.on(cmd, () => null);
    installShell(shell);
    await appWindow.minimize();
    await appWindow.toggleMaximize();
    await appWindow.close();
    await appWindow.startDragging();
    await appWindow.startResizeDragging('SouthEast');
    await app.getName();
    await app.getVersion();
    await deepLink.getCurrent();
    await appProcess.restart();
    await appProcess.exit(3);
    await updater.check();
    expect(shell.calls.map((call) => call.cmd)).toEqual(commands);
    expect(shell.callsOf('plugin:window|start_resize_dragging')[0]!.args).toEqual({ value: 'SouthEast' });
    expect(shell.callsOf('plugin:process|exit')[0]!.args).toEqual({ code: 3 });
  });
});
