// Formatting rules shared by every view: sizes, relative times, host names and the colours
// derived from a name.

const MIB = 1024 * 1024;

/** "0 MB", "9.5 MB", "10 MB" … "1023 MB", then "1.0 GB". */
export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return '0 MB';
  const megabytes = bytes / MIB;
  if (megabytes >= 1024) return `${(megabytes / 1024).toFixed(1)} GB`;
  if (megabytes < 10) return `${megabytes.toFixed(1)} MB`;
  return `${Math.round(megabytes)} MB`;
}

/** The word for a count: `one` for exactly 1, else `many`. */
export function plural(count: number, one: string, many: string): string {
  return count === 1 ? one : many;
}

/** The count and its word: "1 mod", "3 mods". */
export function counted(count: number, one: string, many: string): string {
  return `${count} ${plural(count, one, many)}`;
}

function unitsAgo(count: number, unit: string): string {
  return `${counted(count, unit, `${unit}s`)} ago`;
}

/** How long ago a time (milliseconds since the epoch) was; each step rounds the one before. */
export function timeAgo(timestamp: number | null | undefined, now: number = Date.now()): string {
  if (!timestamp) return 'Never';
  const seconds = Math.max(0, Math.round((now - timestamp) / 1000));
  if (seconds < 60) return 'Just now';
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return unitsAgo(hours, 'hour');
  const days = Math.round(hours / 24);
  if (days < 7) return unitsAgo(days, 'day');
  return unitsAgo(Math.round(days / 7), 'week');
}

export function capitalize(text: string | null | undefined): string {
  if (!text) return '';
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** The host (and a port that is not the scheme's default) of an absolute URL, else the text. */
export function hostOf(address: string): string {
  try {
    return new URL(address).host;
  } catch {
    return address;
  }
}

/** The first ASCII letter or digit of a name, upper-cased; "T" when there is none. */
export function monogram(name: string): string {
  for (const character of name) {
    if (/^[A-Za-z0-9]$/.test(character)) return character.toUpperCase();
  }
  return 'T';
}

/** A hue 0–359 from a djb2 hash of the text's UTF-16 code units. */
export function nameHue(text: string): number {
  let hash = 5381;
  for (let i = 0; i < text.length; i++) hash = (hash * 33 + text.charCodeAt(i)) | 0;
  return Math.abs(hash) % 360;
}

/** The two colours of a name's tile gradient. */
export function tileColors(text: string): [string, string] {
  const hue = nameHue(text);
  return [`hsl(${hue} 62% 56%)`, `hsl(${(hue + 28) % 360} 58% 38%)`];
}
