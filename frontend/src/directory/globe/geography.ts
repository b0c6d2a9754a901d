// Coastlines and borders of the Natural Earth 1:110m countries, fetched once as a same-origin
// asset (kept out of the script) and cut into (longitude, latitude) polylines.
import { mesh } from 'topojson-client';
import type { GeometryCollection, Topology } from 'topojson-specification';
import countriesUrl from 'world-atlas/countries-110m.json?url';

export type Polyline = ReadonlyArray<readonly [number, number]>;
export type Geography = { coastlines: Polyline[]; borders: Polyline[] };

export const EMPTY_GEOGRAPHY: Geography = { coastlines: [], borders: [] };

/** Exterior boundaries are arcs used by one country only; borders are arcs two countries share. */
export function geographyFrom(topology: Topology): Geography {
  const countries = topology.objects.countries as GeometryCollection | undefined;
  if (!countries) return EMPTY_GEOGRAPHY;
  const lines = (keep: (a: unknown, b: unknown) => boolean) =>
    mesh(topology, countries, keep).coordinates.map((line) => line.map(([lon, lat]) => [lon!, lat!] as const));
  return { coastlines: lines((a, b) => a === b), borders: lines((a, b) => a !== b) };
}

let loading: Promise<Geography> | null = null;

/** The map, loaded on first use and shared by every globe; an unreadable map draws none. */
export function loadGeography(fetchMap: typeof fetch = fetch): Promise<Geography> {
  loading ??= fetchMap(countriesUrl)
    .then((response) => (response.ok ? response.json() : Promise.reject(new Error(`map ${response.status}`))))
    .then((topology: Topology) => geographyFrom(topology))
    .catch(() => {
      loading = null; // the next globe tries again
      return EMPTY_GEOGRAPHY;
    });
  return loading;
}
