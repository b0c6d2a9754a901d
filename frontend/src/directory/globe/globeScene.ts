// What a frame of the globe is drawn from, and what a globe keeps between its frames.
import type { DirectoryNode, DirectoryServer } from '../directory';
import type { Geography } from './geography';
import { idHash, type Camera, type Rgb, type Star } from './globeMath';
import type { NightImage } from './globeNight';
import { newSpriteCache, type Sprite, type SpriteCache } from './globeSprites';

export type Scene = {
  side: number;
  radius: number;
  camera: Camera;
  /** Someone moves the camera (a drag, its momentum, an easing), faster than the globe turns by itself. */
  cameraByHand: boolean;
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

/** The ball and its surface as painted for `key`, and how many times they were painted so. */
export type SurfaceLayer = { key: string; sprite: Sprite | null; builds: number };

/** What a globe keeps between frames so that costly pieces are made once. */
export type DrawCache = {
  night: NightImage | null;
  sprites: SpriteCache;
  hashes: Map<string, number>;
  surface: SurfaceLayer;
};

export function newDrawCache(): DrawCache {
  return { night: null, sprites: newSpriteCache(), hashes: new Map(), surface: { key: '', sprite: null, builds: 0 } };
}

/** How many times the night side has been computed (the browser tests read it). */
export function nightBuilds(cache: DrawCache): number {
  return cache.night?.builds ?? 0;
}

/** How many times the ball and surface were painted into their layer (the browser tests read it). */
export function surfaceBuilds(cache: DrawCache): number {
  return cache.surface.builds;
}

export function hashOf(cache: DrawCache, id: string): number {
  let value = cache.hashes.get(id);
  if (value === undefined) {
    value = idHash(id);
    cache.hashes.set(id, value);
  }
  return value;
}
