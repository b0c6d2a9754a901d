// The one web server of the chromium suites: the built page (frontend/dist) at "/" and the built
// development pages (dev-pages.sh) under "/dev/", on loopback, each page with the content policy
// the launcher's asset scheme sends: the directives of the back end's table (csp_directives in
// src/config/application_context.cpp) and the hash of the page's own module script.
//
//   const server = await serveBuilt({ dist, devPages, handle: (pathname, res) => false });
//   server.base   // "http://localhost:PORT"
//   await server.close();
import { createHash } from 'node:crypto';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.woff2': 'font/woff2', '.woff': 'font/woff', '.ico': 'image/vnd.microsoft.icon',
};

/** A built asset: /assets/ (or /dev/assets/), and a name ending in the build's content hash. */
const HASHED_ASSET = /^(\/dev)?\/assets\/[^/]+-[\w-]{8}\.\w+$/;

/** The back end's content policy, from its table of directives (string constants resolved from its headers). */
export function launcherPolicy() {
  const source = readFileSync(path.join(root, 'src/config/application_context.cpp'), 'utf8');
  const table = source.slice(source.indexOf('csp_directives()'));
  const constants = readFileSync(path.join(root, 'src/config/application_context.hpp'), 'utf8');
  const constant = (name) => {
    const found = constants.match(new RegExp(`\\b${name}\\s*=\\s*"([^"]*)"`));
    if (!found) throw new Error(`no constant ${name} in application_context.hpp`);
    return found[1];
  };
  const directives = [];
  for (const [, name, list] of table.slice(0, table.indexOf('};')).matchAll(/\{"([a-z-]+)",\s*\{([^}]*)\}\}/g)) {
    const sources = list.split(',').map((s) => s.trim()).filter(Boolean).map((s) => (s.startsWith('"') ? JSON.parse(s) : constant(s)));
    directives.push(`${name} ${sources.join(' ')}`);
  }
  if (!directives.some((d) => d.startsWith('script-src '))) throw new Error('no script-src in the back end\'s content policy');
  return directives.join('; ');
}

/** The policy for one page: the launcher's, its script-src also naming the hash of each module script the page loads. */
function policyFor(html, files, policy) {
  const hashes = [...html.matchAll(/<script\b[^>]*type="module"[^>]*\bsrc="([^"]+)"/g)].map(([, src]) => {
    const file = files(src);
    return file ? `'sha256-${createHash('sha256').update(readFileSync(file)).digest('base64')}'` : null;
  }).filter(Boolean);
  return policy.replace(/(^|; )script-src ([^;]*)/, (_, start, sources) => `${start}script-src ${[sources, ...hashes].join(' ')}`);
}

/**
 * @param {{ dist?: string, devPages?: string, handle?: (pathname: string, res: import('node:http').ServerResponse) => boolean }} options
 *   `handle` answers a request itself (an API the page asks its own origin for) by returning true.
 */
export async function serveBuilt({ dist = path.join(root, 'frontend/dist'), devPages, handle } = {}) {
  const policy = launcherPolicy();
  // Like the asset scheme: the path, then .html, then /index.html, then the folder's index.html.
  const fileOf = (pathname) => {
    const [folder, rest] = devPages && pathname.startsWith('/dev/') ? [devPages, pathname.slice(4)] : [dist, pathname];
    for (const candidate of [rest, `${rest}.html`, `${rest.replace(/\/$/, '')}/index.html`, '/index.html']) {
      const file = path.join(folder, candidate);
      if (file.startsWith(folder + path.sep) && existsSync(file) && statSync(file).isFile()) return file;
    }
    return null;
  };
  const server = createServer((req, res) => {
    const pathname = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    if (handle?.(pathname, res)) return;
    const file = fileOf(pathname);
    if (!file) {
      res.writeHead(404).end();
      return;
    }
    const type = TYPES[path.extname(file)] ?? 'application/octet-stream';
    // A built asset's name carries a hash of its content, so the browser may keep it: each page
    // load then reuses the scripts it has compiled and the fonts it has decoded. Pages stay fresh.
    const headers = { 'Content-Type': type, 'Cache-Control': HASHED_ASSET.test(pathname) ? 'public, max-age=31536000, immutable' : 'no-store' };
    const body = readFileSync(file);
    if (type === 'text/html') headers['Content-Security-Policy'] = policyFor(body.toString('utf8'), (src) => fileOf(src), policy);
    res.writeHead(200, headers);
    res.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://localhost:${server.address().port}`,
    policy,
    close: () => new Promise((resolve) => {
      server.closeAllConnections?.();
      server.close(() => resolve());
    }),
  };
}
