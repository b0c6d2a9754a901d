// What the server panel offers: Play for an installed loadout, else what the server's play
// endpoint answers, with plain Minecraft as the fallback for a server that names its version.
import type { DirectoryServer } from './directory';
import { playAvailability, probePlayTarget, type PlayAvailability } from './directoryEntries';
import type { PlayTarget } from './playLinks';
import { vanillaPlayTarget } from './pseudoLoadouts';
import type { Fetcher } from '../shell/http';

export type PanelStatus = { status: 'installed' } | { status: 'resolving' } | PlayAvailability;

export function panelStatusFrom(server: DirectoryServer, answer: PlayTarget | null): PlayAvailability {
  const offered = playAvailability(answer);
  if (offered.status === 'play') return offered;
  const vanilla = vanillaPlayTarget(server, answer);
  return vanilla ? { status: 'play', target: vanilla } : offered;
}

/** Asks the server's play endpoint; the answer is dropped once `signal` aborts. */
export async function resolvePanelStatus(
  server: DirectoryServer, signal: AbortSignal, fetch?: Fetcher,
): Promise<PlayAvailability | null> {
  const answer = await probePlayTarget(server.publicUrl, signal, fetch);
  return signal.aborted ? null : panelStatusFrom(server, answer);
}
