// Which desktop the page runs on, from the browser's user agent: it names the device to a server's
// sign-in broker and picks the window skin.

export type DesktopOs = 'mac' | 'gnome' | 'win';

/** "mac" for any "Mac"; "gnome" for a Linux or X11 desktop that is not Android; else "win". */
export function guessDesktopOs(userAgent: string = globalThis.navigator?.userAgent ?? ''): DesktopOs {
  if (/mac/i.test(userAgent)) return 'mac';
  if (/\b(linux|x11)\b/i.test(userAgent) && !/android/i.test(userAgent)) return 'gnome';
  return 'win';
}
