// The window skin: fixed for the page's life when the script loads.

export type WindowSkin = 'mac' | 'win' | 'gnome';

const SKINS: readonly WindowSkin[] = ['mac', 'win', 'gnome'];

function defaultUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

/** "mac" for any "Mac"; "gnome" for a Linux or X11 desktop that is not Android; else "win". */
export function guessDesktopOs(userAgent: string = defaultUserAgent()): WindowSkin {
  if (/mac/i.test(userAgent)) return 'mac';
  if (/\b(linux|x11)\b/i.test(userAgent) && !/android/i.test(userAgent)) return 'gnome';
  return 'win';
}

/** The page address's "os" parameter when it names a skin, else the user agent's guess. */
export function pickWindowSkin(search: string, userAgent: string = defaultUserAgent()): WindowSkin {
  const asked = new URLSearchParams(search).get('os');
  return SKINS.find((skin) => skin === asked) ?? guessDesktopOs(userAgent);
}

export const windowSkin: WindowSkin = pickWindowSkin(typeof location === 'undefined' ? '' : location.search);

/** The root element's classes for a skin. */
export function frameClassName(skin: WindowSkin): string {
  return `lw-win os-${skin}`;
}
