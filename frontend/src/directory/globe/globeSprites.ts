// The globe's pieces that the camera does not change (its glow, its shaded ball, the rim of its
// atmosphere, the sun's light, a marker's glow), each painted once into a canvas of its own and
// then copied into the frames: a copy costs far less than a gradient painted afresh.

/** A sprite's canvas and the box it covers, in CSS pixels of the globe's canvas. */
export type Sprite = { canvas: HTMLCanvasElement; x: number; y: number; size: number };

export type SpriteCache = Map<string, Sprite | null>;

export function newSpriteCache(): SpriteCache {
  return new Map();
}

export function radial(
  ctx: CanvasRenderingContext2D, x0: number, y0: number, r0: number, x1: number, y1: number, r1: number,
  stops: Array<[number, string]>,
): CanvasGradient {
  const gradient = ctx.createRadialGradient(x0, y0, r0, x1, y1, r1);
  for (const [at, color] of stops) gradient.addColorStop(at, color);
  return gradient;
}

/**
 * The sprite for `key`, painted once by `paint` into a square of `size` CSS pixels whose top
 * left corner sits at (x, y), at the canvas's pixel ratio; `paint` draws in the globe's own
 * coordinates.
 */
function sprite(
  cache: SpriteCache, key: string, ratio: number, x: number, y: number, size: number,
  paint: (ctx: CanvasRenderingContext2D) => void,
): Sprite | null {
  const full = `${key}|${ratio}|${x}|${y}|${size}`;
  if (cache.has(full)) return cache.get(full) ?? null;
  const made = repaintSprite(null, ratio, x, y, size, paint);
  cache.set(full, made);
  return made;
}

/**
 * Paints `paint` into `kept` again (cleared first) when it has that box and pixel ratio, else
 * into a new sprite.
 */
export function repaintSprite(
  kept: Sprite | null, ratio: number, x: number, y: number, size: number, paint: (ctx: CanvasRenderingContext2D) => void,
): Sprite | null {
  const pixels = Math.ceil(size * ratio);
  const reuse = kept && kept.x === x && kept.y === y && kept.size === size && kept.canvas.width === pixels;
  const canvas = reuse ? kept.canvas : document.createElement('canvas');
  if (!reuse) {
    canvas.width = pixels;
    canvas.height = pixels;
  }
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, pixels, pixels);
  ctx.setTransform(ratio, 0, 0, ratio, -x * ratio, -y * ratio);
  paint(ctx);
  return { canvas, x, y, size };
}

/** Draws a sprite where it belongs. */
export function drawSprite(ctx: CanvasRenderingContext2D, made: Sprite | null): void {
  if (made) ctx.drawImage(made.canvas, made.x, made.y, made.size, made.size);
}

function around(c: number, reach: number): { x: number; size: number } {
  const x = Math.floor(c - reach) - 1;
  return { x, size: Math.ceil(c + reach) + 1 - x };
}

/** The box the ball and its faint glow cover. */
export function ballBox(c: number, r: number): { x: number; size: number } {
  return around(c, 1.006 * r);
}

/** The faint glow just outside the globe and, over it, the shaded ball. */
export function ballSprite(cache: SpriteCache, ratio: number, c: number, r: number, accent: string): Sprite | null {
  const box = ballBox(c, r);
  return sprite(cache, `ball|${c}|${r}|${accent}`, ratio, box.x, box.x, box.size, (ctx) => {
    ctx.fillStyle = radial(ctx, c, c, 0.998 * r, c, c, 1.006 * r, [[0, `${accent}08`], [1, `${accent}00`]]);
    ctx.beginPath();
    ctx.arc(c, c, 1.006 * r, 0, Math.PI * 2);
    ctx.fill();
    ctx.fillStyle = radial(ctx, c - 0.35 * r, c - 0.4 * r, 0.05 * r, c, c, r, [
      [0, '#24415a'], [0.48, '#132a3c'], [0.78, '#0b1826'], [1, '#060b13'],
    ]);
    ctx.beginPath();
    ctx.arc(c, c, r, 0, Math.PI * 2);
    ctx.fill();
  });
}

/** The rim of the atmosphere, drawn last inside the globe's outline. */
export function rimSprite(cache: SpriteCache, ratio: number, c: number, r: number): Sprite | null {
  const box = around(c, r);
  return sprite(cache, `rim|${c}|${r}`, ratio, box.x, box.x, box.size, (ctx) => {
    ctx.beginPath();
    ctx.arc(c, c, r, 0, Math.PI * 2);
    ctx.clip();
    ctx.fillStyle = radial(ctx, c, c, 0.88 * r, c, c, 1.006 * r, [
      [0, 'rgba(70,132,166,0)'], [0.86, 'rgba(65,130,170,0.075)'], [1, 'rgba(65,130,170,0)'],
    ]);
    ctx.fillRect(c - r, c - r, 2 * r, 2 * r);
  });
}

/** The sun's light at full strength, centred on (0, 0): drawn moved to the sun and faded by its depth. */
export function sunSprite(cache: SpriteCache, ratio: number, r: number): Sprite | null {
  // the light ends at 0.7 of its reach
  const box = around(0, 0.72 * r * 0.7);
  return sprite(cache, `sun|${r}`, ratio, box.x, box.x, box.size, (ctx) => {
    ctx.fillStyle = radial(ctx, 0, 0, 0, 0, 0, 0.72 * r, [[0, 'rgba(205,228,240,0.160)'], [0.7, 'rgba(205,228,240,0)']]);
    ctx.fillRect(box.x, box.x, box.size, box.size);
  });
}

/** A marker's glow, 64 pixels wide, drawn scaled to each marker. */
export function glowSprite(cache: SpriteCache, accent: string): HTMLCanvasElement | null {
  return sprite(cache, `glow|${accent}`, 1, 0, 0, 64, (ctx) => {
    const gradient = ctx.createRadialGradient(32, 32, 0, 32, 32, 32);
    gradient.addColorStop(0, `${accent}cc`);
    gradient.addColorStop(0.45, `${accent}55`);
    gradient.addColorStop(1, `${accent}00`);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, 64, 64);
  })?.canvas ?? null;
}
