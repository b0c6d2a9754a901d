// The globe's night side: an image of half the globe's resolution, drawn scaled over the surface.
// The surface direction under each of its pixels depends on the camera only through the tilt,
// a rotation that is applied to the sun instead, so the directions are worked out once for a
// size and a frame's night costs one dot product a pixel.
import { daylightOf, nightKey, RAD, sunDirection, surfaceDirection, type Camera } from './globeMath';

/** The untilted surface directions under the pixels of an n x n night image. */
type NightField = {
  n: number;
  radius: number;
  /** Pixel index, then right, up before the tilt, ahead before the tilt (the depth), per pixel on the globe. */
  pixels: Int32Array;
  directions: Float64Array;
};

/** The night side's image, kept with the key it was computed for; canvas and pixels are reused. */
export type NightImage = { key: string; canvas: HTMLCanvasElement; pixels: ImageData; field: NightField; builds: number };

function nightField(n: number, radius: number, c: number): NightField {
  const pixels: number[] = [];
  const directions: number[] = [];
  for (let b = 0; b < n; b++) {
    for (let a = 0; a < n; a++) {
      // with no tilt, `up` and `ahead` are the direction before it
      const point = surfaceDirection(c - radius + 2 * a, c - radius + 2 * b, { pitch: 0 }, c, c, radius);
      if (!point) continue;
      pixels.push(b * n + a);
      directions.push(point.right, point.up, point.ahead);
    }
  }
  return { n, radius, pixels: Int32Array.from(pixels), directions: Float64Array.from(directions) };
}

function nightCanvas(night: NightImage | null, n: number, radius: number, c: number): NightImage | null {
  if (night && night.canvas.width === n && night.field.radius === radius) return night;
  const canvas = document.createElement('canvas');
  canvas.width = n;
  canvas.height = n;
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  return { key: '', canvas, pixels: ctx.createImageData(n, n), field: nightField(n, radius, c), builds: night?.builds ?? 0 };
}

/**
 * The night image for a camera and sun: `kept` again while the camera and the sun stay within a
 * pixel's worth of where it was computed, else recomputed into its own canvas.
 */
export function nightImage(
  kept: NightImage | null, radius: number, c: number, camera: Pick<Camera, 'lon' | 'pitch'>, sun: { lat: number; lon: number },
): NightImage | null {
  const n = Math.ceil(radius);
  const { key, lon, pitch } = nightKey(n, camera, sun);
  if (kept?.key === key && kept.field.radius === radius) return kept;
  const night = nightCanvas(kept, n, radius, c);
  const ctx = night?.canvas.getContext('2d');
  if (!night || !ctx) return null;
  const data = night.pixels.data;
  data.fill(0);
  // the sun turned into the untilted frame: up·cos + ahead·sin, ahead·cos - up·sin
  const toward = sunDirection(sun, lon);
  const cos = Math.cos(pitch * RAD);
  const sin = Math.sin(pitch * RAD);
  const sunUp = toward.up * cos + toward.ahead * sin;
  const sunAhead = toward.ahead * cos - toward.up * sin;
  const { pixels, directions } = night.field;
  for (let i = 0; i < pixels.length; i++) {
    const right = directions[3 * i]!;
    const up = directions[3 * i + 1]!;
    const ahead = directions[3 * i + 2]!;
    const darkness = (1 - daylightOf(up * sunUp + ahead * sunAhead + right * toward.right)) ** 1.28;
    if (darkness < 0.02) continue;
    const at = pixels[i]! * 4;
    data[at + 1] = 5;
    data[at + 2] = 14;
    data[at + 3] = Math.round(darkness * (82 + ahead * 38));
  }
  ctx.putImageData(night.pixels, 0, 0);
  night.key = key;
  night.builds += 1;
  return night;
}
