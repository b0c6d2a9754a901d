// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, expect, it, vi } from 'vitest';
import { FakeShell, installShell, removeShell } from '../test/fakeShell';
import { AppRoot } from './AppRoot';

// The settings view fails to render whenever it is shown.
vi.mock('./SettingsView', () => ({
  SettingsView: () => {
    throw new Error('settings broke');
  },
}));

afterEach(() => {
  cleanup();
  removeShell();
});

it('shows a failed screen under a working title bar, logs it, and goes back to the library', async () => {
  const shell = installShell(
    new FakeShell()
      .on('launcher_platform', () => 'linux')
      .on('auth_has_token', () => true)
      .on('plugin:deep-link|get_current', () => null)
      .on('library_read', () => [])
      .on('settings_read', () => ({}))
      .on('plugin:window|minimize', () => null)
      .on('plugin:window|close', () => null),
  );
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  const log = vi.spyOn(console, 'error').mockImplementation(() => {});
  render(<AppRoot />);
  fireEvent.click(await screen.findByRole('button', { name: 'Settings' }));

  expect(await screen.findByRole('alert')).toHaveTextContent('Something went wrong');
  expect(log).toHaveBeenCalledWith(
    '[tarnel-launcher] a screen failed to render',
    expect.objectContaining({ message: 'settings broke' }),
    expect.any(String),
  );
  fireEvent.click(screen.getByRole('button', { name: 'Minimize' }));
  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  await waitFor(() => expect(shell.callsOf('plugin:window|close')).toHaveLength(1));
  expect(shell.callsOf('plugin:window|minimize')).toHaveLength(1);

  fireEvent.click(screen.getByRole('button', { name: 'Back to library' }));
  expect(document.querySelector('[data-screen]')?.getAttribute('data-screen')).toBe('library');
  expect(screen.getByRole('navigation')).toHaveClass('lw-sidebar');
  expect(screen.queryByRole('alert')).toBeNull();
});
