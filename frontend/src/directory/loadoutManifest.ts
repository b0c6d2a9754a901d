// The accepted record of a server's loadout manifest: what the confirm screen, the launch
// controller, the planner, the server view and the library's update check all work from. Only the
// manifest validator (or the vanilla pseudo-loadouts) produce one.
import type { ModEntry } from '../instance/modEntry';

export const LOADERS = ['vanilla', 'fabric', 'quilt', 'neoforge', 'forge'] as const;
export type Loader = (typeof LOADERS)[number];
export const MOD_LOADERS = ['fabric', 'quilt', 'neoforge', 'forge'] as const satisfies readonly Loader[];

export type LoadoutManifest = {
  name: string;
  summary: string | null;
  mcVersion: string;
  loader: Loader;
  loaderVersion: string;
  mods: ModEntry[];
  /** Empty when the document carries none. */
  hash: string;
  /** The printed server address; absent when the document's address is missing or invalid. */
  serverAddress?: string;
};

export type ServerAddress = { host: string; port: number };
