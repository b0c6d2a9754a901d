// The directory of the running page: loaded when the app root mounts and again on retry.
import { useCallback, useState } from 'react';
import { useLoad } from '../lib/useLoad';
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

const PAGE_FETCH = 'page fetch';

export function useDirectory(fetch?: Fetcher): DirectoryState {
  const [attempt, setAttempt] = useState(0);
  // Another fetcher (a test's) loads again; a retry is a refresh of the same one.
  const load = useLoad(fetch ?? PAGE_FETCH, (signal) => fetchDirectory(signal, fetch).then(readDirectory), attempt);
  const retry = useCallback(() => setAttempt((value) => value + 1), []);
  if (load.status === 'ready') return { ...load.value, source: 'live', error: null, retry };
  if (load.status === 'error') return { tarnels: [], nodes: [], source: 'offline', error: load.failure, retry };
  // A retry shows "loading" while the lists shown so far stay.
  const shown = load.previous ?? { tarnels: [], nodes: [] };
  return { tarnels: shown.tarnels, nodes: shown.nodes, source: 'loading', error: null, retry };
}
