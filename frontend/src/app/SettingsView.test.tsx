// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Updater } from './useUpdater';
import { defaultSettings } from '../instance/settings';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';

afterEach(() => {
  cleanup();
  removeShell();
  vi.resetModules();
  localStorage.clear();
});

const updater: Updater = {
  state: { kind: 'idle' },
  version: '0.81.0',
  supported: false,
  check: () => {},
  install: () => {},
  restart: () => {},
};

async function renderSettings() {
  const { SettingsView } = await import('./SettingsView');
  const stores = await import('../instance/stores');
  const onSignOut = vi.fn();
  render(<SettingsView updater={updater} onSignOut={onSignOut} />);
  return { onSignOut, stores };
}

const width = () => screen.getByLabelText('Window width in pixels');

describe('SettingsView', () => {
  it('stores every setting at once, through the shell', async () => {
    const shell = installShell(
      new FakeShell()
        .on('settings_read', () => ({ modUpdatePolicy: 'bogus' }))
        .on('settings_write', () => null)
        .on('library_read', () => [])
        .on('data_dir', () => '/home/ada/.local/share/io.tarnel-mc.TarnelLauncher')
        .on('auth_has_token', () => false),
    );
    const { stores } = await renderSettings();
    await waitFor(() => expect(screen.getByLabelText('Data folder')).toHaveValue('home/ada/…/io.tarnel-mc.TarnelLauncher'));
    expect(screen.getByText('Keep working versions and replace only builds incompatible with Minecraft.')).toBeVisible();

    fireEvent.click(screen.getByRole('button', { name: 'System' }));
    fireEvent.click(screen.getByRole('button', { name: 'Per server' }));
    fireEvent.click(screen.getByRole('button', { name: 'Loadout' }));
    fireEvent.change(screen.getByLabelText('JVM arguments'), { target: { value: '-Xss2m' } });
    const slider = screen.getByRole('slider');
    fireEvent.keyDown(slider, { key: 'End' });
    fireEvent.keyDown(slider, { key: 'ArrowRight' });
    expect(slider).toHaveAttribute('aria-valuenow', '16');
    expect(screen.getByRole('button', { name: 'Loadout' })).toHaveAttribute('aria-pressed', 'true');

    const last = shell.callsOf('settings_write').at(-1)?.args as { settings: unknown };
    expect(last.settings).toEqual({
      javaRuntime: 'system',
      memoryGb: 16,
      syncGameOptions: false,
      jvmArgs: '-Xss2m',
      windowSize: null,
      modUpdatePolicy: 'loadout',
    });
    expect(stores.getSettings().modUpdatePolicy).toBe('loadout');
  });

  it('edits the window size: custom starts at 1280 × 720, edges are clamped, bad text keeps the value', async () => {
    const { stores } = await renderSettings();
    fireEvent.click(screen.getByRole('button', { name: 'Custom' }));
    expect(stores.getSettings().windowSize).toEqual({ width: 1280, height: 720 });
    for (const [typed, stored] of [
      ['100', 320],
      ['9000', 7680],
      ['', 7680],
      ['-5', 7680],
      ['1000.6', 1001],
    ] as const) {
      fireEvent.change(width(), { target: { value: typed } });
      fireEvent.blur(width());
      expect(stores.getSettings().windowSize).toEqual({ width: stored, height: 720 });
      expect(width()).toHaveValue(stored);
    }
    fireEvent.click(screen.getByRole('button', { name: 'Default' }));
    expect(stores.getSettings().windowSize).toBeNull();
    expect(screen.queryByLabelText('Window width in pixels')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Custom' }));
    expect(stores.getSettings().windowSize).toEqual({ width: 1280, height: 720 });
  });

  it('sets the memory from the pointer position along the row', async () => {
    const { memoryAt } = await import('./settingsControls');
    expect([0, 99, 100, 50, 53.6, 46.4, -20, 300].map((x) => memoryAt(x, 0, 100))).toEqual([2, 16, 16, 9, 10, 8, 2, 16]);
  });

  it('remove all data: cancel changes nothing; confirmed in the browser it resets, empties and signs out', async () => {
    localStorage.setItem('tarnel.launcher.settings.v1', JSON.stringify({ memoryGb: 10 }));
    let answer = false;
    const confirm = vi.spyOn(window, 'confirm').mockImplementation(() => answer);
    const { onSignOut, stores } = await renderSettings();
    await waitFor(() => expect(stores.getSettings().memoryGb).toBe(10));
    fireEvent.click(screen.getByRole('button', { name: /Remove…/ }));
    expect(confirm).toHaveBeenCalledWith(expect.stringContaining('Remove all Tarnel data?'));
    expect(onSignOut).not.toHaveBeenCalled();
    expect(stores.getSettings().memoryGb).toBe(10);
    answer = true;
    fireEvent.click(screen.getByRole('button', { name: /Remove…/ }));
    await waitFor(() => expect(onSignOut).toHaveBeenCalledTimes(1));
    expect(stores.getSettings().memoryGb).toBe(6);
    expect(localStorage.getItem('tarnel.launcher.settings.v1')).toBeNull();
  });

  // The shell's documents as files: reads answer what the last write left.
  function shellWithDocuments(removal: () => void) {
    const disk: { settings: unknown; library: unknown } = {
      settings: { ...defaultSettings(), memoryGb: 12, jvmArgs: '-Xss2m' },
      library: [
        { loadoutId: 'a', tarnelOrigin: 'https://mc.example', name: 'A', lastPlayedAt: 1 },
        { loadoutId: 'b', tarnelOrigin: 'https://mc.example', name: 'B', lastPlayedAt: 2 },
      ],
    };
    const shell = new FakeShell()
      .on('settings_read', () => disk.settings)
      .on('library_read', () => disk.library)
      .on('settings_write', (args) => void (disk.settings = (args as { settings: unknown }).settings))
      .on('library_write', (args) => void (disk.library = (args as { library: unknown }).library))
      .on('remove_all_data', removal)
      .on('data_dir', () => '/d');
    return { disk, shell: installShell(shell) };
  }

  async function removeAllConfirmed() {
    vi.spyOn(window, 'confirm').mockImplementation(() => true);
    const report = vi.spyOn(window, 'alert').mockImplementation(() => {});
    const { onSignOut, stores } = await renderSettings();
    await waitFor(() => expect(stores.libraryStore.getLibrary()).toHaveLength(2));
    fireEvent.click(screen.getByRole('button', { name: /Remove…/ }));
    await waitFor(() => expect(onSignOut).toHaveBeenCalled());
    return { report, stores };
  }

  const launchOf = (loadoutId: string) => ({ loadoutId, tarnelOrigin: 'https://mc.example', name: loadoutId, summary: null, loader: 'fabric', mcVersion: '1.21.1' });

  it('remove all data that fails reads the documents again, says so and signs out: later writes keep what they hold', async () => {
    const { disk, shell } = shellWithDocuments(() => {
      throw 'remove data dir: a game is running in /d/instances/a';
    });
    const { report, stores } = await removeAllConfirmed();
    expect(report).toHaveBeenCalledWith('Some Tarnel data could not be removed: remove data dir: a game is running in /d/instances/a');
    await waitFor(() => expect(stores.libraryStore.isSettled() && stores.settingsStore.isSettled()).toBe(true));
    expect(stores.getSettings()).toEqual(disk.settings);
    expect(stores.libraryStore.getLibrary().map((entry) => entry.loadoutId)).toEqual(['a', 'b']);
    expect(shell.callsOf('library_write')).toHaveLength(0);

    stores.upsertLibraryEntry(launchOf('c'));
    stores.updateSettings({ javaRuntime: 'system' });
    expect((disk.library as { loadoutId: string }[]).map((entry) => entry.loadoutId)).toEqual(['a', 'b', 'c']);
    expect(disk.settings).toEqual({ ...defaultSettings(), memoryGb: 12, jvmArgs: '-Xss2m', javaRuntime: 'system' });
  });

  it('remove all data that succeeds in the shell resets the stores without writing or reading them', async () => {
    const { disk, shell } = shellWithDocuments(() => {
      disk.settings = null;
      disk.library = null;
    });
    const { report, stores } = await removeAllConfirmed();
    expect(report).not.toHaveBeenCalled();
    expect(stores.getSettings()).toEqual(defaultSettings());
    expect(stores.libraryStore.getLibrary()).toEqual([]);
    expect(shell.callsOf('library_read')).toHaveLength(1);
    expect(shell.callsOf('settings_write')).toHaveLength(0);
    expect(shell.callsOf('library_write')).toHaveLength(0);
  });

  it('shows only the version when updates are not supported, else the control for the state', async () => {
    const { UpdaterControl } = await import('./settingsControls');
    const { container, rerender } = render(<UpdaterControl updater={updater} />);
    expect(container).toHaveTextContent(/^v0\.81\.0$/);
    const check = vi.fn();
    rerender(<UpdaterControl updater={{ ...updater, supported: true, check, state: { kind: 'error', message: 'feed down' } }} />);
    fireEvent.click(screen.getByRole('button', { name: /Check again/ }));
    expect(check).toHaveBeenCalled();
    expect(screen.getByRole('button', { name: /Check again/ })).toHaveAttribute('title', 'feed down');
    rerender(
      <UpdaterControl
        updater={{ ...updater, version: null, supported: true, state: { kind: 'installing', version: '1', progress: { phase: 'downloading', downloaded: 1, total: 3 } } }}
      />,
    );
    expect(container).toHaveTextContent('Tarnel Launcher Downloading… 33%');
  });
});
