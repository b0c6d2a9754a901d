// The directory of the running page: loaded when the app root mounts and again on retry.
import { useCallback, useEffect, useState } from 'react';
import type { Fetcher } from '../shell/http';
import { readDirectory, type DirectoryNode, type DirectoryServer } from './directory';
import { fetchDirectory } from './homeService';

export type DirectorySource = 'loading' | 'live' | 'offline';

export type DirectoryState = {
  tarnels: DirectoryServer[];
  nodes: DirectoryNode[];
  source: DirectorySource;
  error: unknown;
  retry: () => void;
};

type Loaded = Omit<DirectoryState, 'retry'>;

const INITIAL: Loaded = { tarnels: [], nodes: [], source: 'loading', error: null };

export function useDirectory(fetch?: Fetcher): DirectoryState {
  const [loaded, setLoaded] = useState<Loaded>(INITIAL);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    fetchDirectory(controller.signal, fetch)
      .then(readDirectory)
      .then(
        (reply) => {
          if (!controller.signal.aborted) setLoaded({ ...reply, source: 'live', error: null });
        },
        (error: unknown) => {
          if (!controller.signal.aborted) setLoaded({ tarnels: [], nodes: [], source: 'offline', error });
        },
      );
    return () => controller.abort();
  }, [attempt, fetch]);

  // A retry shows "loading" while the lists shown so far stay.
  const retry = useCallback(() => {
    setLoaded((state) => ({ ...state, source: 'loading', error: null }));
    setAttempt((value) => value + 1);
  }, []);
  return { ...loaded, retry };
}
