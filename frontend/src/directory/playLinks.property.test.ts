import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { parseBareLink, parsePlayLink, parsePlayTarget, webOriginOf } from './playLinks';

const linkLike = fc.oneof(
  fc.string(),
  fc.webUrl().map((url) => url.replace(/^https?:/, 'tarnel:')),
  fc.tuple(fc.string(), fc.oneof(fc.webUrl(), fc.string())).map(
    ([id, host]) => `tarnel://play/${encodeURIComponent(id)}?host=${encodeURIComponent(host)}`,
  ),
);

describe('play links on any text', () => {
  it('never throw; a parsed link names a web origin and a loadout id', () => {
    fc.assert(
      fc.property(linkLike, (text) => {
        parseBareLink(text);
        const ref = parsePlayLink(text);
        if (ref === null) return;
        expect(Object.keys(ref)).toEqual(['tarnelOrigin', 'loadoutId']);
        expect(ref.loadoutId).not.toBe('');
        expect(webOriginOf(ref.tarnelOrigin)).toBe(ref.tarnelOrigin);
      }),
    );
  });

  it('give back the loadout id and the origin that a link was made of', () => {
    const loadoutId = fc
      .stringMatching(/^[A-Za-z0-9._-]{1,128}$/)
      .filter((id) => id !== '.' && id !== '..');
    fc.assert(
      fc.property(loadoutId, fc.webUrl({ withQueryParameters: true, withFragments: true }), (id, server) => {
        const link = `tarnel://play/${encodeURIComponent(id)}?host=${encodeURIComponent(server)}`;
        expect(parsePlayLink(link)).toStrictEqual({ tarnelOrigin: new URL(server).origin, loadoutId: id });
      }),
    );
  });
});

describe('parsePlayTarget on any value', () => {
  const targetLike = fc.record(
    {
      loadoutId: fc.oneof(fc.string(), fc.jsonValue()),
      name: fc.oneof(fc.string(), fc.jsonValue()),
      summary: fc.oneof(fc.string(), fc.constant(null), fc.jsonValue()),
      loader: fc.oneof(fc.string(), fc.jsonValue()),
      mcVersion: fc.oneof(fc.string(), fc.jsonValue()),
      launchable: fc.oneof(fc.boolean(), fc.jsonValue()),
      shared: fc.oneof(fc.boolean(), fc.jsonValue()),
    },
    { requiredKeys: [] },
  );

  it('never throws, gives a valid record, and is idempotent', () => {
    fc.assert(
      fc.property(fc.oneof(targetLike, fc.jsonValue(), fc.anything()), (value) => {
        const target = parsePlayTarget(value);
        if (target === null) return;
        expect(target.loadoutId).not.toBe('');
        for (const key of ['name', 'loader', 'mcVersion'] as const) expect(typeof target[key]).toBe('string');
        expect(target.summary === null || typeof target.summary === 'string').toBe(true);
        expect(typeof target.launchable).toBe('boolean');
        expect(typeof target.shared).toBe('boolean');
        expect(parsePlayTarget(target)).toStrictEqual(target);
      }),
    );
  });
});
