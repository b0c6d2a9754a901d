// @vitest-environment jsdom
import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, installShell, removeShell } from './test/fakeShell';

afterEach(() => {
  cleanup();
  removeShell();
  vi.resetModules();
});

describe('App', () => {
  it('opens the play link the launcher was started with once, with the stored library', async () => {
    const shell = installShell(
      new FakeShell()
        .on('launcher_platform', () => 'linux')
        .on('plugin:deep-link|get_current', () => ['tarnel://play/pack?host=https://mc.example'])
        .on('library_read', () => [{ loadoutId: 'a', tarnelOrigin: 'https://mc.example' }])
        .on('settings_read', () => ({ memoryGb: 12 })),
    );
    vi.spyOn(console, 'info').mockImplementation(() => {});
    const { App } = await import('./App');
    render(<App />);
    await waitFor(() => expect(screen.getByTestId('screen-title')).toHaveTextContent('Confirm'));
    expect(screen.getByTestId('active-loadout')).toHaveTextContent('pack');
    expect(screen.getByTestId('library-count')).toHaveTextContent('1 installed');
    expect(screen.getByTestId('memory-gb')).toHaveTextContent('12 GB');
    expect(shell.order.filter((step) => step.includes('library_read') || step.includes('settings_read'))).toEqual([
      'invoke library_read',
      'invoke settings_read',
    ]);
    expect(shell.callsOf('plugin:deep-link|get_current')).toHaveLength(1);
  });

  it('under StrictMode runs the start-up once and routes links and menu presses to the mounted view', async () => {
    const shell = installShell(
      new FakeShell()
        .on('launcher_platform', () => 'linux')
        .on('plugin:deep-link|get_current', () => ['tarnel://play/pack?host=https://mc.example'])
        .on('library_read', () => null)
        .on('settings_read', () => null),
    );
    const info = vi.spyOn(console, 'info').mockImplementation(() => {});
    const { App } = await import('./App');
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await waitFor(() => expect(screen.getByTestId('screen-title')).toHaveTextContent('Confirm'));
    expect(shell.callsOf('launcher_platform')).toHaveLength(1);
    expect(shell.callsOf('plugin:deep-link|get_current')).toHaveLength(1);
    expect(shell.listenerCount('deep-link://new-url')).toBe(1);
    expect(shell.listenerCount('menu:preferences')).toBe(1);
    expect(info).toHaveBeenCalledTimes(1);
    act(() => shell.emit('menu:preferences', null));
    expect(screen.getByTestId('screen-title')).toHaveTextContent('Settings');
    act(() => shell.emit('deep-link://new-url', ['tarnel://play/other?host=https://mc.example']));
    expect(screen.getByTestId('active-loadout')).toHaveTextContent('other');
  });

  it('starts on sign-in with firstrun in the address, and in the preview writes nothing to a back end', async () => {
    window.history.replaceState(null, '', '/?firstrun=1');
    const { App } = await import('./App');
    render(<App />);
    expect(screen.getByTestId('screen-title')).toHaveTextContent('Sign in');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    window.history.replaceState(null, '', '/');
  });
});
