import { describe, expect, it } from 'vitest';
import { messageOf } from './failure';

const FALLBACK = 'The launch failed.';

describe('messageOf', () => {
  it.each([
    [new Error('Loadout manifest responded 404.'), 'Loadout manifest responded 404.'],
    ['java_ensure: no Java 17 found; switch the Java runtime setting to bundled', 'java_ensure: no Java 17 found; switch the Java runtime setting to bundled'],
    [new Error(''), FALLBACK],
    ['', FALLBACK],
    [{ code: 1 }, FALLBACK],
    [undefined, FALLBACK],
  ])('shows the failure %j as %j', (failure, message) => {
    expect(messageOf(failure, FALLBACK)).toBe(message);
  });
});
