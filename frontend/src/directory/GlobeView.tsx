// The globe of servers: a canvas stepped every display frame while it is on screen and painted
// only when its picture changes, turned by dragging, with hover tooltips, click selection and a
// camera that other views can ease.
import { useEffect, useImperativeHandle, useLayoutEffect, useRef, useState, type PointerEvent, type Ref } from 'react';
import type { DirectoryNode, DirectoryServer } from './directory';
import { MonoLabel, StatusDot } from '../ui';
import { EMPTY_GEOGRAPHY, loadGeography, type Geography } from './globe/geography';
import { drawFrame, MOTION_STEP_MS, newDrawCache, nightBuilds, paintKey, surfaceBuilds, type Scene } from './globe/globeDraw';
import {
  ACCENT, dragCamera, easeTo, frameDelta, frameElapsed, globeSizes, makeStars, nodeAt, parseAccent, serverAt,
  startCamera, stepCamera, subsolarPoint, turnsAtMostBySpin, type Camera, type Easing,
} from './globe/globeMath';
import './globe.css';

export type GlobeHandle = { cameraEaseTo: (lat: number, lon: number, duration?: number) => void };

export type GlobeViewProps = {
  tarnels?: readonly DirectoryServer[];
  nodes?: readonly DirectoryNode[];
  highlightId?: string | null;
  height: number;
  spin?: boolean;
  onSelectTarnel?: (id: string) => void;
  onSelectNode?: (code: string) => void;
  ref?: Ref<GlobeHandle>;
};

const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';
const SUN_REFRESH_MS = 60_000;
const NO_SERVERS: readonly DirectoryServer[] = [];
const NO_NODES: readonly DirectoryNode[] = [];

type Hover = { server: DirectoryServer | null; node: DirectoryNode | null };
type Motion = {
  camera: Camera;
  easing: Easing | null;
  dragging: boolean;
  last: { x: number; y: number };
  down: { x: number; y: number };
  lastFrame: number | null;
  onScreen: boolean;
  reduced: boolean;
  hover: Hover;
};

function prefersReducedMotion(): boolean {
  return typeof matchMedia === 'function' && matchMedia(REDUCED_MOTION).matches;
}

function setData(element: HTMLElement, values: Record<string, string>): void {
  for (const [name, value] of Object.entries(values)) if (element.dataset[name] !== value) element.dataset[name] = value;
}

function cameraResting(state: Motion): boolean {
  return !state.dragging && !state.easing && state.camera.vLon === 0 && state.camera.vPitch === 0;
}

/**
 * Nobody moves the globe and nothing on it follows the pointer: only the spin and the decorative
 * motion go on (not the packets of a selected server's arc, which run along it at frame pace).
 */
function newMotion(): Motion {
  const reduced = prefersReducedMotion();
  return {
    camera: startCamera(reduced), easing: null, dragging: false, last: { x: 0, y: 0 }, down: { x: 0, y: 0 },
    lastFrame: null, onScreen: true, reduced, hover: { server: null, node: null },
  };
}

function placeText(server: DirectoryServer): string {
  const place = server.communityLocation;
  const parts = [place.locality, place.subdivisionCode, place.countryCode].filter((part): part is string => !!part);
  return parts.length > 0 ? parts.join(', ') : place.region.toUpperCase();
}

export function GlobeView({
  tarnels = NO_SERVERS, nodes = NO_NODES, highlightId = null, height, spin = true, onSelectTarnel, onSelectNode, ref,
}: GlobeViewProps) {
  const boxRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [boxWidth, setBoxWidth] = useState(0);
  const [hover, setHover] = useState<Hover>({ server: null, node: null });
  const [pressed, setPressed] = useState(false);
  const props = useRef({ tarnels, nodes, highlightId, spin, onSelectTarnel, onSelectNode });
  // Starts the animation again after it stopped at rest (set up with the canvas).
  const wake = useRef<() => void>(() => {});
  // The frames read the latest properties without restarting the animation.
  useLayoutEffect(() => {
    props.current = { tarnels, nodes, highlightId, spin, onSelectTarnel, onSelectNode };
    wake.current();
  });
  const [initialMotion] = useState(newMotion);
  const motion = useRef<Motion>(initialMotion);
  const stars = useRef(makeStars());
  const geography = useRef<Geography>(EMPTY_GEOGRAPHY);
  const sizes = globeSizes(height, boxWidth);

  useImperativeHandle(ref, () => ({
    cameraEaseTo(lat, lon, duration) {
      const state = motion.current;
      const next = easeTo(state.camera, lat, lon, performance.now(), state.reduced, duration);
      state.camera = next.camera;
      state.easing = next.easing;
      wake.current();
    },
  }), []);

  useEffect(() => {
    let alive = true;
    void loadGeography().then((map) => {
      if (!alive) return;
      geography.current = map;
      wake.current();
    });
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (typeof matchMedia !== 'function') return;
    const query = matchMedia(REDUCED_MOTION);
    const follow = () => {
      const state = motion.current;
      state.reduced = query.matches;
      // from now on the globe does not turn by itself: what is left of its spin stops here
      if (state.reduced && !state.dragging) state.camera = { ...state.camera, vLon: 0, vPitch: 0 };
      wake.current();
    };
    query.addEventListener('change', follow);
    return () => query.removeEventListener('change', follow);
  }, []);

  useLayoutEffect(() => {
    const box = boxRef.current;
    if (!box) return;
    setBoxWidth(box.clientWidth);
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => setBoxWidth(box.clientWidth));
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  const { extent, side, radius } = sizes;
  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas || extent <= 0) return;
    const ratio = window.devicePixelRatio || 1;
    canvas.width = Math.round(side * ratio);
    canvas.height = Math.round(side * ratio);
    const ctx = canvas.getContext('2d');
    if (!ctx) return;
    ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
    const cache = newDrawCache();
    const accentRgb = parseAccent(ACCENT);
    let sun = subsolarPoint(new Date());
    let sunAt = Date.now();
    let request = 0;
    let running = false;
    const state = motion.current;

    let painted = '';
    let paints = 0;
    // The camera the paint key sees: while the globe only turns by itself (less than a pixel a
    // step), its turn is painted with the decorative motion's steps, not between them.
    let keyCamera = state.camera;
    let keyStep = -1;
    const frame = (time: number) => {
      const elapsed = frameElapsed(time, state.lastFrame);
      const dt = frameDelta(time, state.lastFrame);
      state.lastFrame = time;
      if (!state.onScreen) {
        running = false;
        return;
      }
      const next = stepCamera(state.camera, state.easing, {
        now: time, dt, elapsed, dragging: state.dragging, spin: props.current.spin, reduced: state.reduced,
      });
      state.camera = next.camera;
      state.easing = next.easing;
      if (Date.now() - sunAt >= SUN_REFRESH_MS) {
        sun = subsolarPoint(new Date());
        sunAt = Date.now();
      }
      const byItself = !state.dragging && !state.easing && turnsAtMostBySpin(state.camera);
      const scene: Scene = {
        side, radius, camera: state.camera, cameraByHand: !byItself, time,
        reduced: state.reduced, stars: stars.current,
        geography: geography.current, sun, servers: props.current.tarnels, nodes: props.current.nodes,
        highlightId: props.current.highlightId, hoveredId: state.hover.server?.id ?? null, accent: ACCENT, accentRgb,
      };
      const step = Math.floor(time / MOTION_STEP_MS);
      if (!byItself || step !== keyStep) {
        keyCamera = state.camera;
        keyStep = step;
      }
      const key = paintKey({ ...scene, camera: keyCamera });
      if (key !== painted) {
        drawFrame(ctx, scene, cache);
        painted = key;
        paints += 1;
      }
      // The browser tests read the camera (to find a server on screen), whether it rests, and how
      // often the globe, its night side and its surface layer were painted (kit builds only).
      if (__KIT_PAGE__) {
        const { lon, pitch } = state.camera;
        setData(canvas, {
          camera: `${lon} ${pitch}`, resting: String(cameraResting(state)), paints: String(paints),
          nightBuilds: String(nightBuilds(cache)), surfaceBuilds: String(surfaceBuilds(cache)),
        });
      }
      // A still globe with nothing animated draws no more frames until something wakes it.
      if (state.reduced && cameraResting(state)) {
        running = false;
        return;
      }
      request = requestAnimationFrame(frame);
    };
    const start = () => {
      if (running) return;
      running = true;
      state.lastFrame = null;
      request = requestAnimationFrame(frame);
    };
    state.onScreen = true;
    start();
    wake.current = () => {
      if (state.onScreen) start();
    };
    // the sun moves on while the globe rests
    const sunTimer = setInterval(wake.current, SUN_REFRESH_MS);
    let observer: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== 'undefined') {
      observer = new IntersectionObserver((entries) => {
        const visible = entries.some((entry) => entry.isIntersecting);
        state.onScreen = visible;
        if (visible) start();
      }, { threshold: 0 });
      observer.observe(canvas);
    }
    return () => {
      cancelAnimationFrame(request);
      clearInterval(sunTimer);
      wake.current = () => {};
      observer?.disconnect();
    };
  }, [extent, side, radius]);

  // Pointer positions relative to the globe's square, which is centred in the box.
  const local = (event: PointerEvent<HTMLDivElement>) => {
    const rect = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - rect.left - (rect.width - extent) / 2, y: event.clientY - rect.top };
  };
  const hitRadius = sizes.hitRadius;
  const center = extent / 2;
  const nodeNear = (x: number, y: number, distance: number) =>
    nodeAt(props.current.nodes, motion.current.camera, center, hitRadius, x, y, distance);
  const serverNear = (x: number, y: number, distance: number) =>
    serverAt(props.current.tarnels, motion.current.camera, center, hitRadius, x, y, distance);
  const showHover = (next: Hover) => {
    const state = motion.current;
    if (state.hover.server === next.server && state.hover.node === next.node) return;
    state.hover = next;
    wake.current();
    setHover(next);
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    const state = motion.current;
    const at = local(event);
    state.dragging = true;
    state.easing = null;
    state.last = at;
    state.down = at;
    state.camera = { ...state.camera, vLon: 0, vPitch: 0 };
    setPressed(true);
    wake.current();
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    const state = motion.current;
    const at = local(event);
    if (!state.dragging) {
      const node = nodeNear(at.x, at.y, 22);
      showHover({ node, server: node ? null : serverNear(at.x, at.y, 12) });
      return;
    }
    state.camera = dragCamera(state.camera, at.x - state.last.x, at.y - state.last.y);
    state.last = at;
  };
  const onPointerUp = (event: PointerEvent<HTMLDivElement>) => {
    const state = motion.current;
    if (!state.dragging) return;
    state.dragging = false;
    setPressed(false);
    if (event.currentTarget.hasPointerCapture?.(event.pointerId)) event.currentTarget.releasePointerCapture(event.pointerId);
    const { onSelectNode: selectNode, onSelectTarnel: selectServer } = props.current;
    const at = local(event);
    if ((!selectNode && !selectServer) || Math.hypot(at.x - state.down.x, at.y - state.down.y) > 5) return;
    const node = selectNode ? nodeNear(at.x, at.y, 24) : null;
    if (node && selectNode) {
      selectNode(node.code);
      return;
    }
    const server = selectServer ? serverNear(at.x, at.y, 14) : null;
    if (server && selectServer) selectServer(server.id);
  };

  const pointing = (hover.server && onSelectTarnel) || (hover.node && onSelectNode);
  const cursor = pointing ? 'pointer' : pressed ? 'grabbing' : 'grab';
  return (
    <div
      ref={boxRef}
      className="globe-box"
      data-testid="globe"
      style={{ height: extent, cursor }}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerCancel={onPointerUp}
      onPointerLeave={() => showHover({ server: null, node: null })}
    >
      <canvas ref={canvasRef} className="globe-canvas" style={{ width: side, height: side }} aria-hidden="true" />
      {(hover.server || hover.node) && (
        <div className="globe-tip" data-testid="globe-tooltip">
          {hover.server ? (
            <>
              <StatusDot tone="online" pulse size="xs" />
              <span className="globe-tip-name">{hover.server.name}</span>
              <MonoLabel>
                {hover.server.online}/{hover.server.cap} · {placeText(hover.server)}
              </MonoLabel>
            </>
          ) : (
            hover.node && (
              <>
                <span className="globe-tip-kind">Quorl Node</span>
                <span className="globe-tip-name">{hover.node.locality}</span>
                <MonoLabel>{hover.node.code}</MonoLabel>
              </>
            )
          )}
        </div>
      )}
    </div>
  );
}
