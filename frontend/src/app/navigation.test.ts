import { describe, expect, it } from 'vitest';
import { initialAppState, navigationReducer, type AppAction, type AppState } from './navigation';

const base = (overrides: Partial<AppState> = {}): AppState => ({ ...initialAppState(true), ...overrides });

describe('initialAppState', () => {
  it('starts on the library when signed in is assumed, else on sign-in', () => {
    expect(initialAppState(true)).toEqual({
      screen: 'library',
      signedIn: true,
      activeLoadoutId: null,
      activeTarnelOrigin: null,
      pendingLoadoutId: null,
      pendingTarnelOrigin: null,
    });
    expect(initialAppState(false)).toMatchObject({ screen: 'signin', signedIn: false });
  });
});

describe('navigationReducer', () => {
  const active = { activeLoadoutId: 'pack', activeTarnelOrigin: 'https://a.example' };
  const pending = { pendingLoadoutId: 'held', pendingTarnelOrigin: 'https://h.example' };

  const cases: Array<[string, Partial<AppState>, AppAction, Partial<AppState>]> = [
    ['deep link while signed in opens confirm', {}, { type: 'deep-link', loadoutId: 'p', tarnelOrigin: 'https://o' },
      { screen: 'confirm', activeLoadoutId: 'p', activeTarnelOrigin: 'https://o' }],
    ['bare deep link gives a null origin', active, { type: 'deep-link', loadoutId: 'p' },
      { screen: 'confirm', activeLoadoutId: 'p', activeTarnelOrigin: null }],
    ['deep link while signed out keeps the loadout pending', { screen: 'signin', signedIn: false, ...active },
      { type: 'deep-link', loadoutId: 'p', tarnelOrigin: 'https://o' },
      { screen: 'signin', signedIn: false, ...active, pendingLoadoutId: 'p', pendingTarnelOrigin: 'https://o' }],
    ['signed-in with a pending loadout confirms it', { screen: 'signin', signedIn: false, ...pending },
      { type: 'signed-in' },
      { screen: 'confirm', signedIn: true, activeLoadoutId: 'held', activeTarnelOrigin: 'https://h.example',
        pendingLoadoutId: null, pendingTarnelOrigin: null }],
    ['signed-in with an empty pending id goes to the library', { screen: 'signin', signedIn: false, ...active,
      pendingLoadoutId: '', pendingTarnelOrigin: 'https://h' },
      { type: 'signed-in' },
      { screen: 'library', signedIn: true, ...active, pendingLoadoutId: '', pendingTarnelOrigin: 'https://h' }],
    ['sign-out clears everything', { ...active, ...pending }, { type: 'sign-out' },
      { screen: 'signin', signedIn: false, activeLoadoutId: null, activeTarnelOrigin: null,
        pendingLoadoutId: null, pendingTarnelOrigin: null }],
    ['session-expired moves the active loadout to pending', { screen: 'launching', ...active, ...pending },
      { type: 'session-expired' },
      { screen: 'signin', signedIn: false, activeLoadoutId: null, activeTarnelOrigin: null,
        pendingLoadoutId: 'pack', pendingTarnelOrigin: 'https://a.example' }],
    ['session-expired with nothing active clears the pending loadout', pending, { type: 'session-expired' },
      { screen: 'signin', signedIn: false, pendingLoadoutId: null, pendingTarnelOrigin: null }],
    ['open-library', { screen: 'settings', ...active }, { type: 'open-library' }, { screen: 'library', ...active }],
    ['open-server copies an absent origin as absent', {}, { type: 'open-server', loadoutId: 'p' },
      { screen: 'server', activeLoadoutId: 'p', activeTarnelOrigin: undefined }],
    ['open-browse', active, { type: 'open-browse' }, { screen: 'browse', ...active }],
    ['open-settings', active, { type: 'open-settings' }, { screen: 'settings', ...active }],
    ['play installed launches', {}, { type: 'play', loadoutId: 'p', tarnelOrigin: 'https://o', installed: true },
      { screen: 'launching', activeLoadoutId: 'p', activeTarnelOrigin: 'https://o' }],
    ['play not installed confirms, origin absent stays absent', {}, { type: 'play', loadoutId: 'p', installed: false },
      { screen: 'confirm', activeLoadoutId: 'p', activeTarnelOrigin: undefined }],
    ['confirm-install', { screen: 'confirm', ...active }, { type: 'confirm-install' }, { screen: 'launching', ...active }],
    ['launch', { screen: 'confirm', ...active }, { type: 'launch' }, { screen: 'launching', ...active }],
    ['back-to-library', { screen: 'launching', ...active, ...pending }, { type: 'back-to-library' },
      { screen: 'library', ...active, ...pending }],
  ];

  it.each(cases)('%s', (_name, before, action, expected) => {
    const state = Object.freeze(base(before));
    const next = navigationReducer(state, action);
    expect(next).not.toBe(state);
    expect(next).toStrictEqual({ ...state, ...expected });
  });

  it('a play link while signed out is confirmed after sign-in', () => {
    let state = initialAppState(false);
    state = navigationReducer(state, { type: 'deep-link', loadoutId: 'p', tarnelOrigin: 'https://o' });
    expect(state.screen).toBe('signin');
    state = navigationReducer(state, { type: 'signed-in' });
    expect(state).toMatchObject({ screen: 'confirm', activeLoadoutId: 'p', activeTarnelOrigin: 'https://o' });
  });
});
