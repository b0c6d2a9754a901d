/** Splits a JVM argument line: quotes group blanks, '' is an empty argument, no escapes. */
export function splitJvmArgs(text: string): string[] {
  const args: string[] = [];
  let current = '';
  let started = false;
  let quote: string | null = null;
  for (const ch of text) {
    if (quote !== null) {
      if (ch === quote) quote = null;
      else current += ch;
      started = true;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      started = true;
    } else if (/\s/.test(ch)) {
      if (started) args.push(current);
      current = '';
      started = false;
    } else {
      current += ch;
      started = true;
    }
  }
  if (started) args.push(current);
  return args;
}

/** A long slash path as its first two pieces, an ellipsis and its last piece. */
export function shortenPath(path: string): string {
  const pieces = path.split('/').filter((piece) => piece !== '');
  if (pieces.length <= 3) return path;
  return `${pieces[0]}/${pieces[1]}/\u2026/${pieces[pieces.length - 1]}`;
}

/** Waits, or ends at once when `signal` aborts; leaves no timer or listener behind. */
export function sleep(milliseconds: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal?.aborted) {
      resolve();
      return;
    }
    const done = () => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, milliseconds);
    signal?.addEventListener('abort', done, { once: true });
  });
}
