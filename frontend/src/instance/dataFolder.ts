import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';
import { useLoad } from '../lib/useLoad';

let cachedDataDir: string | null = null;

/** The data directory, asked once and cached; a failure is passed on and not cached. */
export async function getDataDir(): Promise<string | null> {
  if (!isDesktopShell()) return null;
  if (cachedDataDir !== null) return cachedDataDir;
  const dir = await call('data_dir');
  cachedDataDir = dir;
  return dir;
}

export async function revealDataDir(): Promise<void> {
  if (!isDesktopShell()) return;
  await call('reveal_data_dir');
}

export async function removeAllData(): Promise<void> {
  if (!isDesktopShell()) return;
  await call('remove_all_data');
}

const DATA_DIR = 'data dir';

/** The data directory once known (at once when cached); null before, outside the shell and on failure. */
export function useDataDir(): string | null {
  const dir = useLoad(DATA_DIR, getDataDir);
  return dir.status === 'ready' ? dir.value : cachedDataDir;
}

export const dataFolder = { getDataDir, revealDataDir, removeAllData, useDataDir };
