import { describe, expect, it } from 'vitest';
import { capitalize, formatBytes, hostOf, monogram, nameHue, tileColors, timeAgo } from './format';

describe('formatBytes', () => {
  it.each([
    [0, '0 MB'],
    [-5, '0 MB'],
    [Number.NaN, '0 MB'],
    [1, '0.0 MB'],
    [5_242_880, '5.0 MB'],
    [10_433_331, '9.9 MB'],
    [10_485_759, '10.0 MB'],
    [10_485_760, '10 MB'],
    [1_073_217_536, '1024 MB'],
    [1_073_741_824, '1.0 GB'],
    [1_610_612_736, '1.5 GB'],
    [13_207_024_435, '12.3 GB'],
  ])('%d bytes → %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });
});

describe('timeAgo', () => {
  const now = 1_800_000_000_000;
  const ago = (seconds: number) => timeAgo(now - seconds * 1000, now);

  it.each([
    [0, 'Just now'],
    [59, 'Just now'],
    [59.6, '1 min ago'],
    [90, '2 min ago'],
    [59 * 60 + 40, '1 hour ago'],
    [89 * 60 + 30, '2 hours ago'],
    [150 * 60, '3 hours ago'],
    [36 * 3600, '2 days ago'],
    [6 * 86400, '6 days ago'],
    [10 * 86400, '1 week ago'],
    [400 * 86400, '57 weeks ago'],
    [-3600, 'Just now'],
  ])('%d s ago → %s', (seconds, text) => {
    expect(ago(seconds)).toBe(text);
  });

  it.each([[0], [null], [undefined]])('%s → Never', (timestamp) => {
    expect(timeAgo(timestamp, now)).toBe('Never');
  });
});

describe('names and hosts', () => {
  it.each([
    ['hello', 'Hello'],
    ['éclair', 'Éclair'],
    ['', ''],
  ])('capitalize(%j) → %j', (text, expected) => {
    expect(capitalize(text)).toBe(expected);
  });

  it.each([
    ['https://mc.example.org/i/abc?x=1', 'mc.example.org'],
    ['https://mc.example.org:443/', 'mc.example.org'],
    ['https://mc.example.org:8443/path', 'mc.example.org:8443'],
    ['HTTP://Play.Example.COM:80', 'play.example.com'],
    ['mc.example.org', 'mc.example.org'],
    ['not a url', 'not a url'],
  ])('hostOf(%j) → %j', (address, host) => {
    expect(hostOf(address)).toBe(host);
  });

  it.each([
    ['  ..  ', 'T'],
    ['', 'T'],
    ['éclair', 'C'],
    ['9lives', '9'],
    ['😀 smile', 'S'],
    ['survival', 'S'],
  ])('monogram(%j) → %s', (name, letter) => {
    expect(monogram(name)).toBe(letter);
  });
});

describe('name colours', () => {
  // h = 5381; h = h*33 + c, wrapped to a signed 32-bit integer; |h| mod 360
  it.each([
    ['', 5381 % 360],
    ['a', (5381 * 33 + 97) % 360],
    ['Tarnel', 317],
    ['a much longer name that wraps the hash', 114],
  ])('nameHue(%j) = %d', (text, hue) => {
    expect(nameHue(text)).toBe(hue);
  });

  it('tileColors pairs the hue with one 28° on (mod 360), written as plain integers', () => {
    expect(tileColors('Tarnel')).toEqual(['hsl(317 62% 56%)', 'hsl(345 58% 38%)']);
    expect(tileColors('')).toEqual(['hsl(341 62% 56%)', 'hsl(9 58% 38%)']);
  });
});
