// Fake outside services: one HTTPS server on loopback that answers for every real host name the
// launcher talks to (the test hooks route those names here), with a throwaway CA per run.
//
//   const fake = await startFakeServices({ modules: ['microsoft'] });
//   fake.route({ method: 'GET', host: 'api.modrinth.com', path: '/v2/project/x' }, () => ({ json: {...} }));
//   ... run the code under test with fake.connectTo / fake.caFile ...
//   fake.requests();  // every request received, in order
//   await fake.close();
//
// Routes registered later win over earlier ones, so a test scripts its case over a module's
// defaults. A request that no route answers gets 404 and is listed by fake.unmatched().
import https from 'node:https';
import { rmSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { makeCertificates } from './ca.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

/** Every host of the outside services, as the product names them. */
export const KNOWN_HOSTS = [
  'login.microsoftonline.com', 'user.auth.xboxlive.com', 'xsts.auth.xboxlive.com', 'api.minecraftservices.com',
  'piston-meta.mojang.com', 'piston-data.mojang.com', 'libraries.minecraft.net', 'resources.download.minecraft.net',
  'meta.fabricmc.net', 'maven.fabricmc.net', 'meta.quiltmc.org', 'maven.quiltmc.org',
  'maven.minecraftforge.net', 'maven.neoforged.net', 'api.modrinth.com', 'cdn.modrinth.com',
  'api.curseforge.com', 'edge.forgecdn.net', 'api.adoptium.net', 'github.com', 'objects.githubusercontent.com',
  'tarnel-mc.io',
];

function matches(pattern, value) {
  if (pattern === undefined) return true;
  if (pattern instanceof RegExp) return pattern.test(value);
  if (pattern.endsWith('*')) return value.startsWith(pattern.slice(0, -1));
  return value === pattern;
}

function normalise(reply) {
  const out = { status: reply?.status ?? 200, headers: { ...(reply?.headers ?? {}) }, body: Buffer.alloc(0) };
  if (reply?.json !== undefined) {
    out.body = Buffer.from(JSON.stringify(reply.json));
    out.headers['content-type'] ??= 'application/json';
  } else if (reply?.body !== undefined) {
    out.body = Buffer.isBuffer(reply.body) || reply.body instanceof Uint8Array ? Buffer.from(reply.body) : Buffer.from(String(reply.body));
  }
  return out;
}

/**
 * @param {{ modules?: string[], hosts?: string[], port?: number }} [options]
 */
export async function startFakeServices(options = {}) {
  const loaded = [];
  for (const name of options.modules ?? []) loaded.push((await import(path.join(here, 'modules', `${name}.mjs`))).default);
  const hosts = [...new Set([...KNOWN_HOSTS, ...(options.hosts ?? []), ...loaded.flatMap((m) => m.hosts ?? [])])];
  const certs = makeCertificates(hosts);
  const routes = [];
  const received = [];
  const missed = [];

  const fake = {
    hosts,
    caFile: certs.caFile,
    /** The server certificate every fake host presents (WebKit is told to accept it for them). */
    certFile: certs.certFile,
    port: 0,
    /** TARNEL_TEST_CONNECT_TO for the back end: every host's port 443 to this server. */
    get connectTo() {
      return hosts.map((host) => `${host}:443:127.0.0.1:${fake.port}`).join(',');
    },
    /** Environment of the launcher or the command test driver for these fakes. */
    get environment() {
      return { TARNEL_TEST_CONNECT_TO: fake.connectTo, TARNEL_TEST_CA_FILE: fake.caFile };
    },
    /** `https://host/path` as the product would send it; the test hooks route it here. */
    url(host, pathAndQuery = '/') {
      return `https://${host}${pathAndQuery}`;
    },
    /**
     * @param {{ method?: string, host?: string | RegExp, path?: string | RegExp, times?: number }} match
     *   `path` is matched against the path with its query; a string ending in "*" is a prefix.
     * @param {(request: object) => object | Promise<object>} answer
     *   gives { status?, headers?, json? | body? }.
     */
    route(match, answer) {
      routes.push({ match, answer, left: match.times ?? Infinity });
      return fake;
    },
    requests(filter = {}) {
      return received.filter((r) => matches(filter.method, r.method) && matches(filter.host, r.host) && matches(filter.path, r.path));
    },
    unmatched() {
      return [...missed];
    },
    reset() {
      routes.length = 0;
      received.length = 0;
      missed.length = 0;
      for (const module of loaded) module.install(fake, options);
    },
    close() {
      return new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => {
          rmSync(certs.dir, { recursive: true, force: true });
          resolve();
        });
      });
    },
  };

  async function handle(req, res) {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const host = (req.headers.host ?? '').replace(/:\d+$/, '');
    const request = {
      method: req.method,
      host,
      path: req.url,
      headers: req.headers,
      body: Buffer.concat(chunks),
      get text() {
        return this.body.toString('utf8');
      },
      get json() {
        return JSON.parse(this.text);
      },
      get form() {
        return Object.fromEntries(new URLSearchParams(this.text));
      },
    };
    received.push(request);
    let route = null;
    for (let i = routes.length - 1; i >= 0; i -= 1) {
      const candidate = routes[i];
      const { method, host: hostPattern, path: pathPattern } = candidate.match;
      if (candidate.left > 0 && matches(method, req.method) && matches(hostPattern, host) && matches(pathPattern, req.url)) {
        route = candidate;
        break;
      }
    }
    let reply;
    if (!route) {
      missed.push(request);
      reply = normalise({ status: 404, json: { error: 'no fake route', method: req.method, host, path: req.url } });
    } else {
      route.left -= 1;
      try {
        reply = normalise(await route.answer(request));
      } catch (error) {
        reply = normalise({ status: 500, body: `fake route failed: ${error?.stack ?? error}` });
      }
    }
    res.writeHead(reply.status, { 'content-length': reply.body.length, ...reply.headers });
    res.end(reply.body);
  }

  const server = https.createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
    handle(req, res).catch((error) => {
      res.writeHead(500);
      res.end(String(error));
    });
  });
  await new Promise((resolve) => server.listen(options.port ?? 0, '127.0.0.1', resolve));
  fake.port = server.address().port;
  for (const module of loaded) module.install(fake, options);
  return fake;
}
