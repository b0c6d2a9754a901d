// The globe's geometry, camera and animation rules as plain functions: the canvas component
// only feeds them the time, the pointer and the box size.

export type Camera = { lon: number; pitch: number; vLon: number; vPitch: number };
export type Easing = { start: number; fromLon: number; fromPitch: number; toLon: number; toPitch: number; duration: number };
export type Projected = { x: number; y: number; depth: number };
export type Rgb = readonly [number, number, number];

export const START_CAMERA: Camera = { lon: -90, pitch: 12, vLon: -0.02, vPitch: 0 };
export const DEFAULT_EASE_MS = 1300;
export const SPIN_SPEED = -0.02;
export const PITCH_LIMIT = 80;
export const ACCENT = '#5bd98c';
const FALLBACK_ACCENT: Rgb = [70, 201, 122];
export const RAD = Math.PI / 180;

export function wrapLon(lon: number): number {
  return ((lon % 360) + 360) % 360;
}

export function wrapSigned(lon: number): number {
  return wrapLon(lon + 180) - 180;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

export function clampPitch(pitch: number): number {
  return clamp(pitch, -PITCH_LIMIT, PITCH_LIMIT);
}

/** Sizes of the globe for a box: height E, canvas side D, drawn radius r and hit radius. */
export function globeSizes(height: number, boxWidth: number) {
  const extent = Math.min(height, boxWidth);
  return { extent, side: extent + 2 * Math.round(0.22 * extent), radius: 0.493 * extent, hitRadius: 0.485 * extent };
}

export function project(
  lat: number, lon: number, camera: Pick<Camera, 'lon' | 'pitch'>, cx: number, cy: number, radius: number,
): Projected {
  const a = lat * RAD;
  const b = (lon - camera.lon) * RAD;
  const theta = camera.pitch * RAD;
  const px = Math.cos(a) * Math.sin(b);
  const py = -Math.sin(a);
  const pz = Math.cos(a) * Math.cos(b);
  const yRot = py * Math.cos(theta) + pz * Math.sin(theta);
  const z = -py * Math.sin(theta) + pz * Math.cos(theta);
  const s = 2.6 / (2.6 + (1 - z));
  return { x: cx + px * radius * s, y: cy + yRot * radius * s, depth: z };
}

/**
 * The direction of the surface point under a screen point, or null off the globe: a unit vector
 * in the camera's longitude frame (right, up as the projection's y before the tilt, ahead) and
 * its depth seen from the camera.
 */
export function surfaceDirection(
  x: number, y: number, camera: Pick<Camera, 'pitch'>, cx: number, cy: number, radius: number,
): { right: number; up: number; ahead: number; depth: number } | null {
  const h = (x - cx) / radius;
  const v = (y - cy) / radius;
  const q = h * h + v * v;
  if (q > 1.08) return null;
  const g = 3.6 / 2.6;
  const A = 1 + q / (2.6 * 2.6);
  const B = (-2 * q * g) / 2.6;
  const C = q * g * g - 1;
  const disc = B * B - 4 * A * C;
  if (disc < 0) return null;
  const j = (-B + Math.sqrt(disc)) / (2 * A);
  if (j < 0) return null;
  const e = g - j / 2.6;
  const Y = v * e;
  const theta = camera.pitch * RAD;
  return { right: h * e, up: Y * Math.cos(theta) - j * Math.sin(theta), ahead: Y * Math.sin(theta) + j * Math.cos(theta), depth: j };
}

/** The surface point under a screen point, or null off the globe. */
export function unproject(
  x: number, y: number, camera: Pick<Camera, 'lon' | 'pitch'>, cx: number, cy: number, radius: number,
): { lat: number; lon: number; depth: number } | null {
  const point = surfaceDirection(x, y, camera, cx, cy, radius);
  if (!point) return null;
  return {
    lat: Math.asin(clamp(-point.up, -1, 1)) / RAD,
    lon: wrapSigned(camera.lon + Math.atan2(point.right, point.ahead) / RAD),
    depth: point.depth,
  };
}

// --- Camera ----------------------------------------------------------------------------------

export function easeInOutCubic(p: number): number {
  return p < 0.5 ? 4 * p * p * p : 1 - (-2 * p + 2) ** 3 / 2;
}

/** The easing towards a point, or null with the camera moved at once (reduced motion). */
export function easeTo(
  camera: Camera, lat: number, lon: number, now: number, reduced: boolean, duration?: number,
): { camera: Camera; easing: Easing | null } {
  const pitch = clampPitch(lat);
  if (reduced) return { camera: { lon: wrapLon(lon), pitch, vLon: 0, vPitch: 0 }, easing: null };
  let target = lon;
  while (target - camera.lon > 180) target -= 360;
  while (target - camera.lon < -180) target += 360;
  return {
    camera,
    easing: {
      start: now, fromLon: camera.lon, fromPitch: camera.pitch, toLon: target, toPitch: pitch,
      duration: duration !== undefined && duration > 0 ? duration : DEFAULT_EASE_MS,
    },
  };
}

/** `dt` moves the camera (capped per frame); `elapsed`, the real time since the last frame, damps it. */
export type MotionInput = { now: number; dt: number; elapsed?: number; dragging: boolean; spin: boolean; reduced: boolean };

// Below this (degrees per 16 ms) a velocity has reached its target: the camera rests instead of creeping.
const REST_SPEED = 1e-4;

/** `from` damped towards `to` by `factor` per 16 ms over `elapsed` ms, so the decay follows time, not frames. */
function damp(from: number, to: number, factor: number, elapsed: number): number {
  const next = to + (from - to) * factor ** (elapsed / 16);
  return Math.abs(next - to) < REST_SPEED ? to : next;
}

/** One frame of camera motion: an easing in progress, else momentum towards the spin speed. */
export function stepCamera(
  camera: Camera, easing: Easing | null, { now, dt, elapsed = dt, dragging, spin, reduced }: MotionInput,
): { camera: Camera; easing: Easing | null } {
  if (easing) {
    const p = Math.min(1, (now - easing.start) / easing.duration);
    const k = easeInOutCubic(p);
    const lon = easing.fromLon + (easing.toLon - easing.fromLon) * k;
    const pitch = easing.fromPitch + (easing.toPitch - easing.fromPitch) * k;
    if (p >= 1) return { camera: { lon: wrapLon(lon), pitch, vLon: 0, vPitch: 0 }, easing: null };
    return { camera: { lon, pitch, vLon: 0, vPitch: 0 }, easing };
  }
  const target = reduced || !spin ? 0 : SPIN_SPEED;
  let { vLon, vPitch } = camera;
  if (!dragging) {
    vLon = damp(vLon, target, 0.93, elapsed);
    vPitch = damp(vPitch, 0, 0.86, elapsed);
  }
  return {
    camera: { lon: wrapLon(camera.lon + (vLon * dt) / 16), pitch: clampPitch(camera.pitch + (vPitch * dt) / 16), vLon, vPitch },
    easing: null,
  };
}

/** Whether the camera turns no faster than the globe's own spin and does not tilt. */
export function turnsAtMostBySpin(camera: Camera): boolean {
  return Math.abs(camera.vLon) <= Math.abs(SPIN_SPEED) + 1e-9 && Math.abs(camera.vPitch) < 1e-3;
}

/** The camera after a drag step of (dx, dy) pixels; the last step's speed is kept as momentum. */
export function dragCamera(camera: Camera, dx: number, dy: number): Camera {
  return { lon: wrapLon(camera.lon + 0.35 * dx), pitch: clampPitch(camera.pitch + 0.3 * dy), vLon: 0.35 * dx, vPitch: 0.3 * dy };
}

export function frameDelta(now: number, last: number | null): number {
  return Math.min(50, frameElapsed(now, last));
}

export function frameElapsed(now: number, last: number | null): number {
  return last === null ? 16 : Math.max(0, now - last);
}

/** The camera a globe starts with: turning slowly, or still when the system asks for reduced motion. */
export function startCamera(reduced: boolean): Camera {
  return reduced ? { ...START_CAMERA, vLon: 0 } : START_CAMERA;
}

// --- Hit tests -------------------------------------------------------------------------------

type Positioned = { lat?: number; lon?: number };

/** The nearest item strictly within `distance` of (x, y) on a globe of radius `radius`. */
function nearest<T>(
  items: readonly T[], point: (item: T) => Projected | null, x: number, y: number, distance: number,
): T | null {
  let best: T | null = null;
  let bestDistance = distance;
  for (const item of items) {
    const at = point(item);
    if (!at) continue;
    const d = Math.hypot(at.x - x, at.y - y);
    if (d < bestDistance) {
      best = item;
      bestDistance = d;
    }
  }
  return best;
}

export function serverAt<T extends Positioned>(
  servers: readonly T[], camera: Pick<Camera, 'lon' | 'pitch'>, center: number, radius: number, x: number, y: number, distance: number,
): T | null {
  return nearest(servers, (server) => {
    if (server.lat === undefined || server.lon === undefined) return null;
    const at = project(server.lat, server.lon, camera, center, center, radius);
    return at.depth < 0.05 ? null : at;
  }, x, y, distance);
}

export const NODE_ALTITUDE = 1.35;

export function nodeAt<T extends { lat: number; lon: number }>(
  nodes: readonly T[], camera: Pick<Camera, 'lon' | 'pitch'>, center: number, radius: number, x: number, y: number, distance: number,
): T | null {
  return nearest(nodes, (node) => {
    const at = project(node.lat, node.lon, camera, center, center, radius * NODE_ALTITUDE);
    return nodeHidden(at, center, center, radius) ? null : at;
  }, x, y, distance);
}

/** A node behind the globe is hidden only where the globe covers it. */
export function nodeHidden(at: Projected, cx: number, cy: number, radius: number): boolean {
  return at.depth < 0 && Math.hypot(at.x - cx, at.y - cy) < radius;
}

// --- Sun, stars, hash, colours ---------------------------------------------------------------

export function subsolarPoint(date: Date): { lat: number; lon: number } {
  const startOfYear = Date.UTC(date.getUTCFullYear(), 0, 1);
  const dayOfYear = Math.floor((date.getTime() - startOfYear) / 86400000) + 1;
  const minutes = date.getUTCHours() * 60 + date.getUTCMinutes() + date.getUTCSeconds() / 60;
  return { lat: 23.44 * Math.sin((360 / 365) * (dayOfYear - 81) * RAD), lon: 180 - minutes / 4 };
}

export function daylight(lat: number, lon: number, sun: { lat: number; lon: number }): number {
  return daylightOf(
    Math.sin(lat * RAD) * Math.sin(sun.lat * RAD) + Math.cos(lat * RAD) * Math.cos(sun.lat * RAD) * Math.cos((lon - sun.lon) * RAD),
  );
}

export type SunDirection = { up: number; ahead: number; right: number };

/** The subsolar point as a unit vector in the frame of `surfaceDirection` for the camera longitude `lon`. */
export function sunDirection(sun: { lat: number; lon: number }, lon: number): SunDirection {
  const lat = sun.lat * RAD;
  const toward = (lon - sun.lon) * RAD;
  return { up: -Math.sin(lat), ahead: Math.cos(lat) * Math.cos(toward), right: -Math.cos(lat) * Math.sin(toward) };
}

/**
 * The cosine of a surface direction's angle to the sun: the same value as `daylight`'s from
 * latitude and longitude, as a dot product without their inverse trigonometry.
 */
export function cosToSun(point: { up: number; ahead: number; right: number }, sun: SunDirection): number {
  return point.up * sun.up + point.ahead * sun.ahead + point.right * sun.right;
}

/** Daylight from the cosine of a point's angle to the subsolar point. */
export function daylightOf(cosDelta: number): number {
  return clamp((cosDelta + 0.06) / 0.42, 0, 1);
}

export type Star = { x: number; y: number; size: number; base: number; phase: number };

export function makeStars(count = 160): Star[] {
  let state = 9301;
  const next = () => {
    state = (state * 9301 + 49297) % 233280;
    return state / 233280;
  };
  const stars: Star[] = [];
  for (let i = 0; i < count; i++) {
    const x = next();
    const y = next();
    const size = next() < 0.1 ? 1.8 : next() < 0.35 ? 1 : 0.5;
    const base = 0.18 + next() * 0.55;
    stars.push({ x, y, size, base, phase: next() * 2 * Math.PI });
  }
  return stars;
}

export function idHash(text: string): number {
  let value = 5381;
  for (let i = 0; i < text.length; i++) value = (Math.imul(value, 33) + text.charCodeAt(i)) | 0;
  return Math.abs(value);
}

export function parseAccent(text: string): Rgb {
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(text);
  const long = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text);
  const pairs = short ? short.slice(1).map((digit) => digit + digit) : long ? long.slice(1) : null;
  if (!pairs) return FALLBACK_ACCENT;
  const [r = 0, g = 0, b = 0] = pairs.map((pair) => parseInt(pair, 16));
  return [r, g, b];
}

export function mixColor(a: Rgb, b: Rgb, t: number): Rgb {
  const step = (from: number, to: number) => Math.round(from + (to - from) * t);
  return [step(a[0], b[0]), step(a[1], b[1]), step(a[2], b[2])];
}

export function rgba([r, g, b]: Rgb, alpha: number): string {
  return `rgba(${r},${g},${b},${alpha.toFixed(3)})`;
}

export function hexAlpha(alpha: number): string {
  return Math.round(clamp(alpha, 0, 1) * 255).toString(16).padStart(2, '0');
}

/** Points of the great circle from a to b, raised towards b; null-free even for coincident ends. */
export function arcPoints(from: { lat: number; lon: number }, to: { lat: number; lon: number }, count = 49) {
  type Vector = [number, number, number];
  const vector = (p: { lat: number; lon: number }): Vector => [
    Math.cos(p.lat * RAD) * Math.cos(p.lon * RAD), Math.sin(p.lat * RAD), Math.cos(p.lat * RAD) * Math.sin(p.lon * RAD),
  ];
  const a = vector(from);
  const b = vector(to);
  const angle = Math.acos(clamp(a[0] * b[0] + a[1] * b[1] + a[2] * b[2], -1, 1));
  const sine = Math.sin(angle);
  const points: { lat: number; lon: number; altitude: number }[] = [];
  for (let i = 0; i < count; i++) {
    const f = i / (count - 1);
    let v: Vector = a;
    if (sine >= 0.0001) {
      const wa = Math.sin((1 - f) * angle) / sine;
      const wb = Math.sin(f * angle) / sine;
      v = [a[0] * wa + b[0] * wb, a[1] * wa + b[1] * wb, a[2] * wa + b[2] * wb];
    }
    points.push({ lat: Math.asin(clamp(v[1], -1, 1)) / RAD, lon: Math.atan2(v[2], v[0]) / RAD, altitude: 1 + 0.35 * f });
  }
  return points;
}

export function greatCircleAngle(a: { lat: number; lon: number }, b: { lat: number; lon: number }): number {
  const cos =
    Math.sin(a.lat * RAD) * Math.sin(b.lat * RAD) + Math.cos(a.lat * RAD) * Math.cos(b.lat * RAD) * Math.cos((a.lon - b.lon) * RAD);
  return Math.acos(clamp(cos, -1, 1));
}

/** The node a server's telemetry goes to: the one it names, else the nearest (first on ties). */
export function ingestNodeFor<N extends { code: string; lat: number; lon: number }>(
  server: { lat: number; lon: number; lastIngestNode?: string }, nodes: readonly N[],
): N | null {
  const named = nodes.find((node) => node.code === server.lastIngestNode);
  if (named) return named;
  let best: N | null = null;
  let bestAngle = Infinity;
  for (const node of nodes) {
    const angle = greatCircleAngle(server, node);
    if (angle < bestAngle) {
      best = node;
      bestAngle = angle;
    }
  }
  return best;
}

export function nightKey(n: number, camera: Pick<Camera, 'lon' | 'pitch'>, sun: { lat: number; lon: number }) {
  const quarter = (value: number) => Math.round(value * 4) / 4;
  const tenth = (value: number) => Math.round(value * 10) / 10;
  const lon = quarter(camera.lon);
  const pitch = quarter(camera.pitch);
  return { key: [n, lon, pitch, tenth(sun.lat), tenth(sun.lon)].join('|'), lon, pitch };
}
