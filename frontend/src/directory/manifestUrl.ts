import type { LoadoutRef } from './playLinks';

/**
 * The address of a loadout's manifest: "/i/<id>/manifest.json" resolved against the server's
 * origin text, so a trailing "/", a path or a query of that text changes nothing. Every caller
 * (the manifest fetch, the pseudo-loadout cache, the launch) builds the address here.
 */
export function manifestUrl(ref: LoadoutRef): string {
  return new URL(`/i/${encodeURIComponent(ref.loadoutId)}/manifest.json`, ref.tarnelOrigin).toString();
}
