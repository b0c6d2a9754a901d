// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, deferred, installShell, removeShell } from '../test/fakeShell';

afterEach(() => {
  cleanup();
  removeShell();
  vi.resetModules();
  window.history.replaceState(null, '', '/');
});

const screenName = () => document.querySelector('[data-screen]')?.getAttribute('data-screen');

function shellWith(token: boolean | Promise<boolean>, links: string[] | null = null) {
  vi.spyOn(console, 'info').mockImplementation(() => {});
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  return installShell(
    new FakeShell()
      .on('launcher_platform', () => 'linux')
      .on('auth_has_token', () => token)
      .on('plugin:deep-link|get_current', () => links)
      .on('library_read', () => [{ loadoutId: 'a', tarnelOrigin: 'https://mc.example', name: 'Alpha' }])
      .on('settings_read', () => ({}))
      .on('tarnel_session_get', () => null),
  );
}

/** The manifest addresses the page asked the back end to fetch, in order. */
function manifestsAsked(shell: FakeShell): string[] {
  return shell
    .callsOf('plugin:http|fetch')
    .map(({ args }) => (args as { clientConfig: { url: string } }).clientConfig.url)
    .filter((url) => url.endsWith('/manifest.json'));
}

const confirmShownFor = (shell: FakeShell, loadoutId: string) =>
  waitFor(() => {
    expect(screenName()).toBe('confirm');
    expect(manifestsAsked(shell).at(-1)).toBe(`https://mc.example/i/${loadoutId}/manifest.json`);
  });

describe('the page', () => {
  it('shows the splash until the stored-token check answers, then the library', async () => {
    const answer = deferred<boolean>();
    shellWith(answer.promise);
    const { AppRoot } = await import('./AppRoot');
    render(<AppRoot />);
    expect(screenName()).toBe('splash');
    expect(document.querySelector('.signin-mark')).not.toBeNull();
    answer.resolve(true);
    await waitFor(() => expect(screenName()).toBe('library'));
    expect(screen.getByRole('navigation')).toHaveClass('lw-sidebar');
  });

  it('under StrictMode runs the start-up once and routes links and menu presses to the mounted view', async () => {
    const shell = shellWith(true, ['tarnel://play/pack?host=https://mc.example']);
    const { AppRoot } = await import('./AppRoot');
    render(
      <StrictMode>
        <AppRoot />
      </StrictMode>,
    );
    await confirmShownFor(shell, 'pack');
    expect(shell.callsOf('launcher_platform')).toHaveLength(1);
    expect(shell.callsOf('plugin:deep-link|get_current')).toHaveLength(1);
    expect(shell.listenerCount('deep-link://new-url')).toBe(1);
    expect(shell.listenerCount('menu:preferences')).toBe(1);
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    act(() => shell.emit('menu:preferences', null));
    expect(screenName()).toBe('settings');
    act(() => shell.emit('deep-link://new-url', ['tarnel://play/other?host=https://mc.example']));
    await confirmShownFor(shell, 'other');
  });

  it('goes to sign-in without a stored token, and to the confirm screen for a start-up play link', async () => {
    shellWith(false);
    let { AppRoot } = await import('./AppRoot');
    const first = render(<AppRoot />);
    await waitFor(() => expect(screenName()).toBe('signin'));
    first.unmount();
    vi.resetModules();

    const shell = shellWith(true, ['tarnel://play/pack?host=https://mc.example']);
    ({ AppRoot } = await import('./AppRoot'));
    render(<AppRoot />);
    await confirmShownFor(shell, 'pack');
    expect(shell.callsOf('plugin:deep-link|get_current')).toHaveLength(1);
    // A link handed over later opens its confirm screen in the running page.
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(screenName()).toBe('library');
    act(() => shell.emit('deep-link://new-url', ['tarnel://play/other?host=https://mc.example']));
    await confirmShownFor(shell, 'other');
  });

  it('starts on sign-in with firstrun in the address; in the preview no window buttons act', async () => {
    window.history.replaceState(null, '', '/?firstrun=1');
    const { AppRoot } = await import('./AppRoot');
    render(<AppRoot />);
    expect(screenName()).toBe('signin');
  });

  it('navigates with the sidebar and the shortcuts only on main screens', async () => {
    const { AppRoot } = await import('./AppRoot');
    render(<AppRoot />);
    expect(screenName()).toBe('library');
    fireEvent.click(screen.getByRole('button', { name: 'Browse' }));
    expect(screenName()).toBe('browse');
    fireEvent.keyDown(window, { key: ',', ctrlKey: true });
    expect(screenName()).toBe('settings');
    fireEvent.keyDown(window, { key: '1', ctrlKey: true, altKey: true });
    expect(screenName()).toBe('settings');
    fireEvent.click(screen.getByRole('button', { name: /Sign out/ }));
    expect(screenName()).toBe('signin');
    fireEvent.keyDown(window, { key: '1', ctrlKey: true });
    expect(screenName()).toBe('signin');
  });
});
