// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { app, appProcess, appWindow, deepLink, invoke, isDesktopShell, listen, NOT_IN_SHELL, updater } from './bridge';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';

afterEach(removeShell);

describe('bridge', () => {
  it('knows whether the shell injected its object', () => {
    expect(isDesktopShell()).toBe(false);
    installShell();
    expect(isDesktopShell()).toBe(true);
  });

  it('rejects calls and listens with a message outside the shell, window operations do nothing', async () => {
    await expect(invoke('data_dir')).rejects.toBe(NOT_IN_SHELL);
    await expect(listen('x', () => {})).rejects.toBe(NOT_IN_SHELL);
    await expect(appWindow.close()).resolves.toBeUndefined();
  });

  it('passes the command message string through on failure', async () => {
    installShell(new FakeShell().on('data_dir', () => {
      throw 'data dir: not found';
    }));
    await expect(invoke('data_dir')).rejects.toBe('data dir: not found');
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
