// A Minecraft server's game address: a host, optionally ":" and a port.
import type { ServerAddress } from './loadoutManifest';

export const DEFAULT_GAME_PORT = 25565;
const MAX_HOST_LENGTH = 253;
const HOST = /^[A-Za-z0-9]$|^[A-Za-z0-9][A-Za-z0-9.-]*[A-Za-z0-9]$/;
const PORT = /^[0-9]{1,5}$/;

export function parseServerAddress(value: unknown): ServerAddress | null {
  if (typeof value !== 'string') return null;
  const pieces = value.trim().split(':');
  if (pieces.length > 2) return null;
  const [host = '', portText] = pieces;
  if (host.length > MAX_HOST_LENGTH || !HOST.test(host)) return null;
  if (portText === undefined) return { host, port: DEFAULT_GAME_PORT };
  if (!PORT.test(portText)) return null;
  const port = Number.parseInt(portText, 10);
  if (port < 1 || port > 65535) return null;
  return { host, port };
}

export function formatServerAddress(address: ServerAddress): string {
  return address.port === DEFAULT_GAME_PORT ? address.host : `${address.host}:${address.port}`;
}
