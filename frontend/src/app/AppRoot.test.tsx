// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import type { Screen } from './navigation';
import { shortcutAction, sidebarKeyOf } from './AppRoot';

const key = (init: KeyboardEventInit) => new KeyboardEvent('keydown', init);

describe('shortcutAction', () => {
  it.each<[string, KeyboardEventInit, Screen, string, string | null]>([
    ['Ctrl+1 on the library', { key: '1', ctrlKey: true }, 'server', 'win', 'open-library'],
    ['Ctrl+2', { key: '2', ctrlKey: true }, 'settings', 'gnome', 'open-browse'],
    ['Ctrl+,', { key: ',', ctrlKey: true }, 'browse', 'win', 'open-settings'],
    ['Meta+, on mac', { key: ',', metaKey: true }, 'library', 'mac', 'open-settings'],
    ['Ctrl+1 on mac', { key: '1', ctrlKey: true }, 'library', 'mac', null],
    ['Meta+Ctrl+1 on mac', { key: '1', ctrlKey: true, metaKey: true }, 'library', 'mac', null],
    ['Ctrl+Meta+1 on win', { key: '1', ctrlKey: true, metaKey: true }, 'library', 'win', null],
    ['Ctrl+Alt+1', { key: '1', ctrlKey: true, altKey: true }, 'library', 'win', null],
    ['Ctrl+1 on sign-in', { key: '1', ctrlKey: true }, 'signin', 'win', null],
    ['Ctrl+1 while launching', { key: '1', ctrlKey: true }, 'launching', 'win', null],
    ['Escape on confirm', { key: 'Escape' }, 'confirm', 'win', 'back-to-library'],
    ['Escape while launching', { key: 'Escape' }, 'launching', 'mac', 'back-to-library'],
    ['Escape on the library', { key: 'Escape' }, 'library', 'win', null],
  ])('%s', (_, init, screen, skin, expected) => {
    expect(shortcutAction(key(init), screen, skin)?.type ?? null).toBe(expected);
  });

  it('marks the server page as the library in the sidebar', () => {
    expect(['server', 'library', 'browse', 'settings', 'signin'].map((s) => sidebarKeyOf(s as Screen))).toEqual([
      'library',
      'library',
      'browse',
      'settings',
      'library',
    ]);
  });
});
