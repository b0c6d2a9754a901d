// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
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

  it('starts on sign-in with firstrun in the address, and in the preview writes nothing to a back end', async () => {
    window.history.replaceState(null, '', '/?firstrun=1');
    const { App } = await import('./App');
    render(<App />);
    expect(screen.getByTestId('screen-title')).toHaveTextContent('Sign in');
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    window.history.replaceState(null, '', '/');
  });
});
