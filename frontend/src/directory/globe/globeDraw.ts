// One frame of the globe on a 2-D canvas, in CSS pixels; every number here is part of the look.
import type { Polyline } from './geography';
import { nightKey, project, RAD, type Camera } from './globeMath';
import { drawArc, drawNodes, drawServers } from './globeMarks';
import { nightImage } from './globeNight';
import type { DrawCache, Scene } from './globeScene';
import { ballBox, ballSprite, drawSprite, repaintSprite, rimSprite, sunSprite } from './globeSprites';

export { labelPlace } from './globeMarks';
export { newDrawCache, nightBuilds, surfaceBuilds, type DrawCache, type Scene } from './globeScene';

/** A line's points as unit vectors (cos lat cos lon, cos lat sin lon, -sin lat), three numbers a point. */
const vectorsOf = new WeakMap<Polyline, Float64Array>();

function vectors(line: Polyline): Float64Array {
  let kept = vectorsOf.get(line);
  if (!kept) {
    kept = new Float64Array(line.length * 3);
    line.forEach(([lon, lat], i) => {
      kept![3 * i] = Math.cos(lat * RAD) * Math.cos(lon * RAD);
      kept![3 * i + 1] = Math.cos(lat * RAD) * Math.sin(lon * RAD);
      kept![3 * i + 2] = -Math.sin(lat * RAD);
    });
    vectorsOf.set(line, kept);
  }
  return kept;
}

/**
 * Projects every point of `line` as `project` does, from its unit vector (no trigonometry a
 * point), and hands each to `visit` with its depth.
 */
function projectLine(
  line: Polyline, camera: Pick<Camera, 'lon' | 'pitch'>, c: number, radius: number,
  visit: (x: number, y: number, depth: number) => void,
): void {
  const points = vectors(line);
  const cosLon = Math.cos(camera.lon * RAD);
  const sinLon = Math.sin(camera.lon * RAD);
  const cosPitch = Math.cos(camera.pitch * RAD);
  const sinPitch = Math.sin(camera.pitch * RAD);
  for (let i = 0; i < points.length; i += 3) {
    const cc = points[i]!;
    const cs = points[i + 1]!;
    const py = points[i + 2]!;
    const px = cs * cosLon - cc * sinLon;
    const pz = cc * cosLon + cs * sinLon;
    const yRot = py * cosPitch + pz * sinPitch;
    const z = -py * sinPitch + pz * cosPitch;
    const s = (2.6 / (2.6 + (1 - z))) * radius;
    visit(c + px * s, c + yRot * s, z);
  }
}

function strokeLines(
  ctx: CanvasRenderingContext2D, lines: readonly Polyline[], scene: Scene, c: number, minDepth: number,
): void {
  const jump = 0.34 * scene.radius;
  let pen = false;
  let lastX = 0;
  let lastY = 0;
  const visit = (x: number, y: number, depth: number) => {
    if (depth < minDepth) {
      pen = false;
      return;
    }
    if (pen && Math.hypot(x - lastX, y - lastY) <= jump) ctx.lineTo(x, y);
    else ctx.moveTo(x, y);
    pen = true;
    lastX = x;
    lastY = y;
  };
  ctx.beginPath();
  for (const line of lines) {
    pen = false;
    projectLine(line, scene.camera, c, scene.radius, visit);
  }
  ctx.stroke();
}

/** The parallels every 30 degrees and the meridians every 30 degrees, as [lon, lat] points. */
const GRATICULE: Polyline[] = [
  ...[-60, -30, 0, 30, 60].map((lat) => Array.from({ length: 91 }, (_, i) => [-180 + 4 * i, lat] as const)),
  ...Array.from({ length: 11 }, (_, m) => -150 + 30 * m).map((lon) =>
    Array.from({ length: 43 }, (_, i) => [lon, -85 + 4 * i] as const)),
];

function drawGraticule(ctx: CanvasRenderingContext2D, scene: Scene, c: number): void {
  ctx.strokeStyle = 'rgba(120,160,200,0.065)';
  ctx.lineWidth = 0.8;
  let pen = false;
  const visit = (x: number, y: number, depth: number) => {
    if (depth < 0) pen = false;
    else if (pen) ctx.lineTo(x, y);
    else {
      ctx.moveTo(x, y);
      pen = true;
    }
  };
  for (const line of GRATICULE) {
    ctx.beginPath();
    pen = false;
    projectLine(line, scene.camera, c, scene.radius, visit);
    ctx.stroke();
  }
}

function pixelRatio(ctx: CanvasRenderingContext2D): number {
  return typeof ctx.getTransform === 'function' ? ctx.getTransform().a : 1;
}

function drawSurface(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const r = scene.radius;
  const ratio = pixelRatio(ctx);
  ctx.save();
  ctx.beginPath();
  ctx.arc(c, c, r, 0, Math.PI * 2);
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

  const sun = project(scene.sun.lat, scene.sun.lon, scene.camera, c, c, scene.radius);
  if (sun.depth > 0) {
    const light = sunSprite(cache.sprites, ratio, r);
    if (light) {
      ctx.globalAlpha = Number(sun.depth.toFixed(3));
      ctx.drawImage(light.canvas, sun.x + light.x, sun.y + light.y, light.size, light.size);
      ctx.globalAlpha = 1;
    }
  }
  cache.night = nightImage(cache.night, r, c, scene.camera, scene.sun);
  if (cache.night) {
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(cache.night.canvas, c - r, c - r, 2 * r, 2 * r);
  }
  drawSprite(ctx, rimSprite(cache.sprites, ratio, c, r));
  ctx.restore();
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

/** Everything the ball and its surface depend on, rounded to what can be seen. */
function surfaceKey(scene: Scene): string {
  const c = scene.side / 2;
  const pixelDegrees = 1 / (scene.radius * RAD);
  const onGrid = (value: number, step: number) => Math.round(value / step);
  const sun = project(scene.sun.lat, scene.sun.lon, scene.camera, c, c, scene.radius);
  return [
    scene.side, scene.radius, onGrid(scene.camera.lon, pixelDegrees / 4), onGrid(scene.camera.pitch, pixelDegrees / 4),
    Math.round(sun.x), Math.round(sun.y), onGrid(sun.depth, 0.01), nightKey(Math.ceil(scene.radius), scene.camera, scene.sun).key,
    objectId(scene.geography), scene.accent,
  ].join('|');
}

/**
 * Everything a frame's picture depends on, rounded to what can be seen: two frames with the same
 * key look the same, so the second is not painted.
 */
export function paintKey(scene: Scene): string {
  return [
    surfaceKey(scene), objectId(scene.servers), objectId(scene.nodes), scene.highlightId, scene.hoveredId,
    scene.reduced ? 'still' : Math.floor(scene.time / MOTION_STEP_MS),
  ].join('|');
}

function drawBall(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  drawSprite(ctx, ballSprite(cache.sprites, pixelRatio(ctx), c, scene.radius, scene.accent));
  drawSurface(ctx, scene, cache, c);
}

/**
 * The ball and its surface. While someone moves the camera they change at every frame and are
 * painted into it; otherwise they are painted into a layer of their own when the camera or the
 * sun has moved by a quarter of a pixel, and the frames that only move the stars and markers
 * copy that layer.
 */
function drawGlobe(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const layer = cache.surface;
  if (scene.cameraByHand) {
    layer.key = '';
    drawBall(ctx, scene, cache, c);
    return;
  }
  const key = surfaceKey(scene);
  if (layer.key !== key || !layer.sprite) {
    const box = ballBox(c, scene.radius);
    layer.sprite = repaintSprite(layer.sprite, pixelRatio(ctx), box.x, box.x, box.size, (into) => drawBall(into, scene, cache, c));
    layer.key = layer.sprite ? key : '';
    layer.builds += 1;
  }
  if (layer.sprite) drawSprite(ctx, layer.sprite);
  else drawBall(ctx, scene, cache, c);
}

export function drawFrame(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache): void {
  const { side } = scene;
  const c = side / 2;
  ctx.clearRect(0, 0, side, side);
  for (const star of scene.stars) {
    const alpha = scene.reduced ? star.base : Math.min(1, star.base + Math.sin(scene.time * 0.0014 + star.phase) * 0.18);
    ctx.fillStyle = `rgba(229,239,250,${alpha.toFixed(3)})`;
    ctx.fillRect(star.x * side, star.y * side, star.size, star.size);
  }
  drawGlobe(ctx, scene, cache, c);
  drawServers(ctx, scene, cache, c);
  drawArc(ctx, scene, c);
  drawNodes(ctx, scene, cache, c);
}
