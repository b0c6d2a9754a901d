// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { createSettingsStore, defaultSettings, normalizeSettings, SETTINGS_STORAGE_KEY } from './settings';
import { deferred, FakeShell, flushPromises, installShell, removeShell } from '../test/fakeShell';

const KEY_ORDER = ['javaRuntime', 'memoryGb', 'syncGameOptions', 'jvmArgs', 'windowSize', 'modUpdatePolicy'];

describe('normalizeSettings', () => {
  it('reads a file with memory above the range and a capitalised runtime', () => {
    const settings = normalizeSettings({ memoryGb: 32, javaRuntime: 'System' });
    expect(settings).toStrictEqual({ ...defaultSettings(), memoryGb: 16, javaRuntime: 'bundled' });
    expect(Object.keys(settings)).toEqual(KEY_ORDER);
  });

  it.each([
    ['memoryGb 2.5', { memoryGb: 2.5 }, { memoryGb: 3 }],
    ['memoryGb as text', { memoryGb: '8' }, { memoryGb: 6 }],
    ['memoryGb below the range', { memoryGb: 1 }, { memoryGb: 2 }],
    ['memoryGb not finite', { memoryGb: Infinity }, { memoryGb: 6 }],
    ['memoryGb NaN', { memoryGb: NaN }, { memoryGb: 6 }],
    ['runtime system', { javaRuntime: 'system' }, { javaRuntime: 'system' }],
    ['window size clamped', { windowSize: { width: 100, height: 99999 } }, { windowSize: { width: 320, height: 7680 } }],
    ['window size rounded', { windowSize: { width: 1000.5, height: 700.4, x: 1 } }, { windowSize: { width: 1001, height: 700 } }],
    ['window size missing height', { windowSize: { width: 1280 } }, { windowSize: null }],
    ['window size as text', { windowSize: { width: '1280', height: 720 } }, { windowSize: null }],
    ['sync off', { syncGameOptions: false }, { syncGameOptions: false }],
    ['sync as 0 stays on', { syncGameOptions: 0 }, { syncGameOptions: true }],
    ['jvmArgs not text', { jvmArgs: ['-Xmx1G'] }, { jvmArgs: '' }],
    ['policy latest', { modUpdatePolicy: 'latest' }, { modUpdatePolicy: 'latest' }],
    ['policy loadout', { modUpdatePolicy: 'loadout' }, { modUpdatePolicy: 'loadout' }],
    ['policy unknown', { modUpdatePolicy: 'LATEST' }, { modUpdatePolicy: 'compatible' }],
  ])('%s', (_name, value, expected) => {
    expect(normalizeSettings(value)).toStrictEqual({ ...defaultSettings(), ...expected });
  });

  it.each([null, undefined, 7, 'text', [1, 2]])('%j gives the defaults', (value) => {
    expect(normalizeSettings(value)).toStrictEqual(defaultSettings());
  });

  it('drops unknown keys and puts the rest in order', () => {
    const settings = normalizeSettings({ modUpdatePolicy: 'latest', extra: true, jvmArgs: '-X', memoryGb: 4 });
    expect(Object.keys(settings)).toEqual(KEY_ORDER);
  });
});

describe('settings store in the preview', () => {
  beforeEach(() => {
    removeShell();
    localStorage.clear();
  });

  it('keeps changes across a reload through local storage', () => {
    const first = createSettingsStore();
    first.load();
    first.updateSettings({ memoryGb: 9, jvmArgs: '-Xss4M' });
    expect(JSON.parse(localStorage.getItem(SETTINGS_STORAGE_KEY)!)).toStrictEqual({
      ...defaultSettings(),
      memoryGb: 9,
      jvmArgs: '-Xss4M',
    });
    const reloaded = createSettingsStore();
    reloaded.load();
    expect(reloaded.getSettings()).toStrictEqual(first.getSettings());
  });

  it('reads bad JSON as the defaults and reset removes the key', () => {
    localStorage.setItem(SETTINGS_STORAGE_KEY, '{broken');
    const store = createSettingsStore();
    store.load();
    expect(store.getSettings()).toStrictEqual(defaultSettings());
    store.updateSettings({ memoryGb: 12 });
    store.resetSettings();
    expect(store.getSettings()).toStrictEqual(defaultSettings());
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBeNull();
  });
});

describe('settings store in the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    localStorage.clear();
    shell = installShell(new FakeShell().on('settings_write', () => null));
  });
  afterEach(removeShell);

  it('reads once, normalises the answer and writes the whole object after a change', async () => {
    shell.on('settings_read', () => ({ memoryGb: 8.4, javaRuntime: 'system', stray: 1 }));
    const store = createSettingsStore();
    let notified = 0;
    store.subscribe(() => notified++);
    store.load();
    store.load();
    await flushPromises();
    expect(shell.callsOf('settings_read')).toHaveLength(1);
    expect(notified).toBe(1);
    expect(store.getSettings()).toStrictEqual({ ...defaultSettings(), memoryGb: 8, javaRuntime: 'system' });

    store.updateSettings({ syncGameOptions: false });
    expect(shell.callsOf('settings_write').map((call) => call.args)).toStrictEqual([
      { settings: { ...defaultSettings(), memoryGb: 8, javaRuntime: 'system', syncGameOptions: false } },
    ]);
    expect(localStorage.getItem(SETTINGS_STORAGE_KEY)).toBeNull();
  });

  it('keeps the defaults when the read fails or answers null, and a failed write keeps the value', async () => {
    shell.on('settings_read', () => {
      throw 'read settings: broken';
    });
    shell.on('settings_write', () => {
      throw 'write settings: disk full';
    });
    const store = createSettingsStore();
    store.load();
    await flushPromises();
    expect(store.getSettings()).toStrictEqual(defaultSettings());
    store.updateSettings({ memoryGb: 3 });
    await flushPromises();
    expect(store.getSettings().memoryGb).toBe(3);
  });

  it('applies a change made while the first read is pending over the stored settings', async () => {
    const read = deferred<unknown>();
    shell.on('settings_read', () => read.promise);
    const store = createSettingsStore();
    store.load();
    store.updateSettings({ memoryGb: 10 });
    expect(store.getSettings().memoryGb).toBe(10);
    expect(shell.callsOf('settings_write')).toHaveLength(0);

    read.resolve({ jvmArgs: '-Dstored', memoryGb: 4, modUpdatePolicy: 'latest' });
    await flushPromises();
    const expected = { ...defaultSettings(), memoryGb: 10, jvmArgs: '-Dstored', modUpdatePolicy: 'latest' };
    expect(store.getSettings()).toStrictEqual(expected);
    expect(shell.callsOf('settings_write').map((call) => call.args)).toStrictEqual([{ settings: expected }]);
  });

  it('a reset while the first read is pending writes nothing', async () => {
    const read = deferred<unknown>();
    shell.on('settings_read', () => read.promise);
    const store = createSettingsStore();
    store.load();
    store.updateSettings({ memoryGb: 10 });
    store.resetSettings();
    read.resolve({ memoryGb: 4 });
    await flushPromises();
    expect(store.getSettings()).toStrictEqual(defaultSettings());
    expect(shell.callsOf('settings_write')).toHaveLength(0);
  });
});
