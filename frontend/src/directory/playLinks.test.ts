import { describe, expect, it } from 'vitest';
import { parseBareLink, parsePlayLink, parsePlayTarget, webOriginOf } from './playLinks';

describe('play links', () => {
  // text, full form, bare form
  const cases: Array<[string, ReturnType<typeof parsePlayLink>, string | null]> = [
    ['tarnel://play/my-pack?host=https://Mc.Example.COM:443/some/path',
      { tarnelOrigin: 'https://mc.example.com', loadoutId: 'my-pack' }, 'my-pack'],
    ['tarnel://play/my%20pack?host=http%3A%2F%2Flocalhost%3A8080', { tarnelOrigin: 'http://localhost:8080', loadoutId: 'my pack' }, 'my%20pack'],
    ['tarnel://play/%E0%A4?host=https://a.example', null, '%E0%A4'],
    ['tarnel://play/my-pack', null, 'my-pack'],
    ['tarnel://play/my-pack?host=', null, 'my-pack'],
    ['tarnel://play/my-pack?host=ftp://a.example', null, 'my-pack'],
    ['tarnel://play/my-pack?host=file:///etc', null, 'my-pack'],
    ['tarnel://play/my-pack?host=tarnel://x', null, 'my-pack'],
    ['tarnel://play', null, 'play'],
    ['tarnel://PLAY/my-pack?host=https://a.example', null, 'my-pack'],
    ['TARNEL://play/x?host=https://a.example', { tarnelOrigin: 'https://a.example', loadoutId: 'x' }, 'x'],
    ['tarnel://play//first/second?host=https://a.example&x=1#frag', { tarnelOrigin: 'https://a.example', loadoutId: 'first' }, 'second'],
    ['tarnel://my-pack', null, 'my-pack'],
    ['tarnel:my-pack', null, 'my-pack'],
    ['tarnel://a/b/c', null, 'c'],
    ['tarnel:', null, null],
    ['https://play/my-pack?host=https://a.example', null, null],
    ['not a url', null, null],
  ];

  it.each(cases)('%s', (text, full, bare) => {
    expect(parsePlayLink(text)).toEqual(full);
    expect(parseBareLink(text)).toBe(bare);
  });

  it('reads the host parameter with form decoding', () => {
    expect(parsePlayLink('tarnel://play/p?host=https://xn--bcher-kva.example+')).toEqual({
      tarnelOrigin: 'https://xn--bcher-kva.example',
      loadoutId: 'p',
    });
  });
});

describe('webOriginOf', () => {
  it.each([
    ['https://Bücher.Example/path?q#f', 'https://xn--bcher-kva.example'],
    ['http://user:pw@host.example:8080/', 'http://host.example:8080'],
    ['http://host.example:80', 'http://host.example'],
    ['ftp://host.example', null],
    ['host.example', null],
  ])('%s -> %s', (text, origin) => {
    expect(webOriginOf(text)).toBe(origin);
  });
});

describe('parsePlayTarget', () => {
  const good = { loadoutId: 'p', name: '', summary: 'S', loader: 'fabric', mcVersion: '1.21.1', launchable: true, shared: false, extra: 1 };

  it('keeps the known fields only', () => {
    expect(parsePlayTarget(good)).toStrictEqual({
      loadoutId: 'p', name: '', summary: 'S', loader: 'fabric', mcVersion: '1.21.1', launchable: true, shared: false,
    });
  });

  it.each([
    ['a number summary becomes null', { ...good, summary: 4 }, { summary: null }],
    ['an absent summary becomes null', { ...good, summary: undefined }, { summary: null }],
  ])('%s', (_name, value, expected) => {
    expect(parsePlayTarget(value)).toMatchObject(expected);
  });

  it.each([
    ['launchable as text', { ...good, launchable: 'true' }],
    ['empty loadout id', { ...good, loadoutId: '' }],
    ['missing loader', { ...good, loader: undefined }],
    ['shared missing', { ...good, shared: undefined }],
    ['an array', [good]],
    ['null', null],
  ])('refuses %s', (_name, value) => {
    expect(parsePlayTarget(value)).toBeNull();
  });
});
