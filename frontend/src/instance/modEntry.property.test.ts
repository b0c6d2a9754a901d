import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { compareVersions, packHash, parseModEntries, parseVersion, PROVIDER_IDS, type ModEntry } from './modEntry';

const TEXT_KEYS = ['projectId', 'slug', 'title', 'versionId', 'versionNumber', 'fileName', 'downloadUrl', 'sha1', 'sha512', 'reason'] as const;

function expectValidModEntry(entry: ModEntry) {
  expect(PROVIDER_IDS).toContain(entry.provider);
  for (const key of TEXT_KEYS) expect(typeof entry[key]).toBe('string');
  expect(entry.slug).not.toBe('');
  expect(entry.versionId).not.toBe('');
  expect(entry.title).not.toBe('');
  expect(entry.iconUrl === null || typeof entry.iconUrl === 'string').toBe(true);
  expect(Number.isFinite(entry.fileSizeBytes)).toBe(true);
  expect(typeof entry.required).toBe('boolean');
}

const text = fc.oneof(fc.constant(''), fc.string());
const entryLike = fc.record(
  {
    provider: fc.oneof(fc.constantFrom(...PROVIDER_IDS, 'Modrinth'), fc.jsonValue()),
    projectId: fc.oneof(text, fc.jsonValue()),
    slug: fc.oneof(text, fc.jsonValue()),
    title: fc.oneof(text, fc.jsonValue()),
    iconUrl: fc.oneof(text, fc.constant(null), fc.jsonValue()),
    versionId: fc.oneof(text, fc.jsonValue()),
    fileSizeBytes: fc.oneof(fc.double(), fc.jsonValue()),
    required: fc.oneof(fc.boolean(), fc.jsonValue()),
    reason: fc.oneof(text, fc.jsonValue()),
  },
  { requiredKeys: [] },
);
const anyEntries = fc.oneof(fc.array(fc.oneof(entryLike, fc.jsonValue())), fc.jsonValue());

describe('parseModEntries on any value', () => {
  it('never throws, gives valid entries, and is idempotent', () => {
    fc.assert(
      fc.property(fc.oneof(anyEntries, fc.anything()), (value) => {
        const entries = parseModEntries(value);
        entries.forEach(expectValidModEntry);
        expect(parseModEntries(entries)).toStrictEqual(entries);
      }),
    );
  });

  it('reads the JSON text of a list as it reads the list', () => {
    fc.assert(
      fc.property(anyEntries, (value) => {
        // Compared as written: -0 is written as 0.
        expect(JSON.stringify(parseModEntries(JSON.stringify(value)))).toBe(JSON.stringify(parseModEntries(value)));
      }),
    );
  });
});

const release = fc.array(fc.nat({ max: 99999 }), { minLength: 1, maxLength: 4 }).map((groups) => groups.join('.'));
const versionText = fc.oneof(release, fc.string());

describe('versions', () => {
  it('compare antisymmetrically, and equal to themselves when they parse', () => {
    fc.assert(
      fc.property(versionText, versionText, (a, b) => {
        const forward = compareVersions(a, b);
        const backward = compareVersions(b, a);
        expect(forward === null ? null : -forward || 0).toBe(backward);
        expect(compareVersions(a, a)).toBe(parseVersion(a) ? 0 : null);
      }),
    );
  });

  it('give the pack hash whatever order the mods come in', () => {
    const mod = fc.record({ slug: fc.string(), versionId: fc.string(), sha512: fc.string() });
    fc.assert(
      fc.property(
        fc.uniqueArray(mod, { selector: (m) => m.slug }),
        fc.string(),
        fc.string(),
        (mods, mcVersion, loaderVersion) => {
          const pack = { type: 'fabric', loader: 'fabric', mcVersion, loaderVersion };
          expect(packHash({ ...pack, mods: [...mods].reverse() })).toBe(packHash({ ...pack, mods }));
        },
      ),
    );
  });
});
