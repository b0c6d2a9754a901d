import { useEffect, useState } from 'react';
import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';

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

export function useDataDir(): string | null {
  const [dir, setDir] = useState<string | null>(cachedDataDir);
  useEffect(() => {
    let mounted = true;
    getDataDir().then(
      (answer) => {
        if (mounted) setDir(answer);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return dir;
}

export const dataFolder = { getDataDir, revealDataDir, removeAllData, useDataDir };
