// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { UpdateDownloadEvent, UpdateInfo } from '../shell/commands';
import { deferred, flushPromises } from '../test/fakeShell';
import { UpdateBar } from './UpdateBar';
import { downloadPercent, shellUpdater, useUpdater, type Updater, type UpdaterShell, type UpdateState } from './useUpdater';

afterEach(cleanup);

const OFFER: UpdateInfo = { version: '0.82.0', notes: 'Faster.', rid: 7 };

function fakeShell(overrides: Partial<UpdaterShell> = {}): UpdaterShell {
  return {
    inShell: () => true,
    version: () => Promise.resolve('0.81.0'),
    supported: () => Promise.resolve(true),
    check: () => Promise.resolve(null),
    downloadAndInstall: () => Promise.resolve(),
    restart: () => Promise.resolve(),
    ...overrides,
  };
}

describe('useUpdater', () => {
  it('offers the automatic check result, installs it once with progress, then restarts', async () => {
    const install = deferred<void>();
    let report: (event: UpdateDownloadEvent) => void = () => {};
    const downloadAndInstall = vi.fn((_: UpdateInfo, onEvent: (event: UpdateDownloadEvent) => void) => {
      report = onEvent;
      return install.promise;
    });
    const restart = vi.fn(() => Promise.resolve());
    const shell = fakeShell({ check: () => Promise.resolve(OFFER), downloadAndInstall, restart });
    const { result } = renderHook(() => useUpdater(shell));
    await waitFor(() => expect(result.current.state.kind).toBe('available'));
    expect(result.current.version).toBe('0.81.0');

    act(() => {
      result.current.install();
      result.current.install();
    });
    expect(downloadAndInstall).toHaveBeenCalledTimes(1);
    expect(result.current.state).toEqual({
      kind: 'installing',
      version: '0.82.0',
      progress: { phase: 'downloading', downloaded: 0, total: null },
    });
    act(() => {
      report({ event: 'Started', data: { contentLength: 104_857_600 } });
      report({ event: 'Progress', data: { chunkLength: 52_428_800 } });
    });
    const state = result.current.state;
    expect(state.kind === 'installing' && downloadPercent(state.progress)).toBe(50);
    act(() => report({ event: 'Finished', data: null }));
    expect(result.current.state).toMatchObject({ progress: { phase: 'installing' } });
    await act(async () => install.resolve());
    expect(result.current.state).toEqual({ kind: 'ready', version: '0.82.0' });
    act(() => result.current.restart());
    expect(restart).toHaveBeenCalledTimes(1);
  });

  it('offers a slow automatic result even after a user check found none', async () => {
    const automatic = deferred<UpdateInfo | null>();
    const answers = [automatic.promise, Promise.resolve(null)];
    const check = vi.fn(() => answers.shift() ?? Promise.resolve(null));
    const shell = fakeShell({ check });
    const { result } = renderHook(() => useUpdater(shell));
    await waitFor(() => expect(check).toHaveBeenCalledTimes(1));
    act(() => result.current.check());
    await waitFor(() => expect(result.current.state.kind).toBe('uptodate'));
    await act(async () => automatic.resolve(OFFER));
    expect(result.current.state).toMatchObject({ kind: 'available', pending: { version: '0.82.0' } });
  });

  it.each(['installing', 'ready'])('keeps "%s" when a slow automatic result arrives', async (kept) => {
    const automatic = deferred<UpdateInfo | null>();
    const answers = [automatic.promise, Promise.resolve(OFFER)];
    const install = deferred<void>();
    const shell = fakeShell({ check: () => answers.shift() ?? Promise.resolve(null), downloadAndInstall: () => install.promise });
    const { result } = renderHook(() => useUpdater(shell));
    await waitFor(() => expect(result.current.supported).toBe(true));
    act(() => result.current.check());
    await waitFor(() => expect(result.current.state.kind).toBe('available'));
    act(() => result.current.install());
    if (kept === 'ready') await act(async () => install.resolve());
    await act(async () => automatic.resolve(OFFER));
    expect(result.current.state.kind).toBe(kept);
  });

  it.each<[string, unknown, string]>([
    ['with a message', 'feed: 404', 'feed: 404'],
    ['without one', undefined, "Couldn't check for updates."],
  ])('shows a check failure %s as the error state; the automatic one stays silent', async (_, failure, message) => {
    const { result } = renderHook(() => useUpdater(fakeShell({ check: () => Promise.reject(failure) })));
    await flushPromises();
    expect(result.current.state.kind).toBe('idle');
    act(() => result.current.check());
    expect(result.current.state.kind).toBe('checking');
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'error', message }));
  });

  it('turns a failed install into its message; a failed supported query counts as supported', async () => {
    const shell = fakeShell({
      supported: () => Promise.reject('no'),
      check: () => Promise.resolve(OFFER),
      downloadAndInstall: () => Promise.reject('update signature does not verify'),
    });
    const { result } = renderHook(() => useUpdater(shell));
    await waitFor(() => expect(result.current.state.kind).toBe('available'));
    expect(result.current.supported).toBe(true);
    act(() => result.current.install());
    await waitFor(() => expect(result.current.state).toEqual({ kind: 'error', message: 'update signature does not verify' }));
  });

  it('runs no automatic check when unsupported, and in the preview a check finds nothing', async () => {
    const check = vi.fn(() => Promise.resolve(OFFER));
    const unsupported = renderHook(() => useUpdater(fakeShell({ supported: () => Promise.resolve(false), check })));
    await flushPromises();
    expect(check).not.toHaveBeenCalled();
    expect(unsupported.result.current.supported).toBe(false);

    const preview = renderHook(() => useUpdater({ ...shellUpdater }));
    act(() => preview.result.current.check());
    await waitFor(() => expect(preview.result.current.state.kind).toBe('uptodate'));
    expect(preview.result.current.version).toBeNull();
  });
});

describe('UpdateBar', () => {
  const updater = (state: UpdateState): Updater => ({
    state,
    version: '0.81.0',
    supported: true,
    check: vi.fn(),
    install: vi.fn(),
    restart: vi.fn(),
  });
  const pending = { version: '0.82.0', notes: null, handle: OFFER };

  it.each<[UpdateState, string | null, boolean]>([
    [{ kind: 'available', pending }, 'Tarnel Launcher v0.82.0 is available.', false],
    [{ kind: 'installing', version: '0.82.0', progress: { phase: 'downloading', downloaded: 10, total: null } }, 'Downloading update…', false],
    [{ kind: 'installing', version: '0.82.0', progress: { phase: 'downloading', downloaded: 200, total: 0 } }, 'Downloading update…', false],
    [{ kind: 'installing', version: '0.82.0', progress: { phase: 'downloading', downloaded: 999, total: 1000 } }, 'Downloading update… 100%', true],
    [{ kind: 'installing', version: '0.82.0', progress: { phase: 'installing' } }, 'Installing update…', false],
    [{ kind: 'ready', version: '0.82.0' }, 'Update to v0.82.0 is ready.', false],
    [{ kind: 'error', message: 'x' }, null, false],
    [{ kind: 'uptodate' }, null, false],
  ])('%o', (state, text, bar) => {
    const { container } = render(<UpdateBar updater={updater(state)} dismissed={false} onDismiss={() => {}} />);
    expect(container.querySelector('.ub-text')?.textContent ?? null).toBe(text);
    expect(container.querySelector('.ub-bar') !== null).toBe(bar);
  });

  it('hides only the offer once dismissed', () => {
    const onDismiss = vi.fn();
    const offered = updater({ kind: 'available', pending });
    const { rerender, container } = render(<UpdateBar updater={offered} dismissed={false} onDismiss={onDismiss} />);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(onDismiss).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Update now' }));
    expect(offered.install).toHaveBeenCalled();
    rerender(<UpdateBar updater={offered} dismissed onDismiss={onDismiss} />);
    expect(container).toBeEmptyDOMElement();
    const installing = updater({ kind: 'installing', version: '0.82.0', progress: { phase: 'installing' } });
    rerender(<UpdateBar updater={installing} dismissed onDismiss={onDismiss} />);
    expect(container.querySelector('.update-bar')).not.toBeNull();
  });
});
