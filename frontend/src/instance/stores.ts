// The page's two stores. Both start their reads when this module is evaluated: the library
// first, then the settings.
import { createLibraryStore } from './library';
import { createSettingsStore } from './settings';

export const libraryStore = createLibraryStore();
export const settingsStore = createSettingsStore();
libraryStore.load();
settingsStore.load();

export const {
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
} = libraryStore;

export const { useSettings, getSettings, updateSettings, resetSettings, reloadSettings } = settingsStore;

export { sameOrigin, replaceLibraryEntry, normalizeLibrary, normalizeLibraryEntry } from './library';
export type { LibraryEntry, LibraryEntryInput } from './library';
export { normalizeSettings, defaultSettings } from './settings';
export type { Settings } from './settings';
