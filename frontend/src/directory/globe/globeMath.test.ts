import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import type { Topology } from 'topojson-specification';
import { geographyFrom } from './geography';
import {
  arcPoints, cosToSun, daylight, daylightOf, dragCamera, easeInOutCubic, easeTo, frameDelta, frameElapsed, globeSizes,
  idHash, ingestNodeFor, makeStars, mixColor, nightKey, nodeAt, parseAccent, project, serverAt, startCamera, stepCamera,
  subsolarPoint, sunDirection, surfaceDirection, unproject, wrapLon, type Camera,
} from './globeMath';

const still = (lon: number, pitch: number): Camera => ({ lon, pitch, vLon: 0, vPitch: 0 });
const EDGE = 2.6 / 3.6; // perspective scale at the rim (depth 0)

describe('projection', () => {
  it.each([
    ['the camera centre', 12, -90, still(-90, 12), { x: 100, y: 100, depth: 1 }],
    ['a point 90 degrees east', 0, 0, still(-90, 0), { x: 100 + 50 * EDGE, y: 100, depth: 0 }],
    ['the north pole, untilted', 90, 0, still(0, 0), { x: 100, y: 100 - 50 * EDGE, depth: 0 }],
    ['the far side', 0, 90, still(-90, 0), { x: 100, y: 100, depth: -1 }],
    ['the north pole with the globe tilted fully', 90, 0, still(0, 90), { x: 100, y: 100, depth: 1 }],
  ])('%s', (_, lat, lon, camera, want) => {
    const at = project(lat, lon, camera, 100, 100, 50);
    expect(at.x).toBeCloseTo(want.x, 6);
    expect(at.y).toBeCloseTo(want.y, 6);
    expect(at.depth).toBeCloseTo(want.depth, 6);
  });

  it('the inverse projection gives back visible points, and nothing off the globe', () => {
    const camera = still(200, 25);
    for (const [lat, lon] of [[25, -160], [40, -140], [-10, 170], [60, -120]] as const) {
      const at = project(lat, lon, camera, 300, 300, 120);
      const back = unproject(at.x, at.y, camera, 300, 300, 120);
      expect(back?.lat).toBeCloseTo(lat, 6);
      expect(wrapLon(back!.lon)).toBeCloseTo(wrapLon(lon), 6);
      expect(back?.depth).toBeCloseTo(at.depth, 6);
    }
    expect(unproject(300 + 125, 300, camera, 300, 300, 120)).toBeNull();
  });

  it.each([
    [520, 900, { extent: 520, side: 520 + 2 * 114 }],
    [520, 300, { extent: 300, side: 300 + 2 * 66 }],
  ])('a globe of height %i in a box %i wide', (height, width, want) => {
    expect(globeSizes(height, width)).toMatchObject(want);
  });
});

describe('hit tests', () => {
  const camera = still(0, 0);
  const servers = [
    { id: 'centre', lat: 0, lon: 0 },
    { id: 'near', lat: 0, lon: 3 },
    { id: 'no-lon', lat: 0 },
    { id: 'behind', lat: 0, lon: 180 },
    { id: 'rim', lat: 0, lon: 88 },
  ];
  it.each([
    ['the nearest server wins', 51, 50, 14, 'centre'],
    ['only a server strictly inside the distance', 50, 64, 14, null],
    ['a server without a longitude is never hit, even under the pointer', 50, 50, 0.5, 'centre'],
    ['a server near the rim (depth below 0.05) is skipped', 50 + 50 * EDGE, 50, 6, null],
  ])('%s', (_, x, y, distance, want) => {
    expect(serverAt(servers, camera, 50, 50, x, y, distance)?.id ?? null).toBe(want);
  });

  it('nodes float above the surface, and one behind the globe is hidden', () => {
    const nodes = [
      { code: 'front', lat: 0, lon: 0 },
      { code: 'back', lat: 0, lon: 180 },
      { code: 'east', lat: 0, lon: 80 },
    ];
    expect(nodeAt(nodes, camera, 50, 50, 50, 50, 5)?.code).toBe('front');
    expect(nodeAt(nodes.slice(1, 2), camera, 50, 50, 50, 50, 5)).toBeNull();
    const east = project(0, 80, camera, 50, 50, 50 * 1.35);
    expect(east.x).toBeGreaterThan(project(0, 80, camera, 50, 50, 50).x);
    expect(nodeAt(nodes, camera, 50, 50, east.x, east.y, 5)?.code).toBe('east');
  });
});

describe('camera', () => {
  it('eases the shorter way round, clamps the latitude and ends in [0, 360)', () => {
    const { easing } = easeTo(still(350, 0), 89, 10, 1000, false);
    expect(easing).toMatchObject({ toLon: 370, toPitch: 80, duration: 1300 });
    const half = stepCamera(still(350, 0), easing, { now: 1650, dt: 16, dragging: false, spin: true, reduced: false });
    expect(half.camera.lon).toBeCloseTo(360, 6);
    const end = stepCamera(half.camera, half.easing, { now: 2300, dt: 16, dragging: false, spin: true, reduced: false });
    expect(end).toEqual({ camera: { lon: 10, pitch: 80, vLon: 0, vPitch: 0 }, easing: null });
  });

  it.each([
    ['a duration above 0 is used', 500, 500],
    ['no duration or 0 is the default', 0, 1300],
  ])('%s', (_, given, want) => {
    expect(easeTo(still(0, 0), 0, 0, 0, false, given).easing?.duration).toBe(want);
  });

  it('under reduced motion the camera jumps there at once', () => {
    expect(easeTo({ lon: 10, pitch: 0, vLon: -0.02, vPitch: 1 }, -95, -30, 0, true)).toEqual({
      camera: { lon: 330, pitch: -80, vLon: 0, vPitch: 0 }, easing: null,
    });
  });

  it.each([
    [0, 0],
    [0.25, 0.0625],
    [0.5, 0.5],
    [0.75, 0.9375],
    [1, 1],
  ])('cubic ease-in-out at %f is %f', (p, want) => expect(easeInOutCubic(p)).toBeCloseTo(want, 9));

  it.each([
    ['spin on drifts towards -0.02', { spin: true, reduced: false, dragging: false }, -0.02 * 0.07],
    ['spin off comes to rest', { spin: false, reduced: false, dragging: false }, 0],
    ['reduced motion does not turn by itself', { spin: true, reduced: true, dragging: false }, 0],
  ])('%s', (_, flags, wantVLon) => {
    const { camera } = stepCamera(still(0, 0), null, { now: 0, dt: 16, ...flags });
    expect(camera.vLon).toBeCloseTo(wantVLon, 9);
  });

  it('a drag turns the globe and a paused drag keeps its speed undamped', () => {
    const dragged = dragCamera(still(359, 79), 10, 10);
    expect(dragged).toEqual({ lon: 2.5, pitch: 80, vLon: 3.5, vPitch: 3 });
    const held = stepCamera(dragged, null, { now: 0, dt: 32, dragging: true, spin: false, reduced: false });
    expect(held.camera).toEqual({ lon: 9.5, pitch: 80, vLon: 3.5, vPitch: 3 });
    const released = stepCamera(dragged, null, { now: 0, dt: 16, dragging: false, spin: false, reduced: false });
    expect(released.camera.vLon).toBeCloseTo(3.5 * 0.93, 9);
    expect(released.camera.vPitch).toBeCloseTo(3 * 0.86, 9);
  });

  // Frames every `frameMs` for `seconds`, as the globe's loop takes them.
  const run = (camera: Camera, frameMs: number, seconds: number, flags: { spin: boolean; reduced: boolean }) => {
    let last: number | null = null;
    for (let now = 1000; now <= 1000 + seconds * 1000; now += frameMs) {
      camera = stepCamera(camera, null, { now, dt: frameDelta(now, last), elapsed: frameElapsed(now, last), dragging: false, ...flags }).camera;
      last = now;
    }
    return camera;
  };

  it('momentum decays with time, not frames: a slow machine comes to rest as soon as a fast one', () => {
    const flung = dragCamera(still(0, 0), 20, 10);
    for (const frameMs of [1000 / 60, 250]) {
      const camera = run(flung, frameMs, 3, { spin: false, reduced: false });
      expect([camera.vLon, camera.vPitch], `frames of ${frameMs} ms`).toEqual([0, 0]);
    }
    const fast = run(flung, 1000 / 60, 0.5, { spin: false, reduced: false });
    const slow = run(flung, 250, 0.5, { spin: false, reduced: false });
    expect(slow.vLon / fast.vLon).toBeGreaterThan(0.9);
    expect(slow.vLon / fast.vLon).toBeLessThan(1.1);
  });

  it('under reduced motion the globe never turns by itself, at any frame rate', () => {
    for (const frameMs of [1000 / 60, 120]) {
      const camera = run(startCamera(true), frameMs, 5, { spin: true, reduced: true });
      expect(camera).toEqual({ lon: 270, pitch: 12, vLon: 0, vPitch: 0 });
    }
    expect(startCamera(false).vLon).toBe(-0.02);
  });

  it.each([
    [1000, null, 16],
    [1030, 1000, 30],
    [2000, 1000, 50],
  ])('frame at %i after %s lasts %i ms', (now, last, want) => expect(frameDelta(now, last)).toBe(want));
});

describe('sky and colours', () => {
  it('stars come from the fixed generator', () => {
    const stars = makeStars();
    expect(stars).toHaveLength(160);
    expect(stars[0]!.x).toBeCloseTo(0.047231, 5);
    expect(stars[0]!.y).toBeCloseTo(0.504951, 5);
    expect(stars[0]!.size).toBe(0.5);
    expect(stars[0]!.base).toBeCloseTo(0.665508, 5);
    expect(stars[0]!.phase).toBeCloseTo(3.722911, 5);
    expect(stars.filter((star) => star.size === 1.8)).toHaveLength(21);
    expect(stars.filter((star) => star.size === 1)).toHaveLength(50);
  });

  it.each([
    ['', 5381],
    ['a', 177670],
    ['eu-lobby', idHash('eu-lobby')],
  ])('id hash of %j', (text, want) => {
    expect(idHash(text)).toBe(want);
    expect(idHash(text)).toBeGreaterThanOrEqual(0);
  });

  it.each([
    ['equinox midnight', '2026-03-22T00:00:00Z', 0, 180],
    ['equinox noon', '2026-03-22T12:00:00Z', 0, 0],
    ['June solstice, 06:30', '2026-06-21T06:30:00Z', 23.44 * Math.sin(((360 / 365) * 91 * Math.PI) / 180), 180 - 97.5],
  ])('subsolar point at %s', (_, when, lat, lon) => {
    const sun = subsolarPoint(new Date(when));
    expect(sun.lat).toBeCloseTo(lat, 6);
    expect(sun.lon).toBeCloseTo(lon, 6);
  });

  it.each([
    ['under the sun', 0, 0, 1],
    ['opposite the sun', 0, 180, 0],
    ['on the terminator', 0, 90, 0.06 / 0.42],
  ])('daylight %s', (_, lat, lon, want) => expect(daylight(lat, lon, { lat: 0, lon: 0 })).toBeCloseTo(want, 9));

  it.each([
    ['#5bd98c', [91, 217, 140]],
    ['#abc', [170, 187, 204]],
    ['green', [70, 201, 122]],
    ['#5bd98', [70, 201, 122]],
  ])('accent %s', (text, want) => expect(parseAccent(text)).toEqual(want));

  it('mixes colours channel by channel, rounded', () => {
    expect(mixColor([91, 217, 140], [10, 16, 22], 0.7)).toEqual([34, 76, 57]);
  });

  it('the night side\'s dot product with the sun gives the daylight of the point under the pixel', () => {
    const sun = { lat: -17.3, lon: 131.25 };
    for (const camera of [still(200, 25), still(-90, 12), still(10, -70)]) {
      const towardSun = sunDirection(sun, camera.lon);
      for (const [x, y] of [[100, 100], [130, 60], [62, 121], [140, 140], [55, 95]] as const) {
        const point = unproject(x, y, camera, 100, 100, 50);
        const direction = surfaceDirection(x, y, camera, 100, 100, 50);
        expect(direction === null, `${x},${y}`).toBe(point === null);
        if (!point || !direction) continue;
        expect(daylightOf(cosToSun(direction, towardSun))).toBeCloseTo(daylight(point.lat, point.lon, sun), 9);
      }
    }
  });

  it('the night key rounds the camera to quarters and the sun to tenths', () => {
    expect(nightKey(257, { lon: 10.13, pitch: -3.3 }, { lat: 23.44, lon: -12.06 })).toEqual({
      key: '257|10.25|-3.25|23.4|-12.1', lon: 10.25, pitch: -3.25,
    });
  });
});

describe('ingest arc', () => {
  const nodes = [
    { code: 'fra', lat: 50, lon: 8 },
    { code: 'iad', lat: 39, lon: -77 },
  ];
  it.each([
    ['the named node', { lat: 51, lon: 0, lastIngestNode: 'iad' }, 'iad'],
    ['the nearest node when none is named', { lat: 40, lon: -70 }, 'iad'],
    ['the nearest node when the named one is unknown', { lat: 51, lon: 0, lastIngestNode: 'nrt' }, 'fra'],
  ])('goes to %s', (_, server, want) => expect(ingestNodeFor(server, nodes)?.code).toBe(want));

  it('has no node without nodes', () => expect(ingestNodeFor({ lat: 0, lon: 0 }, [])).toBeNull());

  it('runs along the great circle and rises towards the node', () => {
    const points = arcPoints({ lat: 0, lon: 0 }, { lat: 0, lon: 90 });
    expect(points).toHaveLength(49);
    expect(points[24]).toMatchObject({ lat: expect.closeTo(0, 9), lon: expect.closeTo(45, 9), altitude: 1.175 });
    expect(points[48]!.lon).toBeCloseTo(90, 9);
    expect(points[48]!.altitude).toBeCloseTo(1.35, 9);
    const same = arcPoints({ lat: 10, lon: 20 }, { lat: 10, lon: 20 });
    expect(same.every((point) => Math.abs(point.lat - 10) < 1e-9 && Math.abs(point.lon - 20) < 1e-9)).toBe(true);
  });
});

describe('geography', () => {
  it('cuts the 1:110m countries into coastlines and shared borders', () => {
    const require = createRequire(import.meta.url);
    const topology = JSON.parse(readFileSync(require.resolve('world-atlas/countries-110m.json'), 'utf8')) as Topology;
    const { coastlines, borders } = geographyFrom(topology);
    expect(coastlines.length).toBeGreaterThan(50);
    expect(borders.length).toBeGreaterThan(100);
    for (const [lon, lat] of [...coastlines, ...borders].flat()) {
      expect(Math.abs(lon)).toBeLessThanOrEqual(180);
      expect(Math.abs(lat)).toBeLessThanOrEqual(90);
    }
    expect(geographyFrom({ type: 'Topology', objects: {}, arcs: [] })).toEqual({ coastlines: [], borders: [] });
  });
});
