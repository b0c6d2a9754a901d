// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';

afterEach(() => {
  removeShell();
  vi.resetModules();
});

const load = () => import('./dataFolder');

describe('data folder', () => {
  it('caches the first answer and passes a failure on without caching it', async () => {
    let fail = true;
    const shell = installShell(
      new FakeShell().on('data_dir', () => {
        if (fail) throw 'data dir: no home';
        return '/home/u/.local/share/io.tarnel-mc.TarnelLauncher';
      }),
    );
    const { getDataDir } = await load();
    await expect(getDataDir()).rejects.toMatchObject({ command: 'data_dir', message: 'data dir: no home' });
    fail = false;
    await expect(getDataDir()).resolves.toBe('/home/u/.local/share/io.tarnel-mc.TarnelLauncher');
    await getDataDir();
    expect(shell.callsOf('data_dir')).toHaveLength(2);
  });

  it('does nothing outside the shell', async () => {
    const { getDataDir, revealDataDir, removeAllData } = await load();
    await expect(getDataDir()).resolves.toBeNull();
    await expect(revealDataDir()).resolves.toBeUndefined();
    await expect(removeAllData()).resolves.toBeUndefined();
  });

  it('reveals and removes through the back end', async () => {
    const shell = installShell(new FakeShell().on('reveal_data_dir', () => null).on('remove_all_data', () => null));
    const { revealDataDir, removeAllData } = await load();
    await revealDataDir();
    await removeAllData();
    expect(shell.calls.map((call) => call.cmd)).toEqual(['reveal_data_dir', 'remove_all_data']);
  });
});
