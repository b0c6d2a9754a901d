// One in-memory document that outlives a run: kept through the back end's read and write
// commands in the shell, and in local storage in the browser preview.
//
// Changes made while a read is still outstanding (the first one, or a reload) are queued and
// applied over the document the read brings back, then written once; writing them at once would
// replace the stored document with defaults (or a stale value) plus the change. The back end runs
// the page's reads and writes in the order they are sent, so a read sees every earlier write.

import { isDesktopShell } from './bridge';

export type DocumentStoreOptions<T> = {
  /** The back end's read and write of the whole document (commands of the typed table). */
  read: () => Promise<unknown>;
  write: (value: T) => Promise<unknown>;
  storageKey: string;
  normalize: (value: unknown) => T;
  empty: () => T;
};

/**
 * A change of the document. It answers the same value when it changes nothing; `persists`
 * false marks a change that must not rewrite the file (the back end already removed it).
 */
export type DocumentChange<T> = { apply: (value: T) => T; persists: boolean };

export type DocumentStore<T> = {
  get: () => T;
  subscribe: (listener: () => void) => () => void;
  change: (change: DocumentChange<T>) => void;
  load: () => void;
  /**
   * Reads the document again and makes it the value (what is stored is what the page holds);
   * changes made meanwhile are applied over it. A failed read keeps the value held before.
   */
  reload: () => void;
  /** true once the latest read has answered (at once outside the shell) */
  isSettled: () => boolean;
  removeStoredPreview: () => void;
};

export function createDocumentStore<T>(options: DocumentStoreOptions<T>): DocumentStore<T> {
  let value = options.empty();
  let loadStarted = false;
  // The read the store waits for (each new read makes the earlier ones' answers stale), the
  // changes made since it started, and the value they were made over: a failed read leaves
  // that value with the changes applied again.
  let readsStarted = 0;
  let reading = false;
  let queued: DocumentChange<T>[] = [];
  let base = value;
  const listeners = new Set<() => void>();

  const notify = () => {
    for (const listener of Array.from(listeners)) listener();
  };

  const persist = () => {
    if (isDesktopShell()) {
      // Not awaited: on failure the page keeps its value and the file keeps the old document.
      options.write(value).catch(() => {});
      return;
    }
    try {
      window.localStorage.setItem(options.storageKey, JSON.stringify(value));
    } catch {
      // storage full or refused: the preview keeps the value for this page load only
    }
  };

  const removeStoredPreview = () => {
    try {
      window.localStorage.removeItem(options.storageKey);
    } catch {
      // nothing stored, or storage refused
    }
  };

  const readPreview = (): T => {
    try {
      const text = window.localStorage.getItem(options.storageKey);
      return text === null ? options.empty() : options.normalize(JSON.parse(text));
    } catch {
      return options.empty();
    }
  };

  const settle = (read: T) => {
    let next = read;
    let needsWrite = false;
    for (const change of queued) {
      const changed = change.apply(next);
      if (changed !== next) needsWrite = change.persists;
      next = changed;
    }
    queued = [];
    reading = false;
    value = next;
    notify();
    if (needsWrite) persist();
  };

  const startRead = (fallback: () => T) => {
    if (!isDesktopShell()) {
      value = readPreview();
      notify();
      return;
    }
    if (!reading) {
      base = value;
      reading = true;
    }
    const mine = ++readsStarted;
    options.read().then(
      (answer) => {
        if (mine !== readsStarted) return;
        settle(answer !== null && answer !== undefined ? options.normalize(answer) : options.empty());
      },
      () => {
        if (mine === readsStarted) settle(fallback());
      },
    );
  };

  const load = () => {
    if (loadStarted) return;
    loadStarted = true;
    // A first read that fails leaves the defaults.
    startRead(() => options.empty());
  };

  const reload = () => {
    loadStarted = true;
    startRead(() => base);
  };

  const change = (update: DocumentChange<T>) => {
    if (reading) queued.push(update);
    const next = update.apply(value);
    if (next === value) return;
    value = next;
    if (!reading && update.persists) persist();
    notify();
  };

  return {
    get: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    change,
    load,
    reload,
    isSettled: () => loadStarted && !reading,
    removeStoredPreview,
  };
}
