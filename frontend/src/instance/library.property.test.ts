import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  MOD_KEY_MAX,
  normalizeLibrary,
  sortByLastPlayed,
  VERSION_ID_MAX,
  type LibraryEntry,
} from './library';
import { readModEntry } from './modEntry';

const REQUIRED_KEYS = ['loadoutId', 'tarnelOrigin', 'name', 'summary', 'loader', 'mcVersion', 'lastPlayedAt'];
const OPTIONAL_KEYS = ['installedHash', 'disabledMods', 'extraMods', 'modVersionOverrides'];

function expectValidEntry(entry: LibraryEntry) {
  const keys = Object.keys(entry);
  expect(keys.slice(0, REQUIRED_KEYS.length)).toEqual(REQUIRED_KEYS);
  expect(keys.slice(REQUIRED_KEYS.length)).toEqual(OPTIONAL_KEYS.filter((key) => keys.includes(key)));
  expect(entry.loadoutId).not.toBe('');
  expect(entry.tarnelOrigin).not.toBe('');
  expect(entry.name.trim()).not.toBe('');
  expect(entry.summary === null || typeof entry.summary === 'string').toBe(true);
  expect(typeof entry.loader).toBe('string');
  expect(typeof entry.mcVersion).toBe('string');
  expect(Number.isFinite(entry.lastPlayedAt)).toBe(true);
  if (entry.installedHash !== undefined) expect(entry.installedHash).not.toBe('');
  if (entry.disabledMods !== undefined) {
    expect(entry.disabledMods.length).toBeGreaterThan(0);
    for (const key of entry.disabledMods) expect(key).not.toBe('');
  }
  if (entry.extraMods !== undefined) {
    expect(entry.extraMods.length).toBeGreaterThan(0);
    for (const mod of entry.extraMods) expect(readModEntry(mod)).toStrictEqual(mod);
  }
  if (entry.modVersionOverrides !== undefined) {
    const overrides = Object.entries(entry.modVersionOverrides);
    expect(overrides.length).toBeGreaterThan(0);
    for (const [key, version] of overrides) {
      expect(key.length).toBeGreaterThanOrEqual(1);
      expect(key.length).toBeLessThanOrEqual(MOD_KEY_MAX);
      expect(version.length).toBeGreaterThanOrEqual(1);
      expect(version.length).toBeLessThanOrEqual(VERSION_ID_MAX);
    }
  }
}

const text = fc.oneof(fc.constant(''), fc.string(), fc.constantFrom(' ', '\t'));
const entryLike = fc.record(
  {
    loadoutId: fc.oneof(text, fc.jsonValue()),
    tarnelOrigin: fc.oneof(fc.constant('https://play.example'), text, fc.jsonValue()),
    name: fc.oneof(text, fc.jsonValue()),
    summary: fc.oneof(text, fc.constant(null), fc.jsonValue()),
    loader: fc.oneof(text, fc.jsonValue()),
    mcVersion: fc.oneof(text, fc.jsonValue()),
    lastPlayedAt: fc.oneof(fc.double(), fc.jsonValue()),
    installedHash: fc.oneof(text, fc.jsonValue()),
    disabledMods: fc.oneof(fc.array(fc.oneof(text, fc.jsonValue())), fc.jsonValue()),
    extraMods: fc.oneof(
      fc.array(fc.record({ slug: text, versionId: text, title: text, fileSizeBytes: fc.double() }, { requiredKeys: [] })),
      fc.jsonValue(),
    ),
    modVersionOverrides: fc.oneof(fc.dictionary(fc.string({ maxLength: 210 }), fc.oneof(text, fc.jsonValue())), fc.jsonValue()),
  },
  { requiredKeys: ['loadoutId', 'tarnelOrigin'] },
);
const anyLibrary = fc.oneof(fc.array(fc.oneof(entryLike, fc.jsonValue())), fc.jsonValue(), fc.anything());

describe('normalizeLibrary on any value', () => {
  it('never throws and keeps exactly the elements with both ids, each a valid entry', () => {
    fc.assert(
      fc.property(anyLibrary, (value) => {
        const list = normalizeLibrary(value);
        list.forEach(expectValidEntry);
        const withIds = Array.isArray(value)
          ? value.filter(
              (element) =>
                typeof element === 'object' &&
                element !== null &&
                !Array.isArray(element) &&
                typeof element.loadoutId === 'string' &&
                element.loadoutId !== '' &&
                typeof element.tarnelOrigin === 'string' &&
                element.tarnelOrigin !== '',
            )
          : [];
        expect(list.length).toBe(withIds.length);
      }),
    );
  });

  it('is idempotent, and what it gives survives a write and a read unchanged', () => {
    fc.assert(
      fc.property(anyLibrary, (value) => {
        const once = normalizeLibrary(value);
        expect(normalizeLibrary(once)).toStrictEqual(once);
        // Compared as written: -0 is written as 0.
        expect(JSON.stringify(normalizeLibrary(JSON.parse(JSON.stringify(once))))).toBe(JSON.stringify(once));
      }),
    );
  });

  it('sorts newest first without losing or adding entries', () => {
    fc.assert(
      fc.property(fc.array(entryLike), (value) => {
        const list = normalizeLibrary(value);
        const sorted = sortByLastPlayed(list);
        expect([...sorted].sort((a, b) => list.indexOf(a) - list.indexOf(b))).toStrictEqual(list);
        sorted.slice(1).forEach((entry, i) => expect(sorted[i]?.lastPlayedAt).toBeGreaterThanOrEqual(entry.lastPlayedAt));
      }),
    );
  });
});
