// Reading the outside documents of the launch (version files, indexes, profiles) defensively.

export type JsonObject = Record<string, unknown>;

export function isRecord(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The arguments of a one-line command-line form, split at blanks. */
export function splitAtBlanks(line: string): string[] {
  return line.split(' ').filter((part) => part !== '');
}
