// The page's side of the native bridge. The shell injects `window.__TARNEL__` before any page
// script runs; in a plain browser (the preview) it is absent and nothing here reaches a back end.
// Page modules call commands through the typed table (commands.ts), not through `invoke`.
import { messageOf } from '../lib/failure';
import { isRecord } from '../lib/json';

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

/** The command the shell's script sends to start listening to an event. */
export const LISTEN_COMMAND = 'plugin:event|listen';

/** A command the back end refused (or that could not be sent): its name, message and code, if any. */
export class CommandError extends Error {
  readonly command: string;
  readonly code: string | null;

  constructor(command: string, message: string, code: string | null = null) {
    super(message);
    this.name = 'CommandError';
    this.command = command;
    this.code = code;
  }
}

/**
 * The back end answers a failure with its message text; an object with a message and a code is
 * read too. A refusal with nothing to say keeps an empty message: the caller's sentence applies.
 */
function commandError(command: string, reason: unknown): CommandError {
  if (reason instanceof CommandError) return reason;
  if (isRecord(reason) && !(reason instanceof Error)) {
    const code = typeof reason.code === 'string' && reason.code !== '' ? reason.code : null;
    return new CommandError(command, messageOf(reason.message, ''), code);
  }
  return new CommandError(command, messageOf(reason, ''));
}

function currentBridge(): TarnelBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TARNEL__;
}

export function isDesktopShell(): boolean {
  return currentBridge() != null;
}

/** Runs one bridge operation; any failure, thrown or rejected, becomes the command's `CommandError`. */
function throughBridge<T>(command: string, operation: (bridge: TarnelBridge) => Promise<unknown>): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(new CommandError(command, NOT_IN_SHELL));
  try {
    return operation(bridge).then(
      (value) => value as T,
      (reason: unknown) => Promise.reject(commandError(command, reason)),
    );
  } catch (error) {
    return Promise.reject(commandError(command, error));
  }
}

/** Calls a command; resolves with its JSON value or rejects with a `CommandError`. */
export function invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T> {
  return throughBridge<T>(cmd, (bridge) => bridge.invoke(cmd, args));
}

/** Listens to a back-end event; resolves with the function that stops listening. */
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return throughBridge<UnlistenFn>(LISTEN_COMMAND, (bridge) => bridge.listen(event, handler as EventHandler));
}

/** Spread onto an element to make it a window drag region (handled by the shell's script). */
export const DRAG_REGION_ATTRIBUTE = 'data-tarnel-drag-region';
export const dragRegion = { [DRAG_REGION_ATTRIBUTE]: '' } as const;
