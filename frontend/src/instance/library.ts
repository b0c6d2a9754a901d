import { useSyncExternalStore } from 'react';
import { createDocumentStore } from '../shell/documentStore';
import { parseModEntries, type ModEntry } from './modEntry';
import { arrayOf, finiteNumberOr, isRecord, nonEmptyString, stringOr } from '../lib/json';
import { call } from '../shell/commands';

export type LibraryEntry = {
  loadoutId: string;
  tarnelOrigin: string;
  name: string;
  summary: string | null;
  loader: string;
  mcVersion: string;
  lastPlayedAt: number;
  installedHash?: string;
  disabledMods?: string[];
  extraMods?: ModEntry[];
  modVersionOverrides?: Record<string, string>;
};

/** What a launch hands over: the store sets lastPlayedAt itself. */
export type LibraryEntryInput = Omit<LibraryEntry, 'lastPlayedAt'>;

export const LIBRARY_STORAGE_KEY = 'tarnel.launcher.library.v1';
export const DEFAULT_ENTRY_NAME = 'Server';
export const MOD_KEY_MAX = 200;
export const VERSION_ID_MAX = 300;
const OVERRIDE_MEMBERS_LOOKED_AT = 500;

const isNonEmptyString = (value: unknown): value is string => nonEmptyString(value) !== null;

function normalizeDisabledMods(value: unknown): string[] {
  return arrayOf(value).filter(isNonEmptyString);
}

function normalizeOverrides(value: unknown): Record<string, string> {
  const kept: Record<string, string> = {};
  if (!isRecord(value)) return kept;
  const members = Object.entries(value).slice(0, OVERRIDE_MEMBERS_LOOKED_AT);
  for (const [key, version] of members) {
    if (key.length < 1 || key.length > MOD_KEY_MAX) continue;
    if (!isNonEmptyString(version) || version.length > VERSION_ID_MAX) continue;
    kept[key] = version;
  }
  return kept;
}

/** Lays the fields out in the document's order; optional fields only when given. */
function orderedEntry(entry: LibraryEntry): LibraryEntry {
  const ordered: LibraryEntry = {
    loadoutId: entry.loadoutId,
    tarnelOrigin: entry.tarnelOrigin,
    name: entry.name,
    summary: entry.summary,
    loader: entry.loader,
    mcVersion: entry.mcVersion,
    lastPlayedAt: entry.lastPlayedAt,
  };
  if (entry.installedHash !== undefined) ordered.installedHash = entry.installedHash;
  if (entry.disabledMods !== undefined) ordered.disabledMods = entry.disabledMods;
  if (entry.extraMods !== undefined) ordered.extraMods = entry.extraMods;
  if (entry.modVersionOverrides !== undefined) ordered.modVersionOverrides = entry.modVersionOverrides;
  return ordered;
}

export function normalizeLibraryEntry(value: unknown): LibraryEntry | null {
  if (!isRecord(value)) return null;
  const record = value;
  const { loadoutId, tarnelOrigin, name, summary, loader, mcVersion, lastPlayedAt, installedHash } = record;
  if (!isNonEmptyString(loadoutId) || !isNonEmptyString(tarnelOrigin)) return null;
  const entry: LibraryEntry = {
    loadoutId,
    tarnelOrigin,
    name: typeof name === 'string' && name.trim() !== '' ? name : DEFAULT_ENTRY_NAME,
    summary: stringOr(summary, null),
    loader: stringOr(loader, ''),
    mcVersion: stringOr(mcVersion, ''),
    lastPlayedAt: finiteNumberOr(lastPlayedAt, 0),
  };
  if (isNonEmptyString(installedHash)) entry.installedHash = installedHash;
  const disabledMods = normalizeDisabledMods(record.disabledMods);
  if (disabledMods.length > 0) entry.disabledMods = disabledMods;
  const extraMods = parseModEntries(record.extraMods);
  if (extraMods.length > 0) entry.extraMods = extraMods;
  const overrides = normalizeOverrides(record.modVersionOverrides);
  if (Object.keys(overrides).length > 0) entry.modVersionOverrides = overrides;
  return entry;
}

export function normalizeLibrary(value: unknown): LibraryEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: LibraryEntry[] = [];
  for (const element of value) {
    const entry = normalizeLibraryEntry(element);
    if (entry) entries.push(entry);
  }
  return entries;
}

/** The entry replaced by its new object, moved to the end of the list. */
export function replaceLibraryEntry(list: LibraryEntry[], entry: LibraryEntry): LibraryEntry[] {
  return [...list.filter((stored) => stored.loadoutId !== entry.loadoutId), entry];
}

/** Newest play first; entries played at the same time keep their list order. */
export function sortByLastPlayed(list: LibraryEntry[]): LibraryEntry[] {
  return [...list].sort((a, b) => b.lastPlayedAt - a.lastPlayedAt);
}

/**
 * True when both addresses parse and share a web origin. Opaque origins (serialised "null")
 * are never the same origin as anything.
 */
export function sameOrigin(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  try {
    const left = new URL(a).origin;
    const right = new URL(b).origin;
    return left !== 'null' && right !== 'null' && left === right;
  } catch {
    return false;
  }
}

function withoutDuplicates(list: string[]): string[] {
  return Array.from(new Set(list.filter((key) => key !== '')));
}

export function createLibraryStore(now: () => number = Date.now) {
  const store = createDocumentStore<LibraryEntry[]>({
    read: () => call('library_read'),
    write: (library) => call('library_write', { library }),
    storageKey: LIBRARY_STORAGE_KEY,
    normalize: normalizeLibrary,
    empty: () => [],
  });

  let sortedFor: LibraryEntry[] | null = null;
  let sorted: LibraryEntry[] = [];
  const getSorted = () => {
    const list = store.get();
    if (list !== sortedFor) {
      sortedFor = list;
      sorted = sortByLastPlayed(list);
    }
    return sorted;
  };

  const find = (list: LibraryEntry[], loadoutId: string) =>
    list.find((entry) => entry.loadoutId === loadoutId);

  /** Changes one stored entry; nothing happens when no entry has that id. */
  const changeEntry = (loadoutId: string, update: (entry: LibraryEntry) => LibraryEntry | null) =>
    store.change({
      apply: (list) => {
        const stored = find(list, loadoutId);
        const next = stored ? update(stored) : null;
        return next ? replaceLibraryEntry(list, orderedEntry(next)) : list;
      },
      persists: true,
    });

  const upsertLibraryEntry = (input: LibraryEntryInput) => {
    const playedAt = now();
    store.change({
      apply: (list) => {
        const stored = find(list, input.loadoutId);
        const disabledMods = input.disabledMods ?? stored?.disabledMods;
        const extraMods = input.extraMods ?? stored?.extraMods;
        const overrides = input.modVersionOverrides ?? stored?.modVersionOverrides;
        const { disabledMods: _d, extraMods: _e, modVersionOverrides: _o, ...own } = input;
        const entry: LibraryEntry = { ...own, lastPlayedAt: playedAt };
        if (disabledMods && disabledMods.length > 0) entry.disabledMods = disabledMods;
        if (extraMods && extraMods.length > 0) entry.extraMods = extraMods;
        if (overrides && Object.keys(overrides).length > 0) entry.modVersionOverrides = overrides;
        const normalized = normalizeLibraryEntry(entry);
        return normalized ? replaceLibraryEntry(list, normalized) : list;
      },
      persists: true,
    });
  };

  const getDisabledMods = (loadoutId: string): string[] =>
    find(store.get(), loadoutId)?.disabledMods ?? [];
  const getExtraMods = (loadoutId: string): ModEntry[] => find(store.get(), loadoutId)?.extraMods ?? [];
  const getModVersionOverrides = (loadoutId: string): Record<string, string> =>
    find(store.get(), loadoutId)?.modVersionOverrides ?? {};

  const setDisabledMods = (loadoutId: string, keys: string[]) =>
    changeEntry(loadoutId, (entry) => ({ ...entry, disabledMods: withoutDuplicates(keys) }));

  const setExtraMods = (loadoutId: string, mods: ModEntry[]) =>
    changeEntry(loadoutId, (entry) => ({ ...entry, extraMods: mods }));

  const setModVersionOverride = (loadoutId: string, key: string, versionId?: string | null) => {
    if (key === '' || key.length > MOD_KEY_MAX) return;
    changeEntry(loadoutId, (entry) => {
      const overrides = { ...(entry.modVersionOverrides ?? {}) };
      if (!versionId) delete overrides[key];
      else if (versionId.length <= VERSION_ID_MAX) overrides[key] = versionId;
      const { modVersionOverrides: _previous, ...rest } = entry;
      return Object.keys(overrides).length > 0 ? { ...rest, modVersionOverrides: overrides } : rest;
    });
  };

  const removeLibraryEntry = (loadoutId: string) =>
    store.change({
      apply: (list) => (find(list, loadoutId) ? list.filter((entry) => entry.loadoutId !== loadoutId) : list),
      persists: true,
    });

  /** Empties the list without writing the file: used after all data has been removed. */
  const clearLibrary = () => {
    store.change({ apply: (list) => (list.length === 0 ? list : []), persists: false });
    store.removeStoredPreview();
  };

  /**
   * Reads library.json again: after a removal of all data that failed, the file may still hold
   * every entry, and the next write must start from what it holds.
   */
  const reloadLibrary = () => store.reload();

  const useLibrary = () => useSyncExternalStore(store.subscribe, getSorted, getSorted);

  return {
    load: store.load,
    subscribe: store.subscribe,
    isSettled: store.isSettled,
    getLibrary: store.get,
    useLibrary,
    upsertLibraryEntry,
    getDisabledMods,
    getExtraMods,
    getModVersionOverrides,
    setDisabledMods,
    setExtraMods,
    setModVersionOverride,
    removeLibraryEntry,
    clearLibrary,
    reloadLibrary,
    replaceLibraryEntry,
    sameOrigin,
  };
}

export type LibraryStore = ReturnType<typeof createLibraryStore>;
