// The window skin: fixed for the page's life when the script loads.
import { guessDesktopOs, type DesktopOs } from './desktopOs';

export type WindowSkin = DesktopOs;
export { guessDesktopOs };

const SKINS: readonly WindowSkin[] = ['mac', 'win', 'gnome'];

function defaultUserAgent(): string {
  return typeof navigator === 'undefined' ? '' : (navigator.userAgent ?? '');
}

/** The page address's "os" parameter when it names a skin, else the user agent's guess. */
export function pickWindowSkin(search: string, userAgent: string = defaultUserAgent()): WindowSkin {
  const asked = new URLSearchParams(search).get('os');
  return SKINS.find((skin) => skin === asked) ?? guessDesktopOs(userAgent);
}

export const windowSkin: WindowSkin = pickWindowSkin(typeof location === 'undefined' ? '' : location.search);

/** The class of the page's root element, the frame: the skin's element. */
export const FRAME_CLASS = 'lw-win';

/** The root element's classes for a skin. */
export function frameClassName(skin: WindowSkin): string {
  return `${FRAME_CLASS} os-${skin}`;
}

/** The classes of a layer placed outside the root element (in the document body): the skin's
 *  tokens and type without the frame. */
export function layerClassName(skin: WindowSkin): string {
  return `lw-layer os-${skin}`;
}
