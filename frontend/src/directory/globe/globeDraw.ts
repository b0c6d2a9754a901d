// One frame of the globe on a 2-D canvas, in CSS pixels; every number here is part of the look.
import type { DirectoryNode, DirectoryServer } from '../directory';
import type { Geography, Polyline } from './geography';
import {
  arcPoints, cosToSun, daylightOf, hexAlpha, idHash, ingestNodeFor, mixColor, nightKey, nodeHidden, NODE_ALTITUDE, project,
  RAD, rgba, sunDirection, surfaceDirection, type Camera, type Projected, type Rgb, type Star,
} from './globeMath';

const INK: Rgb = [10, 16, 22];
const WHITE: Rgb = [255, 255, 255];
const LABEL_FONT = '10px ui-monospace, SFMono-Regular, Menlo, monospace';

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

/** The night side's image, kept with the key it was computed for; canvas and pixels are reused. */
type NightImage = { key: string; canvas: HTMLCanvasElement; pixels: ImageData; builds: number };

/** What a globe keeps between frames so that costly pieces are made once. */
export type DrawCache = {
  night: NightImage | null;
  glow: Map<string, HTMLCanvasElement>;
  hashes: Map<string, number>;
};

export function newDrawCache(): DrawCache {
  return { night: null, glow: new Map(), hashes: new Map() };
}

/** How many times the night side has been computed (the browser tests read it). */
export function nightBuilds(cache: DrawCache): number {
  return cache.night?.builds ?? 0;
}

function hashOf(cache: DrawCache, id: string): number {
  let value = cache.hashes.get(id);
  if (value === undefined) {
    value = idHash(id);
    cache.hashes.set(id, value);
  }
  return value;
}

function offscreen(size: number): HTMLCanvasElement {
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  return canvas;
}

function glowSprite(cache: DrawCache, accent: string): HTMLCanvasElement | null {
  let sprite = cache.glow.get(accent);
  if (!sprite) {
    sprite = offscreen(64);
    const ctx = sprite.getContext('2d');
    if (!ctx) return null;
    const gradient = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
    gradient.addColorStop(0, `${accent}cc`);
    gradient.addColorStop(0.45, `${accent}55`);
    gradient.addColorStop(1, `${accent}00`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, 64, 64);
    cache.glow.set(accent, sprite);
  }
  return sprite;
}

function strokeLines(
  ctx: CanvasRenderingContext2D, lines: readonly Polyline[], scene: Scene, c: number, minDepth: number,
): void {
  const jump = 0.34 * scene.radius;
  ctx.beginPath();
  for (const line of lines) {
    let previous: Projected | null = null;
    for (const [lon, lat] of line) {
      const at = project(lat, lon, scene.camera, c, c, scene.radius);
      if (at.depth < minDepth) {
        previous = null;
        continue;
      }
      if (previous && Math.hypot(at.x - previous.x, at.y - previous.y) <= jump) ctx.lineTo(at.x, at.y);
      else ctx.moveTo(at.x, at.y);
      previous = at;
    }
  }
  ctx.stroke();
}

function drawGraticule(ctx: CanvasRenderingContext2D, scene: Scene, c: number): void {
  ctx.strokeStyle = 'rgba(120,160,200,0.065)';
  ctx.lineWidth = 0.8;
  const trace = (points: Array<[number, number]>) => {
    ctx.beginPath();
    let pen = false;
    for (const [lat, lon] of points) {
      const at = project(lat, lon, scene.camera, c, c, scene.radius);
      if (at.depth < 0) pen = false;
      else if (pen) ctx.lineTo(at.x, at.y);
      else {
        ctx.moveTo(at.x, at.y);
        pen = true;
      }
    }
    ctx.stroke();
  };
  for (const lat of [-60, -30, 0, 30, 60]) {
    const points: Array<[number, number]> = [];
    for (let lon = -180; lon <= 180; lon += 4) points.push([lat, lon]);
    trace(points);
  }
  for (let lon = -150; lon <= 150; lon += 30) {
    const points: Array<[number, number]> = [];
    for (let lat = -85; lat <= 85; lat += 4) points.push([lat, lon]);
    trace(points);
  }
}

function nightCanvas(cache: DrawCache, n: number): NightImage | null {
  if (cache.night && cache.night.canvas.width === n) return cache.night;
  const canvas = offscreen(n);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  cache.night = { key: '', canvas, pixels: ctx.createImageData(n, n), builds: cache.night?.builds ?? 0 };
  return cache.night;
}

function nightImage(scene: Scene, cache: DrawCache, c: number): HTMLCanvasElement | null {
  const n = Math.ceil(scene.radius);
  const { key, lon, pitch } = nightKey(n, scene.camera, scene.sun);
  if (cache.night?.key === key) return cache.night.canvas;
  const night = nightCanvas(cache, n);
  const ctx = night?.canvas.getContext('2d');
  if (!night || !ctx) return null;
  const data = night.pixels.data;
  data.fill(0);
  const camera = { lon, pitch };
  const sun = sunDirection(scene.sun, lon);
  for (let b = 0; b < n; b++) {
    for (let a = 0; a < n; a++) {
      const point = surfaceDirection(c - scene.radius + 2 * a, c - scene.radius + 2 * b, camera, c, c, scene.radius);
      if (!point) continue;
      const darkness = (1 - daylightOf(cosToSun(point, sun))) ** 1.28;
      if (darkness < 0.02) continue;
      const at = (b * n + a) * 4;
      data[at + 1] = 5;
      data[at + 2] = 14;
      data[at + 3] = Math.round(darkness * (82 + point.depth * 38));
    }
  }
  ctx.putImageData(night.pixels, 0, 0);
  night.key = key;
  night.builds += 1;
  return night.canvas;
}

function radial(
  ctx: CanvasRenderingContext2D, x0: number, y0: number, r0: number, x1: number, y1: number, r1: number,
  stops: Array<[number, string]>,
): CanvasGradient {
  const gradient = ctx.createRadialGradient(x0, y0, r0, x1, y1, r1);
  for (const [at, color] of stops) gradient.addColorStop(at, color);
  return gradient;
}

function drawSurface(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const r = scene.radius;
  ctx.save();
  ctx.fillStyle = radial(ctx, c - 0.35 * r, c - 0.4 * r, 0.05 * r, c, c, r, [
    [0, '#24415a'], [0.48, '#132a3c'], [0.78, '#0b1826'], [1, '#060b13'],
  ]);
  ctx.beginPath();
  ctx.arc(c, c, r, 0, Math.PI * 2);
  ctx.fill();
  ctx.clip();
  drawGraticule(ctx, scene, c);
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = 'rgba(195,224,220,0.42)';
  ctx.lineWidth = 1;
  strokeLines(ctx, scene.geography.coastlines, scene, c, 0.08);
  ctx.strokeStyle = 'rgba(195,224,220,0.18)';
  ctx.lineWidth = 0.55;
  strokeLines(ctx, scene.geography.borders, scene, c, 0.14);

  const sun = project(scene.sun.lat, scene.sun.lon, scene.camera, c, c, r);
  if (sun.depth > 0) {
    ctx.fillStyle = radial(ctx, sun.x, sun.y, 0, sun.x, sun.y, 0.72 * r, [
      [0, `rgba(205,228,240,${(0.16 * sun.depth).toFixed(3)})`], [0.7, 'rgba(205,228,240,0)'],
    ]);
    ctx.fillRect(c - r, c - r, 2 * r, 2 * r);
  }
  const night = nightImage(scene, cache, c);
  if (night) {
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(night, c - r, c - r, 2 * r, 2 * r);
  }
  ctx.fillStyle = radial(ctx, c, c, 0.88 * r, c, c, 1.006 * r, [
    [0, 'rgba(70,132,166,0)'], [0.86, 'rgba(65,130,170,0.075)'], [1, 'rgba(65,130,170,0)'],
  ]);
  ctx.fillRect(c - r, c - r, 2 * r, 2 * r);
  ctx.restore();
}

function square(ctx: CanvasRenderingContext2D, x: number, y: number, side: number): void {
  ctx.fillRect(x - side / 2, y - side / 2, side, side);
}

function drawServers(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const { accent, accentRgb, reduced } = scene;
  const marks = scene.servers
    .flatMap((server) => {
      if (server.lat === undefined || server.lon === undefined) return [];
      const at = project(server.lat, server.lon, scene.camera, c, c, scene.radius);
      return at.depth < 0.08 ? [] : [{ server, at }];
    })
    .sort((a, b) => a.at.depth - b.at.depth);
  const sprite = glowSprite(cache, accent);
  for (const { server, at } of marks) {
    const highlighted = server.id === scene.highlightId;
    const hovered = server.id === scene.hoveredId;
    const online = server.isOnline !== false;
    const base = online ? 2.8 + Math.min(6, server.online * 0.1) : 3.2;
    const k = base * (highlighted ? 1.55 : hovered ? 1.25 : 1) * (0.85 + at.depth * 0.25);
    if (!online) {
      ctx.fillStyle = rgba(mixColor(accentRgb, INK, 0.7), 0.85);
      square(ctx, at.x, at.y, k);
      ctx.strokeStyle = rgba(accentRgb, highlighted ? 0.85 : hovered ? 0.55 : 0.32);
      ctx.lineWidth = highlighted ? 1.4 : 1;
      ctx.strokeRect(at.x - (k + 1) / 2, at.y - (k + 1) / 2, k + 1, k + 1);
      continue;
    }
    const shift = hashOf(cache, server.id) % 2400;
    for (let ring = 0; ring < (reduced ? 1 : 2); ring++) {
      const f = reduced ? 0 : ((scene.time + shift + ring * 1200) % 2400) / 2400;
      const alpha = (1 - f) * (highlighted ? 0.6 : 0.32) * (reduced ? 0.5 : 1);
      if (alpha <= 0.01) continue;
      ctx.strokeStyle = `${accent}${hexAlpha(alpha)}`;
      ctx.lineWidth = 1.1;
      ctx.beginPath();
      ctx.arc(at.x, at.y, k * (1 + 3.4 * f), 0, Math.PI * 2);
      ctx.stroke();
    }
    if (sprite) ctx.drawImage(sprite, at.x - 2.2 * k, at.y - 2.2 * k, 4.4 * k, 4.4 * k);
    ctx.fillStyle = highlighted ? '#ffffff' : accent;
    square(ctx, at.x, at.y, k);
    if (highlighted) {
      ctx.strokeStyle = accent;
      ctx.lineWidth = 1.4;
      ctx.strokeRect(at.x - (k + 1.4) / 2, at.y - (k + 1.4) / 2, k + 1.4, k + 1.4);
    }
  }
}

function drawArc(ctx: CanvasRenderingContext2D, scene: Scene, c: number): void {
  const server = scene.servers.find((candidate) => candidate.id === scene.highlightId);
  if (!server || server.lat === undefined || server.lon === undefined || scene.nodes.length === 0) return;
  const node = ingestNodeFor({ lat: server.lat, lon: server.lon, lastIngestNode: server.lastIngestNode }, scene.nodes);
  if (!node) return;
  const r = scene.radius;
  const points = arcPoints({ lat: server.lat, lon: server.lon }, node).map((point) => {
    const at = project(point.lat, point.lon, scene.camera, c, c, r * point.altitude);
    return { ...at, altitude: point.altitude, visible: at.depth >= 0 || Math.hypot(at.x - c, at.y - c) > r };
  });
  ctx.strokeStyle = rgba(scene.accentRgb, 0.45);
  ctx.lineWidth = 1.1;
  ctx.setLineDash(scene.reduced ? [3, 3] : []);
  ctx.beginPath();
  let pen = false;
  for (const point of points) {
    if (!point.visible) pen = false;
    else if (pen) ctx.lineTo(point.x, point.y);
    else {
      ctx.moveTo(point.x, point.y);
      pen = true;
    }
  }
  ctx.stroke();
  ctx.setLineDash([]);
  if (scene.reduced) return;
  for (const phase of [0, 0.5]) {
    const head = Math.floor((((scene.time / 1800 + phase) % 1) * (points.length - 1)));
    for (let i = 5; i >= 0; i--) {
      const point = points[head - i];
      if (!point || !point.visible) continue;
      const side = (1.6 + point.altitude * 0.6) * (i === 0 ? 1 : 0.85);
      ctx.fillStyle = i === 0 ? rgba(WHITE, 0.95 * (1 - i / 6)) : rgba(scene.accentRgb, 0.75 * (1 - i / 6));
      square(ctx, point.x, point.y, side);
    }
  }
}

const LABEL_MARGIN = 3;
const LABEL_ASCENT = 10;

/**
 * Where a node's label goes: centred `width` wide above the node at (x, baseline), moved inwards
 * just enough that the whole text stays on the canvas of side `side`.
 */
export function labelPlace(x: number, baseline: number, width: number, side: number): { x: number; y: number } {
  const half = width / 2 + LABEL_MARGIN;
  return {
    x: half * 2 >= side ? side / 2 : Math.min(Math.max(x, half), side - half),
    y: Math.min(Math.max(baseline, LABEL_ASCENT + LABEL_MARGIN), side - LABEL_MARGIN),
  };
}

function drawNodes(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const { accentRgb, reduced } = scene;
  const r = scene.radius;
  const body = (w: number) => mixColor(accentRgb, WHITE, 0.15 + 0.25 * w);
  const placed = scene.nodes
    .map((node) => ({ node, at: project(node.lat, node.lon, scene.camera, c, c, r * NODE_ALTITUDE) }))
    .filter(({ at }) => !nodeHidden(at, c, c, r))
    .sort((a, b) => a.at.depth - b.at.depth);
  for (const { node, at } of placed) {
    const w = reduced ? 0.5 : 0.5 + 0.5 * Math.sin((scene.time + hashOf(cache, node.code) * 1000) * 0.0015);
    const s = Math.max(6, 0.018 * r) * (0.85 + 0.35 * at.depth);
    const ground = project(node.lat, node.lon, scene.camera, c, c, r);
    if (ground.depth >= -0.05) {
      ctx.setLineDash([2, 4]);
      ctx.strokeStyle = rgba(accentRgb, 0.16 + 0.1 * at.depth);
      ctx.lineWidth = 0.7;
      ctx.beginPath();
      ctx.moveTo(ground.x, ground.y);
      ctx.lineTo(at.x, at.y);
      ctx.stroke();
      ctx.setLineDash([]);
    }
    const halo = 3.5 * s * (0.7 + 0.5 * w);
    ctx.fillStyle = radial(ctx, at.x, at.y, 0, at.x, at.y, halo, [
      [0, rgba(accentRgb, 0.45 * w)], [0.5, rgba(accentRgb, 0.18 * w)], [1, rgba(accentRgb, 0)],
    ]);
    ctx.fillRect(at.x - halo, at.y - halo, 2 * halo, 2 * halo);
    const panelWidth = 1.5 * s;
    const panelHeight = 0.55 * s;
    for (const left of [at.x - s / 2 - 0.1 * s - panelWidth, at.x + s / 2 + 0.1 * s]) {
      const top = at.y - panelHeight / 2;
      ctx.fillStyle = rgba(mixColor(accentRgb, INK, 0.35), 0.95);
      ctx.fillRect(left, top, panelWidth, panelHeight);
      ctx.strokeStyle = 'rgba(10,16,22,0.55)';
      ctx.lineWidth = 0.7;
      ctx.beginPath();
      for (const quarter of [0.25, 0.5, 0.75]) {
        ctx.moveTo(left + panelWidth * quarter, top);
        ctx.lineTo(left + panelWidth * quarter, top + panelHeight);
      }
      ctx.stroke();
    }
    const bodyColor = body(w);
    ctx.fillStyle = rgba(bodyColor, 1);
    square(ctx, at.x, at.y, s);
    ctx.strokeStyle = rgba(accentRgb, 0.85);
    ctx.lineWidth = 1;
    ctx.strokeRect(at.x - s / 2 + 0.5, at.y - s / 2 + 0.5, s - 1, s - 1);
    const mastWidth = Math.max(1, 0.18 * s);
    const mastTop = at.y - s / 2 - 0.55 * s;
    ctx.fillStyle = rgba(accentRgb, 0.9);
    ctx.fillRect(at.x - mastWidth / 2, mastTop, mastWidth, 0.55 * s);
    const apex = mastTop - 0.3 * s;
    ctx.beginPath();
    ctx.moveTo(at.x - 0.3 * s, mastTop);
    ctx.lineTo(at.x + 0.3 * s, mastTop);
    ctx.lineTo(at.x, apex);
    ctx.closePath();
    ctx.fillStyle = rgba(bodyColor, 0.95);
    ctx.fill();
    ctx.strokeStyle = rgba(accentRgb, 0.85);
    ctx.lineWidth = 0.8;
    ctx.stroke();
    if (!reduced) {
      ctx.fillStyle = rgba(WHITE, (0.4 + 0.6 * w) * 0.95);
      ctx.beginPath();
      ctx.arc(at.x, apex, Math.max(1, 0.12 * s), 0, Math.PI * 2);
      ctx.fill();
    }
    if (at.depth > 0.05) {
      const label = `QUORL · ${node.locality.toUpperCase()}`;
      ctx.font = LABEL_FONT;
      ctx.textAlign = 'center';
      const place = labelPlace(at.x, apex - 8, ctx.measureText(label).width, scene.side);
      ctx.fillStyle = 'rgba(16,15,12,0.75)';
      ctx.fillText(label, place.x + 1, place.y + 1);
      ctx.fillStyle = rgba(accentRgb, 0.9);
      ctx.fillText(label, place.x, place.y);
    }
  }
}

// The decorative motion (twinkling stars, rings, packets, node pulses) is drawn in steps of this
// length: between two steps a frame differs from the last by less than the eye can tell, so none is
// painted. Camera motion is drawn at every frame it moves by a quarter of a pixel.
export const MOTION_STEP_MS = 40;

const objectIds = new WeakMap<object, number>();
let nextObjectId = 1;

function objectId(value: object): number {
  let id = objectIds.get(value);
  if (id === undefined) {
    id = nextObjectId++;
    objectIds.set(value, id);
  }
  return id;
}

/**
 * Everything a frame's picture depends on, rounded to what can be seen: two frames with the same
 * key look the same, so the second is not painted.
 */
export function paintKey(scene: Scene): string {
  const c = scene.side / 2;
  const pixelDegrees = 1 / (scene.radius * RAD);
  const onGrid = (value: number, step: number) => Math.round(value / step);
  const sun = project(scene.sun.lat, scene.sun.lon, scene.camera, c, c, scene.radius);
  return [
    scene.side, scene.radius, onGrid(scene.camera.lon, pixelDegrees / 4), onGrid(scene.camera.pitch, pixelDegrees / 4),
    Math.round(sun.x), Math.round(sun.y), onGrid(sun.depth, 0.01), nightKey(Math.ceil(scene.radius), scene.camera, scene.sun).key,
    objectId(scene.geography), objectId(scene.servers), objectId(scene.nodes), scene.highlightId, scene.hoveredId,
    scene.accent, scene.reduced ? 'still' : Math.floor(scene.time / MOTION_STEP_MS),
  ].join('|');
}

export function drawFrame(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache): void {
  const { side, radius: r, accent } = scene;
  const c = side / 2;
  ctx.clearRect(0, 0, side, side);
  for (const star of scene.stars) {
    const alpha = scene.reduced ? star.base : Math.min(1, star.base + Math.sin(scene.time * 0.0014 + star.phase) * 0.18);
    ctx.fillStyle = `rgba(229,239,250,${alpha.toFixed(3)})`;
    ctx.fillRect(star.x * side, star.y * side, star.size, star.size);
  }
  ctx.fillStyle = radial(ctx, c, c, 0.998 * r, c, c, 1.006 * r, [[0, `${accent}08`], [1, `${accent}00`]]);
  ctx.beginPath();
  ctx.arc(c, c, 1.006 * r, 0, Math.PI * 2);
  ctx.fill();
  drawSurface(ctx, scene, cache, c);
  drawServers(ctx, scene, cache, c);
  drawArc(ctx, scene, c);
  drawNodes(ctx, scene, cache, c);
}
