// Collects test cases and writes them as one JUnit XML test suite.
import { writeFileSync } from 'node:fs';

const escapeXml = (text) =>
  String(text).replace(/[<>&"']/g, (c) => ({ '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' })[c]);

// A wait ends only a run that would never see its event: on a loaded machine a page can take far
// longer than usual to draw, so no wait of these suites ends sooner than this (TARNEL_E2E_PATIENCE,
// in seconds, can raise it), and no case sooner than three such waits.
export const PATIENCE_MS = Math.max(120000, Number(process.env.TARNEL_E2E_PATIENCE ?? 0) * 1000);

export class Suite {
  constructor(name) {
    this.name = name;
    this.cases = [];
  }

  async run(name, body, timeoutMs = 0) {
    timeoutMs = Math.max(timeoutMs, 3 * PATIENCE_MS);
    const started = Date.now();
    let failure = null;
    let timer;
    try {
      await Promise.race([
        body(),
        new Promise((_, reject) => {
          timer = setTimeout(() => reject(new Error(`timed out after ${timeoutMs} ms`)), timeoutMs);
        }),
      ]);
    } catch (error) {
      failure = error instanceof Error ? error.stack || error.message : String(error);
    } finally {
      clearTimeout(timer);
    }
    const seconds = (Date.now() - started) / 1000;
    this.cases.push({ name, failure, seconds });
    console.log(`${failure ? 'FAILED' : 'ok'}: ${name}${failure ? `\n${failure}` : ''}`);
  }

  fail(name, error) {
    this.cases.push({ name, failure: String(error), seconds: 0 });
    console.log(`FAILED: ${name}\n${error}`);
  }

  write(file) {
    const failures = this.cases.filter((c) => c.failure).length;
    const body = this.cases
      .map((c) => {
        const open = `<testcase classname="${escapeXml(this.name)}" name="${escapeXml(c.name)}" time="${c.seconds}"`;
        return c.failure
          ? `${open}><failure message="${escapeXml(c.failure.split('\n')[0])}">${escapeXml(c.failure)}</failure></testcase>`
          : `${open}/>`;
      })
      .join('\n');
    const xml = `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="${escapeXml(this.name)}" tests="${this.cases.length}" failures="${failures}">\n${body}\n</testsuite>\n`;
    if (file) writeFileSync(file, xml);
    else process.stdout.write(xml);
    return failures;
  }
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}
