import { twMerge } from 'tailwind-merge';

export type ClassValue = string | number | null | undefined | false | ClassValue[] | Record<string, unknown>;

function joinClassValue(value: ClassValue): string {
  if (!value) return '';
  if (typeof value === 'string' || typeof value === 'number') return String(value);
  if (Array.isArray(value)) return value.map(joinClassValue).filter(Boolean).join(' ');
  return Object.keys(value)
    .filter((key) => value[key])
    .join(' ');
}

/** Joins class values, then lets the last of each conflicting utility class win. */
export function mergeClassNames(...values: ClassValue[]): string {
  return twMerge(joinClassValue(values));
}
