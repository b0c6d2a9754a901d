// Whole-instance actions for the views: the folder, its size on disk, uninstall, clearing the
// downloaded files, and whether an installed loadout is behind its server's manifest. Outside the
// desktop shell there is no instance folder, so only the library entry is touched.
import { isDesktopShell } from '../shell/bridge';
import { call } from '../shell/commands';
import { removeLibraryEntry } from './stores';

export type InstanceUpdateState = 'unknown' | 'in-sync' | 'update-available';

export async function revealInstanceDir(loadoutId: string): Promise<void> {
  if (isDesktopShell()) await call('reveal_instance_dir', { loadoutId });
}

/** The sum of the instance's file sizes; 0 outside the shell. Command failures are passed on. */
export async function instanceSizeBytes(loadoutId: string): Promise<number> {
  if (!isDesktopShell()) return 0;
  const files = await call('instance_list', { loadoutId });
  return files.reduce((sum, file) => sum + (Number.isFinite(file.sizeBytes) ? file.sizeBytes : 0), 0);
}

/** Deletes the instance folder, then the library entry; a failed delete keeps the entry. */
export async function uninstallInstance(loadoutId: string): Promise<void> {
  if (isDesktopShell()) await call('instance_delete', { loadoutId });
  removeLibraryEntry(loadoutId);
}

export async function clearInstanceCache(loadoutId: string): Promise<void> {
  if (isDesktopShell()) await call('instance_clear_cache', { loadoutId });
}

export function instanceUpdateState(
  installedHash: string | null | undefined,
  manifestHash: string | null | undefined,
): InstanceUpdateState {
  if (!installedHash || !manifestHash) return 'unknown';
  return installedHash === manifestHash ? 'in-sync' : 'update-available';
}
