// The playing screen's view of a game: its output (the back end's tail, then the live
// "launch-log" events, appended at most once per animation frame), the count of lines the back
// end dropped while the page was far behind ("launch-log-dropped"), and its exit code.
import { useEffect, useState } from 'react';
import { keepLastLines, SHOWN_LOG_LINES } from './gameLog';
import type { LaunchHandle } from './adapters';
import { listen, type EventHandler, type UnlistenFn } from '../shell/bridge';
import { call } from '../shell/commands';
import { useLoad } from '../lib/useLoad';

export type LaunchLogEvent = { id: number; stream: string; line: string };
export type LaunchLogDroppedEvent = { id: number; dropped: number };

export type GameLogAdapters = {
  logTail(id: number): Promise<string[]>;
  listen(event: 'launch-log', handler: EventHandler<LaunchLogEvent>): Promise<UnlistenFn>;
  /** Where the back end says how many lines it dropped; without it none are counted. */
  listenDropped?(handler: EventHandler<LaunchLogDroppedEvent>): Promise<UnlistenFn>;
  requestFrame(callback: () => void): number;
  cancelFrame(frame: number): void;
};

export const pageGameLogAdapters: GameLogAdapters = {
  logTail: (id) => call('launch_log_tail', { id }),
  listen: (event, handler) => listen<LaunchLogEvent>(event, handler),
  listenDropped: (handler) => listen<LaunchLogDroppedEvent>('launch-log-dropped', handler),
  requestFrame: (callback) => requestAnimationFrame(callback),
  cancelFrame: (frame) => cancelAnimationFrame(frame),
};

export type ShownLog = {
  lines: readonly string[];
  /** How many lines were dropped from the front so far: the first line's number, for stable keys. */
  firstLine: number;
  /** Lines the back end dropped, never sent to the page (its log file has them). */
  dropped: number;
};

const EMPTY_LOG: ShownLog = { lines: [], firstLine: 0, dropped: 0 };

/** `skipped` lines came before `batch` and were dropped unseen. */
function appendLines(log: ShownLog, batch: readonly string[], skipped = 0): ShownLog {
  const lines = keepLastLines(log.lines, batch);
  if (lines === log.lines) return log;
  return { ...log, lines, firstLine: log.firstLine + skipped + log.lines.length + batch.length - lines.length };
}

function countDropped(log: ShownLog, dropped: number): ShownLog {
  return dropped === 0 ? log : { ...log, dropped: log.dropped + dropped };
}

/** The shown lines of a launch: the tail first, then its events, batched per frame. */
export function useGameLog(launchId: number, adapters: GameLogAdapters = pageGameLogAdapters): ShownLog {
  // The log is kept with its launch id, so another launch starts from nothing.
  const [state, setState] = useState<{ id: number; log: ShownLog }>({ id: launchId, log: EMPTY_LOG });
  useEffect(() => {
    const change = (update: (log: ShownLog) => ShownLog) =>
      setState((current) => {
        const shown = current.id === launchId ? current.log : EMPTY_LOG;
        const log = update(shown);
        return log === shown && current.id === launchId ? current : { id: launchId, log };
      });
    let active = true;
    let pending: string[] = [];
    // Lines dropped from `pending` before a frame showed them.
    let skipped = 0;
    // Lines the back end dropped since the last frame.
    let lost = 0;
    let frame: number | null = null;
    let unlisten: UnlistenFn | null = null;
    let unlistenDropped: UnlistenFn | null = null;
    // The back end answers the tail in order with the events: the lines whose events come before
    // its answer are lines the tail holds (its last ones), and so are the lines dropped meanwhile.
    // Kept only for a tail that fails; null once the tail is in.
    let early: string[] | null = [];
    let earlyLost = 0;

    const flush = () => {
      frame = null;
      const batch = pending;
      const dropped = skipped;
      const lostNow = lost;
      pending = [];
      skipped = 0;
      lost = 0;
      if (active) change((log) => countDropped(appendLines(log, batch, dropped), lostNow));
    };
    const onLine: EventHandler<LaunchLogEvent> = ({ payload }) => {
      if (!active || payload?.id !== launchId) return;
      if (early) {
        early.push(payload.line);
        if (early.length >= 2 * SHOWN_LOG_LINES) early = early.slice(-SHOWN_LOG_LINES);
        return;
      }
      pending.push(payload.line);
      // A hidden window draws no frames for as long as the game runs: keep only what can be shown.
      if (pending.length >= 2 * SHOWN_LOG_LINES) {
        skipped += pending.length - SHOWN_LOG_LINES;
        pending = pending.slice(-SHOWN_LOG_LINES);
      }
      if (frame === null) frame = adapters.requestFrame(flush);
    };
    const onDropped: EventHandler<LaunchLogDroppedEvent> = ({ payload }) => {
      if (!active || payload?.id !== launchId) return;
      if (early) {
        earlyLost += payload.dropped;
        return;
      }
      lost += payload.dropped;
      if (frame === null) frame = adapters.requestFrame(flush);
    };

    void (async () => {
      // Listening first and then taking the tail leaves no line between the two unseen.
      const undoDropped = adapters.listenDropped ? await adapters.listenDropped(onDropped).catch(() => null) : null;
      const undo = await adapters.listen('launch-log', onLine).catch(() => null);
      if (!active) {
        undoDropped?.();
        undo?.();
        return;
      }
      unlistenDropped = undoDropped;
      unlisten = undo;
      const tail = await adapters.logTail(launchId).catch((): null => null);
      if (!active) return;
      const lines = tail ?? early ?? [];
      const lostBefore = tail ? 0 : earlyLost;
      early = null;
      change((log) => countDropped(appendLines(EMPTY_LOG, lines), log.dropped + lostBefore));
    })();

    return () => {
      active = false;
      if (frame !== null) adapters.cancelFrame(frame);
      unlisten?.();
      unlistenDropped?.();
    };
  }, [launchId, adapters]);
  return state.id === launchId ? state.log : EMPTY_LOG;
}

// One wait per game: a second `launch_wait` of the same id would answer -1 once the first reaped it.
const exits = new WeakMap<LaunchHandle, Promise<number>>();
export function exitOf(handle: LaunchHandle): Promise<number> {
  let exit = exits.get(handle);
  if (!exit) {
    exit = handle.wait().catch(() => -1);
    exits.set(handle, exit);
  }
  return exit;
}

/** The game's exit code once `wait` answers (a failed wait counts as -1); null while it runs. */
export function useGameExit(handle: LaunchHandle): number | null {
  const exit = useLoad(handle, () => exitOf(handle));
  return exit.status === 'ready' ? exit.value : null;
}
