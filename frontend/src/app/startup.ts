// Start-up functions the root view runs once: the liveness ping, the play-link subscription and
// the settings-menu listener. Outside the shell each does nothing.
import { isDesktopShell, listen, type UnlistenFn } from '../shell/bridge';
import { call, deepLink } from '../shell/commands';
import { parseBareLink, parsePlayLink } from '../directory/playLinks';

export type OnLink = (loadoutId: string, tarnelOrigin?: string) => void;

const LOG_PREFIX = '[tarnel-launcher]';
export const DEEP_LINK_EVENT = 'deep-link://new-url';
export const MENU_PREFERENCES_EVENT = 'menu:preferences';

const doNothing: UnlistenFn = () => {};

export async function pingNativeShell(): Promise<void> {
  if (!isDesktopShell()) return;
  try {
    const platform = await call('launcher_platform');
    console.info(`${LOG_PREFIX} native shell ready \u00b7 ${platform}`);
  } catch (error) {
    console.warn(`${LOG_PREFIX} IPC ping failed`, error);
  }
}

export function dispatchDeepLinks(urls: readonly unknown[], onLink: OnLink): void {
  for (const url of urls) {
    if (typeof url !== 'string') continue;
    const ref = parsePlayLink(url);
    if (ref) {
      onLink(ref.loadoutId, ref.tarnelOrigin);
      continue;
    }
    const loadoutId = parseBareLink(url);
    if (loadoutId !== null) onLink(loadoutId);
  }
}

/**
 * Listens for play links handed over by later starts, then reads the links this process was
 * started with. Listening first means a hand-over during start-up is never missed; links that
 * arrive while the start-up read is outstanding wait for it, and one that the read also
 * reports (the hand-over replaced the current links) is dispatched once.
 */
export async function subscribeDeepLinks(onLink: OnLink): Promise<UnlistenFn> {
  if (!isDesktopShell()) return doNothing;
  let waiting: unknown[][] | null = [];
  let unlisten: UnlistenFn | null = null;
  let listenFailure: unknown = null;
  try {
    unlisten = await listen<unknown>(DEEP_LINK_EVENT, (event) => {
      if (!Array.isArray(event.payload)) return;
      if (waiting) waiting.push(event.payload);
      else dispatchDeepLinks(event.payload, onLink);
    });
  } catch (error) {
    listenFailure = error;
  }
  let current: unknown[] = [];
  try {
    const answer = await deepLink.getCurrent();
    if (Array.isArray(answer)) current = answer;
  } catch (error) {
    console.warn(`${LOG_PREFIX} startup deep link read failed`, error);
  }
  dispatchDeepLinks(current, onLink);
  const alreadyDispatched = [...current];
  const handedOver = waiting;
  waiting = null;
  for (const urls of handedOver) {
    const fresh = urls.filter((url) => {
      const seen = alreadyDispatched.indexOf(url);
      if (seen < 0) return true;
      alreadyDispatched.splice(seen, 1);
      return false;
    });
    dispatchDeepLinks(fresh, onLink);
  }
  // The links of this start still open when listening failed; the subscription stays missing.
  if (unlisten === null) throw listenFailure;
  return unlisten;
}

export async function subscribeMenuPreferences(onOpen: () => void): Promise<UnlistenFn> {
  if (!isDesktopShell()) return doNothing;
  return listen(MENU_PREFERENCES_EVENT, () => onOpen());
}

export interface StartupHandlers {
  onLink: OnLink;
  onOpenSettings: () => void;
}

// The start-up runs once per page load, however often the root view mounts (React's StrictMode
// mounts it twice); links and menu presses go to the handlers of the mounted root view.
let started = false;
let current: StartupHandlers | null = null;

/** Starts the ping and the two subscriptions on the first call; returns the handlers' detach. */
export function startOnce(handlers: StartupHandlers): () => void {
  current = handlers;
  if (!started) {
    started = true;
    void pingNativeShell();
    subscribeDeepLinks((loadoutId, tarnelOrigin) => current?.onLink(loadoutId, tarnelOrigin)).catch(() => {});
    subscribeMenuPreferences(() => current?.onOpenSettings()).catch(() => {});
  }
  return () => {
    if (current === handlers) current = null;
  };
}
