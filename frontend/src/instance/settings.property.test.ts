import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import {
  MEMORY_GB_MAX,
  MEMORY_GB_MIN,
  normalizeSettings,
  WINDOW_EDGE_MAX,
  WINDOW_EDGE_MIN,
  type Settings,
} from './settings';

const KEY_ORDER = ['javaRuntime', 'memoryGb', 'syncGameOptions', 'jvmArgs', 'windowSize', 'modUpdatePolicy'];

function expectValidSettings(settings: Settings) {
  expect(Object.keys(settings)).toEqual(KEY_ORDER);
  expect(['bundled', 'system']).toContain(settings.javaRuntime);
  expect(Number.isInteger(settings.memoryGb)).toBe(true);
  expect(settings.memoryGb).toBeGreaterThanOrEqual(MEMORY_GB_MIN);
  expect(settings.memoryGb).toBeLessThanOrEqual(MEMORY_GB_MAX);
  expect(typeof settings.syncGameOptions).toBe('boolean');
  expect(typeof settings.jvmArgs).toBe('string');
  expect(['compatible', 'latest', 'loadout']).toContain(settings.modUpdatePolicy);
  if (settings.windowSize !== null) {
    expect(Object.keys(settings.windowSize)).toEqual(['width', 'height']);
    for (const edge of [settings.windowSize.width, settings.windowSize.height]) {
      expect(Number.isInteger(edge)).toBe(true);
      expect(edge).toBeGreaterThanOrEqual(WINDOW_EDGE_MIN);
      expect(edge).toBeLessThanOrEqual(WINDOW_EDGE_MAX);
    }
  }
}

// Documents close to real settings files: the known keys with values of any kind, or of the
// right kind, among other keys.
const settingsLike = fc.record(
  {
    javaRuntime: fc.oneof(fc.constantFrom('bundled', 'system', 'System'), fc.jsonValue()),
    memoryGb: fc.oneof(fc.double(), fc.integer(), fc.jsonValue()),
    syncGameOptions: fc.oneof(fc.boolean(), fc.jsonValue()),
    jvmArgs: fc.oneof(fc.string(), fc.jsonValue()),
    windowSize: fc.oneof(fc.record({ width: fc.double(), height: fc.double() }), fc.jsonValue()),
    modUpdatePolicy: fc.oneof(fc.constantFrom('compatible', 'latest', 'loadout'), fc.jsonValue()),
    other: fc.jsonValue(),
  },
  { requiredKeys: [] },
);
const anyDocument = fc.oneof(fc.jsonValue(), settingsLike, fc.anything());

describe('normalizeSettings on any value', () => {
  it('never throws and always gives a valid record', () => {
    fc.assert(fc.property(anyDocument, (value) => expectValidSettings(normalizeSettings(value))));
  });

  it('is idempotent, and what it gives survives a write and a read unchanged', () => {
    fc.assert(
      fc.property(anyDocument, (value) => {
        const once = normalizeSettings(value);
        expect(normalizeSettings(once)).toStrictEqual(once);
        // Compared as written: -0 is written as 0.
        expect(JSON.stringify(normalizeSettings(JSON.parse(JSON.stringify(once))))).toBe(JSON.stringify(once));
      }),
    );
  });
});
