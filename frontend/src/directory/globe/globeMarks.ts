// The globe's markers: servers with their rings, the selected server's arc to its node, and the nodes.
import {
  arcPoints, hexAlpha, ingestNodeFor, mixColor, nodeHidden, NODE_ALTITUDE, project, rgba, type Rgb,
} from './globeMath';
import { hashOf, type DrawCache, type Scene } from './globeScene';
import { glowSprite, radial } from './globeSprites';

const INK: Rgb = [10, 16, 22];
const WHITE: Rgb = [255, 255, 255];
const LABEL_FONT = '10px ui-monospace, SFMono-Regular, Menlo, monospace';

function square(ctx: CanvasRenderingContext2D, x: number, y: number, side: number): void {
  ctx.fillRect(x - side / 2, y - side / 2, side, side);
}

export function drawServers(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
  const { accent, accentRgb, reduced } = scene;
  const marks = scene.servers
    .flatMap((server) => {
      if (server.lat === undefined || server.lon === undefined) return [];
      const at = project(server.lat, server.lon, scene.camera, c, c, scene.radius);
      return at.depth < 0.08 ? [] : [{ server, at }];
    })
    .sort((a, b) => a.at.depth - b.at.depth);
  const sprite = glowSprite(cache.sprites, accent);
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

export function drawArc(ctx: CanvasRenderingContext2D, scene: Scene, c: number): void {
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

export function drawNodes(ctx: CanvasRenderingContext2D, scene: Scene, cache: DrawCache, c: number): void {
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
