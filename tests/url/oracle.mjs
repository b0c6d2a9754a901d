// Computes what Node's WHATWG `URL` makes of every case in url_inputs.json.
//   node oracle.mjs --write   regenerates url_expected.json
//   node oracle.mjs --check   fails when url_expected.json differs from what Node says now
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const inputsPath = join(here, "url_inputs.json");
const expectedPath = join(here, "url_expected.json");

function describe([input, base]) {
  const entry = base === undefined ? { input } : { input, base };
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return { ...entry, failure: true };
  }
  return {
    ...entry,
    failure: false,
    href: url.href,
    protocol: url.protocol,
    username: url.username,
    password: url.password,
    host: url.host,
    hostname: url.hostname,
    port: url.port,
    pathname: url.pathname,
    search: url.search,
    hash: url.hash,
    origin: url.origin,
  };
}

const cases = JSON.parse(readFileSync(inputsPath, "utf8")).map(describe);
const text = JSON.stringify(cases, null, 1) + "\n";
const mode = process.argv[2];
if (mode === "--write") {
  writeFileSync(expectedPath, text);
  console.log(`wrote ${cases.length} cases`);
} else if (mode === "--check") {
  const current = readFileSync(expectedPath, "utf8");
  if (current !== text) {
    console.error("url_expected.json is out of date: run node tests/url/oracle.mjs --write");
    process.exit(1);
  }
  console.log(`${cases.length} cases agree with node ${process.version}`);
} else {
  console.error("usage: node oracle.mjs --write|--check");
  process.exit(2);
}
