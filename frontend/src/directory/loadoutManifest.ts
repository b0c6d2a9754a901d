// The accepted record of a server's loadout manifest: what the confirm screen, the launch
// controller, the planner, the server view and the library's update check all work from. Only the
// manifest validator (or the vanilla pseudo-loadouts) produce one.
import type { Loader, ModEntry } from '../instance/modEntry';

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
