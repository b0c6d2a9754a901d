// The page's side of the native bridge. The shell injects `window.__TARNEL__` before any page
// script runs; in a plain browser (the preview) it is absent and nothing here reaches a back end.

export type TarnelEvent<T = unknown> = { event: string; payload: T };
export type EventHandler<T = unknown> = (event: TarnelEvent<T>) => void;
export type UnlistenFn = () => void;
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

export interface TarnelBridge {
  invoke(cmd: string, args?: InvokeArgs): Promise<unknown>;
  listen(event: string, handler: EventHandler): Promise<UnlistenFn>;
}

declare global {
  interface Window {
    __TARNEL__?: TarnelBridge;
  }
}

export const NOT_IN_SHELL = 'not running in the desktop shell';

function currentBridge(): TarnelBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TARNEL__;
}

export function isDesktopShell(): boolean {
  return currentBridge() != null;
}

/** Calls a command; resolves with its JSON value or rejects with its message string. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  try {
    return bridge.invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

/** Listens to a back-end event; resolves with the function that stops listening. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(NOT_IN_SHELL);
  try {
    return bridge.listen(event, handler as EventHandler);
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

export function pluginCommand(plugin: string, command: string): string {
  return `plugin:${plugin}|${command}`;
}

function invokePlugin<T = unknown>(plugin: string, command: string, args?: InvokeArgs): Promise<T> {
  return invoke<T>(pluginCommand(plugin, command), args);
}

/** Outside the shell the window has no native side: window operations do nothing there. */
function windowOperation(command: string, args?: InvokeArgs): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  return invokePlugin<unknown>('window', command, args).then(() => undefined);
}

export type ResizeDirection =
  | 'North'
  | 'South'
  | 'East'
  | 'West'
  | 'NorthEast'
  | 'NorthWest'
  | 'SouthEast'
  | 'SouthWest';

export const appWindow = {
  minimize: () => windowOperation('minimize'),
  toggleMaximize: () => windowOperation('toggle_maximize'),
  close: () => windowOperation('close'),
  startDragging: () => windowOperation('start_dragging'),
  startResizeDragging: (direction: ResizeDirection) =>
    windowOperation('start_resize_dragging', { value: direction }),
};

/** Spread onto an element to make it a window drag region (handled by the shell's script). */
export const DRAG_REGION_ATTRIBUTE = 'data-tarnel-drag-region';
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' } as const;

export const app = {
  getName: () => invokePlugin<string>('app', 'name'),
  getVersion: () => invokePlugin<string>('app', 'version'),
};

export const deepLink = {
  /** The links the process was started with, or null. */
  getCurrent: () => invokePlugin<string[] | null>('deep-link', 'get_current'),
};

export const appProcess = {
  restart: () => invokePlugin<void>('process', 'restart'),
  exit: (code: number) => invokePlugin<void>('process', 'exit', { code }),
};

/** An offered update; `rid` is the shell's handle of it, used to install it. */
export type UpdateInfo = { version: string; notes?: string | null; rid: number };

export type UpdateDownloadEvent =
  | { event: 'Started'; data: { contentLength: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data: null };

export const UPDATER_PROGRESS_EVENT = 'updater://progress';

/** Downloads, verifies and installs an offered update, reporting its progress events. */
async function downloadAndInstall(update: UpdateInfo, onEvent: (event: UpdateDownloadEvent) => void): Promise<void> {
  const unlisten = await listen<UpdateDownloadEvent & { rid: number }>(UPDATER_PROGRESS_EVENT, ({ payload }) => {
    if (payload && payload.rid === update.rid) onEvent(payload);
  });
  try {
    await invokePlugin<void>('updater', 'download_and_install', { rid: update.rid });
  } finally {
    unlisten();
  }
}

export const updater = {
  check: () => invokePlugin<UpdateInfo | null>('updater', 'check'),
  downloadAndInstall,
};

export const updaterSupported = () => invoke<boolean>('updater_supported');
