// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  createLibraryStore,
  LIBRARY_STORAGE_KEY,
  normalizeLibrary,
  normalizeLibraryEntry,
  sameOrigin,
  type LibraryEntry,
} from './library';
import { readModEntry } from './modEntry';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';
import { libraryEntry } from '../test/records';

const mod = readModEntry({ slug: 'sodium', versionId: 'v1', projectId: 'AAN' })!;
const entry = (loadoutId: string, overrides: Partial<LibraryEntry> = {}): LibraryEntry =>
  libraryEntry({ loadoutId, tarnelOrigin: 'https://mc.example', name: `Pack ${loadoutId}`, lastPlayedAt: 100, ...overrides });

describe('normalizeLibraryEntry', () => {
  it('returns the fields in document order and drops unknown keys', () => {
    const read = normalizeLibraryEntry({
      modVersionOverrides: { AAN: 'v2' },
      extraMods: [mod],
      disabledMods: ['AAN', '', 3],
      installedHash: 'h1',
      stray: true,
      lastPlayedAt: 5,
      mcVersion: '1.20',
      loader: 'forge',
      summary: 'S',
      name: 'N',
      tarnelOrigin: 'https://o',
      loadoutId: 'p',
    });
    expect(Object.keys(read!)).toEqual([
      'loadoutId', 'tarnelOrigin', 'name', 'summary', 'loader', 'mcVersion', 'lastPlayedAt',
      'installedHash', 'disabledMods', 'extraMods', 'modVersionOverrides',
    ]);
    expect(read!.disabledMods).toEqual(['AAN']);
    expect(read!.extraMods![0]).toMatchObject({ slug: 'sodium', title: 'sodium', provider: 'modrinth' });
  });

  it.each([
    ['a blank name reads as Server', { name: '   ' }, { name: 'Server' }],
    ['a padded name is kept untrimmed', { name: ' A ' }, { name: ' A ' }],
    ['a non-text summary is null', { summary: 3 }, { summary: null }],
    ['missing loader and version are empty', { loader: undefined, mcVersion: 7 }, { loader: '', mcVersion: '' }],
    ['a text time is 0', { lastPlayedAt: '5' }, { lastPlayedAt: 0 }],
  ])('%s', (_name, change, expected) => {
    expect(normalizeLibraryEntry({ ...entry('p'), ...change })).toMatchObject(expected);
  });

  it.each([
    ['an empty installed hash', { installedHash: '' }, 'installedHash'],
    ['an empty disabled list', { disabledMods: [] }, 'disabledMods'],
    ['disabled mods that are all invalid', { disabledMods: ['', null] }, 'disabledMods'],
    ['extra mods that are all invalid', { extraMods: [{ slug: 'x' }] }, 'extraMods'],
    ['overrides with no valid member', { modVersionOverrides: { a: '', b: 4 } }, 'modVersionOverrides'],
  ])('omits the field for %s', (_name, change, field) => {
    expect(normalizeLibraryEntry({ ...entry('p'), ...change })).not.toHaveProperty(field);
  });

  it('keeps only valid overrides among the first 500 members', () => {
    const overrides: Record<string, unknown> = {};
    for (let i = 0; i < 499; i++) overrides[`k${i}`] = 'v';
    overrides['x'.repeat(201)] = 'v';
    overrides.last = 'v';
    overrides.beyond = 'v';
    overrides.long = 'v'.repeat(301);
    const read = normalizeLibraryEntry({ ...entry('p'), modVersionOverrides: overrides })!;
    const keys = Object.keys(read.modVersionOverrides!);
    expect(keys).toHaveLength(499);
    expect(keys).not.toContain('last');
    expect(normalizeLibraryEntry({ ...entry('p'), modVersionOverrides: { ['y'.repeat(200)]: 'v'.repeat(300) } })!
      .modVersionOverrides).toEqual({ ['y'.repeat(200)]: 'v'.repeat(300) });
  });

  it.each([
    ['an empty origin', { tarnelOrigin: '' }],
    ['a missing id', { loadoutId: undefined }],
    ['a numeric id', { loadoutId: 5 }],
  ])('drops an entry with %s', (_name, change) => {
    expect(normalizeLibraryEntry({ ...entry('p'), ...change })).toBeNull();
  });

  it('reads a non-array library as empty and drops invalid entries', () => {
    expect(normalizeLibrary({ 0: entry('p') })).toEqual([]);
    expect(normalizeLibrary([entry('a'), null, { loadoutId: 'b' }, entry('c')]).map((e) => e.loadoutId)).toEqual(['a', 'c']);
  });
});

describe('sameOrigin', () => {
  it.each([
    ['https://a.example/x', 'https://A.example:443/y', true],
    ['https://a.example', 'http://a.example', false],
    ['https://a.example:8443', 'https://a.example', false],
    ['tarnel://x', 'tarnel://x', false],
    ['data:text/plain,a', 'data:text/plain,a', false],
    ['', '', false],
    ['https://a.example', 'not a url', false],
  ])('%s and %s: %s', (a, b, same) => {
    expect(sameOrigin(a, b)).toBe(same);
  });
});

describe('library store operations', () => {
  let shell: FakeShell;
  let clock: number;
  const writes = () => shell.callsOf('library_write').map((call) => (call.args as { library: LibraryEntry[] }).library);

  async function storeHolding(list: unknown) {
    shell.on('library_read', () => list);
    const store = createLibraryStore(() => clock);
    store.load();
    await flushPromises();
    return store;
  }

  beforeEach(() => {
    clock = 1000;
    localStorage.clear();
    shell = installShell(new FakeShell().on('library_write', () => null));
  });
  afterEach(removeShell);

  it('upsert keeps stored mod choices it was not given, replaces those it was', async () => {
    const store = await storeHolding([
      entry('a', { disabledMods: ['x'], extraMods: [mod], modVersionOverrides: { x: 'v9' } }),
      entry('b'),
    ]);
    const { lastPlayedAt: _t, disabledMods: _d, extraMods: _e, modVersionOverrides: _o, ...launch } = entry('a');
    clock = 5000;
    store.upsertLibraryEntry({ ...launch, name: 'Renamed', installedHash: 'h2' });
    const upserted = store.getLibrary().at(-1)!;
    expect(upserted).toMatchObject({ loadoutId: 'a', name: 'Renamed', lastPlayedAt: 5000, installedHash: 'h2', disabledMods: ['x'] });
    expect(store.getExtraMods('a')).toHaveLength(1);
    expect(store.getModVersionOverrides('a')).toEqual({ x: 'v9' });
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['b', 'a']);

    store.upsertLibraryEntry({ ...launch, disabledMods: [], modVersionOverrides: {} });
    expect(store.getDisabledMods('a')).toEqual([]);
    expect(store.getModVersionOverrides('a')).toEqual({});
    expect(store.getExtraMods('a')).toHaveLength(1);
    expect(writes().at(-1)).toEqual(store.getLibrary());

    store.upsertLibraryEntry({ ...launch, loadoutId: 'new' });
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['b', 'a', 'new']);
    expect(writes()).toHaveLength(3);
  });

  it('sets disabled mods without empties or repeats, and ignores unknown ids', async () => {
    const store = await storeHolding([entry('a'), entry('b')]);
    store.setDisabledMods('a', ['m1', '', 'm2', 'm1']);
    expect(store.getDisabledMods('a')).toEqual(['m1', 'm2']);
    store.setDisabledMods('a', []);
    expect(store.getLibrary().at(-1)!.disabledMods).toEqual([]);
    store.setDisabledMods('missing', ['m']);
    store.setExtraMods('missing', []);
    store.setModVersionOverride('missing', 'k', 'v');
    expect(writes()).toHaveLength(2);
  });

  it('sets and deletes version overrides within their limits', async () => {
    const store = await storeHolding([entry('a')]);
    store.setModVersionOverride('a', 'k', 'v1');
    store.setModVersionOverride('a', 'j', 'loadout');
    expect(store.getModVersionOverrides('a')).toEqual({ k: 'v1', j: 'loadout' });
    store.setModVersionOverride('a', 'k', 'v'.repeat(301));
    expect(store.getModVersionOverrides('a')).toEqual({ k: 'v1', j: 'loadout' });
    expect(writes()).toHaveLength(3);
    store.setModVersionOverride('a', '', 'v');
    store.setModVersionOverride('a', 'x'.repeat(201), 'v');
    expect(writes()).toHaveLength(3);
    store.setModVersionOverride('a', 'k', '');
    store.setModVersionOverride('a', 'j');
    expect(store.getLibrary()[0]).not.toHaveProperty('modVersionOverrides');
  });

  it('removes an entry, and clearing writes nothing', async () => {
    const store = await storeHolding([entry('a'), entry('b')]);
    localStorage.setItem(LIBRARY_STORAGE_KEY, '[]');
    store.removeLibraryEntry('a');
    expect(writes()).toEqual([[entry('b')]]);
    store.clearLibrary();
    expect(store.getLibrary()).toEqual([]);
    expect(writes()).toHaveLength(1);
    expect(localStorage.getItem(LIBRARY_STORAGE_KEY)).toBeNull();
  });

  it('useLibrary lists the newest play first and follows changes', async () => {
    const store = await storeHolding([entry('old', { lastPlayedAt: 1 }), entry('tie1', { lastPlayedAt: 50 }),
      entry('new', { lastPlayedAt: 99 }), entry('tie2', { lastPlayedAt: 50 })]);
    const { result } = renderHook(() => store.useLibrary());
    expect(result.current.map((e) => e.loadoutId)).toEqual(['new', 'tie1', 'tie2', 'old']);
    clock = 500;
    act(() => {
      const { lastPlayedAt: _t, ...launch } = entry('old');
      store.upsertLibraryEntry(launch);
    });
    expect(result.current.map((e) => e.loadoutId)).toEqual(['old', 'new', 'tie1', 'tie2']);
  });

  it('a change while the first read is pending is applied over the stored library', async () => {
    const read = deferred<unknown>();
    shell.on('library_read', () => read.promise);
    const store = createLibraryStore(() => clock);
    store.load();
    const { lastPlayedAt: _t, ...launch } = entry('c');
    store.upsertLibraryEntry(launch);
    store.setDisabledMods('a', ['m']);
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['c']);
    expect(writes()).toHaveLength(0);

    read.resolve([entry('a'), entry('b')]);
    await flushPromises();
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['b', 'c', 'a']);
    expect(store.getDisabledMods('a')).toEqual(['m']);
    expect(writes()).toEqual([store.getLibrary()]);
  });

  it('a change while a failing first read is pending is kept and written', async () => {
    const read = deferred<unknown>();
    shell.on('library_read', () => read.promise);
    const store = createLibraryStore(() => clock);
    store.load();
    const { lastPlayedAt: _t, ...launch } = entry('c');
    store.upsertLibraryEntry(launch);
    read.reject('read library: parse error');
    await flushPromises();
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['c']);
    expect(writes()).toEqual([store.getLibrary()]);
  });

  // A reload (after a removal of all data that failed) reads library.json again. The file here
  // holds an entry the page never had: what the file holds must survive the next write.
  it('a reload makes the stored library the page\'s; changes made while it is pending are applied over it, then written once', async () => {
    const store = await storeHolding([entry('a')]);
    const read = deferred<unknown>();
    shell.on('library_read', () => read.promise);
    store.reloadLibrary();
    expect(store.isSettled()).toBe(false);
    const { lastPlayedAt: _t, ...launch } = entry('c');
    store.upsertLibraryEntry(launch);
    store.setDisabledMods('b', ['m']);
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['a', 'c']);
    expect(writes()).toHaveLength(0);

    read.resolve([entry('a'), entry('b')]);
    await flushPromises();
    expect(store.isSettled()).toBe(true);
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(['a', 'c', 'b']);
    expect(store.getDisabledMods('b')).toEqual(['m']);
    expect(writes()).toEqual([store.getLibrary()]);
    store.removeLibraryEntry('c');
    expect(writes().at(-1)!.map((e) => e.loadoutId)).toEqual(['a', 'b']);
  });

  it.each([
    ['the first read answers after the reload: the reload\'s answer stands', 'first late', ['a', 'b', 'c']],
    ['the reload fails: the library held before stays, with the change', 'reload fails', ['a', 'c']],
  ])('%s', async (_name, how, expected) => {
    const first = deferred<unknown>();
    const again = deferred<unknown>();
    shell.on('library_read', () => (shell.callsOf('library_read').length === 1 ? first.promise : again.promise));
    const store = createLibraryStore(() => clock);
    store.load();
    if (how === 'reload fails') {
      first.resolve([entry('a')]);
      await flushPromises();
    }
    store.reloadLibrary();
    const { lastPlayedAt: _t, ...launch } = entry('c');
    store.upsertLibraryEntry(launch);
    if (how === 'first late') {
      again.resolve([entry('a'), entry('b')]);
      await flushPromises();
      first.resolve([]);
    } else {
      again.reject('read library: permission denied');
    }
    await flushPromises();
    expect(store.getLibrary().map((e) => e.loadoutId)).toEqual(expected);
    expect(writes()).toEqual([store.getLibrary()]);
  });
});

describe('library store in the preview', () => {
  beforeEach(() => {
    removeShell();
    localStorage.clear();
  });

  it('keeps the library across a reload through local storage', () => {
    localStorage.setItem(LIBRARY_STORAGE_KEY, JSON.stringify([entry('a'), { bad: true }]));
    const first = createLibraryStore(() => 7);
    first.load();
    expect(first.getLibrary()).toEqual([entry('a')]);
    first.setDisabledMods('a', ['m']);
    const reloaded = createLibraryStore();
    reloaded.load();
    expect(reloaded.getLibrary()).toEqual([{ ...entry('a'), disabledMods: ['m'] }]);
  });

  it('reads a stored object as the empty list', () => {
    localStorage.setItem(LIBRARY_STORAGE_KEY, JSON.stringify({ a: entry('a') }));
    const store = createLibraryStore();
    store.load();
    expect(store.getLibrary()).toEqual([]);
  });
});
