// One answer loaded for a key: a new key aborts the request in flight and starts another, and an
// answer that arrives for a key no longer current is dropped, so the latest request wins.
import { useEffect, useRef, useState } from 'react';

export type LoadState<T> =
  /** `previous` is the answer to an earlier refresh of the same key, shown until the new one arrives. */
  | { status: 'loading'; previous?: T }
  | { status: 'ready'; value: T }
  | { status: 'error'; failure: unknown };

/** Null or undefined: nothing to load now. Other keys compare by identity (texts by value). */
export type LoadKey = unknown;

export type Load<T> = (signal: AbortSignal) => Promise<T>;

type Answer<T> = { key: LoadKey; refresh: number; state: LoadState<T> };

const LOADING: LoadState<never> = { status: 'loading' };

/**
 * Runs `load` for `key`, and again when the key or `refresh` changes. The load function read is the
 * one of the latest render, so callers may pass a new closure each time.
 */
export function useLoad<T>(key: LoadKey, load: Load<T>, refresh = 0): LoadState<T> {
  const [answer, setAnswer] = useState<Answer<T> | null>(null);
  const latestLoad = useRef(load);
  useEffect(() => {
    latestLoad.current = load;
  });

  useEffect(() => {
    if (key === null || key === undefined) return;
    const controller = new AbortController();
    const settle = (state: LoadState<T>) => {
      if (!controller.signal.aborted) setAnswer({ key, refresh, state });
    };
    let started: Promise<T>;
    try {
      started = latestLoad.current(controller.signal);
    } catch (failure) {
      started = Promise.reject(failure);
    }
    started.then(
      (value) => settle({ status: 'ready', value }),
      (failure: unknown) => settle({ status: 'error', failure }),
    );
    return () => controller.abort();
  }, [key, refresh]);

  if (key === null || key === undefined || !answer || !Object.is(answer.key, key)) return LOADING;
  if (answer.refresh === refresh) return answer.state;
  return answer.state.status === 'ready' ? { status: 'loading', previous: answer.state.value } : LOADING;
}
