// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { openInBrowser } from './commands';

afterEach(removeShell);

describe('openInBrowser', () => {
  it('asks the back end inside the shell and only logs a refusal', async () => {
    const shell = installShell(new FakeShell().on('open_external', () => Promise.reject('invalid url')));
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(openInBrowser('https://tarnel-mc.io/b/x')).resolves.toBeUndefined();
    expect(shell.callsOf('open_external')[0]!.args).toEqual({ url: 'https://tarnel-mc.io/b/x' });
    expect(log).toHaveBeenCalledWith('[tarnel-launcher] external open failed', expect.objectContaining({ command: 'open_external', message: 'invalid url' }));
  });

  it('opens a new browsing context without opener or referrer in the preview', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    await openInBrowser('https://tarnel-mc.io/terms');
    expect(open).toHaveBeenCalledWith('https://tarnel-mc.io/terms', '_blank', 'noopener,noreferrer');
  });
});
