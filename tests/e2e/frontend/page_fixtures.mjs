// What the chromium suites give their pages: the directory the browse view's kit route shows (given
// to the page before it loads as window.__kitDirectory), what its servers' play endpoint answers on
// the page's own origin, the home service's skin pictures, and the wait for the globe to rest.
export const PLAY_TARGET = { loadoutId: 'harbor-pack', name: 'Harbor', summary: null, loader: 'fabric', mcVersion: '1.21.1', launchable: true, shared: true };

export function directory(base) {
  const place = (region, locality, countryCode) => ({ region, locality, countryCode });
  const server = (id, name, lat, lon, extra = {}) => ({
    id, name, vibe: `${name} vibe`, online: 12, cap: 40, color: '#e8a33c', joinPolicy: 'open',
    serverLocation: place('eu', 'Hamburg', 'DE'), communityLocation: place('eu', 'Hamburg', 'DE'), lat, lon, ...extra,
  });
  return {
    // Harbor sits under the camera's starting point, so it is at the globe's centre when the page opens.
    tarnels: [
      server('harbor', 'Harbor', 12, -90, { publicUrl: base, online: 30, lastIngestNode: 'iad' }),
      server('fjord', 'Fjord', 60, 10, { serverLocation: place('eu', 'Bergen', 'NO'), online: 7 }),
      server('mesa', 'Mesa', 35, -110, { serverLocation: place('na', 'Phoenix', 'US'), isOnline: false, online: 0 }),
      server('reef', 'Reef', -20, -60, { serverLocation: place('sa', 'Santos', 'BR'), online: 18 }),
      server('nowhere', 'Nowhere', undefined, undefined, { serverLocation: place('other'), online: 2 }),
    ],
    nodes: [{ code: 'iad', locality: 'Ashburn', lat: 39, lon: -77 }, { code: 'fra', locality: 'Frankfurt', lat: 50, lon: 8 }],
  };
}

/** static_server.mjs's `handle`: the play endpoint the directory's servers name (their publicUrl is the page's origin). */
export function answerPlay(pathname, res) {
  if (pathname !== '/api/play') return false;
  res.writeHead(200, { 'Content-Type': 'application/json' });
  res.end(JSON.stringify(PLAY_TARGET));
  return true;
}

/** A 64 × 64 skin picture (PNG) for the home service's /api/skin/ route, drawn by the browser of `page`. */
export async function skinPicture(page) {
  return Buffer.from(await page.evaluate(() => {
    const canvas = Object.assign(document.createElement('canvas'), { width: 64, height: 64 });
    const paint = canvas.getContext('2d');
    paint.fillStyle = '#7a4a2a';
    paint.fillRect(0, 0, 64, 64);
    paint.fillStyle = '#e0b080';
    paint.fillRect(8, 8, 8, 8);
    return canvas.toDataURL('image/png').split(',')[1];
  }), 'base64');
}

/**
 * Answers the home service's skin pictures (/api/skin/…) for `page` with `png` (a picture, or a
 * function that gives the picture of the moment) and tells `heard` each address asked for.
 * Through the DevTools protocol rather than Playwright's routes: those turn the browser's cache
 * off, and every page load would then fetch and compile its scripts and decode its fonts again.
 */
export async function answerSkins(page, png, heard = () => {}) {
  const devtools = await page.context().newCDPSession(page);
  devtools.on('Fetch.requestPaused', ({ requestId, request }) => {
    heard(request.url);
    const picture = typeof png === 'function' ? png() : png;
    devtools.send('Fetch.fulfillRequest', {
      requestId,
      responseCode: 200,
      responseHeaders: [{ name: 'Content-Type', value: 'image/png' }, { name: 'Access-Control-Allow-Origin', value: '*' }],
      body: picture ? picture.toString('base64') : '',
    }).catch(() => {}); // the page went on before the answer
  });
  await devtools.send('Fetch.enable', { patterns: [{ urlPattern: '*/api/skin/*', requestStage: 'Request' }] });
}

/** Waits until the globe has drawn frames and its camera has stopped: the same over ten frames in a row. */
export function globeAtRest(page) {
  return page.waitForFunction(() => new Promise((resolve) => {
    const canvas = document.querySelector('canvas');
    const first = canvas?.dataset.camera;
    let frames = 0;
    const next = () => (++frames < 10 ? requestAnimationFrame(next) : resolve(!!first && canvas.dataset.camera === first));
    requestAnimationFrame(next);
  }), undefined, { polling: 50 });
}
