#!/usr/bin/env node
// The fake services as a program, for suites that are not written in JavaScript.
//   node tests/fakes/services/cli.mjs [module ...]
// First line out: {"port": N, "caFile": PATH, "certFile": PATH, "connectTo": "..."}. Then one JSON
// command a line in, one JSON answer a line out:
//   {"op": "route", "method"?, "host"?, "path"?, "times"?, "status"?, "headers"?, "json"? | "body"? | "bodyBase64"? | "bodyFile"?}
//     ("bodyFile": a file read when the request arrives, for bodies too large for one line)
//   {"op": "requests"}   -> {"requests": [{method, host, path, headers, bodyBase64}]}
//   {"op": "unmatched"}  -> {"requests": [...]}
//   {"op": "reset"}      -> {"ok": true}
//   {"op": "hold", "name", "method"?, "host"?, "path"?} -> {"ok": true}: the next matching request waits
//       until {"op": "release", "name"}, then gets the launch world's file (404 when it holds none)
// It ends when its input ends.
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { startFakeServices } from './server.mjs';

const fake = await startFakeServices({ modules: process.argv.slice(2) });
const say = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
const describe = (list) => list.map((r) => ({ method: r.method, host: r.host, path: r.path, headers: r.headers, bodyBase64: r.body.toString('base64') }));
say({ port: fake.port, caFile: fake.caFile, certFile: fake.certFile, connectTo: fake.connectTo });

const holds = new Map();

function worldFile(request) {
  const file = fake.launch?.get(`https://${request.host}${request.path}`);
  if (!file) return { status: 404, json: { error: 'no such file in the fake launch world', path: request.path } };
  return { headers: { 'content-type': file.type }, body: file.body };
}

function hold({ name, method, host, path }) {
  let release;
  const released = new Promise((resolve) => {
    release = resolve;
  });
  holds.set(name, release);
  fake.route({ method, host, path, times: 1 }, async (request) => {
    await released;
    return worldFile(request);
  });
}

function release(name) {
  holds.get(name)?.();
  holds.delete(name);
}

const lines = createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (!line.trim()) return;
  let command;
  try {
    command = JSON.parse(line);
  } catch {
    say({ error: 'not JSON' });
    return;
  }
  switch (command.op) {
    case 'route': {
      const { method, host, path, times, status, headers, json, body, bodyBase64, bodyFile } = command;
      const reply = { status, headers, json, body: bodyBase64 !== undefined ? Buffer.from(bodyBase64, 'base64') : body };
      fake.route({ method, host, path, times }, () => (bodyFile !== undefined ? { ...reply, body: readFileSync(bodyFile) } : reply));
      say({ ok: true });
      break;
    }
    case 'requests':
      say({ requests: describe(fake.requests()) });
      break;
    case 'unmatched':
      say({ requests: describe(fake.unmatched()) });
      break;
    case 'reset':
      fake.reset();
      say({ ok: true });
      break;
    case 'hold':
      hold(command);
      say({ ok: true });
      break;
    case 'release':
      release(command.name);
      say({ ok: true });
      break;
    default:
      say({ error: `unknown op ${command.op}` });
  }
});
lines.on('close', () => {
  for (const name of [...holds.keys()]) release(name);
  void fake.close().then(() => process.exit(0));
});
