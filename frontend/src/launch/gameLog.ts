// The game's output as the playing screen shows it: the last lines kept, and a class per line
// for its colour in the console.

/** The page keeps this many lines of a game's output (the back end keeps more). */
export const SHOWN_LOG_LINES = 600;

export type LogLineClass = 'error' | 'warn' | 'info';

const ERROR_PATTERNS = [
  /\b(?:ERROR|FATAL|SEVERE)\b/,
  /^\s+at\s/,
  /^Caused by:/,
  /Exception(?:\W|$)/,
  /^Error(?::| occurred)/,
];
const WARN_PATTERN = /\b(?:WARN|WARNING)\b/;

export function classifyLogLine(line: string): LogLineClass {
  if (ERROR_PATTERNS.some((pattern) => pattern.test(line))) return 'error';
  if (WARN_PATTERN.test(line)) return 'warn';
  return 'info';
}

/** Appends a batch and keeps the last `limit` lines; an empty batch answers the same list. */
export function keepLastLines(shown: readonly string[], batch: readonly string[], limit = SHOWN_LOG_LINES): readonly string[] {
  if (batch.length === 0) return shown;
  const joined = shown.length === 0 ? batch : [...shown, ...batch];
  return joined.length > limit ? joined.slice(joined.length - limit) : joined;
}

/** What the playing screen says about an exit code. */
export function exitText(code: number): string {
  return code === 0 ? 'Minecraft closed.' : `Minecraft exited unexpectedly (code ${code}).`;
}
