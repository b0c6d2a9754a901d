import { useSyncExternalStore } from 'react';
import { createDocumentStore } from '../shell/documentStore';
import { recordOf, stringOr } from '../lib/json';
import { call } from '../shell/commands';

export type JavaRuntime = 'bundled' | 'system';
export type ModUpdatePolicy = 'compatible' | 'latest' | 'loadout';
export type WindowSize = { width: number; height: number };

export type Settings = {
  javaRuntime: JavaRuntime;
  memoryGb: number;
  syncGameOptions: boolean;
  jvmArgs: string;
  windowSize: WindowSize | null;
  modUpdatePolicy: ModUpdatePolicy;
};

export const SETTINGS_STORAGE_KEY = 'tarnel.launcher.settings.v1';

export const MEMORY_GB_MIN = 2;
export const MEMORY_GB_MAX = 16;
export const WINDOW_EDGE_MIN = 320;
export const WINDOW_EDGE_MAX = 7680;

export function defaultSettings(): Settings {
  return {
    javaRuntime: 'bundled',
    memoryGb: 6,
    syncGameOptions: true,
    jvmArgs: '',
    windowSize: null,
    modUpdatePolicy: 'compatible',
  };
}

const isFiniteNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

const roundAndClamp = (value: number, min: number, max: number) =>
  Math.min(max, Math.max(min, Math.round(value)));

function normalizeWindowSize(value: unknown): WindowSize | null {
  if (typeof value !== 'object' || value === null) return null;
  const { width, height } = value as Record<string, unknown>;
  if (!isFiniteNumber(width) || !isFiniteNumber(height)) return null;
  return {
    width: roundAndClamp(width, WINDOW_EDGE_MIN, WINDOW_EDGE_MAX),
    height: roundAndClamp(height, WINDOW_EDGE_MIN, WINDOW_EDGE_MAX),
  };
}

function normalizePolicy(value: unknown): ModUpdatePolicy {
  return value === 'latest' || value === 'loadout' ? value : 'compatible';
}

export function normalizeSettings(value: unknown): Settings {
  const record = recordOf(value);
  const defaults = defaultSettings();
  return {
    javaRuntime: record.javaRuntime === 'system' ? 'system' : 'bundled',
    memoryGb: isFiniteNumber(record.memoryGb)
      ? roundAndClamp(record.memoryGb, MEMORY_GB_MIN, MEMORY_GB_MAX)
      : defaults.memoryGb,
    syncGameOptions: record.syncGameOptions !== false,
    jvmArgs: stringOr(record.jvmArgs, defaults.jvmArgs),
    windowSize: normalizeWindowSize(record.windowSize),
    modUpdatePolicy: normalizePolicy(record.modUpdatePolicy),
  };
}

export function createSettingsStore() {
  const store = createDocumentStore<Settings>({
    read: () => call('settings_read'),
    write: (settings) => call('settings_write', { settings }),
    storageKey: SETTINGS_STORAGE_KEY,
    normalize: normalizeSettings,
    empty: defaultSettings,
  });

  const getSettings = () => store.get();

  const updateSettings = (partial: Partial<Settings>) =>
    store.change({
      apply: (current) => normalizeSettings({ ...current, ...partial }),
      persists: true,
    });

  const resetSettings = () => {
    store.change({ apply: () => defaultSettings(), persists: false });
    store.removeStoredPreview();
  };

  /** Reads settings.json again (after a removal of all data that failed: the file stays). */
  const reloadSettings = () => store.reload();

  const useSettings = () => useSyncExternalStore(store.subscribe, store.get, store.get);

  return {
    load: store.load,
    subscribe: store.subscribe,
    isSettled: store.isSettled,
    getSettings,
    updateSettings,
    resetSettings,
    reloadSettings,
    useSettings,
  };
}

export type SettingsStore = ReturnType<typeof createSettingsStore>;
