// One in-memory document that outlives a run: kept through the back end's read and write
// commands in the shell, and in local storage in the browser preview.
//
// Changes made while the first read is still outstanding are queued and applied over the
// document the read brings back, then written once; writing them at once would replace the
// stored document with defaults plus the change.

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
  /** true once the first read has answered (at once outside the shell) */
  isSettled: () => boolean;
  removeStoredPreview: () => void;
};

export function createDocumentStore<T>(options: DocumentStoreOptions<T>): DocumentStore<T> {
  let value = options.empty();
  let settled = false;
  let loadStarted = false;
  let queued: DocumentChange<T>[] = [];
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

  const settle = (answer: { value: unknown } | null) => {
    let next =
      answer && answer.value !== null && answer.value !== undefined
        ? options.normalize(answer.value)
        : options.empty();
    let needsWrite = false;
    for (const change of queued) {
      const changed = change.apply(next);
      if (changed !== next) needsWrite = change.persists;
      next = changed;
    }
    queued = [];
    settled = true;
    value = next;
    notify();
    if (needsWrite) persist();
  };

  const load = () => {
    if (loadStarted) return;
    loadStarted = true;
    if (!isDesktopShell()) {
      value = readPreview();
      settled = true;
      notify();
      return;
    }
    options.read().then(
      (answer) => settle({ value: answer }),
      () => settle(null),
    );
  };

  const change = (update: DocumentChange<T>) => {
    if (loadStarted && !settled) queued.push(update);
    const next = update.apply(value);
    if (next === value) return;
    value = next;
    if (settled || !loadStarted) {
      if (update.persists) persist();
    }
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
    isSettled: () => settled,
    removeStoredPreview,
  };
}
