// What a frame of the globe is drawn from, and what a globe keeps between its frames.
import type { DirectoryNode, DirectoryServer } from '../directory';
import type { Geography } from './geography';
import { idHash, type Camera, type Rgb, type Star } from './globeMath';
import type { NightImage } from './globeNight';
import { newSpriteCache, type SpriteCache } from './globeSprites';

export type Scene = {
  side: number;
  radius: number;
  camera: Camera;
  time: number;
  reduced: boolean;
  stars: readonly Star[];
  geography: Geography;
  sun: { lat: number; lon: number };
  servers: readonly DirectoryServer[];
  nodes: readonly DirectoryNode[];
  highlightId: string | null;
  hoveredId: string | null;
  accent: string;
  accentRgb: Rgb;
};

/** What a globe keeps between frames so that costly pieces are made once. */
export type DrawCache = {
  night: NightImage | null;
  sprites: SpriteCache;
  hashes: Map<string, number>;
};

export function newDrawCache(): DrawCache {
  return { night: null, sprites: newSpriteCache(), hashes: new Map() };
}

/** How many times the night side has been computed (the browser tests read it). */
export function nightBuilds(cache: DrawCache): number {
  return cache.night?.builds ?? 0;
}

export function hashOf(cache: DrawCache, id: string): number {
  let value = cache.hashes.get(id);
  if (value === undefined) {
    value = idHash(id);
    cache.hashes.set(id, value);
  }
  return value;
}
