import { describe, expect, it } from 'vitest';
import { guessDesktopOs, pickWindowSkin } from './skin';

const UA = {
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  webkitgtk: 'Mozilla/5.0 (X11; Ubuntu; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15',
  chromium: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36',
  android: 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Mobile Safari/537.36',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0 Safari/537.36',
};

describe('window skin', () => {
  it.each([
    [UA.mac, 'mac'],
    ['MACINTOSH', 'mac'],
    [UA.webkitgtk, 'gnome'],
    [UA.chromium, 'gnome'],
    [UA.android, 'win'],
    [UA.windows, 'win'],
    ['Linuxish/1.0', 'win'],
    ['', 'win'],
  ])('guessDesktopOs(%j) → %s', (userAgent, skin) => {
    expect(guessDesktopOs(userAgent)).toBe(skin);
  });

  it.each([
    ['?os=gnome', UA.windows, 'gnome'],
    ['?os=mac&firstrun', UA.webkitgtk, 'mac'],
    ['?os=win', UA.mac, 'win'],
    ['?os=GNOME', UA.windows, 'win'],
    ['?os=beos', UA.mac, 'mac'],
    ['', UA.webkitgtk, 'gnome'],
  ])('%s with the agent picks %s', (search, userAgent, skin) => {
    expect(pickWindowSkin(search, userAgent)).toBe(skin);
  });
});
